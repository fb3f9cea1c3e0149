// Bad-block marks of the NAND algorithm: which pages carry the mark, marks
// in the image data before programming, and what is written into bad blocks
// (new bad blocks of the scheme, zero fill, the spare-byte marks of scheme 88).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"
#include "lm/ModuleStatics.h"
#include "tests/support/StdNandRig.h"
#include "alg/include/ResultCodes.h"

namespace {

std::vector<uint32_t> g_newBad[4];
bool g_eraseFirst = false;

class MarkProbe : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<MarkProbe>(p, 0); }
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    }
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    int BadBlocksReadNotify() override { return 0; }
    int GetBlocksToMarkBad(int* count, uint32_t** blocks, uint8_t* page, int* pages) override {
        bool any = false;
        for (int s = 0; s < 4; ++s) {
            count[s] = static_cast<int>(g_newBad[s].size());
            blocks[s] = g_newBad[s].empty() ? nullptr : g_newBad[s].data();
            any = any || !g_newBad[s].empty();
        }
        for (int i = 0; i < 16; ++i) page[i] = static_cast<uint8_t>(0xA0 + i);
        *pages = 70;  // more than a block has
        return any ? 0 : 2;
    }
    bool EraseBadBlockBeforeFillWithZeros() override { return g_eraseFirst; }
};
constexpr uint32_t kMarkProbeId = 902;
BB_SCHEME_REGISTER("Mark probe", "tests/alg/StdNandMarksTest", kMarkProbeId, MarkProbe::Construct);

class Marks : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& l : g_newBad) l.clear();
        g_eraseFirst = false;
    }
    static void Start(testsupport::StdNandRig& rig) {
        rig.Host().SettingSet("Bad block handling type", kMarkProbeId);
        rig.Alg().Initialize();
    }
    static bool Erased(const std::vector<uint8_t>& page) {
        for (uint8_t b : page)
            if (b != 0xFF) return false;
        return true;
    }
};

TEST_F(Marks, MarkPagesFromTheOptionWord) {
    struct Case {
        uint32_t reserved4;
        std::vector<uint32_t> pages;
    } cases[] = {{0x2050, {0, 1, 63}},  {0x0020, {62}},        {0x0000, {0, 1}},
                 {0x0070, {0, 62, 63}}, {0x2030, {1, 62, 63}}, {0x2070, {0, 1, 62, 63}}};
    for (const Case& c : cases) {
        ModuleStaticsReset();  // the choice is made once per module life
        testsupport::StdNandRig rig;
        rig.Alg().m_devparms_p->reserved4 = c.reserved4;
        std::vector<uint32_t> got;
        const uint32_t n = rig.Alg().GetBBMarkPages(7);
        for (uint32_t j = 0; j < n; ++j) got.push_back(rig.Alg().GetRealBBMarkPage(7, j));
        EXPECT_EQ(got, c.pages) << std::hex << c.reserved4;
    }
}

// Image pages whose spare area carries a bad-block mark are refused before
// they are programmed.
TEST_F(Marks, ImageDataWithAMark) {
    testsupport::StdNandRig rig;
    Start(rig);
    StdNand& a = rig.Alg();
    std::vector<uint8_t> clean(2112, 0xFF), marked(2112, 0xFF);
    marked[2048] = 0x00;
    uint8_t* shared[4] = {clean.data(), clean.data(), clean.data(), clean.data()};
    a.CheckImageBadBlkmark(2112, shared, BadBlockMgr::DATA_MODE_SHARED, 3, 0, nullptr);

    // Shared data: the check looks at entry 3.
    uint8_t* mixed[4] = {marked.data(), marked.data(), marked.data(), clean.data()};
    a.CheckImageBadBlkmark(2112, mixed, BadBlockMgr::DATA_MODE_SHARED, 3, 0, nullptr);
    uint8_t* bad[4] = {clean.data(), clean.data(), clean.data(), marked.data()};
    try {
        a.CheckImageBadBlkmark(2112, bad, BadBlockMgr::DATA_MODE_SHARED, 3, 1, nullptr);
        ADD_FAILURE() << "marked page accepted";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, host_error::kSetting);
        // The error names the data file's block, page and byte; the event
        // log keeps both lines of the check.
        EXPECT_EQ(e.message,
                  "Datafile has invalid bad block mark: blk=3, page=1 (spare byte 0 of the data "
                  "file's page is 0x00, not erased)");
    }
    EXPECT_TRUE(rig.Host().EventLogContains("Datafile has invalid bad block mark: blk=3, page=1"));
    EXPECT_TRUE(rig.Host().EventLogContains("m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0"));

    // Without spare data in the request, or once a program pass completed,
    // nothing is examined.
    a.CheckImageBadBlkmark(2048, bad, BadBlockMgr::DATA_MODE_SHARED, 3, 1, nullptr);
    a.m_bProgramPassed = true;
    a.CheckImageBadBlkmark(2112, bad, BadBlockMgr::DATA_MODE_SHARED, 3, 1, nullptr);
}

TEST_F(Marks, ImageDataAgainstASpecialList) {
    static const SPECIAL_BBMARK_TABLE kList[] = {3, 0, 4, 15};
    testsupport::StdNandRig rig;
    Start(rig);
    struct Case {
        uint8_t byte0, byte2;
        bool accepted;
    } cases[] = {{0xFF, 0x00, true}, {0x00, 0xFF, true}, {0x00, 0x00, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> page(2112, 0xFF);
        page[2048] = c.byte0;
        page[2050] = c.byte2;
        uint8_t* data[4] = {nullptr, page.data(), nullptr, nullptr};
        bool accepted = true;
        try {
            rig.Alg().CheckImageBadBlkmark(2112, data, BadBlockMgr::DATA_MODE_PER_SKT, 9, 63,
                                           kList);
        } catch (const ProgAPIError& e) {
            accepted = false;
            EXPECT_EQ(e.message,
                      "Datafile has invalid bad block mark: blk=9, page=63 skt=1 BBmark != NULL i "
                      "=  2\n");
        }
        EXPECT_EQ(accepted, c.accepted) << int(c.byte0) << " " << int(c.byte2);
    }
}

// The scheme's new bad blocks are written on the first program of the
// power cycle, on their own socket only, and never beyond their block.
TEST_F(Marks, NewBadBlocksAreWrittenOnTheirSocket) {
    testsupport::StdNandRig rig;
    rig.Dut(2).FactoryBadSet(30);
    g_newBad[1] = {30, 31, 9999};
    g_newBad[2] = {30};  // already bad there: left alone
    Start(rig);
    rig.Alg().PowerUp();
    ASSERT_EQ(rig.Alg().m_MarkBadResult, 0);
    const std::vector<uint8_t> before = rig.Dut(2).PageGet(30 * 64 + 5);
    rig.Alg().WriteNewBadBlocks();

    for (uint32_t blk : {30u, 31u}) {
        for (uint32_t p = 0; p < 64; ++p) {
            const auto page = rig.Dut(1).PageGet(blk * 64 + p);
            EXPECT_EQ(page[0], 0xA0) << blk << "/" << p;
            EXPECT_EQ(page[15], 0xAF);
            EXPECT_EQ(page[16], 0xFF);
        }
        EXPECT_TRUE(Erased(rig.Dut(0).PageGet(blk * 64)));
        EXPECT_TRUE(Erased(rig.Dut(3).PageGet(blk * 64)));
    }
    EXPECT_TRUE(Erased(rig.Dut(1).PageGet(32 * 64)));  // the page count is cut at the block
    EXPECT_EQ(rig.Dut(2).PageGet(30 * 64 + 5), before);
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

TEST_F(Marks, ZeroFillOfBadBlocks) {
    for (bool eraseFirst : {false, true}) {
        SetUp();
        g_eraseFirst = eraseFirst;
        testsupport::StdNandRig rig;
        rig.Dut(0).FactoryBadSet(12);
        rig.Dut(3).FactoryBadSet(40);
        Start(rig);
        rig.Alg().PowerUp();
        rig.Alg().FillBadBlock();
        for (uint32_t p : {0u, 1u}) {
            const auto z0 = rig.Dut(0).PageGet(12 * 64 + p);
            const auto z3 = rig.Dut(3).PageGet(40 * 64 + p);
            EXPECT_EQ(std::vector<uint8_t>(z0.size(), 0), z0) << p;
            EXPECT_EQ(std::vector<uint8_t>(z3.size(), 0), z3) << p;
        }
        EXPECT_TRUE(Erased(rig.Dut(1).PageGet(12 * 64)));
        EXPECT_TRUE(Erased(rig.Dut(1).PageGet(40 * 64)));
        // The last page keeps its factory mark unless the block was erased
        // first (the erase goes to every socket).
        EXPECT_EQ(rig.Dut(0).PageGet(12 * 64 + 63)[2048], eraseFirst ? 0xFF : 0x00);
        EXPECT_EQ(rig.Dut(1).EraseCount(12), eraseFirst ? 1u : 0u);
        EXPECT_TRUE(rig.Host().FailReports().empty()) << "erase first " << eraseFirst;
    }
}

TEST_F(Marks, SpareMarksOfScheme88) {
    testsupport::StdNandRig rig;
    rig.Dut(1).FactoryBadSet(77);
    Start(rig);
    rig.Alg().PowerUp();
    rig.Alg().MarkBadBlock();
    for (uint32_t p = 0; p < 64; ++p) {
        const auto page = rig.Dut(1).PageGet(77 * 64 + p);
        for (uint32_t i : {2053u, 2069u, 2085u, 2101u}) EXPECT_EQ(page[i], 0x00) << p << " " << i;
        EXPECT_EQ(page[100], 0xFF);
    }
    EXPECT_TRUE(Erased(rig.Dut(0).PageGet(77 * 64 + 2)));
}

// The page read of the scans, which addresses a page for data output.
struct ScanAccess : StdNand {
    static int PageRead(StdNand& a, uint32_t blk, uint32_t page) {
        const uint32_t dev[4] = {blk, blk, blk, blk};
        return (a.*(&ScanAccess::ScanPageRead))(blk, dev, page, false);
    }
};

// A special-mark list judged on the devices' output: each entry takes one
// word from the port; the answer names the sockets whose page is marked.
// An erased any-of position in first place ends the compare at once and
// leaves the compare data as the caller set them.
TEST_F(Marks, SpecialListAgainstTheDevices) {
    struct Case {
        const char* what;
        std::vector<SPECIAL_BBMARK_TABLE> list;
        uint8_t bytes[4][6];  // per DUT: bytes 0-5 of the page
        uint32_t flagType;    // "Bad Block Flag Type": the walk looks for the flag
        uint16_t compData;    // compare data the caller set (the flag when inverted)
        uint16_t answer;
        uint64_t words;  // words each device gave
        uint16_t compDataAfter;
    } cases[] = {
        {"an erased any-of position passes the page",
         {3, 0, 0, 0, 0, 3, 15},
         {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         0,
         0xFFFF,
         0x4,
         6,
         0xFFFF},
        {"first position erased everywhere: one word",
         {3, 0, 0, 0, 0, 3, 15},
         {{0xFF, 0x00, 0x00, 0x00, 0x00, 0x00},
          {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00},
          {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00},
          {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}},
         0,
         0xFFFF,
         0x0,
         1,
         0xFFFF},
        {"compared with 0x00, first position matches everywhere",
         {3, 4, 15},
         {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         0,
         0x0000,
         0x0,
         1,
         0x0000},
        {"an unknown even code does not end the walk",
         {4, 3, 8, 4, 15},
         {{0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF},
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         0,
         0xFFFF,
         0x1,
         4,
         0xFFFF},
        {"looking for the flag, nobody carries it",
         {3, 15},
         {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         1,
         0x0000,
         0x0,
         1,
         0x0000},
        {"looking for the flag, one socket carries it",
         {4, 4, 15},
         {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
          {0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
         1,
         0x0000,
         0x8,
         2,
         0xFFFF},
    };
    testsupport::StdNandRig rig;
    Start(rig);
    rig.Alg().PowerUp();
    StdNand& a = rig.Alg();
    uint32_t blk = 100;
    for (const Case& c : cases) {
        ++blk;
        for (int k = 0; k < 4; ++k) {
            std::vector<uint8_t> page(rig.Dut(k).PageBytes(), 0xFF);
            for (int i = 0; i < 6; ++i) page[i] = c.bytes[k][i];
            rig.Dut(k).PageSet(blk * 64, page);
        }
        a.m_BadBlockFlagType = c.flagType;
        a.m_SpecialBBFlag = c.compData;
        a.m_nand_api_p->PinSet(a.m_pinCE, PIN_LEVEL_LOW);
        ASSERT_EQ(ScanAccess::PageRead(a, blk, 0), 0) << c.what;
        bus::Write16(a.m_comp_mask_addr, 0xFF00);
        bus::Write16(a.m_comp_data_addr, c.compData);
        uint64_t before[4];
        for (int k = 0; k < 4; ++k) before[k] = rig.Dut(k).Stats().reads;
        SPECIAL_BBMARK_TABLE list[8];
        std::copy(c.list.begin(), c.list.end(), list);
        EXPECT_EQ(a.SpecialBBmarkCompare(list), c.answer) << c.what;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(rig.Dut(k).Stats().reads - before[k], c.words) << c.what;
        EXPECT_EQ(bus::Read16(a.m_comp_data_addr), c.compDataAfter) << c.what;
        EXPECT_EQ(bus::Read16(a.m_comp_mask_addr), 0xFF00) << c.what;
    }
}

TEST_F(Marks, BlockOutsideTheDeviceIsAnError) {
    testsupport::StdNandRig rig;
    Start(rig);
    try {
        rig.Alg().IsBlockBad(0, 2048);
        ADD_FAILURE() << "no error";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.message, "assert failed: nBlockNum<m_DevBlocks");
    }
}

}  // namespace
