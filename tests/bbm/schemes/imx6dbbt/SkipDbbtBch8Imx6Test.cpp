// "Skip DBBT MPF BCH8 iMX6" at the scheme level: its partition attributes,
// its DBBT header and list pages where they differ from the i.MX28 ones, its
// debug texts, and the byte order of its pages on a 16-bit bus.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/imxnfc/ImxBootArea.h"
#include "tests/bbm/schemes/imxnfc/ImxPagesRef.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using imxref::ImagePage;
using imxref::Page;
using imxref::PageOf;
using imxref::Style;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 325;
constexpr uint32_t kImageBlocks = 8;

void JobSettings(SchemeFixture& fx, bool attributes = true) {
    fx.geometry.img_blocks = kImageBlocks;
    const uint32_t starts[] = {0, 4, 8}, ends[] = {3, 7, 2047}, lengths[] = {4, 4, 1000};
    for (uint32_t j = 0; j < 16; ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", j < 3 ? starts[j] : 0xFFFFFFFFu);
        fx.Set(base + "End", j < 3 ? ends[j] : 0xFFFFFFFFu);
        fx.Set(base + "Length", j < 3 ? lengths[j] : 0);
        if (attributes) fx.Set(base + "Attribute", 7 + j);
    }
    fx.Set("iMX DBBT Create?", 1);
    // An image DBBT page whose bytes 10-29 all hold something.
    std::vector<uint8_t> img(size_t(kImageBlocks) * fx.geometry.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 11 + 3);
    std::memcpy(&img[fx.PageOffset(4, 0) + 14], "DBBT", 4);
    fx.ImageSet(img);
}

}  // namespace

TEST(SkipDbbtBch8Imx6, EveryPartitionNeedsItsAttribute) {
    {
        SchemeFixture fx;
        JobSettings(fx);
        fx.Host().SettingRemove("QMP Partition 16 Attribute");
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missing parameter: QMP Partition 16 Attribute");
    }

    SchemeFixture ok;
    JobSettings(ok);
    ok.Construct(kId);
    EXPECT_EQ(ok.SchemeAs<BBMgr_ImxBootArea>()->m_dwPartAttribute[15], 22u);
}

TEST(SkipDbbtBch8Imx6, HeaderAndListPages) {
    SchemeFixture fx;
    JobSettings(fx);
    fx.Construct(kId);
    std::set<uint32_t> forty;
    for (uint32_t b = 0; b < 40; ++b) forty.insert(100 + 3 * b);
    fx.BadBlocksSet(0, forty);
    fx.BadBlocksSet(1, {});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, kImageBlocks);
    const PageData h = fx.PageGet(5, 0);
    const PageData l = fx.PageGet(5, 4);
    const uint8_t* h0 = h.ForSocket(0);
    // Whatever the image holds there: no checksum, version 00 00 00 01, the
    // count left as the image has it, one list page for 40 entries.
    EXPECT_EQ(Page(h0 + 10, h0 + 14), Page(4, 0));
    EXPECT_EQ(Page(h0 + 18, h0 + 22), (Page{0, 0, 0, 1}));
    const Page image = ImagePage(fx, 4, 0);
    EXPECT_EQ(Page(h0 + 22, h0 + 26), Page(image.begin() + 22, image.begin() + 26));
    EXPECT_EQ(imxref::GetLE32(h0 + 26), 1u);
    EXPECT_EQ(PageOf(fx, h0), imxref::DbbtHeader(image, 40, Style::Imx6));
    EXPECT_EQ(PageOf(fx, l.ForSocket(0)),
              imxref::DbbtList(std::vector<uint32_t>(forty.begin(), forty.end()), Style::Imx6));
    // No bad blocks: the list page stays erased, the header counts no page.
    EXPECT_EQ(PageOf(fx, l.ForSocket(1)), Page(fx.geometry.PageBytes(), 0xFF));
    EXPECT_EQ(imxref::GetLE32(h.ForSocket(1) + 26), 0u);
}

TEST(SkipDbbtBch8Imx6, ReadBackTextsFromDebugLevelOne) {
    for (uint32_t id : {kId, 281u}) {
        SCOPED_TRACE("id " + std::to_string(id));
        SchemeFixture fx;
        JobSettings(fx, id == kId);
        fx.Construct(id);
        BadBlockMgr* s = fx.Scheme();
        s->BB_InitialHandleBBMark();
        int block = 0, page = 0;
        ASSERT_EQ(s->BB_TableGetNumPages(), 8);
        ASSERT_EQ(s->BB_TableQueryPage(3, block, page), 1);
        EXPECT_EQ(block, 5);
        EXPECT_EQ(page, 4);
        EXPECT_EQ(s->BB_TableQueryPage(8, block, page), 0);
        EXPECT_EQ(fx.EventLogHas("TableQuery  pI, bchkI, pchkI  3 5 4"), id == kId);
    }
}

TEST(SkipDbbtBch8Imx6, PagesOnASixteenBitBusHaveTheirBytePairsExchanged) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    JobSettings(fx);
    fx.Construct(kId);
    fx.BadBlocksSet(2, {9, 300});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, kImageBlocks);
    // The header is the image's DBBT page as it stands with the fields set
    // in i.MX byte order; the finished page is exchanged in pairs.
    auto swapped = [](Page p) {
        for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
        return p;
    };
    EXPECT_EQ(PageOf(fx, fx.PageGet(4, 0).ForSocket(2)),
              swapped(imxref::DbbtHeader(ImagePage(fx, 4, 0), 2, Style::Imx6)));
    EXPECT_EQ(PageOf(fx, fx.PageGet(4, 4).ForSocket(2)),
              swapped(imxref::DbbtList({9, 300}, Style::Imx6)));
}
