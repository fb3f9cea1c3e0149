// "Skip DBBT MPF BCH8 iMX6": the i.MX boot layout with the i.MX6 DBBT: a
// header without checksum and with 00 00 00 01 at bytes 18-21, the list-page
// count by the main area, an erased list page for a socket without bad
// blocks, and an attribute setting per partition.
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/imxnfc/ImxBootArea.h"

namespace {

const BBMgr_ImxBootArea::Variant kBch8Imx6 = {
    .fileName = "BBMgr_Skip_DBBT_MPF_BCH8_iMX6",
    .className = "BBMgr_Skip_DBBT_MPF_BCH8_iMX6",
    .startupText = "BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d",
    .dtorText = "IMX28 dtor %x",
    .ctorText = nullptr,
    .dbbt = BBMgr_ImxBootArea::DBBT_IMX6,
    .dbbtStartPage = false,      // DBBT pages on page 0 and 4 of the DBBT blocks
    .fcbEveryCopy = false,       // the FCB of block 0 is checked
    .partitionAttribute = true,  // "QMP Partition n Attribute" required
    .tableQueryLevel = 1,        // table query posted from debug level 1
    .tablesHereLevel = 1,        // read-back entries from level 1
};

}  // namespace

class BBMgr_Skip_DBBT_MPF_BCH8_iMX6 : public BBMgr_ImxBootArea {
public:
    explicit BBMgr_Skip_DBBT_MPF_BCH8_iMX6(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_ImxBootArea(BBM_SCHEME_CTOR_ARGS, kBch8Imx6) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_DBBT_MPF_BCH8_iMX6>(params, 0);
    }
};

BB_SCHEME_REGISTER("Skip DBBT MPF BCH8 iMX6", "BBMgr_Skip_DBBT_MPF_BCH8_iMX6", 325,
                   BBMgr_Skip_DBBT_MPF_BCH8_iMX6::Construct);
