// Streamed program and verify jobs on the Quickline FPGAs: the image comes
// from the host's mass storage through the FPGA's page RAM, so what lands on
// the devices is exactly what the stream carried where the algorithm asked
// for it. The devices are compared with a job on the state-machine path.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "bbm/BBSchemeRegistry.h"
#include "sim/Platform.h"
#include "sim/fpga/Fpga.h"
#include "sim/host/SimHost.h"
#include "sim/runner/Demo.h"
#include "sim/runner/JobRun.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kImageBlocks = 7;
constexpr uint32_t kCompared = 16;  // blocks compared per socket

// Identity placement over the first two logical blocks only.
class TwoBlocks : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<TwoBlocks>(p, 0); }
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    }
    uint32_t NumBlocksProgGet() override { return 2; }
    uint32_t NumBlocksReadGet() override { return 2; }
    int BadBlocksReadNotify() override { return 0; }
};
constexpr uint32_t kTwoBlocksId = 911;
BB_SCHEME_REGISTER("Two blocks", "tests/e2e/quickline_test", kTwoBlocksId, TwoBlocks::Construct);

struct Fpga {
    const char* name;
    uint32_t version, revision;
};
const Fpga kStateMachine = {"state machine", 0xF116, 4};
const Fpga kStreamed[] = {{"Quickline", 0xF112, 2}, {"Quickline with record RAM", 0xF117, 1}};

Job StreamJob(const Fpga& f, uint32_t window) {
    Job job;
    job.fpgaGiven = true;
    job.fpgaVersion = f.version;
    job.fpgaRevision = f.revision;
    job.Set("Bad block handling type", kDemoScheme);
    job.image = DemoImage(kImageBlocks);
    // Spare bytes that differ per page, so a page taken from the wrong place
    // of the stream shows.
    for (size_t i = 2048; i < job.image.size(); i += kPageBytes)
        for (size_t k = 1; k < 64; ++k) job.image[i + k] = static_cast<uint8_t>(i / kPageBytes + k);
    job.factoryBad[0] = {1};
    job.factoryBad[2] = {2, 4};
    job.factoryBad[3] = {3, 5, 6};
    job.windowBytes = window;
    job.ops = {OpKind::IdCheck, OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

std::vector<sim::SimHost::StreamCall> Calls(JobRun& run, uint32_t cmd) {
    std::vector<sim::SimHost::StreamCall> out;
    for (const auto& c : run.Plat().Host().StreamCalls())
        if (c.cmd == cmd) out.push_back(c);
    return out;
}

std::string Summary(const JobResult& r) {
    std::string out = r.failure;
    for (const auto& op : r.ops)
        out += "\n" + op.name + " " + std::to_string(op.result) +
               (op.raised ? " " + op.error.Text() : "");
    for (const auto& f : r.failReports)
        out += "\nreport op " + std::to_string(f.op) + " mask " + std::to_string(f.dutMask) +
               " at " + std::to_string(f.address);
    return out;
}

}  // namespace

TEST(JobQuickline, StreamedJobsLeaveTheSameDevicesAsTheStateMachine) {
    // Windows of the whole image, of one block (each following window starts
    // in the middle of a page-RAM half) and of three blocks.
    for (uint32_t window : {0u, kBlockBytes, 3 * kBlockBytes}) {
        // One platform at a time: the state-machine job's devices are kept.
        std::vector<std::vector<uint8_t>> want(kSockets * kCompared);
        {
            JobRun ref(StreamJob(kStateMachine, window));
            ASSERT_EQ(ref.Run().ExitStatus(), 0) << Summary(ref.Run());
            for (int s = 1; s <= kSockets; ++s)
                for (uint32_t b = 0; b < kCompared; ++b)
                    ref.BlockBytes(s, b, want[(s - 1) * kCompared + b]);
        }
        for (const Fpga& f : kStreamed) {
            for (bool atWindow : {true, false}) {
                SCOPED_TRACE(std::string(f.name) + ", window " + std::to_string(window) +
                             (atWindow ? ", host at each window" : ", algorithm seeks"));
                Job job = StreamJob(f, window);
                job.streamAtWindow = atWindow;
                JobRun run(job);
                const JobResult& r = run.Run();
                ASSERT_EQ(r.ExitStatus(), 0) << Summary(r);
                EXPECT_EQ(r.Op("verify")->result, 0);
                EXPECT_TRUE(r.failReports.empty());
                EXPECT_NE(r.debug.find("StdNand::Program_QL()"), std::string::npos);
                EXPECT_NE(r.debug.find("StdNand::Verify _QL()"), std::string::npos);
                EXPECT_GT(run.Plat().FpgaModel()->Stats().streamSectors, 0u);
                std::vector<uint8_t> got;
                for (int s = 1; s <= kSockets; ++s) {
                    for (uint32_t b = 0; b < kCompared; ++b) {
                        run.BlockBytes(s, b, got);
                        ASSERT_TRUE(want[(s - 1) * kCompared + b] == got)
                            << "socket " << s << " block " << b;
                    }
                }
                // One request per window and operation; a host at the
                // window never needs a seek, a host left behind the window
                // is sought for every request after the first.
                const size_t requests =
                    window == 0 ? 1 : (kImageBlocks * kBlockBytes + window - 1) / window;
                EXPECT_EQ(Calls(run, 1).size(), 2 * requests);
                EXPECT_EQ(Calls(run, 3).size(), atWindow ? 0u : 2 * requests - 1);
            }
        }
    }
}

TEST(JobQuickline, HostIsToldHowFarTheStreamAdvanced) {
    Job job = StreamJob(kStreamed[1], 0);
    job.ops = {OpKind::Program};
    JobRun run(job);
    ASSERT_EQ(run.Run().ExitStatus(), 0) << Summary(run.Run());
    const auto told = Calls(run, 2);
    ASSERT_EQ(told.size(), 1u);
    // The whole window passed the ring: 8,192 bytes were in it at the start.
    EXPECT_EQ(told[0].position, uint64_t(kImageBlocks) * kBlockBytes - 8192);
}

TEST(JobQuickline, BlocksBeyondTheSchemesCountStillPassTheStream) {
    Job job = StreamJob(kStreamed[1], 0);
    job.Set("Bad block handling type", kTwoBlocksId);
    job.factoryBad = {};
    // The block past the scheme's count is erased: an image with data there
    // is refused before anything is written.
    job.image.resize(3 * kBlockBytes);
    std::fill(job.image.begin() + 2 * kBlockBytes, job.image.end(), 0xFF);
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << Summary(r);
    EXPECT_NE(r.debug.find("StdNand::Program_QL() blk 2 to 2 - Calc CRC"), std::string::npos);
    // The verify of the same window is no new stream: nothing is copied out.
    EXPECT_EQ(r.debug.find("StdNand::Verify _QL() blk 2 to 2 - Calc CRC"), std::string::npos);
    std::vector<uint8_t> got;
    for (int s = 1; s <= kSockets; ++s) {
        for (uint32_t b = 0; b < 2; ++b) {
            run.BlockBytes(s, b, got);
            EXPECT_TRUE(
                std::equal(got.begin(), got.end(), job.image.begin() + size_t(b) * kBlockBytes));
        }
        EXPECT_FALSE(run.BlockWritten(s, 2));
    }
    const auto told = Calls(run, 2);
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].position, 3u * kBlockBytes - 8192);
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
}
