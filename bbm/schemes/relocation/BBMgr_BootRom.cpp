// "Boot Rom": the Monahans relocation table with its pool described by the
// reserved-block-area settings: "RBA area: Number of blocks" blocks from
// "RBA area: Start block", targets handed out downwards from the pool's end
// ("Reserved block direction" 1, the default) or upwards from its start.
// The table page always carries the boot ROM's BCH code at spare 32 to 61.
// The blocks left out of programming are the device's last R whatever the
// pool's position. A pool walked upwards past the device's end leaves bad
// blocks without a target: the frame fails that socket alone.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/MonahansRelocFrame.h"

class BBMgr_BootRom : public MonahansRelocFrame {
public:
    explicit BBMgr_BootRom(BBM_SCHEME_CTOR_PARAMS)
        : MonahansRelocFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_BootRom", "BBMgr_BootRom"),
          m_dwReservedStartBlock(0),
          m_bReservedDownward(1) {
        m_dwReservedBlocks = 2 * m_dev_blocks / 100;
        m_dwNextReservedBlock = m_dev_blocks;
        m_dwReservedStartBlock = m_dev_blocks - m_dwReservedBlocks;
        m_bUpdateECC = 1;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_BootRom>(params, 0);
    }

    uint32_t m_dwReservedStartBlock;  // S, the lowest pool block
    uint8_t m_bReservedDownward;      // 1: targets down from E - 1; 0: up from S

protected:
    void PoolSettingsRead() override {
        ReservedCountRead(m_spec_func_RBA_size);
        uint32_t v = 0;
        if (Optional("Reserved block direction", &v)) m_bReservedDownward = v == 1 ? 1 : 0;
        if (Optional(m_spec_func_RBA_start, &v)) {
            m_dwReservedStartBlock = v;
            // E follows only a pool that ends inside the device.
            if (uint64_t(v) + m_dwReservedBlocks < m_dev_blocks)
                m_dwNextReservedBlock = v + m_dwReservedBlocks;
        }
    }
    void CodeRoomCheck() override {
        RoomRequire(m_page_sz_bytes >= kBootRomCovered,
                    "the page is shorter than the 2080 bytes of the boot-ROM code");
    }
    uint32_t TargetOf(int s, uint32_t c) const override {
        return m_bReservedDownward ? TargetDown(s, c, m_dwNextReservedBlock)
                                   : TargetUp(s, c, m_dwReservedStartBlock);
    }
    bool OtherBusWidthRaises() const override { return true; }
    void TableCodeWrite(uint8_t* page) override { BootRomCodeStore(page, page); }
};

BB_SCHEME_REGISTER("Boot Rom", "BBMgr_BootRom", 225, BBMgr_BootRom::Construct);
