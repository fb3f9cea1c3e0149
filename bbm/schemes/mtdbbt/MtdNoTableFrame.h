// MtdNoTableFrame: the MTD-style partition frame without bad-block tables.
// It keeps the frame's partitions, checks, mapping, special mark list and
// diagnostic lists, programs every used partition as an image partition from
// its Start, hands out the image's pages unchanged and answers the table
// scan with the framework's defaults (no table page, no recognised table).
// A scheme reads its own settings in place of "BBT Enabled".
#pragma once
#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"

class MtdNoTableFrame : public BBMgr_MtdBbtFrame {
public:
    using BBMgr_MtdBbtFrame::BBMgr_MtdBbtFrame;

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    uint32_t GetNumBlocksPreProg() override { return 0; }
    int BB_InitialHandleBBMark() override { return BadBlockMgr::BB_InitialHandleBBMark(); }
    int BB_TableGetNumPages() override { return 0; }
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override { return 0; }
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override { return false; }

protected:
    // Every used partition is an image partition.
    void SettingsRead() override {
        SchemeSettingsRead();
        m_dwBBTEnabled = 1;
    }
    // The scheme's settings and banner line.
    virtual void SchemeSettingsRead() = 0;

    uint32_t TablePageMinBytes() const override { return 0; }
    void TableSignatureWrite(uint8_t* page, bool main) override {}
};
