// Whole-device jobs of the GBBM schemes against the same job under "Skip Bad
// Blocks": program and verify on four sockets through the job runner on the
// state-machine FPGA. "Samsung GBBM2_UPCB" places 2000 image blocks from
// block 0 and writes its three page-control blocks (its pages are composed
// per socket at every request of a special block); "GBBM v2.2 for SMD Image
// Format" and "Samsung GBBM2.2 For PIA File" place 2000 blocks and write
// their six special blocks, assembled from 512-byte sectors per socket; the
// skip scheme places its 2008 blocks. Each figure is the process CPU of the whole job per page
// the job programs on one socket (the least of a few runs):
//   cpu_us_per_page   the scheme's job
//   pages             pages programmed per socket
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/JobBench.h"
#include "sim/runner/JobRun.h"

namespace {

using namespace sim::runner;

constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2048 + 64;

std::vector<uint8_t> Image(uint32_t blocks) {
    std::vector<uint8_t> out(size_t(blocks) * kPages * kPageBytes, 0xFF);
    uint32_t x = 12345;
    for (size_t at = 0; at < out.size(); at += kPageBytes) {
        // A few varied bytes a page: every page differs from its neighbours.
        for (uint32_t i = 0; i < 64; ++i) {
            x = x * 1103515245u + 12345u;
            out[at + i * 32] = uint8_t(x >> 16);
        }
    }
    return out;
}

Job GbbmJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    uint32_t blocks = 2048 - 40;
    if (id == 28) {
        job.Set("Unlocked area: Start block", 1000);
        job.Set("RBA area: Start block", 2000);
        job.Set("RBA area: Number of blocks", 48);
        job.Set("UBA area: Start block", 0);
        job.Set("OS: Start block", 0);
        job.Set("OS: Number of blocks", 0);
        job.Set("LPCB location in image file", 0);
        blocks = 2000 + 3;
    }
    if (id == 95 || id == 77) {
        // Six special blocks; one partition record (and the EPIA record of 95).
        job.Set("Unlocked area: Start block", 1000);
        job.Set("RBA area: Start block", 2000);
        job.Set("RBA area: Number of blocks", 48);
        job.Set("UBA area: Start block", 0);
        job.Set("NumOfPartEntry", 1);
        job.Set("Partition 1 ID", 1);
        job.Set("Partition 1 Attribute", 0);
        job.Set("Partition 1 Start", 0);
        job.Set("Partition 1 Length", 1000);
        job.Set("Partition Table Format start size", 0);
        job.Set("EPIAID", 1);
        job.Set("EPIASize", 2);
        blocks = 2000 + 6;
    }
    job.image = Image(blocks);
    job.fpgaGiven = true;
    job.fpgaVersion = 0xF116;
    job.fpgaRevision = 4;
    job.ops = {OpKind::Program, OpKind::Verify};
    job.factoryBad[0] = {5, 1500, 2010};
    job.factoryBad[2] = {2000, 2047};
    return job;
}

void BM_WholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return GbbmJob(id); });
}

}  // namespace

BENCHMARK(BM_WholeDeviceJob)
    ->Arg(1)
    ->Arg(28)
    ->Arg(95)
    ->Arg(77)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
