// A full-device job on four sockets through the job runner: 2048 blocks of
// 64 pages programmed and verified under "Skip Bad Blocks", on the
// bit-driven path (standard FPGA), on the state machine (accelerated
// FPGA) and streamed from the host's mass storage (Quickline FPGA). Printed
// per path:
//   cpu_us_per_page_prog     host CPU per page of the program operation
//   cpu_us_per_page_verify   host CPU per page of the verify operation
//   sim_prog_s               simulated time of the program operation
//   limit_s                  the devices' own limit for it: per page written,
//                            the page program time plus the transfer of its
//                            2048 main-area bytes (the scheme programs the
//                            main area) at the bus cycle of the FPGA
//   sys_share_prog           part of the program CPU spent in the kernel
//                            (first touch of the simulated devices' storage)
//   sim_over_limit           sim_prog_s / limit_s
//   sim_verify_s             simulated time of the verify operation
//   sim_job_s                simulated time of the whole program-and-verify job
// The operation figures are the difference to a job that only powers up
// and down on the same image. The accelerated paths run each job five
// times in turn and keep the least CPU of each (the machine may be busy
// with other work; the simulated figures are the same every time).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <ctime>
#include <random>
#include <vector>

#include "sim/fpga/Fpga.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"

namespace {

using namespace sim::runner;

constexpr uint32_t kBlocks = 2048;
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2048 + 64;

const std::vector<uint8_t>& FullImage() {
    static const std::vector<uint8_t> img = [] {
        std::mt19937 rng(2048);
        std::vector<uint8_t> page(kPageBytes, 0xFF);
        std::vector<uint8_t> out(size_t(kBlocks) * kPages * kPageBytes);
        for (size_t at = 0; at < out.size(); at += kPageBytes) {
            // A fresh main area every 61 pages keeps the data varied
            // without generating 270 MB of random numbers.
            if ((at / kPageBytes) % 61 == 0)
                for (uint32_t i = 0; i < 2048; ++i) page[i] = static_cast<uint8_t>(rng());
            std::copy(page.begin(), page.end(), out.begin() + at);
        }
        return out;
    }();
    return img;
}

struct Measure {
    double cpuS = 0;
    double sysS = 0;
    double simS = 0;
    uint64_t pagesWritten = 0;  // per socket
    bool passed = false;
};

double SysSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
}

Measure RunJob(uint32_t fpga, uint32_t revision, std::vector<OpKind> ops) {
    Job job;
    job.Set("Bad block handling type", 1);
    job.image = FullImage();
    job.fpgaGiven = true;
    job.fpgaVersion = fpga;
    job.fpgaRevision = revision;
    job.ops = std::move(ops);
    Measure m;
    const std::clock_t c0 = std::clock();
    const double s0 = SysSeconds();
    {
        JobRun run(job);
        const JobResult& r = run.Run();
        m.simS = double(r.simTimeUs) / 1e6;
        m.passed = r.ExitStatus() == 0;
        m.pagesWritten = run.Device(1).PagesStored();
    }
    m.cpuS = double(std::clock() - c0) / CLOCKS_PER_SEC;
    m.sysS = SysSeconds() - s0;
    return m;
}

// Keeps the run with the least CPU; passed only when every run passed.
void KeepLeast(Measure& kept, const Measure& m, bool first) {
    const bool passed = m.passed && (first || kept.passed);
    if (first || m.cpuS < kept.cpuS) kept = m;
    kept.passed = passed;
}

void FullDeviceJob(benchmark::State& state, uint32_t fpga, uint32_t revision, int runs) {
    Measure base, prog, both;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) {
            KeepLeast(base, RunJob(fpga, revision, {}), i == 0);
            KeepLeast(prog, RunJob(fpga, revision, {OpKind::Program}), i == 0);
            KeepLeast(both, RunJob(fpga, revision, {OpKind::Program, OpKind::Verify}), i == 0);
        }
    }
    if (!prog.passed || !both.passed) state.SkipWithError("the job did not pass");
    const double pages = double(prog.pagesWritten);
    const sim::NandConfig nand;
    const sim::FpgaConfig bus;
    const double limitS = pages * (double(nand.tPROG_ns) + 2048.0 * bus.wordCycleNs) / 1e9;
    const double simProg = prog.simS - base.simS;
    state.counters["cpu_us_per_page_prog"] = (prog.cpuS - base.cpuS) / pages * 1e6;
    state.counters["cpu_us_per_page_verify"] = (both.cpuS - prog.cpuS) / pages * 1e6;
    state.counters["sim_prog_s"] = simProg;
    state.counters["limit_s"] = limitS;
    state.counters["sim_over_limit"] = simProg / limitS;
    state.counters["sim_verify_s"] = both.simS - prog.simS;
    state.counters["sim_job_s"] = both.simS;
    state.counters["pages"] = pages;
    state.counters["sys_share_prog"] = (prog.sysS - base.sysS) / (prog.cpuS - base.cpuS);
}

void BM_FullDevice_StateMachine(benchmark::State& state) { FullDeviceJob(state, 0xF116, 6, 5); }
// Slow enough (about a minute) to run once.
void BM_FullDevice_BitDriven(benchmark::State& state) { FullDeviceJob(state, 0x8, 0, 1); }
// The image streamed from the host's mass storage through the page RAM.
void BM_FullDevice_Quickline(benchmark::State& state) { FullDeviceJob(state, 0xF117, 1, 5); }

BENCHMARK(BM_FullDevice_StateMachine)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullDevice_BitDriven)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullDevice_Quickline)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
