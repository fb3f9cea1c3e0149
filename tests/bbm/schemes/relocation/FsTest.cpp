// "File System style" (11) at scheme level: replacements upwards from the
// reserve's start past listed reserve blocks, the map page after the image's
// first 8 bytes of block 0, the translation, and the event-log lines.
#include <gtest/gtest.h>

#include <set>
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
