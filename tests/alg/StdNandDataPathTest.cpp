// Program, verify and read of the NAND algorithm on the simulated programmer,
// on the bit-driven path (standard FPGA) and the state machine (accelerated
// FPGA), with a probe scheme that chooses per page which sockets get data,
// where each socket's block lies and which bit-error allowances apply. What
// the devices hold is read off the simulated devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"
#include "sim/ose/DebugOut.h"
#include "tests/support/StdNandRig.h"
#include "alg/include/ResultCodes.h"

namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kImageBlocks = 4;

// What the probe scheme does; reset for every test.
struct ProbeConfig {
    uint32_t progBlocks = kImageBlocks;
    uint32_t readBlocks = kImageBlocks;
    uint32_t words = kPageBytes;  // NumWordsProgPerPageGet
    // Per (block, page): which DUTs get data (bit k); absent = shared data.
    std::map<std::pair<uint32_t, uint32_t>, uint8_t> perSocket;
    std::set<std::pair<uint32_t, uint32_t>> nullPages;   // shared mode, no data
    std::set<std::pair<uint32_t, uint32_t>> noReadDest;  // PageDataGetRead gives null
    // Per (block, DUT): a physical block other than the logical one.
    std::map<std::pair<uint32_t, int>, uint32_t> place;
    int errPerPage = -1;
    int errPerBlock = -1;
    int onChipEcc = 0;
    bool fillZeros = false;
    bool perSocketErased = false;  // per-socket data all 0xFF
};
ProbeConfig g_cfg;
uint32_t g_pageDataCalls = 0;
std::set<uint32_t> g_blocksAsked;
uint32_t g_fillAsked = 0;
// Per-socket page data: DUT k's byte i of (block, page) = PerSocketByte(...).
uint8_t PerSocketByte(int k, uint32_t b, uint32_t p, uint32_t i) {
    if (i >= 2048) return 0xFF;
    return static_cast<uint8_t>((i * 7 + b * 13 + p * 3 + k * 0x40) ^ 0x5A);
}
std::map<std::tuple<int, uint32_t, uint32_t>, std::vector<uint8_t>> g_bufs;

class DataProbe : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<DataProbe>(p, 0); }
    void Initialize() override {
        BadBlockMgr::Initialize();
        // The probe's counts are each test's, not a layout: the image past
        // them is the test's own and is not refused.
        ImageBlocksOwnReadSet(0, 0xFFFFFFFFu);
    }
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            auto it = g_cfg.place.find({logical, s});
            physical[s] = it == g_cfg.place.end() ? logical : it->second;
        }
    }
    uint32_t NumBlocksProgGet() override { return g_cfg.progBlocks; }
    uint32_t NumBlocksReadGet() override { return g_cfg.readBlocks; }
    int BadBlocksReadNotify() override { return 0; }
    uint32_t NumWordsProgPerPageGet(uint32_t, uint32_t) override { return g_cfg.words; }
    void PageDataGet(uint32_t b, uint32_t p, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override {
        ++g_pageDataCalls;
        g_blocksAsked.insert(b);
        auto it = g_cfg.perSocket.find({b, p});
        if (it != g_cfg.perSocket.end()) {
            mode = DATA_MODE_PER_SKT;
            for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
                data[k] = nullptr;
                if (!(it->second & (1u << k))) continue;
                auto& buf = g_bufs[{k, b, p}];
                buf.resize(kPageBytes);
                for (uint32_t i = 0; i < kPageBytes; ++i)
                    buf[i] = g_cfg.perSocketErased ? 0xFF : PerSocketByte(k, b, p, i);
                data[k] = buf.data();
            }
            return;
        }
        BadBlockMgr::PageDataGet(b, p, mode, data, info);
        if (g_cfg.nullPages.count({b, p}))
            for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = nullptr;
    }
    void PageDataGetRead(uint32_t b, uint32_t p, uint8_t*& data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(b, p, data, info);
        if (g_cfg.noReadDest.count({b, p})) data = nullptr;
    }
    bool FillBadBlocksWithZeros() override {
        ++g_fillAsked;
        return g_cfg.fillZeros;
    }
    int ErrorBitsAllowedPerPage(int) override { return g_cfg.errPerPage; }
    int TotallyErrorBitsAllowedInBlock(int) override { return g_cfg.errPerBlock; }
    int QueryExpOnChipECCState(int) override { return g_cfg.onChipEcc; }
};
constexpr uint32_t kProbeId = 905;
BB_SCHEME_REGISTER("Data path probe", "tests/alg/StdNandDataPathTest", kProbeId,
                   DataProbe::Construct);

std::vector<uint8_t> MakeImage(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(size_t(kImageBlocks) * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p)
            for (uint32_t i = 0; i < 2048; ++i)
                img[size_t(b) * kBlockBytes + p * kPageBytes + i] = static_cast<uint8_t>(rng());
    return img;
}

struct Path {
    const char* what;
    uint16_t version;
    uint8_t revision;
};
const Path kPaths[] = {{"bit-driven path", 8, 0}, {"state machine", 0xF116, 6}};
const Path kSmPaths[] = {{"state machine with bit-error bytes", 0xF116, 6},
                         {"state machine with bit-error nibbles", 0xF110, 6}};

class DataPath : public ::testing::Test {
protected:
    void SetUp() override {
        g_cfg = ProbeConfig();
        g_pageDataCalls = 0;
        g_blocksAsked.clear();
        g_fillAsked = 0;
        g_bufs.clear();
    }
    // A rig with the probe scheme, powered up, with the image set.
    std::unique_ptr<testsupport::StdNandRig> Rig(
        const Path& path, const std::map<std::string, uint32_t>& settings = {}) {
        testsupport::StdNandRigConfig cfg;
        cfg.fpgaVersion = path.version;
        cfg.fpgaRevision = path.revision;
        auto rig = std::make_unique<testsupport::StdNandRig>(cfg);
        rig->Host().SettingSet("Bad block handling type", kProbeId);
        for (const auto& kv : settings) rig->Host().SettingSet(kv.first, kv.second);
        image_ = MakeImage(11);
        rig->Host().ImageSet(image_);
        rig->Alg().Initialize();
        rig->Alg().PowerUp();
        return rig;
    }
    ImagePageInfo Whole(testsupport::StdNandRig& rig) {
        auto reqs = rig.Host().ImageRequests(0);
        EXPECT_EQ(reqs.size(), 1u);
        return reqs.at(0);
    }
    std::vector<uint8_t> ImagePage(uint32_t b, uint32_t p) const {
        const size_t at = size_t(b) * kBlockBytes + size_t(p) * kPageBytes;
        return std::vector<uint8_t>(image_.begin() + at, image_.begin() + at + kPageBytes);
    }
    static uint32_t Row(uint32_t b, uint32_t p) { return b * kPages + p; }
    std::vector<uint8_t> image_;
};

}  // namespace

// Pages the scheme gives per-socket data for are programmed with each
// socket's own data into the sockets that have data only; the others are
// switched off for the page and on again afterwards; a page without data is
// not programmed at all. Verify compares each socket with its own data.
TEST_F(DataPath, PerSocketPagesReachOnlyTheSocketsWithData) {
    struct Case {
        const char* what;
        uint32_t page;
        uint8_t duts;  // 0: shared mode with no data
    };
    const Case cases[] = {
        {"all four sockets", 4, 0xF},
        {"DUT 1 and DUT 3 only", 5, 0x5},
        {"DUT 4 only", 6, 0x8},
        {"no data at all", 7, 0x0},
    };
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.what);
        SetUp();
        for (const Case& c : cases) {
            if (c.duts)
                g_cfg.perSocket[{1, c.page}] = c.duts;
            else
                g_cfg.nullPages.insert({1, c.page});
        }
        auto rig = Rig(path);
        ImagePageInfo info = Whole(*rig);
        EXPECT_EQ(rig->Alg().Program(info), 0);
        EXPECT_EQ(rig->Host().ActiveSocketsGet(), 0xF) << "every socket back on";
        EXPECT_TRUE(rig->Host().FailReports().empty());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            for (int k = 0; k < 4; ++k) {
                const bool has = (c.duts >> k) & 1;
                EXPECT_EQ(rig->Dut(k).PageWritten(Row(1, c.page)), has) << "DUT " << k + 1;
                if (has) {
                    std::vector<uint8_t> want(kPageBytes);
                    for (uint32_t i = 0; i < kPageBytes; ++i)
                        want[i] = PerSocketByte(k, 1, c.page, i);
                    EXPECT_TRUE(rig->Dut(k).PageGet(Row(1, c.page)) == want) << "DUT " << k + 1;
                }
            }
        }
        // The shared pages around them are the image's on every socket.
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(rig->Dut(k).PageGet(Row(1, 8)) == ImagePage(1, 8));
        EXPECT_EQ(rig->Alg().Verify(info), 0);
        EXPECT_TRUE(rig->Host().FailReports().empty());
        EXPECT_EQ(rig->Host().ActiveSocketsGet(), 0xF);
    }
}

// A page whose program fails in one socket is reported even when the next
// page has no data for that socket (its status is read before the socket is
// switched off for the next page).
TEST_F(DataPath, AFailureIsSeenWhenTheNextPageLeavesTheSocketOut) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.what);
        SetUp();
        g_cfg.perSocket[{2, 11}] = 0x7;  // DUT 4 has no data for page 11
        auto rig = Rig(path);
        rig->Dut(3).ProgramFailSet(Row(2, 10));
        ImagePageInfo info = Whole(*rig);
        EXPECT_EQ(rig->Alg().Program(info), 0);
        const auto& reps = rig->Host().FailReports();
        ASSERT_EQ(reps.size(), 1u);
        EXPECT_EQ(reps[0].op, AlgorithmTypes::PROGRAM);
        // The state machine names the socket in both nibbles.
        EXPECT_EQ(reps[0].dutMask & 0xF, 0x8);
        EXPECT_EQ(reps[0].address, (2u << 12) | 11);
    }
}

// A per-socket page on the state machine is programmed by the processor;
// its status is checked there and a failure is reported, not passed over.
TEST_F(DataPath, APerSocketPageFailureOnTheStateMachinePathIsReported) {
    struct Case {
        const char* what;
        uint8_t answer;
        int result;
    };
    const Case cases[] = {{"the host goes on", 1, 0}, {"the host stops", 0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_cfg.perSocket[{1, 20}] = 0xF;
        auto rig = Rig(kPaths[1]);
        rig->Host().FailAnswerSet(c.answer);
        rig->Dut(1).ProgramFailSet(Row(1, 20));
        ImagePageInfo info = Whole(*rig);
        EXPECT_EQ(rig->Alg().Program(info), c.result);
        const auto& reps = rig->Host().FailReports();
        ASSERT_EQ(reps.size(), 1u);
        EXPECT_EQ(reps[0].op, AlgorithmTypes::PROGRAM);
        EXPECT_EQ(reps[0].dutMask, 0x2);
        EXPECT_EQ(reps[0].address, (1u << 12) | 20);
        // After a stop nothing more is written, and the machine is idle.
        EXPECT_EQ(rig->Dut(0).PageWritten(Row(2, 0)), c.answer != 0);
        EXPECT_EQ(rig->Fpga().Peek(rig->Alg().m_nand_api_p->m_SM_CTRL_REG) & 0xFF, 0u);
    }
}

// A socket whose translation names no block takes no part in that block:
// nothing is written for it there or anywhere else, the others get it, and
// the socket takes part again in the next block.
TEST_F(DataPath, ASocketWithoutABlockIsLeftOut) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.what);
        SetUp();
        g_cfg.place[{1, 2}] = 0xFFFFFFFF;  // DUT 3, logical block 1
        g_cfg.place[{2, 0}] = 5000;        // DUT 1: beyond the device
        auto rig = Rig(path);
        ImagePageInfo info = Whole(*rig);
        EXPECT_EQ(rig->Alg().Program(info), 0);
        EXPECT_EQ(rig->Host().ActiveSocketsGet(), 0xF);
        for (int k = 0; k < 4; ++k) {
            for (uint32_t b = 0; b < kImageBlocks; ++b) {
                const bool left = (b == 1 && k == 2) || (b == 2 && k == 0);
                for (uint32_t p : {0u, 33u, 63u})
                    EXPECT_EQ(rig->Dut(k).PageWritten(Row(b, p)), !left)
                        << k << "/" << b << "/" << p;
            }
            EXPECT_EQ(rig->Dut(k).PagesStored(),
                      size_t(kImageBlocks - ((k == 0 || k == 2) ? 1 : 0)) * kPages)
                << "DUT " << k + 1;
        }
        EXPECT_EQ(rig->Alg().Verify(info), 0);
        EXPECT_TRUE(rig->Host().FailReports().empty());
    }
}

// A request entirely beyond the scheme's count: the bit-driven walk still
// resets, checks the status (one status command, nothing to judge) and
// records a passed program; the state-machine walk touches nothing, so only
// the operation's own two resets reach the devices.
TEST_F(DataPath, ARequestBeyondTheSchemesCount) {
    struct Case {
        const Path& path;
        uint64_t resets;      // device resets of the operation
        uint64_t statusCmds;  // commands besides them
    };
    const Case cases[] = {{kPaths[0], 4, 1}, {kPaths[1], 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.what);
        SetUp();
        auto rig = Rig(c.path);
        g_cfg.progBlocks = 2;
        ImagePageInfo info = Whole(*rig);
        info.start_sector = 2;
        info.num_sectors = 2;
        EXPECT_EQ(rig->Alg().Program(info), 0);  // first program: done once
        rig->Alg().m_bProgramPassed = false;
        uint64_t before = rig->Dut(0).Stats().commands;
        ASSERT_EQ(rig->Alg().ResetDevice(), 0);
        const uint64_t perReset = rig->Dut(0).Stats().commands - before;
        before = rig->Dut(0).Stats().commands;
        EXPECT_EQ(rig->Alg().Program(info), 0);
        EXPECT_EQ(rig->Dut(0).Stats().commands - before, c.resets * perReset + c.statusCmds);
        EXPECT_EQ(rig->Alg().m_bProgramPassed, c.path.version < 0xF000);
        EXPECT_EQ(rig->Dut(0).PagesStored(), 0u);
        EXPECT_EQ(rig->Fpga().Stats().programPasses, 0u);
    }
}

// The first-program steps run once per power cycle.
TEST_F(DataPath, FirstProgramStepsRunOncePerPowerCycle) {
    SetUp();
    auto rig = Rig(kPaths[0]);
    ImagePageInfo info = Whole(*rig);
    info.num_sectors = 1;
    EXPECT_EQ(rig->Alg().Program(info), 0);
    EXPECT_EQ(g_fillAsked, 1u);
    EXPECT_EQ(rig->Alg().m_FirstOpFlags & 1, 0);
    info = Whole(*rig);
    info.start_sector = 1;
    info.num_sectors = 1;
    EXPECT_EQ(rig->Alg().Program(info), 0);
    EXPECT_EQ(g_fillAsked, 1u);
    rig->Alg().PowerDown();
    rig->Alg().PowerUp();
    EXPECT_EQ(rig->Alg().m_FirstOpFlags & 1, 1);
    EXPECT_EQ(rig->Alg().Program(info), 0);
    EXPECT_EQ(g_fillAsked, 2u);
}

// Verify's bound and its skip after a program that verified as it went;
// read asks for no data where the scheme gives no destination.
TEST_F(DataPath, VerifyBoundsAndReadDestinations) {
    struct Case {
        const char* what;
        uint32_t curOp;
        bool interleaved;
        std::set<uint32_t> blocks;  // blocks the verify asks page data for
    };
    const Case cases[] = {
        {"verify to the program count", 5, false, {0, 1, 2}},
        {"host operation 13: to the read count", 13, false, {0}},
        {"separate verify after an interleaved one", 10, true, {}},
        {"operation 5 after an interleaved one still verifies", 5, true, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_cfg.progBlocks = 3;
        g_cfg.readBlocks = 1;
        auto rig = Rig(kPaths[1], {{"Verify After Programming", c.interleaved ? 1u : 0u}});
        ImagePageInfo info = Whole(*rig);
        ASSERT_EQ(rig->Alg().Program(info), 0);
        g_blocksAsked.clear();
        rig->Host().CurOpSet(c.curOp);
        const uint64_t reads = rig->Dut(2).Stats().reads;
        EXPECT_EQ(rig->Alg().Verify(info), 0);
        EXPECT_EQ(g_blocksAsked, c.blocks);
        if (c.blocks.empty()) {
            EXPECT_EQ(rig->Dut(2).Stats().reads, reads);
        }
        EXPECT_TRUE(rig->Host().FailReports().empty());
    }

    SetUp();
    g_cfg.noReadDest = {{0, 1}, {0, 2}};
    auto rig = Rig(kPaths[0]);
    ImagePageInfo info = Whole(*rig);
    ASSERT_EQ(rig->Alg().Program(info), 0);
    std::vector<uint8_t> back(image_.size(), 0x00);
    info.beg_data_p = back.data();
    info.end_data_p = back.data() + back.size() - 1;
    // The host reads socket 1 (DUT 4).
    const uint64_t cmds = rig->Dut(3).Stats().commands;
    EXPECT_EQ(rig->Alg().Read(info), 0);
    const uint64_t used = rig->Dut(3).Stats().commands - cmds;
    for (uint32_t b = 0; b < kImageBlocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            const size_t at = size_t(b) * kBlockBytes + size_t(p) * kPageBytes;
            const bool skipped = g_cfg.noReadDest.count({b, p}) != 0;
            const std::vector<uint8_t> got(back.begin() + at, back.begin() + at + kPageBytes);
            if (skipped) {
                EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t x) { return x == 0; }));
            } else {
                EXPECT_TRUE(got == ImagePage(b, p)) << b << "/" << p;
            }
        }
    // Two pages fewer than the others: no command was sent for them.
    g_cfg.noReadDest.clear();
    const uint64_t cmds2 = rig->Dut(3).Stats().commands;
    EXPECT_EQ(rig->Alg().Read(info), 0);
    const uint64_t all = rig->Dut(3).Stats().commands - cmds2;
    EXPECT_GT(all, used);
    EXPECT_EQ((all - used) % 2, 0u);
}

// The block and chip allowances on the state machine: a block budget of 10
// with a page budget of 4 lets three pages of 3 bit errors pass and fails
// the fourth; a chip budget of 5 is used up over three pages.
TEST_F(DataPath, BlockAndChipBudgetsOnTheStateMachine) {
    struct Case {
        const char* what;
        int perBlock;
        uint32_t perChip;            // 0: no setting
        std::vector<uint32_t> bits;  // bit errors of pages 0, 1, ... of block 1
        std::vector<bool> fails;
        int32_t blockLeft;
        int32_t chipLeft;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"block budget 10",
         10,
         0,
         {3, 3, 3, 3},
         {false, false, false, true},
         0,
         0x0FFFFFFF - 12,
         {"Verify blk 1 page 3 - fail Skt3 (3 bit-errors) - m_pdwErrorBitsAllowLeftInBlock left "
          "#1\n",
          "Verify blk 1 page 3 - fail Skt3 (3 bit-errors, only 1 bit-errors left allowed in this "
          "block)\n"}},
        {"chip budget 5",
         -1,
         5,
         {3, 2, 1},
         {false, false, true},
         -1 - 6,
         -1,
         {"Verify blk 1 page 2 - fail Skt3 (1 bit-errors) - m_pErrorBitsAllowLeftPerChip left "
          "#0\n"}},
    };
    for (const Path& path : kSmPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.what) + ": " + c.what);
            SetUp();
            g_cfg.errPerBlock = c.perBlock;
            std::map<std::string, uint32_t> settings = {{"Error bits allowed in one page", 4}};
            if (c.perChip) settings["Error bits allowed per chip"] = c.perChip;
            auto rig = Rig(path, settings);
            g_cfg.progBlocks = 2;
            ImagePageInfo info = Whole(*rig);
            ASSERT_EQ(rig->Alg().Program(info), 0);
            for (size_t p = 0; p < c.bits.size(); ++p)
                rig->Dut(1).BitFlipsSet(Row(1, uint32_t(p)), c.bits[p]);
            rig->Host().EventLogClear();
            EXPECT_EQ(rig->Alg().Verify(info), 0);
            const auto& reps = rig->Host().FailReports();
            std::vector<uint32_t> failedPages;
            for (const auto& r : reps) {
                EXPECT_EQ(r.dutMask, 0x2);
                failedPages.push_back(r.address & 0xFFF);
            }
            std::vector<uint32_t> want;
            for (size_t p = 0; p < c.fails.size(); ++p)
                if (c.fails[p]) want.push_back(uint32_t(p));
            EXPECT_EQ(failedPages, want);
            EXPECT_EQ(rig->Alg().m_pdwErrorBitsAllowLeftInBlock[1], c.blockLeft);
            EXPECT_EQ(rig->Alg().m_pErrorBitsAllowLeftPerChip[1], c.chipLeft);
            for (const std::string& t : c.texts) EXPECT_TRUE(rig->Host().EventLogContains(t)) << t;
        }
    }
}

// The counts of every socket are booked once per page, within the budget
// too: the shared-buffer compare of the bit-driven path and the per-socket
// compare both fill the statistics by page, and the per-socket compare
// takes a page's errors off the block budget once.
TEST_F(DataPath, BitErrorsAreBookedOncePerPage) {
    struct Case {
        const char* what;
        Path path;
        bool perSocket;
        std::vector<uint32_t> bits;       // bit errors on pages 0.. of block 0, DUT 1
        std::array<uint32_t, 4> counted;  // m_BitErrorCount rows for DUT 1
    };
    const Case cases[] = {
        {"bit-driven shared compare", kPaths[0], false, {1, 2, 3, 4, 1}, {2, 1, 1, 1}},
        {"bit-driven per-socket compare", kPaths[0], true, {1, 2, 3}, {1, 1, 1, 0}},
        {"state-machine per-socket compare", kPaths[1], true, {1, 2, 3}, {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.path.version >= 0xF000) g_cfg.errPerBlock = 20;
        for (uint32_t p = 0; p < kPages && c.perSocket; ++p) g_cfg.perSocket[{0, p}] = 0xF;
        auto rig = Rig(c.path, {{"Error bits allowed in one page", 4}});
        g_cfg.progBlocks = 1;
        ImagePageInfo info = Whole(*rig);
        ASSERT_EQ(rig->Alg().Program(info), 0);
        for (size_t p = 0; p < c.bits.size(); ++p)
            rig->Dut(0).BitFlipsSet(Row(0, uint32_t(p)), c.bits[p]);
        EXPECT_EQ(rig->Alg().Verify(info), 0);
        EXPECT_TRUE(rig->Host().FailReports().empty());
        for (int e = 0; e < 4; ++e)
            EXPECT_EQ(rig->Alg().m_BitErrorCount[e][0], c.counted[e]) << e + 1;
        if (c.path.version >= 0xF000) {
            uint32_t sum = 0;
            for (uint32_t b : c.bits) sum += b;
            EXPECT_EQ(rig->Alg().m_pdwErrorBitsAllowLeftInBlock[0], int32_t(20 - sum));
        }
    }
}

// A socket over the budget on a per-socket page is reported once for the
// page, at the word that took it over.
TEST_F(DataPath, PerSocketCompareReportsASocketOncePerPage) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.what);
        SetUp();
        g_cfg.perSocket[{0, 3}] = 0xF;
        auto rig = Rig(path);
        g_cfg.progBlocks = 1;
        ImagePageInfo info = Whole(*rig);
        ASSERT_EQ(rig->Alg().Program(info), 0);
        rig->Dut(2).BitFlipsSet(Row(0, 3), 6);
        EXPECT_EQ(rig->Alg().Verify(info), 0);
        const auto& reps = rig->Host().FailReports();
        ASSERT_EQ(reps.size(), 1u);
        EXPECT_EQ(reps[0].op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(reps[0].dutMask, 0x4);
        EXPECT_EQ(reps[0].address >> 12, 0u);
        EXPECT_GE(reps[0].address & 0xFFF, 3u);
    }
}

// With the device's own ECC the spare area is left out of the compare, also
// for a scheme whose count is below the spare size.
TEST_F(DataPath, OnChipEccLeavesTheSpareOut) {
    struct Case {
        const char* what;
        uint32_t words;
    };
    const Case cases[] = {{"whole pages", kPageBytes}, {"main area only", 2048}, {"ten words", 10}};
    for (const Path& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.what) + ": " + c.what);
            SetUp();
            g_cfg.onChipEcc = 15;
            g_cfg.words = c.words;
            auto rig = Rig(path);
            g_cfg.progBlocks = 1;
            ImagePageInfo info = Whole(*rig);
            ASSERT_EQ(rig->Alg().Program(info), 0);
            // Spare bytes changed on the device are not compared.
            for (int k = 0; k < 4; ++k) {
                std::vector<uint8_t> page = rig->Dut(k).PageGet(Row(0, 2));
                page[2100] = 0x00;
                rig->Dut(k).PageSet(Row(0, 2), page);
            }
            EXPECT_EQ(rig->Alg().Verify(info), 0);
            EXPECT_TRUE(rig->Host().FailReports().empty());
        }
    }
}

// Free pages: "Skip Free Pages" leaves every all-0xFF page unprogrammed,
// "Skip Last Free Space" only the run of them that ends a block; pages with
// per-socket data are never free; the second device of the job is
// programmed with the same pages left out, without the scheme being asked
// for the analysis again.
TEST_F(DataPath, FreePagesAreLeftUnprogrammed) {
    auto range = [](uint32_t a, uint32_t b) {
        std::set<uint32_t> s;
        for (uint32_t p = a; p <= b; ++p) s.insert(p);
        return s;
    };
    std::set<uint32_t> b1 = range(40, 63);
    b1.insert(10);
    std::set<uint32_t> b2 = range(40, 62);
    b2.insert(10);
    struct Case {
        const char* what;
        bool freePages, lastFree;
        std::set<uint32_t> skipped[3];  // pages left out of blocks 0, 1, 2
    };
    const Case cases[] = {
        {"Skip Free Pages", true, false, {{3, 7}, b1, b2}},
        {"Skip Last Free Space", false, true, {{}, range(40, 63), {}}},
        {"both", true, true, {{3, 7}, b1, b2}},
    };
    for (const Path& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.what) + ": " + c.what);
            SetUp();
            g_cfg.perSocket[{0, 20}] = 0xF;  // erased per-socket data: never free
            g_cfg.perSocketErased = true;
            g_cfg.progBlocks = 3;
            testsupport::StdNandRigConfig rc;
            rc.fpgaVersion = path.version;
            rc.fpgaRevision = path.revision;
            testsupport::StdNandRig rig(rc);
            rig.Host().SettingSet("Bad block handling type", kProbeId);
            if (c.freePages) rig.Host().SettingSet("Skip Free Pages", 1);
            if (c.lastFree) rig.Host().SettingSet("Skip Last Free Space", 1);
            image_ = MakeImage(3);
            auto erase = [&](uint32_t b, const std::set<uint32_t>& pages) {
                for (uint32_t p : pages)
                    std::memset(&image_[size_t(b) * kBlockBytes + size_t(p) * kPageBytes], 0xFF,
                                kPageBytes);
            };
            erase(0, {3, 7});
            erase(1, b1);
            erase(2, b2);
            rig.Host().ImageSet(image_);
            rig.Alg().Initialize();
            for (int device = 0; device < 2; ++device) {
                SCOPED_TRACE(device == 0 ? "first device" : "second device");
                if (device == 1) {
                    rig.Alg().PowerDown();
                    for (int k = 0; k < 4; ++k)
                        for (uint32_t b = 0; b < 3; ++b) rig.Dut(k).BlockEraseRaw(b);
                }
                rig.Alg().PowerUp();
                g_pageDataCalls = 0;
                ImagePageInfo info = Whole(rig);
                ASSERT_EQ(rig.Alg().Program(info), 0);
                uint32_t programmed = 0;
                for (uint32_t b = 0; b < 3; ++b)
                    for (uint32_t p = 0; p < kPages; ++p) {
                        const bool written = rig.Dut(1).PageWritten(Row(b, p));
                        EXPECT_EQ(written, !c.skipped[b].count(p))
                            << "block " << b << " page " << p;
                        programmed += written ? 1 : 0;
                    }
                EXPECT_TRUE(rig.Dut(1).PageWritten(Row(0, 20)));
                // One call per page for programming; the first device also
                // had the analysis ask for every page once.
                EXPECT_EQ(g_pageDataCalls, programmed + (device == 0 ? 3 * kPages : 0u));
            }
        }
    }
}

// A device that stays busy, with the host answering its report with stop:
// each operation ends with its own failure result, and only the busy
// socket is reported.
TEST_F(DataPath, ABusyDeviceEndsEachOperationWithItsFailureResult) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.what);
        SetUp();
        auto rig = Rig(path);
        ImagePageInfo info = Whole(*rig);
        ASSERT_EQ(rig->Alg().Program(info), 0);
        rig->Dut(1).StuckBusySet(true);
        rig->Host().FailAnswerSet(0);
        struct Op {
            const char* what;
            std::function<int()> run;
            int result;
        };
        std::vector<uint8_t> back(image_.size(), 0);
        ImagePageInfo readInfo = info;
        readInfo.beg_data_p = back.data();
        readInfo.end_data_p = back.data() + back.size() - 1;
        const Op ops[] = {
            {"program (its reset fails)", [&] { return rig->Alg().Program(info); }, 6},
            {"verify", [&] { return rig->Alg().Verify(info); }, 11},
            {"read", [&] { return rig->Alg().Read(readInfo); }, 12},
            {"blank check", [&] { return rig->Alg().BlankCheck(); }, 3},
            {"erase", [&] { return rig->Alg().Erase(); }, 10},
        };
        for (const Op& op : ops) {
            SCOPED_TRACE(op.what);
            rig->Host().FailReportClear();
            rig->Host().SktModeSet(1);  // every operation starts on all sockets
            EXPECT_EQ(op.run(), op.result);
            ASSERT_FALSE(rig->Host().FailReports().empty());
            for (const auto& r : rig->Host().FailReports()) EXPECT_EQ(r.dutMask, 0x02);
        }
    }
}

// The state machine's compare of a page is collected when the next page
// with data is prepared, or at the end of the block: the report names the
// page compared, the debug line the page being prepared (64 at the end).
TEST_F(DataPath, StateMachineCompareFailureNamesTheComparedPage) {
    struct Case {
        const char* what;
        uint32_t flipped;
        std::set<std::pair<uint32_t, uint32_t>> nullPages;
        const char* debug;
    };
    const Case cases[] = {
        {"the next page", 4, {}, "Verify fail, blk 1, page 5\n"},
        {"a page without data between", 4, {{1, 5}}, "Verify fail, blk 1, page 6\n"},
        {"the block's last page", 63, {}, "Verify fail, blk 1, page 64\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_cfg.progBlocks = 2;
        auto rig = Rig(kPaths[1]);
        ImagePageInfo info = Whole(*rig);
        ASSERT_EQ(rig->Alg().Program(info), 0);
        g_cfg.nullPages = c.nullPages;
        rig->Dut(2).BitFlipsSet(Row(1, c.flipped), 1);
        sim::ose::DebugOutputClear();
        EXPECT_EQ(rig->Alg().Verify(info), 0);
        ASSERT_EQ(rig->Host().FailReports().size(), 1u);
        EXPECT_EQ(rig->Host().FailReports()[0].dutMask & 0xF, 0x4);
        EXPECT_EQ(rig->Host().FailReports()[0].address, (1u << 12) | c.flipped);
        EXPECT_TRUE(sim::ose::DebugOutputContains(c.debug)) << sim::ose::DebugOutput();
    }
}

// A new Initialize clears the free-page maps and starts the analysis again
// from the lowest block: a job whose walk reached block 2 leaves nothing
// behind that keeps the next job from analysing its block 0.
TEST_F(DataPath, ANewInitializeStartsTheFreePageAnalysisAgain) {
    SetUp();
    g_cfg.progBlocks = 3;
    testsupport::StdNandRig rig;
    rig.Host().SettingSet("Bad block handling type", kProbeId);
    rig.Host().SettingSet("Skip Free Pages", 1);
    image_ = MakeImage(5);
    for (uint32_t p : {3u, 7u}) std::memset(&image_[size_t(p) * kPageBytes], 0xFF, kPageBytes);
    rig.Host().ImageSet(image_);
    rig.Alg().Initialize();
    rig.Alg().PowerUp();
    ImagePageInfo info = Whole(rig);
    info.start_sector = 2;
    info.num_sectors = 1;
    ASSERT_EQ(rig.Alg().Program(info), 0);
    EXPECT_EQ(rig.Alg().m_FreePageMark, 2u);

    rig.Alg().PowerDown();
    rig.Alg().Initialize();
    EXPECT_EQ(rig.Alg().m_FreePageMark, 0u);
    rig.Alg().PowerUp();
    info = Whole(rig);
    info.num_sectors = 1;
    ASSERT_EQ(rig.Alg().Program(info), 0);
    for (uint32_t p = 0; p < kPages; ++p)
        EXPECT_EQ(rig.Dut(0).PageWritten(Row(0, p)), p != 3 && p != 7) << "page " << p;
}

// A failure answered with stop on the state machine: the page started
// before the answer still completes, the block program returns with no
// device busy, and nothing is written after that page.
TEST_F(DataPath, AStopOnTheStateMachineLeavesItIdle) {
    for (const Path& path : kSmPaths) {
        SCOPED_TRACE(path.what);
        SetUp();
        auto rig = Rig(path);
        rig->Host().FailAnswerSet(0);
        rig->Dut(2).ProgramFailSet(Row(1, 7));
        ImagePageInfo info = Whole(*rig);
        // The block program itself ...
        StdNand& alg = rig->Alg();
        ASSERT_EQ(alg.ResetDevice(), 0);
        alg.m_nand_api_p->PinSet(alg.m_pinCE, PIN_LEVEL_LOW);
        alg.m_nand_api_p->SM_Clear();
        alg.m_nand_api_p->SM_SetInterleavedVerify(false);
        uint32_t devBlk[4] = {1, 1, 1, 1};
        EXPECT_NE(alg.ProgramBlock_SM(info, 1, devBlk), 0);
        for (int k = 0; k < 4; ++k) EXPECT_FALSE(rig->Dut(k).Busy()) << "DUT " << k + 1;
        const auto& reps = rig->Host().FailReports();
        ASSERT_EQ(reps.size(), 1u);
        EXPECT_EQ(reps[0].dutMask & 0xF, 0x4);
        EXPECT_EQ(reps[0].address, (1u << 12) | 8);
        // ... and so does the whole program.
        rig->Host().FailReportClear();
        rig->Dut(2).FaultsClear();
        rig->Dut(2).ProgramFailSet(Row(2, 7));
        EXPECT_EQ(alg.Program(info), 6);
        EXPECT_EQ(rig->Fpga().Peek(alg.m_nand_api_p->m_SM_CTRL_REG) & 0xFF, 0u);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FALSE(rig->Dut(k).Busy()) << "DUT " << k + 1;
            // Page 8 was under way when the failure of page 7 was read.
            EXPECT_TRUE(rig->Dut(k).PageWritten(Row(2, 8))) << "DUT " << k + 1;
            EXPECT_FALSE(rig->Dut(k).PageWritten(Row(2, 9))) << "DUT " << k + 1;
        }
    }
}

// Block and chip budgets need the accelerated FPGA: the bit-driven verify
// refuses them; the state machine takes them.
TEST_F(DataPath, BlockAndChipBudgetsAreRefusedOnTheBitDrivenPath) {
    struct Case {
        const char* what;
        uint32_t perChip;
        int perBlock;
        const char* message;
    };
    const Case cases[] = {
        {"per chip", 5, -1, "Error bits allowed per chip not supported on VELT"},
        {"per block", 0, 10, "TotallyErrorBitsAllowedInBlock not supported on VELT"},
    };
    for (const Path& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.what) + ": " + c.what);
            SetUp();
            g_cfg.errPerBlock = c.perBlock;
            std::map<std::string, uint32_t> settings;
            if (c.perChip) settings["Error bits allowed per chip"] = c.perChip;
            auto rig = Rig(path, settings);
            g_cfg.progBlocks = 1;
            ImagePageInfo info = Whole(*rig);
            ASSERT_EQ(rig->Alg().Program(info), 0);
            if (path.version >= 0xF000) {
                EXPECT_EQ(rig->Alg().Verify(info), 0);
                continue;
            }
            try {
                rig->Alg().Verify(info);
                ADD_FAILURE() << "no error";
            } catch (const ProgAPIError& e) {
                EXPECT_EQ(e.code, host_error::kAlgInternal);
                EXPECT_EQ(e.message, c.message);
                EXPECT_EQ(e.file, "stdnand");
            }
        }
    }
}

// The device operations before Initialize: an internal-check error, nothing
// touched.
TEST_F(DataPath, ImageOperationsBeforeInitializeAreRefused) {
    testsupport::StdNandRig rig;
    image_ = MakeImage(1);
    rig.Host().ImageSet(image_);
    ImagePageInfo info = Whole(rig);
    const std::function<int()> ops[] = {
        [&] { return rig.Alg().Program(info); }, [&] { return rig.Alg().Verify(info); },
        [&] { return rig.Alg().Read(info); }, [&] { return rig.Alg().Erase(); },
        [&] { return rig.Alg().BlankCheck(); }};
    for (const auto& op : ops) {
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (const ProgAPIError& e) {
            EXPECT_EQ(e.code, 32u);
            EXPECT_EQ(e.message, "not intialized");
        }
    }
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rig.Dut(k).Stats().commands, 0u);
}

// The allowances applied to the state machine's failure mask with the
// controller's counts: no counts leave the mask as it is; a socket the
// machine failed for another reason is not examined; pages of 1 to 4 bit
// errors are counted by their number of errors, 5 and more are not.
TEST_F(DataPath, FailMasksAgainstTheControllersCounts) {
    struct Case {
        const char* what;
        uint16_t mask;
        uint32_t status;  // bit-error result: a byte per DUT
        uint16_t result;
        int counted;  // statistics row of DUT 2 that goes up, -1 none
    };
    const Case cases[] = {
        {"no counts: the mask as it came", 0x13, 0x00000000, 0x13, -1},
        {"failed otherwise: not examined", 0x11, 0x00000001, 0x11, -1},
        {"one bit", 0x02, 0x00000100, 0x00, 0},
        {"four bits", 0x02, 0x00000400, 0x00, 3},
        {"five bits", 0x02, 0x00000500, 0x00, -1},
        {"eleven bits over the page budget", 0x02, 0x00000B00, 0x02, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        auto rig = Rig(kSmPaths[0]);
        StdNand& alg = rig->Alg();
        alg.m_BlkPageErrorBitsAllowed = 10;
        rig->Fpga().Poke(alg.m_nand_api_p->m_SM_BITERR_REG, c.status);
        EXPECT_EQ(alg.ProcessVerifyBitFail(1, 2, c.mask, nullptr), c.result);
        for (int e = 0; e < 4; ++e) {
            EXPECT_EQ(alg.m_BitErrorCount[e][1], e == c.counted ? 1u : 0u) << e + 1;
            EXPECT_EQ(alg.m_BitErrorCount[e][0], 0u) << e + 1;
        }
    }
}

// "Verify Level" 50: the state machine compares the first half of every
// block's pages; the bit-driven verify compares them all.
TEST_F(DataPath, VerifyLevelHalvesTheStateMachinesPages) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.what);
        SetUp();
        auto rig = Rig(path, {{"Verify Level", 50}});
        g_cfg.progBlocks = 1;
        ImagePageInfo info = Whole(*rig);
        ASSERT_EQ(rig->Alg().Program(info), 0);
        rig->Dut(0).BitFlipsSet(Row(0, 10), 1);
        rig->Dut(1).BitFlipsSet(Row(0, 40), 1);
        EXPECT_EQ(rig->Alg().Verify(info), 0);
        std::vector<std::pair<int, uint32_t>> got;
        for (const auto& r : rig->Host().FailReports())
            got.emplace_back(r.dutMask & 0xF, r.address);
        std::vector<std::pair<int, uint32_t>> want = {{0x1, 10}};
        if (path.version < 0xF000) want.push_back({0x2, 40});
        EXPECT_EQ(got, want);
    }
}

// A compare failure the host answers with stop ends Verify with the verify
// failure result, on either path and for pages shared by all sockets or
// handed out per socket.
TEST_F(DataPath, AVerifyFailureAnsweredWithStopEndsVerifyWithItsResult) {
    for (const Path& path : kPaths) {
        for (bool perSocket : {false, true}) {
            SCOPED_TRACE(std::string(path.what) +
                         (perSocket ? ", per-socket page" : ", shared page"));
            SetUp();
            if (perSocket) g_cfg.perSocket[{2, 9}] = 0xF;
            auto rig = Rig(path);
            ImagePageInfo info = Whole(*rig);
            ASSERT_EQ(rig->Alg().Program(info), 0);
            rig->Dut(1).BitFlipsSet(Row(2, 9), 1);
            rig->Host().FailAnswerSet(0);
            EXPECT_EQ(rig->Alg().Verify(info), 11);
            EXPECT_EQ(rig->Host().FailReports().size(), 1u);
            if (rig->Host().FailReports().size() != 1u) continue;
            EXPECT_EQ(rig->Host().FailReports()[0].op, AlgorithmTypes::VERIFY);
            EXPECT_EQ(rig->Host().FailReports()[0].dutMask & 0xF, 0x2);
            EXPECT_EQ(rig->Host().FailReports()[0].address >> 12, 2u);
        }
    }
}

// The status of the walk's very last page program is checked after the walk:
// a failure there is reported for its socket, and a stop answer ends Program
// with the program failure result.
TEST_F(DataPath, AFailureOnTheLastPageOfTheLastBlockIsReported) {
    struct Case {
        const char* what;
        uint8_t answer;
        int result;
    };
    const Case cases[] = {{"the host goes on", 1, 0}, {"the host stops", 0, 6}};
    for (const Path& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.what) + ", " + c.what);
            SetUp();
            auto rig = Rig(path);
            ImagePageInfo info = Whole(*rig);
            rig->Dut(2).ProgramFailSet(Row(kImageBlocks - 1, kPages - 1));
            rig->Host().FailAnswerSet(c.answer);
            EXPECT_EQ(rig->Alg().Program(info), c.result);
            EXPECT_EQ(rig->Host().FailReports().size(), 1u);
            if (rig->Host().FailReports().size() != 1u) continue;
            EXPECT_EQ(rig->Host().FailReports()[0].op, AlgorithmTypes::PROGRAM);
            EXPECT_EQ(rig->Host().FailReports()[0].dutMask & 0xF, 0x4);
        }
    }
}

// Two image blocks never share a physical block: when a socket's translation
// names one physical block for two logical blocks that both carry data, that
// socket is reported once, before the second block's data reach it, with the
// physical block as the address and the second logical block as the data,
// and the event log names both. A block of erased pages may share (it adds
// nothing), and the other sockets are not judged by it.
TEST_F(DataPath, TwoImageBlocksOnOnePhysicalBlockFailThatSocketAlone) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.what);
        SetUp();
        g_cfg.place[{2, 1}] = 1;  // DUT 2: logical 2 onto logical 1's block
        g_cfg.place[{3, 2}] = 2;  // DUT 3: logical 3 (erased) onto logical 2's block
        auto rig = Rig(path);
        std::vector<uint8_t> img = image_;
        std::fill(img.begin() + 3 * size_t(kBlockBytes), img.begin() + 4 * size_t(kBlockBytes),
                  0xFF);
        rig->Host().ImageSet(img);
        ImagePageInfo info = Whole(*rig);
        EXPECT_EQ(rig->Alg().Program(info), 0);
        const auto& reps = rig->Host().FailReports();
        ASSERT_EQ(reps.size(), 1u);
        EXPECT_EQ(reps[0].op, AlgorithmTypes::PROGRAM);
        EXPECT_EQ(reps[0].dutMask, 0x2);
        EXPECT_EQ(reps[0].address, 1u);
        EXPECT_EQ(reps[0].data, 2u);
        EXPECT_TRUE(rig->Host().EventLogContains("logical blocks 1 and 2 both translate to phy"));
        // The first block's data stand on that socket (the rig's host keeps
        // the socket switched on, so its block holds what came after it too).
        EXPECT_TRUE(rig->Dut(0).PageGet(Row(2, 0)) == ImagePage(2, 0));
        EXPECT_TRUE(rig->Dut(2).PageGet(Row(2, 0)) == ImagePage(2, 0));
    }
}
