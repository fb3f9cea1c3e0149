// A job platform with the FPGA model: the host's socket state and supply
// reach the FPGA and the devices.
#include <gtest/gtest.h>

#include "lm/OsApi.h"
#include "sim/Platform.h"
#include "sim/SimClock.h"
#include "sim/bus/Bus.h"

namespace {

using namespace sim;

PlatformConfig ModelConfig() {
    PlatformConfig c;
    c.fpgaModel = true;
    c.fpgaVersion = 0xF117;
    c.fpgaRevision = 2;
    return c;
}

uint16_t IdByte(Platform& p, int dutIndex) {
    // 0x90, one address cycle 0, then one read strobe; the read port keeps it.
    Bus::Write(fpga::kReg4NandCtrl, 0x10, 4);
    Bus::Write(fpga::kGangPort, 0x90, 2);
    Bus::Write(fpga::kReg4NandCtrl, 0x20, 4);
    Bus::Write(fpga::kGangPort, 0x00, 2);
    Bus::Write(fpga::kReg4NandCtrl, 0x00, 4);
    Bus::Read(fpga::kGangPort, 2);
    return uint16_t(p.FpgaModel()->Peek(fpga::kReadPort0 + 2 * uint32_t(dutIndex), 2));
}

TEST(PlatformFpga, HostSocketStateDrivesTheActiveDutMask) {
    Platform p(ModelConfig());
    ASSERT_NE(p.FpgaModel(), nullptr);
    EXPECT_EQ(p.Regs(), nullptr);
    EXPECT_EQ(p.FpgaModel()->EnabledDuts(), 0xF);
    p.Host().DUTStateSet(4, 1);  // socket 1 = DUT 4
    EXPECT_EQ(p.FpgaModel()->EnabledDuts(), 0b0111);
    p.Host().DUTStateSet(4, 3);  // socket 3 = DUT 2
    EXPECT_EQ(p.FpgaModel()->EnabledDuts(), 0b0101);
    p.Host().DUTStateSet(1, 1);
    EXPECT_EQ(p.FpgaModel()->EnabledDuts(), 0b1101);
    // Single-socket mode reads the host's read socket.
    p.Host().ActiveSocketsSet(0xF);
    p.Host().ReadSocketSet(2);  // DUT 3
    p.Host().SktModeSet(2);
    EXPECT_EQ(p.FpgaModel()->EnabledDuts(), 0b0100);
    EXPECT_EQ((p.FpgaModel()->Peek(fpga::kReg6DutSelect, 2) >> 8) & 3, 2u);
}

TEST(PlatformFpga, DevicesAnswerOnlyWhilePoweredAndEmptySocketsFloat) {
    PlatformConfig c = ModelConfig();
    c.emptySockets = 0b0001;  // socket 1 = DUT 4
    Platform p(c);
    EXPECT_EQ(IdByte(p, 0), 0x00);  // no supply yet
    p.Host().VccSet(180, true);
    EXPECT_EQ(IdByte(p, 0), 0x01);
    EXPECT_EQ(IdByte(p, 2), 0x01);
    EXPECT_EQ(IdByte(p, 3), 0xFFFF);
    p.Host().VccSet(0, true);
    EXPECT_EQ(IdByte(p, 0), 0x00);
}

// A poll of a busy device costs its bus cycle alone: the wait between polls
// is the processor's own spin, so the erase loop's poll and 100 rounds poll
// a block erase about tBERS / 10 us times, and a loop that does not spin
// polls at the bus's pace.
TEST(PlatformFpga, PollsOfABusyDeviceWaitAsLongAsTheProcessorSpins) {
    Platform p(ModelConfig());
    p.Host().VccSet(180, true);
    auto eraseBlock0 = [] {
        Bus::Write(fpga::kReg4NandCtrl, 0x10, 4);
        Bus::Write(fpga::kGangPort, 0x60, 2);
        Bus::Write(fpga::kReg4NandCtrl, 0x20, 4);
        for (int i = 0; i < 3; ++i) Bus::Write(fpga::kGangPort, 0x00, 2);
        Bus::Write(fpga::kReg4NandCtrl, 0x10, 4);
        Bus::Write(fpga::kGangPort, 0xD0, 2);
        Bus::Write(fpga::kGangPort, 0x70, 2);
        Bus::Write(fpga::kReg4NandCtrl, 0x00, 4);
        Bus::Write(fpga::kCompData, 0x40, 2);
        Bus::Write(fpga::kCompMask, uint16_t(~0x40), 2);
    };
    const uint64_t tBERS = p.Device(0)->Config().tBERS_ns;
    eraseBlock0();
    uint64_t t0 = Clock::NowNs();
    const uint64_t c0 = Bus::Cycles();
    EXPECT_NE(Bus::Read(fpga::kGangPort, 2), 0u);
    EXPECT_EQ(Clock::NowNs() - t0, 60u);  // one bus cycle
    EXPECT_EQ(Bus::Cycles() - c0, 1u);
    int polls = 1;
    while (Bus::Read(fpga::kGangPort, 2) != 0 && polls < 100000) {
        cpu_spin(100);
        ++polls;
    }
    const uint64_t spun = Clock::NowNs() - t0;
    EXPECT_GE(spun, tBERS);
    EXPECT_LT(spun, tBERS + 10060 + 60);
    EXPECT_GE(polls, int(tBERS / 10060));
    EXPECT_LE(polls, int(tBERS / 10060) + 2);
    // Without a spin the loop polls at the bus's pace.
    eraseBlock0();
    t0 = Clock::NowNs();
    polls = 0;
    while (Bus::Read(fpga::kGangPort, 2) != 0 && polls < 1000000) ++polls;
    EXPECT_GE(polls, int(tBERS / 60) - 10);  // the cycles after the confirm count too
    EXPECT_LT(Clock::NowNs() - t0, tBERS + 120);
}

TEST(PlatformFpga, DeviceGeometryAndVersionComeFromTheConfig) {
    PlatformConfig c = ModelConfig();
    c.fpgaVersion = 0xF110;
    c.fpgaRevision = 5;
    c.nand.blocks = 1024;
    c.nand.ids = {0x01, 0xAA, 0x15};
    Platform p(c);
    EXPECT_EQ(Bus::Read(fpga::kReg12Version, 4), 0x0500F110u);
    EXPECT_EQ(p.Device(1)->Config().blocks, 1024u);
    EXPECT_EQ(p.Device(3)->Config().ids.size(), 3u);
}

TEST(PlatformFpga, HostStreamPreloadsAfterASeekAndStreamsOn) {
    Platform p(ModelConfig());
    std::vector<uint8_t> image(100000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + (i >> 9));
    p.Host().ImageSet(image);
    auto byteAt = [](uint32_t ringPos) {
        return uint8_t(Bus::Read(fpga::kQLPageRamWindow + ringPos, 1));
    };

    // Seek to 4096 with the ring's current half 1, then position the stream.
    Bus::Write(fpga::kMassStorageCtrl, 0x4000, 4);
    uint32_t state[2] = {0, 1}, pos[2] = {0, 4096}, extra[2] = {0, 0};
    ASSERT_EQ(p.Host().MassStorageCtl(3, state, pos, extra), 1);
    Bus::Write(fpga::kMsBramAddr, 16384 * 2, 4);
    for (uint32_t i : {0u, 1u, 8191u}) EXPECT_EQ(byteAt(8192 + i), image[4096 + i]) << i;
    // Loads continue with the bytes after the preloaded half, wrapping the ring.
    Bus::Write(fpga::kMassStorageCtrl, 0x4000 | 0x800000 | (4u << 24) | 0x20000, 4);
    for (uint32_t i : {0u, 2047u}) EXPECT_EQ(byteAt(16384 + i), image[4096 + 8192 + i]) << i;
    EXPECT_EQ(byteAt(0), image[4096 + 8192 + 2048]);
    // Positioning again without a seek does not reload.
    Bus::Write(fpga::kMsBramAddr, 0, 4);
    EXPECT_EQ(byteAt(8192), image[4096]);
}

}  // namespace
