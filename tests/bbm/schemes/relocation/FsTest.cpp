// "File System style" (11) at scheme level: replacements upwards from the
// reserve's start past listed reserve blocks, the map page after the image's
// first 8 bytes of block 0 (on a 16-bit device in the byte order the host's
// data flag 8 chooses), the translation, and the event-log lines.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

struct Case {
    const char* what;
    std::set<uint32_t> bad;
    std::vector<uint8_t> pairs;  // map bytes from byte 8
    std::vector<std::pair<uint32_t, uint32_t>> moved;
};

}  // namespace

TEST(FileSystemStyle, ReplacementsUpwardsAndTheMapPage) {
    const Case cases[] = {
        {"no bad blocks", {}, {}, {}},
        {"two bad user blocks",
         {5, 9},
         {0x05, 0x00, 0xD8, 0x07, 0x09, 0x00, 0xD9, 0x07},
         {{5, 2008}, {9, 2009}}},
        {"a bad reserve block passed over",
         {5, 2008},
         {0x05, 0x00, 0xD9, 0x07, 0xD8, 0x07, 0xDA, 0x07},
         {{5, 2009}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 12;
        fx.Construct(11);
        fx.BadBlocksSet(2, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 12u);
        const std::vector<std::string> log = fx.EventLog();
        // The scheme's first line, right after the framework's own.
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[1], "No image page get.\n");
        EXPECT_TRUE(fx.EventLogHas("m_usRBAStartNo=2008, m_usRBABlkAmount=40"));
        for (uint32_t b = 0; b < 12; ++b) {
            uint32_t want = b;
            for (const auto& [from, to] : c.moved)
                if (from == b) want = to;
            EXPECT_EQ(fx.Physical(2, b), want) << "block " << b;
            EXPECT_EQ(fx.Physical(0, b), b) << "block " << b;
        }
        fx.WindowBlocks(0, 1);
        const testsupport::PageData d = fx.PageGet(0, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s : {0, 2}) {
            const uint8_t* p = d.data[size_t(s)];
            EXPECT_TRUE(fx.PageIs(p, 0, 0, 0, 8));
            const std::vector<uint8_t> pairs = s == 2 ? c.pairs : std::vector<uint8_t>{};
            for (uint32_t i = 8; i < 2112; ++i) {
                const uint8_t want = i - 8 < pairs.size() ? pairs[i - 8] : 0xFF;
                ASSERT_EQ(p[i], want) << "socket entry " << s << " byte " << i;
            }
        }
    }
}

// A 16-bit device (1024 + 32 words): the pairs big-endian when the host's
// data flag 8 is 0, little-endian otherwise.
TEST(FileSystemStyle, SixteenBitPairsFollowTheDataFlag) {
    for (const auto& [flag, want] :
         {std::pair<int, std::vector<uint8_t>>{0, {0x00, 0x05, 0x07, 0xD8}},
          {1, {0x05, 0x00, 0xD8, 0x07}}}) {
        SCOPED_TRACE(flag);
        SchemeFixture fx;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        fx.geometry.data_width = 16;
        fx.geometry.img_blocks = 12;
        fx.Host().DataFlagSet(8, flag);
        fx.Construct(11);
        fx.BadBlocksSet(1, {5});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(1, 5), 2008u);
        fx.WindowBlocks(0, 1);
        const testsupport::PageData d = fx.PageGet(0, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        const uint8_t* p = d.data[1];
        EXPECT_TRUE(fx.PageIs(p, 0, 0, 0, 8));
        EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 12), want);
        for (uint32_t i = 12; i < 2112; ++i) ASSERT_EQ(p[i], 0xFF) << i;
    }
}
