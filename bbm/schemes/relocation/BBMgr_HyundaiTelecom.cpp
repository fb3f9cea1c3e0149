// "HYUNDAI": the remap table with 16-bit little-endian values (signature
// bytes 81 7E, then the consumed count, no next-block field) in page 0 of the
// device's last two blocks; a reserve of 20 blocks per 1024 just below them;
// 0xFF around the pairs; the inverted SmartMedia-order Hamming code of the
// page's first 512 bytes at spare bytes 6 to 8. Devices of other sizes than
// 1024, 2048 and 4096 blocks are refused.
#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/relocation/RbaRemapFrame.h"
#include "lm/LM_Phapi.h"

class BBMgrHYUNDAI : public RbaRemapFrame {
public:
    explicit BBMgrHYUNDAI(BBM_SCHEME_CTOR_PARAMS)
        : RbaRemapFrame(BBM_SCHEME_CTOR_ARGS,
                        RbaTableForm{.signature = 0x817Eu, .valueBytes = 2, .bigEndian = false},
                        "BBMgr_HyundaiTelecom") {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrHYUNDAI>(params, 0);
    }

    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }

protected:
    void LayoutCompute() override {
        const uint32_t r = (m_dev_blocks / 1024) * 20;
        m_usRBAStart = m_dev_blocks - r - 2;
        m_usRBABlkAmount = r;
        m_usUBAStartNo = 0;
        m_dwUserBlocks = m_usRBAStart;
        m_dwBBTBlock = m_dev_blocks - 2;
        m_dwBBTDupBlock = m_dev_blocks - 1;
    }
    void LayoutPost() override {
        m_flashprogapi_p->EvtLogPost(TextFormat("Device Total Blocks=%d, Reserved Area Blocks = %d",
                                                int(m_dev_blocks), int(m_usRBABlkAmount))
                                         .c_str());
        m_flashprogapi_p->EvtLogPost(TextFormat("User Block Start=%d", 0).c_str());
    }
    // The table blocks are fixed per device size and are the last two
    // blocks only on 1024, 2048 and 4096 blocks; elsewhere they would sit on
    // user blocks.
    void LayoutCheck() override {
        if (m_dev_blocks != 1024 && m_dev_blocks != 2048 && m_dev_blocks != 4096)
            ErrorRaise(host_error::kSetting, __LINE__, File(),
                       TextFormat("Unexpected setting for BB: device of %u blocks (the remap "
                                  "table needs 1024, 2048 or 4096)",
                                  unsigned(m_dev_blocks))
                           .c_str());
    }
    void ProgramFlagsSet() override {
        m_flashprogapi_p->BlockFlagSet(1, m_dwBBTBlock, 1);
        m_flashprogapi_p->BlockFlagSet(1, m_dwBBTDupBlock, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        for (uint32_t b = m_usRBAStart; b + 3 <= m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        m_flashprogapi_p->BlockFlagsUpdate();
    }
    uint32_t FirstCandidate() const override { return m_dev_blocks - 3; }
    uint32_t ServedUpTo() const override { return m_usRBAStart; }
    uint32_t ListedBelow() const override { return m_dwBBTBlock; }
    uint32_t HeaderWrite(uint8_t* page, const BAD_BLK_INFO& info) const override {
        page[0] = 0x81;
        page[1] = 0x7E;
        Put(page + 2, info.dwBadBlkCnt);
        return 4;
    }
    uint8_t FillByte() const override { return 0xFF; }
    bool MapListed() const override { return false; }
    int TablePairPlace(int s, uint32_t* map) override {
        const uint32_t t = m_dev_blocks == 2048 ? 2046 : m_dev_blocks == 4096 ? 4094 : 1022;
        int result = 0;
        if ((Listed(s, t) || Listed(s, t + 1)) &&
            SocketFail(s, TextFormat("Not enough blocks for bad block table area %d on DUT%d \n",
                                     int(t), int(SocketNumChange(uint32_t(s) + 1)))))
            result = 1;
        map[m_dwBBTBlock] = t;
        map[m_dwBBTDupBlock] = t + 1;
        return result;
    }
    void SetSpareAreaValues(uint8_t* main, uint8_t* spare) override {
        if (m_mainarea_sz_bytes >= 512 && m_spare_sz_bytes >= 9)
            ecc::Compute512_MPC8313(main, spare + 6);
    }
};

BB_SCHEME_REGISTER("HYUNDAI", "BBMgr_HyundaiTelecom", 218, BBMgrHYUNDAI::Construct);
