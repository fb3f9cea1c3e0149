// A full-device job on four sockets through the job runner: the 2008 blocks
// of 64 pages that "Skip Bad Blocks" places on the 2048-block device (it
// keeps 40 for bad blocks and refuses a larger image) programmed and
// verified, on the
// bit-driven path (standard FPGA), on the state machine (accelerated
// FPGA) and streamed from the host's mass storage (Quickline FPGA). Every
// figure comes from one program-and-verify job (the runner times each
// operation); each path runs the job several times and prints the least
// CPU of the runs (the machine may be busy with other work) and the most:
//   cpu_us_per_page_prog     host CPU per page of the program operation
//   cpu_us_per_page_verify   host CPU per page of the verify operation
//   sim_prog_s               simulated time of the program operation
//   limit_s                  the devices' own limit for it: per page written,
//                            the page program time plus the transfer of the
//                            2112 bytes (main and spare) the device takes at
//                            the bus cycle of the FPGA
//   sim_over_limit           sim_prog_s / limit_s
//   sim_verify_s             simulated time of the verify operation
//   sim_job_s                simulated time of the whole job
//   peak_mem_per_image_byte  the most heap the job held at once (its image
//                            included), per image byte
// BM_NoOperationJob compares a job that only powers up and down on a full
// image (read from a file, as nandjob does) with reading the file alone.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "sim/fpga/Fpga.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "sim/runner/Settings.h"

// ---- heap accounting: the bytes held now and the most held since a reset ---------

namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void Count(void* p) {
    if (p == nullptr) return;
    const int64_t now =
        g_live.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void Uncount(void* p) {
    if (p != nullptr) g_live.fetch_sub(int64_t(malloc_usable_size(p)));
}
void* Allocate(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    Count(p);
    return p;
}
void Release(void* p) {
    Uncount(p);
    std::free(p);
}
void PeakReset() { g_peak.store(g_live.load()); }
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using namespace sim::runner;

constexpr uint32_t kBlocks = 2048 - 40;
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
    double cpuProgS = 0, cpuVerifyS = 0;
    double simProgS = 0, simVerifyS = 0, simJobS = 0;
    double peakPerByte = 0;
    uint64_t pagesWritten = 0;  // per socket
    bool passed = false;
};

Measure RunJob(uint32_t fpga, uint32_t revision) {
    FullImage();  // made once, outside every measure
    const int64_t before = g_live.load();
    Job job;
    job.Set("Bad block handling type", 1);
    job.image = FullImage();
    job.fpgaGiven = true;
    job.fpgaVersion = fpga;
    job.fpgaRevision = revision;
    job.ops = {OpKind::Program, OpKind::Verify};
    Measure m;
    PeakReset();
    {
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        m.passed = r.ExitStatus() == 0;
        m.pagesWritten = run.Device(1).PagesStored();
        const OpResult* prog = r.Op("program");
        const OpResult* verify = r.Op("verify");
        if (prog && verify) {
            m.cpuProgS = double(prog->cpuUs) / 1e6;
            m.cpuVerifyS = double(verify->cpuUs) / 1e6;
            m.simProgS = double(prog->simUs) / 1e6;
            m.simVerifyS = double(verify->simUs) / 1e6;
        }
        m.simJobS = double(r.simTimeUs) / 1e6;
    }
    m.peakPerByte = double(g_peak.load() - before) / double(FullImage().size());
    return m;
}

void FullDeviceJob(benchmark::State& state, uint32_t fpga, uint32_t revision, int runs) {
    std::vector<Measure> all;
    for (auto _ : state) {
        for (int i = 0; i < runs; ++i) all.push_back(RunJob(fpga, revision));
    }
    bool passed = true;
    for (const Measure& m : all) passed = passed && m.passed;
    if (!passed || all.empty()) {
        state.SkipWithError("the job did not pass");
        return;
    }
    auto least = [&](double Measure::*f) {
        double v = all[0].*f;
        for (const Measure& m : all) v = std::min(v, m.*f);
        return v;
    };
    auto most = [&](double Measure::*f) {
        double v = all[0].*f;
        for (const Measure& m : all) v = std::max(v, m.*f);
        return v;
    };
    const Measure& m = all[0];
    const double pages = double(m.pagesWritten);
    const sim::NandConfig nand;
    const sim::FpgaConfig bus;
    const double limitS =
        pages * (double(nand.tPROG_ns) + double(kPageBytes) * bus.wordCycleNs) / 1e9;
    state.counters["cpu_us_per_page_prog"] = least(&Measure::cpuProgS) / pages * 1e6;
    state.counters["cpu_us_per_page_prog_most"] = most(&Measure::cpuProgS) / pages * 1e6;
    state.counters["cpu_us_per_page_verify"] = least(&Measure::cpuVerifyS) / pages * 1e6;
    state.counters["cpu_us_per_page_verify_most"] = most(&Measure::cpuVerifyS) / pages * 1e6;
    state.counters["sim_prog_s"] = m.simProgS;
    state.counters["limit_s"] = limitS;
    state.counters["sim_over_limit"] = m.simProgS / limitS;
    state.counters["sim_verify_s"] = m.simVerifyS;
    state.counters["sim_job_s"] = m.simJobS;
    state.counters["pages"] = pages;
    state.counters["runs"] = double(all.size());
    state.counters["peak_mem_per_image_byte"] = most(&Measure::peakPerByte);
}

void BM_FullDevice_StateMachine(benchmark::State& state) { FullDeviceJob(state, 0xF116, 6, 5); }
void BM_FullDevice_BitDriven(benchmark::State& state) { FullDeviceJob(state, 0x8, 0, 3); }
// The image streamed from the host's mass storage through the page RAM.
void BM_FullDevice_Quickline(benchmark::State& state) { FullDeviceJob(state, 0xF117, 1, 5); }

// One operation of a job alone: its host CPU and simulated time (seconds),
// negative when the job did not pass.
struct OpFigures {
    double cpuS = -1, simS = 0;
};
OpFigures RunOp(OpKind op, bool withImage) {
    Job job;
    job.Set("Bad block handling type", 1);
    if (withImage) job.image = FullImage();
    job.fpgaGiven = true;
    job.fpgaVersion = 0xF116;
    job.fpgaRevision = 6;
    job.ops = {op};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    const OpResult* o = r.Op(OpName(op));
    OpFigures f;
    if (r.ExitStatus() == 0 && o) {
        f.cpuS = double(o->cpuUs) / 1e6;
        f.simS = double(o->simUs) / 1e6;
    }
    return f;
}

// The whole-device erase (a job without an image erases all 2048 blocks)
// against the program of the full image, both on the state machine, the
// least CPU of three runs each:
//   erase_cpu_s, prog_cpu_s   host CPU of the operation
//   erase_over_prog           erase_cpu_s / prog_cpu_s
//   sim_erase_s, sim_prog_s   simulated time of the operation
void BM_EraseAgainstProgram_StateMachine(benchmark::State& state) {
    FullImage();
    OpFigures erase, prog;
    bool passed = true;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            const OpFigures e = RunOp(OpKind::Erase, false);
            const OpFigures p = RunOp(OpKind::Program, true);
            passed = passed && e.cpuS >= 0 && p.cpuS >= 0;
            if (erase.cpuS < 0 || e.cpuS < erase.cpuS) erase = e;
            if (prog.cpuS < 0 || p.cpuS < prog.cpuS) prog = p;
        }
    }
    if (!passed) {
        state.SkipWithError("the job did not pass");
        return;
    }
    state.counters["erase_cpu_s"] = erase.cpuS;
    state.counters["prog_cpu_s"] = prog.cpuS;
    state.counters["erase_over_prog"] = erase.cpuS / prog.cpuS;
    state.counters["sim_erase_s"] = erase.simS;
    state.counters["sim_prog_s"] = prog.simS;
}

// Pages composed per socket: "None_IgnoreBB" (273) leaves a block that is
// bad in one socket unprogrammed there alone (block 0 excepted: it goes to
// every socket), so with socket 2 bad in blocks 1-16 of a 17-block image the
// pages of those 16 blocks are written and compared word by word through the
// per-socket write ports on the state-machine FPGA. The least of three
// erase-program-verify jobs:
//   cpu_us_per_page_socket_prog    host CPU of the program per per-socket
//                                  page and socket that takes it (three)
//   cpu_us_per_page_socket_verify  the same for the verify
//   sim_prog_s, sim_verify_s       simulated time of the operations
void BM_PerSocketPages_StateMachine(benchmark::State& state) {
    constexpr uint32_t kImageBlocks = 17;
    const std::vector<uint8_t>& full = FullImage();
    const std::vector<uint8_t> image(full.begin(),
                                     full.begin() + size_t(kImageBlocks) * kPages * kPageBytes);
    double prog = -1, verify = -1, simProg = 0, simVerify = 0;
    uint64_t pages = 0;
    bool passed = true;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            Job job;
            job.Set("Bad block handling type", 273);
            job.image = image;
            job.fpgaGiven = true;
            job.fpgaVersion = 0xF116;
            job.fpgaRevision = 6;
            for (uint32_t b = 1; b < kImageBlocks; ++b) job.factoryBad[1].push_back(b);
            job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            const OpResult* p = r.Op("program");
            const OpResult* v = r.Op("verify");
            passed = passed && r.ExitStatus() == 0 && p && v;
            if (!passed) break;
            pages = uint64_t(kImageBlocks - 1) * kPages;
            const double pc = double(p->cpuUs), vc = double(v->cpuUs);
            if (prog < 0 || pc < prog) prog = pc;
            if (verify < 0 || vc < verify) verify = vc;
            simProg = double(p->simUs) / 1e6;
            simVerify = double(v->simUs) / 1e6;
        }
    }
    if (!passed) {
        state.SkipWithError("the job did not pass");
        return;
    }
    const double pageSockets = double(pages) * 3;
    state.counters["cpu_us_per_page_socket_prog"] = prog / pageSockets;
    state.counters["cpu_us_per_page_socket_verify"] = verify / pageSockets;
    state.counters["sim_prog_s"] = simProg;
    state.counters["sim_verify_s"] = simVerify;
    state.counters["pages"] = double(pages);
}

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A job without operations on a full image read from a file, against the
// read alone (wall clock, the least of five each).
void BM_NoOperationJob(benchmark::State& state) {
    char path[] = "/tmp/bench_job_image_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    const std::vector<uint8_t>& img = FullImage();
    for (size_t at = 0; at < img.size();) {
        const ssize_t n = write(fd, img.data() + at, img.size() - at);
        if (n <= 0) break;
        at += size_t(n);
    }
    close(fd);
    double readS = 1e9, jobS = 1e9, peak = 0;
    bool passed = true;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            {
                std::vector<uint8_t> bytes = ReadFileBytes(path, kDeviceImageBytes);
                benchmark::DoNotOptimize(bytes.data());
            }
            readS = std::min(readS, Seconds(t0));
            const int64_t before = g_live.load();
            PeakReset();
            t0 = std::chrono::steady_clock::now();
            {
                Job job;
                job.Set("Bad block handling type", 1);
                job.image = ReadFileBytes(path, kDeviceImageBytes);
                job.fpgaGiven = true;
                job.fpgaVersion = 0xF116;
                job.fpgaRevision = 6;
                JobRun run(std::move(job));
                passed = passed && run.Run().ExitStatus() == 0;
            }
            jobS = std::min(jobS, Seconds(t0));
            peak = std::max(peak, double(g_peak.load() - before) / double(img.size()));
        }
    }
    unlink(path);
    if (!passed) state.SkipWithError("the job did not pass");
    state.counters["read_file_s"] = readS;
    state.counters["noop_job_s"] = jobS;
    state.counters["noop_over_read"] = jobS / readS;
    state.counters["peak_mem_per_image_byte"] = peak;
}

BENCHMARK(BM_NoOperationJob)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullDevice_StateMachine)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullDevice_BitDriven)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullDevice_Quickline)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_EraseAgainstProgram_StateMachine)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PerSocketPages_StateMachine)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
