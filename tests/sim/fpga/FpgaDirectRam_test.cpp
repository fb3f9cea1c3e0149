// Processor writes into the FPGA's RAM areas: they cost bus cycles like any
// write, follow the kind the FPGA is set to while installed, stop when it is
// removed, and the stream never writes outside the page RAM.
#include <gtest/gtest.h>

#include <memory>

#include "sim/SimClock.h"
#include "sim/bus/Bus.h"
#include "sim/fpga/Fpga.h"

namespace {

using namespace sim;
using namespace sim::fpga;

class FpgaRam : public ::testing::Test {
protected:
    void SetUp() override {
        Bus::UnmapAll();
        Clock::Reset();
        Bus::CyclesReset();
        fpga.reset(new Fpga());
        fpga->Install();
    }
    void TearDown() override {
        fpga.reset();
        Bus::UnmapAll();
    }
    std::unique_ptr<Fpga> fpga;
};

TEST_F(FpgaRam, BlockRamWritesCostACycleAndReadBackBigEndian) {
    const uint64_t t0 = Clock::NowNs();
    Bus::Write(kBlockRam + 0x1FFC, 0x11223344u, 4);  // the last word of bank 0
    Bus::Write(kSecondPageRam + 2, 0xA5B6u, 2);
    Bus::Write(kSecondPageRam + 5, 0x7Eu, 1);
    EXPECT_EQ(Bus::Cycles(), 3u);
    EXPECT_EQ(Clock::NowNs() - t0, 3u * 60u);
    EXPECT_EQ(fpga->Peek(kBlockRam + 0x1FFC, 1), 0x11u);
    EXPECT_EQ(fpga->Peek(kBlockRam + 0x1FFF, 1), 0x44u);
    EXPECT_EQ(Bus::Read(kSecondPageRam, 4), 0x0000A5B6u);
    EXPECT_EQ(Bus::Read(kSecondPageRam + 4, 4), 0x007E0000u);
}

TEST_F(FpgaRam, AreasFollowTheKindAndEndWithTheInstall) {
    fpga->VersionSet(0x8, 0);  // no RAM areas
    Bus::Write(kBlockRam, 0xDEADBEEFu, 4);
    EXPECT_EQ(Bus::Read(kBlockRam, 4), 0u);
    fpga->VersionSet(0xF117, 1);  // page RAM, no block RAM
    Bus::Write(kBlockRam, 0xDEADBEEFu, 4);
    Bus::Write(kQLPageRam + 0x4000, 0x01020304u, 4);
    EXPECT_EQ(Bus::Read(kBlockRam, 4), 0u);
    EXPECT_EQ(Bus::Read(kQLPageRamWindow + 0x4000, 4), 0x01020304u);
    fpga->VersionSet(0xF116, 6);
    Bus::Write(kBlockRam, 0xCAFEF00Du, 4);
    EXPECT_EQ(Bus::Read(kBlockRam, 4), 0xCAFEF00Du);

    fpga->Uninstall();
    EXPECT_THROW(Bus::Write(kBlockRam, 1u, 4), BusFault);
    EXPECT_EQ(fpga->Peek(kBlockRam, 4), 0xCAFEF00Du);
}

// The registers of the general page and of page D go straight to the FPGA:
// still one bus cycle each, read back as written, and gone with the install.
TEST_F(FpgaRam, RegisterCyclesCostACycleAndEndWithTheInstall) {
    const uint64_t t0 = Clock::NowNs();
    Bus::Write(kWritePort0 + 2, 0x1234u, 2);
    Bus::Write(kReg7DataSelect, 0x00FFu, 2);
    Bus::Write(kCompCtrl, 0x8u, 4);
    EXPECT_EQ(Bus::Read(kWritePort0 + 2, 2), 0x1234u);
    EXPECT_EQ(Bus::Read(kReg7DataSelect, 2), 0x00FFu);
    EXPECT_EQ(Bus::Read(kCompCtrl, 4), 0x8u);
    EXPECT_EQ(Bus::Cycles(), 6u);
    EXPECT_EQ(Clock::NowNs() - t0, 6u * 60u);
    EXPECT_EQ(fpga->Peek(kWritePort0 + 2, 2), 0x1234u);

    fpga->Uninstall();
    EXPECT_THROW(Bus::Write(kWritePort0, 1u, 2), BusFault);
    EXPECT_THROW(Bus::Read(kGangPort, 2), BusFault);
    EXPECT_THROW(Bus::Write(kCompCtrl, 0u, 4), BusFault);
    fpga->Install();
    EXPECT_EQ(Bus::Read(kWritePort0 + 2, 2), 0x1234u);
}

TEST_F(FpgaRam, StreamAtAnAddressBeyondTheRingWrapsIntoIt) {
    fpga->VersionSet(0xF117, 1);
    uint32_t next = 0;
    fpga->StreamSourceSet([&](uint8_t* d, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) d[i] = uint8_t(next++ | 1);
        return n;
    });
    Bus::Write(kMassStorageCtrl, 0x800000, 4);  // wrap on
    const uint32_t at = 5 * kQLPageRamBytes + 0x100;
    Bus::Write(kMsBramAddr, at * 2, 4);
    Bus::Write(kMassStorageCtrl, 0x800000 | 0x20000, 4);  // one sector
    EXPECT_EQ(Bus::Read(kQLPageRamWindow + 0x100, 1), 0x01u);
    EXPECT_EQ(Bus::Read(kQLPageRamWindow + 0x2FF, 1), 0xFFu);
    EXPECT_EQ(Bus::Read(kMsBramAddr, 4) & ~7u, (0x100u + 512u) * 2);
}

}  // namespace
