// "Mixed DBBT MPF BCH4 iMX6": the i.MX6 boot image as it stands (pages with
// their spare bytes and codes), with per-socket DBBT pages in the BCH-4 raw
// page layout; the marker offset from bytes 136 and 137 of the image's first
// page.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/imx6dbbt/Imx6Bch4Dbbt.h"

namespace {

constexpr BBMgr_Imx6Bch4Dbbt::Bch4Variant kMixed = BBMgr_Imx6Bch4Dbbt::Bch4Variant()
                                                       .File("BBMgr_Mixed_DBBT_MPF_BCH4_iMX6")
                                                       .MarkerOffsetAt(136)
                                                       .DataOnly(false);

}  // namespace

class BBMgr_Mixed_DBBT_MPF_BCH4_iMX6 : public BBMgr_Imx6Bch4Dbbt {
public:
    explicit BBMgr_Mixed_DBBT_MPF_BCH4_iMX6(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_Imx6Bch4Dbbt(BBM_SCHEME_CTOR_ARGS, kMixed) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Mixed_DBBT_MPF_BCH4_iMX6>(params, 0);
    }
};

BB_SCHEME_REGISTER("Mixed DBBT MPF BCH4 iMX6", "BBMgr_Mixed_DBBT_MPF_BCH4_iMX6", 346,
                   BBMgr_Mixed_DBBT_MPF_BCH4_iMX6::Construct);
