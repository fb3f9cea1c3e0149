/*
 * Builds the per-socket block map and the pages that describe it, under two settings that choose
 * the spare layout and the code-area layout. SchemeSettingsRead must run before mapping or page
 * composition, because FotaLayout and SpareApply decide by its values. CodeAreaMap then places the
 * code partitions, and PageDataGet later writes the resulting physical block numbers into the
 * boot, list, table and region header pages. Pages of no such kind pass through as the base class
 * delivers them.
 */
#include "bbm/schemes/mediatek/BBMgr_MTK_FDM45.h"

#include <cstring>

#include "alg/include/BigEndian.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Checksum.h"
#include "bbm/schemes/mediatek/MtkSpare.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("MTK NAND FDM 4.5", "BBMgr_MTK_FDM45", 157, BBMgr_MTK_FDM45::Construct);

namespace {

const char* const kMRFlagNames[] = MTK_PARTITION_NAMES("MRFlag");

const BBMgr_MtkPartitionFrame::Config kConfig = [] {
    BBMgr_MtkPartitionFrame::Config c{};
    c.className = "BBMgr_MTK_FDM45";
    c.fileName = "BBMgr_MTK_FDM45";
    c.fourthNames = kMRFlagNames;  // "MRFlag": table partition (1) or RESB tag (2)
    // Source lines of "Missing parameter": Start, Size, CodeFlag, MRFlag, Max blocks.
    c.settingLines[0] = 386;
    c.settingLines[1] = 387;
    c.settingLines[2] = 388;
    c.settingLines[3] = 389;
    c.settingLines[4] = 390;
    c.rangeLine = 393;
    c.maxBlocks = true;  // "Max blocks": FOTA extents / file-system data count
    c.mappingDebug = false;
    return c;
}();

const char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";  // 31 characters on the page
// Four raw bytes without a terminating zero, like the tag below: ListTag returns them as char
// pointers, so they must be copied by length and not used as C strings.
const uint8_t kTagENFB[4] = {0x45, 0x4E, 0x46, 0x42};
const uint8_t kTagRESB[4] = {0x52, 0x45, 0x53, 0x42};

}  // namespace

BBMgr_MTK_FDM45::BBMgr_MTK_FDM45(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_MtkPartitionFrame(BBM_SCHEME_CTOR_ARGS, kConfig), m_dwVersion(0), m_Feature(0) {}

BadBlockMgr* BBMgr_MTK_FDM45::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MTK_FDM45>(params, 0);
}

void BBMgr_MTK_FDM45::SchemeSettingsRead() {
    SFValueGetPrivate("Version", &m_dwVersion, 419, m_config.fileName);
    SFValueGetPrivate("Feature set", &m_Feature, 420, m_config.fileName);
}

const char* BBMgr_MTK_FDM45::ListTag(uint32_t flag) const {
    if (flag == 1) return reinterpret_cast<const char*>(kTagENFB);
    if (flag == 2) return reinterpret_cast<const char*>(kTagRESB);
    return nullptr;
}

void BBMgr_MTK_FDM45::SpareApply(uint8_t* page, bool fsPage, uint32_t value) {
    // Any version other than 2 takes the frame's layout. The Ver2 call has no use for value, so
    // there a region's count is carried by the main area fields alone.
    if (m_dwVersion != 2) {
        BBMgr_MtkPartitionFrame::SpareApply(page, fsPage, value);
        return;
    }
    mtk::SetSpareAreaValues_Ver2(page, m_mainarea_sz_bytes, page + m_mainarea_sz_bytes, fsPage,
                                 mtk::SpareFamily::Classic);
}

// The FOTA layout: partitions from the first with a fixed extent on start
// where the partition before them ends (or its extent does).
void BBMgr_MTK_FDM45::CodeAreaMap(uint32_t s) {
    if (!FotaLayout()) {
        BBMgr_MtkPartitionFrame::CodeAreaMap(s);
        return;
    }
    // n ends the run of partitions whose CodeFlag is 1. Indexes 0 and 1 are taken as code without
    // a test.
    uint32_t n = 2;
    while (n < PARTITIONS && m_dwPartitionCodeFlag[n] == 1) ++n;
    // m is the first partition from index 2 with a fixed extent. If there is none, m equals n,
    // limit becomes m_FS_Start and the loop over k does nothing: the whole code area is plain
    // skipping.
    uint32_t m = 2;
    while (m < n && m_dwPartitionMaxblocks[m] == 0) ++m;
    const uint64_t limit = m < n ? m_dwPartitionStartBlock[m] : m_FS_Start;
    const mtk::BadList bad = Bad(s);
    for (uint64_t i = 0; i < limit && i < m_dev_blocks; ++i) Place(s, i, bad.Walk(0, i));
    // Ascending order matters: each start is computed from the physical blocks already placed for
    // partition k - 1.
    for (uint32_t k = m; k < n; ++k) {
        const uint64_t prevStart = m_dwPartitionStartBlock[k - 1];
        const uint32_t prevMax = m_dwPartitionMaxblocks[k - 1];
        // Without an extent the next partition follows the last block placed; with one it follows
        // the reserved range. If partition 2 ends on physical block 15, partition 3 searches from
        // 16; if that block is good and its extent is 20, partition 4 searches from 36, however
        // many bad blocks partition 3 skipped.
        const uint64_t next = prevMax != 0
                                  ? uint64_t(Phys(s, prevStart)) + prevMax
                                  : uint64_t(Phys(s, prevStart + m_dwPartitionSize[k - 1] - 1)) + 1;
        const uint64_t start = m_dwPartitionStartBlock[k];
        for (uint64_t c = 0; c < m_dwPartitionSize[k] && start + c < m_dev_blocks; ++c)
            Place(s, start + c, bad.Walk(next, c));
    }
}

void BBMgr_MTK_FDM45::FotaPartitionPageFields(uint32_t s, uint8_t* page) {
    // Partitions 0 and 1 have no entry, so 6 code partitions give a count of 4, and partition k
    // uses entry k - 2.
    PutLE32(page + 4, m_Codepart_num - 2);
    for (uint32_t k = 2; k < PARTITIONS; ++k) {
        uint8_t* entry = FotaEntryAt(page, k - 2);
        if (k >= m_Codepart_num) {
            std::memset(entry, 0x00, 12);
            continue;
        }
        const uint64_t start = m_dwPartitionStartBlock[k];
        // The second block number is inclusive: the physical place of the partition's last block,
        // which bad blocks may push beyond start plus size.
        FotaEntryPut(entry, Phys(s, start), Phys(s, start + m_dwPartitionSize[k] - 1),
                     m_dwPartitionMaxblocks[k]);
    }
    std::memset(page + 128, 0xFF, 16);
    std::memset(page + 192, 0x00, 76);
    // Must come last: the sum takes 67 words of 4 bytes, bytes 0 to 267, and is stored right
    // behind them at 268. A later change to those bytes would invalidate it.
    PutLE32(page + 268, ecc::Sum32LE(page, 67));
}

void BBMgr_MTK_FDM45::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                  uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint8_t* image = data[0];
    // Each socket's page: the image page with the fields fill() writes and the
    // scheme's spare layout (unless spare is false).
    auto compose = [&](auto fill, bool fsPage, bool spare) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* pg = PageStart(s, image);
            // fill runs before SpareApply so that the spare codes are made over the finished
            // fields; its result is the value passed on to the spare layout.
            const uint32_t value = fill(s, pg);
            if (spare) SpareApply(pg, fsPage, value);
        }
        PagesOut(mode, data);
    };
    if (block == 0 && page == 0) {
        compose(
            [&](uint32_t s, uint8_t* pg) {
                BootPageFields(s, pg);
                return 0u;
            },
            false, true);
        return;
    }
    if (block < m_FS_Start) {
        const bool listBlock = block == m_dwPartitionStartBlock[1];
        // In the FOTA layout this last page gets no list; pages 0, 1 and 2 of the same block carry
        // the partition data instead.
        if (listBlock && !FotaLayout() && page == m_pages_per_blk - 1) {
            compose(
                [&](uint32_t s, uint8_t* pg) {
                    ListPageFields(s, pg, 0, m_Codepart_num - 1, 4);
                    return 0u;
                },
                false, true);
            return;
        }
        if (listBlock && FotaLayout() && page == 0) {
            compose(
                [&](uint32_t, uint8_t* pg) {
                    // Copies 31 characters without the terminating zero, so the image byte behind
                    // them survives. The spare bytes also stay as PageStart left them.
                    std::memcpy(pg, kFotaHeader, sizeof kFotaHeader - 1);
                    return 0u;
                },
                false, false);
            return;
        }
        if (listBlock && FotaLayout() && page == 1) {
            compose(
                [&](uint32_t s, uint8_t* pg) {
                    FotaPartitionPageFields(s, pg);
                    return 0u;
                },
                false, true);
            return;
        }
        if (listBlock && FotaLayout() && page == 2) {
            compose(
                [&](uint32_t s, uint8_t* pg) {
                    ListPageFields(s, pg, 1, m_Codepart_num - 2, 4);
                    return 0u;
                },
                false, true);
            return;
        }
        // Reached by the list block's remaining pages too, so they can still be table pages.
        const int table = TablePartitionOf(block, page);
        if (table < 0) return;
        compose(
            [&](uint32_t s, uint8_t* pg) {
                TablePageFields(s, pg, uint32_t(table), page);
                return 0u;
            },
            false, true);
        return;
    }
    const int region = RegionOfHeader(block);
    if (region < 0 || page != 0) return;
    compose(
        [&](uint32_t s, uint8_t* pg) {
            // One value serves both the header fields and the spare area, which keeps the two in
            // agreement on each socket.
            const uint32_t value = RegionHeaderValue(s, uint32_t(region));
            RegionHeaderFields(pg, value);
            return value;
        },
        true, true);
}
