// Whole-device jobs of the Monahans relocation-table schemes against the
// same job under "Skip Bad Blocks": program and verify on four sockets
// through the job runner on the state-machine FPGA, the image filling the
// device up to the 16-block pool ("Monahans BBM" with its 6-byte code on the
// table page, "Monahans with BCH ECC" and "Boot Rom" with the boot-ROM code),
// the skip scheme placing its 2008 blocks. Each figure is the process CPU of
// the whole job per page the job programs on one socket (the least of three
// runs):
//   cpu_us_per_page   the scheme's job
//   pages             pages programmed per socket
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/JobBench.h"
#include "sim/runner/JobRun.h"

namespace {

using namespace sim::runner;

constexpr size_t kBlockBytes = 64 * (2048 + 64);

Job RelocJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    uint32_t blocks = 2048 - 40;
    if (id != 1) {
        job.Set(id == 225 ? "RBA area: Number of blocks" : "MON: Number of Reserved blocks", 16);
        job.Set("Spare area", 1);
        blocks = 2048 - 16;
    }
    // Every page differs from its neighbours in its first bytes.
    job.image.assign(size_t(blocks) * kBlockBytes, 0xFF);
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
    job.factoryBad[2] = {2000, 2047};
    return job;
}

void BM_RelocWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return RelocJob(id); });
}

}  // namespace

BENCHMARK(BM_RelocWholeDeviceJob)
    ->Arg(1)
    ->Arg(108)
    ->Arg(248)
    ->Arg(225)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
