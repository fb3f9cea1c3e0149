// The setting names and texts of the i.MX6 DBBT schemes whose sources hold
// tab characters where the rest of the family has blanks. The host is asked
// for the names exactly as they stand, tabs included.
#pragma once
#include "bbm/schemes/imxnfc/ImxBootArea.h"

namespace imx6texts {

// The BCH-16 scheme's: tabbed setting names and texts.
const BBMgr_ImxBootArea::Texts& Bch16();
const GmpfTexts& Bch16Frame();
// The ETFS scheme's: the BCH-16 texts with the debug, firmware and
// last-partition names as the rest of the family asks for them, one text for
// every bad block the partition walk meets, and no timing line.
const BBMgr_ImxBootArea::Texts& D3();
const GmpfTexts& D3Frame();
// The BCH-4 schemes': the BCH-16 texts with the firmware and last-partition
// names without tabs, another "Searching DBBT table-" text, "Malloc" texts of
// their own, and nothing posted for a bad block kept in place.
const BBMgr_ImxBootArea::Texts& Bch4();
const GmpfTexts& Bch4Frame();

// The boot-area variant the i.MX6 DBBT schemes start from: the i.MX6 DBBT,
// DBBT pages on pages 0 and 4, the FCB of block 0 checked, read-back texts
// from debug level 1, "IMX6 dtor %x" showing 0, the BCH-16 scheme's
// start-up text and texts.
BBMgr_ImxBootArea::Variant DbbtVariant(const char* fileName);

}  // namespace imx6texts
