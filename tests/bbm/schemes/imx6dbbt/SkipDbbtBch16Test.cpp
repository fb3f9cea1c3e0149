// "Skip DBBT MPF BCH16 iMX6" at the scheme level on the 4096 + 224 page it
// is written for: the i.MX6 DBBT pages in the 538-byte-step BCH-16 layout,
// its setting names with tab characters, its texts; and its refusal of this
// system's 2048 + 64 page when it has pages to compose.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/schemes/imxnfc/ImxBootArea.h"
#include "tests/bbm/schemes/imx6dbbt/Imx6StartupLine.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

using Page = std::vector<uint8_t>;
constexpr uint32_t kId = 333;
constexpr uint32_t kImageBlocks = 8;

void Bch16(const uint8_t* msg, size_t len, uint8_t* out) {
    const ecc::BchSpec spec{13, 0x201B, 16, int(len), ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst};
    ASSERT_TRUE(ecc::BchReferenceEncode(spec, msg, len, out));
}

// The parity of every chunk: chunk j's data at 10 + 538j, parity at 522 + 538j.
void EccWrite(Page& p) {
    for (size_t j = 0; j < p.size() / 512; ++j) {
        if (j == 0)
            Bch16(p.data(), 522, p.data() + 522);
        else
            Bch16(p.data() + 10 + 538 * j, 512, p.data() + 522 + 538 * j);
    }
}

void Geometry4k(SchemeFixture& fx) {
    fx.geometry.page_size = 4096;
    fx.geometry.spare_size = 224;
}

void JobSettings(SchemeFixture& fx, bool dbbt = true) {
    fx.geometry.img_blocks = kImageBlocks;
    const uint32_t starts[] = {0, 4, 8}, ends[] = {3, 7, 2047}, lengths[] = {4, 4, 1000};
    for (uint32_t j = 0; j < 16; ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", j < 3 ? starts[j] : 0xFFFFFFFFu);
        fx.Set(base + "End", j < 3 ? ends[j] : 0xFFFFFFFFu);
        fx.Set(base + "Length", j < 3 ? lengths[j] : 0);
    }
    if (dbbt) fx.Set("iMX DBBT Create?", 1);
    std::vector<uint8_t> img(size_t(kImageBlocks) * fx.geometry.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 11 + 3);
    std::memcpy(&img[fx.PageOffset(4, 0) + 14], "DBBT", 4);
    fx.ImageSet(img);
}

Page ImagePage(const SchemeFixture& fx, uint32_t block, uint32_t page) {
    Page out(fx.geometry.PageBytes());
    for (size_t i = 0; i < out.size(); ++i) out[i] = fx.ImageByte(fx.PageOffset(block, page) + i);
    return out;
}

}  // namespace

TEST(SkipDbbtBch16, DbbtPagesInTheBch16Layout) {
    SchemeFixture fx;
    Geometry4k(fx);
    JobSettings(fx);
    fx.Construct(kId);
    fx.BadBlocksSet(0, {100, 900});
    fx.BadBlocksSet(1, {});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, kImageBlocks);
    const PageData h = fx.PageGet(6, 0), l = fx.PageGet(6, 4);
    const uint8_t* h0 = h.ForSocket(0);
    const uint8_t* l0 = l.ForSocket(0);
    // The header: no checksum, version 1, one list page, the count left as
    // the image has it.
    EXPECT_EQ(Page(h0 + 10, h0 + 14), Page(4, 0));
    EXPECT_EQ(Page(h0 + 18, h0 + 22), (Page{0, 0, 0, 1}));
    EXPECT_EQ(Page(h0 + 26, h0 + 30), (Page{1, 0, 0, 0}));
    Page header = ImagePage(fx, 4, 0);
    std::memset(header.data() + 10, 0, 4);
    header[18] = 0, header[19] = 0, header[20] = 0, header[21] = 1;
    header[26] = 1, header[27] = 0, header[28] = 0, header[29] = 0;
    EccWrite(header);
    EXPECT_EQ(Page(h0, h0 + 4320), header);
    const Page start = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                        0xFF, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                        0x64, 0x00, 0x00, 0x00, 0x84, 0x03, 0x00, 0x00};
    EXPECT_EQ(Page(l0, l0 + 26), start);
    Page list(4320, 0xFF);
    std::memcpy(list.data(), start.data(), start.size());
    EccWrite(list);
    EXPECT_EQ(Page(l0, l0 + 4320), list);
    // Bytes behind the layout are untouched.
    EXPECT_EQ(Page(l0 + 4314, l0 + 4320), Page(6, 0xFF));
    // No bad blocks: no list page counted, the list page erased.
    EXPECT_EQ(Page(h.ForSocket(1) + 26, h.ForSocket(1) + 30), Page(4, 0));
    EXPECT_EQ(Page(l.ForSocket(1), l.ForSocket(1) + 4320), Page(4320, 0xFF));
}

TEST(SkipDbbtBch16, ThisDevicesPageIsRefusedWhenPagesAreComposed) {
    {
        SchemeFixture fx;
        JobSettings(fx);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "Unexpected setting for BB: the page is too small for the i.MX BCH-16 page "
                  "layout (10 + 538 bytes per 512)");
    }
    // Without DBBT or chip-ID pages it writes the image as it stands.
    SchemeFixture fx;
    JobSettings(fx, false);
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, kImageBlocks);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(4, 0).ForSocket(0), 4, 0));
}

TEST(SkipDbbtBch16, SettingNamesWithTabs) {
    struct Case {
        const char* name;
        uint32_t value;
        uint32_t level;
    };
    const Case cases[] = {
        {"Debug Messages in Eventlog", 0, 1},  // the blank name: default 1
        {"Debug Messages\tin Eventlog", 0, 0},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        Geometry4k(fx);
        JobSettings(fx);
        fx.Set(c.name, c.value);
        fx.Set("iMX FW Starting Block #", 6);  // ignored: the name has a tab
        fx.Set("iMX DBBT\tlast partition included\tin DBBT", 3);
        // Partition 3 ends below the device end: the DBBT list ends there.
        fx.Set("QMP Partition 3 End", 1023);
        fx.Construct(kId);
        fx.BadBlocksSet(0, {5, 1023, 1024});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, kImageBlocks);
        // From debug level 1 on, page 0 of a boot block left unwritten on a
        // socket is named.
        EXPECT_EQ(fx.PageGet(5, 0).ForSocket(0), nullptr);
        EXPECT_EQ(fx.EventLogHas("PageDataGet-Device bad block igored DUT 4 block:\t5"),
                  c.level != 0);
        // The firmware's first block 8 (block 7 below carries the DBBT) and
        // the level, as the start-up line gives them.
        const std::string values = imx6ref::StartupValues(fx);
        EXPECT_EQ(values, "FW Blk:8 FCB:4\tDBBT:4\t1 0 4096 dbg:" + std::to_string(c.level));
        // The DBBT lists the bad blocks up to partition 3's End.
        const uint8_t* h = fx.PageGet(7, 0).ForSocket(0);
        const uint8_t* l = fx.PageGet(7, 4).ForSocket(0);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(Page(h + 26, h + 30), (Page{1, 0, 0, 0}));
        EXPECT_EQ(Page(l + 14, l + 30),
                  (Page{2, 0, 0, 0, 5, 0, 0, 0, 0xFF, 0x03, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
}

TEST(SkipDbbtBch16, TextsAndLifecycle) {
    SchemeFixture fx;
    Geometry4k(fx);
    JobSettings(fx);
    fx.Construct(kId);
    EXPECT_NE(fx.DebugOutput().find("~BBMgr_Skip_DBBT_MPF_BCH16_iMX6\n"), std::string::npos);
    BadBlockMgr* s = fx.Scheme();
    s->BB_InitialHandleBBMark();
    int block = 0, page = 0;
    ASSERT_EQ(s->BB_TableQueryPage(3, block, page), 1);
    EXPECT_TRUE(fx.EventLogHas("TableQuery\t pI, bchkI,\tpchkI  3 5 4"));
    // A bad block kept in place in the first partition, at debug level 1.
    fx.BadBlocksSet(2, {3});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas(
        "BB\tfound &\tignored\tfor\tSkt: 2\tP: 0 i:1 LogB:    3\tMap2:    3 EndP:    3"));
    fx.Release();
    EXPECT_TRUE(fx.EventLogHas("IMX6 dtor 0"));
    EXPECT_EQ(fx.Host().MemBytesInUse(), 0u);
}

TEST(SkipDbbtBch16, AnEndAtTheDeviceSizeIsRefusedWithoutAText) {
    SchemeFixture fx;
    Geometry4k(fx);
    JobSettings(fx);
    fx.Set("QMP Partition 3 End", 2048);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Partition End Address exceeds device size.");
    for (const std::string& t : fx.EventLog())
        EXPECT_EQ(t.find("Partition Table Error"), std::string::npos);
}
