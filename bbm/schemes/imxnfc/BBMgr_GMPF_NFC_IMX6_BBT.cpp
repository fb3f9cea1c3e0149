// "Generic MPF NFC IMX6 BBT": the i.MX28 boot layout for i.MX6 boot ROMs.
// The image's DBBT page and the DBBT pages of the device sit at the page
// "iMX DBBT Starting Page #" gives (256 by default: block 4, page 0 with 64
// pages a block), and the FCB is checked in every copy.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/imxnfc/ImxBootArea.h"

namespace {

const BBMgr_ImxBootArea::Variant kImx6 = {
    .fileName = "BBMgr_GMPF_NFC_IMX6_BBT",
    .className = "BBMgr_GMPF_NFC_IMX6_BBT",
    .startupText = "BBMgr_IMX6/iMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d",
    .dtorText = "IMX6 dtor %x",
    .ctorText = "GMPF_NFC_IMX6_BBT: ctor\n",
    .dbbt = BBMgr_ImxBootArea::DBBT_IMX28,
    .dbbtStartPage = true,        // DBBT pages at the starting page
    .fcbEveryCopy = true,         // every FCB copy is checked
    .partitionAttribute = false,  // no partition attributes
    .tableQueryLevel = 3,
    .tablesHereLevel = 2,
};

}  // namespace

class BBMgr_GMPF_NFC_IMX6_BBT : public BBMgr_ImxBootArea {
public:
    explicit BBMgr_GMPF_NFC_IMX6_BBT(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_ImxBootArea(BBM_SCHEME_CTOR_ARGS, kImx6) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_GMPF_NFC_IMX6_BBT>(params, 0);
    }
};

BB_SCHEME_REGISTER("Generic MPF NFC IMX6 BBT", "BBMgr_GMPF_NFC_IMX6_BBT", 326,
                   BBMgr_GMPF_NFC_IMX6_BBT::Construct);
