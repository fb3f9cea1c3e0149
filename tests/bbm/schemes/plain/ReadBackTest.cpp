// "BBM_ReadBack": a window of device blocks read into the image, in place or
// moved to its start; blocks bad in any socket are not read in any socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

const uint32_t kId = 140;
const char* const kReadBad = "BBM RB: Read Bad Blocks";
const char* const kMove = "BBM RB: Move Read Blocks";
const char* const kFrom = "BBM RB: Read Chip Blocks From";
const char* const kTotal = "BBM RB: Total Read Blocks";

std::string WindowText(uint32_t first, uint32_t last) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Only blocks #%dth ~ #%dth of the chip will be read and other location of the "
                  "image file is meaningless\n",
                  int(first), int(last));
    return text;
}

}  // namespace

// The window from the settings, by the limits of each mode.
TEST(ReadBack, WindowFromTheSettings) {
    struct Case {
        const char* what;
        uint32_t dev, img;
        int64_t move, from, total;  // -1: setting absent
        uint32_t start, count, progCount;
    } cases[] = {
        {"defaults", 2048, 2048, -1, -1, -1, 0, 2048, 2048},
        {"defaults, smaller image", 2048, 1000, -1, -1, -1, 0, 1000, 1000},
        {"in place from 100", 2048, 2048, 0, 100, -1, 100, 1948, 2048},
        {"in place from 100, 50 blocks", 2048, 2048, 0, 100, 50, 100, 50, 2048},
        {"in place, start beyond the image", 2048, 1000, 0, 1500, -1, 0, 1000, 1000},
        {"in place, start at the limit", 2048, 2048, 0, 2048, -1, 0, 2048, 2048},
        {"in place, count too large", 2048, 2048, 0, 100, 1949, 100, 1948, 2048},
        {"in place, count 0", 2048, 2048, 0, 100, 0, 100, 1948, 2048},
        {"in place, count that wraps 32 bits", 2048, 2048, 0, 100, 0xFFFFFFFFll, 100, 1948, 2048},
        {"moved, 100 + 50", 2048, 2048, 1, 100, 50, 100, 50, 50},
        {"moved, 100 + 2000 past the device", 2048, 2048, 1, 100, 2000, 100, 1948, 1948},
        {"moved, count above the image", 2048, 100, 1, 10, 200, 10, 100, 100},
        {"moved, start beyond the image but on the device", 2048, 100, 1, 1500, 40, 1500, 40, 40},
        {"moved, start at the device's end", 2048, 2048, 1, 2048, 10, 0, 10, 10},
        {"moved, count that wraps 32 bits", 2048, 2048, 1, 100, 0xFFFFFF9Cll, 100, 1948, 1948},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.dev_blocks = c.dev;
        fx.geometry.img_blocks = c.img;
        if (c.move >= 0) fx.Set(kMove, uint32_t(c.move));
        if (c.from >= 0) fx.Set(kFrom, uint32_t(c.from));
        if (c.total >= 0) fx.Set(kTotal, uint32_t(c.total));
        fx.Construct(kId);
        fx.Scan();
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), c.progCount) << c.what;
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), c.progCount) << c.what;
        EXPECT_TRUE(fx.EventLogHas(WindowText(c.start, c.start + c.count - 1))) << c.what;
        char text[160];
        if (c.move == 1)
            std::snprintf(
                text, sizeof text,
                "#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of "
                "the image file.\n",
                int(c.start), int(c.start + c.count - 1), int(c.count - 1));
        else
            std::snprintf(text, sizeof text,
                          "#%dth ~ #%dth blocks of the chip will located at the same location of "
                          "the image file.\n",
                          int(c.start), int(c.start + c.count - 1));
        EXPECT_TRUE(fx.EventLogHas(text)) << c.what << ": " << text;
        // The window's edges, seen through the read data and the translation.
        if (c.move == 1) {
            EXPECT_EQ(fx.Physical(2, 0), c.start) << c.what;
            EXPECT_EQ(fx.Physical(1, c.count - 1), c.start + c.count - 1) << c.what;
            fx.WindowBlocks(c.count - 1, 1);
            EXPECT_TRUE(fx.PageIs(fx.PageGetRead(c.count - 1, 0), c.count - 1, 0)) << c.what;
            if (c.count < c.img) {
                fx.WindowBlocks(c.count, 1);
                EXPECT_EQ(fx.PageGetRead(c.count, 0), nullptr) << c.what;
            }
        } else {
            fx.WindowBlocks(c.start, 1);
            EXPECT_TRUE(fx.PageIs(fx.PageGetRead(c.start, 5), c.start, 5)) << c.what;
            EXPECT_EQ(fx.Physical(3, c.start), c.start);
            if (c.start > 0) {
                fx.WindowBlocks(c.start - 1, 1);
                EXPECT_EQ(fx.PageGetRead(c.start - 1, 0), nullptr) << c.what;
            }
            const uint32_t end = c.start + c.count;
            if (end < (c.dev < c.img ? c.dev : c.img)) {
                fx.WindowBlocks(end, 1);
                EXPECT_EQ(fx.PageGetRead(end, 63), nullptr) << c.what;
            }
        }
    }
}

// A block bad in any socket is read in none of them (its page data are null
// for read, program and verify); the bad socket's translation names block 0,
// the others the block itself. No socket is failed, whatever its bad blocks.
TEST(ReadBack, LeavesOutBlocksBadInAnySocket) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 60;
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{0, 10}, {11}, {}, {10, 59}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    EXPECT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    fx.WindowBlocks(0, 60);
    for (uint32_t b = 0; b < 60; ++b) {
        bool anyBad = false;
        const std::array<uint32_t, 4> phys = fx.Translate(b);
        for (int s = 0; s < 4; ++s) {
            const bool isBad = bad[s].count(b) != 0;
            anyBad |= isBad;
            EXPECT_EQ(phys[size_t(s)], isBad ? 0u : b) << "block " << b << " entry " << s;
        }
        for (uint32_t page : {0u, 63u}) {
            uint8_t* read = fx.PageGetRead(b, page);
            const PageData d = fx.PageGet(b, page);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            for (int s = 0; s < 4; ++s) EXPECT_EQ(d.data[size_t(s)], read);
            if (anyBad)
                EXPECT_EQ(read, nullptr) << "block " << b;
            else
                EXPECT_TRUE(fx.PageIs(read, b, page)) << "block " << b;
        }
    }
    EXPECT_NE(fx.DebugOutput().find("PageDataGetRead Bad block at dut #1, block #11\n"),
              std::string::npos);
    EXPECT_NE(fx.DebugOutput().find("BlockNumTranslate Bad block at dut #3, block #59\n"),
              std::string::npos);
}

// With the window moved, the bad-block test looks at the device block that
// is read (start + image block), not at the image block number.
TEST(ReadBack, MovedWindowTestsTheBlockThatIsRead) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 200;
    fx.Set(kMove, 1);
    fx.Set(kFrom, 100);
    fx.Set(kTotal, 50);
    fx.Construct(kId);
    fx.BadBlocksSet(1, {105});
    fx.BadBlocksSet(2, {7});
    fx.Scan();
    fx.WindowBlocks(0, 10);
    EXPECT_EQ(fx.PageGetRead(5, 0), nullptr);  // device block 105
    EXPECT_EQ(fx.Translate(5), (std::array<uint32_t, 4>{105, 0, 105, 105}));
    EXPECT_TRUE(fx.PageIs(fx.PageGetRead(7, 0), 7, 0));  // device block 107
    EXPECT_EQ(fx.Translate(7), (std::array<uint32_t, 4>{107, 107, 107, 107}));
}

// Reading bad blocks too: nothing is left out and three more warnings appear.
TEST(ReadBack, ReadingBadBlocksToo) {
    for (uint32_t readBad : {0u, 1u}) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 20;
        fx.Set(kReadBad, readBad);
        fx.Construct(kId);
        fx.BadBlocksSet(2, {3});
        fx.Scan();
        fx.WindowBlocks(3, 1);
        if (readBad) {
            EXPECT_TRUE(fx.PageIs(fx.PageGetRead(3, 0), 3, 0));
            EXPECT_EQ(fx.Physical(2, 3), 3u);
        } else {
            EXPECT_EQ(fx.PageGetRead(3, 0), nullptr);
        }
        for (const char* text :
             {"As enabled to read the bad block, Please pay attention to the below settings:\n",
              "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware "
              "ECC';\n",
              "___2nd, Verify may have errors because of the error-bits;\n\n"})
            EXPECT_EQ(fx.EventLogHas(text), readBad == 1) << text;
    }
}

// The event-log texts of Initialize, in order, the longest of them whole.
TEST(ReadBack, InitializeTexts) {
    SchemeFixture fx;
    fx.Construct(kId);
    const std::string bangs(58, '!');
    const std::vector<std::string> expected = {
        "BBMgr_ReadBack::Initialize()\n",
        "\n" + bangs + "\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Velmora Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and "
        "PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        bangs + "\n\n",
    };
    const std::vector<std::string> log = fx.EventLog();
    auto at = std::search(log.begin(), log.end(), expected.begin(), expected.end());
    EXPECT_NE(at, log.end());
    const std::vector<std::string> tail = {
        "\nAccording the default settings and/or the special feature settings, \n",
        "This BBM will work as below information: \n",
        WindowText(0, 2047),
        "#0th ~ #2047th blocks of the chip will located at the same location of the image "
        "file.\n",
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings "
        "had been over range!\n",
    };
    ASSERT_GE(log.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), log.end() - long(tail.size())));
    EXPECT_FALSE(fx.Scheme()->HasSpecialBBmark());
}

// The optional one-position mark list.
TEST(ReadBack, MarkList) {
    {
        SchemeFixture fx;
        fx.Set("BBM RB: BB Mark Style", 3);
        fx.Set("BBM RB: BB Mark Location", 5);
        fx.Construct(kId);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const int16_t* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        for (uint32_t i = 0; i <= 64; ++i)
            EXPECT_EQ(list[i], i < 5 ? 0 : i == 5 ? 3 : 15) << "entry " << i;
        EXPECT_TRUE(fx.EventLogHas("BB mark located at #5th of spare area, style is 0x3\n"));
        fx.Release();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
    {
        SchemeFixture fx;
        fx.Set("BBM RB: BB Mark Style", 0);
        fx.Set("BBM RB: BB Mark Location", 5);
        fx.Construct(kId);
        EXPECT_FALSE(fx.Scheme()->HasSpecialBBmark());
        EXPECT_EQ(fx.Scheme()->GetSpecialBBmark(), nullptr);
    }
    struct Case {
        int64_t location;  // -1: absent
        bool memory;
        const char* message;
    } cases[] = {
        {64, true, "'BBM RB: BB Mark Location' has bad value"},
        {-1, true, "'BBM RB: BB Mark Location' missed"},
        {63, false, "No enough memory for the bad block mark list"},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.Set("BBM RB: BB Mark Style", 1);
        if (c.location >= 0) fx.Set("BBM RB: BB Mark Location", uint32_t(c.location));
        if (!c.memory) fx.Host().MemFailAfterSet(0);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.file, "BBMgr_ReadBack");
    }
}

// A window that ends one byte before the page's last byte raises error 40,
// also for a page that would be left out.
TEST(ReadBack, PageBeyondTheRequestWindow) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    fx.Construct(kId);
    fx.Scan();
    const uint32_t pageBytes = fx.geometry.PageBytes();
    fx.Window(fx.PageOffset(4, 0), uint64_t(pageBytes) * 3 - 1);
    EXPECT_TRUE(fx.PageIs(fx.PageGetRead(4, 1), 4, 1));
    const ProgAPIError e = RaisedBy([&] { fx.PageGetRead(4, 2); });
    EXPECT_EQ(e.code, host_error::kOutsideImage);
    EXPECT_EQ(e.file, "BBMgr_ReadBack");
    EXPECT_EQ(RaisedBy([&] { fx.PageGetRead(3, 63); }).code, host_error::kOutsideImage);
}
