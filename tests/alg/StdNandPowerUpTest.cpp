// Power-up of the NAND algorithm on the simulated programmer: the safety
// identifier check, the bad-block scan in its three mark styles, the order
// of the scheme notifications, the identifier check of the host, sockets
// left out of the job, and the power-down re-check.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"
#include "tests/support/StdNandRig.h"

namespace {

// ---- A scheme that records what it is told and plays a mark style --------

struct ProbeConfig {
    int style = BBMARK_DEFAULT;
    // Page-check style: the page and spare byte that carry the mark.
    uint32_t checkPage = 5;
    uint32_t checkSpareByte = 10;
    // Table style: the block and page of the one table page.
    int tableBlock = 7;
    int tablePage = 3;
    bool fillsMap = true;  // BB_GetBadBlockInfo answers true
    std::map<uint32_t, uint8_t> ownPages;  // BB_OwnPagesMask's answers (DUT masks)
    const SPECIAL_BBMARK_TABLE* special = nullptr;
    int markBadResult = 2;
    std::vector<uint32_t> markBad[4];
    std::vector<uint32_t> preProg;  // logical blocks of the pre-programmed blocks
};
ProbeConfig g_probe;
std::vector<std::string> g_calls;
std::vector<std::pair<uint16_t, uint32_t>> g_reports;
std::map<uint32_t, uint8_t> g_found;  // page-check and table styles: block -> DUT mask
std::vector<bool> g_recheck;          // m_recheck_scan at each BB_GetBadBlockInfo

class ProbeScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<ProbeScheme>(p, 0);
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    }
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    int ReportBadBlock(uint16_t mask, uint32_t block) override {
        g_calls.push_back("ReportBadBlock");
        g_reports.emplace_back(mask, block);
        return BadBlockMgr::ReportBadBlock(mask, block);
    }
    int ReportBackBadBlock(uint8_t*) override {
        g_calls.push_back("ReportBackBadBlock");
        return 0;
    }
    void NewDevicesNotify() override {
        g_calls.push_back("NewDevicesNotify");
        BadBlockMgr::NewDevicesNotify();
    }
    int BadBlocksReadNotify() override {
        g_calls.push_back("BadBlocksReadNotify");
        return BadBlockMgr::BadBlocksReadNotify();
    }
    void PostBadBlockInfo() override {
        g_calls.push_back("PostBadBlockInfo");
        BadBlockMgr::PostBadBlockInfo();
    }
    void ResetVariantBeforeBBScan() override { g_calls.push_back("ResetVariantBeforeBBScan"); }
    int BB_InitialHandleBBMark() override {
        g_calls.push_back("BB_InitialHandleBBMark");
        return 1;
    }
    int GetBlocksToMarkBad(int* count, uint32_t** blocks, uint8_t*, int* pages) override {
        g_calls.push_back("GetBlocksToMarkBad");
        for (int s = 0; s < 4; ++s) {
            count[s] = static_cast<int>(g_probe.markBad[s].size());
            blocks[s] = g_probe.markBad[s].empty() ? nullptr : g_probe.markBad[s].data();
        }
        *pages = 1;
        return g_probe.markBadResult;
    }
    void CleanUpGetBlocksToMarkBad(int* count, uint32_t** blocks) override {
        g_calls.push_back("CleanUpGetBlocksToMarkBad");
        for (int s = 0; s < 4; ++s) {
            count[s] = 0;
            blocks[s] = nullptr;
        }
    }
    bool HasSpecialBBmark() override { return g_probe.special != nullptr; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override {
        return const_cast<SPECIAL_BBMARK_TABLE*>(g_probe.special);
    }
    int BB_QueryStyle() override { return g_probe.style; }
    uint32_t GetNumBlocksPreProg() override {
        return static_cast<uint32_t>(g_probe.preProg.size());
    }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        for (int s = 0; s < 4; ++s) block[s] = g_probe.preProg[index];
        return static_cast<int>(g_probe.preProg[index]);
    }

    // Page-check style: one page per block, only the mark byte compared.
    int BB_MarkGetNumPages(int) override { return 1; }
    int BB_MarkQueryPage(int, int, int& page, uint16_t* data, uint16_t* mask) override {
        page = static_cast<int>(g_probe.checkPage);
        const uint32_t full = m_full_page_size;
        for (uint32_t w = 0; w < full; ++w) {
            data[w] = 0xFFFF;
            mask[w] = 0xFFFF;
        }
        mask[m_page_size + g_probe.checkSpareByte] = 0xFF00;
        return 0;
    }
    int BB_MarkAnalyzePageResult(int, int block, uint16_t* result) override {
        const uint8_t hit = result[m_page_size + g_probe.checkSpareByte] & 0x0F;
        if (hit) g_found[static_cast<uint32_t>(block)] |= hit;
        return hit | 0x0F00;
    }
    // Table style: one table page; byte 0 the count, then big-endian block numbers.
    int BB_TableGetNumPages() override { return 1; }
    int BB_TableQueryPage(int, int& block, int& page) override {
        block = g_probe.tableBlock;
        page = g_probe.tablePage;
        return 1;
    }
    int BB_TableAnalyzeResult(int, uint16_t* data[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t n = data[s][0] & 0xFF;
            for (uint32_t i = 0; i < n && i < 100; ++i) {
                const uint32_t b = ((data[s][1 + 2 * i] & 0xFF) << 8) | (data[s][2 + 2 * i] & 0xFF);
                g_found[b] |= static_cast<uint8_t>(1u << s);
            }
        }
        return 0;
    }
    bool BB_GetBadBlockInfo(uint8_t* map) override {
        g_recheck.push_back(m_recheck_scan);
        if (!g_probe.fillsMap) return false;
        for (const auto& [b, mask] : g_found) map[b] = mask;
        return true;
    }
    uint8_t BB_OwnPagesMask(uint32_t block) override {
        auto it = g_probe.ownPages.find(block);
        return it == g_probe.ownPages.end() ? 0 : it->second;
    }
};

constexpr uint32_t kProbeId = 900;
BB_SCHEME_REGISTER("Power-up probe", "tests/alg/StdNandPowerUpTest", kProbeId,
                   ProbeScheme::Construct);

class PowerUp : public ::testing::Test {
protected:
    void SetUp() override {
        g_probe = ProbeConfig();
        g_calls.clear();
        g_reports.clear();
        g_found.clear();
        g_recheck.clear();
    }
    void Start(testsupport::StdNandRig& rig, int style = BBMARK_DEFAULT) {
        g_probe.style = style;
        rig.Host().SettingSet("Bad block handling type", kProbeId);
        if (style != BBMARK_DEFAULT) rig.Host().SettingSet("bad block detection", 1);
        rig.Alg().Initialize();
        g_calls.clear();
    }
    // Every failure report of the job, as (operation, DUT mask, address).
    static std::vector<std::tuple<int, int, uint32_t>> Reports(testsupport::StdNandRig& rig) {
        std::vector<std::tuple<int, int, uint32_t>> out;
        for (const auto& r : rig.Host().FailReports())
            out.emplace_back(int(r.op), int(r.dutMask), r.address);
        return out;
    }
};

// The factory marks of each socket, found in ascending order with the mask
// of the sockets in which each block is bad.
TEST_F(PowerUp, DefaultStyleFindsEachSocketsFactoryMarks) {
    testsupport::StdNandRig rig;
    const std::vector<uint32_t> bad[4] = {{1, 17, 2047}, {17, 300}, {}, {5, 17, 1999}};
    for (int k = 0; k < 4; ++k)
        for (uint32_t b : bad[k]) rig.Dut(k).FactoryBadSet(b);
    Start(rig);
    rig.Alg().PowerUp();

    for (int k = 0; k < 4; ++k) EXPECT_EQ(rig.MapBad(k), bad[k]) << "DUT " << k + 1;
    const std::vector<std::pair<uint16_t, uint32_t>> expected = {
        {0x1, 1}, {0x8, 5}, {0xB, 17}, {0x2, 300}, {0x8, 1999}, {0x1, 2047}};
    EXPECT_EQ(g_reports, expected);
    const std::vector<std::string> order = {
        "ResetVariantBeforeBBScan", "BB_InitialHandleBBMark", "GetBlocksToMarkBad",
        "NewDevicesNotify",         "ReportBadBlock",         "ReportBadBlock",
        "ReportBadBlock",           "ReportBadBlock",         "ReportBadBlock",
        "ReportBadBlock",           "ReportBackBadBlock",     "PostBadBlockInfo",
        "BadBlocksReadNotify"};
    EXPECT_EQ(g_calls, order);
    EXPECT_TRUE(rig.Host().FailReports().empty());
    EXPECT_EQ(rig.Host().BBScanDoneCalls(), (std::vector<bool>{false, true}));
    EXPECT_TRUE(rig.Host().EventLogContains("Skt4 bad blocks= < 3> 1, 17, 2047,"));
}

// Devices without bad blocks: no reports, the other notifications all the
// same; the upper byte of an 8-bit device's data lines is not looked at.
TEST_F(PowerUp, NoBadBlocks) {
    testsupport::StdNandRigConfig cfg;
    cfg.nand.upperByte = 0x5A;
    testsupport::StdNandRig rig(cfg);
    Start(rig);
    rig.Alg().PowerUp();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rig.MapBad(k), std::vector<uint32_t>{}) << k;
    const std::vector<std::string> order = {"ResetVariantBeforeBBScan", "BB_InitialHandleBBMark",
                                            "GetBlocksToMarkBad",       "NewDevicesNotify",
                                            "ReportBackBadBlock",       "PostBadBlockInfo",
                                            "BadBlocksReadNotify"};
    EXPECT_EQ(g_calls, order);
    EXPECT_TRUE(rig.Host().FailReports().empty());
}

// A mark in only one of the mark pages (0, 1 and the last) is enough, and
// the upper byte of the data lines of an 8-bit device is not looked at.
TEST_F(PowerUp, DefaultStyleReadsEveryMarkPage) {
    testsupport::StdNandRig rig;
    struct Mark {
        int dut;
        uint32_t block, page;
        uint8_t value;
    } marks[] = {{0, 10, 0, 0x00}, {1, 11, 1, 0x7F}, {2, 12, 63, 0xFE}, {3, 13, 2, 0x00}};
    for (const Mark& m : marks) {
        std::vector<uint8_t> page(rig.Dut(m.dut).PageBytes(), 0xFF);
        page[2048] = m.value;
        rig.Dut(m.dut).PageSet(m.block * 64 + m.page, page);
    }
    Start(rig);
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.MapBad(0), std::vector<uint32_t>{10});
    EXPECT_EQ(rig.MapBad(1), std::vector<uint32_t>{11});
    EXPECT_EQ(rig.MapBad(2), std::vector<uint32_t>{12});
    EXPECT_EQ(rig.MapBad(3), std::vector<uint32_t>{});  // page 2 carries no mark
}

// The scheme's own pages decide, and the factory marks count as well: a
// block with a factory mark is bad whatever the scheme's pages say.
TEST_F(PowerUp, PageCheckStyleAsksTheSchemesPages) {
    testsupport::StdNandRig rig;
    // A factory mark ...
    rig.Dut(0).FactoryBadSet(44);
    // ... and the scheme's marks: page 5, spare byte 10.
    const std::map<int, std::vector<uint32_t>> marked = {{0, {3, 900}}, {2, {900}}, {3, {2000}}};
    for (const auto& [k, blocks] : marked) {
        for (uint32_t b : blocks) {
            std::vector<uint8_t> page(rig.Dut(k).PageBytes(), 0xFF);
            page[2048 + 10] = 0x00;
            rig.Dut(k).PageSet(b * 64 + 5, page);
        }
    }
    Start(rig, BBMARK_PAGECHECK);
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.MapBad(0), (std::vector<uint32_t>{3, 44, 900}));
    EXPECT_EQ(rig.MapBad(1), std::vector<uint32_t>{});
    EXPECT_EQ(rig.MapBad(2), std::vector<uint32_t>{900});
    EXPECT_EQ(rig.MapBad(3), std::vector<uint32_t>{2000});
    const std::vector<std::pair<uint16_t, uint32_t>> expected = {
        {0x1, 3}, {0x1, 44}, {0x5, 900}, {0x8, 2000}};
    EXPECT_EQ(g_reports, expected);
    EXPECT_TRUE(rig.Host().EventLogContains("BBM Use BBMARK_PAGECHECK BB mark style"));
}

// The table decides, and the devices' factory marks count beside it (a mark
// the old table does not list keeps its block out); a block the scheme
// answers as holding its own pages is its to judge, in the sockets it names.
TEST_F(PowerUp, TableStyleTakesTheSchemesTable) {
    testsupport::StdNandRig rig;
    rig.Dut(1).FactoryBadSet(44);  // listed by no table: bad all the same
    rig.Dut(1).FactoryBadSet(45);  // the scheme's own page on DUT 2 ...
    rig.Dut(2).FactoryBadSet(45);  // ... but a mark on DUT 3
    g_probe.ownPages[45] = 0x2;
    const std::vector<uint32_t> listed[4] = {{5, 600}, {}, {1000}, {5, 6, 2047}};
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> page(rig.Dut(k).PageBytes(), 0xFF);
        page[0] = static_cast<uint8_t>(listed[k].size());
        for (size_t i = 0; i < listed[k].size(); ++i) {
            page[1 + 2 * i] = static_cast<uint8_t>(listed[k][i] >> 8);
            page[2 + 2 * i] = static_cast<uint8_t>(listed[k][i]);
        }
        rig.Dut(k).PageSet(7 * 64 + 3, page);
    }
    Start(rig, BBMARK_TABLE);
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.MapBad(0), listed[0]);
    EXPECT_EQ(rig.MapBad(1), (std::vector<uint32_t>{44}));
    EXPECT_EQ(rig.MapBad(2), (std::vector<uint32_t>{45, 1000}));
    EXPECT_EQ(rig.MapBad(3), listed[3]);
    const std::vector<std::pair<uint16_t, uint32_t>> expected = {
        {0x9, 5}, {0x8, 6}, {0x2, 44}, {0x4, 45}, {0x1, 600}, {0x4, 1000}, {0x8, 2047}};
    EXPECT_EQ(g_reports, expected);
    EXPECT_TRUE(rig.Host().EventLogContains("BBM Use BBMARK_TABLE BB mark style"));
    // The power-down re-check reads the table again, and the scheme knows it
    // is the re-check.
    rig.Alg().PowerDown();
    EXPECT_EQ(g_recheck, (std::vector<bool>{false, true}));
    EXPECT_FALSE(rig.Alg().m_bb_mgr_p->m_recheck_scan);
}

// "bad block detection" 1 with a scheme that does not fill the map fails the
// scan on every active socket; 2 falls back to the default scan.
TEST_F(PowerUp, SchemeStyleThatFindsNothing) {
    for (uint32_t detection : {1u, 2u}) {
        SetUp();
        testsupport::StdNandRig rig;
        rig.Dut(2).FactoryBadSet(33);
        g_probe.fillsMap = false;
        Start(rig, BBMARK_PAGECHECK);
        rig.Host().SettingSet("bad block detection", detection);
        rig.Alg().Initialize();
        rig.Alg().PowerUp();
        if (detection == 1) {
            EXPECT_EQ(Reports(rig), (std::vector<std::tuple<int, int, uint32_t>>{{7, 0xF, 0}}));
            EXPECT_TRUE(rig.Host().EventLogContains("Unknown error calling BadBlockMemUpdate"));
            EXPECT_TRUE(g_reports.empty());
        } else {
            EXPECT_TRUE(
                rig.Host().EventLogContains("Use BBMARK_DEFAULT BB mark style As error met"));
            EXPECT_EQ(rig.MapBad(2), std::vector<uint32_t>{33});
        }
    }
}

// A special-mark list of the scheme: {3, 0, 0, 0, 0, 3, 15} passes a block
// when either byte 0 or byte 5 of the spare area is erased.
TEST_F(PowerUp, SpecialMarkListOnTheDevices) {
    static const SPECIAL_BBMARK_TABLE kList[] = {3, 0, 0, 0, 0, 3, 15};
    testsupport::StdNandRig rig;
    struct Case {
        int dut;
        uint32_t block;
        uint8_t byte0, byte5;
        bool bad;
    } cases[] = {{1, 20, 0x00, 0xFF, false},
                 {1, 21, 0x00, 0x00, true},
                 {2, 22, 0xFF, 0x00, false},
                 {3, 23, 0x12, 0x34, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> page(rig.Dut(c.dut).PageBytes(), 0xFF);
        page[2048] = c.byte0;
        page[2048 + 5] = c.byte5;
        rig.Dut(c.dut).PageSet(c.block * 64, page);
    }
    g_probe.special = kList;
    Start(rig);
    rig.Alg().PowerUp();
    for (const Case& c : cases) {
        const auto bad = rig.MapBad(c.dut);
        EXPECT_EQ(std::count(bad.begin(), bad.end(), c.block) == 1, c.bad) << "block " << c.block;
    }
}

// Blocks the scheme names after the scan join the map and the reports;
// with result 1 they also join the power-down re-check, with 0 they are
// left to the first program (which has not run here, so the re-check sees
// them missing).
TEST_F(PowerUp, BlocksTheSchemeMarksBadJoinTheMap) {
    for (int result : {0, 1}) {
        SetUp();
        testsupport::StdNandRig rig;
        rig.Dut(0).FactoryBadSet(8);
        g_probe.markBadResult = result;
        g_probe.markBad[0] = {9, 5000};  // beyond the device: ignored
        g_probe.markBad[2] = {8};
        Start(rig);
        rig.Alg().PowerUp();
        EXPECT_EQ(rig.MapBad(0), (std::vector<uint32_t>{8, 9}));
        EXPECT_EQ(rig.MapBad(2), std::vector<uint32_t>{8});
        const std::vector<std::pair<uint16_t, uint32_t>> expected = {{0x5, 8}, {0x1, 9}};
        EXPECT_EQ(g_reports, expected);
        ASSERT_NE(rig.Alg().m_pInitialBadBlockInfo, nullptr);
        EXPECT_EQ(rig.Alg().m_pInitialBadBlockInfo[8], 0x1);
        EXPECT_EQ(rig.Alg().m_pInitialBadBlockInfo[9], 0x0);
        rig.Alg().PowerDown();
        EXPECT_EQ(rig.Host().EventLogContains(
                      "Inconsistent Bad Block Info: Block 9 was 0x1, now it's 0x0"),
                  result == 0);
        // Power-down forgets the copy; the next power-up takes a new one.
        EXPECT_EQ(rig.Alg().m_pInitialBadBlockInfo, nullptr);
        rig.Alg().PowerUp();
        EXPECT_EQ(rig.MapBad(0), (std::vector<uint32_t>{8, 9}));
        EXPECT_FALSE(rig.Host().EventLogContains("Memory Leak Detected"));
    }
}

// With DEVPARMS reserved4 bit 0x80 only a mark of 0x00 means bad.
TEST_F(PowerUp, OnlyZeroMarksBad) {
    testsupport::StdNandRig rig;
    rig.Alg().m_devparms_p->reserved4 = uint32_t(rig.Alg().m_devparms_p->reserved4) | 0x80;
    struct Mark {
        int dut;
        uint32_t block;
        uint8_t value;
    } marks[] = {{0, 10, 0x3C}, {1, 11, 0x00}};
    for (const Mark& m : marks) {
        std::vector<uint8_t> page(rig.Dut(m.dut).PageBytes(), 0xFF);
        page[2048] = m.value;
        rig.Dut(m.dut).PageSet(m.block * 64, page);
    }
    Start(rig);
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.MapBad(0), std::vector<uint32_t>{});
    EXPECT_EQ(rig.MapBad(1), std::vector<uint32_t>{11});
    EXPECT_EQ(rig.MapBad(2), std::vector<uint32_t>{});
}

// "Bad Block Flag Type" turns the special list round: a socket whose word
// equals "Special BB flag" is bad.
TEST_F(PowerUp, SpecialFlagMarksBad) {
    static const SPECIAL_BBMARK_TABLE kList[] = {4, 15};
    testsupport::StdNandRig rig;
    struct Case {
        int dut;
        uint32_t block;
        uint8_t byte0;
        bool bad;
    } cases[] = {{0, 30, 0x00, true}, {1, 31, 0xFF, false}, {2, 32, 0x5A, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> page(rig.Dut(c.dut).PageBytes(), 0xFF);
        page[2048] = c.byte0;
        rig.Dut(c.dut).PageSet(c.block * 64, page);
    }
    g_probe.special = kList;
    rig.Host().SettingSet("Bad Block Flag Type", 1);
    rig.Host().SettingSet("Special BB flag", 0x00);
    Start(rig);
    rig.Alg().PowerUp();
    for (const Case& c : cases) {
        const auto bad = rig.MapBad(c.dut);
        EXPECT_EQ(std::count(bad.begin(), bad.end(), c.block) == 1, c.bad) << "block " << c.block;
    }
}

// "Fill00 to Initial BB": the mark pages of a block found bad are
// programmed with zeros on the sockets where it is bad.
TEST_F(PowerUp, ZerosIntoInitialBadBlocks) {
    testsupport::StdNandRig rig;
    rig.Dut(3).FactoryBadSet(50);
    rig.Host().SettingSet("Fill00 to Initial BB", 1);
    Start(rig);
    EXPECT_TRUE(rig.Alg().m_bFill00ToInitialBB);
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.MapBad(3), std::vector<uint32_t>{50});
    for (uint32_t p : {0u, 1u, 63u}) {
        const auto page = rig.Dut(3).PageGet(50 * 64 + p);
        EXPECT_EQ(page, std::vector<uint8_t>(page.size(), 0x00)) << p;
    }
    EXPECT_FALSE(rig.Dut(3).PageWritten(50 * 64 + 2));
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(rig.Dut(k).PageWritten(50 * 64)) << k;
}

// The pre-programmed blocks of the last power cycle get their host flags back.
TEST_F(PowerUp, PreProgrammedBlocksGetTheirFlagsBack) {
    testsupport::StdNandRig rig;
    g_probe.preProg = {4, 3000};  // the second lies beyond the image
    Start(rig);
    ASSERT_NE(rig.Alg().m_pPreProgBlocks, nullptr);
    rig.Host().BlockFlagSet(1, 4, 0);
    rig.Alg().m_pPreProgBlocks[0] = 1;
    rig.Alg().m_pPreProgBlocks[1] = 1;
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.Host().FlagGet(1, 4), 1);
    EXPECT_EQ(rig.Alg().m_pPreProgBlocks[0], 0);
    EXPECT_EQ(rig.Alg().m_pPreProgBlocks[1], 1);
}

// A socket that answers with a wrong identifier fails alone, reported with
// the address of the byte that differs; the others pass.
TEST_F(PowerUp, WrongIdentifierFailsThatSocketOnly) {
    struct Case {
        std::vector<uint8_t> ids;
        uint32_t address;
    } cases[] = {{{0x2C, 0xAA}, 0}, {{0x01, 0xDA}, 1}};
    for (const Case& c : cases) {
        testsupport::StdNandRig rig;
        rig.Dut(2).IdsSet(c.ids);
        Start(rig);
        rig.Alg().PowerUp();
        rig.Host().FailReportClear();
        EXPECT_EQ(rig.Alg().IDCheck(), 1);
        EXPECT_EQ(Reports(rig), (std::vector<std::tuple<int, int, uint32_t>>{{0, 0x4, c.address}}));
        AlgorithmTypes::DEV_OP_E op;
        unsigned long long value;
        theLM_Phapi.SocketFailStatusGet(2, op, value);
        EXPECT_EQ(op, AlgorithmTypes::IDCHECK);
        EXPECT_EQ(value, c.address);
        theLM_Phapi.SocketFailStatusGet(1, op, value);
        EXPECT_EQ(op, AlgorithmTypes::NO_DEV_OP);
    }
}

TEST_F(PowerUp, HostStopsTheIdentifierCheck) {
    testsupport::StdNandRig rig;
    rig.Dut(0).IdsSet({0x2C, 0xDA});
    rig.Dut(3).IdsSet({0x2C, 0xAA});
    Start(rig);
    rig.Alg().PowerUp();
    rig.Host().FailReportClear();
    rig.Host().FailAnswerSet(0);
    EXPECT_EQ(rig.Alg().IDCheck(), 0);
    // One report for both sockets; the device byte is not compared.
    EXPECT_EQ(Reports(rig), (std::vector<std::tuple<int, int, uint32_t>>{{0, 0x9, 0}}));
}

TEST_F(PowerUp, ExtraIdentifierBytes) {
    testsupport::StdNandRig rig;
    for (int k = 0; k < 4; ++k) rig.Dut(k).IdsSet({0x01, 0xAA, 0x90, 0x15, 0x44});
    rig.Dut(1).IdsSet({0x01, 0xAA, 0x90, 0x16, 0x44});
    rig.Host().SettingSet("extra ID: check extra IDs", 3);
    rig.Host().SettingSet("extra ID: 1th ID value", 0x90);
    rig.Host().SettingSet("extra ID: 2th ID value", 0x15);
    rig.Host().SettingSet("extra ID: 3th ID value", 0x44);
    Start(rig);
    EXPECT_TRUE(rig.Host().EventLogContains("check #3 extra IDs: _0x90_0x15_0x44"));
    // The power-up's checks compare two bytes only.
    rig.Alg().PowerUp();
    EXPECT_TRUE(rig.Host().FailReports().empty());
    EXPECT_EQ(rig.Alg().IDCheck(), 1);
    EXPECT_EQ(Reports(rig), (std::vector<std::tuple<int, int, uint32_t>>{{0, 0x2, 0xED01}}));
}

// Devices that need it get the read-identifier command and its address
// cycle twice; the bytes are compared once, after the second.
TEST_F(PowerUp, IdentifierCommandSentTwiceWhenAsked) {
    for (bool twice : {false, true}) {
        testsupport::StdNandRig rig;
        Start(rig);
        rig.Alg().PowerUp();
        rig.Host().FailReportClear();
        StdNand& a = rig.Alg();
        if (twice) a.m_devparms_p->reserved4 = uint32_t(a.m_devparms_p->reserved4) | 0x2;
        const uint64_t before = rig.Dut(0).Stats().commands;
        EXPECT_EQ(a.IDCheckNoDieSwitch(nullptr), 1) << twice;
        EXPECT_EQ(rig.Dut(0).Stats().commands - before, twice ? 2u : 1u);
        EXPECT_TRUE(rig.Host().FailReports().empty()) << twice;
    }
}

// The safety check and the scan name the sockets that fail, as the user
// numbers them.
TEST_F(PowerUp, SafetyCheckNamesTheFailingSockets) {
    testsupport::StdNandRig rig;
    rig.Dut(0).IdsSet({0x01, 0x00});
    rig.Dut(3).IdsSet({0x01, 0x00});
    Start(rig);
    rig.Alg().PowerUp();
    EXPECT_TRUE(rig.Host().EventLogContains("StdNand::IDCheckLoop(): failed on socket(s): 1, 4, "));
    // The failing sockets are reported, the power-up goes on for all.
    EXPECT_FALSE(rig.Host().FailReports().empty());
    for (const auto& r : rig.Host().FailReports()) EXPECT_EQ(r.dutMask, 0x9);
}

// A socket outside the job is never driven.
TEST_F(PowerUp, SocketOutsideTheJobStaysUntouched) {
    testsupport::StdNandRigConfig cfg;
    cfg.activeSockets = 0x7;  // sockets 1-3: DUT 4, 3 and 2
    testsupport::StdNandRig rig(cfg);
    rig.Dut(0).FactoryBadSet(12);
    rig.Dut(1).FactoryBadSet(13);
    Start(rig);
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.Alg().IDCheck(), 1);
    rig.Alg().PowerDown();
    EXPECT_EQ(rig.Dut(0).Stats().commands, 0u);
    EXPECT_EQ(rig.Dut(0).PagesStored(), 1u * 3);  // only its factory marks
    EXPECT_EQ(rig.MapBad(0), std::vector<uint32_t>{});
    EXPECT_GT(rig.Dut(1).Stats().commands, 0u);
    EXPECT_TRUE(rig.Host().FailReports().empty());
    EXPECT_TRUE(rig.Host().EventLogContains("Skt4 bad blocks= <disabled>"));
}

TEST_F(PowerUp, PowerSequenceAndPins) {
    testsupport::StdNandRig rig;
    Start(rig);
    rig.Alg().PowerUp();
    const auto& calls = rig.Host().SupplyCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0].supply, 'c');
    EXPECT_EQ(calls[0].level, 180);
    EXPECT_FALSE(calls[0].apply);
    EXPECT_EQ(calls[1].supply, 'i');
    EXPECT_EQ(calls[1].level, 175);
    EXPECT_EQ(calls[2].supply, 'p');
    EXPECT_TRUE(calls[2].apply);
    EXPECT_EQ(rig.Host().PinLevel(12), 1);
    EXPECT_EQ(rig.Host().PinLevel(179), 0);
    EXPECT_TRUE(rig.Host().Powered());
    EXPECT_EQ(rig.Alg().m_QLImageOffset, ~uint64_t(0));
    rig.Alg().PowerDown();
    EXPECT_EQ(rig.Host().PinLevel(12), 0);
    EXPECT_FALSE(rig.Host().Powered());
    EXPECT_EQ(rig.Host().Vcc(), 0);
    EXPECT_EQ(rig.Host().Vih(), 0);
}

TEST_F(PowerUp, PowerDownPrintsTheBitErrorCounts) {
    testsupport::StdNandRig rig;
    rig.Host().SettingSet("Debug Messages in Eventlog", 1);
    Start(rig);
    rig.Alg().PowerUp();
    rig.Alg().m_BitErrorCount[0][3] = 7;   // DUT 4: socket 1
    rig.Alg().m_BitErrorCount[3][0] = 12;  // DUT 1: socket 4
    rig.Alg().PowerDown();
    EXPECT_TRUE(rig.Host().EventLogContains("BitErrors Skt4-> 1:000 2:000 3:000 4:012"));
    EXPECT_TRUE(rig.Host().EventLogContains("BitErrors Skt1-> 1:007 2:000 3:000 4:000"));
    EXPECT_TRUE(rig.Host().EventLogContains("BitErrors Skt2-> 1:000 2:000 3:000 4:000"));
}

// A 16-bit device: the mark is the first spare word, compared whole.
TEST_F(PowerUp, SixteenBitDevice) {
    testsupport::StdNandRigConfig cfg;
    cfg.nand.busWidth = 16;
    cfg.nand.mainWords = 1024;
    cfg.nand.spareWords = 32;
    cfg.tables = [](DEVPARMS& p, StdNandParamsPins& a) {
        p.data_width = 16;
        a.main_words = 1024;
        a.spare_words = 32;
    };
    testsupport::StdNandRig rig(cfg);
    rig.Dut(0).FactoryBadSet(5);
    rig.Dut(2).FactoryBadSet(99);
    // Only the second byte of the mark word cleared, in page 1.
    std::vector<uint8_t> page(rig.Dut(1).PageBytes(), 0xFF);
    page[2049] = 0x00;
    rig.Dut(1).PageSet(7 * 64 + 1, page);
    Start(rig);
    EXPECT_EQ(rig.Alg().m_FullPageBytes, 2112u);
    EXPECT_EQ(rig.Alg().m_DefaultBBMarkCompMask, 0);
    rig.Alg().PowerUp();
    EXPECT_TRUE(rig.Host().FailReports().empty());
    EXPECT_EQ(rig.MapBad(0), std::vector<uint32_t>{5});
    EXPECT_EQ(rig.MapBad(1), std::vector<uint32_t>{7});
    EXPECT_EQ(rig.MapBad(2), std::vector<uint32_t>{99});
    EXPECT_EQ(rig.MapBad(3), std::vector<uint32_t>{});
}

// ---- Error paths ----------------------------------------------------------

TEST_F(PowerUp, TooManyBadBlocksEndThePowerUp) {
    testsupport::StdNandRig rig;
    for (uint32_t b = 100; b < 141; ++b) rig.Dut(1).FactoryBadSet(b);  // 41 > 40
    Start(rig);
    rig.Host().FailAnswerSet(0);
    rig.Alg().PowerUp();
    EXPECT_TRUE(rig.Host().EventLogContains("To many bad blocks on Skt3, need:42 blocks"));
    EXPECT_EQ(Reports(rig), (std::vector<std::tuple<int, int, uint32_t>>{{6, 0x2, 0}}));
    EXPECT_TRUE(
        rig.Host().EventLogContains("unexpected number or position of bad blocks see eventlog"));
}

TEST_F(PowerUp, DeviceThatStaysBusy) {
    // The host's identifier check: the reset's status polls report the busy
    // socket; "go on" lets the check pass, "stop" fails it.
    struct Case {
        uint8_t answer;
        int result;
    } cases[] = {{1, 1}, {0, 0}};
    for (const Case& c : cases) {
        testsupport::StdNandRig rig;
        Start(rig);
        rig.Alg().PowerUp();
        rig.Host().FailReportClear();
        rig.Dut(1).StuckBusySet(true);
        rig.Host().FailAnswerSet(c.answer);
        EXPECT_EQ(rig.Alg().IDCheck(), c.result);
        int busyReports = 0;
        for (const auto& r : rig.Host().FailReports()) {
            EXPECT_EQ(r.dutMask, 0x2);
            if (r.op == AlgorithmTypes::READ) ++busyReports;
        }
        EXPECT_GE(busyReports, 1);
    }
    // At power-up a stop answer ends the power-up at the first reset.
    testsupport::StdNandRig rig;
    Start(rig);
    rig.Dut(1).StuckBusySet(true);
    rig.Host().FailAnswerSet(0);
    rig.Alg().PowerUp();
    EXPECT_EQ(Reports(rig), (std::vector<std::tuple<int, int, uint32_t>>{{6, 0x2, 0}}));
    EXPECT_TRUE(rig.Host().EventLogContains("Unknown error calling ResetDie, line"));
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(PowerUp, PowerDownReportsBlocksThatChanged) {
    {
        testsupport::StdNandRig rig;
        rig.Dut(3).FactoryBadSet(70);
        Start(rig);
        rig.Alg().PowerUp();
        // A block goes bad during the job in DUT 3.
        std::vector<uint8_t> page(rig.Dut(2).PageBytes(), 0xFF);
        page[2048] = 0x00;
        rig.Dut(2).PageSet(71 * 64, page);
        rig.Alg().PowerDown();
        EXPECT_TRUE(rig.Host().EventLogContains(
            "Inconsistent Bad Block Info: Block 71 was 0x0, now it's 0x4"));
        EXPECT_EQ(Reports(rig), (std::vector<std::tuple<int, int, uint32_t>>{{6, 0x4, 0}}));
        EXPECT_EQ(rig.MapBad(3), std::vector<uint32_t>{});  // the maps are cleared
        EXPECT_EQ(g_calls.back(), "CleanUpGetBlocksToMarkBad");
    }
    // A job in which nothing changed posts nothing.
    SetUp();
    testsupport::StdNandRig quiet;
    quiet.Dut(0).FactoryBadSet(70);
    Start(quiet);
    quiet.Alg().PowerUp();
    quiet.Alg().PowerDown();
    EXPECT_FALSE(quiet.Host().EventLogContains("Inconsistent Bad Block Info"));
    EXPECT_TRUE(quiet.Host().FailReports().empty());
}

TEST_F(PowerUp, PowerUpBeforeInitializeIsAnError) {
    testsupport::StdNandRig rig;
    try {
        rig.Alg().PowerUp();
        FAIL() << "no error";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.file, "stdnand");
    }
}

}  // namespace
