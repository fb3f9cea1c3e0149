// "Skip DBBT MPF BCH4 iMX6 B": "Skip DBBT MPF BCH4 iMX6" that leaves the
// blocks before the first partition, between one partition's data and the
// next partition, and behind the last partition's data unprogrammed.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/imx6dbbt/Imx6Bch4Dbbt.h"

namespace {

constexpr BBMgr_Imx6Bch4Dbbt::Bch4Variant kSkipB = BBMgr_Imx6Bch4Dbbt::Bch4Variant()
                                                       .File("BBMgr_Skip_DBBT_MPF_BCH4_iMX6_B")
                                                       .MarkerOffsetAt(156)
                                                       .DataOnly(true);

}  // namespace

class BBMgr_Skip_DBBT_MPF_BCH4_iMX6_B : public BBMgr_Imx6Bch4Dbbt {
public:
    explicit BBMgr_Skip_DBBT_MPF_BCH4_iMX6_B(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Imx6Bch4Dbbt(BBM_SCHEME_CTOR_ARGS, kSkipB) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_DBBT_MPF_BCH4_iMX6_B>(params, 0);
    }
};

BB_SCHEME_REGISTER("Skip DBBT MPF BCH4 iMX6 B", "BBMgr_Skip_DBBT_MPF_BCH4_iMX6_B", 359,
                   BBMgr_Skip_DBBT_MPF_BCH4_iMX6_B::Construct);
