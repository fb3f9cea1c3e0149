// BBMgr_MPF_IECC: the partition frame without bad-block tables for targets
// that rely on the device's on-die ECC from a given block upward ("Internal
// ECC Starting Block #"): below it the on-die ECC is expected off, from it
// on expected on.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/mtdbbt/MtdNoTableFrame.h"

class BBMgr_MPF_IECC : public MtdNoTableFrame {
public:
    explicit BBMgr_MPF_IECC(BBM_SCHEME_CTOR_PARAMS)
        : MtdNoTableFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_MPF_IECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MPF_IECC>(params, 0);
    }

    // 0: on-die ECC expected off; 15: expected on.
    int QueryExpOnChipECCState(int block) override {
        return uint32_t(block) < m_dwIntECCStartBlock ? 0 : 15;
    }

    uint32_t m_dwIntECCStartBlock = 0;  // "Internal ECC Starting Block #"

protected:
    void SchemeSettingsRead() override {
        m_dwDebugLevel = 1;
        m_flashprogapi_p->SFValueGet("Debug Messages in Eventlog", &m_dwDebugLevel);
        m_dwIntECCStartBlock = 0;
        m_flashprogapi_p->SFValueGet("Internal ECC Starting Block #", &m_dwIntECCStartBlock);
        Post("BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d", __DATE__, __TIME__,
             int(m_dwIntECCStartBlock), int(m_dwDebugLevel));
    }
    void MappedLinePost(uint32_t socket, uint32_t b, uint32_t mapped) override {
        Post("SKT:%d, Blocks mapped %d --> %d", int(4 - socket), int(b), int(mapped));
    }
};

BB_SCHEME_REGISTER("MPF IECC", "BBMgr_MPF_IECC", 257, BBMgr_MPF_IECC::Construct);
