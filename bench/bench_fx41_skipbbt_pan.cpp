// Whole-device jobs of "Monahans_FX41_MIX" (236), "Skip BBT" (247), "Skip
// with BB list" (101) and "PAN No Map style" (127) against the same job under
// "Skip Bad Blocks": program and verify on four sockets through the job
// runner on the state-machine FPGA, the image as far as each layout takes it
// (the composite's up to its two block-map blocks, the PAN image over the
// boot area's usable part, the skip layouts' over 2008 blocks). Each figure
// is the process CPU of the whole job per page the job programs on one
// socket (the least of three runs):
//   cpu_us_per_page   the scheme's job
//   pages             pages programmed per socket
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/JobBench.h"
#include "sim/runner/JobRun.h"

namespace {

using namespace sim::runner;

Job WholeDeviceJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    uint32_t blocks = 2048 - 40;
    if (id == 236) {
        job.Set("MON: Number of Reserved blocks", 5);
        blocks = 6 + 1990 + 2;  // the boot area, the window's data, the block map
    }
    if (id == 127) blocks = 480;
    job.image = jobbench::PagedImage(blocks);
    jobbench::StateMachineFpga(job);
    job.ops = {OpKind::Program, OpKind::Verify};
    job.factoryBad[0] = {5, 300, 2040};
    job.factoryBad[2] = {200, 2047};
    return job;
}

void BM_Fx41SkipBbtPanWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return WholeDeviceJob(id); });
}

}  // namespace

BENCHMARK(BM_Fx41SkipBbtPanWholeDeviceJob)
    ->Arg(1)
    ->Arg(236)
    ->Arg(247)
    ->Arg(101)
    ->Arg(127)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
