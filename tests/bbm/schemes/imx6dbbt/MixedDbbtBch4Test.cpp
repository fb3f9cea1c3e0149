// The i.MX6 BCH-4 boot schemes at the scheme level: registration, the marker
// offset's place in the image's first page, the DBBT pages of a limited list
// and on a 16-bit bus, the geometries and hosts they refuse, and what they
// leave out of the boot-area family (chip-ID page, special mark list).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/imx6dbbt/Imx6Bch4Dbbt.h"
#include "tests/bbm/schemes/imx6dbbt/Imx6RawPageRef.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using imx6ref::Page;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

struct Variant {
    uint32_t id;
    const char* name;
    uint32_t markerAt;
};
const Variant kVariants[] = {
    {346, "Mixed DBBT MPF BCH4 iMX6", 136},
    {338, "Skip DBBT MPF BCH4 iMX6", 156},
    {359, "Skip DBBT MPF BCH4 iMX6 B", 156},
};

constexpr uint32_t kImageBlocks = 8;

// Partitions 0-3, 4-7 and 8-1023 (data 1000), an image whose first page
// holds marker offsets at both places.
void JobSettings(SchemeFixture& fx, uint32_t at136, uint32_t at156) {
    fx.geometry.img_blocks = kImageBlocks;
    const uint32_t starts[] = {0, 4, 8}, ends[] = {3, 7, 1023}, lengths[] = {4, 4, 1000};
    for (uint32_t j = 0; j < 16; ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", j < 3 ? starts[j] : 0xFFFFFFFFu);
        fx.Set(base + "End", j < 3 ? ends[j] : 0xFFFFFFFFu);
        fx.Set(base + "Length", j < 3 ? lengths[j] : 0);
    }
    std::vector<uint8_t> img(size_t(kImageBlocks) * fx.geometry.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 13 + 1);
    img[136] = uint8_t(at136), img[137] = uint8_t(at136 >> 8);
    img[156] = uint8_t(at156), img[157] = uint8_t(at156 >> 8);
    fx.ImageSet(img);
}

}  // namespace

TEST(MixedDbbtBch4, RegisteredByIdAndName) {
    for (const Variant& v : kVariants) {
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(v.id), &q)) << v.id;
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, v.name);
    }
}

TEST(MixedDbbtBch4, MarkerOffsetFromItsOwnPlaceInTheFirstPage) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        SchemeFixture fx;
        // The other place holds a value that would be refused.
        JobSettings(fx, v.markerAt == 136 ? 2018 : 7, v.markerAt == 156 ? 2018 : 7);
        fx.Construct(v.id);
        auto* s = fx.SchemeAs<BBMgr_Imx6Bch4Dbbt>();
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->HasSpecialBBmark());
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
        EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        // The DBBT pages are built raw around marker offset 2018.
        fx.BadBlocksSet(0, {100});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, kImageBlocks);
        const uint32_t pb = fx.geometry.PageBytes();
        const uint8_t* h = fx.PageGet(4, 0).ForSocket(0);
        const uint8_t* l = fx.PageGet(4, 4).ForSocket(0);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(Page(h, h + pb), imx6ref::DbbtHeader(1, 2048, pb, 2018));
        EXPECT_EQ(Page(l, l + pb), imx6ref::DbbtList({100}, 2048, pb, 2018));
    }
}

TEST(MixedDbbtBch4, ListLimitedToTheNamedPartitionAndThreeEntriesCountOnePage) {
    SchemeFixture fx;
    JobSettings(fx, 2018, 2018);
    fx.Set("QMP Partition 3 End", 511);
    fx.Set("QMP Partition 3 Length", 400);
    fx.Set("iMX DBBT last partition included in DBBT", 3);
    fx.Construct(346);
    fx.BadBlocksSet(0, {100, 900});
    fx.BadBlocksSet(1, {20, 30, 40});
    fx.BadBlocksSet(2, {});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, kImageBlocks);
    const PageData h = fx.PageGet(4, 0);
    const PageData l = fx.PageGet(4, 4);
    ASSERT_EQ(h.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint32_t pb = fx.geometry.PageBytes();
    auto page = [&](const uint8_t* p) { return Page(p, p + pb); };
    EXPECT_EQ(page(h.ForSocket(0)), imx6ref::DbbtHeader(1, 2048, pb, 2018));
    EXPECT_EQ(page(l.ForSocket(0)), imx6ref::DbbtList({100}, 2048, pb, 2018));
    const uint8_t* h1 = h.ForSocket(1);
    EXPECT_EQ(Page(h1 + 26, h1 + 30), (Page{1, 0, 0, 0}));
    const uint8_t* l1 = l.ForSocket(1);
    EXPECT_EQ(Page(l1 + 14, l1 + 30), (Page{3, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40, 0, 0, 0}));
    // No bad blocks: no list page counted, the list page erased.
    EXPECT_EQ(Page(h.ForSocket(2) + 26, h.ForSocket(2) + 30), Page(4, 0));
    EXPECT_EQ(page(l.ForSocket(2)), Page(pb, 0xFF));
    // Other pages of the DBBT block and the FCB blocks are the image's.
    EXPECT_TRUE(fx.PageIs(fx.PageGet(4, 1).ForSocket(0), 4, 1));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(1, 0).ForSocket(0), 1, 0));
}

TEST(MixedDbbtBch4, PagesOnASixteenBitBusHaveTheirBytePairsExchanged) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    JobSettings(fx, 2018, 2018);
    fx.Construct(338);
    fx.BadBlocksSet(3, {9, 300});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, kImageBlocks);
    auto swapped = [](Page p) {
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
        return p;
    };
    const uint8_t* h = fx.PageGet(5, 0).ForSocket(3);
    const uint8_t* l = fx.PageGet(5, 4).ForSocket(3);
    EXPECT_EQ(Page(h, h + 2112), swapped(imx6ref::DbbtHeader(2, 2048, 2112, 2018)));
    EXPECT_EQ(Page(l, l + 2112), swapped(imx6ref::DbbtList({9, 300}, 2048, 2112, 2018)));
}

TEST(MixedDbbtBch4, GeometriesAndHostsThatCannotTakeTheLayoutAreRefused) {
    {
        // 512-byte pages: one chunk, no room for the raw layout.
        SchemeFixture fx;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        JobSettings(fx, 500, 500);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(346); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "Unexpected setting for BB: the page does not take the i.MX6 BCH-4 raw page "
                  "layout");
    }
    {
        // A host that gives the maps but not the page builder's buffers.
        SchemeFixture fx;
        JobSettings(fx, 2018, 2018);
        fx.Construct(346);
        fx.BadBlocksSet(0, {77});
        fx.Host().MemLimitSet(fx.Host().MemBytesInUse() + 8192);
        const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "malloc rawBuffer failed.\n");
        fx.Host().MemLimitSet(0);
    }
}

TEST(MixedDbbtBch4, DestructionPostsItsTextWithZero) {
    SchemeFixture fx;
    JobSettings(fx, 2018, 2018);
    fx.Construct(359);
    fx.Release();
    EXPECT_TRUE(fx.EventLogHas("IMX6 dtor 0"));
    EXPECT_EQ(fx.Host().MemBytesInUse(), 0u);
}
