#include "bbm/schemes/gbbm/GbbmPages.h"

#include <cstring>

#include "bbm/BBMgr_ECC.h"

namespace gbbm {

void ControlRecordWrite(uint8_t* main, const char* signature, uint32_t block) {
    std::memcpy(main, signature, 8);
    PutLE16(main + 8, 1);
    PutLE16(main + 10, block);
    std::memset(main + 12, 0x00, 8);
}

uint32_t BlockMapWrite(uint8_t* main, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                       MapRange range, uint32_t rbaStart, uint32_t sectors,
                       const uint8_t header[4]) {
    for (uint32_t j = 0; j < sectors; ++j) std::memcpy(main + j * kSectorBytes, header, 4);
    const uint32_t room = sectors * kMapEntriesPerSector;
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = list[i].dwBlock;
        if (b < range.first || b >= range.end) continue;
        if (n < room) {
            uint8_t* e = main + (n / kMapEntriesPerSector) * kSectorBytes + 4 +
                         4 * (n % kMapEntriesPerSector);
            PutLE16(e, b);
            PutLE16(e + 2, list[i].dwReplacement - rbaStart);
        }
        ++n;
    }
    return n;
}

void SmallPageSpareWrite(const uint8_t* main, uint8_t* spare, uint8_t kind, uint32_t pageAddress) {
    if (kind == PCB_PAGE_PARTINFO) return;
    EccGen3(main, false);
    uint8_t* p = spare;
    if (kind != PCB_PAGE_LBMP) {
        p[0] = uint8_t(pageAddress);
        p[1] = uint8_t(pageAddress >> 8);
        p[2] = uint8_t(pageAddress >> 16);
        p += 3;
    }
    p[0] = 0xFE;
    p[1] = 0xFF;
    p[2] = 0xFF;
    std::memcpy(p + 3, ecc_gen, 3);
    p[6] = 0x00;
    p[7] = 0x00;
    for (uint8_t* q = p + 8; q < spare + 16; ++q) *q = 0xFF;
}

void LargePageSpareWrite(uint8_t* spare) {
    static const uint8_t kPattern[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(spare, kPattern, sizeof kPattern);
}

void PageByteOrderApply(uint8_t* page, uint32_t bytes, uint32_t wordBytes, FlashProgAPI* host) {
    if (wordBytes != 2 || host->DataFlagGet(8) != 0) return;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
        const uint8_t t = page[i];
        page[i] = page[i + 1];
        page[i + 1] = t;
    }
}

}  // namespace gbbm
