// Whole-device jobs of the two ICERA system-area schemes ("BBM ICERA" with
// its 2-byte fragment code, "BBM ICERA 4bit ECC" with its BCH-4 code) beside
// the same job under "Skip Bad Blocks": program and verify on four sockets
// through the job runner on the state-machine FPGA, the image filling the
// 2008 blocks both place (the header copies, the boot copies and one
// file-system partition to the image's end). Each figure is the process CPU
// of the whole job per page the job programs on one socket (the least of
// three runs):
//   cpu_us_per_page   the scheme's job
//   pages             pages programmed per socket
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/JobBench.h"
#include "sim/runner/JobRun.h"

namespace {

using namespace sim::runner;

constexpr size_t kBlockBytes = 64 * (2048 + 64);

Job IceraJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    // Every page differs from its neighbours in its first bytes; spare byte
    // 0 stays erased (the mark position checked in the image).
    job.image.assign(size_t(2048 - 40) * kBlockBytes, 0xFF);
    for (size_t at = 0, n = 0; at < job.image.size(); at += 2048 + 64, ++n) {
        job.image[at] = uint8_t(n);
        job.image[at + 1] = uint8_t(n >> 8);
        job.image[at + 1000] = uint8_t(n * 7);
    }
    job.fpgaGiven = true;
    job.fpgaVersion = 0xF116;
    job.fpgaRevision = 4;
    job.ops = {OpKind::Program, OpKind::Verify};
    job.factoryBad[0] = {5, 1500, 2040};
    job.factoryBad[2] = {12, 2000, 2047};
    return job;
}

void BM_IceraWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return IceraJob(id); });
}

}  // namespace

BENCHMARK(BM_IceraWholeDeviceJob)
    ->Arg(1)
    ->Arg(152)
    ->Arg(240)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
