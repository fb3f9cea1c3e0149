// Host CPU per page on the state-machine path: one page of 2112 bytes
// programmed (or compared) in four sockets through the NAND controller
// driver and the simulated FPGA and devices.
#include <benchmark/benchmark.h>

#include <vector>

#include "lm/LM_Phapi.h"
#include "nand/NANDAPI.h"
#include "sim/Platform.h"

namespace {

constexpr uint32_t kPage = 2112;

struct Rig {
    Rig() : plat(Config()) {
        plat.Host().VccSet(180, true);
        LM_Phapi::LMRegisterAPI(&plat.Host());
        api = NANDHardwareAPI::CreateObj();
        api->Initialize(&plat.Host(), true);
        api->InitPins(PIN_8_CE, PIN_NAND_WE, PIN_NAND_OE, PIN_NAND_ALE, PIN_NAND_CLE);
        api->SetFPGADefaults();
        NAND_API_PARMS p{kPage, 5, 8, 0, 1, 0};
        api->SM_InitNandParameters(&p);
        api->PinSet(PIN_8_CE, PIN_LEVEL_LOW);
        page.resize(kPage);
        for (uint32_t i = 0; i < kPage; ++i) page[i] = uint8_t(i * 31 + 7);
    }
    ~Rig() { api->DeleteObj(); }
    static sim::PlatformConfig Config() {
        sim::PlatformConfig c;
        c.fpgaModel = true;
        c.fpgaVersion = 0xF116;
        c.fpgaRevision = 6;
        return c;
    }
    void Address(uint32_t row, bool bank) {
        uint32_t a[5] = {0, 0, (row & 0xFF) * 0x01010101u, ((row >> 8) & 0xFF) * 0x01010101u,
                         ((row >> 16) & 0xFF) * 0x01010101u};
        api->SM_SetNandAddr(a, bank);
    }

    sim::Platform plat;
    NANDHardwareAPI* api = nullptr;
    std::vector<uint8_t> page;
};

// The rows cycle over a few blocks; programming the same data again leaves
// a page as it is, so the devices stay small.
constexpr uint32_t kRows = 256;

void BM_SmPageProgram(benchmark::State& state) {
    Rig r;
    uint32_t row = 0;
    bool bank = false;
    for (auto _ : state) {
        r.api->CopyData2BRAM(r.page.data(), bank, kPage);
        r.Address(row, bank);
        r.api->SM_DataWriteBuff8(kPage, bank);
        benchmark::DoNotOptimize(r.api->SM_ProgData_GetResult());
        row = (row + 1) % kRows;
        bank = !bank;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["sockets"] = 4;
}
BENCHMARK(BM_SmPageProgram);

void BM_SmPageCompare(benchmark::State& state) {
    Rig r;
    for (uint32_t row = 0; row < kRows; ++row)
        for (int k = 0; k < 4; ++k) r.plat.Device(k)->PageSet(row, r.page);
    uint32_t row = 0;
    bool bank = false;
    int fails = 0;
    for (auto _ : state) {
        r.api->CopyData2BRAM(r.page.data(), bank, kPage);
        r.Address(row, bank);
        r.api->SM_DataCompareBuff8(kPage, bank, true);
        fails += r.api->SM_VerData_GetResult();
        row = (row + 1) % kRows;
        bank = !bank;
    }
    if (fails) state.SkipWithError("a compare failed");
    state.SetItemsProcessed(state.iterations());
    state.counters["sockets"] = 4;
}
BENCHMARK(BM_SmPageCompare);

}  // namespace
