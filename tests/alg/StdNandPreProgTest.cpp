// The scheme's pre-programmed blocks: written and verified by the algorithm
// itself from the image (or as erased bytes beyond it), with the host's
// program flag of each block it took over switched off until the next
// power-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "tests/support/StdNandRig.h"

namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kImageBlocks = 3;

// Pre-programmed block i is logical block g_blocks[i], placed at device
// block 1000 + i in every socket.
std::vector<int> g_blocks;
class PreProbe : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<PreProbe>(p, 0); }
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    }
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    int BadBlocksReadNotify() override { return 0; }
    uint32_t GetNumBlocksPreProg() override { return static_cast<uint32_t>(g_blocks.size()); }
    int GetPreProgBlock(uint32_t index, uint32_t* block) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) block[s] = 1000 + index;
        return g_blocks[index];
    }
};
constexpr uint32_t kPreProbeId = 904;
BB_SCHEME_REGISTER("Pre-programmed probe", "tests/alg/StdNandPreProgTest", kPreProbeId,
                   PreProbe::Construct);

std::vector<uint8_t> BlockOf(sim::NandDevice& d, uint32_t block) {
    std::vector<uint8_t> out;
    for (uint32_t p = 0; p < kPages; ++p) {
        const auto page = d.PageGet(block * kPages + p);
        out.insert(out.end(), page.begin(), page.end());
    }
    return out;
}

// Every page's main bytes a pattern of its block and page; spare bytes erased.
std::vector<uint8_t> PatternImage(uint32_t blocks) {
    std::vector<uint8_t> img(size_t(blocks) * kBlockBytes, 0xFF);
    for (size_t pg = 0; pg < size_t(blocks) * kPages; ++pg)
        for (uint32_t i = 0; i < 2048; ++i)
            img[pg * kPageBytes + i] = static_cast<uint8_t>(pg * 31 + i * 7);
    return img;
}

bool Untouched(sim::NandDevice& d, uint32_t block) {
    for (uint32_t p = 0; p < kPages; ++p)
        if (d.PageWritten(block * kPages + p)) return false;
    return true;
}

class PreProg : public ::testing::Test {
protected:
    void Start(testsupport::StdNandRig& rig, std::vector<int> blocks,
               const char* imageSize = nullptr) {
        g_blocks = std::move(blocks);
        image_ = PatternImage(kImageBlocks);
        rig.Host().SettingSet("Bad block handling type", kPreProbeId);
        rig.Host().ImageSet(image_);
        if (imageSize) rig.Host().InfoStrSet(18, imageSize);
        rig.Alg().Initialize();
        rig.Alg().PowerUp();
    }
    std::vector<uint8_t> ImageBlock(uint32_t b) const {
        return std::vector<uint8_t>(image_.begin() + size_t(b) * kBlockBytes,
                                    image_.begin() + size_t(b + 1) * kBlockBytes);
    }
    std::vector<uint8_t> image_;
};

TEST_F(PreProg, BlocksInsideTheImageAreTakenOverAndThoseBeyondWrittenErased) {
    testsupport::StdNandRig rig;
    // Logical 1 inside the image; logical 10 beyond it; logical 2 inside,
    // but the host does not program it.
    Start(rig, {1, 10, 2});
    rig.Host().BlockFlagSet(1, 2, 0);
    const uint64_t held = rig.Host().MemBytesInUse();
    EXPECT_EQ(rig.Alg().PreProgVeriBlocks(), 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(BlockOf(rig.Dut(k), 1000), ImageBlock(1)) << "DUT " << k;
        // An all-0xFF page is programmed, which leaves the block erased.
        EXPECT_EQ(BlockOf(rig.Dut(k), 1001), std::vector<uint8_t>(kBlockBytes, 0xFF));
        EXPECT_TRUE(Untouched(rig.Dut(k), 1002));
        EXPECT_TRUE(Untouched(rig.Dut(k), 1));
    }
    EXPECT_EQ(rig.Host().FlagGet(1, 1), 0);   // the main pass leaves block 1 alone
    EXPECT_EQ(rig.Host().FlagGet(1, 10), 0);  // beyond the image: never asked, never changed
    EXPECT_EQ(rig.Host().FlagGet(1, 2), 0);
    EXPECT_EQ(rig.Alg().m_pPreProgBlocks[0], 1);
    EXPECT_EQ(rig.Alg().m_pPreProgBlocks[1], 0);
    EXPECT_EQ(rig.Alg().m_pPreProgBlocks[2], 0);
    EXPECT_TRUE(rig.Host().FailReports().empty());
    EXPECT_TRUE(rig.Host().EventLogContains("PreProgVeriBlocks() LogicBlock 1, ImageSize 0x63000"));
    EXPECT_EQ(rig.Host().MemBytesInUse(), held);

    // The next power cycle gives the host its flag back.
    rig.Alg().PowerDown();
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.Host().FlagGet(1, 1), 1);
    EXPECT_EQ(rig.Alg().m_pPreProgBlocks[0], 0);
}

// With a host block offset the pass asks, clears and gives back the flag at
// the place the program walk asks it, not at the bare block number.
TEST_F(PreProg, FlagsFollowTheHostBlockOffset) {
    testsupport::StdNandRig rig;
    Start(rig, {1});
    rig.Alg().m_HostBlockOffset = 5;
    rig.Host().BlockFlagSet(1, 6, 1);
    rig.Host().BlockFlagSet(1, 1, 0);
    EXPECT_EQ(rig.Alg().PreProgVeriBlocks(), 0);
    EXPECT_EQ(BlockOf(rig.Dut(0), 1000), ImageBlock(1));
    EXPECT_EQ(rig.Host().FlagGet(1, 6), 0);
    EXPECT_EQ(rig.Host().FlagGet(1, 1), 0);
    rig.Alg().PowerDown();
    rig.Alg().PowerUp();
    EXPECT_EQ(rig.Host().FlagGet(1, 6), 1);
    EXPECT_EQ(rig.Host().FlagGet(1, 1), 0);
}

TEST_F(PreProg, BlockTheImageEndsInKeepsItsImageBytes) {
    testsupport::StdNandRig rig;
    // The host's image size ends 1000 bytes into logical block 2.
    const uint32_t size = 2 * kBlockBytes + 1000;
    Start(rig, {2}, std::to_string(size).c_str());
    EXPECT_EQ(rig.Alg().PreProgVeriBlocks(), 0);
    std::vector<uint8_t> want(kBlockBytes, 0xFF);
    std::copy(image_.begin() + 2 * kBlockBytes, image_.begin() + size, want.begin());
    EXPECT_EQ(BlockOf(rig.Dut(0), 1000), want);
    EXPECT_EQ(rig.Host().FlagGet(1, 2), 0);
}

TEST_F(PreProg, NoPreProgrammedBlocksLeaveTheDevicesAlone) {
    testsupport::StdNandRig rig;
    Start(rig, {});
    const uint64_t commands = rig.Dut(0).Stats().commands;
    EXPECT_EQ(rig.Alg().PreProgVeriBlocks(), 0);
    EXPECT_EQ(rig.Dut(0).Stats().commands, commands);
}

TEST_F(PreProg, HostFailures) {
    struct Case {
        const char* what;
        const char* imageSize;
        int64_t memFailAfter;
        uint32_t code;
        const char* message;
    };
    const Case cases[] = {
        {"an image size that is no number", "twelve", -1, 553, nullptr},
        {"no memory for the block buffer", nullptr, 0, 553, "No Enough Memory!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::StdNandRig rig;
        Start(rig, {1}, c.imageSize);
        rig.Host().MemFailAfterSet(c.memFailAfter);
        EXPECT_ANY_THROW(rig.Alg().PreProgVeriBlocks());
        ASSERT_FALSE(rig.Host().Errors().empty());
        EXPECT_EQ(rig.Host().Errors().back().code, c.code);
        if (c.message) {
            EXPECT_EQ(rig.Host().Errors().back().message, c.message);
        }
        EXPECT_TRUE(Untouched(rig.Dut(0), 1000));
    }
}

TEST_F(PreProg, VerifyFailureOfAPreProgrammedBlock) {
    testsupport::StdNandRig rig;
    Start(rig, {1});
    rig.Dut(2).BitFlipsSet(1000 * kPages + 3, 2);
    rig.Host().FailAnswerSet(0);
    EXPECT_EQ(rig.Alg().PreProgVeriBlocks(), 11);
}

// A program failure in a pre-programmed block: the block is verified all
// the same, so the page that failed is also reported by the compare, and a
// stop answer ends the pass with the verify's result.
TEST_F(PreProg, AProgramFailureIsFollowedByTheBlocksVerify) {
    struct Case {
        const char* what;
        uint8_t answer;
        int result;
    };
    const Case cases[] = {{"the host goes on", 1, 0}, {"the host stops", 0, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::StdNandRig rig;
        Start(rig, {1});
        rig.Dut(2).ProgramFailSet(1000 * kPages + 3);
        rig.Host().FailAnswerSet(c.answer);
        EXPECT_EQ(rig.Alg().PreProgVeriBlocks(), c.result);
        std::vector<std::pair<AlgorithmTypes::DEV_OP_E, uint32_t>> got;
        for (const auto& r : rig.Host().FailReports()) {
            EXPECT_EQ(r.dutMask, 0x04);
            got.emplace_back(r.op, r.address);
        }
        // The program failure shows at the next page's start.
        const std::vector<std::pair<AlgorithmTypes::DEV_OP_E, uint32_t>> want = {
            {AlgorithmTypes::PROGRAM, (1u << 12) | 4}, {AlgorithmTypes::VERIFY, (1u << 12) | 3}};
        EXPECT_EQ(got, want);
    }
}

// A failed pass ends the first program of the power cycle with its result
// before any image block is written, and the first-program steps stay due:
// the next program runs them again (the block the pass took over is then
// left out, its flag being off).
TEST_F(PreProg, AFailedPassEndsTheFirstProgramBeforeAnyImageBlock) {
    testsupport::StdNandRig rig;
    Start(rig, {1});
    rig.Dut(2).BitFlipsSet(1000 * kPages + 3, 2);
    rig.Host().FailAnswerSet(0);
    auto reqs = rig.Host().ImageRequests(0);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(rig.Alg().Program(reqs[0]), 11);
    EXPECT_EQ(rig.Alg().m_FirstOpFlags & 1, 1);
    for (int k = 0; k < 4; ++k)
        for (uint32_t b = 0; b < kImageBlocks; ++b)
            EXPECT_TRUE(Untouched(rig.Dut(k), b)) << k << "/" << b;

    rig.Host().FailAnswerSet(1);
    rig.Host().FailReportClear();
    const uint64_t programsBefore = rig.Dut(0).Stats().programs;
    EXPECT_EQ(rig.Alg().Program(reqs[0]), 0);
    EXPECT_EQ(rig.Alg().m_FirstOpFlags & 1, 0);
    EXPECT_GT(rig.Dut(0).Stats().programs, programsBefore);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(BlockOf(rig.Dut(k), 0), ImageBlock(0)) << k;
        EXPECT_TRUE(Untouched(rig.Dut(k), 1)) << k;
        EXPECT_EQ(BlockOf(rig.Dut(k), 2), ImageBlock(2)) << k;
    }
}

}  // namespace

// A job that flags only some blocks for erasing: the erase also clears the
// device block where a flagged logical block's pre-programmed copy lies, and
// leaves the blocks nobody flagged or placed alone.
TEST_F(PreProg, EraseCoversWhereAFlaggedBlocksPreProgrammedCopyLies) {
    testsupport::StdNandRig rig;
    Start(rig, {1, 2});
    std::vector<uint8_t> page(kPageBytes, 0x5A);
    page[2048] = 0xFF;  // no bad-block mark
    for (int k = 0; k < 4; ++k)
        for (uint32_t b : {999u, 1000u, 1001u}) rig.Dut(k).PageSet(b * kPages + 5, page);
    rig.Host().FlagSetAll(0, 0);
    rig.Host().BlockFlagSet(0, 1, 1);  // logical block 1, pre-programmed at block 1000
    EXPECT_EQ(rig.Alg().Erase(), 0);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FALSE(rig.Dut(k).PageWritten(1000 * kPages + 5)) << "DUT " << k;
        for (uint32_t b : {999u, 1001u}) EXPECT_TRUE(rig.Dut(k).PageWritten(b * kPages + 5)) << b;
    }
}

// A block whose program raises (here: the data file carries a bad-block mark
// in it) ends the pass with its error, and the pass's block buffer goes back
// to the host all the same.
TEST_F(PreProg, ARaisingBlockProgramGivesTheBufferBack) {
    testsupport::StdNandRig rig;
    g_blocks = {1};
    image_ = PatternImage(kImageBlocks);
    image_[size_t(1) * kBlockBytes + 2048] = 0x00;  // block 1, page 0: spare byte 0
    rig.Host().SettingSet("Bad block handling type", kPreProbeId);
    rig.Host().ImageSet(image_);
    rig.Alg().Initialize();
    rig.Alg().PowerUp();
    const uint64_t held = rig.Host().MemBytesInUse();
    EXPECT_ANY_THROW(rig.Alg().PreProgVeriBlocks());
    ASSERT_FALSE(rig.Host().Errors().empty());
    EXPECT_EQ(rig.Host().Errors().back().message.rfind(
                  "Datafile has invalid bad block mark: blk=1, page=0", 0),
              0u);
    EXPECT_EQ(rig.Host().MemBytesInUse(), held);
}
