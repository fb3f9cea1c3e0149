// Whole-device jobs of the MTK WCT schemes against the same job under "Skip
// Bad Blocks": program and verify on four sockets through the job runner on
// the state-machine FPGA. "MTK WCT/SE2/CS5 Style" (Ver2 codes) and its V306
// revision (version-1 codes) in the plain layout with the FMD4 file-system
// area: four code partitions over 1008 blocks (a list page, a partition of
// 500 blocks with its block-table pages), then 956 file-system data blocks
// in four regions from physical block 1024 with their region header pages;
// the skip scheme places its 2008 blocks. Each figure is the process CPU of
// the whole job per page the job programs on one socket (the least of three
// runs):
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

struct Part {
    uint32_t start, size, attr;
};
const Part kParts[] = {{0, 4, 0}, {4, 4, 0}, {8, 500, 1}, {508, 500, 0}};
constexpr uint32_t kFsLogical = 1008;
constexpr uint32_t kFsPhys = 1024;
constexpr uint32_t kRegions = 4;
constexpr uint32_t kData = kRegions * 244 - 20;  // room for 20 bad blocks in the regions
constexpr uint32_t kMapBlock = kFsLogical + kData + kRegions;  // pattern page, then the list

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

Job WctJob(uint32_t id) {
    Job job;
    job.Set("Bad block handling type", id);
    if (id == 1) {
        job.image = jobbench::PagedImage(2048 - 40);
    } else {
        job.Set("Feature set", 3);
        job.Set("ECC Version", id == 178 ? 2 : 1);
        job.Set("FMD Version", 0x400);
        job.Set("Max Partitions", 4);
        for (uint32_t i = 0; i < 4; ++i) {
            const std::string base = "MTK Partition " + std::to_string(i) + " ";
            job.Set(base + "Start", kParts[i].start);
            job.Set(base + "Size", kParts[i].size);
            job.Set(base + "Attribute", kParts[i].attr);
        }
        // The file-system list on page 1 of the map block: its count, then
        // each data block's position in the regions' usable blocks.
        const uint32_t mapOffset = uint32_t(kMapBlock * kBlockBytes + kPageBytes);
        job.Set("Map Table Offset", mapOffset);
        job.Set("FielSystem Start Block", kFsLogical);
        job.Set("FielSystem Start Physical Block", kFsPhys);
        job.Set("FileSystem Physical number of Blocks", kRegions * 256);
        job.image = jobbench::PagedImage(kMapBlock + 1);
        PutLE32(&job.image[mapOffset], kData);
        for (uint32_t l = 0; l < kData; ++l) PutLE32(&job.image[mapOffset + 4 + 4 * l], l);
    }
    jobbench::StateMachineFpga(job);
    job.ops = {OpKind::Program, OpKind::Verify};
    job.factoryBad[0] = {5, 1500, 2040};
    job.factoryBad[2] = {2000, 2047};
    return job;
}

void BM_MtkWctWholeDeviceJob(benchmark::State& state) {
    const uint32_t id = uint32_t(state.range(0));
    jobbench::BestOfThree(state, [id] { return WctJob(id); });
}

}  // namespace

BENCHMARK(BM_MtkWctWholeDeviceJob)
    ->Arg(1)
    ->Arg(178)
    ->Arg(185)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
