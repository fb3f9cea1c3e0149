// BBMgrDatalight_v3MVECC ("FlashFX Pro 3.0 with MarvelECC"): the FlashFX
// 3.0 layout with the pair walk from the top (a bad top block, or a good
// one without a good neighbour below, is marked 0x7FFFFFFE and passed) and
// the replacements taken from below the pair down, and in the spare area of
// each block-map page the 6-byte code of every 512-byte sector at spare
// bytes 40 + 6j. The walk stays inside the RBA: a socket whose walk would
// leave it fails.
#include <cstdio>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/ftl/FlashFxBmp.h"
#include "lm/LM_Phapi.h"

namespace {
const char kFile[] = "BBMgr_Datalight_v3_MVECC";
}  // namespace

class BBMgrDatalight_v3MVECC : public FlashFxBmpFrame {
public:
    using FlashFxBmpFrame::FlashFxBmpFrame;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        BadBlockMgr* p = ConstructScheme<BBMgrDatalight_v3MVECC>(params);
        static_cast<BBMgrDatalight_v3MVECC*>(p)->m_bMarkList = true;
        return p;
    }
    ~BBMgrDatalight_v3MVECC() override { dbgprintf("BBMgrDatalight_v3MVECC: dtor\n"); }

    void Initialize() override {
        // The sector codes end inside the spare area.
        if (40 + 6 * uint64_t(m_mainarea_sz_bytes / 512) > m_spare_sz_bytes) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "The spare area of %u bytes cannot hold the sector codes from byte 40",
                          unsigned(m_spare_sz_bytes));
            ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
        }
        Datalight30Initialize(kFile);
    }

    int BMPBufferGenerate() override {
        const uint32_t n = MapEntries();
        std::vector<uint32_t> map(n);
        int result = 0;
        const flashfx::BmpHeader h = DeviceHeader();
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            std::fill(map.begin(), map.end(), flashfx::kMapFree);
            // The counts first: a socket with more bad blocks than the RBA
            // takes fails with their text before the walk is bounded.
            bool failed = false;
            if (!CountChecks(s, &failed)) result = 1;
            if (failed) {
                SocketLeftOut(s);
                continue;
            }
            uint32_t k = 0, b = 2, need = 0;
            bool built = TopPairWalk(s, map.data(), n, &k, &b);
            if (!built) need = m_usRBABlkAmount + 1;
            if (built) built = ReplacementWalk(s, map.data(), n, &k, b, 0, false, &need);
            if (!built) {
                if (!RbaTooSmall(s, need)) result = 1;
                SocketLeftOut(s);
                continue;
            }
            BmpPagesCompose(s, h, map.data());
        }
        return result;
    }

    // The 6 bytes of each sector (device order: the bytes of word i are
    // d[2i] low, d[2i + 1] high) at spare bytes 40 + 6j.
    void BmpSpareCompose(uint8_t* page) override {
        uint8_t* spare = page + m_mainarea_sz_bytes;
        for (uint32_t j = 0; j < m_mainarea_sz_bytes / 512; ++j)
            ecc::ECC_Monahans_6BYTE(page + 512 * j, spare + 40 + 6 * j, 1);
    }
};

BB_SCHEME_REGISTER("FlashFX Pro 3.0 with MarvelECC", "BBMgr_Datalight_v3_MVECC", 142,
                   BBMgrDatalight_v3MVECC::Construct);
