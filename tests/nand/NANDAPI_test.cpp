// The NAND controller driver against the simulated FPGA and NAND devices:
// what the driver sends must arrive in the devices' pages, and what the
// devices hold must come back through the driver's compares.
#include "nand/NANDAPI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"
#include "sim/Platform.h"
#include "sim/SimClock.h"
#include "sim/fpga/FpgaMap.h"
#include "sim/ose/DebugOut.h"
#include "tests/support/RaisedError.h"
#include "alg/include/ResultCodes.h"

namespace {

using sim::Fpga;
using sim::NandDevice;
using sim::Platform;
using sim::PlatformConfig;

// 2048 main bytes plus 64 spare bytes. The 16-bit tests reach the same page size with 1024 + 32
// words.
constexpr uint32_t kPage = 2112;
// Registers and page RAMs that have no named constant are addressed below as offsets from this
// base, for example D + 0x80 or D + 0x10000.
constexpr uint32_t D = sim::fpga::kNandPage;

PlatformConfig Cfg(uint16_t version, uint8_t revision) {
    PlatformConfig c;
    c.fpgaModel = true;
    c.fpgaVersion = version;
    c.fpgaRevision = revision;
    return c;
}

// A platform with the FPGA model, the host registered with LM_Phapi and a
// driver that is not yet initialised. A platform is a fresh module load, so
// only one rig lives at a time.
class Rig {
public:
    // The driver is created but not initialised, so a test can still change settings, break
    // registers or poke values that Initialize is going to meet.
    explicit Rig(const PlatformConfig& cfg) : plat(cfg) {
        plat.Host().VccSet(180, true);
        LM_Phapi::LMRegisterAPI(&plat.Host());
        api = NANDHardwareAPI::CreateObj();
    }
    // The body runs before the members are destroyed, so the driver can still reach the simulated
    // platform while it shuts down. A test that deletes the driver itself must set api to null, or
    // it would be deleted twice here.
    ~Rig() {
        if (api) api->DeleteObj();
    }
    // Initialize, the NAND adapter's pins, defaults and the device's state
    // machine parameters; chip enable low on the active DUTs.
    void Bring() {
        // A failed ASSERT returns from Bring only, not from the calling test, which would go on
        // with a driver that has no pins or parameters.
        ASSERT_EQ(api->Initialize(&plat.Host(), true), 0);
        api->InitPins(PIN_8_CE, PIN_NAND_WE, PIN_NAND_OE, PIN_NAND_ALE, PIN_NAND_CLE);
        // The state machine set-up applies to accelerated FPGAs only. On versions such as 8 or
        // 0xF019 the tests go through the command, address and data cycles instead.
        if (api->SpeedUpInstalled()) {
            api->SetFPGADefaults();
            // The fields are page size, address bytes, bus width, wait states, two-byte read
            // command and the delay before the busy poll.
            NAND_API_PARMS p{kPage, 5, 8, 0, 1, 0};
            api->SM_InitNandParameters(&p);
        }
        api->PinSet(PIN_8_CE, PIN_LEVEL_LOW);
    }
    // Devices are indexed from 0, so Dev(1) is DUT 2 and appears as bit 1 in result masks. Sockets
    // count the other way round: socket 1 is DUT 4 and socket 4 is DUT 1.
    NandDevice& Dev(int k) { return *plat.Device(k); }
    Fpga& F() { return *plat.FpgaModel(); }

    // The standard path's command and address cycles.
    void Cmd(uint8_t c) {
        // The byte counts as a command only while CLE is high. CLE has to drop again afterwards,
        // or the following address and data bytes would be taken as commands too.
        api->SetCLE(true);
        bus::Write16(api->m_GangPort, c);
        api->SetCLE(false);
    }
    // Sends two column bytes and three row bytes, low byte first, with the same value for all four
    // sockets. Row 69 at column 0 goes out as 0, 0, 0x45, 0, 0.
    void Addr(uint32_t row, uint32_t col = 0) {
        const uint8_t b[5] = {uint8_t(col), uint8_t(col >> 8), uint8_t(row), uint8_t(row >> 8),
                              uint8_t(row >> 16)};
        for (uint8_t x : b) {
            unsigned short v[4] = {x, x, x, x};
            api->AddrWriteSet(v);
        }
    }
    // Polls status until every enabled DUT is ready; returns the last mask.
    uint16_t WaitReady(int polls = 100000) {
        // The gang port answers with a mask of the DUTs that differ from the expected data.
        // Expecting 0x40 and masking every other bit with 0xFFBF leaves only the ready bit of the
        // status byte, so a busy DUT shows as a 1.
        bus::Write16(api->m_CompDataReg, 0x40);
        bus::Write16(sim::fpga::kCompMask, uint16_t(~0x40));
        Cmd(0x70);
        uint16_t m = 0xF;
        // The loop ends at the first zero mask, when no DUT is busy any more. If the polls run
        // out, the last mask is returned and still names the DUTs that were not ready.
        for (int i = 0; i < polls && m; ++i) m = bus::Read16(api->m_GangPort);
        // Set mask bits are ignored, so 0xFF00 limits later compares to the low byte. A 16-bit
        // compare has to clear the mask itself after any wait.
        bus::Write16(sim::fpga::kCompMask, 0xFF00);
        return m;
    }
    // The wait leaves the devices in status output, because it sends 0x70. The last 0x00 switches
    // them back to data output; without it the next reads would return the status byte instead of
    // the page.
    void ReadSetup(uint32_t row) {
        Cmd(0x00);
        Addr(row);
        Cmd(0x30);
        WaitReady();
        Cmd(0x00);
    }

    Platform plat;
    NANDHardwareAPI* api = nullptr;
};

// The i >> 8 term keeps 256-byte stretches from being equal, since i * 7 alone repeats after 256
// bytes. With seed 1, byte 0 is 13 and byte 256 is 14, so data shifted by a whole stretch is
// noticed.
std::vector<uint8_t> Pattern(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = uint8_t((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return v;
}

using testsupport::RaisedBy;

// ---- FPGA kinds ----------------------------------------------------------------------------

TEST(NandApiInit, FpgaKindsAndTheirEventLogTexts) {
    struct Case {
        uint16_t version;
        uint8_t revision;
        const char* logLine;  // null: none of the kind lines
        bool accelerated;
        uint32_t error;  // 0: accepted
        const char* message;
    };
    // Acceptance and acceleration are separate results. 0xF111 revision 2 is refused and reports
    // no acceleration, while 0xF112 revision 1 is refused with the same error 32 but already
    // counts as accelerated. Version 0x1234 is accepted without any kind line.
    const Case cases[] = {
        {8, 0, "Using standard FPGA (0x8)\n", false, 0, ""},
        {0xFFF, 9, "Using standard FPGA (0xFFF)\n", false, 0, ""},
        {7, 0, "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n",
         false, 553, "wrong FPGA version"},
        {0x1234, 0, nullptr, false, 0, ""},
        {0xF019, 2, "Using Nandx16 TSOP FPGA (0xF019)\n", false, 0, ""},
        {0xF110, 3, "Using Nand accelerated FPGA (0xF110; revision 3)\n", true, 0, ""},
        {0xF111, 2, "Using Nand accelerated FPGA (0xF111; revision 2)\n", false, 32,
         "obsolete FPGA revision 0x2"},
        {0xF116, 1, "Using Nand accelerated FPGA (0xF116; revision 1)\n", true, 0, ""},
        {0xF112, 2, "Using Nand-QL FPGA (0xF112; revision 2)\n", true, 0, ""},
        {0xF112, 1, "Using Nand-QL FPGA (0xF112; revision 1)\n", true, 32,
         "obsolete FPGA revision 0x1"},
        {0xF117, 0, "Using Nand-QL FPGA (0xF117; revision 0)\n", true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.revision));
        Rig r(Cfg(c.version, c.revision));
        // RaisedBy gives code 0 and an empty message when nothing was raised, which lets accepted
        // and refused versions share the same checks.
        const auto e = RaisedBy([&] { r.api->Initialize(&r.plat.Host(), true); });
        EXPECT_EQ(e.code, c.error);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(r.api->SpeedUpInstalled(), c.accelerated);
        const auto& log = r.plat.Host().EventLog();
        ASSERT_FALSE(log.empty());
        char first[64];
        std::snprintf(first, sizeof first, "FPGA version (0x%X; revision %d)", c.version,
                      c.revision);
        EXPECT_EQ(log[0], first);
        EXPECT_TRUE(sim::ose::DebugOutputContains(std::string(first) + "\n"));
        // Obsolete revisions, error 32, must also leave their message in the debug output. The
        // wrong standard version, error 553, is checked through the event log only.
        if (c.error == 32) {
            EXPECT_TRUE(sim::ose::DebugOutputContains(std::string(c.message) + "\n"));
        }
        if (c.logLine) {
            std::string line = c.logLine;
            line.pop_back();  // the event log takes lines without their line feed
            EXPECT_TRUE(r.plat.Host().EventLogContains(line)) << line;
        } else {
            // A version of no known kind leaves the version line as the only entry in the log.
            EXPECT_EQ(log.size(), 1u);
        }
        // On Quickline FPGAs the revision is kept in its own field and the ordinary revision stays
        // 0, so code that asks for an accelerated revision does not see it. The two page RAM
        // halves lie 0x2400, or 9216, bytes apart.
        if (c.version >= 0xF112 && c.version != 0xF116 && !c.error) {
            EXPECT_EQ(r.api->m_QLRevision, c.revision);
            EXPECT_EQ(r.api->m_FPGARevision, 0);
            EXPECT_EQ(r.api->m_FPGA_BRAM_p, D + 0x18000);
            EXPECT_EQ(r.api->m_FPGA_BRAM3_p - r.api->m_FPGA_BRAM_p, 0x2400u);
        }
    }
}

TEST(NandApiInit, NullHostDoesNothingAndQueriesFollowTheKind) {
    {
        // The inner block ends this rig's life before the loop below creates the next one.
        Rig r(Cfg(8, 0));
        // A null host gives 1 rather than a raised error, and the fields checked below keep the
        // values they had after creation; the gang port stays 0, so no bus access may follow.
        EXPECT_EQ(r.api->Initialize(nullptr, true), 1);
        EXPECT_EQ(r.api->m_FPGAVersion, 12);
        EXPECT_EQ(r.api->m_BusWidth, 8);
        EXPECT_EQ(r.api->m_GangPort, 0u);
    }
    // One platform (one module load) at a time.

    struct Q {
        uint16_t v;
        uint8_t rev;
        bool dutCe, ql;
    };
    // DUT-specific chip enable starts at revision 5 of 0xF110, so revisions 4 and 5 sit on both
    // sides of the limit. Quickline versions report no such support here.
    for (const Q& q : {Q{0xF110, 4, false, false}, Q{0xF110, 5, true, false},
                       Q{0xF112, 2, false, true}, Q{0xF117, 0, false, true}}) {
        Rig k(Cfg(q.v, q.rev));
        k.api->Initialize(&k.plat.Host(), true);
        EXPECT_EQ(k.api->IsDUTSpecificCESupported(), q.dutCe) << q.v;
        EXPECT_EQ(k.api->IsQLSupported(), q.ql) << q.v;
    }
}

TEST(NandApiInit, PerSectorBitErrorSettings) {
    struct Case {
        uint16_t version;
        uint32_t bits, structure;
        uint32_t error;
        const char* message;    // of the error
        uint8_t storedBits;     // m_ErrBitsPerSector afterwards
        const char* debugLine;  // null: no structure line
    };
    // The table stores this very pointer, so the comparison with c.message further down is a
    // pointer comparison. Writing the text out again in a table row would not reliably match.
    const char* kStructureError = "!Not supported option of 'sector structure for error bits' !\n";
    // The number of bits is looked at before the structure: with 0 bits, structure 9 passes
    // without an error. With 2 bits, structure 4 is refused, yet the 2 is already stored. On
    // 0xF110 the request is refused and the stored number is 0.
    const Case cases[] = {
        {0xF116, 4, 0, 0, "", 4,
         "Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n"},
        {0xF116, 4, 1, 0, "", 4,
         "Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n"},
        {0xF117, 4, 2, 0, "", 4,
         "Sector Structre for Error Bits: AutoSize (continuous from main area to spare area)\n"},
        {0xF116, 4, 3, 0, "", 4,
         "Sector Structre for Error Bits:  AutoSize (512B of main area + num of spare area)\n"},
        // Only the low byte of each setting counts.
        {0xF116, 0x104, 0x101, 0, "", 4,
         "Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n"},
        {0xF116, 0, 9, 0, "", 0, nullptr},
        {0xF116, 2, 4, 553, kStructureError, 2, nullptr},
        {0xF110, 2, 0, 553,
         "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n", 0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits * 10 + c.structure);
        Rig r(Cfg(c.version, 6));
        // Both settings have to be in the host before Initialize, which reads them and raises the
        // error if they do not fit.
        r.plat.Host().SettingSet("Error bits allowed per sector", c.bits);
        r.plat.Host().SettingSet("sector structure for error bits", c.structure);
        const auto e = RaisedBy([&] { r.api->Initialize(&r.plat.Host(), true); });
        EXPECT_EQ(e.code, c.error);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(r.api->m_ErrBitsPerSector, c.storedBits);
        // The line about the allowed bits is printed before the structure is examined, so it is
        // expected for the structure error too. The refusal on 0xF110 is left out of this check.
        if (c.error == 0 || c.message == kStructureError) {
            char line[64];
            std::snprintf(line, sizeof line, "ErrBitsAllowedPerSector = #%d \n", int(c.storedBits));
            EXPECT_EQ(sim::ose::DebugOutputContains(line), c.storedBits > 0);
            EXPECT_EQ(sim::ose::DebugOutputContains("Error Bits Checking for Sector Disabled\n"),
                      c.storedBits == 0);
        }
        if (c.debugLine) {
            EXPECT_TRUE(sim::ose::DebugOutputContains(c.debugLine));
        } else {
            EXPECT_FALSE(sim::ose::DebugOutputContains("Sector Structre"));
        }
    }
    // Without the settings: per-sector checking is off.
    Rig r(Cfg(0xF116, 6));
    ASSERT_EQ(r.api->Initialize(&r.plat.Host(), true), 0);
    EXPECT_EQ(r.api->m_ErrBitsPerSector, 0);
    EXPECT_EQ(r.api->m_SectorStructure, 0);
    EXPECT_TRUE(sim::ose::DebugOutputContains("Error Bits Checking for Sector Disabled\n"));
}

// ---- pins -------------------------------------------------------------------------------------

TEST(NandApiPins, KnownAdapterConfiguresTheControlLines) {
    Rig r(Cfg(8, 0));
    r.Bring();
    EXPECT_EQ(r.api->m_CleMask, 0x10u);
    EXPECT_EQ(r.api->m_AleMask, 0x20u);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg8PinCtrl) & 0xFF, 0x3Fu);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg26NandMode, 2) & 0x110, 0x110u);
    // CE low for the active DUTs only; high for all four.
    r.plat.Host().ActiveSocketsSet(0b0101);  // sockets 1 and 3 = DUT 4 and 2
    // Bring has already pulled all four lines low. Raising them first puts the two inactive DUTs
    // back to high, so the next call shows which lines it lowers.
    r.api->PinSet(PIN_8_CE, PIN_LEVEL_HIGH);
    r.api->PinSet(PIN_8_CE, PIN_LEVEL_LOW);
    // A high line is a 1, so 0b0101 means DUT 1 and DUT 3 stay deselected. The enabled mask is the
    // reverse, 0b1010 for DUT 2 and DUT 4, which are sockets 3 and 1.
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg4NandCtrl) & 0xF, 0b0101u);
    EXPECT_EQ(r.F().EnabledDuts(), 0b1010);
    EXPECT_EQ(RaisedBy([&] { r.api->PinSet(PIN_8_CE, PIN_LEVEL_E(2)); }).code,
              host_error::kSetting);
    // Bring initialised the driver for the NAND adapter. A write-enable pin that does not belong
    // to that adapter ends in error 32; the generic pin set-up is not tried instead.
    EXPECT_EQ(RaisedBy([&] {
                  r.api->InitPins(PIN_8_CE, PIN_NAME_E(186), PIN_NAND_OE, PIN_NAND_ALE,
                                  PIN_NAND_CLE);
              }).code,
              32u);
}

TEST(NandApiPins, GenericPinCodes) {
    struct Case {
        uint16_t version;
        uint32_t we, oe, ale, cle;
        uint32_t error;
        const char* message;
        uint32_t aleMask, cleMask;
    };
    // The latch masks are one bit per pin above 160: pin 0xA5 is 165 and gives 1 << 5 = 0x20, pin
    // 178 gives 1 << 18 = 0x40000. Pins 0xA4 and 0xA5 serve version 8 but are refused on 0xF110.
    // Each bad pin has a message naming its own line.
    const Case cases[] = {
        {8, 6, 5, 0xA5, 0xA4, 0, "", 0x20, 0x10},
        {8, 10, 9, 0xB1, 0xB2, 0, "", 1u << 17, 1u << 18},
        {8, 6, 7, 0xA5, 0xA4, 33, "unsupported setting for OE pin", 0, 0},
        {8, 7, 5, 0xA5, 0xA4, 33, "unsupported setting for WE pin", 0, 0},
        {8, 6, 5, 12, 0xA4, 33, "unsupported setting for ALE pin", 0, 0},
        {8, 6, 5, 0xA5, 200, 33, "unsupported setting for CLE pin", 0, 0},
        {0xF110, 186, 187, 178, 177, 0, "", 0x40000, 0x20000},
        {0xF110, 186, 187, 190, 189, 0, "", 0x40000000, 0x20000000},
        {0xF110, 186, 187, 0xA5, 177, 33, "unsupported setting for ALE pin", 0, 0},
        {0xF110, 186, 187, 188, 0xA4, 33, "unsupported setting for CLE pin", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Rig r(Cfg(c.version, 4));
        // False stands for no NAND adapter, which sends InitPins down the generic path with its
        // table of accepted pin codes.
        ASSERT_EQ(r.api->Initialize(&r.plat.Host(), false), 0);
        const auto e = RaisedBy([&] {
            r.api->InitPins(PIN_8_CE, PIN_NAME_E(c.we), PIN_NAME_E(c.oe), PIN_NAME_E(c.ale),
                            PIN_NAME_E(c.cle));
        });
        EXPECT_EQ(e.code, c.error);
        EXPECT_EQ(e.message, c.message);
        // After a refusal the masks and the host's pin calls are not defined by this test, so only
        // accepted rows go on.
        if (c.error) continue;
        EXPECT_EQ(r.api->m_AleMask, c.aleMask);
        EXPECT_EQ(r.api->m_CleMask, c.cleMask);
        ASSERT_FALSE(r.plat.Host().PinGroupCalls().empty());
        EXPECT_EQ(r.plat.Host().PinGroupCalls().back().group, 16u);
        EXPECT_EQ(r.plat.Host().PinModeCalls().size(), 5u);
    }
    // Pins 160 to 191 map to bits 0 to 31. One step outside on either end gives 0, an empty mask,
    // rather than a shift out of range.
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(160)), 1u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(191)), 0x80000000u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(159)), 0u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(192)), 0u);
}

TEST(NandApiPins, ExternalPins) {
    Rig r(Cfg(0xF110, 5));
    // The mode register starts at 0, so the 0x4000 bit seen later can only come from ExtPinEnable.
    r.F().Poke(sim::fpga::kReg5Mode, 0, 2);
    r.Bring();
    // The board has no group bits set here: enabling writes no level.
    r.api->ExtPinEnable(true);
    EXPECT_EQ(r.F().Peek(D + 0xA8), 0u);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg5Mode, 2) & 0x4000, 0x4000u);
    // The last argument is a mask of DUTs and each pin owns four bits of the register. Pin 226
    // uses bits 4 to 7, so mask 0x5 gives 0x50; pin 8 uses bits 16 to 19, so mask 0x3 gives
    // 0x30000.
    r.api->ExtPinSet(PIN_NAME_E(226), PIN_LEVEL_HIGH, 0x5);
    r.api->ExtPinSet(PIN_NAME_E(8), PIN_LEVEL_HIGH, 0x3);
    EXPECT_EQ(r.F().Peek(D + 0xA8), (0x5u << 4) | (0x3u << 16));
    // Setting a pin low clears only the named DUTs: 0x5 without 0x1 leaves 0x4, and the four bits
    // of the other pin keep their value.
    r.api->ExtPinSet(PIN_NAME_E(226), PIN_LEVEL_LOW, 0x1);
    EXPECT_EQ(r.F().Peek(D + 0xA8), (0x4u << 4) | (0x3u << 16));
    // Pin 229 lies outside the accepted external pins and level 3 is no level; both end in the
    // same error 39.
    EXPECT_EQ(RaisedBy([&] { r.api->ExtPinSet(PIN_NAME_E(229), PIN_LEVEL_HIGH, 1); }).code, 39u);
    EXPECT_EQ(RaisedBy([&] { r.api->ExtPinSet(PIN_NAME_E(225), PIN_LEVEL_E(3), 1); }).code, 39u);
    r.api->ExtPinEnable(false);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg5Mode, 2) & 0x4000, 0u);
}

TEST(NandApiPins, ExternalPinsNeedDutSpecificChipEnable) {
    // Revision 4 is the last one of 0xF110 without DUT-specific chip enable, so both calls must
    // stop at their assertion before they write a register.
    Rig old(Cfg(0xF110, 4));
    old.Bring();
    EXPECT_EQ(RaisedBy([&] { old.api->ExtPinEnable(true); }).message,
              "assert failed: IsDUTSpecificCESupported()==true");
    EXPECT_EQ(RaisedBy([&] { old.api->ExtPinSet(PIN_NAME_E(225), PIN_LEVEL_HIGH, 1); }).message,
              "assert failed: IsDUTSpecificCESupported()==true");
}

TEST(NandApiPins, ExternalPinGroupsPresentGiveTheirLevels) {
    // Each of the three group bits switches on one group of four lines. With all four sockets
    // active, each present group is raised as a full 0xF in its own place in the register.
    sim::FpgaConfig fc;
    fc.version = 0xF110;
    fc.revision = 5;
    fc.extPinGroups = 0x4 | 0x20 | 0x8000;
    PlatformConfig cfg = Cfg(0xF110, 5);
    Rig r(cfg);
    // Swap the model for one whose board has the groups.
    r.F().Uninstall();
    Fpga f(fc);
    // The new model gets the rig's own NAND devices, so the platform and the FPGA keep referring
    // to the same four DUTs.
    for (int k = 0; k < 4; ++k) f.DeviceSet(k, &r.Dev(k));
    f.Install();
    r.plat.Host().ActiveSocketsSet(0xF);
    ASSERT_EQ(r.api->Initialize(&r.plat.Host(), true), 0);
    r.api->ExtPinEnable(true);
    EXPECT_EQ(f.Peek(D + 0xA8), 0xF0000u | 0xF00u | 0xF00000u);
    f.Uninstall();
}

// ---- standard path: cycles reach the devices ----------------------------------------------------

TEST(NandApiStandardPath, ProgramSequenceArrivesInEveryActiveDevice) {
    Rig r(Cfg(8, 0));
    r.Bring();
    auto data = Pattern(kPage, 1);
    r.Cmd(0x80);
    r.Addr(69);                                 // block 1, page 5
    r.api->DataWriteBuff8(data.data(), kPage);  // aligned, multiple of 4: the word path
    r.Cmd(0x10);
    EXPECT_EQ(r.WaitReady(), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.Dev(k).PageGet(69), data) << k;

    // An odd length from an odd address takes the element path, same order.
    auto odd = Pattern(kPage + 1, 2);
    r.Cmd(0x80);
    r.Addr(70);
    r.api->DataWriteBuff8(odd.data() + 1, 7);
    r.Cmd(0x10);
    r.WaitReady();
    const auto got = r.Dev(2).PageGet(70);
    EXPECT_TRUE(std::equal(odd.begin() + 1, odd.begin() + 8, got.begin()));
    // Only seven bytes were sent, so the eighth still holds the erased value 0xFF. This shows that
    // the element path does not round the length up to a whole word.
    EXPECT_EQ(got[7], 0xFF);

    // Read back through the gang compare: nothing differs.
    r.ReadSetup(69);
    // The compare gives a mask of failing DUTs, so 0 means that all four match.
    EXPECT_EQ(r.api->DataCompareBuff8(data.data(), kPage), 0);
}

TEST(NandApiStandardPath, PerSocketAddressBytesReachEachSocket) {
    Rig r(Cfg(8, 0));
    r.Bring();
    r.Cmd(0x80);
    const uint32_t rows[4] = {64, 128, 192, 256};  // page 0 of blocks 1..4
    for (int c = 0; c < 5; ++c) {
        unsigned short v[4];
        // The first two cycles are the column and stay 0; cycles 2 to 4 carry the row from its low
        // byte up. Row 256 goes out as 0, 1, 0, while row 64 goes out as 64, 0, 0.
        for (int k = 0; k < 4; ++k) v[k] = c < 2 ? 0 : uint8_t(rows[k] >> (8 * (c - 2)));
        r.api->AddrWriteSet(v);
    }
    unsigned char b[4] = {0x11, 0x22, 0x33, 0x44};
    r.api->DataWriteBuff8(b, 4);
    r.Cmd(0x10);
    r.WaitReady();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.Dev(k).PageGet(rows[k])[0], 0x11) << k;
        // Looking at the next device's row in each device shows that no socket received an address
        // meant for its neighbour.
        EXPECT_FALSE(r.Dev(k).PageWritten(rows[(k + 1) % 4])) << k;
    }
    // The write ports are cleared and the data select restored.
    EXPECT_EQ(r.F().Peek(sim::fpga::kWritePort0, 2), 0u);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg7DataSelect, 2), 0u);
}

TEST(NandApiStandardPath, PerSocketDataWriteAndCompare) {
    Rig r(Cfg(8, 0));
    r.Bring();
    r.Cmd(0x80);
    r.Addr(5);
    const unsigned short vals[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    r.api->SocketDataWrite(vals);
    r.Cmd(0x10);
    r.WaitReady();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.Dev(k).PageGet(5)[0], vals[k]) << k;
    r.ReadSetup(5);
    // Only the second value differs, 0xB3 against the programmed 0xB2, so the mask must name DUT 2
    // alone and the other three must not be affected.
    const unsigned short wrong[4] = {0xA1, 0xB3, 0xC3, 0xD4};
    EXPECT_EQ(r.api->SocketDataCompare(wrong), 0b0010);
    EXPECT_EQ(r.F().Peek(D + 0xB4), 0u);  // compare control restored
}

TEST(NandApiStandardPath, CompareFindsTheFlippedBitInOneSocketOnly) {
    Rig r(Cfg(8, 0));
    r.Bring();
    auto data = Pattern(kPage, 3);
    for (int k = 0; k < 4; ++k) r.Dev(k).PageSet(200, data);
    auto bad = data;
    bad[1000] ^= 0x08;
    r.Dev(1).PageSet(200, bad);  // DUT 2
    r.ReadSetup(200);
    // This overload only tells which DUT failed. The longer one below also gives the position and
    // the number of bits.
    EXPECT_EQ(r.api->DataCompareBuff8(data.data(), kPage), 0b0010);
    // The read port keeps DUT 2's last output.
    r.ReadSetup(200);
    // The array starts with 9s, so the 0 expected for DUT 1 proves that the driver writes the
    // entries of passing DUTs as well.
    uint32_t fail[4] = {9, 9, 9, 9};
    int counts[4] = {};
    EXPECT_EQ(r.api->DataCompareBuff8(data.data(), kPage, 0, fail, counts), 0b0010);
    // A fail entry holds the position in the low 24 bits and the number of differing bits there in
    // the top byte. One flipped bit at byte 1000 gives 1000 | 1 << 24.
    EXPECT_EQ(fail[1], 1000u | (1u << 24));
    EXPECT_EQ(fail[0], 0u);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[0] + counts[2] + counts[3], 0);
}

TEST(NandApiStandardPath, CompareWithABitErrorBudget) {
    struct Case {
        int allowed;
        uint16_t result;
        uint32_t failPos1;
    };
    // DUT 2 differs in 3 bits of byte 1.
    const Case cases[] = {{2, 0b0010, 1u | (3u << 24)}, {3, 0, 0}, {0, 0b0010, 1u | (3u << 24)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowed);
        Rig r(Cfg(8, 0));
        r.Bring();
        std::vector<uint8_t> data = {0x10, 0x20, 0x30, 0x40, 0x50};
        for (int k = 0; k < 4; ++k) r.Dev(k).PageSet(9, data);
        auto bad = data;
        bad[1] ^= 0x07;
        r.Dev(1).PageSet(9, bad);
        r.ReadSetup(9);
        // Both arrays are left without a value on purpose of the check: the driver must fill them,
        // whether the compare passes or fails.
        uint32_t fail[4];
        int counts[4];
        EXPECT_EQ(r.api->DataCompareBuff8(data.data(), 5, c.allowed, fail, counts), c.result);
        EXPECT_EQ(fail[1], c.failPos1);
        // The count is the true number of wrong bits and does not depend on the budget, so a
        // passing compare still reports 3.
        EXPECT_EQ(counts[1], 3);
    }
    Rig r(Cfg(8, 0));
    r.Bring();
    unsigned char none = 0;
    EXPECT_EQ(r.api->DataCompareBuff8(&none, 0), 0);
    // With no bytes to compare, the result is 0 and null result arrays are accepted.
    EXPECT_EQ(r.api->DataCompareBuff8(&none, 0, 0, nullptr, nullptr), 0);
}

TEST(NandApiStandardPath, SixteenBitBusWritesAndComparesWords) {
    PlatformConfig cfg = Cfg(0xF019, 0);
    // Bus width and page shape have to be set before the rig is built, because the platform takes
    // its configuration in the constructor.
    cfg.nand.busWidth = 16;
    cfg.nand.mainWords = 1024;
    cfg.nand.spareWords = 32;
    Rig r(cfg);
    r.Bring();
    unsigned short words[4] = {0x1234, 0xABCD, 0x0F0F, 0x8001};
    r.Cmd(0x80);
    r.Addr(3);
    r.api->DataWriteBuff16(words, 4);
    r.Cmd(0x10);
    r.WaitReady();
    const auto p = r.Dev(0).PageGet(3);
    // PageGet returns bytes with the high byte of a word first, so 0x1234 is stored as 0x12, 0x34
    // and the fourth word, 0x8001, starts at byte 6.
    EXPECT_EQ(p[0], 0x12);
    EXPECT_EQ(p[1], 0x34);
    EXPECT_EQ(p[6], 0x80);
    r.ReadSetup(3);
    // ReadSetup ended with the mask at 0xFF00, which would hide the upper byte of every word.
    // Clearing it makes all 16 bits count.
    bus::Write16(sim::fpga::kCompMask, 0);
    EXPECT_EQ(r.api->DataCompareBuff16(words, 4), 0);
    r.ReadSetup(3);
    // Word 1 differs in bit 0 only, 0xABCC against 0xABCD. That bit is in the low byte, so it is
    // found although ReadSetup has set the mask to 0xFF00 again.
    unsigned short other[4] = {0x1234, 0xABCC, 0x0F0F, 0x8001};
    uint32_t fail[4];
    int counts[4];
    EXPECT_EQ(r.api->DataCompareBuff16(other, 4, 0, fail, counts), 0xF);
    // On this bus the position counts words: the second word is position 1, not byte 2.
    EXPECT_EQ(fail[0], 1u | (1u << 24));
    EXPECT_EQ(counts[3], 1);
}

TEST(NandApiStandardPath, SetDataPinsDrivesTheLinesWithoutAWriteCycle) {
    Rig r(Cfg(8, 0));
    r.Bring();
    r.Cmd(0x80);
    r.Addr(11);
    r.api->SetDataPins(0x00, true);  // not a data cycle
    unsigned char b = 0x5A;
    r.api->DataWriteBuff8(&b, 1);
    r.Cmd(0x10);
    r.WaitReady();
    // Had SetDataPins caused a write cycle, its 0x00 would have landed in byte 0 and 0x5A in byte
    // 1.
    EXPECT_EQ(r.Dev(0).PageGet(11)[0], 0x5A);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg8PinCtrl) & 0x40, 0u);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg4NandCtrl) & 0x40, 0x40u);
}

// ---- state machine -------------------------------------------------------------------------------

void SmAddr(NANDHardwareAPI* api, uint32_t row, bool second) {
    // Each word carries one address cycle with one byte per DUT. Multiplying by 0x01010101 copies
    // the byte to all four: row 448 is 0x01C0 and gives 0xC0C0C0C0, then 0x01010101.
    uint32_t a[5] = {0, 0, (row & 0xFF) * 0x01010101u, ((row >> 8) & 0xFF) * 0x01010101u,
                     ((row >> 16) & 0xFF) * 0x01010101u};
    api->SM_SetNandAddr(a, second);
}

TEST(NandApiStateMachine, ProgramsAPageInFourSocketsAndComparesPerDut) {
    for (uint8_t rev : {3, 6}) {  // bank 1 in the block RAM's upper half, or the second page RAM
        SCOPED_TRACE(rev);
        Rig r(Cfg(0xF116, rev));
        r.Bring();
        auto p0 = Pattern(kPage, 10), p1 = Pattern(kPage, 11);
        r.api->SM_Clear();
        // Both banks and both addresses are filled before the first pass starts. The bool selects
        // the bank and the matching address set and must be the same in the copy, the address and
        // the start call, or a page would go to the other page's row.
        r.api->CopyData2BRAM(p0.data(), false, kPage);
        r.api->CopyData2BRAM(p1.data(), true, kPage);
        SmAddr(r.api, 64 * 7 + 0, false);
        SmAddr(r.api, 64 * 7 + 1, true);
        r.api->SM_DataWriteBuff8(kPage, false);
        // The start call returns before the pass is judged. GetResult waits for the end, so it has
        // to come before the second page is started.
        EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0);
        r.api->SM_DataWriteBuff8(kPage, true);
        EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(r.Dev(k).PageGet(64 * 7), p0) << k;
            EXPECT_EQ(r.Dev(k).PageGet(64 * 7 + 1), p1) << k;
        }
        // Compare: a clean page, then DUT 3 with two bits flipped at word 100.
        bus::Write16(sim::fpga::kCompMask, 0xFF00);
        // The value returned here is not the verdict; the mask of failing DUTs comes from
        // SM_VerData_GetResult.
        EXPECT_EQ(r.api->SM_DataCompareBuff8(kPage, false, true), 0);
        EXPECT_EQ(r.api->SM_VerData_GetResult(), 0);
        auto bad = p1;
        // 0x81 flips two bits of one byte, so the count of 2 can be told apart from a count of
        // failing bytes.
        bad[100] ^= 0x81;
        r.Dev(2).PageSet(64 * 7 + 1, bad);
        r.api->SM_DataCompareBuff8(kPage, true, true);
        EXPECT_EQ(r.api->SM_VerData_GetResult(), 0b0100);
        EXPECT_EQ(r.F().Peek(D + 0xA4), 2u << 16);  // a byte per DUT on 0xF116
        // A record has the offset in its upper half and four bits per DUT in the lower half. DUT 3
        // owns bits 8 to 11, so two wrong bits at offset 100 give (100 << 16) | (2 << 8). The zero
        // after it ends the list.
        EXPECT_EQ(r.F().Peek(D + 0x16000), (100u << 16) | (2u << 8));
        EXPECT_EQ(r.F().Peek(D + 0x16004), 0u);
        // The next compare starts from clean results.
        r.api->SM_DataCompareBuff8(kPage, false, false);
        EXPECT_EQ(r.api->SM_VerData_GetResult(), 0);
    }
}

TEST(NandApiStateMachine, BusyTimeoutGivesTheDutMaskInBothNibbles) {
    Rig r(Cfg(0xF110, 6));
    r.Bring();
    auto p = Pattern(kPage, 4);
    r.api->CopyData2BRAM(p.data(), false, kPage);
    SmAddr(r.api, 3, false);
    r.Dev(1).StuckBusySet(true);  // DUT 2
    r.api->SM_DataWriteBuff8(kPage, false);
    // The DUT mask appears in the low and the high nibble, so DUT 2 gives 0x22. An ordinary
    // compare failure of the same DUT would be 0x02, as the compare tests show, so a caller can
    // tell the two apart.
    EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0x22);
    EXPECT_TRUE(sim::ose::DebugOutputContains("ProgData_GetResult: DUT timeout, mask 0x2\n"));
    // One stuck device does not hold back the others; DUT 1 has its page although the pass as a
    // whole reports a timeout.
    EXPECT_EQ(r.Dev(0).PageGet(3), p);
    r.api->SM_DataCompareBuff8(kPage, false, true);
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0x22);
    EXPECT_TRUE(sim::ose::DebugOutputContains("VerData_GetResult: DUT timeout, mask 0x2\n"));
    // After the reset pulse the machine is idle and clean again.
    EXPECT_EQ(r.F().Peek(D + 0x80) & 0xFF, 0u);

    // A program failure reported by a device shows in the same way.
    r.Dev(1).StuckBusySet(false);
    // DUT 4 is bit 3, so its failure is 0x8 in both nibbles. DUT 2 is released first, otherwise
    // its timeout would be mixed into the result.
    r.Dev(3).ProgramFailSet(4);
    SmAddr(r.api, 4, false);
    r.api->SM_DataWriteBuff8(kPage, false);
    EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0x88);
}

TEST(NandApiStateMachine, ResultCallEdgeCases) {
    Rig r(Cfg(0xF110, 6));
    r.Bring();
    // Idle machine with compare results left: they are returned.
    r.F().Poke(D + 0x8C, 0b0101);
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0b0101);
    // A bit beyond the DUT masks is no possible result. It must raise an error and also leave the
    // value in the debug output.
    r.F().Poke(D + 0x8C, 0x100);
    EXPECT_EQ(RaisedBy([&] { r.api->SM_VerData_GetResult(); }).message,
              "VerData_GetResult: invalid SM_COMP_Q_REG");
    EXPECT_TRUE(sim::ose::DebugOutputContains("VerData_GetResult: SM_COMP_Q_REG return 0x100\n"));
    // The register is emptied again because the next results would otherwise meet the invalid
    // value.
    r.F().Poke(D + 0x8C, 0);

    // A machine timeout names only the active DUTs.
    r.plat.Host().ActiveSocketsSet(0b1100);  // sockets 3 and 4 = DUT 2 and 1
    r.api->PinSet(PIN_8_CE, PIN_LEVEL_LOW);
    r.F().SmFaultSet(1);
    r.api->SM_DataWriteBuff8(kPage, false);
    // DUT 1 and DUT 2 are active, mask 0x3, so the timeout reads 0x33. With all four sockets
    // active the same fault would not show whether inactive DUTs are left out.
    EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0x33);
    EXPECT_TRUE(sim::ose::DebugOutputContains("ProgData_GetResult: SM timeout\n"));
    r.api->SM_DataCompareBuff8(kPage, false, true);
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0x33);
    EXPECT_TRUE(sim::ose::DebugOutputContains("VerData_GetResult: SM timeout\n"));
    // The reset pulse leaves the machine idle: the next result is clean.
    r.F().SmFaultSet(0);
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0);

    // A pass that never ends: all polls spent, an unexpected failure of the
    // active DUTs, then the machine is reset.
    r.F().SmFaultSet(2);
    r.api->SM_DataWriteBuff8(kPage, false);
    EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0x33);
    EXPECT_TRUE(sim::ose::DebugOutputContains("ProgData_GetResult: unexpected failure \n"));
    r.api->SM_DataCompareBuff8(kPage, false, true);
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0x33);
    EXPECT_TRUE(sim::ose::DebugOutputContains("VerData_GetResult: unexpected failure \n"));
    r.F().SmFaultSet(0);
    // The low byte of the control register is 0 again, which means that the reset also ended a
    // pass that would never have finished by itself.
    EXPECT_EQ(bus::Read32(D + 0x80) & 0xFF, 0u);
}

TEST(NandApiStateMachine, InitParametersAndRegisterChecks) {
    struct Case {
        uint16_t version;
        uint8_t rev;
        uint32_t width, addrBytes, waitStates, twoByte, delay;
        uint32_t count, page2, half, busyWait;
        const char* paramsLine;
        const char* delayLine;  // null: neither delay text
    };
    const char* kStd =
        "NandAPI params: PageSize=2112\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=0\n";
    const char* kBusy336 = "*m_SM_BUSYWAIT_REG = #336(clks at 48Mhz)\n";
    // In the count register, the low three bits are the address bytes, 0x10 is the two-byte read
    // and bits 12 to 14 are the wait states. Oversized values are cut to their fields: 13 address
    // bytes become 5 and 9 wait states become 1, giving 0x1315. The half page is 9216 bytes, or
    // 4608 words on a 16-bit bus.
    const Case cases[] = {
        {0xF110, 6, 8, 5, 0, 1, 7, 0x315, 0x4000, 9216, 48 * 7, kStd, kBusy336},
        {0xF110, 3, 8, 5, 0, 1, 7, 0x315, 0x1000, 9216, 0, kStd,
         "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #7!!!!!\n"},
        {0xF116, 1, 16, 5, 0, 1, 7, 0x415, 0x800, 4608, 48 * 7, kStd, kBusy336},
        {0xF111, 6, 16, 5, 0, 1, 7, 0x415, 0x1000, 4608, 48 * 7, kStd, kBusy336},
        // Wait states go to bits 12-14; no two-byte read; no delay asked.
        {0xF111, 5, 8, 4, 5, 0, 0, 0x5304, 0x4000, 9216, 0,
         "NandAPI params: PageSize=2112\tNumAddrBytes=4\tTwoByteReadCmd=0\tWaitStates=5\n",
         nullptr},
        {0xF110, 6, 8, 13, 9, 1, 1, 0x1315, 0x4000, 9216, 48,
         "NandAPI params: PageSize=2112\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=1\n",
         "*m_SM_BUSYWAIT_REG = #48(clks at 48Mhz)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version * 100 + c.rev);
        Rig r(Cfg(c.version, c.rev));
        ASSERT_EQ(r.api->Initialize(&r.plat.Host(), true), 0);
        NAND_API_PARMS p{kPage, c.addrBytes, c.width, c.waitStates, uint8_t(c.twoByte), c.delay};
        r.api->SM_InitNandParameters(&p);
        EXPECT_EQ(r.F().Peek(D + 0x84), c.count);
        EXPECT_EQ(r.F().Peek(D + 0x88), kPage);
        // The distance to the second page depends on both revision and bus width, so neither can
        // be changed in a row of the table without looking at this value.
        EXPECT_EQ(r.api->m_SMPage2Offset, c.page2);
        EXPECT_EQ(r.api->m_QLHalfPage, c.half);
        EXPECT_EQ(r.api->m_DataMask, c.width == 8 ? 0xFFu : 0xFFFFu);
        // The delay is asked for in microseconds and stored in clocks of 48 MHz: 7 gives 7 * 48 =
        // 336. Revision 3 of 0xF110 has no such delay, so the register stays 0 and a warning is
        // printed.
        EXPECT_EQ(r.F().Peek(D + 0xAC), c.busyWait);
        EXPECT_TRUE(sim::ose::DebugOutputContains(c.paramsLine));
        if (c.delayLine) {
            EXPECT_TRUE(sim::ose::DebugOutputContains(c.delayLine));
        } else {
            EXPECT_FALSE(sim::ose::DebugOutputContains("m_SM_BUSYWAIT_REG"));
            EXPECT_FALSE(sim::ose::DebugOutputContains("WARNNING"));
        }
    }
    Rig r(Cfg(0xF110, 6));
    ASSERT_EQ(r.api->Initialize(&r.plat.Host(), true), 0);
    // A width of 32 is refused by its own message. The parameters p below are valid, so their
    // errors come from the broken registers alone.
    NAND_API_PARMS bad{kPage, 5, 32, 0, 1, 0};
    EXPECT_EQ(RaisedBy([&] { r.api->SM_InitNandParameters(&bad); }).message,
              "unsupported data width");
    // The broken register gives back a value with the masked bits flipped, so the driver's read
    // after its write does not match. Each fault is cleared before the next one; if the count
    // register stayed broken, its check would raise first and hide the one for the start address.
    r.F().RegisterBreak(D + 0x84, 0x1);
    NAND_API_PARMS p{kPage, 5, 8, 2, 1, 0};
    EXPECT_EQ(RaisedBy([&] { r.api->SM_InitNandParameters(&p); }).message,
              "SM_COUNT_REG verify fail");
    r.F().FaultsClear();
    r.F().RegisterBreak(D + 0x88, 0x8000);
    EXPECT_EQ(RaisedBy([&] { r.api->SM_InitNandParameters(&p); }).message,
              "m_SM_START_ADDR_REG verify fail");
    r.F().FaultsClear();
    r.F().RegisterBreak(D + 0x94, 0x4);
    EXPECT_EQ(RaisedBy([&] { r.api->SetFPGADefaults(); }).message,
              "SetFPGADefaults: Register reset fail");
    r.F().FaultsClear();
    r.F().RegisterBreak(D + 0xA4, 0x1);
    EXPECT_EQ(RaisedBy([&] { r.api->SM_Clear(); }).message, "Clear: BitError result reset failed");
    r.F().FaultsClear();
    r.F().RegisterBreak(D + 0x80, 0x1);
    EXPECT_EQ(RaisedBy([&] { r.api->SM_Clear(); }).message, "Clear: SM busy fail");
}

TEST(NandApiStateMachine, CopyData2BramRoundsUpWithoutReadingPastTheSource) {
    // Exactly five bytes: a read past them shows under the address sanitizer.
    std::unique_ptr<unsigned char[]> src(new unsigned char[5]{1, 2, 3, 4, 5});
    struct Case {
        uint8_t rev;
        uint32_t bank1;  // where the second page goes
    };
    // Revision 3 keeps the second page 0x1000 bytes after the first, revision 6 uses a separate
    // RAM 0x4000 bytes after it.
    for (const Case& c : {Case{6, D + 0x14000}, Case{3, D + 0x11000}}) {
        SCOPED_TRACE(c.rev);
        Rig r(Cfg(0xF110, c.rev));
        r.Bring();
        // The marker sits in the first word after the rounded length. Five bytes take two words,
        // so this third word must survive the copy.
        r.F().Poke(D + 0x10008, 0xCAFEBABE);
        r.api->CopyData2BRAM(src.get(), false, 5);
        EXPECT_EQ(r.F().Peek(D + 0x10000), 0x01020304u);
        // The fifth byte goes to the top of its word and the three missing ones are filled with
        // zeros, so the order in the RAM matches the order in the page.
        EXPECT_EQ(r.F().Peek(D + 0x10004), 0x05000000u);
        EXPECT_EQ(r.F().Peek(D + 0x10008), 0xCAFEBABEu);
        r.api->CopyData2BRAM(src.get(), true, 4);
        EXPECT_EQ(r.F().Peek(c.bank1), 0x01020304u);
    }
}

TEST(NandApiStateMachine, BitErrorsBySector) {
    Rig r(Cfg(0xF116, 6));
    // Per-sector checking has to be asked for before Bring, since Initialize turns it on or off
    // from these settings.
    r.plat.Host().SettingSet("Error bits allowed per sector", 4);
    r.plat.Host().SettingSet("sector structure for error bits", 1);
    r.Bring();
    auto p = Pattern(kPage, 5);
    for (int k = 0; k < 4; ++k) r.Dev(k).PageSet(40, p);
    auto bad = p;
    // The three changes flip 1, 2 and 1 bits, four in all, which is the value expected from the
    // result register. In structure 1, spare bytes belong to sectors in groups of 16: byte 52 of
    // the spare area is in sector 52 / 16 = 3.
    bad[2050] ^= 0x01;  // spare byte 2: sector 0
    bad[2100] ^= 0x03;  // spare byte 52: sector 3
    bad[600] ^= 0x10;   // main: sector 1
    r.Dev(0).PageSet(40, bad);
    r.api->CopyData2BRAM(p.data(), false, kPage);
    SmAddr(r.api, 40, false);
    bus::Write16(sim::fpga::kCompMask, 0xFF00);
    r.api->SM_DataCompareBuff8(kPage, false, true);
    // The compare still names DUT 1 although four wrong bits per sector are allowed. The allowance
    // does not change the mask; the table gives the numbers per sector.
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0b0001);
    unsigned char table[16][4] = {};
    // The table is indexed by sector, then DUT. The call adds to what it finds, so the caller
    // starts with zeros.
    EXPECT_EQ(r.api->GetBitErrStatus(table, 2048, 64), 4u);
    EXPECT_EQ(table[0][0], 1);
    EXPECT_EQ(table[1][0], 1);
    EXPECT_EQ(table[3][0], 2);
    int total = 0;
    for (auto& row : table)
        for (unsigned char c : row) total += c;
    EXPECT_EQ(total, 4);

    // Records that point outside the page or past the table are not booked.
    r.F().Poke(D + 0x16000, (0xFFF0u << 16) | 0x3);
    r.F().Poke(D + 0x16004, (2112u << 16) | 0x1);
    r.F().Poke(D + 0x16008, 0);
    unsigned char t2[16][4] = {};
    r.api->GetBitErrStatus(t2, 2048, 64);
    EXPECT_EQ(t2[0][0], 0);

    // A null table or the checking off: the register comes back untouched.
    EXPECT_EQ(r.api->GetBitErrStatus(nullptr, 2048, 64), 4u);
    r.api->m_ErrBitsPerSector = 0;
    unsigned char t3[16][4] = {};
    EXPECT_EQ(r.api->GetBitErrStatus(t3, 2048, 64), 4u);
    EXPECT_EQ(t3[0][0], 0);
}

TEST(NandApiStateMachine, SectorOfAnErrorByStructure) {
    struct Case {
        uint8_t structure;
        uint32_t byte;
        int sector;
    };
    // Page 2048 + 64: structure 0 and 2 cut 528-byte sectors, 1 and 3 pair
    // 512 main bytes with 16 spare bytes.
    const Case cases[] = {{0, 527, 0},  {0, 528, 1},  {1, 2050, 0}, {1, 2100, 3},
                          {1, 1023, 1}, {2, 2111, 3}, {3, 2063, 0}, {3, 2064, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.structure * 10000 + c.byte);
        Rig r(Cfg(0xF116, 6));
        r.plat.Host().SettingSet("Error bits allowed per sector", 1);
        r.plat.Host().SettingSet("sector structure for error bits", c.structure);
        r.Bring();
        // One record with one wrong bit of DUT 1. The result register is set to 1 as well, because
        // the records are only followed while counted bits remain to be assigned.
        r.F().Poke(D + 0x16000, (c.byte << 16) | 0x1);
        // The result register as a compare would leave it.
        r.api->m_ErrBitsPerSector = 1;
        unsigned char table[16][4] = {};
        // Write the result through the model's storage (it is read-only on the bus).
        r.F().Poke(D + 0xA4, 1);
        r.api->GetBitErrStatus(table, 2048, 64);
        EXPECT_EQ(table[c.sector][0], 1);
    }
}

// ---- Quickline and the stream --------------------------------------------------------------------

TEST(NandApiQuickline, OffsetsWrapAtThePageRam) {
    for (int width : {8, 16}) {
        SCOPED_TRACE(width);
        Rig r(Cfg(0xF117, 2));
        // Bring is not used here because it fixes the bus width at 8 bits, and this test needs
        // both widths.
        ASSERT_EQ(r.api->Initialize(&r.plat.Host(), true), 0);
        r.api->InitPins(PIN_8_CE, PIN_NAND_WE, PIN_NAND_OE, PIN_NAND_ALE, PIN_NAND_CLE);
        NAND_API_PARMS p{kPage, 5, uint32_t(width), 0, 1, 0};
        r.api->SM_InitNandParameters(&p);
        r.api->QL_StartOp(AlgorithmTypes::DEV_OP_E(23), 100, 0x4804, true, true, false);
        // The page RAM is 0x4800 bytes long, so offset 0x4804 wraps to 4. On a 16-bit bus the
        // register counts words and gets 2, while the length goes the other way: 100 words are
        // written as 200 bytes.
        EXPECT_EQ(r.F().Peek(D + 0xB0), width == 8 ? 4u : 2u);
        EXPECT_EQ(r.F().Peek(0xFA800228), width == 8 ? 100u : 200u);
        EXPECT_EQ(r.F().Peek(0xFA800240), width == 8 ? 100u : 200u);
    }
    Rig r(Cfg(0xF117, 2));
    r.Bring();
    // 0x47FC is the last word before the end of the page RAM. A copy of eight bytes from there
    // must take its second word from offset 0.
    r.F().Poke(D + 0x18000 + 0x47FC, 0xAABBCCDD);
    r.F().Poke(D + 0x18000, 0x11223344);
    unsigned char out[8];
    r.api->QL_CopyBRAMBuffer(out, 8, 0x47FC, false);
    const unsigned char want[8] = {0xAA, 0xBB, 0xCC, 0xDD, 0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(std::memcmp(out, want, 8), 0);
    // Length and address both have to be multiples of four, because the RAM is read in whole
    // words; anything else stops at an assertion.
    EXPECT_EQ(RaisedBy([&] { r.api->QL_CopyBRAMBuffer(out, 6, 0, false); }).message,
              "assert failed: (nBytes%4)==0");
    EXPECT_EQ(RaisedBy([&] { r.api->QL_CopyBRAMBuffer(out, 4, 2, false); }).message,
              "assert failed: (byte_addr%4)==0");
    EXPECT_EQ(RaisedBy([&] { r.api->QL_SetBRAM_Mux(1); }).message, "assert failed: false");
    EXPECT_EQ(RaisedBy([&] { r.api->QL_DataInputSel(2); }).message, "assert failed: false");
}

TEST(NandApiQuickline, StreamedPageIsProgrammedAndCompared) {
    Rig r(Cfg(0xF117, 2));
    r.Bring();
    // Three pages are more than one load needs, so the source cannot run dry during this test.
    auto image = Pattern(3 * kPage, 6);
    size_t pos = 0;
    r.F().StreamSyncSet(nullptr);  // this test is the stream
    // The source returns how many bytes it really delivered. The position lives outside the
    // lambda, so a load in several pieces continues where the last one stopped.
    r.F().StreamSourceSet([&](uint8_t* dst, uint32_t n) {
        uint32_t k = 0;
        for (; k < n && pos < image.size(); ++k) dst[k] = image[pos++];
        return k;
    });
    r.api->QL_MassStorageSetAddrWrapMode(true);
    // The page is rounded up to (2112 + 511) / 512 = 5 blocks, or 2560 bytes. From 0x4000 only
    // 2048 bytes fit before 0x4800, so the last 64 bytes of the page and the rest of the load go
    // to the start of the RAM.
    r.api->QL_MassStorageSetBRAMAddr(0x4000);  // near the end: the load wraps
    r.api->SD_MassStorageLoad(int((kPage + 511) / 512));
    // The whole load must have arrived before the program pass starts, as the pass takes its data
    // from the same RAM.
    r.api->SD_MassStorageWaitDone();
    SmAddr(r.api, 12, false);
    r.api->SM_SetSwitchMask(2, 0);
    r.api->QL_StartOp(AlgorithmTypes::PROGRAM, kPage, 0x4000, true, true, false);
    EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0);
    std::vector<uint8_t> first(image.begin(), image.begin() + kPage);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r.Dev(k).PageGet(12), first) << k;
    // The compare takes its expected data from the page still in the RAM, so no second load is
    // needed. It starts at the same wrapped offset as the program pass.
    r.api->QL_StartOp(AlgorithmTypes::VERIFY, kPage, 0x4000, true, false, false);
    EXPECT_EQ(r.api->SM_VerData_GetResult(), 0);
    r.api->QL_Reset();
    EXPECT_EQ(r.F().Peek(0xFA800218) & 0x00800000, 0u);
    // The field holds the number of pages less one, so 15 stands for 16 pages after a reset.
    EXPECT_EQ((r.F().Peek(0xFA800218) >> 24) & 0x3F, 15u);
}

TEST(NandApiQuickline, MassStorageErrors) {
    Rig r(Cfg(0xF117, 2));
    r.Bring();
    r.F().StreamErrorSet(0x1000);
    EXPECT_EQ(RaisedBy([&] { r.api->SD_MassStorageWaitDone(); }).code, host_error::kSetting);
    r.F().StreamErrorSet(0);
    r.F().StreamSourceSet(nullptr);
    // Without a source this load cannot finish, which keeps the engine busy for the next two
    // calls. Both have to refuse instead of disturbing the load.
    r.api->SD_MassStorageLoad(4);  // no stream source: runs dry
    EXPECT_EQ(RaisedBy([&] { r.api->SD_MassStorageLoad(1); }).code,
              host_error::kSetting);  // still busy
    EXPECT_EQ(RaisedBy([&] { r.api->QL_MassStorageSetBRAMAddr(0); }).message, "SM_BUSY\n");
    // The wait ends with an error rather than hanging on a load that gets no data.
    EXPECT_EQ(RaisedBy([&] { r.api->SD_MassStorageWaitDone(); }).code,
              host_error::kSetting);  // 0x800 after the load
    r.api->SD_MassStorageLoad(true);
    EXPECT_EQ(r.api->QL_MassStorageGetCurrentBRAMBuffer(), 1);
}

// ---- self tests ------------------------------------------------------------------------------------

TEST(NandApiSelfTest, PassesOnASoundFpgaAndNamesTheBrokenPart) {
    struct Case {
        uint16_t version;
        uint8_t rev;
        uint32_t addr;
        uint32_t xorMask;
        const char* message;
    };
    // An address of 0 means that nothing is broken. The number in the message tells which part
    // failed: code 1 the first page RAM, code 2 the second one or the Quickline RAM, code 51 the
    // RAM at D + 0x12000. The addresses lie well inside or at the end of each RAM, so a test of
    // the first words alone would miss them.
    const Case cases[] = {
        {0xF110, 6, 0, 0, ""},
        {0xF117, 2, 0, 0, ""},
        {0xF110, 6, sim::fpga::kCompData, 0x0100, "FPGARegisterTest failed - code 1"},
        {0xF110, 6, sim::fpga::kWritePort0 + 6, 0x8000, "FPGARegisterTest failed - code 5"},
        {0xF110, 6, sim::fpga::kReg7DataSelect, 0x0001, "FPGARegisterTest failed - code 6"},
        {0xF110, 6, sim::fpga::kReg9PinConfig, 0x0100, ""},  // only the low 8 bits count
        {0xF110, 6, sim::fpga::kReg9PinConfig, 0x0004, "FPGARegisterTest failed - code 7"},
        {0xF110, 6, D + 0x10000 + 4 * 77, 0x40, "Reset to solve: BRAM failed - code 1"},
        {0xF110, 6, D + 0x14000 + 4 * 2047, 0x1, "Reset to solve: BRAM failed - code 2"},
        {0xF117, 2, D + 0x18000 + 4 * 4600, 0x10000, "Reset to solve: BRAM failed - code 2"},
        {0xF110, 6, D + 0x12000 + 4 * 15, 0x2, "Reset to solve: BRAM failed - code 51"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Rig r(Cfg(c.version, c.rev));
        // The fault must be in place before Initialize, since the self tests run inside that call.
        if (c.addr) r.F().RegisterBreak(c.addr, c.xorMask);
        const auto e = RaisedBy([&] { r.api->Initialize(&r.plat.Host(), true); });
        EXPECT_EQ(e.message, c.message);
        // An empty message marks a row that passes; every failure of a self test carries code 32.
        EXPECT_EQ(e.code, *c.message ? 32u : 0u);
        // The test buffer goes back to the host either way.
        EXPECT_EQ(r.plat.Host().MemBlocksInUse(), 0u);
    }
}

TEST(NandApiSelfTest, RefusedTestBufferIsAnErrorNotACrash) {
    Rig r(Cfg(0xF116, 6));
    // With 0, the very first request for memory is refused, which is the buffer of the self test.
    r.plat.Host().MemFailAfterSet(0);
    const auto e = RaisedBy([&] { r.api->Initialize(&r.plat.Host(), true); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "No enough memory allocated\n");
}

TEST(NandApiSelfTest, RegisterTestRestoresTheRegisters) {
    Rig r(Cfg(0xF110, 6));
    // Both registers get values other than 0, so a test that merely cleared them at the end would
    // be told apart from one that puts the old contents back.
    r.F().Poke(sim::fpga::kReg7DataSelect, 0x1234, 2);
    r.F().Poke(sim::fpga::kWritePort0 + 2, 0x00AB, 2);
    ASSERT_EQ(r.api->Initialize(&r.plat.Host(), true), 0);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg7DataSelect, 2), 0x1234u);
    EXPECT_EQ(r.F().Peek(sim::fpga::kWritePort0 + 2, 2), 0x00ABu);
    EXPECT_EQ(r.F().Peek(D + 0x10000), 0u);  // the RAM is left cleared
}

TEST(NandApiLifecycle, DestructionRestoresTheHardwareDefaults) {
    Rig r(Cfg(0xF110, 6));
    r.Bring();
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg26NandMode, 2) & 0x110, 0x110u);
    // This sets bits in the registers read below, so their zeros after the deletion are the work
    // of the destruction and not left over from the start.
    r.api->SM_SetSwitchMask(2, 1);
    r.api->DeleteObj();
    // Without this line the rig's destructor would delete the same driver a second time.
    r.api = nullptr;
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg26NandMode, 2) & 0x110, 0u);
    EXPECT_EQ(r.F().Peek(D + 0x94), 0u);
    EXPECT_EQ(r.F().Peek(0xFA800218) & 0xC0000000u, 0u);
    ASSERT_FALSE(r.plat.Host().BusTimings().empty());
    EXPECT_EQ(r.plat.Host().BusTimings().back(), 0u);
    // The aligned buffer is empty again: the next block starts where this one did.
    NANDHardwareAPI* again = NANDHardwareAPI::CreateObj();
    EXPECT_NE(again, nullptr);
    again->DeleteObj();
}

// ---- pin set-up in detail ----------------------------------------------------------------------

TEST(NandApiPins, KnownAdapterSetsPinControlConfigurationAndSwitchMasks) {
    Rig r(Cfg(0xF110, 6));
    ASSERT_EQ(r.api->Initialize(&r.plat.Host(), true), 0);
    // The registers start with bits that have to be set, cleared and kept. For the pin control,
    // 0x1C0 becomes 0x1FF with the set bits and 0x13F once 0xC0 is cleared; bit 8 shows that the
    // rest is kept.
    r.F().Poke(sim::fpga::kReg8PinCtrl, 0x000001C0);
    r.F().Poke(sim::fpga::kReg9PinConfig, 0x00FF, 2);
    r.F().Poke(sim::fpga::kSmPinFlags, 0x12345678);
    r.F().Poke(sim::fpga::kReg4NandCtrl, 0x0000003F);
    r.api->InitPins(PIN_8_CE, PIN_NAND_WE, PIN_NAND_OE, PIN_NAND_ALE, PIN_NAND_CLE);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg8PinCtrl), 0x0000013Fu);   // |= 0xF, |= 0x30, &= ~0xC0
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg9PinConfig, 2), 0x00FCu);  // low two bits cleared
    EXPECT_EQ(r.F().Peek(sim::fpga::kSmPinFlags), 0u);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg4NandCtrl), 0x0000000Fu);  // latches low, CE kept
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg26NandMode, 2) & 0x110, 0x110u);
    // The mask has one bit for each of the adapter's pins 0xA4 to 0xA7, counted from pin 160: bits
    // 4 to 7 give 0xF0. No pin lies outside that range, so the second mask is 0.
    EXPECT_EQ(r.api->m_SwitchMask1, 0xF0u);
    EXPECT_EQ(r.api->m_SwitchMask2, 0u);
    ASSERT_EQ(r.plat.Host().PinGroupCalls().size(), 1u);
    const auto& g = r.plat.Host().PinGroupCalls()[0];
    EXPECT_EQ(g.group, 16u);
    EXPECT_EQ(g.we, 0xA6u);
    EXPECT_EQ(g.oe, 0xA7u);
    EXPECT_EQ(g.ale, 0xA5u);
    EXPECT_EQ(g.cle, 0xA4u);
    EXPECT_TRUE(r.plat.Host().PinModeCalls().empty());  // the FPGA drives the lines itself
}

TEST(NandApiPins, GenericPinsSetSwitchMasksPinFlagsMultiplexerAndPinModes) {
    struct Case {
        uint16_t version;
        uint32_t we, oe, ale, cle;
        uint32_t switch1, switch2, pinFlags;
        uint16_t mux;  // the multiplexer's 16 bits, starting from 0xFFFF
    };
    // Pins from 160 up get their bit in the first mask: 186 is 1 << 26 and 188 is 1 << 28. An
    // output enable below that range sets 1 in the second mask and a write enable sets 2, so pins
    // 6 and 5 together give 3. On version 8 the latch pins leave no bit in the first mask.
    const Case cases[] = {
        {0xF110, 186, 187, 188, 189, 0x08000000u | 0x04000000u | 0x10000000u | 0x20000000u, 0,
         0x400000u | 0x2000000u | 0xC000000u, 0xF900},
        {0xF110, 6, 5, 190, 177, 0x40000000u | 0x20000u, 3, 0x20000000u, 0xFFFF},
        {0xF110, 186, 9, 178, 189, 0x04000000u | 0x40000u | 0x20000000u, 1, 0xC000000u, 0xFD00},
        {8, 10, 187, 0xB1, 0xB2, 0x08000000u, 2, 0x400000u, 0xF800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.we * 1000 + c.oe);
        Rig r(Cfg(c.version, 4));
        ASSERT_EQ(r.api->Initialize(&r.plat.Host(), false), 0);
        // Both registers start with all ones, because InitPins clears bits in them and cleared
        // bits can only be seen that way.
        r.F().Poke(sim::fpga::kReg21OscFreq, 0xFFFF, 2);
        r.F().Poke(sim::fpga::kReg4NandCtrl, 0xFFFFFFFFu);
        r.api->InitPins(PIN_NAME_E(30), PIN_NAME_E(c.we), PIN_NAME_E(c.oe), PIN_NAME_E(c.ale),
                        PIN_NAME_E(c.cle));
        EXPECT_EQ(r.api->m_SwitchMask1, c.switch1);
        EXPECT_EQ(r.api->m_SwitchMask2, c.switch2);
        EXPECT_EQ(r.F().Peek(sim::fpga::kSmPinFlags), c.pinFlags);
        EXPECT_EQ(r.F().Peek(sim::fpga::kReg21OscFreq, 2), c.mux);
        // Both latch lines low in the control register, the rest untouched.
        EXPECT_EQ(r.F().Peek(sim::fpga::kReg4NandCtrl), ~(r.api->m_AleMask | r.api->m_CleMask));
        EXPECT_EQ(r.F().Peek(sim::fpga::kReg26NandMode, 2) & 0x100, 0u);
        const auto& m = r.plat.Host().PinModeCalls();
        ASSERT_EQ(m.size(), 5u);
        // The order of the calls is part of the check: the latch lines, chip enable, write enable,
        // output enable. Each line starts at its idle level, low for the latches and high for the
        // three enables.
        const uint32_t want[5][3] = {
            {c.ale, 1, 0}, {c.cle, 1, 0}, {30, 1, 1}, {c.we, 4, 1}, {c.oe, 4, 1}};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(m[i].pin, want[i][0]) << i;
            EXPECT_EQ(m[i].mode, want[i][1]) << i;
            EXPECT_EQ(m[i].level, want[i][2]) << i;
        }
    }
}

TEST(NandApiPins, PinsOtherThanTheAdapterChipEnableGoToTheHost) {
    struct Case {
        bool nandAdapter;
        uint32_t pin, level;
    };
    // Pin 8 is driven by the FPGA only when the adapter is present. Without it the same pin goes
    // to the host like any other, which the third and fourth rows show.
    const Case cases[] = {
        {true, 12, 1}, {true, 179, 0}, {false, 8, 0}, {false, 8, 1}, {false, 0xA9, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin * 10 + c.level);
        Rig r(Cfg(8, 0));
        ASSERT_EQ(r.api->Initialize(&r.plat.Host(), c.nandAdapter), 0);
        // 0x5 is a mixed pattern, so a write of either level to the chip enables in the FPGA would
        // change it.
        r.F().Poke(sim::fpga::kReg4NandCtrl, 0x5);
        r.api->PinSet(PIN_NAME_E(c.pin), PIN_LEVEL_E(c.level));
        ASSERT_FALSE(r.plat.Host().PinCalls().empty());
        const auto& call = r.plat.Host().PinCalls().back();
        EXPECT_EQ(call.pin, c.pin);
        EXPECT_EQ(call.level, c.level);
        EXPECT_EQ(call.a, 0u);
        EXPECT_EQ(call.b, 0u);
        EXPECT_EQ(r.F().Peek(sim::fpga::kReg4NandCtrl), 0x5u);
    }
}

TEST(NandApiPins, SetDataPinsOnlyWithTheNandAdapter) {
    {
        Rig r(Cfg(8, 0));
        ASSERT_EQ(r.api->Initialize(&r.plat.Host(), false), 0);
        // The counters are taken after Initialize, whose own accesses would otherwise be counted
        // as well.
        const uint64_t writes = r.F().Stats().gangWrites, reads = r.F().Stats().gangReads;
        r.api->SetDataPins(0xFFFF, true);
        r.api->SetDataPins(0xFFFF, false);
        EXPECT_EQ(r.F().Stats().gangWrites, writes);
        EXPECT_EQ(r.F().Stats().gangReads, reads);
        EXPECT_EQ(r.F().Peek(sim::fpga::kReg4NandCtrl) & 0x40, 0u);
    }
    Rig r(Cfg(8, 0));
    r.Bring();
    const uint64_t writes = r.F().Stats().gangWrites, reads = r.F().Stats().gangReads;
    r.api->SetDataPins(0, false);  // one read of the gang port instead of the write
    EXPECT_EQ(r.F().Stats().gangWrites, writes);
    // With false as the second argument the lines are released by a read, so the read counter
    // grows by exactly one and the write counter stays the same.
    EXPECT_EQ(r.F().Stats().gangReads, reads + 1);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg8PinCtrl) & 0x40, 0u);
}

// ---- state machine set-up in detail ------------------------------------------------------------

TEST(NandApiStateMachine, StartRegisterOfBothPagesAndThePassStarted) {
    struct Case {
        uint16_t version;
        uint8_t rev;
        bool second, program, variant;
        uint32_t start;  // the start register as written
        int32_t offset;  // the page-RAM offset register (-1: not written)
    };
    // The start register is the page size, and for the second page also bit 29 and the page's
    // distance in the upper half: 0x20000000 + 0x40000000 + 0x840 on revision 6. Quickline also
    // writes an offset register, 9216 for the second page and 0 for the first.
    const Case cases[] = {
        {0xF110, 6, false, true, false, kPage, -1},
        {0xF110, 6, true, true, false, 0x20000000u + (0x4000u << 16) + kPage, -1},
        {0xF110, 3, true, false, true, 0x20000000u + (0x1000u << 16) + kPage, -1},
        {0xF110, 3, false, false, false, kPage, -1},
        {0xF117, 2, true, true, false, 0x20000000u + (0x1000u << 16) + kPage, 9216},
        {0xF117, 2, false, false, true, kPage, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.second) + 2 * int(c.program) + 4 * int(c.variant) + 8 * c.rev);
        Rig r(Cfg(c.version, c.rev));
        r.Bring();
        // 0x77 is a marker. On FPGAs without Quickline the offset register must not be written, so
        // the marker has to be there at the end.
        r.F().Poke(sim::fpga::kQLPageOffset, 0x77);
        SmAddr(r.api, 70, c.second);
        // This is a copy of the counters, not a reference, so the differences below cover only the
        // pass started here.
        const auto before = r.F().Stats();
        if (c.program) {
            r.api->SM_DataWriteBuff8(0x10000 | kPage, c.second);  // only the low 16 bits count
            EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0);
        } else {
            EXPECT_EQ(r.api->SM_DataCompareBuff8(0x10000 | kPage, c.second, c.variant), 0);
            r.api->SM_VerData_GetResult();
        }
        EXPECT_EQ(r.F().Peek(sim::fpga::kSmStartAddr), c.start);
        EXPECT_EQ(r.F().Peek(sim::fpga::kQLPageOffset), c.offset < 0 ? 0x77u : uint32_t(c.offset));
        EXPECT_EQ(r.F().Stats().programPasses - before.programPasses, c.program ? 1u : 0u);
        EXPECT_EQ(r.F().Stats().comparePasses - before.comparePasses, c.program ? 0u : 1u);
    }
}

TEST(NandApiQuickline, StartOpByOperation) {
    struct Case {
        AlgorithmTypes::DEV_OP_E op;
        bool second;
        int programs, compares;
    };
    // A blank check runs as a compare pass. Read and erase set the registers but start no pass, so
    // neither counter may move.
    const Case cases[] = {
        {AlgorithmTypes::PROGRAM, false, 1, 0},    {AlgorithmTypes::VERIFY, true, 0, 1},
        {AlgorithmTypes::BLANKCHECK, false, 0, 1}, {AlgorithmTypes::READ, false, 0, 0},
        {AlgorithmTypes::ERASE, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.op));
        Rig r(Cfg(0xF117, 2));
        r.Bring();
        r.F().Poke(0xFA800228, 0x99);
        const auto before = r.F().Stats();
        r.api->QL_StartOp(c.op, kPage, 0x2400, false, false, c.second);
        // The second page adds only bit 29 here. Its place in the RAM comes from the offset passed
        // by the caller, unlike the start calls above, which work it out themselves.
        EXPECT_EQ(r.F().Peek(sim::fpga::kSmStartAddr), kPage + (c.second ? 0x20000000u : 0u));
        EXPECT_EQ(r.F().Peek(sim::fpga::kQLPageOffset), 0x2400u);
        EXPECT_EQ(r.F().Peek(0xFA800228), 0x99u);  // length not asked for: untouched
        EXPECT_EQ(int(r.F().Stats().programPasses - before.programPasses), c.programs);
        EXPECT_EQ(int(r.F().Stats().comparePasses - before.comparePasses), c.compares);
        if (c.programs) {
            // Fetching the result waits for the pass to end, so the rig is not torn down while the
            // machine is still working.
            EXPECT_EQ(r.api->SM_ProgData_GetResult(), 0);
        }
        if (c.compares) r.api->SM_VerData_GetResult();
    }
    // A machine that reports its own timeout is busy for the next start.
    Rig r(Cfg(0xF117, 2));
    r.Bring();
    r.F().SmFaultSet(1);
    r.api->QL_StartOp(AlgorithmTypes::PROGRAM, kPage, 0, false, false, false);
    // Bit 1 is set while the pass runs. GetResult cannot be used for this wait, because it would
    // reset the machine and remove the timeout flag the next check needs.
    while (bus::Read32(sim::fpga::kSmCtrl) & 0x02) {
    }  // the pass ends with its timeout flag (bit 0) standing
    ASSERT_EQ(bus::Read32(sim::fpga::kSmCtrl) & 0x01, 0x01u);
    EXPECT_EQ(RaisedBy([&] {
                  r.api->QL_StartOp(AlgorithmTypes::PROGRAM, kPage, 0, false, false, false);
              }).message,
              "QL_StartOp: SM is busy!");
}

TEST(NandApiStateMachine, SwitchMasksInputSelectAndMultiplexer) {
    Rig r(Cfg(0xF117, 2));
    r.Bring();
    // The three mask words get the data lines and the two pin masks prepared by InitPins, so
    // InitPins has to run first.
    r.api->SM_SetSwitchMask(2, 1);
    EXPECT_EQ(r.F().Peek(sim::fpga::kSmSwitchMask0), 0xFFu);      // the data mask of an 8-bit bus
    EXPECT_EQ(r.F().Peek(sim::fpga::kSmSwitchMask0 + 4), 0xF0u);  // m_SwitchMask1
    EXPECT_EQ(r.F().Peek(sim::fpga::kSmSwitchMask0 + 8), 0u);     // m_SwitchMask2
    EXPECT_EQ(bus::Read32(sim::fpga::kSmCtrl) & 0x20000, 0x20000u);
    EXPECT_EQ(bus::Read32(0xFA800218) & 0xC0000000u, 0x80000000u);
    r.api->SM_SetSwitchMask(0, 0);
    EXPECT_EQ(bus::Read32(sim::fpga::kSmCtrl) & 0x20000, 0u);
    EXPECT_EQ(bus::Read32(0xFA800218) & 0xC0000000u, 0u);
    r.api->SM_SetSwitchMask(2, 1);
    r.api->SM_ResetSwitchMask();
    // The reset clears the mask words themselves as well as the selections in the two control
    // registers.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(r.F().Peek(sim::fpga::kSmSwitchMask0 + 4 * i), 0u) << i;
    EXPECT_EQ(bus::Read32(sim::fpga::kSmCtrl) & 0x20000, 0u);
    EXPECT_EQ(bus::Read32(0xFA800218) & 0xC0000000u, 0u);
    r.api->SM_SetInterleavedVerify(true);
    // Interleaved verify is one bit, 0x20, added to the count register. Switching it off must
    // bring back exactly the 0x315 from the parameter set-up.
    EXPECT_EQ(r.F().Peek(sim::fpga::kSmCount), 0x315u | 0x20u);
    r.api->SM_SetInterleavedVerify(false);
    EXPECT_EQ(r.F().Peek(sim::fpga::kSmCount), 0x315u);
}

TEST(NandApiStateMachine, BitErrorRecordsBookActiveDutsUntilTheSumIsReached) {
    struct Rec {
        uint32_t wordOffset, nibbles;
    };
    struct Case {
        const char* name;
        uint8_t sockets;  // active sockets (bit s: socket s + 1)
        int busWidth;
        uint32_t result;  // the bit-error result register, a byte per DUT
        std::vector<Rec> recs;
        std::vector<std::pair<int, int>> booked;  // (sector, DUT index) with one count each
    };
    // In the first row, sockets 2 and 4 are DUT 3 and DUT 1. Their bytes in 0x00020503 are 2 and
    // 3, so five bits are to be assigned; the 5 of DUT 2 is skipped. Word 10 books three for DUT 1
    // in sector 0, word 600 two for DUT 3 in sector 1.
    const Case cases[] = {
        // DUT 2 is not active: neither its byte nor its nibbles count.
        {"inactive DUT",
         0b1010,
         8,
         0x00020503,
         {{10, 0x053}, {600, 0x200}},
         {{0, 0}, {0, 0}, {0, 0}, {1, 2}, {1, 2}}},
        // A 16-bit bus: word offsets are twice as many bytes.
        {"16-bit", 0b1111, 16, 0x00000002, {{1025, 0x1}, {1050, 0x1}}, {{0, 0}, {3, 0}}},
        // The walk ends once the counted bits are all assigned.
        {"sum reached", 0b1111, 8, 0x00000001, {{0, 0x1}, {700, 0x1}}, {{0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(Cfg(0xF116, 6));
        r.plat.Host().SettingSet("Error bits allowed per sector", 1);
        r.plat.Host().SettingSet("sector structure for error bits", 1);
        r.Bring();
        r.plat.Host().ActiveSocketsSet(c.sockets);
        // Only the driver's field is changed, so the offsets are read as words without a 16-bit
        // device: 1025 * 2 = 2050 is spare byte 2 in sector 0, and 1050 * 2 = 2100 is in sector 3.
        r.api->m_BusWidth = uint8_t(c.busWidth);
        for (size_t i = 0; i < c.recs.size(); ++i)
            r.F().Poke(sim::fpga::kErrRecordRam + 4 * uint32_t(i),
                       (c.recs[i].wordOffset << 16) | c.recs[i].nibbles);
        r.F().Poke(sim::fpga::kSmBitErr, c.result);
        unsigned char table[16][4] = {};
        unsigned char want[16][4] = {};
        // A pair that is listed more than once adds up, so three equal pairs stand for three wrong
        // bits.
        for (const auto& b : c.booked) ++want[b.first][b.second];
        EXPECT_EQ(r.api->GetBitErrStatus(table, 2048, 64), c.result);
        EXPECT_EQ(std::memcmp(table, want, sizeof table), 0);
    }
    // An unknown structure fails when a record is to be booked.
    Rig r(Cfg(0xF116, 6));
    r.plat.Host().SettingSet("Error bits allowed per sector", 1);
    r.Bring();
    // Initialize would refuse this structure, so it is put into the field afterwards. The error
    // then comes only when a record needs a sector.
    r.api->m_SectorStructure = 7;
    r.F().Poke(sim::fpga::kErrRecordRam, (4u << 16) | 0x1);
    r.F().Poke(sim::fpga::kSmBitErr, 1);
    unsigned char table[16][4] = {};
    const auto e = RaisedBy([&] { r.api->GetBitErrStatus(table, 2048, 64); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "!Not supported option of 'sector structure for error bits' !\n");
    EXPECT_TRUE(sim::ose::DebugOutputContains("dwErrBRegValue = 0x1\n"));
    EXPECT_TRUE(sim::ose::DebugOutputContains("ErrBRecord = 0x40001\n"));
}

TEST(NandApiQuickline, BlockRamAddressReadBackAndPageCount) {
    Rig r(Cfg(0xF117, 2));
    r.Bring();
    r.api->QL_MassStorageSetBRAMAddr(0x1000);
    // The register holds twice the given address, 0x2000 for 0x1000. Its low three bits are not
    // part of the address and are masked out.
    EXPECT_EQ(r.F().Peek(sim::fpga::kMsBramAddr) & ~7u, 0x2000u);
    // The address is read back after the write, so one wrong bit is enough to raise the error.
    r.F().RegisterBreak(sim::fpga::kMsBramAddr, 0x10);
    EXPECT_EQ(RaisedBy([&] { r.api->QL_MassStorageSetBRAMAddr(0x1000); }).message, "i=000\n");
    r.F().FaultsClear();
    r.api->SD_MassStorageSetNumPages(4);
    EXPECT_EQ((r.F().Peek(0xFA800218) >> 24) & 0x3F, 3u);
    // 64 pages are stored as 63, the highest value the six-bit field can hold.
    r.api->SD_MassStorageSetNumPages(64);
    EXPECT_EQ((r.F().Peek(0xFA800218) >> 24) & 0x3F, 63u);
}

TEST(NandApiLifecycle, DestructionRestoresTheBoardWaitStatesAndLegacyMode) {
    PlatformConfig cfg = Cfg(0xF110, 6);
    cfg.waitStates = 5;
    Rig r(cfg);
    r.Bring();
    // The wait states are moved away from the board's own 5, so finding 5 again after the deletion
    // proves that the driver restored them.
    theLM_Phapi.SetFPGAAccessWS(11);
    EXPECT_EQ((r.plat.MemoryController().RegGet(sim::MemCtl::kOR3) >> 4) & 0xF, 11u);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg26NandMode, 2) & 0x10, 0x10u);
    r.api->DeleteObj();
    r.api = nullptr;
    EXPECT_EQ((r.plat.MemoryController().RegGet(sim::MemCtl::kOR3) >> 4) & 0xF, 5u);
    EXPECT_EQ(r.F().Peek(sim::fpga::kReg26NandMode, 2) & 0x10, 0u);
}

TEST(NandApiSelfTest, AnnouncesBothTestsOnAcceleratedFpgasOnly) {
    struct Case {
        uint16_t version;
        uint8_t rev;
        bool runs;
    };
    // The two standard kinds must not print either line, which shows that the tests were skipped
    // and not merely passed. Each rig is a fresh module load, so no output of an earlier row is
    // found.
    for (const Case& c : {Case{0xF110, 6, true}, Case{0xF117, 2, true}, Case{8, 0, false},
                          Case{0xF019, 0, false}}) {
        SCOPED_TRACE(c.version);
        Rig r(Cfg(c.version, c.rev));
        ASSERT_EQ(r.api->Initialize(&r.plat.Host(), true), 0);
        EXPECT_EQ(sim::ose::DebugOutputContains("FPGARegisterTest\n"), c.runs);
        EXPECT_EQ(sim::ose::DebugOutputContains("FPGATest_BRAM\n"), c.runs);
        EXPECT_EQ(r.plat.Host().MemBlocksInUse(), 0u);
    }
}

}  // namespace
