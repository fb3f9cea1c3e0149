// Whole jobs that erase and blank-check through the runner: the devices are
// programmed first, then erased, and read back from the devices themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/Demo.h"
#include "sim/runner/JobRun.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;

struct Path {
    const char* name;
    uint32_t version, revision;
};
const Path kPaths[] = {{"standard", 8, 0}, {"state machine", 0xF116, 4}, {"streamed", 0xF117, 1}};

Job BaseJob(const Path& path, std::vector<OpKind> ops) {
    Job job;
    job.fpgaGiven = true;
    job.fpgaVersion = path.version;
    job.fpgaRevision = path.revision;
    job.Set("Bad block handling type", kDemoScheme);
    job.image = DemoImage(4);
    // Factory bad blocks away from the image's blocks, one in the device's
    // tail that is erased without asking the host.
    job.factoryBad[0] = {1000};
    job.factoryBad[2] = {700, 2047};
    job.factoryBad[3] = {2030};
    job.ops = std::move(ops);
    return job;
}

bool Erased(const std::vector<uint8_t>& block) {
    return std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0xFF; });
}

bool Marked(JobRun& run, int socket, uint32_t block) {
    std::vector<uint8_t> got;
    run.BlockBytes(socket, block, got);
    for (uint32_t p : {0u, 1u, kPages - 1})
        if (got[p * kPageBytes + 2048] != 0x00) return false;
    return true;
}

}  // namespace

TEST(JobErase, EraseRestoresEveryProgrammedBlockAndKeepsFactoryMarks) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        Job job =
            BaseJob(path, {OpKind::IdCheck, OpKind::Program, OpKind::Erase, OpKind::BlankCheck});
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << r.failure;
        EXPECT_EQ(r.Op("erase")->result, 0);
        EXPECT_EQ(r.Op("blankcheck")->result, 0);
        EXPECT_TRUE(r.failReports.empty());
        std::vector<uint8_t> got;
        for (int s = 1; s <= kSockets; ++s) {
            for (uint32_t b = 0; b < run.DeviceBlocks(); ++b) {
                const bool bad =
                    std::count(job.factoryBad[s - 1].begin(), job.factoryBad[s - 1].end(), b) != 0;
                if (bad) {
                    EXPECT_TRUE(Marked(run, s, b)) << "socket " << s << " block " << b;
                } else if (b < 8 || b >= 2000) {
                    run.BlockBytes(s, b, got);
                    EXPECT_TRUE(Erased(got)) << "socket " << s << " block " << b;
                }
            }
        }
    }
}

TEST(JobErase, InjectedEraseFailureFailsThatSocket) {
    struct Case {
        const char* what;
        uint8_t answer;
        int result;
    };
    const Case cases[] = {{"the host goes on with the others", 1, 0},
                          {"the host stops the erase", 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = BaseJob(kPaths[0], {OpKind::IdCheck, OpKind::Erase});
        Fault f;
        f.kind = Fault::EraseFail;
        f.socket = 2;
        f.block = 2;
        job.faults = {f};
        job.failReportAnswer = c.answer;
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_NE(r.Op("erase"), nullptr);
        EXPECT_EQ(r.Op("erase")->result, c.result);
        ASSERT_EQ(r.failReports.size(), 1u);
        EXPECT_EQ(r.failReports[0].op, uint32_t(AlgorithmTypes::ERASE));
        EXPECT_EQ(r.failReports[0].sockets, std::vector<int>{2});
        EXPECT_EQ(r.failReports[0].address, 2u << 12);
        for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(r.SocketPassed(s), s != 2) << "socket " << s;
        EXPECT_EQ(r.ExitStatus(), 1);
    }
}

TEST(JobBlankCheck, OneProgrammedByteFailsTheCheckUntilTheErase) {
    struct Case {
        const char* what;
        std::vector<OpKind> ops;
        int result;
    };
    const Case cases[] = {
        {"programmed, then checked", {OpKind::Program, OpKind::BlankCheck}, 3},
        {"programmed, erased, then checked",
         {OpKind::Program, OpKind::Erase, OpKind::BlankCheck},
         0},
    };
    for (const Path& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ", " + c.what);
            Job job = BaseJob(path, c.ops);
            // An erased image with one byte of block 2, page 17 programmed.
            std::fill(job.image.begin(), job.image.end(), 0xFF);
            job.image[2 * kBlockBytes + 17 * kPageBytes + 100] = 0x7F;
            job.failReportAnswer = 0;
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_NE(r.Op("blankcheck"), nullptr) << r.failure;
            EXPECT_EQ(r.Op("blankcheck")->result, c.result);
            if (c.result != 0) {
                ASSERT_FALSE(r.failReports.empty());
                EXPECT_EQ(r.failReports[0].op, uint32_t(AlgorithmTypes::BLANKCHECK));
                EXPECT_EQ(r.failReports[0].address >> 12, 2u);
                EXPECT_EQ(r.ExitStatus(), 1);
            } else {
                EXPECT_TRUE(r.failReports.empty());
                EXPECT_EQ(r.ExitStatus(), 0);
            }
        }
    }
}

// Socket 1's bad blocks 2 and 5 push the image's blocks 6 and 7 to device
// blocks 8 and 9 there. The erase after the program must clear them too, so
// the blank check that follows passes in every socket.
TEST(JobErase, EraseClearsTheBlocksTheSkipPlacementMovedTheImageTo) {
    for (const Path& path : {kPaths[0], kPaths[1]}) {
        SCOPED_TRACE(path.name);
        Job job = BaseJob(path, {OpKind::Program, OpKind::Erase, OpKind::BlankCheck});
        job.image = DemoImage(8);
        job.factoryBad = {};
        job.factoryBad[0] = {2, 5};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_NE(r.Op("blankcheck"), nullptr) << r.failure;
        EXPECT_EQ(r.Op("erase")->result, 0);
        EXPECT_EQ(r.Op("blankcheck")->result, 0);
        EXPECT_TRUE(r.failReports.empty());
        std::vector<uint8_t> got;
        for (uint32_t b : {8u, 9u}) {
            run.BlockBytes(1, b, got);
            EXPECT_TRUE(Erased(got)) << "block " << b;
        }
        EXPECT_EQ(r.ExitStatus(), 0);
    }
}

// Devices that already hold data: the erase before the program clears every
// block the image lands on, also socket 1's blocks 8 and 9 that its bad
// blocks 2 and 5 push the image's last two blocks to, so the verify passes
// on every socket and those blocks hold the image, not old data ANDed in.
TEST(JobErase, EraseBeforeProgramClearsOldDataWhereTheImageLands) {
    std::vector<uint8_t> old(size_t(12) * kBlockBytes, 0xFF);
    for (size_t i = 0; i < old.size(); ++i)
        if (i % kPageBytes < 2048) old[i] = static_cast<uint8_t>(i * 31 + 7);
    for (const Path& path : {kPaths[0], kPaths[1]}) {
        SCOPED_TRACE(path.name);
        Job job = BaseJob(path, {OpKind::Erase, OpKind::Program, OpKind::Verify});
        job.image = DemoImage(8);
        job.factoryBad = {};
        job.factoryBad[0] = {2, 5};
        for (int s = 1; s <= kSockets; ++s) job.DeviceHolds(s, 0, old);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_NE(r.Op("verify"), nullptr) << r.failure;
        EXPECT_EQ(r.Op("verify")->result, 0);
        EXPECT_TRUE(r.failReports.empty());
        for (int s = 1; s <= kSockets; ++s) EXPECT_TRUE(r.SocketPassed(s)) << "socket " << s;
        std::vector<uint8_t> got;
        for (uint32_t l : {6u, 7u}) {
            run.BlockBytes(1, l + 2, got);
            EXPECT_TRUE(
                std::equal(got.begin(), got.end(), job.image.begin() + size_t(l) * kBlockBytes))
                << "image block " << l;
        }
    }
}
