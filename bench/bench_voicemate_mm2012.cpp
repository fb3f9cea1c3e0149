// Whole-device jobs of the two "Voicemate2" schemes (51, 65) and of "BBM
// Mixed MM2012" (287) against the same job under "Skip Bad Blocks": program
// and verify on four sockets through the job runner on the state-machine
// FPGA. The Voicemate2 images carry a block address in every 4-byte group of
// the main areas of every language area's address blocks, so each power-up
// rewrites all of them on every socket; the folded part of the dynamic region
// is erased.
// Each figure is the process CPU of the whole job per page the job programs
// on one socket (the least of three runs):
//   cpu_us_per_page   the scheme's job
//   pages             pages programmed per socket
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/JobBench.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/relocation/MixedMm2012Layout.h"

namespace {

using namespace sim::runner;

constexpr size_t kBlockBytes = 64 * (2048 + 64);
constexpr uint32_t kMB = 2048 * 64;

void Erase(std::vector<uint8_t>& img, uint32_t first, uint32_t last) {
    std::fill(img.begin() + first * kBlockBytes, img.begin() + (last + 1) * kBlockBytes, 0xFF);
}

Job BenchJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    jobbench::StateMachineFpga(job);
    job.ops = {OpKind::Program, OpKind::Verify};
    if (id == 287) {
        mm2012::Settings([&job](const std::string& n, uint32_t v) { job.Set(n, v); },
                         mm2012::StandardEntries());
        job.image = jobbench::PagedImage(2048 - 16);
        job.factoryBad[0] = {2040};
        job.factoryBad[3] = {2};
        return job;
    }
    job.image = jobbench::PagedImage(2048);
    if (id == 1) {
        job.image.resize(size_t(2048 - 40) * kBlockBytes);
    } else {
        const uint32_t areas = id == 51 ? 3 : 4;
        const uint32_t base = id == 51 ? 524 : 456;
        if (id == 65) job.Set("Voicemate2 - language cnt", areas);
        Erase(job.image, id == 51 ? 82 : 88, id == 51 ? 192 : 128);
        for (uint32_t g = 0; g < areas; ++g) {
            const uint32_t G = base + 398 * g;
            for (uint32_t k : {0u, 1u, 68u}) {
                uint8_t* a = job.image.data() + (G + k) * kBlockBytes;
                // The main areas only: the spare bytes keep the erased mark.
                for (uint32_t o = 0; o < kBlockBytes; o += 4) {
                    if (o % (2048 + 64) >= 2048) continue;
                    const uint32_t v = (o / 4 % 2048) * kMB + o % 2048;
                    for (int i = 0; i < 4; ++i) a[o + i] = uint8_t(v >> (24 - 8 * i));
                }
            }
        }
    }
    // In the dynamic region: a bad block in a fixed region or a language
    // area would leave its last logical block without a block of its own.
    job.factoryBad[0] = {70};
    job.factoryBad[2] = {75};
    return job;
}

void BM_VoicemateMm2012WholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return BenchJob(id); });
}

}  // namespace

BENCHMARK(BM_VoicemateMm2012WholeDeviceJob)
    ->Arg(1)
    ->Arg(51)
    ->Arg(65)
    ->Arg(287)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
