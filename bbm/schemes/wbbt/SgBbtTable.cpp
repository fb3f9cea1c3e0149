/*
 * Builds the two table copies in the host's work space and finds the good blocks they go to.
 * TablesReset must fill the pages before TablesCompose, which writes the header fields, clears the
 * bits of bad blocks and then protects all four pages of a socket. TopGoodBlock uses no table
 * state and works from the bad-block list alone. The work-space pointer starts null, and until it
 * is set both table routines return without doing anything.
 */
#include "bbm/schemes/wbbt/SgBbtTable.h"

#include <cstring>

#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/Hamming.h"

namespace {

// The header's signature, "BBT" and a zero byte.
const uint8_t kSignature[4] = {0x42, 0x42, 0x54, 0x00};

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

SgBbtTable::SgBbtTable(uint32_t mainBytes, uint32_t spareBytes, uint32_t pagesPerBlock)
    : m_dwMainBytes(mainBytes),
      m_dwSpareBytes(spareBytes),
      m_dwPageBytes(mainBytes + spareBytes),
      m_dwBlockBytes(pagesPerBlock * (mainBytes + spareBytes)),
      m_dwTopGoodBlock{},
      m_pWorkSpace(nullptr) {}

// The 0xFF fill makes every block good to begin with. Without it, marks of the previous devices
// would remain, as TablesCompose never sets a block back to good.
void SgBbtTable::TablesReset(uint32_t headerZeroBytes) {
    if (m_pWorkSpace == nullptr) return;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint32_t copy = 0; copy < 2; ++copy) {
            uint8_t* header = RegionPage(s, COPY_PAGES * copy);
            std::memset(header, 0xFF, COPY_PAGES * m_dwPageBytes);
            std::memset(header, 0x00, headerZeroBytes);
        }
    }
}

void SgBbtTable::TablesCompose(uint32_t s, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                               uint32_t sizeField, Protection protection) {
    if (m_pWorkSpace == nullptr) return;
    const uint32_t region = REGION_PAGES * s * m_dwPageBytes;
    for (uint32_t copy = 0; copy < 2; ++copy) {
        const uint32_t header = region + COPY_PAGES * copy * m_dwPageBytes;
        std::memcpy(m_pWorkSpace + header, kSignature, 4);
        PutWordIntoWorkspace(0, header + 4);
        PutWordIntoWorkspace(copy, header + 8);
        PutWordIntoWorkspace(sizeField, header + 12);
        PutWordIntoWorkspace(count, header + 16);
    }
    // Only blocks whose bits lie inside the main area are marked.
    for (uint32_t e = 0; list != nullptr && e < count; ++e) {
        const uint32_t b = list[e].dwBlock;
        // With 2,048 main bytes the last block that fits is 8191; block 8192 would fall on the
        // first spare byte.
        if (b / 4 >= m_dwMainBytes) continue;
        SetMarkerInBBT0_and_BBT1(0, b, region + m_dwPageBytes);
    }
    // Protection follows the last field and bit, since the codes are computed from the page
    // contents.
    for (uint32_t i = 0; i < REGION_PAGES; ++i) Protect(RegionPage(s, i), protection);
}

void SgBbtTable::Protect(uint8_t* page, Protection protection) const {
    switch (protection) {
        case PROTECT_HAMMING: {
            // A main area of 2,048 bytes gives eight chunks of 256 bytes, their codes filling
            // spare bytes 0 to 15.
            const uint32_t step = m_dwMainBytes / 8;
            for (uint32_t l = 0; l < 8; ++l)
                NAND_m_Ecc1Calculate(page + l * step, page + m_dwMainBytes + 2 * l, 256);
            break;
        }
        case PROTECT_BCH18: GenEccReConstruct(page); break;
        case PROTECT_NONE: break;
    }
}

uint32_t SgBbtTable::TopGoodBlock(const BadBlockMgr::BadBlkTable* list, uint32_t count, uint32_t j,
                                  uint32_t devBlocks) {
    if (j >= devBlocks) return NO_BLOCK;
    // The walk down from the top: t = j, upper = the last block; the bad
    // blocks listed in [t, upper] push t down by their number until a step
    // meets none.
    int64_t t = j;
    int64_t upper = int64_t(devBlocks) - 1;
    for (;;) {
        if (t < 0) return NO_BLOCK;
        uint32_t k = 0;
        // This counts list entries, so each bad block must be listed once; a duplicate would push
        // t down twice.
        for (uint32_t e = 0; list != nullptr && e < count; ++e) {
            const int64_t b = list[e].dwBlock;
            if (b >= t && b <= upper) ++k;
        }
        if (k == 0) return uint32_t(t);
        // The next range ends just below the old one, so no entry is counted again. For 1,024
        // blocks, j = 1022 and only 1023 bad, the first round counts one and moves t to 1021,
        // where the walk ends.
        upper = t - 1;
        t -= k;
    }
}

uint8_t* SgBbtTable::NAND_m_Ecc1Calculate(const uint8_t* data, uint8_t* code, uint32_t length) {
    // A last chunk shorter than 256 bytes gets no code.
    for (uint32_t at = 0; at + 256 <= length; at += 256) {
        const uint16_t w = ecc::NAND_m_Ecc1Calculate(data + at);
        *code++ = uint8_t(w);
        *code++ = uint8_t(w >> 8);
    }
    return code;
}

void SgBbtTable::PutWordIntoWorkspace(uint32_t value, uint32_t offset) {
    PutLE32(m_pWorkSpace + offset, value);
}

void SgBbtTable::SetMarkerInBBT0_and_BBT1(uint8_t mark, uint32_t block, uint32_t offset) {
    uint8_t* byte0 = m_pWorkSpace + offset + block / 4;
    const uint32_t shift = 2 * (block % 4);
    // Block 5 lies in byte 1 with shift 2, so mark 0 turns 0xFF into 0xF3.
    const uint8_t v = uint8_t((*byte0 & ~(0x3u << shift)) | ((mark & 0x3u) << shift));
    *byte0 = v;
    byte0[COPY_PAGES * m_dwPageBytes] = v;
}

uint32_t SgBbtTable::SwapDWORD(uint32_t value, bool swap) {
    if (!swap) return value;
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
