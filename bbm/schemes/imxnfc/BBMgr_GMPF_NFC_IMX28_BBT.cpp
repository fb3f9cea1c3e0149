#include "bbm/schemes/imxnfc/BBMgr_GMPF_NFC_IMX28_BBT.h"

#include "bbm/BBSchemeRegistry.h"

namespace {

const BBMgr_ImxBootArea::Variant kImx28 = {
    .fileName = "BBMgr_GMPF_NFC_IMX28_BBT",
    .className = "BBMgr_GMPF_NFC_IMX28_BBT",
    .startupText = "BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d",
    .dtorText = "IMX28 dtor %x",
    .ctorText = nullptr,
    .dbbt = BBMgr_ImxBootArea::DBBT_IMX28,
    .dbbtStartPage = false,       // DBBT pages on page 0 and 4 of the DBBT blocks
    .fcbEveryCopy = false,        // the FCB of block 0 is checked
    .partitionAttribute = false,  // no partition attributes
    .tableQueryLevel = 3,         // table query posted from debug level 3
    .tablesHereLevel = 2,         // read-back entries from level 2
};

}  // namespace

BBMgr_GMPF_NFC_IMX28_BBT::BBMgr_GMPF_NFC_IMX28_BBT(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_ImxBootArea(BBM_SCHEME_CTOR_ARGS, kImx28) {}

BadBlockMgr* BBMgr_GMPF_NFC_IMX28_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX28_BBT>(params, 0);
}

BB_SCHEME_REGISTER("Generic MPF NFC IMX28 BBT", "BBMgr_GMPF_NFC_IMX28_BBT", 281,
                   BBMgr_GMPF_NFC_IMX28_BBT::Construct);
