// BBMgr_Monahans_FX41_MIX ("Monahans_FX41_MIX"): the device split in two.
// The first M blocks (a PXA3xx boot area) belong to an inner "Monahans BBM"
// scheme (id 108) that sees the whole device: it keeps its pool of R blocks
// at the device end and writes the relocation table into block 0. The blocks
// from M up to the pool form a window handed to an inner "Datalight FlashFX
// Pro 4.1" scheme (id 210) as a device of its own whose block 0 is device
// block M; it replaces bad blocks from its own reserve and writes its two
// block-map blocks after its data. Both inner schemes are built through the
// registry, every notification reaches both (108 first), and the block
// numbers are shifted between the two numberings.
//
// Page 0 of the two block-map blocks comes from scheme 210, its spare bytes
// 0 to 7 set to FF FF 8A 0C 13 0F BB BB; every other page from scheme 108.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
public:
    explicit BBMgr_Monahans_FX41_MIX(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    // The scheme registered under id, built with the record (error 553 when
    // there is none or it cannot be built).
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);
    // Disposes of scheme 210, then of scheme 108 (the aligned buffer gives
    // back its most recent block first).
    ~BBMgr_Monahans_FX41_MIX() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t b, uint32_t physical[MAX_SOCKET_NUM]) override;
    // The smallest of n + M, m_dev_blocks and m_img_blocks (n: scheme 210's
    // block count).
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t b, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int ReportBadBlock(uint16_t socketMask, uint32_t b) override;
    int BadBlocksReadNotify() override;
    // The device's on-chip code is off in the boot area, on elsewhere.
    int QueryExpOnChipECCState(int b) override { return uint32_t(b) < m_dwMonahansBlocks ? 0 : 15; }

    // The first block-map block in the device's numbering: M + n - 2.
    uint32_t BlockMapBlock();

    // ---- Members, in declaration order --------------------------------------
    BadBlockMgr* m_pMonahansBBM;  // inner scheme 108
    BadBlockMgr* m_pFX41BBM;      // inner scheme 210
    uint32_t m_dwMonahansBlocks;  // M, the boot area at the device's front
    uint32_t m_dwReservedBlocks;  // R, the pool at the device's end
};
