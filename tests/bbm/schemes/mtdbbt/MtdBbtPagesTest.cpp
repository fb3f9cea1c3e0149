// The table pages of the MTD-style table schemes as PageDataGet composes
// them, per scheme from its layout rules: the two-bit table, signature,
// version and fixed bytes, the 16-bit swap and the code of each 512-byte
// chunk; which pages carry tables; the event-log lines; the registrations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/ReedSolomon.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::LayoutSet;
using qmptest::Part;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kDev = 2048;
constexpr uint32_t kPage = 2112;
using Page = std::vector<uint8_t>;

const std::vector<Part> kLayout = {{0, 99, 90}, {2040, 2047, 2}};

const uint8_t kMain[4] = {0x42, 0x62, 0x74, 0x30};
const uint8_t kMirror[4] = {0x31, 0x74, 0x62, 0x42};

Page TableBits(const std::set<uint32_t>& bad) {
    Page pg(kPage, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    return pg;
}

void Swap16(Page& pg) {
    for (size_t i = 0; i + 1 < pg.size(); i += 2) std::swap(pg[i], pg[i + 1]);
}

// A scheme's table page from its rules: bits, signature, version, swap, codes.
struct Scheme {
    const char* what;
    uint32_t id;
    const char* name;
    const char* file;
    std::function<Page(const std::set<uint32_t>& bad, bool main, bool swap)> page;
};

const Scheme kSchemes[] = {
    {"Xilinx", 289, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_Xilinx_ECC_BBT",
     [](const std::set<uint32_t>& bad, bool main, bool swap) {
         Page pg = TableBits(bad);
         std::memcpy(&pg[2056], main ? kMain : kMirror, 4);
         pg[2060] = 1;
         if (swap) Swap16(pg);
         for (uint32_t j = 0; j < 4; ++j) ecc::Compute512_Xil(&pg[512 * j], &pg[2100 + 3 * j]);
         return pg;
     }},
    {"MPC8313", 291, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_MPC8313_ECC_BBT",
     [](const std::set<uint32_t>& bad, bool main, bool swap) {
         Page pg = TableBits(bad);
         std::memcpy(&pg[523], main ? kMain : kMirror, 4);
         pg[527] = 1;
         if (swap) Swap16(pg);
         for (uint32_t j = 0; j < 4; ++j) {
             uint8_t code[3];
             ecc::Compute512_MPC8313(&pg[512 * j], code);
             std::memcpy(&pg[518 + 3 * j], code, 3);
         }
         return pg;
     }},
    {"BCH24_45", 304, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_BCH24_45_ECC_BBT",
     [](const std::set<uint32_t>& bad, bool main, bool swap) {
         Page pg = TableBits(bad);
         std::memcpy(&pg[2059], main ? kMain : kMirror, 4);
         pg[2063] = 1;
         if (swap) Swap16(pg);
         return pg;
     }},
};

void ScanAndWindow(SchemeFixture& fx, uint32_t id, bool sixteen = false) {
    if (sixteen) {
        fx.geometry.data_width = 16;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
    }
    LayoutSet(fx, kLayout);
    fx.Construct(id);
    fx.BadBlocksSet(1, {5, 6});
    fx.BadBlocksSet(3, {5, 1000});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(kDev - 2, 2);
}

::testing::AssertionResult PageEq(const uint8_t* got, const Page& want) {
    if (got == nullptr) return ::testing::AssertionFailure() << "no page";
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure() << "byte " << i << ": 0x" << std::hex
                                                 << int(got[i]) << ", expected 0x" << int(want[i]);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(MtdBbtPages, RegisteredUnderTheirIds) {
    for (const Scheme& s : kSchemes) {
        SCOPED_TRACE(s.what);
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(s.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, s.name);
        void* file = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), s.file);
    }
}

TEST(MtdBbtPages, MainAndMirrorPagesPerSocket) {
    for (const Scheme& s : kSchemes) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(std::string(s.what) + (sixteen ? ", 16-bit bus" : ", 8-bit bus"));
            SchemeFixture fx;
            if (sixteen) fx.Host().DataFlagSet(8, 0);  // the image's words swapped
            ScanAndWindow(fx, s.id, sixteen);
            const std::set<uint32_t> bad[4] = {{}, {5, 6}, {}, {5, 1000}};
            for (bool main : {true, false}) {
                const PageData d = fx.PageGet(main ? kDev - 1 : kDev - 2, 0);
                ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
                for (int e = 0; e < 4; ++e)
                    EXPECT_TRUE(PageEq(d.data[size_t(e)], s.page(bad[e], main, sixteen)))
                        << "socket entry " << e << (main ? " main" : " mirror");
            }
        }
    }
}

// The layouts' own worked examples, byte for byte.
TEST(MtdBbtPages, WorkedExamples) {
    struct Case {
        const char* what;
        uint32_t id;
        bool main;
        int entry;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> notFF;  // runs that are not 0xFF
    };
    const Case cases[] = {
        {"Xilinx main, no bad block", 289, true, 0, {{2056, {0x42, 0x62, 0x74, 0x30, 0x01}}}},
        {"Xilinx main, block 5 bad",
         289,
         true,
         3,
         {{1, {0xF3}}, {2056, {0x42, 0x62, 0x74, 0x30, 0x01}}, {2100, {0xFE, 0xEF}}}},
        {"MPC8313 main", 291, true, 0, {{521, {0xF0}}, {523, {0xF3}}}},
        {"MPC8313 mirror", 291, false, 0, {{521, {0x69, 0xAA, 0xA6}}}},
        {"BCH24_45 main", 304, true, 0, {{2059, {0x42, 0x62, 0x74, 0x30, 0x01}}}},
        {"BCH24_45 mirror, blocks 5 and 6 bad",
         304,
         false,
         1,
         {{1, {0xC3}}, {2059, {0x31, 0x74, 0x62, 0x42, 0x01}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        LayoutSet(fx, kLayout);
        fx.Construct(c.id);
        fx.BadBlocksSet(1, {5, 6});
        fx.BadBlocksSet(3, {5});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(kDev - 2, 2);
        const PageData d = fx.PageGet(c.main ? kDev - 1 : kDev - 2, 0);
        Page want(kPage, 0xFF);
        for (const auto& [at, bytes] : c.notFF)
            std::copy(bytes.begin(), bytes.end(), want.begin() + at);
        EXPECT_TRUE(PageEq(d.ForSocket(c.entry), want));
    }
}

TEST(MtdBbtPages, SixteenBitSwapOfBch24FollowsTheDataFlag) {
    for (int flag : {0, 1}) {
        SCOPED_TRACE("data flag 8 = " + std::to_string(flag));
        SchemeFixture fx;
        fx.Host().DataFlagSet(8, flag);
        ScanAndWindow(fx, 304, true);
        const PageData d = fx.PageGet(kDev - 1, 0);
        EXPECT_TRUE(PageEq(d.ForSocket(0), kSchemes[2].page({}, true, flag == 0)));
    }
}

TEST(MtdBbtPages, OnlyPageZeroOfTheTwoTopBlocksCarriesATable) {
    SchemeFixture fx;
    fx.ActiveDUTMaskSet(0x5);
    ScanAndWindow(fx, 304);
    fx.Host().EventLogClear();
    for (uint32_t page : {1u, 63u}) {
        const PageData d = fx.PageGet(kDev - 1, page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        EXPECT_TRUE(fx.PageIs(d.data[0], kDev - 1, page));
    }
    fx.WindowBlocks(kDev - 3, 1);
    const PageData below = fx.PageGet(kDev - 3, 0);
    EXPECT_EQ(below.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(below.data[0], kDev - 3, 0));
    EXPECT_TRUE(fx.EventLog().empty());
    // Inactive sockets keep the image page.
    fx.WindowBlocks(kDev - 2, 2);
    const PageData d = fx.PageGet(kDev - 2, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    EXPECT_TRUE(fx.PageIs(d.data[1], kDev - 2, 0));
    EXPECT_TRUE(fx.PageIs(d.data[3], kDev - 2, 0));
    EXPECT_FALSE(fx.PageIs(d.data[0], kDev - 2, 0));
    EXPECT_TRUE(fx.EventLogHas("PageDataGet Blk:2046 P:0 S:2112 BBT-enabled? 0"));
    EXPECT_TRUE(fx.EventLogHas("Added BB-TABLE in image.bin 2046 0 ff ff"));
    // Outside the request's window: error 40 before anything is composed.
    fx.WindowBlocks(0, 1);
    EXPECT_EQ(RaisedBy([&] { fx.PageGet(kDev - 1, 0); }).code, host_error::kOutsideImage);
}

TEST(MtdBbtPages, ImagePageWhenNoTablesAreWritten) {
    SchemeFixture fx;
    fx.Set("BBT Enabled", 1);
    ScanAndWindow(fx, 304);
    const PageData d = fx.PageGet(kDev - 1, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(d.data[0], kDev - 1, 0));
    EXPECT_TRUE(fx.EventLogHas("PageDataGet Blk:2047 P:0 S:2112 BBT-enabled? 1"));
}

TEST(MtdBbtPages, DebugLevelNamesEachAddedBadBlockAndTheCodes) {
    struct Case {
        uint32_t id;
        uint32_t level;
        bool added;
        bool codes;
    };
    const Case cases[] = {{304, 1, false, false},
                          {304, 2, true, false},
                          {289, 0, false, false},
                          {289, 1, false, true},
                          {289, 2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.id) + " level " + std::to_string(c.level));
        SchemeFixture fx;
        fx.Set("Debug Messages in Eventlog", c.level);
        ScanAndWindow(fx, c.id);
        fx.PageGet(kDev - 1, 0);
        EXPECT_EQ(fx.EventLogHas("Dut: 3 Tbl:1: Adding B.Blk#    6 loc:   1 dat:c3  2"), c.added);
        EXPECT_EQ(fx.EventLogHas("Dut: 1 Tbl:1: Adding B.Blk# 1000 loc:  fa dat:fc  0"), c.added);
        EXPECT_EQ(fx.Host().EventLogContains("ecc-tbl0Check "), c.codes);
        EXPECT_EQ(fx.Host().EventLogContains("Added BB-TABLE in image.bin 2047 0 "), c.level != 0);
    }
}

TEST(MtdBbtPages, GeometriesWhoseTablePositionsDoNotFitAreRefused) {
    struct Case {
        uint32_t id;
        uint32_t pageBytes;
        bool fits;
    };
    // 512 + 16-byte pages carry only the small-page layout.
    const Case cases[] = {
        {289, 528, false}, {291, 528, true}, {304, 528, false}, {304, 2112, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.id) + ", " + std::to_string(c.pageBytes));
        SchemeFixture fx;
        fx.geometry.page_size = c.pageBytes / 33 * 32;
        fx.geometry.spare_size = c.pageBytes / 33;
        fx.geometry.dev_blocks = 1024;
        fx.geometry.img_blocks = 1024;
        fx.geometry.pages_per_blk = 32;
        LayoutSet(fx, {{0, 1023, 1000}});
        const ProgAPIError e = RaisedBy([&] { fx.Construct(c.id); });
        EXPECT_EQ(e.code, c.fits ? 0u : host_error::kSetting) << e.message;
    }
}

namespace {

// A small device for the scheme that starts from the image's page: 256
// blocks of 4 pages, the image given whole.
void DaVinciSetup(SchemeFixture& fx, const Page& topPage, uint32_t level) {
    fx.geometry.dev_blocks = 256;
    fx.geometry.img_blocks = 256;
    fx.geometry.pages_per_blk = 4;
    std::vector<uint8_t> img(size_t(256) * 4 * kPage, 0xA5);
    std::copy(topPage.begin(), topPage.end(), img.begin() + size_t(255) * 4 * kPage);
    fx.ImageSet(img);
    LayoutSet(fx, {{0, 99, 90}, {248, 255, 2}});
    fx.Set("Debug Messages in Eventlog", level);
    fx.Construct(318);
    fx.BadBlocksSet(2, {5});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(254, 2);
}

}  // namespace

TEST(MtdBbtPages, DaVinciClearsTheBitsInTheImagesPageAndCodesEachChunk) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(318, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "MPF DavinCi with Bbt");

    Page top(kPage, 0xFF);
    top[100] = 0x12;
    const uint8_t head[5] = {0x42, 0x62, 0x74, 0x30, 0x01};
    std::copy(head, head + 5, top.begin() + 2048);
    SchemeFixture fx;
    DaVinciSetup(fx, top, 1);
    const PageData d = fx.PageGet(255, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    Page want = top;
    want[1] = 0xF3;
    const uint8_t chunk0[10] = {0x78, 0x50, 0xC6, 0xA6, 0xB7, 0x68, 0x6C, 0xF2, 0xF2, 0xDB};
    const uint8_t erased[10] = {0x3F, 0x27, 0x56, 0xF5, 0x29, 0xD8, 0x61, 0xD9, 0x9D, 0x14};
    std::copy(chunk0, chunk0 + 10, want.begin() + 2054);
    for (uint32_t j = 1; j < 4; ++j) std::copy(erased, erased + 10, want.begin() + 2054 + 16 * j);
    EXPECT_TRUE(PageEq(d.data[2], want));
    // A socket without bad blocks: the image's page with only the codes.
    Page clean = top;
    ecc::Compute512_ReedSolomon(&clean[0], &clean[2054]);
    for (uint32_t j = 1; j < 4; ++j) std::copy(erased, erased + 10, clean.begin() + 2054 + 16 * j);
    EXPECT_TRUE(PageEq(d.data[0], clean));
    EXPECT_TRUE(fx.EventLogHas("Dut: 2 Tbl:1: Adding B.Blk#    5 loc:   1 dat:f3  1"));
    EXPECT_TRUE(fx.EventLogHas("ecc-tbl0 Check Dut: 2 Row: 1  3F 27 56 F5 29 D8 61 D9 9D 14"));
    EXPECT_TRUE(fx.EventLogHas("Skt P StartB EndB Size BB"));
}

TEST(MtdBbtPages, DaVinciAtDebugLevelZeroWritesNoLists) {
    SchemeFixture fx;
    DaVinciSetup(fx, Page(kPage, 0xFF), 0);
    fx.PageGet(255, 0);
    EXPECT_FALSE(fx.EventLogHas("Skt P StartB EndB Size BB"));
    EXPECT_FALSE(fx.Host().EventLogContains("SKT:"));
    EXPECT_FALSE(fx.Host().EventLogContains("ecc-tbl0 Check"));
    EXPECT_FALSE(fx.Host().EventLogContains("Adding B.Blk#"));
    EXPECT_TRUE(fx.EventLogHas("PageDataGet Blk:255 P:0 S:2112 BBT-enabled? 0"));
}
