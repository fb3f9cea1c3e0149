/*
 * Composes, for each socket, the image pages that record where blocks landed on that socket's
 * device, and leaves other pages as the base class delivers them. PageDataGet fetches the image
 * page first, then picks the kind from block and page: boot page, partition list, block table or
 * region header. Inherited field writers fill the socket's page, SpareApply completes its spare
 * bytes and PagesOut hands the pages over.
 */
#include "bbm/schemes/mediatek/BBMgr_MTK.h"

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("MTK File Trans format", "BBMgr_MTK", 99, BBMgr_MTK::Construct);

namespace {

const char* const kMFlagNames[] = MTK_PARTITION_NAMES("MFlag");

const BBMgr_MtkPartitionFrame::Config kConfig = [] {
    BBMgr_MtkPartitionFrame::Config c{};
    c.className = "BBMgr_MTK";
    c.fileName = "BBMgr_MTK";
    c.fourthNames = kMFlagNames;  // "MFlag": table partition / file-system data blocks
    // Source lines of "Missing parameter": Start, Size, CodeFlag, MFlag.
    c.settingLines[0] = 284;
    c.settingLines[1] = 285;
    c.settingLines[2] = 286;
    c.settingLines[3] = 287;
    c.rangeLine = 290;
    c.maxBlocks = false;  // the file-system data count is the MFlag value
    c.mappingDebug = true;
    return c;
}();

}  // namespace

BBMgr_MTK::BBMgr_MTK(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_MtkPartitionFrame(BBM_SCHEME_CTOR_ARGS, kConfig) {}

BadBlockMgr* BBMgr_MTK::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MTK>(params, 0);
}

void BBMgr_MTK::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                            uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    // Taken before PagesOut is given data, since the page of every socket starts from this one
    // image page.
    const uint8_t* image = data[0];
    if (block == 0 && page == 0) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* pg = PageStart(s, image);
            BootPageFields(s, pg);
            SpareApply(pg, false, 0);
        }
        PagesOut(mode, data);
        return;
    }
    if (block < m_FS_Start) {
        // Tested before the table lookup, so the list page wins even if the partition at index 1
        // is also a table partition. With 64 pages per block it is page 63.
        if (block == m_dwPartitionStartBlock[1] && page == m_pages_per_blk - 1) {
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
                uint8_t* pg = PageStart(s, image);
                ListPageFields(s, pg, 0, m_Codepart_num - 1, 2);
                SpareApply(pg, false, 0);
            }
            PagesOut(mode, data);
            return;
        }
        const int table = TablePartitionOf(block, page);
        if (table < 0) return;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* pg = PageStart(s, image);
            TablePageFields(s, pg, uint32_t(table), page);
            SpareApply(pg, false, 0);
        }
        PagesOut(mode, data);
        return;
    }
    const int region = RegionOfHeader(block);
    // Past m_FS_Start just page 0 of a region's header block differs per socket; data blocks keep
    // the base class's result.
    if (region < 0 || page != 0) return;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t value = RegionHeaderValue(s, uint32_t(region));
        dbgprintf("m_BadBlksInRegion[%d][%d] = %d (%d)\n", int(s), region,
                  int(m_BadBlksInRegion[s][region]), int(value));
        uint8_t* pg = PageStart(s, image);
        RegionHeaderFields(pg, value);
        SpareApply(pg, true, value);
    }
    PagesOut(mode, data);
}
