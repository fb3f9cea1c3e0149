// "Skip DBBT MPF BCH4 iMX6": the mixed BCH-4 i.MX6 boot layout for images
// whose first page keeps the bad-block-marker offset at bytes 156 and 157.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/imx6dbbt/Imx6Bch4Dbbt.h"

namespace {

constexpr BBMgr_Imx6Bch4Dbbt::Bch4Variant kSkip = BBMgr_Imx6Bch4Dbbt::Bch4Variant()
                                                      .File("BBMgr_Skip_DBBT_MPF_BCH4_iMX6")
                                                      .MarkerOffsetAt(156)
                                                      .DataOnly(false);

}  // namespace

class BBMgr_Skip_DBBT_MPF_BCH4_iMX6 : public BBMgr_Imx6Bch4Dbbt {
public:
    explicit BBMgr_Skip_DBBT_MPF_BCH4_iMX6(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Imx6Bch4Dbbt(BBM_SCHEME_CTOR_ARGS, kSkip) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_DBBT_MPF_BCH4_iMX6>(params, 0);
    }
};

BB_SCHEME_REGISTER("Skip DBBT MPF BCH4 iMX6", "BBMgr_Skip_DBBT_MPF_BCH4_iMX6", 338,
                   BBMgr_Skip_DBBT_MPF_BCH4_iMX6::Construct);
