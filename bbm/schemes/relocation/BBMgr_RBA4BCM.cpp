// "BCM Rererved Style": the reserved-block-area remap table with big-endian
// 32-bit values, signature 0x8192A5A7, each 512-byte sector of the table
// page protected by the 13-bit-field BCH-4 code at spare 16i + 9.
#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/relocation/RbaRemapFrame.h"

class BBMgrRBA4BCM : public RbaRemapFrame {
public:
    explicit BBMgrRBA4BCM(BBM_SCHEME_CTOR_PARAMS)
        : RbaRemapFrame(BBM_SCHEME_CTOR_ARGS,
                        RbaTableForm{.signature = 0x8192A5A7u, .valueBytes = 4, .bigEndian = true},
                        "BBMgr_RBA4BCM") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrRBA4BCM>(params, 0);
    }

    // 7 code bytes of msg (521 bytes: the sector, then nine 0xFF).
    static void CalculateECC(const uint8_t* msg, uint8_t* ecc, int n, int k, int t, int msgBytes,
                             int eccBytes) {
        ::RBA4BCM_CalculateECC(msg, ecc, n, k, t, msgBytes, eccBytes);
    }

protected:
    void SetSpareAreaValues(uint8_t* main, uint8_t* spare) override {
        for (uint32_t i = 0; i < Sectors(); ++i) {
            if (16 * i + 16 > m_spare_sz_bytes) break;
            uint8_t msg[521];
            std::memset(msg, 0xFF, sizeof msg);
            // A last part-sector takes the page bytes after it, as far as
            // the page goes.
            const uint32_t from = 512 * i;
            const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
            std::memcpy(msg, main + from, std::min<uint32_t>(512, pageBytes - from));
            CalculateECC(msg, spare + 16 * i + 9, 4224, 4172, 4, 521, 7);
        }
    }
};

BB_SCHEME_REGISTER("BCM Rererved Style", "BBMgr_RBA4BCM", 193, BBMgrRBA4BCM::Construct);
