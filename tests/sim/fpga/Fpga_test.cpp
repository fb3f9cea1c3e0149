// The FPGA model on its own: bus cycles to the sockets, register views, the
// state machine's passes and results, the RAM areas per kind, the stream.
#include "sim/fpga/Fpga.h"

#include <gtest/gtest.h>

#include <memory>

#include "sim/SimClock.h"
#include "sim/bus/Bus.h"

namespace {

using namespace sim;
using namespace sim::fpga;

class FpgaTest : public ::testing::Test {
protected:
    void SetUp() override { Make(0xF116, 6); }
    void TearDown() override {
        fpga.reset();
        Bus::UnmapAll();
    }
    void Make(uint16_t version, uint8_t revision) {
        fpga.reset();
        Bus::UnmapAll();
        Clock::Reset();
        FpgaConfig c;
        c.version = version;
        c.revision = revision;
        fpga.reset(new Fpga(c));
        for (int k = 0; k < 4; ++k) {
            dev[k].reset(new NandDevice());
            dev[k]->PowerSet(true);
            fpga->DeviceSet(k, dev[k].get());
        }
        fpga->Install();
        W16(kReg6DutSelect, 0xF000);  // all four DUTs active
    }
    static void W16(uint32_t a, uint16_t v) { Bus::Write(a, v, 2); }
    static void W32(uint32_t a, uint32_t v) { Bus::Write(a, v, 4); }
    static uint16_t R16(uint32_t a) { return uint16_t(Bus::Read(a, 2)); }
    static uint32_t R32(uint32_t a) { return Bus::Read(a, 4); }
    void Cmd(uint8_t c) {
        W32(kReg4NandCtrl, (R32(kReg4NandCtrl) & ~0x30u) | 0x10);
        W16(kGangPort, c);
        W32(kReg4NandCtrl, R32(kReg4NandCtrl) & ~0x30u);
    }
    void Addr(uint8_t a) {
        W32(kReg4NandCtrl, (R32(kReg4NandCtrl) & ~0x30u) | 0x20);
        W16(kGangPort, a);
        W32(kReg4NandCtrl, R32(kReg4NandCtrl) & ~0x30u);
    }
    void Addr5(uint32_t row) {
        for (uint8_t b :
             {uint8_t(0), uint8_t(0), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)})
            Addr(b);
    }
    void Settle() { Clock::AdvanceUs(10000); }

    std::unique_ptr<Fpga> fpga;
    std::unique_ptr<NandDevice> dev[4];
};

TEST_F(FpgaTest, GangWriteCyclesReachTheEnabledSocketsOnly) {
    // DUT 4 inactive, DUT 2 with chip enable high.
    W16(kReg6DutSelect, 0x7000);
    W32(kReg4NandCtrl, 0x2);
    EXPECT_EQ(fpga->EnabledDuts(), 0b0101);
    Cmd(0x80);
    Addr5(9);
    W16(kGangPort, 0x3C);
    Cmd(0x10);
    Settle();
    EXPECT_EQ(dev[0]->PageGet(9)[0], 0x3C);
    EXPECT_EQ(dev[2]->PageGet(9)[0], 0x3C);
    EXPECT_FALSE(dev[1]->PageWritten(9));
    EXPECT_FALSE(dev[3]->PageWritten(9));
}

TEST_F(FpgaTest, DataSelectTakesEachSocketsOwnPortBitByBit) {
    Cmd(0x80);
    Addr5(2);
    for (int k = 0; k < 4; ++k) W16(kWritePort0 + 2 * uint32_t(k), uint16_t(0x10 * (k + 1)));
    W16(kReg7DataSelect, 0x00F0);  // high nibble from the port, low nibble from the gang value
    W16(kGangPort, 0x0F);
    W16(kReg7DataSelect, 0);
    Cmd(0x10);
    Settle();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(dev[k]->PageGet(2)[0], 0x10 * (k + 1) | 0x0F) << k;
}

TEST_F(FpgaTest, DataPinDriveIsNotAWriteCycle) {
    Cmd(0x80);
    Addr5(4);
    W32(kReg8PinCtrl, 0x40);
    W16(kGangPort, 0x00);
    W32(kReg8PinCtrl, 0);
    W16(kGangPort, 0xA5);
    Cmd(0x10);
    Settle();
    EXPECT_EQ(dev[3]->PageGet(4)[0], 0xA5);
    EXPECT_EQ(dev[3]->PageGet(4)[1], 0xFF);
}

TEST_F(FpgaTest, GangReadReportsMismatchesUnderTheCompareMask) {
    std::vector<uint8_t> page(2112, 0x5A);
    for (int k = 0; k < 4; ++k) dev[k]->PageSet(1, page);
    page[0] = 0x5B;
    dev[2]->PageSet(1, page);
    dev[1]->PresentSet(false);  // empty socket: reads 0xFFFF
    Cmd(0x00);
    Addr5(1);
    Cmd(0x30);
    Settle();
    Cmd(0x00);
    W16(kCompData, 0x5A);
    W16(kCompMask, 0xFF00);
    EXPECT_EQ(R16(kGangPort), 0b0110);
    EXPECT_EQ(R16(kReadPort0 + 4), 0x5B);  // latched output of DUT 3
    EXPECT_EQ(R16(kReadPort0 + 2), 0xFFFF);
    W16(kCompMask, 0xFF01);  // bit 0 is not compared
    EXPECT_EQ(R16(kGangPort), 0b0010);
    // Per-socket compare against each socket's own write port.
    for (int k = 0; k < 4; ++k) W16(kWritePort0 + 2 * uint32_t(k), 0x5A);
    W16(kWritePort0 + 4, 0x5A);
    W32(kCompCtrl, 0x8);
    W16(kCompMask, 0xFF00);
    W16(kCompData, 0x00);
    EXPECT_EQ(R16(kGangPort), 0b0010);
    W32(kCompCtrl, 0);
    // Read ports are read-only.
    W16(kReadPort0, 0x1234);
    EXPECT_NE(R16(kReadPort0), 0x1234);
}

// Each register write decodes what it wrote, whatever its width: a 32-bit
// write over two write ports, byte writes of the data select and a Poke all
// reach the next data cycle.
TEST_F(FpgaTest, WritesOfAnyWidthReachTheNextDataCycle) {
    Cmd(0x80);
    Addr5(12);
    W32(kWritePort0, 0x00A100B2u);  // DUT 1 = 0xA1, DUT 2 = 0xB2
    W16(kWritePort0 + 4, 0x00C3);
    fpga->Poke(kWritePort0 + 6, 0x00D4, 2);
    Bus::Write(kReg7DataSelect, 0x00, 1);
    Bus::Write(kReg7DataSelect + 1, 0xFF, 1);  // the low byte from each socket's port
    W16(kGangPort, 0x5A00);
    W16(kReg7DataSelect, 0);
    W16(kGangPort, 0x0077);  // the gang value to all
    Cmd(0x10);
    Settle();
    const uint8_t own[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(dev[k]->PageGet(12)[0], own[k]) << k;
        EXPECT_EQ(dev[k]->PageGet(12)[1], 0x77) << k;
    }
}

TEST_F(FpgaTest, PollingABusyDeviceCostsAPollInterval) {
    Cmd(0x60);
    Addr(0);
    Addr(0);
    Addr(0);
    Cmd(0xD0);
    Cmd(0x70);
    W16(kCompData, 0x40);
    W16(kCompMask, uint16_t(~0x40));
    int polls = 0;
    const uint64_t t0 = Clock::NowNs();
    while (R16(kGangPort) && polls < 100000) ++polls;
    EXPECT_GT(polls, 100);
    EXPECT_LT(polls, 100000 / 10);  // well inside the erase budget
    EXPECT_GE(Clock::NowNs() - t0 + 10000, dev[0]->Config().tBERS_ns);
}

TEST_F(FpgaTest, SingleSocketReadStrobesTheReadDutOnly) {
    dev[2]->PageSet(6, std::vector<uint8_t>(1, 0x77));
    Cmd(0x00);
    Addr5(6);
    Cmd(0x30);
    Settle();
    Cmd(0x00);
    W16(kReg6DutSelect, 0x4200);  // read DUT 3, only it active
    EXPECT_EQ(R16(kSinglePort), 0x77);
    EXPECT_EQ(dev[0]->Stats().reads, 0u);
}

TEST_F(FpgaTest, RegisterViewsAndReadOnlyBits) {
    EXPECT_EQ(R32(kReg12Version), 0x0600F116u);
    W32(kReg12Version, 0);
    EXPECT_EQ(R32(kReg12Version), 0x0600F116u);
    W16(kReg9PinConfig, 0xABCD);
    EXPECT_EQ(R16(kReg9PinConfig), 0xCD);
    // A 16-bit access to a 32-bit register sees its upper half.
    W32(kReg21OscFreq, 0x00120000);
    EXPECT_EQ(R16(kReg21OscFreq), 0x0012);
    W16(kReg21OscFreq, 0x0800);
    EXPECT_EQ(R32(kReg21OscFreq), 0x08000000u);
    // Broken register: reads come back altered.
    fpga->RegisterBreak(kCompData, 0x0100);
    W16(kCompData, 0x1234);
    EXPECT_EQ(R16(kCompData), 0x1334);
}

TEST_F(FpgaTest, RamAreasExistOnTheKindsThatHaveThem) {
    struct Case {
        uint16_t version;
        uint8_t rev;
        bool bram, addrRam, bram3, records, pageRam;
    };
    const Case cases[] = {
        {8, 0, false, false, false, false, false},    {0xF110, 3, true, true, false, false, false},
        {0xF110, 4, true, true, true, false, false},  {0xF116, 1, true, true, false, true, false},
        {0xF112, 2, false, true, false, false, true}, {0xF117, 2, false, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version * 100 + c.rev);
        Make(c.version, c.rev);
        const std::pair<uint32_t, bool> areas[] = {
            {kBlockRam, c.bram},        {kAddrRam, c.addrRam},   {kSecondPageRam, c.bram3},
            {kErrRecordRam, c.records}, {kQLPageRam, c.pageRam}, {kQLPageRamWindow, c.pageRam}};
        for (const auto& a : areas) {
            W32(a.first + 8, 0xDEADBEEF);
            EXPECT_EQ(R32(a.first + 8), a.second ? 0xDEADBEEFu : 0u) << std::hex << a.first;
        }
        if (c.pageRam) {
            EXPECT_EQ(R32(kQLPageRamWindow + 8), R32((kQLPageRam + 8)));
        }
    }
}

TEST_F(FpgaTest, StateMachinePassesAndResults) {
    // Page data in bank 0, address of row 65 for all four DUTs.
    for (uint32_t i = 0; i < 528; ++i) W32(kBlockRam + 4 * i, 0x01020304u + i);
    W32(kAddrRam + 8, 65 * 0x01010101u);
    W32(kSmCount, 0x315);
    W32(kSmStartAddr, 2112);
    W32(kSmCtrl, 0x100);
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x02u);  // running; the read waits for the end
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x00u);
    for (int k = 0; k < 4; ++k) {
        const auto p = dev[k]->PageGet(65);
        EXPECT_EQ(p[0], 0x01);
        EXPECT_EQ(p[7], 0x05);
    }
    // Read-modify-write of the control register does not start a pass.
    const uint64_t programs = fpga->Stats().programPasses;
    W32(kSmCtrl, R32(kSmCtrl) | 0x20000);
    EXPECT_EQ(fpga->Stats().programPasses, programs);
    EXPECT_EQ(R32(kSmCtrl), 0x20000u);
    W32(kSmCtrl, 0);

    // Compare with DUT 1 one bit off and DUT 4 two bits off at word 5.
    auto p = dev[0]->PageGet(65);
    p[5] ^= 0x20;
    dev[0]->PageSet(65, p);
    p = dev[3]->PageGet(65);
    p[5] ^= 0x03;
    dev[3]->PageSet(65, p);
    W16(kCompMask, 0xFF00);
    W32(kSmCtrl, 0x200);
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x02u);
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x00u);
    EXPECT_EQ(R32(kSmCompQ), 0b1001u);
    EXPECT_EQ(R32(kSmBitErr), (2u << 24) | 1u);
    EXPECT_EQ(R32(kErrRecordRam), (5u << 16) | (2u << 12) | 1u);
    // Masked bits are not compared.
    W16(kCompMask, 0xFF23);
    W32(kSmCtrl, 0x400);
    R32(kSmCtrl);
    EXPECT_EQ(R32(kSmCompQ), 0u);
    // Reset clears every result.
    W16(kCompMask, 0xFF00);
    W32(kSmCtrl, 0x200);
    R32(kSmCtrl);
    W32(kSmCtrl, 0x10000);
    W32(kSmCtrl, 0);
    EXPECT_EQ(R32(kSmCompQ), 0u);
    EXPECT_EQ(R32(kSmBitErr), 0u);
    EXPECT_EQ(R32(kErrRecordRam), 0u);
}

TEST_F(FpgaTest, BitErrorResultHoldsANibblePerDutWithoutRecordRam) {
    Make(0xF110, 6);
    W32(kAddrRam + 8, 1 * 0x01010101u);
    W32(kSmCount, 0x315);
    W32(kSmStartAddr, 16);
    std::vector<uint8_t> p(2112, 0xFF);
    p[0] = 0x00;  // 8 bits, and 8 more in byte 1
    p[1] = 0x00;
    dev[1]->PageSet(1, p);
    W16(kCompMask, 0xFF00);
    for (uint32_t i = 0; i < 4; ++i) W32(kBlockRam + 4 * i, 0xFFFFFFFF);
    W32(kSmCtrl, 0x200);
    R32(kSmCtrl);
    EXPECT_EQ(R32(kSmCompQ), 0b0010u);
    EXPECT_EQ(R32(kSmBitErr), 15u << 4);  // saturated
}

TEST_F(FpgaTest, InterleavedVerifyAndBusyDevicesFlagTheDut) {
    W32(kAddrRam + 8, 3 * 0x01010101u);
    W32(kSmCount, 0x315 | 0x20);
    W32(kSmStartAddr, 8);
    W32(kBlockRam, 0x0FFF00FF);
    W32((kBlockRam + 4), 0x0F0F0F0F);
    dev[2]->PageSet(3, std::vector<uint8_t>(1, 0xF0));  // already programmed: the AND differs
    W16(kCompMask, 0xFF00);
    W32(kSmCtrl, 0x100);
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x02u);
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x40u);
    W32(kSmCtrl, 0x10000);
    W32(kSmCtrl, 0);
    W32(kSmCount, 0x315);
    dev[0]->StuckBusySet(true);
    W32(kSmCtrl, 0x400);
    R32(kSmCtrl);
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x10u);
    fpga->SmFaultSet(2);
    W32(kSmCtrl, 0x10000);
    W32(kSmCtrl, 0);
    W32(kSmCtrl, 0x400);
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x02u);
    EXPECT_EQ(R32(kSmCtrl) & 0xFF, 0x02u);  // never ends
}

TEST_F(FpgaTest, QuicklineTakesPageDataFromTheRingAtTheOffset) {
    Make(0xF117, 2);
    for (uint32_t i = 0; i < 0x4800; i += 4) W32(kQLPageRamWindow + i, i);
    W32(kAddrRam + 8, 7 * 0x01010101u);
    W32(kSmCount, 0x315);
    W32(kSmStartAddr, 8);
    W32(kQLPageOffset, 0x47FC);  // the last word, then the first
    W32(kSmCtrl, 0x100);
    R32(kSmCtrl);
    const auto p = dev[0]->PageGet(7);
    const uint8_t want[8] = {0x00, 0x00, 0x47, 0xFC, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(want, want + 8, p.begin()));
}

TEST_F(FpgaTest, StreamLoadsSectorsIntoTheRingAndWraps) {
    Make(0xF117, 2);
    uint32_t next = 0;
    fpga->StreamSourceSet([&](uint8_t* d, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) d[i] = uint8_t(next++);
        return n;
    });
    W32(kMassStorageCtrl, 0x800000);  // wrap on
    W32(kMsBramAddr, 0x4700 * 2);
    W32(kMassStorageCtrl, R32(kMassStorageCtrl) | (1u << 24) | 0x20000);  // two sectors
    EXPECT_EQ(R32(kMassStorageCtrl) & 0x400, 0x400u);
    Clock::AdvanceUs(100);
    EXPECT_EQ(R32(kMassStorageCtrl) & 0x400, 0u);
    EXPECT_EQ(Bus::Read(kQLPageRamWindow + 0x4700, 1), 0u);
    EXPECT_EQ(Bus::Read(kQLPageRamWindow + 0x47FF, 1), 0xFFu);
    EXPECT_EQ(Bus::Read(kQLPageRamWindow + 0x0000, 1), 0x00u);  // byte 256 of the stream
    EXPECT_EQ(R32(kMsBramAddr) & ~7u, (1024u - 256u) * 2);
    // Without wrap the channel reports the overrun.
    W32(kMassStorageCtrl, 0);
    W32(kMsBramAddr, 0x4700 * 2);
    W32(kMassStorageCtrl, 0x20000 | (1u << 24));
    EXPECT_EQ(R32(kMassStorageCtrl) & 0x1000, 0x1000u);
    // The counter never stalls, even when bus cycles cost no time.
    Bus::CycleCostSet(0);
    const uint16_t c0 = R16(kFreeRunCounter);
    int reads = 0;
    while (R16(kFreeRunCounter) == c0 && reads < 1000) ++reads;
    EXPECT_LT(reads, 1000);
    Bus::CycleCostSet(60);
}

}  // namespace
