// Whole jobs through the runner on the simulated devices: the module is
// loaded and linked, the algorithm powers the sockets, checks the IDs and
// scans the factory bad-block marks, and the results are read off the
// host and the devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "alg/include/ResultCodes.h"

using namespace sim::runner;

namespace {

// The scheme's id as a job setting; the event log names the scheme "Skip Bad Blocks".
constexpr uint32_t kSkipBadBlocks = 1;

// Sets the scheme because Initialize raises an error without it; a test that wants that error
// builds its own Job. PowerUp and PowerDown are not listed in ops, since the runner puts them
// around the listed operations itself.
Job BaseJob() {
    Job job;
    job.Set("Bad block handling type", kSkipBadBlocks);
    job.ops = {OpKind::IdCheck};
    return job;
}

bool Contains(const std::vector<std::string>& log, const std::string& needle) {
    for (const auto& e : log) {
        if (e.find(needle) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TEST(JobPowerUp, BadBlocksFoundPerSocketAreTheOnesTheJobPutThere) {
    struct Case {
        const char* what;
        std::array<std::vector<uint32_t>, kSockets> bad;
    };
    const Case cases[] = {
        {"no bad blocks anywhere", {{{}, {}, {}, {}}}},
        {"different blocks per socket, the device's last among them",
         {{{10, 200}, {5}, {}, {1, 2, 2047}}}},
        {"the same blocks in two sockets", {{{7, 300}, {}, {7, 300}, {}}}},
        {"one block bad everywhere", {{{1000}, {1000}, {1000}, {1000}}}},
        {"the most a device may have", {{{}, {}, {}, {}}}},
    };
    for (size_t ci = 0; ci < std::size(cases); ++ci) {
        const Case& c = cases[ci];
        SCOPED_TRACE(c.what);
        Job job = BaseJob();
        job.factoryBad = c.bad;
        // The last row's list is filled here and found by position, so a new row has to go in
        // before it. The blocks run 3, 54, 105 and so on up to 3 + 39 * 51 = 1992, 40 in number;
        // the next test shows that one more is too many.
        if (ci == std::size(cases) - 1) {
            // 40 blocks spread over the device in socket 2.
            for (uint32_t i = 0; i < 40; ++i) job.factoryBad[1].push_back(3 + i * 51);
        }
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure << "\n" << r.debug;
        // A failed ASSERT ends the whole test, later cases included. It is needed here because
        // Op() gives a null pointer for an operation that did not run, and the next line
        // dereferences it.
        ASSERT_NE(r.Op("PowerUp"), nullptr);
        EXPECT_FALSE(r.Op("PowerUp")->raised) << r.Op("PowerUp")->error.Text();
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            std::vector<uint32_t> expected = job.factoryBad[s - 1];
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(r.sockets[s - 1].factoryBad, expected);
            // The scheme's list: ascending, the blocks bad in this socket.
            EXPECT_EQ(r.sockets[s - 1].detectedBad, expected);
            EXPECT_TRUE(r.sockets[s - 1].passed);
        }
        EXPECT_TRUE(r.failReports.empty());
        EXPECT_EQ(r.ExitStatus(), 0);
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        EXPECT_GT(r.simTimeUs, 0u);
    }
}

// Two ways to break the scheme's rules: a bad block 0, or 41 bad blocks where 40 still pass.
// Either one fails the socket and not the job as a whole, so the run ends with status 1 and not
// with the 2 of a raised error.
TEST(JobPowerUp, ASocketBeyondTheSchemesLimitsFailsAlone) {
    std::vector<uint32_t> tooMany;
    // The last block is 3 + 40 * 51 = 2043, still inside the device, whose last block is 2047, so
    // only the count is over the limit.
    for (uint32_t i = 0; i < 41; ++i) tooMany.push_back(3 + i * 51);
    struct Case {
        const char* what;
        int socket;
        std::vector<uint32_t> bad;
        const char* log;
    };
    const Case cases[] = {
        {"block 0 bad", 1, {0, 10}, "Block 0 is bad on Skt1"},
        {"one bad block more than the device may have", 2, tooMany, "To many bad blocks on Skt2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = BaseJob();
        job.factoryBad[c.socket - 1] = c.bad;
        // Socket 4 is the control: its bad block must still be found although another socket
        // fails. No row may use socket 4 itself, as this line would overwrite its list.
        job.factoryBad[3] = {77};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        ASSERT_FALSE(r.failReports.empty());
        for (const auto& rep : r.failReports) EXPECT_EQ(rep.sockets, std::vector<int>{c.socket});
        EXPECT_TRUE(Contains(r.eventLog, c.log));
        for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(r.sockets[s - 1].passed, s != c.socket) << s;
        EXPECT_EQ(r.sockets[3].detectedBad, std::vector<uint32_t>{77});
        EXPECT_EQ(r.ExitStatus(), 1);
    }
}

TEST(JobPowerUp, AFaultyDeviceFailsItsSocketOnlyWithOneReport) {
    struct Case {
        const char* what;
        Fault::Kind kind;
        int socket;
        uint8_t maker, device;
        uint32_t op;       // of the failure report
        uint32_t address;  // for an ID: 0 maker byte, 1 device byte
        uint16_t data;     // for an ID: the byte the device should have answered
    };
    // The expected answer is 0x01 for the maker and 0xAA for the device. With both bytes wrong the
    // single report is for the maker, address 0. With 0x01 and 0xDA the maker matches, so the
    // report names address 1 and the expected 0xAA. The busy device is reported under READ and not
    // under IDCHECK.
    const Case cases[] = {
        {"wrong device byte", Fault::WrongId, 2, 0x01, 0xDA, AlgorithmTypes::IDCHECK, 1, 0xAA},
        {"wrong maker byte", Fault::WrongId, 4, 0x2C, 0xAA, AlgorithmTypes::IDCHECK, 0, 0x01},
        {"both bytes wrong", Fault::WrongId, 1, 0xEC, 0xF1, AlgorithmTypes::IDCHECK, 0, 0x01},
        {"no device in the socket", Fault::Missing, 3, 0, 0, AlgorithmTypes::IDCHECK, 0, 0x01},
        {"a device that stays busy", Fault::StuckBusy, 2, 0, 0, AlgorithmTypes::READ, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = BaseJob();
        Fault f;
        f.kind = c.kind;
        f.socket = c.socket;
        f.maker = c.maker;
        f.device = c.device;
        job.faults.push_back(f);
        job.factoryBad[c.socket - 1] = {12};
        // The remainder gives the zero-based index of the next socket, wrapping round: socket 2
        // gives index 2, which is socket 3, and socket 4 gives index 0, which is socket 1. The
        // list therefore never lands on the faulty socket.
        job.factoryBad[c.socket % 4] = {30};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        // The host took the socket out at its first report: no second one.
        ASSERT_EQ(r.failReports.size(), 1u);
        const FailReportRecord& rep = r.failReports.front();
        EXPECT_EQ(rep.op, c.op);
        EXPECT_EQ(rep.sockets, std::vector<int>{c.socket});
        // Socket 1 has the highest of the four bits: socket 1 gives 8, socket 2 gives 4 and socket
        // 4 gives 1. The job's socketMask runs the other way.
        EXPECT_EQ(rep.dutMask, uint8_t(1u << (4 - c.socket)));
        EXPECT_EQ(rep.address, c.address);
        EXPECT_EQ(rep.data, c.data);
        for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(r.sockets[s - 1].passed, s != c.socket) << s;
        // The others were scanned as usual.
        EXPECT_EQ(r.sockets[c.socket % 4].detectedBad, std::vector<uint32_t>{30});
        EXPECT_EQ(r.ExitStatus(), 1);
    }
}

TEST(JobPowerUp, ASocketNotInTheJobStaysUntouched) {
    Job job = BaseJob();
    // Bit s - 1 stands for socket s, so binary 1011 leaves out socket 3. Read in the order of a
    // report's dutMask, the same value would leave out socket 2.
    job.socketMask = 0xB;  // sockets 1, 2 and 4
    // Socket 3 gets bad blocks although it is not in the job, so an empty detectedBad shows that
    // it was not scanned, and not that there was nothing to find.
    job.factoryBad[2] = {4, 9};
    job.factoryBad[0] = {6};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.couldNotRun) << r.failure;
    EXPECT_EQ(r.ExitStatus(), 0);

    // The sockets array counts from 0 and Device() from 1, so index 2 and Device(3) are the same
    // socket. A socket outside the job has passed == false while the exit status is still 0; inJob
    // tells it from a failed one.
    const SocketResult& out = r.sockets[2];
    EXPECT_FALSE(out.inJob);
    EXPECT_FALSE(out.passed);
    EXPECT_TRUE(out.detectedBad.empty());
    EXPECT_EQ(r.sockets[0].detectedBad, std::vector<uint32_t>{6});
    // Socket 3's device saw no command, no read and kept its pages.
    const sim::NandDevice& dev = run.Device(3);
    EXPECT_EQ(dev.Stats().commands, 0u);
    EXPECT_EQ(dev.Stats().reads, 0u);
    EXPECT_EQ(dev.Stats().programs, 0u);
    EXPECT_EQ(dev.Stats().erases, 0u);
    // Its factory marks are still there (pages 0, 1 and 63 of block 4).
    EXPECT_EQ(dev.PageGet(4 * 64)[2048], 0x00);
    EXPECT_EQ(dev.PageGet(4 * 64 + 63)[2048], 0x00);
    // The sockets in the job did see the scan.
    EXPECT_GT(run.Device(1).Stats().reads, 0u);
}

TEST(JobPowerUp, ErrorsRaisedThroughTheHostEndTheJobWithStatusTwo) {
    struct Case {
        const char* what;
        bool setScheme;
        uint32_t scheme;
        const char* message;
    };
    const Case cases[] = {
        {"no scheme setting", false, 0, "Missing parameter: Bad block handling type"},
        {"an unknown scheme id", true, 0x1234, "Unsupported Bad block handling type ID=0x1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built without BaseJob, which would set the very setting the first case leaves out.
        Job job;
        if (c.setScheme) job.Set("Bad block handling type", c.scheme);
        job.ops = {OpKind::IdCheck};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_TRUE(r.linked);
        const OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr);
        EXPECT_TRUE(init->raised);
        EXPECT_EQ(init->error.code, host_error::kSetting);
        EXPECT_EQ(init->error.message, c.message);
        // Nothing ran after the failed Initialize.
        EXPECT_EQ(r.Op("PowerUp"), nullptr);
        EXPECT_EQ(r.Op("idcheck"), nullptr);
        EXPECT_EQ(r.ExitStatus(), 2);
    }
}

TEST(JobPowerUp, ResultCarriesTheHostsRecords) {
    Job job = BaseJob();
    job.factoryBad[3] = {33};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.couldNotRun) << r.failure;
    std::vector<std::string> names;
    for (const auto& op : r.ops) names.push_back(op.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Initialize", "PowerUp", "idcheck", "PowerDown"}));
    // The ID check answers 1 when it succeeds, whereas program and verify answer 0.
    EXPECT_EQ(r.Op("idcheck")->result, 1);
    EXPECT_TRUE(Contains(r.eventLog, "Bad blocking scheme = Skip Bad Blocks"));
    EXPECT_NE(r.debug.find("LmAlgInit():  Sent ptr to MHAlgorithm."), std::string::npos);
    EXPECT_NE(r.debug.find("StdNand::PowerUp()"), std::string::npos);
    EXPECT_NE(r.debug.find("MHAlg Destruct"), std::string::npos);
    EXPECT_EQ(r.hostMemoryLeftBlocks, 0u);
}
