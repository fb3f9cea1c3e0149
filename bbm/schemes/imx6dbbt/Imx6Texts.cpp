/*
 * Supplies the message texts, setting names and base variant that the i.MX6 DBBT schemes build on.
 * The tables are layered: the plain texts come first, MakeBch16 and MakeBch16Frame replace
 * entries, and the D3 and Bch4 tables adjust a fresh copy of that result. Each accessor builds its
 * table on the first call and then returns the same static object, so a variant can keep a pointer
 * to it. DbbtVariant points at the Bch16 tables until a scheme puts its own in their place.
 */
#include "bbm/schemes/imx6dbbt/Imx6Texts.h"

namespace imx6texts {

namespace {

// Entries not assigned here keep their PlainTexts value. The tabs are part of the strings, and the
// conversions in a format have to match, in number, order and type, the arguments passed where it
// is posted.
BBMgr_ImxBootArea::Texts MakeBch16() {
    BBMgr_ImxBootArea::Texts t = BBMgr_ImxBootArea::PlainTexts();
    // This name and the next are not just for display: a scheme passes them to SFValueGet to look
    // up its settings, so a changed character means a different key.
    t.fwStartName = "iMX FW\tStarting Block #";
    t.lastPartName = "iMX DBBT\tlast partition included\tin DBBT";
    t.mallocFail = "Malloc\tis not successful.";
    t.loading = "%s::Initialize: loading %d bytes from\toffset %08X\n";
    t.dbbtSigIncorrect = "Image:\tDBBT signature incorrect";
    t.chipIdEnabled = "iMX28\t- Enabled CHIP_ID Block: %d";
    t.checkSum = "CheckSum32 :\t%4x\t%2x\t%2x\t%2x\t%2x\t";
    t.partity =
        "Partity :\t%4x\t%2x\t%2x\t%2x\t%2x\t %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x "
        "%2x %2x";
    // The ld conversion takes a long, so an int argument would not match it.
    t.createTook = "%s::CreateDBBTPage() took\t%04ld ms\n";
    t.eccSigError = "DBBT->ECC\tSignature error!";
    t.dbbtPageAdded =
        "DBBT\tPage:%d\tAdded CRC: %2X %2X %2X %2X,\t ECC: %2X%2X%2X%2X\t%2X%2X%2X%2X  "
        "%2X%2X%2X%2X %2X ";
    t.eccGenError = "DBBT->ECC\tGeneration error!";
    t.bbIgnoredPage = "PageDataGet-Device bad block igored DUT %x block:\t%x";
    t.fcbMatched = "FCB\tBlk:%d P:%d\tS:%x ChkSum32: %X%X%X%X\trecalculated & matched image.";
    t.fcbMismatch = "FCB\t Blk:%d\tP:%d S:%x ECC: %X <-> %X does not match\timage!";
    t.fcbVerified = "FCB\tBlk:%d P:%d\tS:%x ECC-SED: recalculated & Verified with image.";
    t.chipId = "CHIP-ID - blk:\t%d %d %x %x\t%x";
    t.chipIdRelocated = "CHIP-ID\t- Blk:%d P:%d -\tRelocated to offset\t%d\t%2X\t%2X\t%2X\t%2X";
    t.cid =
        "CID B:%d P:%d\td: %2X%2X%2X%2X\t%2X%2X%2X%2X  %2X%2X%2X%2X\tcrc: %2X%2X%2X%2X "
        "%2X%2X%2X%2X\t%2X%2X%2X%2X %2X ";
    t.tableQuery = "TableQuery\t pI, bchkI,\tpchkI  %d %d %d";
    t.searchingIndex = "Searching\tDBBT pageindex:#%d MaxBlk#:%d Psize:%X";
    t.searchingBlocks = "Searching\tDBBT pageindex:#%d MaxBlk#:%x Psize:%X";
    t.dutData = "Dut:%d Indx:%d, p_size:%x\tActive_dut:%x dut:%x, Adr:%x data: %x %x %x\t%x";
    t.sigFound = "DBBT-Signature found-\t   Dut:%d  indx:%d\tAdr: %x\tBB Countt: %x";
    t.searchingTable =
        "Searching\tDBBT table-\t\t Dut %d\t indx: %d  count: %x adr:0x0 BB\tCount: "
        "%x %x %x\t%x ";
    t.tableFound = "DBBT-Table found in\tDut: %d\t indx: %d  BB Count: %x";
    t.tablesHere = "\tTables here: DUT:  %x %x BB-cnt\t%d\t BB-Blk#: %d %d";
    t.mixed = "Fresh and Reprogram\tdevices\tare\tmixed  skt:%x badDUT:%x\t%x";
    return t;
}

// Does for the partition frame's texts what MakeBch16 does for the boot area's, starting from
// GmpfPlainTexts. It returns a fresh object, so D3Frame and Bch4Frame can change theirs without
// touching the table of Bch16Frame.
GmpfTexts MakeBch16Frame() {
    GmpfTexts t = GmpfPlainTexts();
    t.debugLevelName = "Debug Messages\tin Eventlog";
    t.markOffsetName = "Bad Block\tMarker Offset";
    t.markMasksName = "Bad Block\tMark Masks";
    t.endPastDevicePost =
        "Partition Table Error: Partition\tEnd\tAddress\texceeds\tdevice size\t%x\t%d %d ";
    t.startPastEndPost =
        "Partition Table Error:\tPartition Start\taddress\texceeds\tend\taddress\t%x\t%d %d %d";
    t.startPastEndError = "Partition Start\taddress\texceeds\tend\taddress.";
    t.lengthPastSizePost =
        "Partition\tTable Error: Partition length exceeds partition\tsize %x\t %d\t%d %d";
    t.overlapError = "Partition\toverlap.";
    t.notEnoughGood = "Not\tenough good\tblocks in partition\t%d on DUT%d\t\n";
    t.notEnough = "Not\tenough blocks in partition %d on DUT%d \n";
    t.bbIgnored = "BB\tfound &\tignored\tfor\tSkt: %d\tP: %d i:%d LogB:%5d\tMap2:%5d EndP:%5d";
    t.wrongBlock = "Wrong Block # Passed\tIn";
    t.flexmemcpyError = "Flexmemcpy\tError\n";
    t.widthError = "device\tdata width specified nither\t16 nor 8!?";
    t.mallocFail = "Malloc\tis not successful.";
    t.partTableHead = "Skt P\tStartB EndB\tSize BB";
    t.mappedTo = "SKT:%d, Blocks\tmapped %d --> %d";
    t.mappedNotUsed = "SKT:%d, Blocks mapped %d\t-->\tNot\tused";
    return t;
}

}  // namespace

// A function-local static is initialised once, even with concurrent first calls, and lives until
// the program ends, so its address may be stored.
const BBMgr_ImxBootArea::Texts& Bch16() {
    static const BBMgr_ImxBootArea::Texts t = MakeBch16();
    return t;
}

const GmpfTexts& Bch16Frame() {
    static const GmpfTexts t = MakeBch16Frame();
    return t;
}

const BBMgr_ImxBootArea::Texts& D3() {
    // The lambda is called on the spot, which lets the table be adjusted step by step and still be
    // const afterwards.
    static const BBMgr_ImxBootArea::Texts t = [] {
        BBMgr_ImxBootArea::Texts d = MakeBch16();
        // MakeBch16 has replaced both setting names, so the plain ones are put back for the
        // lookup.
        d.fwStartName = BBMgr_ImxBootArea::PlainTexts().fwStartName;
        d.lastPartName = BBMgr_ImxBootArea::PlainTexts().lastPartName;
        // No timing line and no text for a boot block left unwritten.
        d.createTook = nullptr;
        d.bbIgnoredPage = nullptr;
        return d;
    }();
    return t;
}

const GmpfTexts& D3Frame() {
    static const GmpfTexts t = [] {
        GmpfTexts d = MakeBch16Frame();
        d.debugLevelName = GmpfPlainTexts().debugLevelName;
        // The two texts are not interchangeable: both take six values, but the second is the
        // partition in bbIgnored and the partition's start in bbMet.
        d.bbIgnored = nullptr;
        d.bbMet =
            "BB found, Skt=%d PartitionStart=%d, i=%d, LogBlk=%d, Map2block=%d "
            "PartitionEnd=%d";
        return d;
    }();
    return t;
}

const BBMgr_ImxBootArea::Texts& Bch4() {
    static const BBMgr_ImxBootArea::Texts t = [] {
        BBMgr_ImxBootArea::Texts d = MakeBch16();
        d.fwStartName = BBMgr_ImxBootArea::PlainTexts().fwStartName;
        d.lastPartName = BBMgr_ImxBootArea::PlainTexts().lastPartName;
        // Differs from the Bch16 text only in the spacing before the first value; the seven
        // conversions and their order are the same, so the same arguments fit both.
        d.searchingTable =
            "Searching\tDBBT table- Dut %d\t indx: %d  count: %x adr:0x0 BB\tCount: "
            "%x %x %x\t%x ";
        return d;
    }();
    return t;
}

const GmpfTexts& Bch4Frame() {
    static const GmpfTexts t = [] {
        GmpfTexts d = MakeBch16Frame();
        // Unlike D3Frame, this sets no bbMet text, so that entry keeps the value from
        // GmpfPlainTexts.
        d.bbIgnored = nullptr;
        return d;
    }();
    return t;
}

// Returns a variant by value for the caller to adjust, as Bch4BootVariant does with the texts and
// the layout message. Only the pointer to fileName is stored, so the string has to outlive the
// variant; a literal does.
BBMgr_ImxBootArea::Variant DbbtVariant(const char* fileName) {
    // The braces give the fields not assigned below their default or zero value instead of leaving
    // them indeterminate.
    BBMgr_ImxBootArea::Variant v{};
    v.fileName = fileName;
    v.className = fileName;
    v.startupText = "BBMgr_IMX28_BBT built\ton %s %s - FW Blk:%d FCB:%x\tDBBT:%x\t%x %d %d dbg:%d";
    v.dtorText = "IMX6 dtor %x";
    v.ctorText = nullptr;
    v.dbbt = BBMgr_ImxBootArea::DBBT_IMX6;
    v.dbbtStartPage = false;
    v.fcbEveryCopy = false;
    v.partitionAttribute = false;
    // Both levels are lower limits, so a scheme that keeps its debug level at 0, such as
    // BBMgr_Imx6Bch4Dbbt, posts neither text.
    v.tableQueryLevel = 1;
    v.tablesHereLevel = 1;
    v.texts = &Bch16();
    v.frameTexts = &Bch16Frame();
    v.dtorZero = true;
    return v;
}

}  // namespace imx6texts
