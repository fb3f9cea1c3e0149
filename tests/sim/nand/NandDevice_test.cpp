// The behavioural NAND device, driven cycle by cycle as the FPGA drives it.
#include "sim/nand/NandDevice.h"

#include <gtest/gtest.h>

#include "sim/SimClock.h"

using sim::Clock;
using sim::NandConfig;
using sim::NandDevice;

namespace {

// Sends the cycles of the usual operations to one device.
struct Host {
    // A borrowed reference: the struct keeps no state of its own, so several helper calls and
    // direct calls on the device can be mixed freely in one test.
    NandDevice& d;

    // Column first, then row, each low byte first. Row 69 at column 2048 goes out as 0x00, 0x08,
    // 0x45, 0x00, 0x00. The column counts words on a 16-bit device.
    void Addr5(uint32_t row, uint32_t col = 0) {
        d.Address(uint8_t(col));
        d.Address(uint8_t(col >> 8));
        d.Address(uint8_t(row));
        d.Address(uint8_t(row >> 8));
        d.Address(uint8_t(row >> 16));
    }
    // Leaves the device in status output: later DataOut calls keep returning the status until
    // another command such as 0x00 switches back to data.
    uint8_t Status() {
        d.Command(0x70);
        return uint8_t(d.DataOut());
    }
    // Waits out the busy time; returns the status.
    uint8_t Wait() {
        // UINT64_MAX stands for a device that never gets ready; advancing to it would throw the
        // clock to the end of its range. The second test keeps the unsigned subtraction below from
        // wrapping when the busy time is already over.
        if (d.ReadyAtNs() != UINT64_MAX && d.ReadyAtNs() > Clock::NowNs())
            Clock::AdvanceNs(d.ReadyAtNs() - Clock::NowNs());
        // Does not promise a ready device: if the wait was skipped, the caller gets whatever
        // status holds now and must check bit 0x40 itself.
        return Status();
    }
    // Returns the status after the busy time: 0xE0 on success, with bit 0x01 set when the program
    // failed. The device is then in status output, not data output.
    uint8_t Program(uint32_t row, const std::vector<uint8_t>& data, uint32_t col = 0) {
        d.Command(0x80);
        Addr5(row, col);
        for (uint8_t b : data) d.DataIn(b);
        d.Command(0x10);
        return Wait();
    }
    // Takes a block number and addresses its first row without column cycles: block 3 becomes row
    // 192. A device with another block size needs pagesPerBlock passed, or the wrong block is
    // erased.
    uint8_t Erase(uint32_t block, uint32_t pagesPerBlock = 64) {
        const uint32_t row = block * pagesPerBlock;
        d.Command(0x60);
        d.Address(uint8_t(row));
        d.Address(uint8_t(row >> 8));
        d.Address(uint8_t(row >> 16));
        d.Command(0xD0);
        return Wait();
    }
    // Here n counts output cycles and each is cut to its low byte, so this suits 8-bit devices; a
    // 16-bit device would lose the high half of every word.
    std::vector<uint8_t> Read(uint32_t row, uint32_t n, uint32_t col = 0) {
        d.Command(0x00);
        Addr5(row, col);
        d.Command(0x30);
        Wait();
        d.Command(0x00);  // back to data output after the status polls
        std::vector<uint8_t> out(n);
        for (auto& b : out) b = uint8_t(d.DataOut());
        return out;
    }
};

class NandDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is static and outlives a test, so time left by an earlier one must not carry
        // over.
        Clock::Reset();
        dev.PowerSet(true);
    }
    NandDevice dev;
    Host h{dev};
};

TEST_F(NandDeviceTest, ReadIdGivesTheDeviceBytesThenTheConfiguredExtraBytes) {
    dev.Command(0x90);
    dev.Address(0x00);
    EXPECT_EQ(dev.DataOut(), 0x01);
    EXPECT_EQ(dev.DataOut(), 0xAA);
    EXPECT_EQ(dev.DataOut(), 0x00);

    // Replaces the whole ID list, and the next 0x90 already answers with it.
    dev.IdsSet({0x01, 0xAA, 0x90, 0x15, 0x46});
    dev.Command(0x90);
    dev.Address(0x00);
    std::vector<uint16_t> got;
    for (int i = 0; i < 5; ++i) got.push_back(dev.DataOut());
    EXPECT_EQ(got, (std::vector<uint16_t>{0x01, 0xAA, 0x90, 0x15, 0x46}));
    // The ID reads the same at any time, also between other operations.
    h.Program(5, {0x12});
    dev.Command(0x90);
    dev.Address(0x00);
    EXPECT_EQ(dev.DataOut(), 0x01);
}

TEST_F(NandDeviceTest, ProgrammingOnlyClearsBitsAndEraseRestoresFF) {
    EXPECT_EQ(h.Read(69, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    // 0xE0 reads as ready (0x40) and not write-protected (0x80) with the fail bit 0x01 clear.
    EXPECT_EQ(h.Program(69, {0xF0, 0x3C, 0xFF, 0x00}), 0xE0);
    EXPECT_EQ(h.Program(69, {0x0F, 0xFF, 0x5A, 0xFF}), 0xE0);
    // The AND of both programs: 0xF0 & 0x0F = 0x00, 0x3C & 0xFF = 0x3C, 0xFF & 0x5A = 0x5A, 0x00 &
    // 0xFF = 0x00.
    EXPECT_EQ(h.Read(69, 4), (std::vector<uint8_t>{0x00, 0x3C, 0x5A, 0x00}));
    // Bytes not sent stay erased; the spare area is part of the page.
    EXPECT_EQ(h.Read(69, 2, 2048), (std::vector<uint8_t>{0xFF, 0xFF}));
    h.Program(69, {0x77}, 2048);
    EXPECT_EQ(dev.PageGet(69)[2048], 0x77);

    EXPECT_EQ(h.Erase(1), 0xE0);  // row 69 is block 1, page 5
    EXPECT_EQ(h.Read(69, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(dev.PageWritten(69));
    EXPECT_EQ(dev.EraseCount(1), 1u);
}

TEST_F(NandDeviceTest, OnlyWrittenPagesTakeStorage) {
    EXPECT_EQ(dev.PagesStored(), 0u);
    // The middle value is 131071, the last row of a device with 2048 blocks of 64 pages.
    for (uint32_t row : {0u, 64u * 2047u + 63u, 1000u}) h.Program(row, {0x00});
    EXPECT_EQ(dev.PagesStored(), 3u);
    // Reading an erased page must yield 0xFF without creating a stored page for it.
    h.Read(5000, 16);
    EXPECT_EQ(dev.PagesStored(), 3u);
}

TEST_F(NandDeviceTest, StatusShowsBusyDuringEachOperationThenReady) {
    struct Case {
        const char* what;
        uint64_t typicalNs;
        // Only starts the operation; it must not wait, since the loop checks the busy phase
        // itself.
        std::function<void()> start;
    };
    const Case cases[] = {
        {"program", dev.Config().tPROG_ns,
         [&] {
             dev.Command(0x80);
             h.Addr5(3);
             dev.DataIn(0);
             dev.Command(0x10);
         }},
        {"erase", dev.Config().tBERS_ns,
         [&] {
             dev.Command(0x60);
             dev.Address(0);
             dev.Address(0);
             dev.Address(0);
             dev.Command(0xD0);
         }},
        {"read", dev.Config().tR_ns,
         [&] {
             dev.Command(0x00);
             h.Addr5(3);
             dev.Command(0x30);
         }},
        {"reset", dev.Config().tRST_ns, [&] { dev.Command(0xFF); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.start();
        EXPECT_EQ(h.Status() & 0x40, 0);
        EXPECT_EQ(h.Status() & 0x80, 0x80);  // never write-protected
        // Brackets the end of the busy time: still busy 100 ns before it, ready exactly at it.
        // This works because cycles sent straight to the device, unlike bus cycles, cost no
        // simulated time.
        Clock::AdvanceNs(c.typicalNs - 100);
        EXPECT_EQ(h.Status() & 0x40, 0);
        Clock::AdvanceNs(100);
        EXPECT_EQ(h.Status(), 0xE0);
    }
}

TEST_F(NandDeviceTest, RowBitsAboveTheDeviceSizeAreIgnored) {
    const uint32_t rows = 2048 * 64;
    // Row 131142 is 0x020046, so the excess bit travels in the third row byte and the device
    // itself has to drop it, leaving row 70.
    h.Program(rows + 70, {0xA5});  // block 2049 is block 1
    EXPECT_EQ(dev.PageGet(70)[0], 0xA5);
    EXPECT_EQ(h.Read(70, 1)[0], 0xA5);
    EXPECT_EQ(h.Read(rows * 3 + 70, 1)[0], 0xA5);
    h.Erase(2048 + 1);
    EXPECT_FALSE(dev.PageWritten(70));
}

TEST_F(NandDeviceTest, FactoryMarksSitAtTheFirstSpareByteOfPages0_1And63) {
    dev.FactoryBadSet(10);
    for (uint32_t page = 0; page < 64; ++page) {
        // Starts at the last main byte, so p[0] shows that the main area stays untouched and p[1]
        // is the first spare byte.
        const auto p = h.Read(10 * 64 + page, 2, 2047);
        const bool marked = page == 0 || page == 1 || page == 63;
        EXPECT_EQ(p[0], 0xFF) << page;
        EXPECT_EQ(p[1], marked ? 0x00 : 0xFF) << page;
    }
    EXPECT_EQ(h.Read(11 * 64, 1, 2048)[0], 0xFF);
    EXPECT_EQ(dev.FactoryBad().count(10), 1u);
}

TEST_F(NandDeviceTest, StatusThenReadCommandResumesOutputAtTheColumn) {
    h.Program(7, {1, 2, 3, 4});
    dev.Command(0x00);
    h.Addr5(7, 1);
    dev.Command(0x30);
    h.Wait();
    EXPECT_EQ(h.Status(), 0xE0);  // still status until 0x00
    dev.Command(0x00);
    EXPECT_EQ(dev.DataOut(), 2);
    EXPECT_EQ(dev.DataOut(), 3);
    // An unconfirmed read setup followed by status and 0x00 is harmless.
    dev.Command(0x00);
    h.Addr5(0);
    h.Status();
    dev.Command(0x00);
    // Output goes on at column 3 of row 7. Without 0x30 the new address loads no page and does not
    // move the column.
    EXPECT_EQ(dev.DataOut(), 4);
}

TEST_F(NandDeviceTest, InjectedFaults) {
    // Erase failure of a block.
    dev.EraseFailSet(3);
    // The block needs content first, otherwise the check that a failed erase leaves the page in
    // place would prove nothing.
    h.Program(3 * 64, {0x00});
    EXPECT_EQ(h.Erase(3) & 0x01, 0x01);
    EXPECT_TRUE(dev.PageWritten(3 * 64));
    EXPECT_EQ(h.Erase(4) & 0x01, 0x00);  // the fail bit belongs to the last operation

    // Program failure of one page.
    dev.ProgramFailSet(9);
    EXPECT_EQ(h.Program(9, {0x00}) & 0x01, 0x01);
    EXPECT_FALSE(dev.PageWritten(9));
    EXPECT_EQ(h.Program(10, {0x00}) & 0x01, 0x00);

    // A block that goes bad after two erases.
    dev.WearOutSet(6, 2);
    // With a limit of 2, the first two erases pass and the third fails; from then on programs in
    // the block fail as well.
    EXPECT_EQ(h.Erase(6) & 1, 0);
    EXPECT_EQ(h.Erase(6) & 1, 0);
    EXPECT_EQ(h.Erase(6) & 1, 1);
    EXPECT_EQ(h.Program(6 * 64, {0x00}) & 1, 1);

    // Bit flips on read: the count per page, distinct bits (a count that
    // goes round the page's bytes again flips other bits of them, up to
    // every bit of the page), storage unchanged.
    h.Program(20, std::vector<uint8_t>(2112, 0x55));
    // A page has 2112 bytes, or 16896 bits. The counts sit at the edges of the rounds: 2112 is one
    // flip per byte, 2113 begins the second round, 4224 ends it, and 16896 inverts the whole page.
    for (uint32_t count : {5u, 2112u, 2113u, 4224u, 16895u, 16896u}) {
        SCOPED_TRACE(count);
        dev.BitFlipsSet(20, count);
        const auto got = h.Read(20, 2112);
        uint32_t bits = 0;
        // The XOR leaves a one for each flipped bit. A bit flipped twice would return to its
        // stored value and make the sum fall short of count.
        for (uint8_t b : got) bits += uint32_t(__builtin_popcount(uint8_t(b ^ 0x55)));
        EXPECT_EQ(bits, count);
    }
    EXPECT_EQ(dev.PageGet(20), std::vector<uint8_t>(2112, 0x55));
    dev.BitFlipsSet(20, 0);

    // Stuck busy: never ready, even after a reset.
    dev.StuckBusySet(true);
    dev.Command(0xFF);
    Clock::AdvanceUs(100000);
    EXPECT_EQ(h.Status() & 0x40, 0);
    // Clearing the faults is enough to free the device: Wait sends nothing but the status command.
    dev.FaultsClear();
    EXPECT_EQ(h.Wait(), 0xE0);
}

TEST_F(NandDeviceTest, WrongMissingAndUnpoweredDevices) {
    dev.IdsSet({0x2C, 0xDA});
    dev.Command(0x90);
    dev.Address(0);
    EXPECT_EQ(dev.DataOut(), 0x2C);

    dev.PresentSet(false);  // empty socket: the lines float high
    dev.Command(0x90);
    dev.Address(0);
    // An empty socket reads as all ones, while a present device without supply reads 0x0000, as
    // checked below.
    EXPECT_EQ(dev.DataOut(), 0xFFFF);
    dev.PresentSet(true);

    dev.PowerSet(false);  // no supply: nothing answers, nothing is stored
    h.Program(1, {0x00});
    EXPECT_FALSE(dev.PageWritten(1));
    EXPECT_EQ(dev.DataOut(), 0x0000);

    bool supply = false;
    // The callback takes over from the PowerSet(false) above and is asked again later, so changing
    // the variable alone turns the device on.
    dev.PowerSourceSet([&] { return supply; });
    dev.Command(0x70);
    EXPECT_EQ(dev.DataOut(), 0x0000);
    supply = true;
    EXPECT_EQ(h.Status(), 0xE0);
}

TEST(NandDeviceGeometry, SixteenBitDeviceTakesWordsHighByteFirst) {
    Clock::Reset();
    NandConfig cfg;
    cfg.busWidth = 16;
    cfg.mainWords = 1024;
    cfg.spareWords = 32;
    cfg.blocks = 1024;
    NandDevice dev(cfg);
    dev.PowerSet(true);
    Host h{dev};
    // (1024 + 32) words of two bytes each.
    EXPECT_EQ(dev.PageBytes(), 2112u);
    dev.Command(0x80);
    h.Addr5(1, 1);  // word column 1 = byte 2
    dev.DataIn(0x1234);
    dev.DataIn(0xABCD);
    dev.Command(0x10);
    h.Wait();
    const auto p = dev.PageGet(1);
    EXPECT_EQ(p[1], 0xFF);
    EXPECT_EQ(p[2], 0x12);
    EXPECT_EQ(p[3], 0x34);
    EXPECT_EQ(p[4], 0xAB);
    dev.Command(0x00);
    h.Addr5(1, 1);
    dev.Command(0x30);
    h.Wait();
    dev.Command(0x00);
    // Read through DataOut directly, because Host::Read would keep only 0x34 and 0xCD.
    EXPECT_EQ(dev.DataOut(), 0x1234);
    EXPECT_EQ(dev.DataOut(), 0xABCD);
    // The factory mark is the first spare word.
    dev.FactoryBadSet(2);
    EXPECT_EQ(dev.PageGet(2 * 64)[2048], 0x00);
    EXPECT_EQ(dev.PageGet(2 * 64)[2049], 0x00);
    // Block 1024 is block 0 on this smaller device.
    EXPECT_EQ(dev.PageGet(1024 * 64 + 1)[2], 0x12);
}

TEST(NandDeviceGeometry, SmallPageDeviceReadsWithoutConfirmAndReadsSpareWith50) {
    Clock::Reset();
    NandConfig cfg;
    cfg.mainWords = 512;
    cfg.spareWords = 16;
    cfg.pagesPerBlock = 32;
    cfg.blocks = 4096;
    NandDevice dev(cfg);
    dev.PowerSet(true);
    Host h{dev};
    // One column cycle instead of two. The read starts after the last row byte, so no 0x30 follows
    // and the caller goes straight to waiting.
    auto addr4 = [&](uint32_t row, uint8_t col) {
        dev.Address(col);
        dev.Address(uint8_t(row));
        dev.Address(uint8_t(row >> 8));
        dev.Address(uint8_t(row >> 16));
    };
    std::vector<uint8_t> page(528, 0xFF);
    page[3] = 0x33;
    page[512 + 5] = 0x55;  // spare byte 5
    dev.PageSet(40, page);
    dev.Command(0x00);
    addr4(40, 3);
    h.Wait();
    dev.Command(0x00);
    EXPECT_EQ(dev.DataOut(), 0x33);
    // The column now counts from the start of the spare area: 5 means byte 517 of the page. The
    // 0x00 after the wait only resumes output and does not move back to the main area.
    dev.Command(0x50);
    addr4(40, 5);
    h.Wait();
    dev.Command(0x00);
    EXPECT_EQ(dev.DataOut(), 0x55);
}

TEST(NandDeviceOtp, EntrySequenceReachesTheOtpPagesUntilReset) {
    Clock::Reset();
    NandConfig cfg;
    cfg.otpEntry = {0x29, 0x17, 0x04, 0x19};
    cfg.otpPages = 30;
    NandDevice dev(cfg);
    dev.PowerSet(true);
    Host h{dev};
    for (uint8_t c : cfg.otpEntry) dev.Command(c);
    // Ordinary program cycles, but they land in the OTP pages; row 2 of the main array stays
    // unwritten, which the 0xFF after the reset confirms.
    h.Program(2, {0x42});
    EXPECT_EQ(dev.OtpPageGet(2)[0], 0x42);
    EXPECT_FALSE(dev.PageWritten(2));
    EXPECT_EQ(h.Read(2, 1)[0], 0x42);
    dev.Command(0xFF);
    // The reset has its own busy time, which must pass before the next read.
    h.Wait();
    EXPECT_EQ(h.Read(2, 1)[0], 0xFF);
    // Other confirm commands inside the area.
    {
        NandConfig c2 = cfg;
        c2.otpReadConfirm = 0x31;
        c2.otpProgramConfirm = 0x15;
        NandDevice d2(c2);
        d2.PowerSet(true);
        Host h2{d2};
        for (uint8_t c : c2.otpEntry) d2.Command(c);
        d2.Command(0x80);
        h2.Addr5(4);
        d2.DataIn(0x24);
        // Takes the place of 0x10, as 0x31 does for 0x30 in the read below.
        d2.Command(0x15);
        h2.Wait();
        EXPECT_EQ(d2.OtpPageGet(4)[0], 0x24);
        d2.Command(0x00);
        h2.Addr5(4);
        d2.Command(0x31);
        h2.Wait();
        d2.Command(0x00);
        EXPECT_EQ(d2.DataOut(), 0x24);
    }
    // A broken sequence does not enter.
    dev.Command(0x29);
    // 0x17 is left out, so the device stays in the main array and the program of row 3 is stored
    // there.
    dev.Command(0x04);
    h.Program(3, {0x11});
    EXPECT_TRUE(dev.PageWritten(3));
}

}  // namespace
