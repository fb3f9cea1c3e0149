// "X-Loader Skip": the generic multi-partition engine under another name and
// id; everything, its texts and error file included, is the engine's.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_GenericMPF.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_XLoader_Skip>(params, 0);
    }
};

BB_SCHEME_REGISTER("X-Loader Skip", "BBMgr_X-Loader_Skip", 114, BBMgr_XLoader_Skip::Construct);
