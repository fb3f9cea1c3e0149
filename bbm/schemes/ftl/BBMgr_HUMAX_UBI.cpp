#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/ftl/UbiImage.h"
#include "lm/LM_Phapi.h"

namespace {
const BBMgr_UbiImage::Config kConfig = {
    .className = "BBMgr_HUMAXUBI",
    .file = "BBMgr_HUMAX_UBI",
    .dtorText = "BBMgr_HUMAXUBI: dtor\n",
    .templateStride = ubi::kFixedPageBytes,  // (the header block's templates are not read)
    .erasedBlocksTakeHeader = true,
    .blankCut = false,
    .deselectedHeaderBlocks = 1,
    .tailDeselect = true,
};
constexpr uint32_t kSector = 512;
constexpr uint32_t kSpareStride = 16;  // spare bytes per sector
constexpr uint32_t kCheckAt = 9;       // the check bytes after nine 0xFF bytes
}  // namespace

BBMgr_HUMAXUBI::BBMgr_HUMAXUBI(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_UbiImage(BBM_SCHEME_CTOR_ARGS, kConfig) {}

BadBlockMgr* BBMgr_HUMAXUBI::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_HUMAXUBI>(params, 0);
}

void BBMgr_HUMAXUBI::SwapBuff(uint8_t* buf, uint32_t len) {
    for (uint32_t j = 0; j + 4 <= len; j += 4) {
        std::swap(buf[j], buf[j + 3]);
        std::swap(buf[j + 1], buf[j + 2]);
    }
}

void BBMgr_HUMAXUBI::GeometryCheck() {
    // Every sector's code (a partial last sector counts whole) lies inside
    // the page's spare area.
    const uint32_t sectors = (m_mainarea_sz_bytes + kSector - 1) / kSector;
    if (uint64_t(sectors) * kSector > m_page_sz_bytes ||
        uint64_t(sectors) * kSpareStride > m_spare_sz_bytes) {
        char text[128];
        std::snprintf(
            text, sizeof text,
            "Unexpected geometry for BB: %u main and %u spare bytes cannot hold the codes "
            "of %u sectors",
            unsigned(m_mainarea_sz_bytes), unsigned(m_spare_sz_bytes), unsigned(sectors));
        Error553(__LINE__, text);
    }
}

void BBMgr_HUMAXUBI::CalculateSpareData(const uint8_t* main, uint8_t* spare) const {
    for (uint32_t i = 0; kSector * i < m_mainarea_sz_bytes; ++i)
        HumaxSectorEcc(main + kSector * i, spare + kSpareStride * i + kCheckAt);
}

void BBMgr_HUMAXUBI::EcPagesBuild() {
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * PageBytes();
    for (uint32_t i = 0; i < ubi::kMaxEntries; ++i) {
        if (IsUBIFS[i] != 1) {
            dbgprintf("UBIFSNONE[%d]\n", int(i));
            continue;
        }
        const uint64_t at =
            (uint64_t(m_stPartEntry[i].LStart) + 1) * blockBytes + ubi::kImgSeqOffset;
        uint8_t seq[4];
        ImageRead(at, seq, 4, true);
        dbgprintf("UBI[%d]'s PartitionStart = %0llX\n", int(i),
                  static_cast<unsigned long long>(at));
        dbgprintf("UBI[%d]'s img_seq = %02X%02X%02X%02X\n", int(i), seq[0], seq[1], seq[2], seq[3]);
        if (m_pECPage[i] != nullptr) continue;  // a page built before stays
        uint8_t* page = PageTake(PageBytes());
        m_pECPage[i] = page;
        // The layout keeps every 32-bit word least significant byte first,
        // the sequence bytes as the image holds them; its CRC covers the
        // words in their big-endian form.
        const uint8_t bigEndianSeq[4] = {seq[3], seq[2], seq[1], seq[0]};
        ubi::EcHeaderCompose(page, bigEndianSeq);
        SwapBuff(page, ubi::kEcHeaderBytes);
        CalculateSpareData(page, page + m_mainarea_sz_bytes);
        if (m_dev_word_size == 2) SwapEndianBuff(page, PageBytes());
    }
}

BB_SCHEME_REGISTER("HUMAX UBI Style", "BBMgr_HUMAX_UBI", 250, BBMgr_HUMAXUBI::Construct);
