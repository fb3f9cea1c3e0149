// The UBI image-header layouts through the scheme fixture: the header's
// partitions placed with each socket's bad blocks skipped, the blank blocks
// after the image data, the erase-counter header pages, the blocks selected,
// and headers from the image that the device or the tables cannot hold,
// refused before a flag changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/schemes/ftl/UbiImage.h"
#include "tests/bbm/schemes/ftl/UbiRef.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"

using testsupport::PageData;
using testsupport::SchemeFixture;
using ubiref::Entry;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Two UBI entries: 10 blocks of data in 20 from block 0, 5 in 8 from 20.
const std::vector<Entry> kTwo = {{0, 10, 0, 20, true}, {10, 5, 20, 8, true}};

void Start(SchemeFixture& fx, uint32_t id, ubiref::Image img, uint32_t blocks) {
    fx.geometry.img_blocks = blocks;
    fx.ImageSet(std::move(img.bytes));
    fx.Construct(id);
}

std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t b = from; b < to; ++b) v.push_back(b);
    return v;
}

// Where kTwo's 30 blocks go on a socket without bad blocks.
std::vector<uint32_t> TwoClean() {
    std::vector<uint32_t> clean = {kNone};
    for (uint32_t b : Range(0, 10)) clean.push_back(b);   // logical 1..10
    for (uint32_t b : Range(20, 25)) clean.push_back(b);  // 11..15
    for (uint32_t b : Range(10, 20)) clean.push_back(b);  // blanks 16..25
    for (uint32_t b : Range(25, 28)) clean.push_back(b);  // blanks 26..28
    clean.push_back(kNone);                               // 29
    return clean;
}

}  // namespace

TEST(UbiImage, Registrations) {
    zonecheck::ExpectRegistration(260, "H4XX UBIFS Style", "BBMgr_H4XX_UBIFS");
    zonecheck::ExpectRegistration(282, "UBIFS Multiple Partition Style", "BBMgr_UBIFS");
    zonecheck::ExpectRegistration(250, "HUMAX UBI Style", "BBMgr_HUMAX_UBI");
    zonecheck::ExpectRegistration(253, "HUMAX IP8855E Ubi Style", "BBMgr_IP8850E_MICRON_UBI");
}

TEST(UbiImage, DataThenBlankBlocksOfEachUbiPartitionSkippingTheSocketsBadBlocks) {
    SchemeFixture fx;
    ubiref::Image img = ubiref::MakeImage(30, kTwo, 2);
    // Blank blocks at the ranges' ends erased in the image, as a UBI image
    // has them: they take their entry's header page.
    for (uint32_t b : {16u, 25u, 26u, 28u}) img.Erase(b, 0);
    const ubiref::Bytes t0 = ubiref::Template(img, 0), t1 = ubiref::Template(img, 1);
    Start(fx, 260, img, 30);
    ASSERT_NE(fx.SchemeAs<BBMgr_UbiImage>(), nullptr);
    EXPECT_EQ(fx.MarkOffset(), 0u);
    fx.BadBlocksSet(2, {3});
    ASSERT_EQ(fx.Scan(), 0);
    const std::vector<uint32_t> clean = TwoClean();
    EXPECT_EQ(fx.Placement(0), clean);
    std::vector<uint32_t> bad3 = {kNone, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 20, 21, 22, 23, 24};
    for (uint32_t b : Range(11, 20)) bad3.push_back(b);
    bad3.push_back(kNone);  // the partition lost its last blank block
    for (uint32_t b : Range(25, 28)) bad3.push_back(b);
    bad3.push_back(kNone);
    EXPECT_EQ(fx.Placement(2), bad3);
    // The host's selection: the header block and the block after the blank
    // ranges off, the UBI blocks on.
    sim::SimHost& h = fx.Host();
    EXPECT_EQ(h.FlagGet(1, 0), 0);
    EXPECT_EQ(h.FlagGet(1, 29), 0);
    for (uint32_t b = 1; b < 29; ++b) EXPECT_EQ(h.FlagGet(1, b), 1) << b;
    // Logical 1..15 are the image's data; 16..25 entry 0's blank blocks and
    // 26..28 entry 1's: page 0 the entry's header, nothing after it.
    fx.WindowBlocks(0, 30);
    for (uint32_t p : {0u, 1u}) EXPECT_TRUE(fx.PageIs(fx.PageGet(15, p).ForSocket(0), 15, p)) << p;
    for (uint32_t b : {16u, 25u, 26u, 28u}) {
        SCOPED_TRACE(b);
        const PageData d = fx.PageGet(b, 0);
        ASSERT_NE(d.ForSocket(0), nullptr);
        EXPECT_EQ(ubiref::Bytes(d.ForSocket(0), d.ForSocket(0) + 2112), b < 26 ? t0 : t1);
        EXPECT_EQ(fx.PageGet(b, 1).ForSocket(0), nullptr);
    }
}

TEST(UbiImage, ErasedUbiImageBlocksAndBlankBlocksTakeTheTemplateOnPageZeroAlone) {
    SchemeFixture fx;
    ubiref::Image img = ubiref::MakeImage(30, kTwo, 2);
    img.Erase(4, 0);           // an erased page 0 of UBI data
    img.Page(5, 0)[0] = 0xFF;  // page 0 of block 5 with data left: not erased
    for (uint32_t k = 3; k < img.pageBytes; ++k) img.Page(5, 0)[k] = 0xFF;
    for (uint32_t b = 16; b < 30; ++b) img.EraseBlock(b);  // the blank blocks
    img.Erase(17, 0);
    img.Page(17, 0)[100] = 0x00;  // a blank block whose page 0 holds data
    const ubiref::Bytes t0 = ubiref::Template(img, 0), t1 = ubiref::Template(img, 1);
    Start(fx, 260, img, 30);
    fx.BadBlocksSet(1, {13});  // entry 0's 14th block: its last blank block goes
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 30);
    auto is = [&](const PageData& d, int s, const ubiref::Bytes& want) {
        return d.ForSocket(s) != nullptr &&
               ubiref::Bytes(d.ForSocket(s), d.ForSocket(s) + 2112) == want;
    };
    PageData d = fx.PageGet(4, 0);
    EXPECT_TRUE(is(d, 0, t0));
    for (uint32_t p = 1; p < 64; ++p) EXPECT_EQ(fx.PageGet(4, p).ForSocket(0), nullptr) << p;
    EXPECT_TRUE(fx.PageIs(fx.PageGet(5, 0).ForSocket(0), 5, 0));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(5, 1).ForSocket(0), 5, 1));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(12, 0).ForSocket(0), 12, 0));  // entry 1's data
    d = fx.PageGet(16, 0);
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(is(d, s, t0)) << s;
    EXPECT_EQ(fx.PageGet(16, 1).ForSocket(0), nullptr);
    EXPECT_EQ(fx.PageGet(17, 0).ForSocket(0), nullptr);  // not erased in the image: nothing
    d = fx.PageGet(25, 0);                               // the blank block socket 1 cannot place
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    EXPECT_EQ(d.ForSocket(1), nullptr);
    EXPECT_TRUE(is(d, 0, t0));
    EXPECT_TRUE(is(fx.PageGet(27, 0), 3, t1));
}

TEST(UbiImage, APartitionWithMoreBadBlocksThanSpareFailsItsSocketAlone) {
    SchemeFixture fx;
    Start(fx, 260, ubiref::MakeImage(30, kTwo, 2), 30);
    fx.BadBlocksSet(3, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 0 on SKT 1 \n"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x8);
}

TEST(UbiImage, PlainEntriesArePlacedButKeepTheHostsSelection) {
    SchemeFixture fx;
    const std::vector<Entry> e = {{0, 4, 0, 6, false}, {4, 3, 6, 5, true}};
    Start(fx, 260, ubiref::MakeImage(16, e, 2), 16);
    fx.Host().BlockFlagSet(1, 2, 0);  // the operator's own choice stays
    EXPECT_EQ(fx.Host().FlagGet(1, 2), 0);
    fx.BadBlocksSet(0, {1});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Placement(0, 11),
              (std::vector<uint32_t>{kNone, 0, 2, 3, 4, 6, 7, 8, 9, 10, kNone}));
    // The plain entry keeps no blank blocks (nothing goes to block 5):
    // after the data only entry 1's two, logical 8 and 9, then nothing.
    EXPECT_EQ(fx.Host().FlagGet(1, 10), 0);
    fx.WindowBlocks(0, 16);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(7, 1).ForSocket(0), 7, 1));
    for (uint32_t b : {8u, 9u}) EXPECT_EQ(fx.PageGet(b, 1).ForSocket(0), nullptr) << b;
}

TEST(UbiImage, SixteenBitBusReadsTheEntriesWithTheirPairsExchanged) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    ubiref::Image img = ubiref::MakeImage(30, kTwo, 2);
    uint8_t* h = img.Page(0, 0);
    for (uint32_t k = 0x200; k < 0x2F0; k += 2) std::swap(h[k], h[k + 1]);
    Start(fx, 260, img, 30);
    // Both entries read as on an 8-bit bus: entry 1 from block 20.
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 11), 20u);
    EXPECT_EQ(fx.Placement(0), TwoClean());
}

// Headers the device, the image or the tables cannot hold: error 553 (the
// layout's own checks 32) before any flag is set.
TEST(UbiImage, HeadersThatCannotBeHonouredAreRefusedBeforeAnythingChanges) {
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        uint32_t count;
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"no entries", kTwo, 0, 553, "Image Error: Number of Partitions set to 0."},
        {"more entries than the header has", kTwo, 16, 553,
         "Image Error: Number of Partitions 16 exceeds the 15 entries of the header."},
        {"a count far past the table", kTwo, 0x01000002, 553,
         "Image Error: Number of Partitions 16777218 exceeds the 15 entries of the header."},
        {"data not following each other",
         {{0, 10, 0, 20, true}, {11, 4, 20, 8, true}},
         2,
         553,
         "Image Error: UBI partition 1 starts at image block 11, not at 10."},
        {"more data than blocks",
         {{0, 10, 0, 9, true}},
         1,
         553,
         "Image Error: UBI partition 0 holds 10 blocks of data in 9 blocks."},
        {"data past the image",
         {{0, 29, 0, 29, false}, {29, 4, 29, 8, false}},
         2,
         553,
         "Image Error: UBI partition 1 data run past the image of 30 blocks."},
        {"a partition past the device",
         {{0, 10, 2040, 20, true}},
         1,
         553,
         "Image Error: UBI partition 0 (blocks 2040 to 2059) exceeds the device of 2048 blocks."},
        {"a size that wraps",
         {{0, 10, 100, 0xFFFFFFF0u, true}},
         1,
         553,
         "Image Error: UBI partition 0 (blocks 100 to 4294967379) exceeds the device of 2048 "
         "blocks."},
        {"overlapping partitions",
         {{0, 10, 0, 20, true}, {10, 5, 19, 8, true}},
         2,
         553,
         "Image Error: UBI partitions 0 and 1 overlap on the device."},
        {"an entry after an empty one",
         {{0, 10, 0, 20, false}, {10, 0, 20, 8, true}, {10, 2, 30, 2, false}},
         3,
         553,
         "Image Error: UBI partition 2 follows a partition of no blocks."},
        {"blank blocks past the image",
         {{0, 10, 0, 40, true}},
         1,
         32,
         "assert failed: dwEnd < m_img_blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 30;
        fx.ImageSet(ubiref::MakeImage(30, c.entries, c.count).bytes);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(260); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}
