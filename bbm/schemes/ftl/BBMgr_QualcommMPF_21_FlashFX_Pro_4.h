// BBMgr_QualcommMPF_21_FX4 ("Qualcomm V2.1 FlashFXPro 4"): a QMP v2.1
// partition layout whose last partition is a FlashFX 4.1 region.
//
// Two inner schemes, built through the registry and owned here, share the
// device: below the last QMP partition's start block (m_FXstartBlock) the
// v2.1 partition scheme (id 115) over the whole device in this scheme's
// numbering; from that block up the FlashFX 4.1 scheme (id 210) over a
// device of m_dev_blocks - m_FXstartBlock blocks whose block 0 is physical
// block m_FXstartBlock. Every operation goes to the scheme that owns the
// block, with the block numbers shifted between the two numberings. The
// FlashFX scheme reaches the host through a view that shifts its per-block
// flags into this scheme's numbering, so the flags it sets for its block-map
// blocks land on theirs here and never on a block of the partition area.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

// The host as an inner scheme over a window of the device sees it: every
// operation goes to the host, the per-block flags shifted by the window's
// first block; the image's size is not shown (the inner scheme composes its
// own pages only).
class ShiftedBlockHost : public FlashProgAPI {
public:
    ShiftedBlockHost() = default;
    void Attach(FlashProgAPI* host, uint32_t firstBlock) {
        m_host = host;
        m_first = firstBlock;
    }
    bool VccSet(uint16_t level, bool apply) override { return m_host->VccSet(level, apply); }
    bool VppSet(uint16_t level, bool apply) override { return m_host->VppSet(level, apply); }
    bool VihSet(uint16_t level, bool apply) override { return m_host->VihSet(level, apply); }
    void PinLevelSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) override {
        m_host->PinLevelSet(pin, level, a, b);
    }
    int SysEvtPendingGet() override { return m_host->SysEvtPendingGet(); }
    void PinModeSet(uint32_t pin, uint32_t mode, uint32_t level) override {
        m_host->PinModeSet(pin, mode, level);
    }
    void LongWait(uint32_t count) override { m_host->LongWait(count); }
    void ShortWait(uint32_t count) override { m_host->ShortWait(count); }
    uint32_t AltBaseAddrGet() override { return m_host->AltBaseAddrGet(); }
    uint32_t GangBaseAddrGet() override { return m_host->GangBaseAddrGet(); }
    uint32_t CompDataAddrGet() override { return m_host->CompDataAddrGet(); }
    uint32_t CompMaskAddrGet() override { return m_host->CompMaskAddrGet(); }
    // The image size (id 18) is none: the window's image pages are served
    // through the composite, never by the inner scheme's own image reads.
    const char* InfoStrGet(uint32_t id) override {
        return id == kImageSizeInfo ? "0" : m_host->InfoStrGet(id);
    }
    int DataFlagGet(uint32_t id) override { return m_host->DataFlagGet(id); }
    uint32_t SingleBaseAddrGet() override { return m_host->SingleBaseAddrGet(); }
    void PinGroupSet(uint32_t group, uint32_t we, uint32_t oe, uint32_t ale,
                     uint32_t cle) override {
        m_host->PinGroupSet(group, we, oe, ale, cle);
    }
    uint8_t DUTFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                          uint16_t data) override {
        return m_host->DUTFailReport(op, dutMask, address, data);
    }
    int BlockFlagGet(uint32_t kind, uint32_t block) override {
        return m_host->BlockFlagGet(kind, block + m_first);
    }
    void BlockFlagSet(uint32_t kind, uint32_t block, uint8_t value) override {
        m_host->BlockFlagSet(kind, block + m_first, value);
    }
    void BusTimingSet(uint32_t timing) override { m_host->BusTimingSet(timing); }
    void* MemAlloc(uint32_t size) override { return m_host->MemAlloc(size); }
    void MemFree(void* block) override { m_host->MemFree(block); }
    int SFValueGet(const char* name, uint32_t* value) override {
        return m_host->SFValueGet(name, value);
    }
    int SFDataGet(const char* name, void** data, uint32_t* length = nullptr) override {
        return m_host->SFDataGet(name, data, length);
    }
    void EvtLogPost(const char* text) override { m_host->EvtLogPost(text); }
    int PinAvailGet(uint32_t pin) override { return m_host->PinAvailGet(pin); }
    [[noreturn]] void ErrorRaise(uint32_t code, uint16_t line, const char* file,
                                 const char* msg) override {
        m_host->ErrorRaise(code, line, file, msg);
        // The host never comes back from ErrorRaise.
        throw ProgAPIError(code, line, file != nullptr ? file : "", msg != nullptr ? msg : "");
    }
    void DUTStateSet(uint32_t state, uint16_t socket) override {
        m_host->DUTStateSet(state, socket);
    }
    const uint32_t* CurOpGet() override { return m_host->CurOpGet(); }
    uint32_t DUTStateGet(uint16_t socket) override { return m_host->DUTStateGet(socket); }
    uint32_t WorkSpaceGet(void** buf) override { return m_host->WorkSpaceGet(buf); }
    uint32_t ImageBufGet(uint32_t offset, uint8_t** buf, uint32_t length) override {
        return m_host->ImageBufGet(offset, buf, length);
    }
    void SktModeSet(uint32_t mode) override { m_host->SktModeSet(mode); }
    uint32_t RegAddrGet(uint32_t id) override { return m_host->RegAddrGet(id); }
    void BBScanDoneSet(bool done) override { m_host->BBScanDoneSet(done); }
    void PowerStateSet(bool on) override { m_host->PowerStateSet(on); }
    int BlockFlagsUpdate() override { return m_host->BlockFlagsUpdate(); }
    uint32_t JobTypeGet() override { return m_host->JobTypeGet(); }
    int MassStorageCtl(uint32_t cmd, uint32_t state[2], uint32_t position[2],
                       uint32_t extra[2]) override {
        return m_host->MassStorageCtl(cmd, state, position, extra);
    }

private:
    static constexpr uint32_t kImageSizeInfo = 18;
    FlashProgAPI* m_host = nullptr;
    uint32_t m_first = 0;
};

class BBMgr_QualcommMPF_21_FX4 : public BadBlockMgr {
public:
    BBMgr_QualcommMPF_21_FX4(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                             uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                             FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                             uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                             uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    // An inner scheme by id, through the registry.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);
    ~BBMgr_QualcommMPF_21_FX4() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t b, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t b, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t b, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    int ReportBadBlock(uint16_t socketMask, uint32_t block) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    int QueryExpOnChipECCState(int blk) override { return 0; }

    // The first block-map block in this numbering: the FlashFX scheme's
    // block count + m_FXstartBlock - 2.
    uint32_t BlockMapBlock();

    BadBlockMgr* m_pQMP21BBMgr;
    BadBlockMgr* m_pFX41BBMgr;
    uint32_t m_FXstartBlock;
    uint32_t m_data_offset;       // bus words of pages with their spare areas
    uint32_t m_data_offset_blks;  // whole blocks of it
    ShiftedBlockHost m_fxHost;    // the host as the FlashFX scheme sees it
};
