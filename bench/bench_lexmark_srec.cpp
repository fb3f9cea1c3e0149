// Whole-device jobs of "Lexmark RBA style" (2008 blocks below its reserve of
// 40, the remap table over block 0's pages 0 and 63) and "BBM SREC CONTI"
// (2048 blocks, ten pool blocks, erase-mark programming on, so every block
// is examined once) against the same job under "Skip Bad Blocks" (2008
// blocks): program and verify on four sockets through the job runner on the
// state-machine FPGA. Each figure is the process CPU of the whole job per
// page the job programs on one socket (the least of three runs):
//   cpu_us_per_page   the scheme's job
//   pages             pages programmed per socket
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/JobBench.h"
#include "sim/runner/JobRun.h"

namespace {

using namespace sim::runner;

constexpr size_t kPageBytes = 2048 + 64;
constexpr size_t kBlockBytes = 64 * kPageBytes;

Job SchemeJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    uint32_t blocks = 2048 - 40;
    if (id == 222) {
        job.Set("Lex: Manufactory ID", 0x01);
        job.Set("Lex: Device ID", 0xDA);
        job.Set("Lex: Number of Reserved blocks", 40);
        // Block 0's spare chunk starts with 0x00 on the mark byte.
        job.Set("Check BB Marker In DataFile", 0);
    } else if (id == 344) {
        blocks = 2048;
        job.Set("FreePoolBlks MAX", 10);
        for (uint32_t j = 0; j < 10; ++j) job.Set("FreePoolBlks " + std::to_string(j), 2030 + j);
        for (int k = 0; k < 5; ++k) job.Set("onfi_id " + std::to_string(k), 0xFF);
        job.Set("Erase mark programming - Conti", 1);
        job.Set("Bad block allowed per chip-Conti", 10);
    }
    // Every page differs from its neighbours in its first bytes; the mark
    // byte of every page stays 0xFF.
    job.image.assign(size_t(blocks) * kBlockBytes, 0xFF);
    for (size_t at = 0, n = 0; at < job.image.size(); at += kPageBytes, ++n) {
        job.image[at] = uint8_t(n);
        job.image[at + 1] = uint8_t(n >> 8);
        job.image[at + 1000] = uint8_t(n * 7);
    }
    job.fpgaGiven = true;
    job.fpgaVersion = 0xF116;
    job.fpgaRevision = 4;
    job.ops = {OpKind::Program, OpKind::Verify};
    job.factoryBad[0] = {5, 900, 2040};
    job.factoryBad[2] = {2000, 2045};
    return job;
}

void BM_LexmarkSrecWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return SchemeJob(id); });
}

}  // namespace

BENCHMARK(BM_LexmarkSrecWholeDeviceJob)
    ->Arg(1)
    ->Arg(222)
    ->Arg(344)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
