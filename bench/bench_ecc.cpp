// Throughput of the spare-area codes over one 2 KiB page of main-area data
// (bytes encoded per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"

namespace {

constexpr size_t kPage = 2048;

const std::vector<uint8_t>& Page() {
    static const std::vector<uint8_t> page = [] {
        std::mt19937 gen(2048);
        std::vector<uint8_t> p(kPage + 528);  // room for a last BCH chunk
        for (auto& b : p) b = static_cast<uint8_t>(gen());
        return p;
    }();
    return page;
}

void BM_EccGen3(benchmark::State& state) {
    const uint8_t* p = Page().data();
    for (auto _ : state) {
        for (size_t s = 0; s < kPage; s += 512) {
            EccGen3(p + s, true);
            benchmark::DoNotOptimize(ecc_gen);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
}
BENCHMARK(BM_EccGen3);

void BM_make_ecc_512(benchmark::State& state) {
    const uint8_t* p = Page().data();
    for (auto _ : state) {
        for (size_t s = 0; s < kPage; s += 512) {
            make_ecc_512(p + s);
            benchmark::DoNotOptimize(ecc_gen);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
}
BENCHMARK(BM_make_ecc_512);

void BM_EccGen_IMI6B(benchmark::State& state) {
    const uint8_t* p = Page().data();
    uint8_t ecc[16];
    for (auto _ : state) {
        for (size_t s = 0; s < kPage; s += 512) {
            EccGen_IMI6B(p + s, ecc);
            benchmark::DoNotOptimize(ecc);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
}
BENCHMARK(BM_EccGen_IMI6B);

// BCH over 528-byte codewords: the page is cut into chunks of the code's
// data size (the last one runs into the spare room), state.range(0) = t.
void BM_BCH_ECC_General(benchmark::State& state) {
    const int t = static_cast<int>(state.range(0));
    const size_t data_bytes = static_cast<size_t>((4224 - 14 * t) / 8);
    const uint8_t* p = Page().data();
    uint8_t ecc[80];
    uint8_t count = 0;
    BCH_ECC_General(p, ecc, t, &count);  // builds the generator tables outside the timing
    for (auto _ : state) {
        for (size_t s = 0; s < kPage; s += data_bytes) {
            BCH_ECC_General(p + s, ecc, t, &count);
            benchmark::DoNotOptimize(ecc);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
}
BENCHMARK(BM_BCH_ECC_General)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(40);

// The storage layer's ECC256: one code per 256 bytes.
void BM_FS__ECC256_Calc(benchmark::State& state) {
    const uint8_t* p = Page().data();
    for (auto _ : state) {
        for (size_t s = 0; s < kPage; s += 256) {
            uint32_t ecc = FS__ECC256_Calc(p + s);
            benchmark::DoNotOptimize(ecc);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
}
BENCHMARK(BM_FS__ECC256_Calc);

// The record scheme's code of 256 16-bit words per 512 bytes (a scheme
// object is not needed for the computation itself).
void BM_make_ecc_256word(benchmark::State& state) {
    const uint8_t* p = Page().data();
    BBMgr_Skip_DPS dps(1024, 100, 64, 20, 2048, 64, nullptr, 8, 0, 0, 0, 0, 0, 0);
    unsigned short w[256];
    for (auto _ : state) {
        for (size_t s = 0; s < kPage; s += 512) {
            for (int m = 0; m < 256; ++m)
                w[m] = static_cast<unsigned short>(p[s + 2 * m] | (p[s + 2 * m + 1] << 8));
            uint32_t ecc = dps.make_ecc_256word(w);
            benchmark::DoNotOptimize(ecc);
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
}
BENCHMARK(BM_make_ecc_256word);

}  // namespace
