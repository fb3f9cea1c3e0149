// Whole-device jobs of the reserved-block-area remap schemes against the
// same job under "Skip Bad Blocks": program and verify on four sockets
// through the job runner on the state-machine FPGA, the image reaching each
// scheme's table blocks: "BCM Rererved Style" 1984 blocks (its table pair
// 1952 and 1983), "RBALGE25" 1978 (1976 and 1977 with the filler pages),
// "HYUNDAI" 2048 (2046 and 2047; the reserve's blocks unprogrammed), "File
// System style" 2008 (the map page in block 0), "RBALGE14" 960 (the chunked
// table and filler pages of block 0); the skip scheme places its 2008
// blocks, and 960 beside RBALGE14 (second argument: the image's blocks, 0
// for the scheme's own). Each figure is the process CPU of the whole job per page the job
// programs on one socket (the least of three runs):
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
        case 193: return 1984;
        case 275: return 1978;
        case 218: return 2048;
        case 277: return 960;
        default: return 2048 - 40;
    }
}

Job RemapJob(uint32_t id, uint32_t blocks) {
    Job job;
    job.Set("Bad block handling type", id);
    // The chunked pages put 0x00 on the mark byte; the skip job beside
    // RBALGE14 runs with the same setting.
    if (id == 277 || blocks == 960) job.Set("Check BB Marker In DataFile", 0);
    job.image = jobbench::PagedImage(blocks != 0 ? blocks : ImageBlocks(id));
    jobbench::StateMachineFpga(job);
    job.ops = {OpKind::Program, OpKind::Verify};
    job.factoryBad[0] = {5, 900, 2040};
    job.factoryBad[2] = {2000, 2045};
    return job;
}

void BM_RbaRemapWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    const uint32_t blocks = uint32_t(state.range(1));
    jobbench::BestOfThree(state, [id, blocks] { return RemapJob(id, blocks); });
}

}  // namespace

BENCHMARK(BM_RbaRemapWholeDeviceJob)
    ->Args({1, 0})
    ->Args({193, 0})
    ->Args({275, 0})
    ->Args({218, 0})
    ->Args({11, 0})
    ->Args({1, 960})
    ->Args({277, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
