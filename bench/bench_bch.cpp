// Throughput of the BCH codes: the table form of every named code and of the
// BBMgr_ECC routines, and the bit-serial reference form of each code in the
// same run. One iteration encodes every sector of a 2 MiB pool of random
// data (no sector repeats within an iteration, so no predictor learns the
// data); the bytes counted are the message bytes actually encoded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodeParams.h"
#include "bbm/ecc/BchCodes.h"

namespace {

constexpr size_t kPool = 2u << 20;

const std::vector<uint8_t>& Pool() {
    static const std::vector<uint8_t> pool = [] {
        std::mt19937_64 gen(0xB0C4);
        std::vector<uint8_t> p(kPool + 4096);
        for (auto& b : p) b = static_cast<uint8_t>(gen());
        return p;
    }();
    return pool;
}

// Runs f over every sector of len bytes in the pool.
template <class F>
void Sectors(benchmark::State& state, size_t len, F f) {
    const uint8_t* p = Pool().data();
    const size_t count = kPool / len;
    uint8_t out[160];
    for (auto _ : state) {
        for (size_t s = 0; s < count; ++s) {
            f(p + s * len, out);
            benchmark::DoNotOptimize(out);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(count * len));
}

void RegisterAll() {
    size_t n = 0;
    const ecc::BchNamedCode* codes = ecc::BchNamedCodes(&n);
    for (size_t i = 0; i < n; ++i) {
        const ecc::BchNamedCode& c = codes[i];
        const size_t len = size_t(c.spec.data_bytes);
        benchmark::RegisterBenchmark(
            (std::string("table/") + c.name).c_str(), [&c, len](benchmark::State& st) {
                const ecc::BchCode& code = ecc::BchCodeGet(c.id);
                Sectors(st, len, [&](const uint8_t* d, uint8_t* o) { code.Encode(d, o); });
            });
        benchmark::RegisterBenchmark((std::string("bit-serial/") + c.name).c_str(),
                                     [&c, len](benchmark::State& st) {
                                         Sectors(st, len, [&](const uint8_t* d, uint8_t* o) {
                                             ecc::BchReferenceEncode(c.spec, d, len, o);
                                         });
                                     })
            ->Iterations(1);
    }
    // The BBMgr_ECC routines and the codeparams record, on the same engine.
    benchmark::RegisterBenchmark("routine/BCH_ECC_General t4", [](benchmark::State& st) {
        uint8_t count;
        Sectors(st, 521, [&](const uint8_t* d, uint8_t* o) { BCH_ECC_General(d, o, 4, &count); });
    });
    benchmark::RegisterBenchmark("routine/BCH_ECC_General t8", [](benchmark::State& st) {
        uint8_t count;
        Sectors(st, 514, [&](const uint8_t* d, uint8_t* o) { BCH_ECC_General(d, o, 8, &count); });
    });
    benchmark::RegisterBenchmark("routine/BRCM_bch m13 t8", [](benchmark::State& st) {
        Sectors(st, 512, [](const uint8_t* d, uint8_t* o) {
            BRCM_bch(d, o, 13, 4096 + 104, 4096, 8, 512, 13);
        });
    });
    benchmark::RegisterBenchmark("routine/bch_compute_checks", [](benchmark::State& st) {
        codeparams rec;
        initialize_BCH(&rec);
        Sectors(st, 512, [&](const uint8_t* d, uint8_t* o) { bch_compute_checks(&rec, d, o); });
    });
}

const int g_registered = (RegisterAll(), 0);

}  // namespace
