// Whole-device jobs of the list and table-block schemes against the same job
// under "Skip Bad Blocks": program and verify on four sockets through the
// job runner on the state-machine FPGA, the image as large as each scheme
// places: "Techsonic Mode4 style" and "Techsonic Mode5 style" 2009 blocks
// (the list block 2008 within it), "Skip PalmOne" 2008 (the list page in
// block 0), "WSP NAND Training" 2048 (its reserve unprogrammed, the two
// table blocks patched), "Motorola NAND" 2008 (the five table blocks at its
// end); the skip scheme places its 2008 blocks. Each figure is the process
// CPU of the whole job per page the job programs on one socket (the least of
// three runs):
//   cpu_us_per_page   the scheme's job
//   pages             pages programmed per socket
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/JobBench.h"
#include "sim/runner/JobRun.h"

namespace {

using namespace sim::runner;

uint32_t ImageBlocks(uint32_t id) {
    switch (id) {
        case 53:
        case 72: return 2009;
        case 148: return 2048;
        default: return 2048 - 40;
    }
}

Job ListJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    if (id == 148) {
        job.Set("Bad Block Table Size", 40);
        job.Set("Bit Mask Table Size", 256);
    }
    job.image = jobbench::PagedImage(ImageBlocks(id));
    jobbench::StateMachineFpga(job);
    job.ops = {OpKind::Program, OpKind::Verify};
    job.factoryBad[0] = {5, 900, 2040};
    job.factoryBad[2] = {2000, 2045};
    return job;
}

void BM_ListSchemeWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return ListJob(id); });
}

}  // namespace

BENCHMARK(BM_ListSchemeWholeDeviceJob)
    ->Arg(1)
    ->Arg(53)
    ->Arg(72)
    ->Arg(39)
    ->Arg(148)
    ->Arg(174)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
