/*
 * Turns the partition table in the image's first block into per-socket block maps and page
 * contents. Initialize reads and checks the table, derives the blank ranges, selects blocks and
 * builds the header pages, each step relying on fields an earlier one filled. BadBlocksReadNotify
 * then fills the maps from the bad-block lists; BlockNumTranslate looks blocks up in them.
 * PageDataGet uses the same ranges to hand out the image's page, a header page or null for nothing
 * to program. It keeps state between calls, so page 0 of a block has to be asked for before its
 * other pages.
 */
#include "bbm/schemes/ftl/UbiImage.h"

#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Crc.h"
#include "lm/LM_Phapi.h"

using namespace ubi;

namespace ubi {

namespace {

// Most significant byte first, so 0x800 becomes 00 00 08 00. The partition table of the image runs
// the other way round and is read with GetLE32.
void PutBE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}

uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// The caller supplies 64 writable bytes. The memset leaves every field that is not set below at
// zero.
void EcHeaderCompose(uint8_t* out, const uint8_t imgSeq[4]) {
    std::memset(out, 0, kEcHeaderBytes);
    out[0] = 0x55;  // "UBI#"
    out[1] = 0x42;
    out[2] = 0x49;
    out[3] = 0x23;
    out[4] = 1;                 // version; erase counter 0
    PutBE32(out + 16, 0x800);   // VID header offset
    PutBE32(out + 20, 0x1000);  // data offset
    std::memcpy(out + kImgSeqOffset, imgSeq, 4);
    // Has to stay last: the sum covers bytes 0 to 59, image sequence included, so a field changed
    // after this line would no longer match its CRC.
    PutBE32(out + 60, ecc::Crc32Ubi(out, 60));
}

}  // namespace ubi

BBMgr_UbiImage::BBMgr_UbiImage(BBM_SCHEME_CTOR_PARAMS, const Config& config)
    : BBMgr_Qualcomm(BBM_SCHEME_CTOR_ARGS),
      m_dwBlockMap{},
      m_pECPage{},
      m_pBlankPage(nullptr),
      m_stPartEntry{},
      m_Blank_info{},
      m_num_partitions(0),
      m_tot_img_blks(0),
      m_tot_real_img_blks(0),
      IsUBIFS{},
      blankdatacheck(0),
      currentblocknum(0),
      m_dwHeaderBlocks(1),
      m_bBlankCut(0),
      m_cfg(config) {}

// These buffers come from the host's MemAlloc and go back through MemFree, not delete. A slot can
// still be null, for instance when Initialize stopped early or the entry is not a UBI one.
BBMgr_UbiImage::~BBMgr_UbiImage() {
    dbgprintf("%s", m_cfg.dtorText);
    FlashProgAPI* h = m_flashprogapi_p;
    for (uint32_t*& m : m_dwBlockMap) {
        if (m != nullptr) h->MemFree(m);
        m = nullptr;
    }
    for (uint8_t*& p : m_pECPage) {
        if (p != nullptr) h->MemFree(p);
        p = nullptr;
    }
    if (m_pBlankPage != nullptr) h->MemFree(m_pBlankPage);
    m_pBlankPage = nullptr;
}

void BBMgr_UbiImage::Error553(uint16_t line, const char* text) const {
    ErrorRaise(host_error::kSetting, line, m_cfg.file, text);
}

uint32_t BBMgr_UbiImage::SwapEndian(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Exchanges neighbouring bytes: 11 22 33 44 becomes 22 11 44 33. The test on j + 1 leaves the last
// byte of an odd length alone and does nothing for length 0 or 1.
void BBMgr_UbiImage::SwapEndianBuff(uint8_t* buf, uint32_t len) {
    for (uint32_t j = 0; j + 1 < len; j += 2) {
        const uint8_t t = buf[j];
        buf[j] = buf[j + 1];
        buf[j + 1] = t;
    }
}

uint8_t* BBMgr_UbiImage::PageTake(uint32_t bytes) {
    uint8_t* p = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(bytes));
    // Error553 does not return, so the memset below cannot run on a null pointer.
    if (p == nullptr) Error553(__LINE__, "No enough memory for the UBI pages");
    std::memset(p, 0xFF, bytes);
    return p;
}

// The host may answer by redirecting the pointer to its own memory instead of filling buf; both
// answers end with the bytes in buf. Any count other than len is an error, so a caller never works
// on a partly filled buffer.
void BBMgr_UbiImage::ImageRead(uint64_t offset, uint8_t* buf, uint32_t len, bool headerControlled) {
    uint8_t* at = buf;
    // The sum is taken in 64 bits before the offset is narrowed for the host. Offset 0xFFFFFFF0
    // with 0x20 bytes gives 0x100000010 and is refused instead of wrapping round to a low address.
    const bool read = offset + len <= 0xFFFFFFFFull &&
                      m_flashprogapi_p->ImageBufGet(uint32_t(offset), &at, len) == len;
    if (read) {
        // The copy belongs in the caller's buffer, wherever the host answered.
        if (at != buf && at != nullptr) std::memmove(buf, at, len);
        return;
    }
    if (!headerControlled)
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_cfg.file, "ImageBufGet Failed");
    char text[96];
    std::snprintf(text, sizeof text, "Image Error: UBI header points past the image (offset %llu)",
                  static_cast<unsigned long long>(offset));
    Error553(__LINE__, text);
}

// The table is checked completely before BlocksSelect touches a flag, so a refused image leaves
// the selection as it was. State from an earlier run is cleared first, while buffers that exist
// already are kept and reused.
void BBMgr_UbiImage::Initialize() {
    dbgprintf("%s::Initialize\n", m_cfg.className);
    BadBlockMgr::Initialize();
    for (BlankRange& r : m_Blank_info) r = {0, 0};
    blankdatacheck = 0;
    currentblocknum = 0;
    m_bBlankCut = 0;
    GeometryCheck();
    HeaderRead();
    HeaderCheck();
    HeaderChecked();
    BlankRangesCompute();
    BlocksSelect();
    for (uint32_t*& m : m_dwBlockMap) {
        if (m != nullptr) continue;
        m = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(m_img_blocks * 4));
        if (m == nullptr) Error553(__LINE__, "No enough memory for the block maps");
        // 0xFF in every byte makes each entry kNoBlock, so a lookup before the bad blocks are
        // known yields no block rather than block 0.
        std::memset(m, 0xFF, size_t(m_img_blocks) * 4);
    }
    EcPagesBuild();
    dbgprintf("UBI Loading complite\n");
    if (m_pBlankPage == nullptr) m_pBlankPage = PageTake(PageBytes());
}

void BBMgr_UbiImage::HeaderRead() {
    uint8_t count[4];
    uint8_t entries[16 * kMaxEntries];
    ImageRead(kCountOffset, count, 4);
    ImageRead(kEntriesOffset, entries, sizeof entries);
    ImageRead(kFlagsOffset, IsUBIFS, kMaxEntries);
    // Count and flags are used as they stand; the exchange applies to the entry bytes alone and
    // has to precede GetLE32.
    if (m_dev_word_size == 2) SwapEndianBuff(entries, sizeof entries);
    m_num_partitions = GetLE32(count);
    dbgprintf("m_num_partitions = %d\n", int(m_num_partitions));
    if (m_num_partitions == 0) Error553(__LINE__, "Image Error: Number of Partitions set to 0.");
    if (m_num_partitions > kMaxEntries) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "Image Error: Number of Partitions %u exceeds the %u entries of the header.",
                      unsigned(m_num_partitions), unsigned(kMaxEntries));
        Error553(__LINE__, text);
    }
    // Only the header's own entries are read; the others stay empty.
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        UBI_PART_ENTRY& e = m_stPartEntry[i];
        e = {0, 0, 0, 0};
        if (i >= m_num_partitions) {
            // Flags were read for all 15 slots, so those past the count are cleared here. Later
            // loops run to kMaxEntries and would otherwise take leftover bytes for UBI partitions.
            IsUBIFS[i] = 0;
            continue;
        }
        const uint8_t* p = entries + 16 * i;
        e = {.LStart = GetLE32(p),
             .LSize = GetLE32(p + 4),
             .PStart = GetLE32(p + 8),
             .PSize = GetLE32(p + 12)};
        dbgprintf("ubi: %d, LStart = %d, LSize = %d, PStart = %d, PSize = %d\n", int(i),
                  int(e.LStart), int(e.LSize), int(e.PStart), int(e.PSize));
    }
}

// Later code indexes maps and subtracts sizes without testing again, relying on what is
// established here: PSize is at least LSize, data lies inside the image, and partitions lie inside
// the device without overlapping.
void BBMgr_UbiImage::HeaderCheck() {
    char text[160];
    // Runs along as the next free logical block. With entries of 10 and 5 data blocks, LStart has
    // to be 0 and then 10, and the total goes 1, 11, 16.
    m_tot_img_blks = m_dwHeaderBlocks;
    bool ended = false;
    for (uint32_t i = 0; i < m_num_partitions; ++i) {
        const UBI_PART_ENTRY& e = m_stPartEntry[i];
        if (e.LSize == 0) {
            // An entry without data is accepted at the end of the table only; one with data after
            // it is refused.
            ended = true;
            continue;
        }
        if (ended) {
            std::snprintf(text, sizeof text,
                          "Image Error: UBI partition %u follows a partition of no blocks.",
                          unsigned(i));
            Error553(__LINE__, text);
        }
        // The data of the entries follow each other from the block after
        // the header on.
        if (e.LStart != m_tot_img_blks - m_dwHeaderBlocks) {
            std::snprintf(text, sizeof text,
                          "Image Error: UBI partition %u starts at image block %u, not at %u.",
                          unsigned(i), unsigned(e.LStart),
                          unsigned(m_tot_img_blks - m_dwHeaderBlocks));
            Error553(__LINE__, text);
        }
        // Keeps PSize - LSize, the number of blank blocks, from going below zero wherever it is
        // computed later.
        if (e.LSize > e.PSize) {
            std::snprintf(text, sizeof text,
                          "Image Error: UBI partition %u holds %u blocks of data in %u blocks.",
                          unsigned(i), unsigned(e.LSize), unsigned(e.PSize));
            Error553(__LINE__, text);
        }
        if (uint64_t(e.LStart) + m_dwHeaderBlocks + e.LSize > m_img_blocks) {
            std::snprintf(text, sizeof text,
                          "Image Error: UBI partition %u data run past the image of %u blocks.",
                          unsigned(i), unsigned(m_img_blocks));
            Error553(__LINE__, text);
        }
        if (uint64_t(e.PStart) + e.PSize > m_dev_blocks) {
            std::snprintf(text, sizeof text,
                          "Image Error: UBI partition %u (blocks %u to %llu) exceeds the device "
                          "of %u blocks.",
                          unsigned(i), unsigned(e.PStart),
                          static_cast<unsigned long long>(uint64_t(e.PStart) + e.PSize - 1),
                          unsigned(m_dev_blocks));
            Error553(__LINE__, text);
        }
        // Half-open ranges are compared, so blocks 100 to 119 and a neighbour starting at 120 do
        // not collide. The earlier entries compared here all hold data, since an empty one would
        // have ended the table.
        for (uint32_t j = 0; j < i; ++j) {
            const UBI_PART_ENTRY& o = m_stPartEntry[j];
            if (e.PStart < uint64_t(o.PStart) + o.PSize &&
                o.PStart < uint64_t(e.PStart) + e.PSize) {
                std::snprintf(text, sizeof text,
                              "Image Error: UBI partitions %u and %u overlap on the device.",
                              unsigned(j), unsigned(i));
                Error553(__LINE__, text);
            }
        }
        m_tot_img_blks += e.LSize;
    }
    // Saved before BlankRangesCompute adds the blank blocks to m_tot_img_blks. PageDataGet uses
    // this value as the border between data and blank blocks.
    m_tot_real_img_blks = m_tot_img_blks;
    dbgprintf("m_tot_img_blks = %d\n", int(m_tot_img_blks));
    dbgprintf("m_tot_real_img_blks = %d\n", int(m_tot_real_img_blks));
}

// Lines the blank blocks up behind all the data. If the data ends at 16 and a UBI entry has LSize
// 10 and PSize 14, its range is 16 up to but excluding 20, and the next UBI entry starts at 20.
// Entries that are not UBI add nothing.
void BBMgr_UbiImage::BlankRangesCompute() {
    uint64_t tot = m_tot_img_blks;
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        if (!UbiWithData(i)) continue;
        const UBI_PART_ENTRY& e = m_stPartEntry[i];
        const uint64_t dwSt = tot;
        uint64_t dwEnd = dwSt + (e.PSize - e.LSize);
        // The end is cut but tot still grows by the full amount. After a cut it lies past the
        // image, so a further UBI entry with data fails the start check below; a cut can therefore
        // concern just the last one.
        if (m_cfg.blankCut && dwEnd > m_img_blocks) {
            m_bBlankCut = 1;
            dwEnd = m_img_blocks;
        }
        if (!(dwSt < m_img_blocks))
            ErrorRaise(host_error::kInternalCheck, __LINE__, m_cfg.file,
                       "assert failed: dwSt < m_img_blocks");
        // Strict comparison: without the cut option, at least one image block has to remain after
        // the range.
        if (!m_cfg.blankCut && !(dwEnd < m_img_blocks))
            ErrorRaise(host_error::kInternalCheck, __LINE__, m_cfg.file,
                       "assert failed: dwEnd < m_img_blocks");
        m_Blank_info[i] = {uint32_t(dwSt), uint32_t(dwEnd)};
        dbgprintf("ubi: %d, dwSt = %d, PSize = %d, LSize = %d, dwEnd = %d\n", int(i), int(dwSt),
                  int(e.PSize), int(e.LSize), int(dwEnd));
        tot += e.PSize - e.LSize;
    }
    m_tot_img_blks = uint32_t(tot);
    dbgprintf("m_tot_img_blks = %d\n", int(m_tot_img_blks));
}

// Flags from up to but excluding to. With an empty range no flag changes, but the host is still
// told to update.
void BBMgr_UbiImage::FlagRange(uint32_t from, uint32_t to, uint8_t value) {
    for (uint32_t b = from; b < to; ++b) m_flashprogapi_p->BlockFlagSet(1, b, value);
    m_flashprogapi_p->BlockFlagsUpdate();
}

void BBMgr_UbiImage::BlocksSelect() {
    // Comes first because the cut case below may select block 0 again; run afterwards, it would
    // undo that.
    FlagRange(0, m_cfg.deselectedHeaderBlocks, 0);
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        if (!UbiWithData(i)) continue;
        const UBI_PART_ENTRY& e = m_stPartEntry[i];
        FlagRange(e.LStart + m_dwHeaderBlocks, e.LStart + m_dwHeaderBlocks + e.LSize, 1);
        // Finds the entry whose range was cut. Its header for the device's last block travels
        // through logical block 0, so that block has to be selected after all.
        if (m_bBlankCut && m_Blank_info[i].end == m_img_blocks) {
            m_flashprogapi_p->BlockFlagSet(1, 0, 1);
            m_flashprogapi_p->BlockFlagsUpdate();
        }
        FlagRange(m_Blank_info[i].start, m_Blank_info[i].end, 1);
    }
    SelectionDone();
    if (m_cfg.tailDeselect && m_tot_img_blks < m_img_blocks)
        FlagRange(m_tot_img_blks, m_img_blocks, 0);
    // The header block is the layout the scheme reads, not data to place;
    // image data the selection leaves out is named.
    ImageBlocksOwnReadSet(0, m_dwHeaderBlocks);
    ImageLeftOutPost();
}

// Entry 0's template sits one stride in, behind the page with the table itself. At a stride of
// 2112, entry 0 is read from 2112 and entry 2 from 6336.
void BBMgr_UbiImage::EcPagesBuild() {
    const uint32_t stride = m_cfg.templateStride != 0 ? m_cfg.templateStride : PageBytes();
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        if (IsUBIFS[i] != 1) continue;
        if (m_pECPage[i] == nullptr) m_pECPage[i] = PageTake(PageBytes());
        ImageRead(uint64_t(stride) * (i + 1), m_pECPage[i], PageBytes());
    }
}

int BBMgr_UbiImage::BadBlocksReadNotify() {
    dbgprintf("%s::BadBlocksReadNotify\n", m_cfg.className);
    const int result = BadBlockMgr::BadBlocksReadNotify();
    // The maps depend on the bad-block lists, so they are rebuilt only when the read succeeded.
    // The erased-block state is reset in either case.
    if (result == 0) MapBlocks();
    blankdatacheck = 0;
    currentblocknum = 0;
    return result;
}

void BBMgr_UbiImage::MapBlocks() {
    dbgprintf("%s::MapBlocks \n", m_cfg.className);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        // Wipes the previous device's placement; whatever is not assigned below stays kNoBlock.
        std::memset(map, 0xFF, size_t(m_img_blocks) * 4);
        MapBefore(s);
        // The data of every entry, from its PStart on past the socket's
        // bad blocks.
        uint32_t lastEnd = 0;
        for (uint32_t i = 0; i < kMaxEntries; ++i) {
            const UBI_PART_ENTRY& e = m_stPartEntry[i];
            if (e.LSize == 0) continue;
            uint32_t n = 0;
            for (uint32_t k = 0; k < m_bad_blk_cnt[s]; ++k) {
                const uint32_t b = m_bad_blk_list[s][k].dwBlock;
                // Testing b >= PStart first keeps the unsigned difference from wrapping.
                if (b >= e.PStart && b - e.PStart < e.PSize) ++n;
            }
            // The spare room of a partition is PSize - LSize, so each bad block inside uses up one
            // blank. With 14 blocks for 10 of data, 4 bad ones still fit and a fifth fails the
            // socket. The loop carries on, so the other sockets still get their maps.
            if (n > e.PSize - e.LSize) {
                char text[80];
                std::snprintf(text, sizeof text, "Not enough blocks in partition %d on SKT %d \n",
                              int(i), int(SocketNumChange(s + 1)));
                m_flashprogapi_p->EvtLogPost(text);
                m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
            }
            const uint32_t logBlock = e.LStart + m_dwHeaderBlocks;
            const uint32_t logEnd = logBlock + e.LSize;
            if (!(logEnd < m_dev_blocks))
                ErrorRaise(host_error::kInternalCheck, __LINE__, m_cfg.file,
                           "assert failed: endPart<m_dev_blocks");
            // Data skips over bad blocks: with PStart 100, three data blocks and block 101 bad,
            // the map gets 100, 102, 103. The 64-bit cursor stops at the device's end, and what is
            // left gets kNoBlock.
            uint64_t phys = e.PStart;
            for (uint32_t l = logBlock; l < logEnd; ++l) {
                while (phys < m_dev_blocks && IsListedBad(s, uint32_t(phys))) ++phys;
                map[l] = phys < m_dev_blocks ? uint32_t(phys) : kNoBlock;
                ++phys;
            }
            lastEnd = logEnd;
        }
        // The blank blocks of each UBI entry: its good blocks after its data.
        uint32_t dwSt = lastEnd;
        for (uint32_t i = 0; i < kMaxEntries; ++i) {
            if (!UbiWithData(i)) continue;
            const UBI_PART_ENTRY& e = m_stPartEntry[i];
            const uint32_t blanks = e.PSize - e.LSize;
            // The second condition keeps a range that was cut at the image's end from writing past
            // the map.
            for (uint32_t n = 0; n < blanks && uint64_t(dwSt) + n < m_img_blocks; ++n) {
                const uint64_t phys = SkipWalk(s, e.PStart + e.LSize + n, e.PStart);
                // A blank pushed beyond its partition by bad blocks is dropped, as it would
                // otherwise put a header into a neighbour's block.
                map[dwSt + n] = phys < uint64_t(e.PStart) + e.PSize ? uint32_t(phys) : kNoBlock;
            }
            // Advances by the same amounts as BlankRangesCompute, so map indices and m_Blank_info
            // describe the same logical blocks. Change both together.
            dwSt += blanks;
        }
        MapAfter(s);
    }
}

void BBMgr_UbiImage::MapAfter(uint32_t s) {
    // After a cut, logical block 0 carries the cut entry's header to the
    // device's last block, on a socket without bad blocks.
    if (m_bBlankCut) m_dwBlockMap[s][0] = m_bad_blk_cnt[s] == 0 ? m_dev_blocks - 1 : kNoBlock;
}

// True for the last nine blocks: with a total of 100, for 91 to 99. Adding 10 in 64 bits avoids a
// subtraction that would wrap for totals below 10.
bool BBMgr_UbiImage::TranslateTraced(uint32_t logical) const {
    return uint64_t(logical) + 10 > m_tot_img_blks && logical < m_tot_img_blks;
}

void BBMgr_UbiImage::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    const bool traced = TranslateTraced(logical);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        // A socket without a map and a block outside the image both give kNoBlock instead of an
        // invalid read.
        physical[s] = (map != nullptr && logical < m_img_blocks) ? map[logical] : kNoBlock;
        if (traced)
            dbgprintf("skt = %d, blk = %d, actual blk = %d\n", int(s), int(logical),
                      int(physical[s]));
    }
}

// Compares main and spare area together, so a single programmed spare byte makes the page count as
// used. m_pBlankPage has to exist, which Initialize sees to.
bool BBMgr_UbiImage::PageIsErased(const uint8_t* page) const {
    return page != nullptr && std::memcmp(page, m_pBlankPage, PageBytes()) == 0;
}

// Sockets differ here because a blank block can be placed on one and dropped on another. A null
// pointer leaves the socket out; the rest get the entry's header page.
void BBMgr_UbiImage::PerSocketHeader(uint32_t blk, uint32_t entry, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM]) {
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s][blk] == kNoBlock) {
            data[s] = nullptr;
            dbgprintf("Skip to program on skt %d: block_num == %d && page_num == %d\n", int(s),
                      int(blk), 0);
        } else {
            data[s] = m_pECPage[entry];
        }
    }
}

// The base call fetches the image's page first, since the erased test below looks at data[0].
// After that the block number decides: block 0 after a cut, a data block, or a blank block. Where
// no branch overrides it, the image's page goes out unchanged.
void BBMgr_UbiImage::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                 uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    auto shared = [&](uint8_t* p) {
        mode = DATA_MODE_SHARED;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = p;
    };
    // Block 0 is not image data here: it delivers the cut entry's header on page 0 and nothing on
    // its other pages.
    if (m_bBlankCut && blk == 0) {
        for (uint32_t i = 0; i < kMaxEntries; ++i) {
            if (!UbiWithData(i) || m_Blank_info[i].end != m_img_blocks) continue;
            if (page == 0)
                PerSocketHeader(blk, i, mode, data);
            else
                shared(nullptr);
        }
        return;
    }
    if (blk < m_tot_real_img_blks) {
        if (!m_cfg.erasedBlocksTakeHeader) return;
        for (uint32_t i = 0; i < kMaxEntries; ++i) {
            const UBI_PART_ENTRY& e = m_stPartEntry[i];
            if (IsUBIFS[i] != 1 || blk < e.LStart + m_dwHeaderBlocks ||
                blk - (e.LStart + m_dwHeaderBlocks) >= e.LSize)
                continue;
            // The remembered state belongs to a single block. Moving to another one drops it, so
            // an erased block cannot blank the pages of the next.
            if (blk != currentblocknum) {
                blankdatacheck = 0;
                currentblocknum = 0;
            }
            // If block 7 is erased at page 0, that page becomes the header and 7 is remembered;
            // its pages 1 and up then give null. If page 0 holds data, every page comes from the
            // image.
            if (page == 0 && PageIsErased(data[0])) {
                shared(m_pECPage[i]);
                blankdatacheck = 1;
                currentblocknum = blk;
            }
            if (blankdatacheck == 1 && currentblocknum == blk && page != 0) shared(nullptr);
        }
        return;
    }
    if (blk > m_tot_img_blks) return;
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        if (IsUBIFS[i] != 1 || blk < m_Blank_info[i].start || blk >= m_Blank_info[i].end) continue;
        // Schemes that test for erased blocks also respect the image here: a blank block whose
        // page 0 is programmed in the image gets no header, and null is given for all its pages.
        if (page == 0 && (!m_cfg.erasedBlocksTakeHeader || PageIsErased(data[0])))
            PerSocketHeader(blk, i, mode, data);
        else
            shared(nullptr);
    }
}
