// "Thales Navigation Skip": the plain skip placement in a class of its own.
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Thales_Nav_Skip";
}

class BBMgr_Thales_Nav_Skip : public BBMgr_SkipCore {
public:
    BBMgr_Thales_Nav_Skip(BBM_SCHEME_CTOR_PARAMS) : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, kFile) {}

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Thales_Nav_Skip>(params, 0);
    }

    ~BBMgr_Thales_Nav_Skip() override { dbgprintf("BBMgr_Thales_Nav_Skip: dtor\n"); }
};

BB_SCHEME_REGISTER("Thales Navigation Skip", kFile, 23, BBMgr_Thales_Nav_Skip::Construct);
