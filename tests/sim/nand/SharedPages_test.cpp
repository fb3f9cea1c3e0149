// Devices that program the same bytes keep one stored copy of the page; a
// later program, raw write or erase of one device leaves the others' pages
// as they were.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/SimClock.h"
#include "sim/nand/NandDevice.h"

namespace {

using sim::Clock;
using sim::NandDevice;

void Program(NandDevice& d, uint32_t row, const std::vector<uint8_t>& data) {
    d.Command(0x80);
    for (uint8_t a : {uint8_t(0), uint8_t(0), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)})
        d.Address(a);
    d.DataInBulk(data.data(), uint32_t(data.size()));
    d.Command(0x10);
    Clock::AdvanceNs(d.ReadyAtNs() - Clock::NowNs());
}

void Erase(NandDevice& d, uint32_t block) {
    const uint32_t row = block * d.Config().pagesPerBlock;
    d.Command(0x60);
    for (uint8_t a : {uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)}) d.Address(a);
    d.Command(0xD0);
    Clock::AdvanceNs(d.ReadyAtNs() - Clock::NowNs());
}

std::vector<uint8_t> Page(uint32_t bytes, uint8_t seed) {
    std::vector<uint8_t> p(bytes);
    for (uint32_t i = 0; i < bytes; ++i) p[i] = uint8_t(i * 7 + seed);
    return p;
}

class SharedPages : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::Reset();
        for (auto& d : dev) {
            d.reset(new NandDevice());
            d->PowerSet(true);
        }
        bytes = dev[0]->PageBytes();
        data = Page(bytes, 3);
        for (auto& d : dev) Program(*d, 70, data);
    }
    std::unique_ptr<NandDevice> dev[4];
    uint32_t bytes = 0;
    std::vector<uint8_t> data;
};

TEST_F(SharedPages, AChangeToOneDevicesPageLeavesTheOthers) {
    for (auto& d : dev) ASSERT_EQ(d->PageGet(70), data);

    // Programming again clears bits of that device's page only.
    std::vector<uint8_t> more(bytes, 0xFF);
    more[0] = 0x00;
    more[bytes - 1] = 0x0F;
    Program(*dev[1], 70, more);
    std::vector<uint8_t> anded = data;
    anded[0] = 0x00;
    anded[bytes - 1] &= 0x0F;
    EXPECT_EQ(dev[1]->PageGet(70), anded);
    // A raw write and an erase of other devices.
    dev[2]->PageSet(70, std::vector<uint8_t>(bytes, 0x55));
    Erase(*dev[3], 70 / 64);
    EXPECT_EQ(dev[2]->PageGet(70), std::vector<uint8_t>(bytes, 0x55));
    EXPECT_FALSE(dev[3]->PageWritten(70));
    EXPECT_EQ(dev[0]->PageGet(70), data);

    // The devices go away in any order; the last one's page stays readable.
    dev[0].reset();
    dev[2].reset();
    EXPECT_EQ(dev[1]->PageGet(70), anded);
    EXPECT_EQ(dev[1]->PagesStored(), 1u);
    EXPECT_EQ(dev[3]->PagesStored(), 0u);
}

TEST_F(SharedPages, DifferentBytesAndOtherRowsAreStoredApart) {
    const std::vector<uint8_t> other = Page(bytes, 9);
    Program(*dev[0], 71, other);
    Program(*dev[1], 71, data);  // the same bytes as row 70 of every device
    Program(*dev[0], 70, std::vector<uint8_t>(bytes, 0x00));
    EXPECT_EQ(dev[0]->PageGet(71), other);
    EXPECT_EQ(dev[1]->PageGet(71), data);
    EXPECT_EQ(dev[1]->PageGet(70), data);
    EXPECT_EQ(dev[0]->PageGet(70), std::vector<uint8_t>(bytes, 0x00));
    EXPECT_EQ(dev[0]->PagesStored(), 2u);

    // A device with another page size never takes these pages' buffer.
    sim::NandConfig small;
    small.mainWords = 1024;
    small.spareWords = 32;
    NandDevice s(small);
    s.PowerSet(true);
    Program(s, 70, std::vector<uint8_t>(data.begin(), data.begin() + 1056));
    EXPECT_EQ(s.PageGet(70), std::vector<uint8_t>(data.begin(), data.begin() + 1056));
    EXPECT_EQ(dev[1]->PageGet(70), data);
}

}  // namespace
