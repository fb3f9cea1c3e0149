// "Skip with Specail Bad Block Mark": the skip placement with a 32-position
// special bad-block-mark list built from the settings.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/bbm/schemes/skip/SkipExpect.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

const uint32_t kId = 60;

struct ListCase {
    const char* what;
    uint8_t width;
    uint32_t offset;
    int64_t masks;                      // -1: setting absent
    std::map<uint32_t, int16_t> codes;  // positions below 31 that carry a code
};

}  // namespace

// The list by bus width, mark offset and mark masks; position 31 always holds
// the end code, everything not named holds 0.
TEST(SkipBBMark, MarkListFromTheSettings) {
    const ListCase cases[] = {
        {"8-bit, offset 10", 8, 10, -1, {{0, 3}, {5, 3}, {10, 3}}},
        {"8-bit, masks have no effect", 8, 10, 2, {{0, 3}, {5, 3}, {10, 3}}},
        {"8-bit, offset 31 is the end code", 8, 31, -1, {{0, 3}, {5, 3}}},
        {"8-bit, offset within 1..4 carries the mark", 8, 3, -1, {{0, 3}, {3, 3}, {5, 3}}},
        {"16-bit, word", 16, 7, 0, {{0, 1}, {5, 1}, {7, 1}}},
        {"16-bit, masks absent = word", 16, 7, -1, {{0, 1}, {5, 1}, {7, 1}}},
        {"16-bit, low byte", 16, 7, 1, {{0, 3}, {5, 3}, {7, 3}}},
        {"16-bit, high byte", 16, 7, 2, {{0, 5}, {5, 5}, {7, 5}}},
        {"16-bit, unknown masks", 16, 7, 3, {}},
    };
    for (const ListCase& c : cases) {
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.width == 8 ? 2048 : 1024;
        fx.geometry.spare_size = c.width == 8 ? 64 : 32;
        fx.Set("Bad Block Marker Offset", c.offset);
        if (c.masks >= 0) fx.Set("Bad Block Mark Masks", uint32_t(c.masks));
        fx.Construct(kId);
        EXPECT_TRUE(fx.Scheme()->HasSpecialBBmark()) << c.what;
        const int16_t* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr) << c.what;
        for (uint32_t i = 0; i < 31; ++i) {
            const auto it = c.codes.find(i);
            EXPECT_EQ(list[i], it == c.codes.end() ? 0 : it->second) << c.what << ", entry " << i;
        }
        EXPECT_EQ(list[31], SPBBMARK_END) << c.what;
    }
}

// An offset past the list is refused; the offset is a required setting; a bus
// of another width is refused.
TEST(SkipBBMark, InitializeRefusals) {
    struct Case {
        const char* what;
        uint8_t width;
        int64_t offset;  // -1: absent
        const char* message;
    } cases[] = {
        {"offset 32", 8, 32, "the value of 'Bad Block Marker Offset' is over range!"},
        {"huge offset", 16, 0x10000, "the value of 'Bad Block Marker Offset' is over range!"},
        {"no offset", 8, -1, "Missing parameter: Bad Block Marker Offset"},
        {"32-bit bus", 32, 6, "device data width specified niether 16 nor 8!?"},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        if (c.offset >= 0) fx.Set("Bad Block Marker Offset", uint32_t(c.offset));
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting) << c.what;
        EXPECT_EQ(e.message, c.message) << c.what;
        EXPECT_EQ(e.file, "BBMgr_Skip_BBMark") << c.what;
    }
}

// Without host memory for the list the scheme goes on without one; the list
// is built once and goes back to the host with the scheme.
TEST(SkipBBMark, ListMemory) {
    {
        SchemeFixture fx;
        fx.Set("Bad Block Marker Offset", 10);
        fx.Host().MemFailAfterSet(0);
        fx.Construct(kId);
        EXPECT_EQ(fx.Scheme()->GetSpecialBBmark(), nullptr);
    }
    SchemeFixture fx;
    fx.Set("Bad Block Marker Offset", 10);
    fx.Construct(kId);
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 1u);
    // Built once: a second Initialize with other settings keeps the list.
    const int16_t* list = fx.Scheme()->GetSpecialBBmark();
    fx.Set("Bad Block Marker Offset", 12);
    fx.Scheme()->Initialize();
    EXPECT_EQ(fx.Scheme()->GetSpecialBBmark(), list);
    EXPECT_EQ(list[10], SPBBMARK_LOWBYTE);
    EXPECT_EQ(list[12], SPBBMARK_IGNORE);
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 1u);
    fx.Release();
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    EXPECT_NE(fx.DebugOutput().find("BBMgr_Skip_BBMark: dtor\nBadBlockMgr: dtor\n"),
              std::string::npos);
}

// The placement is the skip walk per socket, with the base checks.
TEST(SkipBBMark, PlacesByTheSkipWalkPerSocket) {
    SchemeFixture fx;
    fx.Set("Bad Block Marker Offset", 10);
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{7}, {1, 2}, {}, {0}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    fx.Scan();
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(fx.Placement(s, 20), skipexpect::Placement(bad[s], 20, 2048)) << s;
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2008u);
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 3);
}
