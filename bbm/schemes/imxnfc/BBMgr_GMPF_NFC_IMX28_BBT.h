// "Generic MPF NFC IMX28 BBT": a NAND device for an i.MX28 boot ROM. The
// image's FCB copies are written as they are after a check, every socket gets
// DBBT pages listing its own bad blocks, a chip identification page can be
// placed, the firmware and the later partitions skip bad blocks and the boot
// area keeps its blocks in place.
#pragma once
#include "bbm/schemes/imxnfc/ImxBootArea.h"

class BBMgr_GMPF_NFC_IMX28_BBT : public BBMgr_ImxBootArea {
public:
    explicit BBMgr_GMPF_NFC_IMX28_BBT(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};
