// What the whole-device job benchmarks share: the process CPU of one job per
// page it programs on one socket, and the least of three runs as the
// benchmark's counters.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <utility>
#include <vector>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"

namespace jobbench {

// Runs the job; the CPU microseconds per page socket 2 stored, -1 when the
// job did not pass. *pages: the pages socket 2 stored.
inline double JobCpuPerPage(sim::runner::Job job, uint64_t* pages) {
    const std::clock_t start = std::clock();
    sim::runner::JobRun run(std::move(job));
    const sim::runner::JobResult& r = run.Run();
    const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
    *pages = run.Device(2).PagesStored();
    return r.ExitStatus() == 0 && *pages != 0 ? cpu * 1e6 / double(*pages) : -1.0;
}

// cpu_us_per_page (the least of three runs of makeJob()) and pages.
template <class MakeJob>
void BestOfThree(benchmark::State& state, MakeJob makeJob) {
    double best = -1;
    uint64_t pages = 0;
    for (auto _ : state) {
        for (int run = 0; run < 3; ++run) {
            const double v = JobCpuPerPage(makeJob(), &pages);
            if (v >= 0 && (best < 0 || v < best)) best = v;
        }
    }
    state.counters["cpu_us_per_page"] = best;
    state.counters["pages"] = double(pages);
}

// An image of whole blocks of this device whose every page differs from its
// neighbours in its first bytes (bytes 0, 1 and 1000); the spare area stays
// erased.
inline std::vector<uint8_t> PagedImage(uint32_t blocks) {
    constexpr size_t kPageBytes = 2048 + 64;
    std::vector<uint8_t> image(size_t(blocks) * 64 * kPageBytes, 0xFF);
    for (size_t at = 0, n = 0; at < image.size(); at += kPageBytes, ++n) {
        image[at] = uint8_t(n);
        image[at + 1] = uint8_t(n >> 8);
        image[at + 1000] = uint8_t(n * 7);
    }
    return image;
}

// The job on the state-machine FPGA (whole pages moved by the FPGA).
inline void StateMachineFpga(sim::runner::Job& job) {
    job.fpgaGiven = true;
    job.fpgaVersion = 0xF116;
    job.fpgaRevision = 4;
}

}  // namespace jobbench
