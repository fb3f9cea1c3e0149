// Whole-device jobs of the HCC EFFS, EMP and Pantech schemes against the
// same job under "Skip Bad Blocks": program and verify on four sockets
// through the job runner on the state-machine FPGA, 2008 image blocks (the
// Pantech areas 384, 640 and 984 blocks long, so every block of the image
// is programmed). Each figure is the process CPU of the whole job per page
// the job programs on one socket (the least of three runs):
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

Job SysAreaJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    if (id == 118) {
        job.Set("Pantech_Skip: Boot and DMSS Size (in blocks)", 384);
        job.Set("Pantech_Skip: Data 1 Size (in blocks)", 640);
        job.Set("Pantech_Skip: Data 2 Size (in blocks)", kBlocks - 1024);
    }
    job.image = jobbench::PagedImage(kBlocks);
    jobbench::StateMachineFpga(job);
    job.ops = {OpKind::Program, OpKind::Verify};
    // Marked at spare bytes 0, 1 and 5, as the EMP file system marks them.
    for (const auto& [socket, block] :
         {std::pair<int, uint32_t>{1, 1900}, {1, 2040}, {3, 2000}, {3, 2045}})
        for (uint32_t at : {0u, 1u, 5u}) job.MarkBad(socket, block, at);
    return job;
}

void BM_SysAreaWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return SysAreaJob(id); });
}

}  // namespace

BENCHMARK(BM_SysAreaWholeDeviceJob)
    ->Arg(1)
    ->Arg(166)
    ->Arg(146)
    ->Arg(118)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
