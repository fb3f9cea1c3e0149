// BBMgr_Skip_MX31: the i.MX31 boot-block skip scheme. The image is skipped
// past bad blocks from block 0; the boot block the image carries at its
// block m_dev_blocks - 4 is patched per socket (its entries name physical
// blocks, the header the start of the reserve and the bad-block count), its
// first twelve 528-byte sectors get fresh NFC Hamming codes, and it goes to
// pages 0-7 of each of the four highest good blocks.
#pragma once
#include <cstdint>

#include "bbm/schemes/imxnfc/ImxBootSkip.h"

class BBMgr_Skip_MX31 : public BBMgr_ImxBootSkip {
public:
    // Bytes of the boot block: eight pages of 2048 + 64 bytes.
    static constexpr uint32_t BOOT_BYTES = 0x4200;

    BBMgr_Skip_MX31(BBM_SCHEME_CTOR_PARAMS);
    ~BBMgr_Skip_MX31() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

    // The NFC Hamming codes (the codec library's).
    static void parity_code(uint8_t c, uint32_t bits[9]);
    static uint32_t make_ecc_512byte(const uint8_t* data);
    static uint32_t make_ecc_3byte(const uint8_t* data);
};
