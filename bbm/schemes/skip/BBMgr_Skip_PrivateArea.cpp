// "Skip Bad Blocks within PrivateArea": only the first "Blocks of Private
// Area" logical blocks of the image are programmed, verified and read,
// placed by the skip walk; the rest of the image is left alone.
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_PrivateArea";
}

class BBMgr_Skip_PRA : public BBMgr_SkipCore {
public:
    BBMgr_Skip_PRA(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, kFile), m_dwPRABlocks(0) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_PRA>(params, 0);
    }

    void Initialize() override {
        dbgprintf("BBMgr_Skip_PRA::Initialize ()\n");
        BadBlockMgr::Initialize();
        if (m_spare_size != 64)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Only Large page devices supportted by this BBM now");
        uint32_t blocks = 0;
        if (!m_flashprogapi_p->SFValueGet("Blocks of Private Area", &blocks))
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Missed Special Feature 'Blocks of Private Area'");
        if (blocks > m_dev_blocks - m_blk_bad_max)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "the value of 'Blocks of Private Area' is over range!");
        m_dwPRABlocks = blocks;
        dbgprintf("Blocks of Private Area=#%d\n", int(m_dwPRABlocks));
    }

    // The smaller of m_img_blocks and the private area.
    uint32_t NumBlocksProgGet() override {
        return m_img_blocks < m_dwPRABlocks ? m_img_blocks : m_dwPRABlocks;
    }

    ~BBMgr_Skip_PRA() override { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

    uint32_t m_dwPRABlocks;
};

BB_SCHEME_REGISTER("Skip Bad Blocks within PrivateArea", kFile, 107, BBMgr_Skip_PRA::Construct);
