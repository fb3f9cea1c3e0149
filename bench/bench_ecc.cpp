// Throughput of the spare-area codes (bytes encoded per second). Every
// routine walks a 4 MiB buffer of random bytes sector by sector, so each
// call sees data it has not seen in this pass; the bytes counted are the
// bytes each call actually reads.
//
// The public references, measured the same way in one process: the Linux
// kernel's software Hamming 8.9 GB/s over 256 bytes (SmartMediaEcc21 here)
// and 12.5 GB/s over 512 bytes (EccGen3), zlib's crc32 4.5 GB/s over 2 KiB
// and 5.9 GB/s over 1 MiB. The CRC-32 of zlib and of UBI is computed by zlib
// itself (Crc32Ieee); zlib_crc32 calls zlib directly beside it, and
// Crc32IeeeSliced runs the same check through the library's sliced engine,
// which computes the other forms.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/ecc/Checksum.h"
#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"

namespace {

constexpr size_t kData = 4u << 20;
constexpr size_t kSlack = 1024;  // room for a code that reads past its step

const uint8_t* Data() {
    static const std::vector<uint8_t> d = [] {
        std::mt19937_64 gen(20261231);
        std::vector<uint8_t> v(kData + kSlack);
        for (size_t i = 0; i < v.size(); i += 8) {
            const uint64_t r = gen();
            for (size_t k = 0; k < 8 && i + k < v.size(); ++k) v[i + k] = uint8_t(r >> (8 * k));
        }
        return v;
    }();
    return d.data();
}

// Calls f(p) for every `step` bytes of the buffer, each call reading `reads`
// bytes at p, and counts the bytes read.
template <class F>
void Walk(benchmark::State& state, size_t step, size_t reads, F f) {
    const uint8_t* d = Data();
    size_t calls = 0;
    for (auto _ : state) {
        for (size_t o = 0; o + step <= kData; o += step) f(d + o);
        calls += kData / step;
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(calls * reads));
}

// The zlib form through the library's own engine.
const ecc::Crc& SlicedIeee() {
    static const ecc::Crc c({32, 0xEDB88320u, true, 0xFFFFFFFFu, 0xFFFFFFFFu});
    return c;
}

#define CODE_BENCH(name, step, reads, body)                       \
    void BM_##name(benchmark::State& state) {                     \
        Walk(state, step, reads, [](const uint8_t* p) { body; }); \
    }                                                             \
    BENCHMARK(BM_##name)

// ---- Hamming family ---------------------------------------------------------

CODE_BENCH(EccGen3, 512, 512, EccGen3(p, true); benchmark::DoNotOptimize(ecc_gen));
CODE_BENCH(make_ecc_512, 512, 512, make_ecc_512(p); benchmark::DoNotOptimize(ecc_gen));
CODE_BENCH(EccGen_IMI6B, 512, 512, uint8_t e[16]; EccGen_IMI6B(p, e); benchmark::DoNotOptimize(e));
CODE_BENCH(yaffs_ECCCalculate, 512, 512, uint8_t e[16]; yaffs_ECCCalculate(p, p + 256, e);
           benchmark::DoNotOptimize(e));
CODE_BENCH(SmartMediaEcc21, 256, 256, uint8_t e[3]; ecc::SmartMediaEcc21(p, e);
           benchmark::DoNotOptimize(e));
CODE_BENCH(ECC_Monahans_6BYTE, 512, 512, uint8_t e[6]; ecc::ECC_Monahans_6BYTE(p, e, 1);
           benchmark::DoNotOptimize(e));
CODE_BENCH(GetECCVal, 512, 512, uint8_t e[4]; ecc::GetECCVal(p, e); benchmark::DoNotOptimize(e));
CODE_BENCH(make_ecc_512byte, 512, 512, uint32_t v = ecc::make_ecc_512byte(p);
           benchmark::DoNotOptimize(v));
CODE_BENCH(NANDCalcSwEcc, 512, 512, uint32_t v = ecc::NANDCalcSwEcc(p, 512);
           benchmark::DoNotOptimize(v));
CODE_BENCH(GenerateECCandCRC_512, 512, 512, uint8_t c; uint32_t w;
           ecc::GenerateECCandCRC_512(p, &c, &w); benchmark::DoNotOptimize(w));

// The storage layer's ECC256 and the record scheme's code of 256 16-bit
// words (a scheme object is not needed for the computation itself).
CODE_BENCH(FS__ECC256_Calc, 256, 256, uint32_t v = FS__ECC256_Calc(p); benchmark::DoNotOptimize(v));

void BM_make_ecc_256word(benchmark::State& state) {
    BBMgr_Skip_DPS dps(1024, 100, 64, 20, 2048, 64, nullptr, 8, 0, 0, 0, 0, 0, 0);
    Walk(state, 512, 512, [&dps](const uint8_t* p) {
        unsigned short w[256];
        for (int m = 0; m < 256; ++m)
            w[m] = static_cast<unsigned short>(p[2 * m] | (p[2 * m + 1] << 8));
        uint32_t v = dps.make_ecc_256word(w);
        benchmark::DoNotOptimize(v);
    });
}
BENCHMARK(BM_make_ecc_256word);

// ---- CRCs and sums ----------------------------------------------------------

CODE_BENCH(Crc32Ieee, 2048, 2048, uint32_t v = ecc::Crc32Ieee(p, 2048);
           benchmark::DoNotOptimize(v));
CODE_BENCH(zlib_crc32, 2048, 2048, uLong v = crc32(0L, p, 2048); benchmark::DoNotOptimize(v));
CODE_BENCH(Crc32Ieee_1MiB, 1u << 20, 1u << 20, uint32_t v = ecc::Crc32Ieee(p, 1u << 20);
           benchmark::DoNotOptimize(v));
CODE_BENCH(zlib_crc32_1MiB, 1u << 20, 1u << 20, uLong v = crc32(0L, p, 1u << 20);
           benchmark::DoNotOptimize(v));
CODE_BENCH(Crc32IeeeSliced, 2048, 2048, uint32_t v = SlicedIeee().Compute(p, 2048);
           benchmark::DoNotOptimize(v));
CODE_BENCH(Crc32Mpeg2, 2048, 2048, uint32_t v = ecc::Crc32Mpeg2(p, 2048);
           benchmark::DoNotOptimize(v));
CODE_BENCH(Crc16_8005_4F4E, 2048, 2048, uint16_t v = ecc::Crc16_8005_4F4E(p, 2048);
           benchmark::DoNotOptimize(v));
CODE_BENCH(Crc16_8408, 512, 512, uint16_t v = ecc::Crc16_8408(p, 512); benchmark::DoNotOptimize(v));
CODE_BENCH(CrcHcc, 2048, 2040, uint32_t v = ecc::CrcHcc(p, 2040); benchmark::DoNotOptimize(v));
CODE_BENCH(crc32word, 131072, 131068, uint32_t v = ecc::crc32word(p, 131068);
           benchmark::DoNotOptimize(v));
CODE_BENCH(Sum32LE, 512, 508, uint32_t v = ecc::Sum32LE(p, 127); benchmark::DoNotOptimize(v));

// ---- Reed-Solomon -------------------------------------------------------------

CODE_BENCH(Ecc_10B_RS, 512, 512, uint8_t e[10]; ecc::Ecc_10B_RS(p, e); benchmark::DoNotOptimize(e));
CODE_BENCH(CalculateECC, 512, 512, uint8_t e[10]; ecc::CalculateECC(p, 512, e);
           benchmark::DoNotOptimize(e));
CODE_BENCH(ComputeNFC_ECC_IMX25, 528, 519, uint8_t e[9]; ecc::ComputeNFC_ECC_IMX25(p, e, 0);
           benchmark::DoNotOptimize(e));
CODE_BENCH(ecc_gen_ecc, 528, 520, uint8_t e[8]; ecc::ecc_gen_ecc(p, e);
           benchmark::DoNotOptimize(e));

// ---- BCH over 528-byte codewords ----------------------------------------------

// Chunks of the code's data size, state.range(0) = t; the bytes counted are
// the data bytes of each codeword.
void BM_BCH_ECC_General(benchmark::State& state) {
    const int t = static_cast<int>(state.range(0));
    const size_t data_bytes = static_cast<size_t>((4224 - 14 * t) / 8);
    uint8_t ecc[80];
    uint8_t count = 0;
    BCH_ECC_General(Data(), ecc, t, &count);  // builds the generator tables outside the timing
    Walk(state, data_bytes, data_bytes, [t, &ecc, &count](const uint8_t* p) {
        BCH_ECC_General(p, ecc, t, &count);
        benchmark::DoNotOptimize(ecc);
    });
}
BENCHMARK(BM_BCH_ECC_General)->Arg(1)->Arg(4)->Arg(8)->Arg(16)->Arg(40);

}  // namespace
