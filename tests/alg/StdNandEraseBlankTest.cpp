// Erase and blank check of the NAND algorithm on the simulated programmer:
// which blocks each socket erases, what happens to factory bad blocks, erase
// failures, and the blank check of the blocks the scheme programs on the
// bit-driven and the state-machine path.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "sim/ose/DebugOut.h"
#include "tests/support/StdNandRig.h"

namespace {

constexpr uint32_t kNone = 0;
constexpr uint32_t kSkip = 1;
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;

// A scheme that erases along its translation (each logical block i at
// device block i + 100) and, with a socket mask set, gives page data only
// for those sockets.
uint32_t g_dataDuts = 0xF;
class ShiftProbe : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<ShiftProbe>(p, 0); }
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical + 100;
    }
    uint32_t NumBlocksProgGet() override { return 4; }
    uint32_t NumBlocksReadGet() override { return 4; }
    int BadBlocksReadNotify() override { return 0; }
    bool NeedBBMStyleErase() override { return true; }
    bool BBMDisturbBlankCheck() override { return g_dataDuts != 0xF; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = (g_dataDuts >> s) & 1 ? info.beg_data_p : nullptr;
    }
};
constexpr uint32_t kShiftProbeId = 903;
BB_SCHEME_REGISTER("Shift probe", "tests/alg/StdNandEraseBlankTest", kShiftProbeId,
                   ShiftProbe::Construct);

std::vector<uint8_t> Pattern(uint32_t seed) {
    std::vector<uint8_t> p(kPageBytes);
    for (uint32_t i = 0; i < kPageBytes; ++i) p[i] = static_cast<uint8_t>(i * 7 + seed);
    p[2048] = 0xFF;  // never looks like a bad-block mark
    return p;
}

bool Erased(const std::vector<uint8_t>& page) {
    for (uint8_t b : page)
        if (b != 0xFF) return false;
    return true;
}

class EraseBlank : public ::testing::Test {
protected:
    void SetUp() override { g_dataDuts = 0xF; }
    // A job with an image of imageBlocks blocks; the algorithm is powered up.
    static void Start(testsupport::StdNandRig& rig, uint32_t scheme, uint32_t imageBlocks) {
        rig.Host().SettingSet("Bad block handling type", scheme);
        rig.Host().ImageSet(std::vector<uint8_t>(size_t(imageBlocks) * kBlockBytes, 0x5A));
        rig.Alg().Initialize();
        rig.Alg().PowerUp();
    }
    // Page 5 of every block of every device carries data.
    static void FillDevices(testsupport::StdNandRig& rig) {
        for (int k = 0; k < 4; ++k)
            for (uint32_t b = 0; b < 2048; ++b) rig.Dut(k).PageSet(b * kPages + 5, Pattern(b + k));
    }
    static std::vector<sim::SimHost::FailReport> ReportsOf(testsupport::StdNandRig& rig,
                                                           AlgorithmTypes::DEV_OP_E op) {
        std::vector<sim::SimHost::FailReport> out;
        for (const auto& r : rig.Host().FailReports())
            if (r.op == op) out.push_back(r);
        return out;
    }
};

TEST_F(EraseBlank, EraseCoversTheBlocksTheHostAndTheSchemeName) {
    struct Case {
        const char* what;
        uint32_t scheme;
        uint32_t ownFlags;     // 0: the host's flags; n: the job flags blocks 0 to n - 1 only
        bool badBlocksErased;  // factory bad blocks are erased too
        std::array<std::set<uint32_t>, 4> kept;  // good blocks left as they were, per DUT
    };
    // A skip scheme on this device programs up to block 2008 (40 blocks
    // kept for bad ones); blocks the image does not reach below it are the
    // job's to name, those above are always erased. DUT 1's bad block 1
    // moves the image's blocks 1 and 2 to blocks 2 and 3 there: its block 3
    // is erased although the job flags blocks 0 to 2 only.
    std::set<uint32_t> middle;
    for (uint32_t b = 3; b < 2008; ++b) middle.insert(b);
    std::set<uint32_t> middleBut3 = middle;
    middleBut3.erase(3);
    const Case cases[] = {
        {"skip scheme, the host flags every block", kSkip, 0, false, {}},
        {"no scheme: factory bad blocks are erased like the others", kNone, 0, true, {}},
        {"skip scheme, the job flags the three image blocks",
         kSkip,
         3,
         false,
         {middleBut3, middle, middle, middle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::StdNandRig rig;
        rig.Dut(0).FactoryBadSet(1);
        rig.Dut(2).FactoryBadSet(700);
        rig.Dut(3).FactoryBadSet(2047);
        Start(rig, c.scheme, 3);
        FillDevices(rig);
        if (c.ownFlags != 0) {
            rig.Host().FlagSetAll(0, 0);
            for (uint32_t b = 0; b < c.ownFlags; ++b) rig.Host().BlockFlagSet(0, b, 1);
        }
        EXPECT_EQ(rig.Alg().Erase(), 0);
        for (int k = 0; k < 4; ++k) {
            for (uint32_t b = 0; b < 2048; ++b) {
                const bool bad = rig.Dut(k).FactoryBad().count(b) != 0;
                const bool erased = Erased(rig.Dut(k).PageGet(b * kPages + 5));
                const bool markKept = rig.Dut(k).PageGet(b * kPages)[2048] == 0x00;
                if (bad) {
                    EXPECT_EQ(erased, c.badBlocksErased) << "DUT " << k << " block " << b;
                    EXPECT_EQ(markKept, !c.badBlocksErased) << "DUT " << k << " block " << b;
                } else {
                    EXPECT_EQ(erased, c.kept[k].count(b) == 0) << "DUT " << k << " block " << b;
                }
            }
        }
        EXPECT_TRUE(rig.Host().FailReports().empty());
        // Every socket is back in the job afterwards.
        EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xF);
    }
}

TEST_F(EraseBlank, EraseAlongTheSchemesTranslation) {
    testsupport::StdNandRig rig;
    Start(rig, kShiftProbeId, 4);
    FillDevices(rig);
    rig.Host().BlockFlagSet(0, 2, 0);  // the host leaves logical block 2 out
    EXPECT_EQ(rig.Alg().Erase(), 0);
    for (int k = 0; k < 4; ++k) {
        for (uint32_t b : {0u, 1u, 2u, 3u, 99u, 102u, 104u, 2047u})
            EXPECT_FALSE(Erased(rig.Dut(k).PageGet(b * kPages + 5))) << "block " << b;
        for (uint32_t b : {100u, 101u, 103u})
            EXPECT_TRUE(Erased(rig.Dut(k).PageGet(b * kPages + 5))) << "block " << b;
    }
    EXPECT_TRUE(sim::ose::DebugOutputContains("StdNand::EraseUsingBBM()"));
}

TEST_F(EraseBlank, EraseFailureIsReportedForItsSocket) {
    struct Case {
        const char* what;
        uint8_t answer;       // the host's answer to the failure report
        bool otherSocketBad;  // another socket has the block as a factory bad block
        int result;
        bool walkGoesOn;  // blocks after the failing one are erased
    };
    const Case cases[] = {
        {"the host goes on", 1, false, 0, true},
        {"the host stops the erase", 0, false, 10, false},
        {"a socket was off for its own bad block: the failure does not end the erase", 0, true, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::StdNandRig rig;
        if (c.otherSocketBad) rig.Dut(3).FactoryBadSet(2);
        rig.Dut(1).EraseFailSet(2);
        Start(rig, kSkip, 3);
        FillDevices(rig);
        rig.Host().FlagSetAll(0, 1);
        rig.Host().FailAnswerSet(c.answer);
        EXPECT_EQ(rig.Alg().Erase(), c.result);
        const auto reports = ReportsOf(rig, AlgorithmTypes::ERASE);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].dutMask, 0x02);
        EXPECT_EQ(reports[0].address, 2u << 12);
        EXPECT_EQ(reports[0].data, 0xC0);
        EXPECT_EQ(Erased(rig.Dut(0).PageGet(3 * kPages + 5)), c.walkGoesOn);
        EXPECT_TRUE(Erased(rig.Dut(0).PageGet(2 * kPages + 5)));
    }
}

TEST_F(EraseBlank, OneProgrammedByteFailsTheBlankCheckUntilErased) {
    struct Case {
        const char* what;
        uint16_t fpgaVersion;
        uint8_t revision;
    };
    const Case cases[] = {{"bit-driven path", 8, 0}, {"state machine", 0xF116, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::StdNandRigConfig cfg;
        cfg.fpgaVersion = c.fpgaVersion;
        cfg.fpgaRevision = c.revision;
        testsupport::StdNandRig rig(cfg);
        Start(rig, kSkip, 3);
        const uint64_t held = rig.Host().MemBytesInUse();
        EXPECT_EQ(rig.Alg().BlankCheck(), 0);
        EXPECT_TRUE(rig.Host().FailReports().empty());

        // One byte of the spare area of block 2, page 9 in DUT 2.
        std::vector<uint8_t> page(kPageBytes, 0xFF);
        page[2100] = 0xFE;
        rig.Dut(2).PageSet(2 * kPages + 9, page);
        rig.Host().FailAnswerSet(0);
        EXPECT_EQ(rig.Alg().BlankCheck(), 3);
        const auto reports = ReportsOf(rig, AlgorithmTypes::BLANKCHECK);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].dutMask, 0x04);
        EXPECT_EQ(reports[0].data, 0xFFFF);
        // The bit-driven path names the word, the state machine the page.
        EXPECT_EQ(reports[0].address, c.fpgaVersion == 8 ? (2u << 12 | 9) + 2100 : (2u << 12 | 9));

        rig.Host().FailReportClear();
        rig.Host().FailAnswerSet(1);
        EXPECT_EQ(rig.Alg().Erase(), 0);
        EXPECT_EQ(rig.Alg().BlankCheck(), 0);
        EXPECT_TRUE(rig.Host().FailReports().empty());
        EXPECT_EQ(rig.Host().MemBytesInUse(), held);
    }
}

TEST_F(EraseBlank, BlankCheckCoversOnlyTheBlocksAndSocketsThatGetData) {
    struct Case {
        const char* what;
        uint16_t fpgaVersion;
        uint8_t revision;
        uint32_t dataDuts;        // the sockets the scheme writes
        uint32_t verifyLevel;     // "Verify Level" (pages compared on the state machine)
        uint32_t programmedPage;  // the one page that is not blank
        uint32_t programmedBlock;
        bool found;
    };
    const Case cases[] = {
        {"all sockets get data", 8, 0, 0xF, 100, 7, 101, true},
        {"only DUTs 2 and 4 get data: DUT 3 is not checked", 8, 0, 0xA, 100, 7, 101, false},
        {"only DUTs 2 and 4, state machine", 0xF116, 6, 0xA, 100, 7, 101, false},
        {"block beyond the scheme's count", 8, 0, 0xF, 100, 7, 104, false},
        {"half the pages on the state machine", 0xF116, 6, 0xF, 50, 40, 101, false},
        {"half the pages, first half", 0xF116, 6, 0xF, 50, 31, 101, true},
        {"the bit-driven path checks every page", 8, 0, 0xF, 50, 40, 101, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_dataDuts = c.dataDuts;
        testsupport::StdNandRigConfig cfg;
        cfg.fpgaVersion = c.fpgaVersion;
        cfg.fpgaRevision = c.revision;
        testsupport::StdNandRig rig(cfg);
        rig.Host().SettingSet("Verify Level", c.verifyLevel);
        Start(rig, kShiftProbeId, 8);
        const uint64_t held = rig.Host().MemBytesInUse();
        std::vector<uint8_t> page(kPageBytes, 0xFF);
        page[3] = 0x00;
        rig.Dut(2).PageSet(c.programmedBlock * kPages + c.programmedPage, page);
        EXPECT_EQ(rig.Alg().BlankCheck(), 0);
        const auto reports = ReportsOf(rig, AlgorithmTypes::BLANKCHECK);
        EXPECT_EQ(reports.size(), c.found ? 1u : 0u);
        if (!reports.empty()) {
            EXPECT_EQ(reports[0].dutMask, 0x04);
        }
        EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xF);
        EXPECT_EQ(rig.Host().MemBytesInUse(), held);  // the scheme window went back
    }
}

TEST_F(EraseBlank, BlankCheckSkipsBlocksWhoseFlagIsOff) {
    testsupport::StdNandRig rig;
    Start(rig, kSkip, 3);
    std::vector<uint8_t> page(kPageBytes, 0xFF);
    page[0] = 0x00;
    rig.Dut(0).PageSet(1 * kPages + 2, page);
    rig.Host().BlockFlagSet(1, 1, 0);
    EXPECT_EQ(rig.Alg().BlankCheck(), 0);
    EXPECT_TRUE(rig.Host().FailReports().empty());
    rig.Host().BlockFlagSet(1, 1, 1);
    EXPECT_EQ(rig.Alg().BlankCheck(), 0);  // the host goes on
    EXPECT_EQ(ReportsOf(rig, AlgorithmTypes::BLANKCHECK).size(), 1u);
}

TEST_F(EraseBlank, HostStopEventEndsTheWalks) {
    testsupport::StdNandRig rig;
    Start(rig, kSkip, 3);
    rig.Host().AbortAfterSet(0);
    EXPECT_EQ(rig.Alg().Erase(), 1);
    EXPECT_EQ(rig.Alg().BlankCheck(), 1);
}

}  // namespace
