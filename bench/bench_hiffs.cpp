// Whole-device jobs of the two HiFFS schemes against the same job under
// "Skip Bad Blocks": program and verify on four sockets through the job
// runner on the state-machine FPGA, an image of 2008 blocks (the HiFFS
// schemes program up to their map blocks 2006 and 2007). Each figure is the
// process CPU of the whole job per page the job programs on one socket (the
// least of three runs):
//   cpu_us_per_page   the scheme's job
//   pages             pages programmed per socket
#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

#include "bench/JobBench.h"
#include "sim/runner/JobRun.h"

namespace {

using namespace sim::runner;

constexpr uint32_t kBlocks = 2048 - 40;

Job HiffsJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    job.Set("HiFFS Version", 2);
    job.Set("BootCode SizeBlock", 6);
    job.image = jobbench::PagedImage(kBlocks);
    jobbench::StateMachineFpga(job);
    job.ops = {OpKind::Program, OpKind::Verify};
    job.factoryBad[0] = {100, 2047};
    job.factoryBad[2] = {1500, 2006};
    return job;
}

void BM_HiffsWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return HiffsJob(id); });
}

}  // namespace

BENCHMARK(BM_HiffsWholeDeviceJob)
    ->Arg(1)
    ->Arg(214)
    ->Arg(163)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
