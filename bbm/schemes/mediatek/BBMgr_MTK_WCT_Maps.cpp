// BBMgr_MTK_WCT: the block maps. The code area by layout (skip walks, fixed
// extents) with the FMD4 file-system regions, or, with FMD5, the code blocks
// and file-system groups by the physical block lists the image carries.
#include <cstdio>
#include <cstring>

#include "alg/include/BigEndian.h"
#include "bbm/schemes/mediatek/BBMgr_MTK_WCT.h"
#include "bbm/schemes/mediatek/MtkWctLayout.h"
#include "lm/LM_Phapi.h"

using namespace mtk::wct;

// Logical blocks of the code area to the socket's good blocks. A block that
// would land past the device stays unmapped; inside a code partition it
// fails the socket.
void BBMgr_MTK_WCT::CodeAreaMapWct(uint32_t s) {
    const mtk::BadList bad = Bad(s);
    const uint32_t n = m_Codepart_num;
    const uint64_t F = m_dwFirstBlock;
    auto inPartition = [&](uint64_t logical) {
        for (uint32_t k = 0; k < n; ++k)
            if (logical >= m_dwPartitionStartBlock[k] &&
                logical < uint64_t(m_dwPartitionStartBlock[k]) + m_dwPartitionSize[k])
                return true;
        return false;
    };
    // Keeps the first code partition block that finds no place as logical + 1, so 0 in
    // m_pastDevice means no failure. A block between partitions that lands past the device is just
    // left unmapped.
    auto put = [&](uint64_t logical, uint64_t physical) {
        if (logical >= m_dev_blocks) return;
        if (physical >= m_dev_blocks) {
            if (inPartition(logical) && m_pastDevice[s] == 0) m_pastDevice[s] = logical + 1;
            return;
        }
        m_dwBlockMap[s][logical] = uint32_t(physical);
        // Also moves on for the unused logical blocks between partitions, since the skip walks
        // below run through them too. FMD4MapBlocks compares this value with the file-system
        // start.
        m_lastCodePhys[s] = uint32_t(physical);
    };
    if (Layout() == 3) {
        // Logical block F takes the first place of the walk, so the walk counts from i - F and not
        // from i. With F = 4, logical block 6 is step 2.
        for (uint64_t i = F; i < m_FS_Start && i < m_dev_blocks; ++i) put(i, bad.Walk(0, i - F));
        return;
    }
    const uint32_t lo = Layout() == 2 ? 2 : 4;
    // Finds the first partition with a fixed extent. The ones before it share one continuous skip
    // walk, and from it on each partition gets a walk of its own.
    uint32_t m = lo;
    while (m < n && m_dwPartitionMaxblocks[m] == 0) ++m;
    // End of the continuous walk: the start of partition m, or the file-system start when no
    // partition has a fixed extent.
    const uint64_t L = m < n ? m_dwPartitionStartBlock[m] : m_FS_Start;
    // F1 leaves five physical blocks free before partition 3.
    const uint64_t p3 = Layout() == 1 && n > 3 ? m_dwPartitionStartBlock[3] : L;
    // The five free blocks are made by moving the walk on five steps from p3. With F = 0 and
    // partition 3 at logical 20, block 19 is step 19 and block 20 is step 25, so steps 20 to 24
    // stay unused. In the other layouts p3 equals L and the shift never applies.
    for (uint64_t i = F; i < L && i < m_dev_blocks; ++i)
        put(i, bad.Walk(0, i - F + (i >= p3 ? 5 : 0)));
    for (uint32_t k = m; k < n; ++k) {
        const uint64_t prevStart = m_dwPartitionStartBlock[k - 1];
        const uint32_t prevMax = m_dwPartitionMaxblocks[k - 1];
        // A partition with a fixed extent is measured from its first block, one without from its
        // last. Both are read back from the map, so partitions have to be placed in ascending
        // order.
        const uint32_t base =
            prevMax != 0 ? Phys(s, prevStart) : Phys(s, prevStart + m_dwPartitionSize[k - 1] - 1);
        // Without a place for the partition before, this one and the later ones have no starting
        // point. The first block of this partition is reported unless an earlier block already
        // was.
        if (base == NOT_USED) {
            if (m_pastDevice[s] == 0) m_pastDevice[s] = uint64_t(m_dwPartitionStartBlock[k]) + 1;
            return;
        }
        // With the partition before at physical block 100 and an extent of 40, the walk starts at
        // 140 however many bad blocks lie between. Without an extent and with its last block at
        // 57, it starts at 58.
        const uint64_t next = prevMax != 0 ? uint64_t(base) + prevMax : uint64_t(base) + 1;
        const uint64_t start = m_dwPartitionStartBlock[k];
        for (uint64_t c = 0; c < m_dwPartitionSize[k]; ++c) put(start + c, bad.Walk(next, c));
    }
}

bool BBMgr_MTK_WCT::Programmed(uint32_t logical) const {
    if (logical >= m_dev_blocks) return false;
    // From m_FS_Start to the device end the answer is true for every logical block; the block map
    // is not looked at here.
    if (m_bHasFSPartition && logical >= m_FS_Start) return true;
    for (uint32_t k = 0; k < m_Codepart_num; ++k)
        if (logical >= m_dwPartitionStartBlock[k] &&
            uint64_t(logical) < uint64_t(m_dwPartitionStartBlock[k]) + m_dwPartitionSize[k])
            return true;
    return false;
}

// Each socket is mapped on its own: clear, place the code, then place the file-system area behind
// it. A failure is posted for that socket and the loop goes on, so one failing device does not
// stop the others.
int BBMgr_MTK_WCT::FMD4MapBlocks() {
    WCT_TRACE("BBMgr_MTK_WCT: FMD4MapBlocks\n");
    m_mapResult = 0;
    mtk::RegionArea area;
    // The file-system area starts at a physical block of its own, not where the code happens to
    // end. In logical terms the pattern follows the data: with m_FS_Start 100 and 200 data blocks,
    // patternLogical is 300.
    area.physStart = m_FS_Start_P;
    area.regions = m_region_num;
    area.dataLogical = m_FS_Start;
    area.dataBlocks = m_logical_blk_num;
    area.patternLogical = m_FS_Start + m_logical_blk_num;
    char text[160];
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Every entry starts as all ones, which reads as NOT_USED. The mapping code relies on
        // this, because it leaves a block unmapped simply by not writing its entry.
        std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        m_pastDevice[s] = 0;
        m_lastCodePhys[s] = NOT_USED;
        CodeAreaMapWct(s);
        const int shown = int(SocketNumChange(s + 1));
        if (m_pastDevice[s] != 0) {
            std::snprintf(text, sizeof text, "No good block left for logical block %d on DUT%d \n",
                          int(m_pastDevice[s] - 1), shown);
            SocketFail(s, text);
            continue;
        }
        if (!m_bHasFSPartition) {
            OverlapCheck(s);
            continue;
        }
        // The code moves up by each bad block it skips while the file-system start stays fixed. If
        // the start is 200 and the last code block landed on 205, the socket fails.
        if (m_lastCodePhys[s] != NOT_USED && m_FS_Start_P < m_lastCodePhys[s]) {
            std::snprintf(text, sizeof text, "FS Image start after %d, on DUT%d, currently %d \n",
                          int(m_FS_Start_P), shown, int(m_lastCodePhys[s]));
            SocketFail(s, text);
            continue;
        }
        WCT_TRACE("m_FS_Start_L  = %d, m_logical_blk_num = %d, m_FS_Start_P  = %d\n",
                  int(m_FS_Start), int(m_logical_blk_num), int(m_FS_Start_P));
        if (FsAreaPlace(s, area)) OverlapCheck(s);
    }
    return m_mapResult;
}

// ---- FMD5: the image's lists ------------------------------------------------------------------

// The code list (a count, then physical blocks, at main-area offsets from
// "Map Table Offset") and the groups of every file-system disk: each a
// 48-byte header and a list of (block << 8 | group byte) entries. Nothing
// in them may point past the image or the device, overlap, or overrun the
// group's mapping table: no block is named twice in or across the lists,
// and a group's reserved entries follow its data entries.
void BBMgr_MTK_WCT::Fmd5ImageRead() {
    const uint64_t P = m_mainarea_sz_bytes;
    const uint64_t S = m_page_sz_bytes - m_mainarea_sz_bytes;
    // Turns a main-area offset into an image offset by adding the spare bytes of every full page
    // before it. With P = 2048 and S = 64, offset 5000 lies in page 2 and becomes 5128.
    auto mainAt = [&](uint64_t o) { return o + (o / P) * S; };
    // 1: a block of the code list; 2: of a group's list.
    std::vector<uint8_t> seen(m_dev_blocks, 0);
    uint8_t w[4];
    ImageRead(mainAt(m_dwMapTableOffset), w, 4,
              "Map Table Offset (the code list passes the image end)");
    const uint32_t count = GetLE32(w);
    // Bounds the count before it sizes the vector and drives the loop.
    if (count > m_dev_blocks) Refuse("Map Table Offset (the code list is longer than the device)");
    m_codeList.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        // Entries are read one by one because the list can run over a page end, where spare bytes
        // separate two entries. With 2048 + 64 byte pages, the entry at offset 2044 is followed by
        // the one at image offset 2112.
        ImageRead(mainAt(uint64_t(m_dwMapTableOffset) + 4 + 4 * uint64_t(i)), w, 4,
                  "Map Table Offset (the code list passes the image end)");
        m_codeList[i] = GetLE32(w);
        // This test has to come first, since the value indexes seen right after it.
        if (m_codeList[i] >= m_dev_blocks)
            Refuse("Map Table Offset (a code list block past the device)");
        if (seen[m_codeList[i]] != 0) Refuse("Map Table Offset (a code list block named twice)");
        seen[m_codeList[i]] = 1;
    }
    m_groups.clear();
    m_groupEntries.clear();
    if (!m_bHasFSPartition) return;

    struct Disk {
        uint64_t start, blocks;
    };
    std::vector<Disk> disks;
    // With the ex-header layout every partition after the code partitions is a disk. The other
    // layouts have a single disk of m_logical_blk_num blocks.
    if (Layout() == 1) {
        for (uint32_t i = m_Codepart_num; i < m_num_partitions; ++i)
            disks.push_back({m_dwPartitionStartBlock[i], m_dwPartitionSize[i]});
    } else {
        disks.push_back({m_FS_Start, m_logical_blk_num});
    }
    const uint64_t B = uint64_t(m_page_sz_bytes) * m_pages_per_blk;
    const uint64_t blockMain = P * m_pages_per_blk;
    std::vector<uint8_t> raw;
    char text[200];
    for (size_t d = 0; d < disks.size(); ++d) {
        const Disk disk = disks[d];
        if (disk.start + disk.blocks > m_dev_blocks)
            Refuse("file-system disk (it passes the device end)");
        // A disk is a row of groups, each made of its lead blocks, one table block and its data
        // blocks. The step is at least 1 even with no lead and no data, so the loop ends.
        for (uint64_t o = 0; o < disk.blocks;) {
            const uint32_t g = uint32_t(m_groups.size());
            auto bad = [&](const char* why) {
                std::snprintf(text, sizeof text, "file-system group %u of the image (%s)",
                              unsigned(g), why);
                Refuse(text);
            };
            // The replacement records keep the group number in one byte, so 255 is the highest
            // number that fits.
            if (g >= 256) bad("more than 256 groups");
            uint8_t h[48];
            ImageRead(B * (disk.start + o), h, 48, "file-system group header (past the image end)");
            Group grp;
            grp.lead = GetLE32(h);
            grp.groupBytes = GetLE32(h + 4);
            grp.entries = GetLE32(h + 8);
            grp.data = GetLE32(h + 12);
            grp.reserved = GetLE32(h + 20);
            grp.tableBytes = GetLE32(h + 28);
            grp.firstDisk = d == 0;
            // Fmd5GroupsMap keeps one cursor per group byte in an array of eight and divides by
            // this count, so neither 0 nor more than 8 may pass.
            if (grp.groupBytes == 0 || grp.groupBytes > 8) bad("group bytes not 1 to 8");
            if (grp.entries == 0 || grp.entries > m_dev_blocks) bad("physical list length");
            if (grp.data > grp.entries || grp.reserved >= grp.entries)
                bad("data or reserved entries past the list");
            // The 1 is the table block. In a disk of 100 blocks, a first group with 2 lead blocks
            // can have up to 97 data blocks.
            if (o + uint64_t(grp.lead) + grp.data + 1 > disk.blocks)
                bad("the group passes its disk");
            // The table needs 16 bytes plus 2 for each data block and has to fit the main area of
            // one block; 1000 data blocks need 2016 bytes. Testing for less than 16 first keeps
            // the subtraction from wrapping.
            if (grp.tableBytes < 16 || grp.tableBytes > blockMain ||
                2 * uint64_t(grp.data) > grp.tableBytes - 16)
                bad("the mapping table size");
            if (grp.reserved < grp.data) bad("reserved entries among the data entries");
            // For a disk at block 500 and a first group with 2 lead blocks, the table is logical
            // block 502 and the data starts at 503.
            grp.table = uint32_t(disk.start + o + grp.lead);
            grp.firstEntry = uint32_t(m_groupEntries.size());
            raw.resize(4 * size_t(grp.entries));
            ImageRead(B * (disk.start + o) + 48, raw.data(), uint32_t(raw.size()),
                      "file-system group list (past the image end)");
            for (uint32_t i = 0; i < grp.entries; ++i) {
                const uint32_t e = GetLE32(&raw[4 * i]);
                // The low byte is the group byte and the rest is the block: 0x00012302 is block
                // 0x123 with group byte 2.
                const uint32_t block = e >> 8;
                if (block >= m_dev_blocks) bad("a list block past the device");
                if ((e & 0xFFu) >= grp.groupBytes) bad("a group byte not in use");
                if (seen[block] == 1) bad("a list block also in the code list");
                if (seen[block] == 2) bad("a list block named twice");
                seen[block] = 2;
                m_groupEntries.push_back(e);
            }
            m_groups.push_back(grp);
            o += uint64_t(grp.lead) + grp.data + 1;
        }
    }
    // One disk of the length at "Map Table Offset": the image may go on.
    if (Layout() != 1 && !disks.empty()) {
        char what[120];
        std::snprintf(what, sizeof what,
                      "The file-system disk from block %u is %u blocks long (Map Table Offset)",
                      unsigned(disks[0].start), unsigned(disks[0].blocks));
        // The empty range 0 to 0 means that no block is left out of the search for data.
        ImageTailNote(disks[0].start + disks[0].blocks, 0, 0, what);
    }
}

// Works from m_groups, so Fmd5ImageRead has to run first. It sets m_region_num to the group count
// and rebuilds the table of block and size pairs.
void BBMgr_MTK_WCT::MakeFSData() {
    WCT_TRACE("BBMgr_MTK_WCT: MakeFSData\n");
    m_region_num = 0;
    for (const Group& g : m_groups) {
        for (uint32_t b = g.table - g.lead; b < g.table; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        // The first revision applies the lead blocks' flags before it sets the table block's flag;
        // V306 applies both with the one update below.
        if (!m_v306) m_flashprogapi_p->BlockFlagsUpdate();
        m_flashprogapi_p->BlockFlagSet(1, g.table, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        WCT_TRACE("logical_blk_idx = %d \n", int(g.table));
        ++m_region_num;
    }
    WCT_TRACE("m_region_num = %d \n", int(m_region_num));
    if (m_logical_remap_blk != nullptr) m_flashprogapi_p->MemFree(m_logical_remap_blk);
    // Cleared before the early return, so that a run without groups does not leave a pointer to
    // freed memory.
    m_logical_remap_blk = nullptr;
    if (m_region_num == 0) return;
    // Eight bytes per group: two 32-bit values, the table block and the table size.
    m_logical_remap_blk = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(8 * m_region_num));
    if (m_logical_remap_blk == nullptr) Refuse("no host memory for the group tables");
    for (uint32_t r = 0; r < m_region_num; ++r) {
        m_logical_remap_blk[2 * r] = m_groups[r].table;
        m_logical_remap_blk[2 * r + 1] = m_groups[r].tableBytes;
        WCT_TRACE("m_logical_remap_blk[%d].log_blk_num = %d \n", int(r), int(m_groups[r].table));
        WCT_TRACE("m_logical_remap_blk[%d].mapping_table_size = %d \n", int(r),
                  int(m_groups[r].tableBytes));
    }
}

int BBMgr_MTK_WCT::FMD5MapBlocks() {
    WCT_TRACE("BBMgr_MTK_WCT: FMD5MapBlocks\n");
    m_mapResult = 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        std::memset(m_dwListIndex[s], 0xFF, 4 * size_t(m_dev_blocks));
        m_recordCount[s] = 0;
        // Fmd5GroupsMap does not write bytes 1 and 5 of a record, so in the first revision they
        // keep this 0xFF.
        if (!m_v306 && m_RemapRecord[s] != nullptr)
            std::memset(m_RemapRecord[s], 0xFF, RECORD_BYTES * size_t(m_blk_bad_max));
        // The groups are not placed and overlaps are not checked when the code blocks of the
        // socket failed.
        if (!Fmd5CodeMap(s)) continue;
        if (m_bHasFSPartition) Fmd5GroupsMap(s);
        OverlapCheck(s);
    }
    return m_mapResult;
}

// Partition 0 by the skip walk, the later code partitions by the code list
// from the entry after partition 0's last block (bad entries skipped); false:
// the socket failed.
bool BBMgr_MTK_WCT::Fmd5CodeMap(uint32_t s) {
    char text[160];
    const uint32_t n = m_Codepart_num;
    const uint64_t count = m_codeList.size();
    const int shown = int(SocketNumChange(s + 1));
    const mtk::BadList bad = Bad(s);
    // The value fills the %ld and the DUT number the %d, so every format passed in needs both, in
    // that order.
    auto fail = [&](const char* fmt, long a) {
        std::snprintf(text, sizeof text, fmt, a, shown);
        SocketFail(s, text);
    };
    // Partition 0 by the skip walk.
    const uint64_t F = m_dwFirstBlock;
    const uint64_t size0 = m_dwPartitionSize[0];
    bool ok = true;
    for (uint64_t i = F; i < F + size0 && ok; ++i) {
        const uint64_t p = bad.Walk(0, i - F);
        if (i >= m_dev_blocks || p >= m_dev_blocks) {
            fail("No good block left for logical block %ld on DUT%d \n", long(i));
            ok = false;
        } else {
            m_dwBlockMap[s][i] = uint32_t(p);
        }
    }
    if (!ok) return false;
    // The code list continues after partition 0's last block.
    uint64_t idx = 0;
    // Links the skip walk to the list. If partition 0 has three blocks and block 2 is bad, it
    // takes 0, 1 and 3; in a list 0, 1, 2, 3, 4 the search stops at 3 and partition 1 continues
    // with 4. An empty partition 0 starts the list at its first entry.
    if (size0 != 0) {
        const uint32_t last = m_dwBlockMap[s][F + size0 - 1];
        while (idx < count && m_codeList[idx] != last) ++idx;
        if (idx == count) {
            fail("The code list holds no block %ld for DUT%d \n", long(last));
            return false;
        }
        ++idx;
    }
    WCT_TRACE("remap_idx = %d, m_dwPartitionStartBlock[1] = %d, fs_start_blk = %d \n", int(idx),
              int(m_dwPartitionStartBlock[1]), int(m_FS_Start));
    for (uint32_t k = 1; k < n && ok; ++k) {
        const uint64_t prevStart = m_dwPartitionStartBlock[k - 1];
        const uint64_t prevEnd = prevStart + m_dwPartitionSize[k - 1];
        // The extent counts list entries here, not physical blocks: from position 10 with an
        // extent of 40, the next partition starts at position 50. Partition 0 is left out because
        // it has no list positions. A missing position sets idx to the list end, so a partition
        // with blocks then fails below.
        if (k >= 2 && m_dwPartitionMaxblocks[k - 1] != 0) {
            const uint32_t at = prevStart < m_dev_blocks ? m_dwListIndex[s][prevStart] : NOT_USED;
            idx = at == NOT_USED ? count : uint64_t(at) + m_dwPartitionMaxblocks[k - 1];
        }
        // Leaves five list entries unused, counted whether they are good or bad, when partition 3
        // starts exactly where the partition before k ends.
        if (n > 3 && m_dwPartitionStartBlock[3] == prevEnd) idx += 5;
        const uint64_t start = m_dwPartitionStartBlock[k];
        for (uint64_t j = start; j < start + m_dwPartitionSize[k]; ++j) {
            while (idx < count && IsBad(s, m_codeList[idx])) ++idx;
            if (idx >= count || j >= m_dev_blocks) {
                fail("No code list entry left for logical block %ld on DUT%d \n", long(j));
                ok = false;
                break;
            }
            m_dwBlockMap[s][j] = m_codeList[idx];
            // With FMD5, V() hands this list position to the composed pages in place of the
            // physical block, so the map and the index have to change together.
            m_dwListIndex[s][j] = uint32_t(idx);
            ++idx;
        }
        // V306: a rotated partition's first placement moves to its end.
        const uint64_t size = m_dwPartitionSize[k];
        // Physical blocks 5, 6, 7 become 6, 7, 5, and the list positions turn the same way so that
        // each pair stays matched. A partition of one block has nothing to turn.
        if (ok && m_v306 && (m_dwPartitionAttribute[k] & kAttrRotate) != 0 && size > 1) {
            uint32_t* map = m_dwBlockMap[s] + start;
            uint32_t* index = m_dwListIndex[s] + start;
            const uint32_t firstMap = map[0], firstIndex = index[0];
            std::memmove(map, map + 1, 4 * size_t(size - 1));
            std::memmove(index, index + 1, 4 * size_t(size - 1));
            map[size - 1] = firstMap;
            index[size - 1] = firstIndex;
        }
    }
    return ok;
}

// The file-system groups: each data block on its list entry or, when that is
// bad, on the next reserved entry of its group byte (recorded for the
// mapping table); the table block on the highest good entry of group byte 0
// above the reserved entries in use.
void BBMgr_MTK_WCT::Fmd5GroupsMap(uint32_t s) {
    char text[160];
    const int shown = int(SocketNumChange(s + 1));
    auto fail = [&](const char* fmt, long a) {
        std::snprintf(text, sizeof text, fmt, a, shown);
        SocketFail(s, text);
    };
    bool ok = true;
    // Counts the records of all groups of the socket together; m_blk_bad_max is the limit for the
    // socket, not for one group.
    uint32_t h = 0;
    for (uint32_t gc = 0; gc < m_groups.size() && ok; ++gc) {
        const Group& grp = m_groups[gc];
        const uint32_t* list = &m_groupEntries[grp.firstEntry];
        uint32_t t[8];
        // Each group byte has a cursor of its own into the reserved entries, and all of them start
        // at the first one.
        for (uint32_t g = 0; g < grp.groupBytes; ++g) t[g] = grp.reserved;
        for (uint32_t j = 0; j < grp.data && ok; ++j) {
            uint32_t p = list[j] >> 8;
            const uint32_t g = list[j] & 0xFFu;
            // A loop, because the replacement can be bad as well. Each try uses up a reserved
            // entry and writes a record, so a data block can have several records, the last one
            // naming the block in use.
            while (IsBad(s, p)) {
                while (t[g] < grp.entries && (list[t[g]] & 0xFFu) != g) ++t[g];
                // Running out of matching reserved entries and running out of room for records
                // both end here with the same message.
                if (t[g] >= grp.entries || h >= m_blk_bad_max) {
                    fail("No reserved block left in FS group %ld on DUT%d \n", long(gc));
                    ok = false;
                    break;
                }
                p = list[t[g]] >> 8;
                uint8_t* r = m_RemapRecord[s] + RECORD_BYTES * h;
                // The slot numbers the entry among those of its group byte, taking the list as
                // rows of groupBytes entries. Entry 41 with 2 group bytes is slot 20, and the
                // record stores 21 and 20.
                const uint32_t slot = t[g] / grp.groupBytes;
                r[0] = uint8_t(gc);
                PutLE16(r + 2, uint16_t(j));
                r[4] = uint8_t(g);
                PutLE16(r + 6, uint16_t(slot + 1));
                PutLE16(r + 8, uint16_t(slot));
                ++h;
                ++t[g];
            }
            if (!ok) break;
            m_dwBlockMap[s][grp.table + 1 + j] = p;
            // Tests the first data block of each group on the first disk. The socket fails, but ok
            // stays true and the mapping goes on.
            if (grp.firstDisk && j == 0 && m_FS_Start_P > p) {
                std::snprintf(text, sizeof text,
                              "FS Image start after %d, on DUT%d, currently %d \n",
                              int(m_FS_Start_P), shown, int(p));
                SocketFail(s, text);
            }
        }
        if (!ok) break;
        // The table block: the highest good entry of group byte 0 above
        // the reserved entries in use.
        int64_t top = int64_t(grp.entries) - 1;
        // Replacements of group byte 0 lie below t[0], so a search from the top that stops above
        // it cannot take one of them. With 100 entries and t[0] = 92, entries 99 down to 93 are
        // candidates.
        const int64_t floor = t[0];
        bool found = false;
        uint32_t taken = 0;
        while (floor < top) {
            while (top > floor && IsBad(s, list[top] >> 8)) --top;
            if (top <= floor) break;
            taken = list[top];
            --top;
            WCT_TRACE("physical_blk = %d  \n", int(taken >> 8));
            // A good entry of another group byte is passed over and the search goes on downwards.
            if ((taken & 0xFFu) == 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            std::snprintf(text, sizeof text,
                          "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n",
                          shown);
            SocketFail(s, text);
            // The next group is still mapped, unlike after a data block without a replacement,
            // which ends the loop.
            continue;
        }
        m_dwBlockMap[s][grp.table] = taken >> 8;
        WCT_TRACE("FS map block : m_dwBlockMap[%d][%d] = %d  \n", int(s), int(grp.table),
                  int(taken >> 8));
    }
    // Reached after a failure too, so the count covers the records written up to that point.
    m_recordCount[s] = h;
}
