/*
 * Builds a reproducible job and prints a short account of it once it has run. DemoJob fills the
 * image from DemoImage and takes its operations from kDemoOps, the same table DemoSummary prints,
 * so the heading and the job stay in step. DemoSummary reports on run.Result(), so the job must
 * have run before the call.
 */
#include "sim/runner/Demo.h"

#include <iomanip>

#include "sim/runner/JobRun.h"
#include "sim/runner/Report.h"

namespace sim {
namespace runner {

namespace {

constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;

// The operations of the demo.
const OpKind kDemoOps[] = {OpKind::IdCheck, OpKind::Program, OpKind::Verify, OpKind::Read};

}  // namespace

std::vector<uint8_t> DemoImage(uint32_t blocks) {
    const uint32_t page = kMainBytes + kSpareBytes;
    // Filling with 0xFF first leaves the spare bytes erased, since the loops below write main
    // bytes alone; zero blocks give an empty image.
    std::vector<uint8_t> img(size_t(blocks) * kPagesPerBlock * page, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
            uint8_t* d = &img[(size_t(b) * kPagesPerBlock + p) * page];
            // The seed's low byte stays 0x34 whatever b and p are, so x is never zero, a value the
            // xorshift steps below could not leave.
            uint32_t x = (b << 16) ^ (p << 8) ^ 0x5A5A1234u;
            for (uint32_t i = 0; i < kMainBytes; ++i) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                d[i] = static_cast<uint8_t>(x);
            }
        }
    }
    return img;
}

Job DemoJob() {
    Job job;
    job.Set("Bad block handling type", kDemoScheme);
    job.image = DemoImage(kDemoImageBlocks);
    job.factoryBad[0] = {3, 17};
    job.factoryBad[1] = {5};
    job.factoryBad[2] = {};
    job.factoryBad[3] = {1, 2, 9, 2047};
    job.ops.assign(std::begin(kDemoOps), std::end(kDemoOps));
    job.readEachSocket = true;  // each socket's read-back is its own
    return job;
}

void DemoSummary(JobRun& run, std::ostream& out) {
    const JobResult& r = run.Result();
    out << "nandjob demo: \"Skip Bad Blocks\" on four sockets, image of " << kDemoImageBlocks
        << " blocks, operations:";
    for (OpKind op : kDemoOps) out << ' ' << OpName(op);
    out << "\n";
    // An operation that failed without raising gets no line here, but it makes the result below
    // FAILED.
    for (const auto& op : r.ops) {
        if (op.raised) out << "  " << op.name << ": " << op.error.Text() << "\n";
    }
    PrintSocketSummary(run, out, "  ");
    PrintHostChecks(r, out, "  ");
    out << "  simulated time: " << std::fixed << std::setprecision(3)
        << double(r.simTimeUs) / 1000.0 << " ms\n";
    out << "  result: " << (r.ExitStatus() == 0 ? "passed" : "FAILED") << "\n";
}

}  // namespace runner
}  // namespace sim
