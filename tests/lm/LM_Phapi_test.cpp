// LM_Phapi: board detection, wait states, socket numbering and modes, mode
// register bits, the per-socket failure record and the millisecond clock.
#include "lm/LM_Phapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/SimClock.h"
#include "sim/bus/Bus.h"
#include "sim/fpga/FpgaMap.h"
#include "sim/ose/DebugOut.h"
#include "tests/support/RaisedError.h"

namespace fpga = sim::fpga;

namespace {

// A job's platform with the host registered (LM_Phapi initialises then).
struct Linked {
    // Registration reads the board type and wait states from the chip selects, so they must be
    // right by then. That is why they come in through the configuration, which p receives before
    // the body runs.
    explicit Linked(const sim::PlatformConfig& cfg = sim::PlatformConfig()) : p(cfg) {
        LM_Phapi::LMRegisterAPI(&p.Host());
    }
    // These four go straight to the simulated registers, past LM_Phapi, so a test can prepare a
    // register and check the result independently of the code it tests.
    uint16_t R16(uint32_t a) { return p.Regs()->Get16(a); }
    uint32_t R32(uint32_t a) { return p.Regs()->Get32(a); }
    void W16(uint32_t a, uint16_t v) { p.Regs()->Set16(a, v); }
    void W32(uint32_t a, uint32_t v) { p.Regs()->Set32(a, v); }
    sim::Platform p;
};

sim::PlatformConfig Board(sim::MemCtl::Board b, int ws) {
    sim::PlatformConfig c;
    c.board = b;
    c.waitStates = ws;
    return c;
}

using testsupport::ErrorOf;

}  // namespace

// The wait states lie in a four-bit field, and the cases include both of its ends, 0 and 15. Each
// case builds a new platform, so detection runs afresh.
TEST(LMPhapiBoard, DetectsBoardTypeAndWaitStatesFromTheChipSelects) {
    struct Case {
        sim::MemCtl::Board board;
        int ws;
        int32_t type;
    } cases[] = {{sim::MemCtl::kBoard1, 5, 1},
                 {sim::MemCtl::kBoard2, 7, 2},
                 {sim::MemCtl::kBoard1, 0, 1},
                 {sim::MemCtl::kBoard2, 15, 2}};
    for (const Case& c : cases) {
        Linked l(Board(c.board, c.ws));
        EXPECT_TRUE(LM_Phapi::m_initialized);
        EXPECT_EQ(theLM_Phapi.m_BoardType, c.type);
        EXPECT_EQ(theLM_Phapi.m_FPGAWaitStates, c.ws);
    }
}

TEST(LMPhapiBoard, BoardOneWinsWhenBothChipSelectsNameTheFpga) {
    sim::Platform p(Board(sim::MemCtl::kBoard1, 4));
    // Chip select 0 is made to name the FPGA too, with a different wait-state count, so the
    // results tell which chip select was used. This must happen before registration, when
    // detection runs.
    p.MemoryController().RegSet(sim::MemCtl::kBR0, sim::MemCtl::kFpgaCsBase);
    p.MemoryController().RegSet(sim::MemCtl::kOR0, 0xFFFF00B0u);  // 11 wait states
    LM_Phapi::LMRegisterAPI(&p.Host());
    EXPECT_EQ(theLM_Phapi.m_BoardType, 1);
    // The 4 comes from the board 1 chip select. Reading 11 here would mean the type was taken from
    // one chip select and the wait states from the other.
    EXPECT_EQ(theLM_Phapi.m_FPGAWaitStates, 4);
}

TEST(LMPhapiBoard, UnknownBoardIsErrorThirtySevenAndLeavesItUninitialised) {
    sim::Platform p(Board(sim::MemCtl::kBoardUnknown, 3));
    // Registration itself raises the error, so it is called inside ErrorOf on a bare platform. The
    // constructor of Linked would let it escape.
    ProgAPIError e = ErrorOf([&] { LM_Phapi::LMRegisterAPI(&p.Host()); });
    EXPECT_EQ(e.code, 37u);
    EXPECT_EQ(e.file, "LM_Phapi");
    EXPECT_EQ(e.message, "unable to determine Controller Board type");
    EXPECT_FALSE(LM_Phapi::m_initialized);
    EXPECT_EQ(theLM_Phapi.m_BoardType, 0);
    // Every later entry point tries again and fails the same way.
    EXPECT_EQ(ErrorOf([] { ActiveDUTMaskGet(); }).code, 37u);
}

TEST(LMPhapiBoard, WaitStatesGoIntoTheFpgaChipSelectAndMinusOneRestores) {
    for (auto board : {sim::MemCtl::kBoard1, sim::MemCtl::kBoard2}) {
        Linked l(Board(board, 6));
        sim::MemCtl& mc = l.p.MemoryController();
        // The FPGA's chip select depends on the board: option register 3 on board 1, option
        // register 0 on board 2.
        const uint32_t orReg =
            board == sim::MemCtl::kBoard1 ? sim::MemCtl::kOR3 : sim::MemCtl::kOR0;
        const uint32_t before = mc.RegGet(orReg);
        theLM_Phapi.SetFPGAAccessWS(9);
        // Only bits 4 to 7 may change. With 6 wait states at the start the field goes from 0x60 to
        // 0x90, and -1 brings back 0x60 from the count stored at initialisation.
        EXPECT_EQ(mc.RegGet(orReg), (before & ~0xF0u) | 0x90u);
        theLM_Phapi.SetFPGAAccessWS(-1);
        EXPECT_EQ(mc.RegGet(orReg), before);
        // 16 is the first count that no longer fits the field, and -2 is the first negative one
        // without a special meaning. The range check comes before the write, so the register keeps
        // its value.
        for (int bad : {16, -2, 100}) {
            ProgAPIError e = ErrorOf([&] { theLM_Phapi.SetFPGAAccessWS(bad); });
            EXPECT_EQ(e.code, 39u);
            EXPECT_EQ(e.message, "");
            EXPECT_EQ(mc.RegGet(orReg), before);
        }
    }
}

TEST(LMPhapiBoard, MinusOneWithStoredWaitStatesOutOfRangeIsErrorThirtyNine) {
    Linked l(Board(sim::MemCtl::kBoard1, 6));
    // -1 is replaced by the stored count, and the range check must apply to the result too.
    // Otherwise 16 would spill out of the four-bit field.
    theLM_Phapi.m_FPGAWaitStates = 16;
    EXPECT_EQ(ErrorOf([] { theLM_Phapi.SetFPGAAccessWS(-1); }).code, 39u);
}

TEST(LMPhapiBoard, PatchBitOfChipSelectThreeIsClearedOnBoardOneOnly) {
    {
        Linked l(Board(sim::MemCtl::kBoard1, 2));
        sim::MemCtl& mc = l.p.MemoryController();
        mc.RegSet(sim::MemCtl::kOR3, mc.RegGet(sim::MemCtl::kOR3) | sim::MemCtl::kOR3PatchBit);
        // Clears what initialisation may have written, so the message checked below can come only
        // from the call that follows.
        sim::ose::DebugOutputClear();
        theLM_Phapi.SetFPGAAccessWS(3);
        EXPECT_EQ(mc.RegGet(sim::MemCtl::kOR3) & sim::MemCtl::kOR3PatchBit, 0u);
        // The wait states are still written in the same call that clears the patch bit.
        EXPECT_EQ((mc.RegGet(sim::MemCtl::kOR3) >> 4) & 0xF, 3u);
        EXPECT_TRUE(sim::ose::DebugOutputContains(
            "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n"));
    }
    {
        Linked l(Board(sim::MemCtl::kBoard2, 2));
        sim::MemCtl& mc = l.p.MemoryController();
        // On board 2 the chip select in use is 0, and bit 0x8000 of its option register must
        // survive the call.
        mc.RegSet(sim::MemCtl::kOR0, mc.RegGet(sim::MemCtl::kOR0) | 0x8000u);
        theLM_Phapi.SetFPGAAccessWS(3);
        EXPECT_NE(mc.RegGet(sim::MemCtl::kOR0) & 0x8000u, 0u);
    }
}

TEST(LMPhapiBoard, WaitStatesOnAnUnknownBoardAreErrorThirtySeven) {
    Linked l;
    const uint32_t before = l.p.MemoryController().RegGet(sim::MemCtl::kOR3);
    // Overwrites the type after a successful detection, to reach the check inside SetFPGAAccessWS.
    // Its message differs from the one raised when detection fails, though the code is 37 in both
    // cases.
    theLM_Phapi.m_BoardType = 0;
    ProgAPIError e = ErrorOf([] { theLM_Phapi.SetFPGAAccessWS(3); });
    EXPECT_EQ(e.code, 37u);
    EXPECT_EQ(e.message, "unknown Controller Board type");
    EXPECT_EQ(l.p.MemoryController().RegGet(sim::MemCtl::kOR3), before);
}

TEST(LMPhapiInit, ReadsAddressesAndTheDebugSettingOnce) {
    sim::Platform p;
    // Set before registration, because the setting is read just once, during initialisation.
    p.Host().SettingSet("Debug Messages in Eventlog", 1);
    LM_Phapi::LMRegisterAPI(&p.Host());
    EXPECT_EQ(theLM_Phapi.m_Reg6Addr, fpga::kReg6DutSelect);
    EXPECT_EQ(theLM_Phapi.m_Reg5Addr, fpga::kReg5Mode);
    EXPECT_EQ(theLM_Phapi.m_Reg8Addr, fpga::kReg8PinCtrl);
    EXPECT_EQ(theLM_Phapi.m_Reg21Addr, fpga::kReg21OscFreq);
    EXPECT_EQ(theLM_Phapi.m_Reg26Addr, fpga::kReg26NandMode);
    EXPECT_EQ(theLM_Phapi.m_Reg12Addr, fpga::kReg12Version);
    // This address is derived, not read on its own: the upper half of register 6's address with
    // 0xC as the lower half.
    EXPECT_EQ(theLM_Phapi.m_ScopeRegAddr, (fpga::kReg6DutSelect & 0xFFFF0000u) | 0xC);
    EXPECT_EQ(theLM_Phapi.m_SingleSktBase, fpga::kSinglePort);
    EXPECT_EQ(theLM_Phapi.m_GangSktBase, fpga::kGangPort);
    EXPECT_EQ(theLM_Phapi.m_CompDataAddr, fpga::kCompData);
    EXPECT_EQ(theLM_Phapi.m_CompMaskAddr, fpga::kCompMask);
    EXPECT_TRUE(theLM_Phapi.m_bDebugToEvtLog);
    // A second registration does not initialise again.
    p.Host().SettingSet("Debug Messages in Eventlog", 0);
    // The setting is now 0, so a second initialisation would clear the flag. That it stays true
    // shows the setting was not read again.
    LM_Phapi::LMRegisterAPI(&p.Host());
    EXPECT_TRUE(theLM_Phapi.m_bDebugToEvtLog);
    // Registering null is ignored and the earlier host stays in place.
    LM_Phapi::LMRegisterAPI(nullptr);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &p.Host());
}

TEST(LMPhapiInit, InitCallbacksRunOnceInOrderAndLateOnesNever) {
    // Static, because a lambda without captures can still reach it, and only such lambdas convert
    // to plain function pointers. It outlives the test, hence the clear that follows.
    static std::vector<int> ran;
    ran.clear();
    sim::Platform p;
    LM_Phapi::InitCallbackSet([] { ran.push_back(1); });
    // A null callback is accepted and uses up slot 1, but it is skipped when the callbacks run.
    // That is why no line for InitializeCallBack_1 is expected below.
    LM_Phapi::InitCallbackSet(nullptr);
    LM_Phapi::InitCallbackSet([] { ran.push_back(3); });
    // These seven fill the table: one callback, the null, another callback and seven more make ten
    // slots, numbered 0 to 9.
    for (int i = 0; i < 7; ++i) LM_Phapi::InitCallbackSet([] { ran.push_back(9); });
    sim::ose::DebugOutputClear();
    LM_Phapi::InitCallbackSet([] { ran.push_back(11); });  // the eleventh
    EXPECT_TRUE(sim::ose::DebugOutputContains("LM_Phapi::InitCallbackSet: Max exceeded\n"));
    LM_Phapi::LMRegisterAPI(&p.Host());
    // Nine entries from ten slots: the null adds nothing, and the refused eleventh callback never
    // runs.
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_TRUE(sim::ose::DebugOutputContains("LM_Phapi: InitializeCallBack_0\n"));
    EXPECT_FALSE(sim::ose::DebugOutputContains("LM_Phapi: InitializeCallBack_1\n"));
    EXPECT_TRUE(sim::ose::DebugOutputContains("LM_Phapi: InitializeCallBack_9\n"));
    // Entry points initialise LM_Phapi when needed, so this call checks that they do not run the
    // callbacks again once that has been done.
    ActiveDUTMaskGet();
    EXPECT_EQ(ran.size(), 9u);
}

// DUT bit n corresponds to socket bit 3 - n. For example, 0xB is 1011 in binary and becomes 1101,
// which is 0xD, while 0x6 and 0xF read the same both ways.
TEST(LMPhapiSockets, DutMaskAndSocketMaskAreMirrored) {
    Linked l;
    struct Case {
        uint16_t dut, socket;
    } cases[] = {{0x1, 0x8}, {0x2, 0x4}, {0x4, 0x2}, {0x8, 0x1},
                 {0x6, 0x6}, {0xB, 0xD}, {0xF, 0xF}, {0x0, 0x0}};
    for (const Case& c : cases) {
        // The DUT mask sits in the top four bits. The pattern 0x0ABC fills the rest of the
        // register and must not leak into either result.
        l.W16(fpga::kReg6DutSelect, uint16_t((c.dut << 12) | 0x0ABC));
        EXPECT_EQ(ActiveDUTMaskGet(), c.dut);
        EXPECT_EQ(ActiveSocketMaskGet(), c.socket) << "dut mask " << c.dut;
    }
}

TEST(LMPhapiSockets, ReadDutAndReadSocketAreFiveApart) {
    Linked l;
    for (uint16_t dut = 1; dut <= 4; ++dut) {
        for (bool single : {false, true}) {
            // The DUT being read is stored less one in bits 8 and 9, so DUT 3 gives 0xF200. The
            // full mask in the top bits must not affect the answer.
            l.W16(fpga::kReg6DutSelect, uint16_t(0xF000 | ((dut - 1) << 8)));
            l.W16(fpga::kReg5Mode, single ? 0x200 : 0x0);
            unsigned short d = 0, s = 0;
            // The return value reports single-socket mode, which is bit 0x200 of register 5. The
            // number itself is returned through the pointer in both modes.
            EXPECT_EQ(theLM_Phapi.ActiveReadDUTGet(&d), single);
            EXPECT_EQ(theLM_Phapi.ActiveReadSocketGet(&s), single);
            EXPECT_EQ(d, dut);
            // DUTs and sockets count from opposite ends, so DUT 1 is socket 4 and DUT 4 is socket
            // 1.
            EXPECT_EQ(s, 5 - dut);
        }
    }
}

TEST(LMPhapiSockets, SingleAndGangModeRewriteRegistersFiveAndSix) {
    Linked l;
    struct Case {
        uint16_t dut;
        // Built from 0xFFFF: the top four bits become the mask of the one DUT and bits 8 and 9 its
        // number less one, with the rest kept. DUT 3 gives mask 4 and read value 2, hence 0x4EFF.
        // DUT 0 selects none and clears both fields.
        uint16_t reg6;
    } cases[] = {{0, 0x0CFF}, {1, 0x1CFF}, {3, 0x4EFF}, {4, 0x8FFF}};
    for (const Case& c : cases) {
        l.W16(fpga::kReg6DutSelect, 0xFFFF);
        l.W16(fpga::kReg5Mode, 0x0001);
        theLM_Phapi.SetSingleSktMode(c.dut);
        EXPECT_EQ(l.R16(fpga::kReg6DutSelect), c.reg6) << "dut " << c.dut;
        EXPECT_EQ(l.R16(fpga::kReg5Mode), 0x0201);
    }
    // The argument here is a mask of DUTs, not a number. It replaces the top four bits, turning
    // 0x8FFF from the last case into 0x5FFF, and the single-socket bit in register 5 is cleared.
    theLM_Phapi.SetGangSktMode(0x5);
    EXPECT_EQ(l.R16(fpga::kReg5Mode), 0x0001);
    EXPECT_EQ(l.R16(fpga::kReg6DutSelect), 0x5FFF);

    const uint16_t reg6 = l.R16(fpga::kReg6DutSelect);
    // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
    // types, and the braced list needs one common type.
    for (auto f :
         {+[] { theLM_Phapi.SetSingleSktMode(5); }, +[] { theLM_Phapi.SetGangSktMode(16); }}) {
        ProgAPIError e = ErrorOf(f);
        EXPECT_EQ(e.code, 39u);
        EXPECT_EQ(e.message, "");
        // Both arguments are one past their limit, 4 for a DUT number and 0xF for a mask, and are
        // refused before register 6 is touched.
        EXPECT_EQ(l.R16(fpga::kReg6DutSelect), reg6);
    }
}

// The shift bit, 0x2 in register 26, ends up set exactly when the byte swap and the requested
// shift are both on or both off.
TEST(LMPhapiModeBits, AddressShiftFollowsTheByteSwapSense) {
    Linked l;
    struct Case {
        bool swap, on, bitSet;
    } cases[] = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const Case& c : cases) {
        // Each case runs with the bit clear and with it set beforehand, so both directions of
        // change are seen. The 0x0410 stands for the other bits, which must be kept.
        for (uint16_t start : {uint16_t(0x0000), uint16_t(0x0002)}) {
            l.W16(fpga::kReg26NandMode, uint16_t(start | 0x0410));
            // Has to come first, since EnableAddressShift works from the byte-swap state that this
            // call leaves in bit 0x800 of register 6.
            theLM_Phapi.EnableHWByteSwap(c.swap);
            EXPECT_EQ((l.R16(fpga::kReg6DutSelect) & 0x800) != 0, c.swap);
            theLM_Phapi.EnableAddressShift(c.on);
            EXPECT_EQ(l.R16(fpga::kReg26NandMode), (c.bitSet ? 0x0412 : 0x0410))
                << "swap " << c.swap << " on " << c.on;
        }
    }
}

TEST(LMPhapiModeBits, ThirtyTwoBitShiftModesAndLegacyMode) {
    Linked l;
    struct Case {
        int mode;
        uint16_t expect;
    } cases[] = {{1, 0x8410}, {0, 0x8012}, {2, 0x8010}, {-1, 0x8010}};
    // From 0x8412, mode 1 clears 0x2 and leaves 0x400, mode 0 does the reverse, and the other
    // values tried, 2 and -1, clear both. Bits 0x8000 and 0x10 stay as they were.
    for (const Case& c : cases) {
        l.W16(fpga::kReg26NandMode, 0x8412);
        theLM_Phapi.Set32BitAddressShift(c.mode);
        EXPECT_EQ(l.R16(fpga::kReg26NandMode), c.expect) << "mode " << c.mode;
    }
    // Starts from the 0x8010 left by the last case. Legacy mode is bit 0x10, so switching it off
    // gives 0x8000 and switching it on restores 0x8010.
    theLM_Phapi.SetNandLegacyMode(false);
    EXPECT_EQ(l.R16(fpga::kReg26NandMode), 0x8000);
    theLM_Phapi.SetNandLegacyMode(true);
    EXPECT_EQ(l.R16(fpga::kReg26NandMode), 0x8010);
}

TEST(LMPhapiModeBits, OscillatorScopeGngAndVersion) {
    Linked l;
    l.W32(fpga::kReg8PinCtrl, 0x80000005u);
    l.W32(fpga::kReg21OscFreq, 0x12FF3456u);
    // Switching the oscillator on clears bit 31 of register 8, sets 0x1000 in register 5 and puts
    // the frequency code into bits 16 to 23 of register 21. There 0x12FF3456 becomes 0x125A3456,
    // with its neighbours intact.
    theLM_Phapi.OSC_Control_A31(true, AlgorithmTypes::OSC_FREQ_E(0x5A));
    EXPECT_EQ(l.R32(fpga::kReg8PinCtrl), 0x00000005u);
    EXPECT_EQ(l.R32(fpga::kReg21OscFreq), 0x125A3456u);
    EXPECT_EQ(l.R16(fpga::kReg5Mode) & 0x1000, 0x1000);
    theLM_Phapi.OSC_Control_A31(false, AlgorithmTypes::OSC_FREQ_E(0));
    // Bit 31 is active low: it returns when the oscillator is switched off, and the low bits, here
    // 5, are kept throughout.
    EXPECT_EQ(l.R32(fpga::kReg8PinCtrl), 0x80000005u);
    EXPECT_EQ(l.R16(fpga::kReg5Mode) & 0x1000, 0);

    theLM_Phapi.SetGNGWSBit(true);
    EXPECT_EQ(l.R16(fpga::kReg5Mode) & 0x80, 0x80);
    theLM_Phapi.SetGNGWSBit(false);
    EXPECT_EQ(l.R16(fpga::kReg5Mode) & 0x80, 0);

    ScopePinSet(true);
    EXPECT_EQ(l.R16(fpga::kScopeReg), 0x80);
    ScopePinSet(false);
    EXPECT_EQ(l.R16(fpga::kScopeReg), 0);

    l.p.Regs()->VersionSet(0xF117, 0x05);
    // Only the first of the two values set above is returned; the 0x05 must not show up in it.
    EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0xF117);
    EXPECT_EQ(SingleSktBaseAddrGet(), fpga::kSinglePort);
    EXPECT_EQ(GangSktBaseAddrGet(), fpga::kGangPort);
}

TEST(LMPhapiFailStatus, RecordsPerDutFoldingTheTimeoutNibble) {
    Linked l;
    struct Case {
        uint8_t mask;
        // The upper half of the mask is folded onto the lower, so a DUT is recorded if either of
        // its two bits is set. For example, 0x90 gives 9 | 0 = 9, and 0x22 gives 2 | 2 = 2.
        unsigned recorded;  // DUT bits expected to hold the record
    } cases[] = {{0x01, 0x1}, {0x22, 0x2}, {0x10, 0x1}, {0x90, 0x9}, {0xFF, 0xF}, {0x00, 0x0}};
    for (const Case& c : cases) {
        // The records persist between calls, so they are emptied before each case.
        theLM_Phapi.SocketFailStatusClear();
        theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::PROGRAM, c.mask, 0x1234567890ull);
        for (int d = 0; d < 4; ++d) {
            // Both variables start with values that no case expects, so the checks fail unless
            // SocketFailStatusGet writes them even for a DUT without a record.
            AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::IDCHECK;
            unsigned long long v = 1;
            theLM_Phapi.SocketFailStatusGet(d, op, v);
            const bool hit = c.recorded & (1u << d);
            EXPECT_EQ(op, hit ? AlgorithmTypes::PROGRAM : AlgorithmTypes::NO_DEV_OP)
                << "mask " << int(c.mask) << " dut index " << d;
            // The recorded value needs more than 32 bits, so a copy cut to 32 bits anywhere on the
            // way would be noticed.
            EXPECT_EQ(v, hit ? 0x1234567890ull : 0ull);
        }
    }
}

// The index counts from 0, unlike the DUT numbers 1 to 4 used for socket selection, so 4 is
// already outside.
TEST(LMPhapiFailStatus, IndexOutsideTheFourDutsIsAnAssertion) {
    Linked l;
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::ERASE;
    unsigned long long v = 7;
    struct Case {
        int index;
        const char* text;
    } cases[] = {{-1, "assert failed: nDUT>=0"}, {4, "assert failed: nDUT<MAX_SOCKET_NUM"}};
    for (const Case& c : cases) {
        ProgAPIError e = ErrorOf([&] { theLM_Phapi.SocketFailStatusGet(c.index, op, v); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(e.file, "LM_Phapi");
    }
    // The index is checked before anything is written, so the caller's variables keep their values
    // after the error.
    EXPECT_EQ(op, AlgorithmTypes::ERASE);
    EXPECT_EQ(v, 7u);
}

TEST(LMPhapiClock, MillisecondsStayMonotonicAcrossAWrapOfTheMicrosecondClock) {
    sim::PlatformConfig cfg;
    cfg.clockStartUs = (uint64_t(1) << 32) - 2500;  // 2.5 ms before the wrap
    // No host is registered in this test, so ClockMS has to work without one.
    sim::Platform p(cfg);
    const uint32_t t0 = LM_Phapi::ClockMS();
    // The clock starts at 4294964796 us, and dividing by 1000 drops the remainder.
    EXPECT_EQ(t0, 4294964u);
    uint32_t last = t0;
    for (int i = 0; i < 10; ++i) {
        // The third of these steps crosses the wrap: the 32-bit microsecond count goes from
        // 4294966796 to 500, while the milliseconds go from 4294966 to 4294967.
        sim::Clock::AdvanceUs(1000);
        const uint32_t t = LM_Phapi::ClockMS();
        EXPECT_GE(t, last) << "step " << i;
        last = t;
    }
    // 10 ms later: the wrap added 4294967 ms to the new reading of 7500 us.
    EXPECT_EQ(last, 7u + 4294967u);
}
