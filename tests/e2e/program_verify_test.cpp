// Whole program, verify and read jobs through the runner on fresh simulated
// devices, on the bit-driven path (a standard FPGA) and on the state machine
// (the accelerated FPGAs). What the devices hold is read off the simulated
// devices themselves, never off the algorithm's maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "sim/runner/JobRun.h"
#include "tests/support/NthGood.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kSkipBadBlocks = 1;
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2048 + 64;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;

struct FpgaKind {
    const char* what;
    uint32_t version;
    uint32_t revision;
};
const FpgaKind kFpgas[] = {
    {"standard FPGA 0x8 (bit-driven path)", 0x8, 0},
    {"standard FPGA 0xFFF (bit-driven path)", 0xFFF, 0},
    {"accelerated 0xF110 rev 6 (state machine)", 0xF110, 6},
    {"accelerated 0xF111 rev 3 (state machine, one page RAM)", 0xF111, 3},
    {"accelerated 0xF116 with bit-error records", 0xF116, 6},
};
// The bit-driven path and the state machine with each kind of bit-error
// result (a byte per socket with records, a nibble per socket without).
const FpgaKind kPaths[] = {
    {"bit-driven path", 0x8, 0},
    {"state machine", 0xF116, 6},
    {"state machine, bit-error nibbles", 0xF110, 6},
};

// Random main areas, erased spare areas (so no page carries a bad-block mark).
std::vector<uint8_t> Image(uint32_t blocks, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> img(size_t(blocks) * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b)
        for (uint32_t p = 0; p < kPages; ++p) {
            uint8_t* d = &img[size_t(b) * kBlockBytes + size_t(p) * kPageBytes];
            for (uint32_t i = 0; i < 2048; ++i) d[i] = static_cast<uint8_t>(rng());
        }
    return img;
}

Job BaseJob(const FpgaKind& f, uint32_t blocks) {
    Job job;
    job.Set("Bad block handling type", kSkipBadBlocks);
    job.image = Image(blocks, 7 + blocks);
    job.fpgaGiven = true;
    job.fpgaVersion = f.version;
    job.fpgaRevision = f.revision;
    return job;
}

// Where "Skip Bad Blocks" puts logical block n: the n-th good block.
uint32_t SkipPlace(const std::vector<uint32_t>& bad, uint32_t n) {
    return testsupport::NthGood(bad, n);
}

std::vector<uint8_t> ImageBlock(const Job& job, uint32_t n) {
    return std::vector<uint8_t>(job.image.begin() + size_t(n) * kBlockBytes,
                                job.image.begin() + size_t(n + 1) * kBlockBytes);
}

// Every logical block of the image on its block of the socket's device, the
// bad blocks and the rest of the device untouched.
void ExpectPlaced(JobRun& run, const Job& job, int socket) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    const uint32_t blocks = uint32_t(job.image.size() / kBlockBytes);
    const auto& bad = job.factoryBad[socket - 1];
    std::set<uint32_t> used;
    std::vector<uint8_t> got;
    for (uint32_t n = 0; n < blocks; ++n) {
        const uint32_t phys = SkipPlace(bad, n);
        used.insert(phys);
        run.BlockBytes(socket, phys, got);
        EXPECT_TRUE(got == ImageBlock(job, n)) << "logical block " << n << " on block " << phys;
    }
    for (uint32_t b : bad) EXPECT_FALSE(run.BlockWritten(socket, b)) << "bad block " << b;
    const uint32_t last = *used.rbegin();
    for (uint32_t b = 0; b <= last + 3; ++b) {
        if (!used.count(b) && std::find(bad.begin(), bad.end(), b) == bad.end()) {
            EXPECT_FALSE(run.BlockWritten(socket, b)) << "block " << b << " was not the scheme's";
        }
    }
}

const OpResult& OpOf(const JobResult& r, const char* name) {
    const OpResult* op = r.Op(name);
    if (op == nullptr) {
        static OpResult missing;
        ADD_FAILURE() << "no operation " << name;
        return missing;
    }
    return *op;
}

}  // namespace

TEST(ProgramJob, EveryLogicalBlockLandsOnTheSchemesBlockAndVerifiesAndReadsBack) {
    struct Case {
        const char* what;
        std::array<std::vector<uint32_t>, kSockets> bad;
        uint32_t windowBytes;
    };
    const Case cases[] = {
        {"different bad blocks per socket, one request", {{{3}, {1, 2}, {}, {5, 6, 7, 11}}}, 0},
        {"requests of three blocks, bad blocks at the window edges",
         {{{2, 3}, {}, {6}, {9}}},
         3 * kBlockBytes},
    };
    for (const FpgaKind& f : kFpgas) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.what) + ": " + c.what);
            Job job = BaseJob(f, 10);
            job.factoryBad = c.bad;
            job.windowBytes = c.windowBytes;
            job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_FALSE(r.couldNotRun) << r.failure;
            for (const char* op : {"program", "verify", "read"}) {
                EXPECT_FALSE(OpOf(r, op).raised) << op << ": " << OpOf(r, op).error.Text();
                EXPECT_EQ(OpOf(r, op).result, 0) << op;
            }
            EXPECT_TRUE(r.failReports.empty());
            for (int s = 1; s <= kSockets; ++s) {
                EXPECT_TRUE(r.SocketPassed(s)) << "socket " << s;
                ExpectPlaced(run, job, s);
            }
            // The read socket's device read back into a buffer of the host's.
            EXPECT_TRUE(r.readData == job.image);
            EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        }
    }
}

TEST(ProgramJob, BitErrorsFailVerifyOnTheirSocketOnlyBeyondThePageAllowance) {
    struct Case {
        const char* what;
        uint32_t flipped;
        int allowed;  // "Error bits allowed in one page"; -1: not set
        bool fails;
    };
    const Case cases[] = {
        {"one bit, no allowance", 1, -1, true},
        {"two bits within an allowance of two", 2, 2, false},
        {"three bits beyond an allowance of two", 3, 2, true},
        {"one bit within an allowance of one", 1, 1, false},
    };
    const int socket = 2;
    const uint32_t logical = 4, page = 9;
    for (const FpgaKind& f : kPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.what) + ": " + c.what);
            Job job = BaseJob(f, 6);
            job.factoryBad[socket - 1] = {1};
            if (c.allowed >= 0) job.Set("Error bits allowed in one page", uint32_t(c.allowed));
            Fault flips;
            flips.kind = Fault::BitFlips;
            flips.socket = socket;
            flips.block = SkipPlace(job.factoryBad[socket - 1], logical);
            flips.page = page;
            flips.count = c.flipped;
            job.faults = {flips};
            job.ops = {OpKind::Program, OpKind::Verify};
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_FALSE(r.couldNotRun) << r.failure;
            EXPECT_EQ(OpOf(r, "program").result, 0);
            EXPECT_FALSE(OpOf(r, "verify").raised) << OpOf(r, "verify").error.Text();
            // The host lets the others go on: the operation itself passes.
            EXPECT_EQ(OpOf(r, "verify").result, 0);
            for (int s = 1; s <= kSockets; ++s)
                EXPECT_EQ(r.SocketPassed(s), s != socket || !c.fails) << "socket " << s;
            if (c.fails) {
                ASSERT_EQ(r.failReports.size(), 1u);
                const FailReportRecord& fr = r.failReports[0];
                EXPECT_EQ(fr.op, uint32_t(AlgorithmTypes::VERIFY));
                EXPECT_EQ(fr.sockets, std::vector<int>{socket});
                EXPECT_EQ(fr.address >> 12, logical);
                EXPECT_EQ(fr.address & 0xFFF, page);
            } else {
                EXPECT_TRUE(r.failReports.empty());
            }
        }
    }
}

TEST(ProgramJob, AProgramFailureFailsItsSocketAndTheOthersGoOn) {
    const int socket = 3;
    const uint32_t logical = 2, page = 5;
    for (const FpgaKind& f : kPaths) {
        SCOPED_TRACE(f.what);
        Job job = BaseJob(f, 5);
        job.factoryBad[socket - 1] = {1};
        job.factoryBad[0] = {4};
        Fault pf;
        pf.kind = Fault::ProgramFail;
        pf.socket = socket;
        pf.block = SkipPlace(job.factoryBad[socket - 1], logical);
        pf.page = page;
        job.faults = {pf};
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        EXPECT_EQ(OpOf(r, "program").result, 0);
        ASSERT_EQ(r.failReports.size(), 1u);
        const FailReportRecord& fr = r.failReports[0];
        EXPECT_EQ(fr.op, uint32_t(AlgorithmTypes::PROGRAM));
        EXPECT_EQ(fr.sockets, std::vector<int>{socket});
        // The status of a page is judged when the next one is about to
        // start: the report names that next page.
        EXPECT_EQ(fr.address, (logical << 12) | (page + 1));
        EXPECT_EQ(fr.data, 0xC0);  // ready, not write-protected, no fail bit
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.SocketPassed(s), s != socket) << "socket " << s;
            if (s != socket) ExpectPlaced(run, job, s);
        }
        EXPECT_EQ(OpOf(r, "verify").result, 0);
    }
}

TEST(ProgramJob, AStopAnswerToAFailureEndsTheProgramWithDeviceFailure) {
    for (const FpgaKind& f : kPaths) {
        SCOPED_TRACE(f.what);
        Job job = BaseJob(f, 5);
        Fault pf;
        pf.kind = Fault::ProgramFail;
        pf.socket = 1;
        pf.block = 1;
        pf.page = 30;
        job.faults = {pf};
        job.failReportAnswer = 0;
        job.ops = {OpKind::Program};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        EXPECT_EQ(OpOf(r, "program").result, 6);
        ASSERT_EQ(r.failReports.size(), 1u);
        EXPECT_EQ(r.failReports[0].op, uint32_t(AlgorithmTypes::PROGRAM));
        // Nothing after the stop: the blocks behind it stay erased.
        for (int s = 1; s <= kSockets; ++s)
            for (uint32_t b = 2; b < 5; ++b) EXPECT_FALSE(run.BlockWritten(s, b)) << s << "/" << b;
    }
}

TEST(ProgramJob, AHostAbortStopsTheWalkWithResultOne) {
    struct Case {
        FpgaKind fpga;
        uint32_t blocksBefore;  // blocks programmed before the abort is seen
    };
    // The bit-driven walk asks the host once per block; the state-machine
    // walk also once before it starts.
    const Case cases[] = {{kPaths[0], 3}, {kPaths[1], 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fpga.what);
        Job job = BaseJob(c.fpga, 8);
        job.ops = {OpKind::Program, OpKind::Verify};
        job.abortAfterCalls = 3;
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        EXPECT_EQ(OpOf(r, "program").result, 1);
        EXPECT_TRUE(r.failReports.empty());
        for (int s = 1; s <= kSockets; ++s) {
            for (uint32_t b = 0; b < 8; ++b)
                EXPECT_EQ(run.BlockWritten(s, b), b < c.blocksBefore)
                    << "socket " << s << " block " << b;
        }
    }
}

// The first program of a power cycle writes into the factory bad blocks
// when asked: zeros into their first two pages ("Fill bad block with
// zero"), or the spare-byte marks of scheme 88 into every page.
TEST(ProgramJob, TheFirstProgramWritesIntoBadBlocksWhenAsked) {
    struct Case {
        const char* what;
        uint32_t scheme;
        bool fill;
        uint32_t bad;                     // the factory bad block
        std::vector<uint32_t> zeroPages;  // pages of the bad block that are all 0x00
        std::vector<uint32_t> markPages;  // pages with 0x00 at 2053, 2069, 2085, 2101 only
    };
    std::vector<uint32_t> all(kPages);
    for (uint32_t p = 0; p < kPages; ++p) all[p] = p;
    const Case cases[] = {
        {"zero fill", kSkipBadBlocks, true, 3, {0, 1}, {}},
        // (scheme 88 wants blocks 0 to 9 good)
        {"scheme 88", 88, false, 12, {}, all},
    };
    const int socket = 2;
    for (const FpgaKind& f : {kPaths[0], kPaths[1]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.what) + ": " + c.what);
            Job job = BaseJob(f, 6);
            job.Set("Bad block handling type", c.scheme);
            if (c.fill) job.Set("Fill bad block with zero", 1);
            job.factoryBad[socket - 1] = {c.bad};
            job.ops = {OpKind::Program};
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_FALSE(r.couldNotRun) << r.failure;
            EXPECT_EQ(OpOf(r, "program").result, 0) << OpOf(r, "program").error.Text();
            std::vector<uint8_t> blk;
            EXPECT_TRUE(r.SocketPassed(socket));
            run.BlockBytes(socket, c.bad, blk);
            for (uint32_t p = 0; p < kPages; ++p) {
                const uint8_t* page = &blk[size_t(p) * kPageBytes];
                const bool zero = std::count(c.zeroPages.begin(), c.zeroPages.end(), p) != 0;
                const bool mark = std::count(c.markPages.begin(), c.markPages.end(), p) != 0;
                for (uint32_t i = 0; i < kPageBytes; ++i) {
                    uint8_t want = zero ? 0x00 : 0xFF;
                    if (mark && (i == 2053 || i == 2069 || i == 2085 || i == 2101)) want = 0x00;
                    // The factory's own mark stays where the fill leaves it.
                    if (!zero && i == 2048 && (p == 0 || p == 1 || p == kPages - 1)) want = 0x00;
                    if (page[i] != want) {
                        ADD_FAILURE() << "page " << p << " byte " << i << " is " << int(page[i]);
                        break;
                    }
                }
            }
        }
    }
}

// A scheme that leaves a socket out of a block hands that block's pages out
// per socket; on the state machine the processor programs them, so the
// machine's interleaved compare never sees them. With "Verify After
// Programming" (the host's separate verify skipped) they are compared as they
// are programmed; a read bit flip in such a page fails its socket either way.
TEST(ProgramJob, PagesHandedOutPerSocketAreComparedWithOrWithoutVerifyAfterProgramming) {
    constexpr uint32_t kIgnoreBadBlocks = 273;
    const int socket = 3;
    const uint32_t block = 3, page = 5;
    for (uint32_t interleaved : {0u, 1u}) {
        SCOPED_TRACE("Verify After Programming=" + std::to_string(interleaved));
        Job job = BaseJob(kPaths[2], 6);
        job.Set("Bad block handling type", kIgnoreBadBlocks);
        job.Set("Verify After Programming", interleaved);
        job.factoryBad[1] = {block};  // socket 2 is left out of block 3
        Fault flips;
        flips.kind = Fault::BitFlips;
        flips.socket = socket;
        flips.block = block;
        flips.page = page;
        flips.count = 1;
        job.faults = {flips};
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        for (int s = 1; s <= kSockets; ++s)
            EXPECT_EQ(r.SocketPassed(s), s != socket) << "socket " << s;
        ASSERT_EQ(r.failReports.size(), 1u);
        const FailReportRecord& fr = r.failReports[0];
        EXPECT_EQ(fr.op, uint32_t(AlgorithmTypes::VERIFY));
        EXPECT_EQ(fr.sockets, std::vector<int>{socket});
        EXPECT_EQ(fr.address >> 12, block);
        EXPECT_GE(fr.address & 0xFFF, page);
    }
}
