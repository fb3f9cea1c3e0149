// The algorithm class tree: host link, addresses, DEVPARMS overrides, the
// error-33 defaults, IsSupported and disposal of objects by kind.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "alg/SPA_S34MS02G100-BH-00_BGA63.h"
#include "alg/include/FlashAlg.h"
#include "alg/include/FlashAlg64.h"
#include "lm/LM_Phapi.h"
#include "sim/Platform.h"
#include "sim/fpga/FpgaMap.h"
#include "sim/ose/DebugOut.h"
#include "tests/support/RaisedError.h"
#include "alg/include/ResultCodes.h"

namespace fpga = sim::fpga;

namespace {

using testsupport::ErrorOf;

int g_dtors = 0;

// A kind-5 style algorithm, as the NAND algorithm derives from FlashAlg64.
class Kind5 : public FlashAlg64 {
public:
    explicit Kind5(bool inBuffer) : FlashAlg64(&_parms, &_pins, &_sects) {
        m_algo_type = AlgorithmTypes::ALGO_TYPE_E(
            AlgorithmTypes::ALGO_STDNAND | (inBuffer ? AlgorithmTypes::ALGO_IN_ALIGNED_BUF : 0));
    }
    ~Kind5() override { ++g_dtors; }
    AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override {
        return AlgorithmTypes::ALGO_TYPE_E(m_algo_type & 0xFFFF);
    }
    std::vector<int> payload = std::vector<int>(100, 1);  // a leak shows under the sanitizer
};

class Kind6 : public FlashAlg64 {
public:
    Kind6() : FlashAlg64(&_parms, &_pins, &_sects) { m_algo_type = AlgorithmTypes::ALGO_FLASH64_6; }
    ~Kind6() override { ++g_dtors; }
};

class Kind3 : public FlashAlgDestructible {
public:
    Kind3() : FlashAlgDestructible(&_parms, &_pins, &_sects) {
        m_algo_type = AlgorithmTypes::ALGO_FLASH_DERIVED_3;
    }
    ~Kind3() override { ++g_dtors; }
};

// Other kinds with the FlashAlg64 layout, and kind 4 with its own destructor.
class Kind64 : public FlashAlg64 {
public:
    Kind64(uint32_t kind, bool inBuffer) : FlashAlg64(&_parms, &_pins, &_sects) {
        m_algo_type = AlgorithmTypes::ALGO_TYPE_E(
            kind | (inBuffer ? AlgorithmTypes::ALGO_IN_ALIGNED_BUF : 0));
    }
    ~Kind64() override { ++g_dtors; }
    AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override {
        return AlgorithmTypes::ALGO_TYPE_E(m_algo_type & 0xFFFF);
    }
    std::vector<int> payload = std::vector<int>(100, 1);
};

class Kind4 : public FlashAlgDestructible {
public:
    Kind4() : FlashAlgDestructible(&_parms, &_pins, &_sects) {
        m_algo_type = AlgorithmTypes::ALGO_FLASH_DERIVED_4;
    }
    ~Kind4() override { ++g_dtors; }
    std::vector<int> payload = std::vector<int>(100, 1);
};

struct Job {
    Job() { SPA_S34MS02G100_TablesReset(); }
    sim::Platform p;
};

}  // namespace

TEST(AlgClassTree, ConstructorsStoreTablesAndTypes) {
    Job j;
    MHAlgorithm bare(&_parms, &_pins);
    EXPECT_EQ(bare.AlgoTypeGet(), AlgorithmTypes::ALGO_MH);
    EXPECT_EQ(bare.APITypeGet(), PROG_API_PLAIN);
    EXPECT_EQ(bare.GetDevParms(), &_parms);
    EXPECT_EQ(bare.GetDevPins(), &_pins);
    EXPECT_EQ(bare.m_progapi_p, nullptr);
    EXPECT_TRUE(sim::ose::DebugOutputContains("MHAlgorithm Constructed\n"));

    FlashAlg f(&_parms, &_pins, &_sects);
    EXPECT_EQ(f.AlgoTypeGet(), AlgorithmTypes::ALGO_FLASH);
    EXPECT_EQ(f.APITypeGet(), PROG_API_FLASH);
    EXPECT_EQ(f.GetDevSectors(), &_sects);
    EXPECT_EQ(f.GetNumSectors(), 0x840u);  // the table's count, not its 2048 entries
    EXPECT_EQ(f.m_comp_data_addr, 0u);

    Kind5 k(false);
    EXPECT_EQ(k.GetDevSectorGroups(), nullptr);
    EXPECT_EQ(k.GetDevParms64(), nullptr);
}

TEST(AlgClassTree, OnlyAFlashHostIsRegisteredWithTheHardwareWrapper) {
    {
        Job j;
        MHAlgorithm bare(&_parms, &_pins);
        bare.ProgApiPtrSet(&j.p.Host());
        EXPECT_EQ(bare.m_progapi_p, &j.p.Host());
        EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
        EXPECT_FALSE(LM_Phapi::m_initialized);
    }
    {
        Job j;
        FlashAlg f(&_parms, &_pins, &_sects);
        f.ProgApiPtrSet(&j.p.Host());
        EXPECT_EQ(f.m_flashapi_p, &j.p.Host());
        EXPECT_EQ(LM_Phapi::m_flashapi_p, &j.p.Host());
        EXPECT_TRUE(LM_Phapi::m_initialized);
    }
}

TEST(AlgClassTree, InitializeFetchesTheAddressesAndSkipsWithoutAHost) {
    Job j;
    FlashAlg f(&_parms, &_pins, &_sects);
    f.Initialize();  // no host yet: nothing happens
    EXPECT_EQ(f.m_comp_mask_addr, 0u);
    EXPECT_FALSE(sim::ose::DebugOutputContains("MHAlgorithm Initialized\n"));
    f.ProgApiPtrSet(&j.p.Host());
    sim::SimHost& h = j.p.Host();
    const uint64_t alt = h.Calls("AltBaseAddrGet"), gang = h.Calls("GangBaseAddrGet");
    const uint64_t data = h.Calls("CompDataAddrGet"), mask = h.Calls("CompMaskAddrGet");
    f.Initialize();
    // One pair of calls per address pair, the compare registers once.
    EXPECT_EQ(h.Calls("AltBaseAddrGet") - alt, 3u);
    EXPECT_EQ(h.Calls("GangBaseAddrGet") - gang, 3u);
    EXPECT_EQ(h.Calls("CompDataAddrGet") - data, 1u);
    EXPECT_EQ(h.Calls("CompMaskAddrGet") - mask, 1u);
    for (const auto& pair : f.m_base_addr) {
        EXPECT_EQ(pair.m_alt_base_addr, fpga::kAltBase);
        EXPECT_EQ(pair.m_gang_base_addr, fpga::kGangPort);
    }
    EXPECT_EQ(f.m_comp_data_addr, fpga::kCompData);
    EXPECT_EQ(f.m_comp_mask_addr, fpga::kCompMask);
    EXPECT_TRUE(sim::ose::DebugOutputContains("MHAlgorithm Initialized\n"));
    EXPECT_EQ(j.p.Host().EventLog(), std::vector<std::string>{"FlashAlg:Initialize()"});
}

TEST(AlgClassTree, OverrideSettingsReplaceTheirFieldsInTheHostImage) {
    struct Case {
        const char* field;
        uint32_t value;
        size_t offset;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"manufacturer_id", 0x2C, 10, {0x00, 0x2C}},
        {"device_id", 0x12345, 12, {0x23, 0x45}},  // cut to 16 bits
        {"voltage_vcc", 330, 26, {0x01, 0x4A}},
        {"voltage_vpp", 1200, 28, {0x04, 0xB0}},
        {"voltage_vih", 300, 30, {0x01, 0x2C}},
        {"voltage_ref", 90, 32, {0x00, 0x5A}},
        {"reserved1", 0x00018000, 48, {0x00, 0x01, 0x80, 0x00}},
        {"reserved2", 0x11, 52, {0x00, 0x00, 0x00, 0x11}},
        {"reserved3", 0x300, 56, {0x00, 0x00, 0x03, 0x00}},
        {"reserved4", 0xDEADBEEF, 60, {0xDE, 0xAD, 0xBE, 0xEF}},  // all 32 bits
        {"voltage_vcc_high", 195, 64, {0x00, 0xC3}},
        {"voltage_vpp_high", 1, 66, {0x00, 0x01}},
        {"voltage_vih_high", 2, 68, {0x00, 0x02}},
        {"voltage_vcc_low", 165, 70, {0x00, 0xA5}},
        {"voltage_vpp_low", 3, 72, {0x00, 0x03}},
        {"voltage_vih_low", 4, 74, {0x00, 0x04}},
        {"voltage_vcc_prog", 5, 76, {0x00, 0x05}},
        {"voltage_vpp_prog", 6, 78, {0x00, 0x06}},
        {"voltage_vih_prog", 0xFFFF, 80, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        Job j;
        FlashAlg f(&_parms, &_pins, &_sects);
        f.ProgApiPtrSet(&j.p.Host());
        std::vector<uint8_t> expect(reinterpret_cast<uint8_t*>(&_parms),
                                    reinterpret_cast<uint8_t*>(&_parms) + sizeof _parms);
        for (size_t i = 0; i < c.bytes.size(); ++i) expect[c.offset + i] = c.bytes[i];
        j.p.Host().SettingSet(std::string("SFSPCFY: ") + c.field, c.value);
        f.Initialize();
        const std::vector<uint8_t> got(reinterpret_cast<uint8_t*>(&_parms),
                                       reinterpret_cast<uint8_t*>(&_parms) + sizeof _parms);
        EXPECT_EQ(got, expect) << c.field;
        EXPECT_EQ(j.p.Host().EventLog(),
                  (std::vector<std::string>{"FlashAlg:Initialize()",
                                            "FlashAlg:Initialize(), some SFSPCFY value found"}))
            << c.field;
    }
}

TEST(AlgClassTree, AllNineteenOverridesAreAskedAndAnOverrideStays) {
    Job j;
    FlashAlg f(&_parms, &_pins, &_sects);
    f.ProgApiPtrSet(&j.p.Host());
    j.p.Host().SettingSet("SFSPCFY: voltage_vcc", 330);
    f.Initialize();
    int asked = 0;
    for (const std::string& n : j.p.Host().SettingsAsked())
        if (n.rfind("SFSPCFY: ", 0) == 0) ++asked;
    EXPECT_EQ(asked, 19);
    // The supplies of the next power-up; without the setting the value stays.
    j.p.Host().SettingRemove("SFSPCFY: voltage_vcc");
    f.Initialize();
    f.MHAlgorithm::PowerUp();
    ASSERT_EQ(j.p.Host().SupplyCalls().size(), 3u);
    EXPECT_EQ(j.p.Host().SupplyCalls()[0].supply, 'c');
    EXPECT_EQ(j.p.Host().SupplyCalls()[0].level, 330);
    EXPECT_EQ(j.p.Host().SupplyCalls()[1].supply, 'p');
    EXPECT_EQ(j.p.Host().SupplyCalls()[1].level, 0);
    EXPECT_EQ(j.p.Host().SupplyCalls()[2].supply, 'i');
    EXPECT_EQ(j.p.Host().SupplyCalls()[2].level, 175);
    f.MHAlgorithm::PowerDown();
    ASSERT_EQ(j.p.Host().SupplyCalls().size(), 6u);
    for (size_t i = 3; i < 6; ++i) {
        EXPECT_EQ(j.p.Host().SupplyCalls()[i].level, 0);
        EXPECT_TRUE(j.p.Host().SupplyCalls()[i].apply);
    }
    EXPECT_EQ(j.p.Host().SupplyCalls()[4].supply, 'p');
}

TEST(AlgClassTree, UnsupportedOperationsRaiseThirtyThree) {
    Job j;
    FlashAlg f(&_parms, &_pins, &_sects);
    Kind5 k(false);
    f.ProgApiPtrSet(&j.p.Host());
    k.ProgApiPtrSet(&j.p.Host());
    ImagePageInfo info{};
    const std::vector<std::function<void()>> flashOps = {
        [&] { f.PowerUp(); },
        [&] { f.PowerDown(); },
        [&] { f.IDCheck(); },
        [&] { f.BlankCheck(); },
        [&] { f.Erase(); },
        [&] { f.Program(); },
        [&] { f.Protect(); },
        [&] { f.Verify(); },
        [&] { f.Read(); },
        [&] { f.Function1(nullptr, 0); },
        [&] { f.Function2(nullptr, 0); },
        [&] { f.Function3(nullptr, 0); },
        [&] { f.Op1(nullptr, 0); },
        [&] { f.Op2(nullptr, 0); },
        [&] { f.Op3(nullptr, 0); },
        [&] { f.EraseBlock(1); },
        [&] { f.ProgramBlock(1); },
        [&] { f.ProtectBlock(1); },
        [&] { k.Program(); },
        [&] { k.Verify(); },
        [&] { k.Read(); },
    };
    const std::vector<std::function<void()>> flash64Ops = {
        [&] { k.Program(info); },
        [&] { k.Verify(info); },
        [&] { k.Read(info); },
        [&] { k.VerifySecProt(); },
        [&] { k.ReadSecProt(); },
        [&] { k.PowerUp(); },
        [&] { k.PowerDown(); },
        [&] { k.IDCheck(); },
        [&] { k.BlankCheck(); },
        [&] { k.Erase(); },
        [&] { k.Protect(); },
        [&] { k.Function1(nullptr, 0); },
        [&] { k.Function2(nullptr, 0); },
        [&] { k.Function3(nullptr, 0); },
        [&] { k.Op1(nullptr, 0); },
        [&] { k.Op2(nullptr, 0); },
        [&] { k.Op3(nullptr, 0); },
        [&] { k.EraseBlock(2); },
        [&] { k.ProgramBlock(2); },
        [&] { k.ProtectBlock(2); },
    };
    for (const auto* ops : {&flashOps, &flash64Ops}) {
        const std::string file = ops == &flashOps ? "include\\FlashAlg" : "include\\FlashAlg64";
        for (size_t i = 0; i < ops->size(); ++i) {
            ProgAPIError e = ErrorOf((*ops)[i]);
            EXPECT_EQ(e.code, host_error::kNotSupported) << file << " op " << i;
            EXPECT_EQ(e.file, file) << "op " << i;
            EXPECT_EQ(e.message, "");
            EXPECT_GT(e.line, 0);
        }
    }
}

TEST(AlgClassTree, DefaultsWithoutAHostReportOnTheDebugOutputAndReturn) {
    Job j;
    FlashAlg f(&_parms, &_pins, &_sects);
    EXPECT_EQ(f.BlankCheck(), 2);
    EXPECT_EQ(f.IDCheck(), 0);
    EXPECT_TRUE(sim::ose::DebugOutputContains("Error at include\\FlashAlg line "));
}

TEST(AlgClassTree, IsSupportedAnswersOnlyTheUsabilityQuestion) {
    Job j;
    Kind5 k(false);
    AlgImagePaging& view = k;
    struct Case {
        AlgorithmTypes::ALG_SUPPORT_QUERY_E query;
        unsigned char answer;
    } cases[] = {{AlgorithmTypes::ALG_SUPPORTED, 1},
                 {AlgorithmTypes::ALG_QUICKLINE, 0},
                 {AlgorithmTypes::ALG_SUPPORT_QUERY_E(7), 0}};
    for (const Case& c : cases) {
        void* out = &k;
        EXPECT_EQ(view.IsSupported(c.query, &out), c.answer);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(view.IsSupported(c.query, nullptr), c.answer);
    }
}

TEST(AlgClassTree, DestructByKind) {
    Job j;
    g_dtors = 0;

    // Kind 5 in the aligned buffer: destroyed in place, block released.
    void* place = LM_Phapi::AlignedBufGet(sizeof(Kind5));
    MHAlgorithm* inBuf = new (place) Kind5(true);
    sim::ose::DebugOutputClear();
    MHAlgorithm::AlgorithmDestruct(inBuf);
    EXPECT_EQ(g_dtors, 1);
    EXPECT_TRUE(
        sim::ose::DebugOutputContains("MHAlg Destruct: manual delete from LM_Phapi buffer\n"));
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), place);  // the buffer is empty again
    LM_Phapi::AlignedBufFree(place);

    // Kind 5 on the heap, kind 6 and kind 3: their deleting destructors.
    sim::ose::DebugOutputClear();
    MHAlgorithm::AlgorithmDestruct(new Kind5(false));
    EXPECT_EQ(g_dtors, 2);
    EXPECT_FALSE(sim::ose::DebugOutputContains("manual delete"));
    MHAlgorithm::AlgorithmDestruct(new Kind6());
    EXPECT_EQ(g_dtors, 3);
    MHAlgorithm::AlgorithmDestruct(new Kind3());
    EXPECT_EQ(g_dtors, 4);

    // Kinds 1, 2 and unknown kinds are left alone; null is nothing.
    MHAlgorithm bare(&_parms, &_pins);
    FlashAlg flash(&_parms, &_pins, &_sects);
    Kind6 other;
    other.m_algo_type = AlgorithmTypes::ALGO_TYPE_E(7);
    for (MHAlgorithm* a : {static_cast<MHAlgorithm*>(&bare), static_cast<MHAlgorithm*>(&flash),
                           static_cast<MHAlgorithm*>(&other), static_cast<MHAlgorithm*>(nullptr)})
        MHAlgorithm::AlgorithmDestruct(a);
    EXPECT_EQ(g_dtors, 4);
}

TEST(AlgClassTree, KindsEightAndNineAreDisposedOfLikeTheNandAlgorithm) {
    struct Case {
        uint32_t kind;
        bool inBuffer;
    };
    for (const Case& c : {Case{8, true}, Case{8, false}, Case{9, true}, Case{9, false}}) {
        SCOPED_TRACE(c.kind * 10 + c.inBuffer);
        Job j;
        g_dtors = 0;
        MHAlgorithm* alg = nullptr;
        void* place = nullptr;
        if (c.inBuffer) {
            place = LM_Phapi::AlignedBufGet(sizeof(Kind64));
            alg = new (place) Kind64(c.kind, true);
        } else {
            alg = new Kind64(c.kind, false);
        }
        sim::ose::DebugOutputClear();
        MHAlgorithm::AlgorithmDestruct(alg);
        EXPECT_EQ(g_dtors, 1);
        EXPECT_EQ(
            sim::ose::DebugOutputContains("MHAlg Destruct: manual delete from LM_Phapi buffer\n"),
            c.inBuffer);
        if (c.inBuffer) {
            // The block went back: the next one starts at the same place.
            EXPECT_EQ(LM_Phapi::AlignedBufGet(8), place);
            LM_Phapi::AlignedBufFree(place);
        }
    }
    Job j;
    g_dtors = 0;
    MHAlgorithm::AlgorithmDestruct(new Kind4());
    EXPECT_EQ(g_dtors, 1);
}
