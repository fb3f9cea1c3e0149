// Whole program jobs through the runner: what lands on the simulated
// devices is read back from the devices themselves, not from the
// algorithm's maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "sim/Platform.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/Demo.h"
#include "sim/runner/JobRun.h"
#include "tests/support/NthGood.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kSkipBadBlocks = kDemoScheme;

// The physical block the skip scheme gives logical block i: the i-th good one.
std::vector<uint32_t> SkipPlacement(const std::vector<uint32_t>& bad, uint32_t blocks) {
    std::vector<uint32_t> out;
    // With blocks 2 and 5 bad, twelve logical blocks go to 0, 1, 3, 4, 6 and on up to 13.
    for (uint32_t i = 0; i < blocks; ++i) out.push_back(testsupport::NthGood(bad, i));
    return out;
}

// The page paths: the bit-driven one of the standard FPGA, the accelerated
// FPGA's state machine, and the streamed one of the Quickline FPGA.
// A program failure is found when the next page is about to start; the
// bit-driven and state-machine paths then name that next page in their
// report, the streamed path the failing page itself.
struct Path {
    const char* name;
    uint32_t version, revision;
    uint32_t reportedPageAfter;  // the page a report names for a failure of page p: p + this
};
const Path kPaths[] = {
    {"standard", 8, 0, 1}, {"state machine", 0xF116, 4, 1}, {"streamed", 0xF117, 2, 0}};

Job ProgramJob(std::vector<OpKind> ops, const Path& path) {
    Job job;
    job.fpgaGiven = true;
    job.fpgaVersion = path.version;
    job.fpgaRevision = path.revision;
    job.Set("Bad block handling type", kSkipBadBlocks);
    job.image = DemoImage(kImageBlocks);
    // Different lists put one logical block on different physical ones: logical block 2 goes to
    // block 3, 2, 5 and 2 on sockets 1 to 4. Each list stays below the block that takes the end of
    // the image, so the block after that one is good and can be expected to be unwritten.
    job.factoryBad[0] = {2, 5};
    job.factoryBad[1] = {};
    job.factoryBad[2] = {1, 2, 3};
    job.factoryBad[3] = {11};
    job.ops = std::move(ops);
    return job;
}

}  // namespace

TEST(JobProgram, EveryLogicalBlockLandsOnTheSchemesBlockAndBadBlocksStayUntouched) {
    for (const Path& path : kPaths) {
        // A window of 0 hands over the image in one request. Five blocks split the twelve as 5, 5
        // and 2, so later requests start where skipped blocks have already shifted the placement.
        for (uint32_t window : {0u, kBlockBytes, 5 * kBlockBytes}) {
            SCOPED_TRACE(std::string(path.name) + ", window " + std::to_string(window));
            Job job = ProgramJob({OpKind::Program, OpKind::Verify}, path);
            job.windowBytes = window;
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_EQ(r.ExitStatus(), 0)
                << (r.Op("program") ? r.Op("program")->error.Text() : r.failure);
            EXPECT_EQ(r.Op("verify")->result, 0);
            std::vector<uint8_t> got;
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                const auto place = SkipPlacement(job.factoryBad[s - 1], kImageBlocks);
                for (uint32_t l = 0; l < kImageBlocks; ++l) {
                    run.BlockBytes(s, place[l], got);
                    ASSERT_TRUE(std::equal(got.begin(), got.end(),
                                           job.image.begin() + size_t(l) * kBlockBytes))
                        << "logical block " << l << " on block " << place[l];
                }
                for (uint32_t b : job.factoryBad[s - 1]) {
                    run.BlockBytes(s, b, got);
                    for (uint32_t p = 0; p < kPages; ++p) {
                        // The factory mark is byte 2048, the first spare byte, of pages 0, 1 and
                        // 63; on page 63 that is offset 63 * 2112 + 2048 = 135104 in the block. An
                        // erase would turn the mark into 0xFF and programmed data would clear bits
                        // elsewhere, so the comparison catches both.
                        const bool marked = p == 0 || p == 1 || p == kPages - 1;
                        for (uint32_t i = 0; i < kPageBytes; ++i) {
                            const uint8_t want = (marked && i == 2048) ? 0x00 : 0xFF;
                            ASSERT_EQ(got[p * kPageBytes + i], want)
                                << "bad block " << b << " page " << p;
                        }
                    }
                }
                // Nothing beyond the image's last block.
                EXPECT_FALSE(run.BlockWritten(s, place.back() + 1));
            }
        }
    }
}

TEST(JobProgram, ReadReturnsTheImage) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        // Program has to come first in the list, since the read can only return what is already on
        // the devices.
        Job job = ProgramJob({OpKind::Program, OpKind::Read}, path);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << (r.Op("read") ? r.Op("read")->error.Text() : r.failure);
        EXPECT_TRUE(r.readData == job.image);
    }
}

TEST(JobProgram, AnInjectedProgramFailureFailsThatSocketAndTheOthersGoOn) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        Job job = ProgramJob({OpKind::Program, OpKind::Verify}, path);
        Fault f;
        f.kind = Fault::ProgramFail;
        f.socket = 2;
        // Socket 2 has no bad blocks, so block 4 of the device is also logical block 4, and the
        // address check below can use the same number. Behind a bad block the two would differ.
        f.block = 4;
        f.page = 9;
        job.faults.push_back(f);
        JobRun run(job);
        const JobResult& r = run.Run();
        // The verify adds no second report, because the host has taken socket 2 out by then.
        ASSERT_EQ(r.failReports.size(), 1u);
        EXPECT_EQ(r.failReports[0].op, uint32_t(AlgorithmTypes::PROGRAM));
        EXPECT_EQ(r.failReports[0].sockets, std::vector<int>{2});
        // The block starts at bit 12 and the page is below it: page 9 of block 4 is reported as
        // 0x400A on the standard and state-machine paths and as 0x4009 on the streamed one.
        EXPECT_EQ(r.failReports[0].address, (4u << 12) | (9u + path.reportedPageAfter));
        for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(r.sockets[s - 1].passed, s != 2) << s;
        EXPECT_EQ(r.ExitStatus(), 1);
        // The other sockets hold the whole image and verified.
        EXPECT_EQ(r.Op("verify")->result, 0);
        std::vector<uint8_t> got;
        // Block 11 is bad on socket 4, so logical block 11 sits on block 12. Finding it there
        // shows that programming went on to the end after the failure in block 4.
        const auto place = SkipPlacement(job.factoryBad[3], kImageBlocks);
        run.BlockBytes(4, place.back(), got);
        EXPECT_TRUE(std::equal(got.begin(), got.end(),
                               job.image.begin() + size_t(kImageBlocks - 1) * kBlockBytes));
    }
}

TEST(JobProgram, AHostAbortStopsTheProgramWithResultOne) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        Job job = ProgramJob({OpKind::Program}, path);
        job.abortAfterCalls = 3;
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_NE(r.Op("program"), nullptr);
        EXPECT_FALSE(r.Op("program")->raised) << r.Op("program")->error.Text();
        // An abort is an ordinary result, 1, and not a raised error, so the exit status is 1 and
        // not 2.
        EXPECT_EQ(r.Op("program")->result, 1);
        EXPECT_EQ(r.ExitStatus(), 1);
        // Not every block was written.
        const auto place = SkipPlacement(job.factoryBad[1], kImageBlocks);
        // Only the last block is checked, as the paths differ in how many blocks they write before
        // they see the abort.
        EXPECT_FALSE(run.BlockWritten(2, place.back()));
    }
}

TEST(JobProgram, FlippedBitsFailVerifyOnTheirSocketOnlyBeyondTheAllowance) {
    struct Case {
        uint32_t flips;
        int allowed;  // "Error bits allowed in one page"; -1: not set
        bool fails;
    };
    // The allowance is inclusive: two flipped bits pass with 2 allowed and three fail. Without the
    // setting a single bit is enough to fail.
    const Case cases[] = {{1, -1, true}, {2, 2, false}, {3, 2, true}, {1, 1, false}};
    for (const Path& path : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(path.name) + ": " + std::to_string(c.flips) + " bits, " +
                         std::to_string(c.allowed) + " allowed");
            Job job = ProgramJob({OpKind::Program, OpKind::Verify}, path);
            // The -1 must not reach Set, as the cast would turn it into 0xFFFFFFFF.
            if (c.allowed >= 0) job.Set("Error bits allowed in one page", uint32_t(c.allowed));
            Fault f;
            f.kind = Fault::BitFlips;
            f.socket = 3;
            f.block = 6;  // logical block 3 on socket 3 (blocks 1 to 3 are bad)
            f.page = 20;
            f.count = c.flips;
            job.faults.push_back(f);
            JobRun run(job);
            const JobResult& r = run.Run();
            // The flipped bits do not disturb the program; they come to light in the verify.
            ASSERT_EQ(r.Op("program")->result, 0);
            for (int s = 1; s <= kSockets; ++s) {
                EXPECT_EQ(r.sockets[s - 1].passed, !(c.fails && s == 3)) << s;
            }
            if (c.fails) {
                ASSERT_FALSE(r.failReports.empty());
                for (const auto& rep : r.failReports) {
                    EXPECT_EQ(rep.op, uint32_t(AlgorithmTypes::VERIFY));
                    EXPECT_EQ(rep.sockets, std::vector<int>{3});
                    // The report carries logical block 3, although the flipped bits are in block 6
                    // of the device.
                    EXPECT_EQ(rep.address >> 12, 3u) << "the logical block";
                }
                EXPECT_EQ(r.ExitStatus(), 1);
            } else {
                EXPECT_TRUE(r.failReports.empty());
                EXPECT_EQ(r.ExitStatus(), 0);
            }
        }
    }
}

TEST(JobProgram, AVerifyAfterAProgramThatVerifiedAsItWentIsTheHostsSeparateVerify) {
    // With "Verify After Programming" the host's verify after the program is
    // operation 10, which the state-machine path skips; without the setting
    // it verifies the devices.
    for (uint32_t interleaved : {0u, 1u}) {
        SCOPED_TRACE(interleaved);
        Job job = ProgramJob({OpKind::Program, OpKind::Verify}, kPaths[1]);
        job.Set("Verify After Programming", interleaved);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << (r.Op("verify") ? r.Op("verify")->error.Text() : r.failure);
        // The exit status is 0 whether the verify was skipped or carried out, so the debug text
        // and the operation number have to tell the two apart.
        const bool skipped =
            r.debug.find("Verify After Programming - Skip separate Verify") != std::string::npos;
        EXPECT_EQ(skipped, interleaved == 1u);
        EXPECT_EQ(run.Plat().Host().CurOpGet()[0], interleaved ? 10u : 5u);
    }
}

TEST(JobProgram, EraseAndBlankCheckBeforeProgramKeepTheFactoryMarks) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        // The order matters: the blank check belongs after the erase and before the program, since
        // a written block is no longer blank.
        Job job =
            ProgramJob({OpKind::Erase, OpKind::BlankCheck, OpKind::Program, OpKind::Verify}, path);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0)
            << (r.Op("erase") && r.Op("erase")->raised ? r.Op("erase")->error.Text() : r.failure);
        EXPECT_EQ(r.Op("erase")->result, 0);
        EXPECT_EQ(r.Op("blankcheck")->result, 0);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            for (uint32_t b : job.factoryBad[s - 1]) {
                // An erase would leave 0xFF here. PageGet counts pages through the whole device,
                // so block 5 starts at page 5 * 64 = 320.
                EXPECT_EQ(run.Device(s).PageGet(b * kPages)[2048], 0x00) << "block " << b;
                EXPECT_EQ(run.Device(s).EraseCount(b), 0u) << "block " << b;
            }
            const auto place = SkipPlacement(job.factoryBad[s - 1], kImageBlocks);
            // Block 0 is good on all four sockets, so place[0] is block 0 on each. It must have
            // been erased at least once and, by the check below, hold the first block of the image
            // afterwards.
            EXPECT_GE(run.Device(s).EraseCount(place[0]), 1u) << "the good blocks were erased";
            std::vector<uint8_t> got;
            run.BlockBytes(s, place[0], got);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), job.image.begin()));
        }
    }
}
