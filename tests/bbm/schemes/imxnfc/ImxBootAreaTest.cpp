// The i.MX boot-area schemes at the scheme level: registration, the
// partition checks and maps, the special mark list, the DBBT, FCB and
// chip-ID pages byte for byte, the DBBT read-back, and the differences of
// the i.MX6 variants.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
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

// Scheme ids for Construct. The two i.MX6 ids are not interchangeable: 326 writes its DBBT pages
// in the Imx28 style and 325 in the Imx6 style, yet 325 logs the same destructor message as 281.
constexpr uint32_t kImx28 = 281, kImx6 = 326, kImx6Dbbt = 325;
// Plays two parts: as a setting it marks a partition's Start and End as not in use, and as a
// result of Physical it says that a logical block has no place on that socket.
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
// Enough to hold the FCB blocks 0-3, the DBBT blocks 4-7 and the chip-ID block 12, so the pages
// served there can be compared with image data.
constexpr uint32_t kImageBlocks = 16;

// The end is the last block, not one past it, and length is the number of blocks that need a good
// place; the rest are spare. {8, 99, 80} spans 99 - 8 + 1 = 92 blocks and so can lose 12.
struct Part {
    uint32_t start, end, length;
};

// The partition settings of all 16 partitions (and their attributes when
// the scheme asks for them); partitions beyond `parts` not in use.
void PartitionsSet(SchemeFixture& fx, const std::vector<Part>& parts, bool attributes = true) {
    for (uint32_t j = 0; j < 16; ++j) {
        // Setting names count partitions from 1, while `parts` and the index in most of the
        // scheme's messages count from 0: parts[1] is "QMP Partition 2" and is reported as
        // partition 1.
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        const Part p = j < parts.size() ? parts[j] : Part{kNoBlock, kNoBlock, 0};
        fx.Set(base + "Start", p.start);
        fx.Set(base + "End", p.end);
        fx.Set(base + "Length", p.length);
        if (attributes) fx.Set(base + "Attribute", j);
    }
}

// By position, the first partition holds the FCB blocks and the second the DBBT blocks. Both have
// Length equal to their size, which is accepted because they can stay in place instead of skipping
// bad blocks.
const std::vector<Part> kParts = {{0, 3, 4}, {4, 7, 4}, {8, 99, 80}, {100, 2047, 1000}};

// An image of kImageBlocks blocks: the fixture's pattern, FCBs in page 0
// of blocks 0-3, the image's DBBT page at block 4 page 0.
std::vector<uint8_t> BootImage(SchemeFixture& fx) {
    // All offsets below come from the fixture's geometry, so a test that changes page or block
    // sizes has to do so before it calls this.
    const uint32_t pageBytes = fx.geometry.PageBytes();
    std::vector<uint8_t> img(size_t(kImageBlocks) * fx.geometry.BlockBytes());
    // i * 7 alone repeats every 256 bytes. Mixing in the page number makes pages with the same
    // alignment differ, so a page served from the wrong place is noticed.
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i * 7) ^ (i / pageBytes * 13));
    for (uint32_t b = 0; b < 4; ++b) imxref::MakeFcb(&img[fx.PageOffset(b, 0)]);
    uint8_t* dbbt = &img[fx.PageOffset(4, 0)];
    // Only the four mark bytes are set; the rest of the page keeps the pattern. The expected
    // headers are therefore built from this image page and not from a blank one.
    std::memcpy(dbbt + 14, "DBBT", 4);
    return img;
}

// erased: image blocks left erased (0xFF).
void Start(SchemeFixture& fx, uint32_t id, const std::vector<Part>& parts = kParts,
           const std::vector<uint32_t>& erased = {}) {
    // The constructor reads and checks the settings, so geometry, partitions and image all come
    // before Construct. Tests put their own settings in place before they call Start for the same
    // reason.
    fx.geometry.img_blocks = kImageBlocks;
    PartitionsSet(fx, parts);
    std::vector<uint8_t> img = BootImage(fx);
    // The end of block b is taken as the start of block b + 1, which for the last image block, 15,
    // is just the end of the image.
    for (uint32_t b : erased)
        std::fill(img.begin() + fx.PageOffset(b, 0), img.begin() + fx.PageOffset(b + 1, 0), 0xFF);
    fx.ImageSet(img);
    fx.Construct(id);
}

}  // namespace

TEST(ImxBootArea, RegistrationsAndFixedAnswers) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* dtor;
    };
    const Case cases[] = {{kImx28, "Generic MPF NFC IMX28 BBT", "IMX28 dtor 65"},
                          {kImx6, "Generic MPF NFC IMX6 BBT", "IMX6 dtor 65"},
                          {kImx6Dbbt, "Skip DBBT MPF BCH8 iMX6", "IMX28 dtor 65"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The event log and the memory count belong to the fixture, so a new one for each scheme
        // keeps one scheme's messages from satisfying the next scheme's checks.
        SchemeFixture fx;
        Start(fx, c.id);
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        BadBlockMgr* s = fx.Scheme();
        ASSERT_NE(fx.SchemeAs<BBMgr_ImxBootArea>(), nullptr);
        EXPECT_EQ(fx.MarkOffset(), 0u);
        EXPECT_EQ(s->GetNumBlocksPreProg(), 0u);
        EXPECT_TRUE(s->BBMDisturbBlankCheck());
        EXPECT_EQ(s->BB_QueryStyle(), BBMARK_TABLE);
        EXPECT_TRUE(s->HasSpecialBBmark());
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        // Blocks run from 0 to 2047, so 2048 is the first number that has to be refused.
        EXPECT_EQ(RaisedBy([&] { fx.Translate(2048); }).message, "Wrong Block # Passed In");
        // Compared as two booleans, so the test also fails if 281 or 325 logs the constructor
        // message of 326.
        EXPECT_EQ(fx.EventLogHas("GMPF_NFC_IMX6_BBT: ctor\n"), c.id == kImx6);
        // Released by hand so that the destructor's message and the memory still in use can be
        // checked while the fixture is alive.
        fx.Release();
        EXPECT_TRUE(fx.EventLogHas(c.dtor));
        EXPECT_EQ(fx.Host().MemBytesInUse(), 0u);
    }
}

TEST(ImxBootArea, PartitionTableChecks) {
    // `message` is the text of the raised error and `posted` a line in the event log; where
    // `posted` is null only the error is checked.
    struct Case {
        const char* what;
        std::vector<Part> parts;
        const char* message;  // null: accepted
        const char* posted;
    };
    // The cases sit on both sides of each limit. End may be 2047 but not 2048 on 2048 blocks;
    // Length may be 4 but not 5 for blocks 0-3; a partition may start at 4 but not at 3 behind one
    // that ends at 3. Partitions in use must also come first: {8, 9} behind an unused one counts
    // as an overlap although it shares no block.
    const Case cases[] = {
        {"End on the last block", {{0, 3, 4}, {4, 2047, 4}}, nullptr, nullptr},
        {"End on the device size",
         {{0, 3, 4}, {4, 2048, 4}},
         "Partition End Address exceeds device size.",
         "Partition Table Error: Partition End Address exceeds device size 1  2048 2048 "},
        {"End before Start",
         {{0, 3, 4}, {9, 8, 0}},
         "Partition Start address exceeds end address.",
         "Partition Table Error: Partition Start address exceeds end address 1  2048 9 8"},
        {"Length over the size",
         {{0, 3, 5}},
         "Partition length exceeds partition size.",
         "Partition Table Error: Partition length exceeds partition size 0  2048 0 3"},
        {"Length equal to the size", {{0, 3, 4}, {4, 7, 4}}, nullptr, nullptr},
        {"starting on the last block of the one before",
         {{0, 3, 4}, {3, 7, 4}},
         "Partition overlap.",
         nullptr},
        {"starting right after it", {{0, 3, 4}, {4, 7, 4}}, nullptr, nullptr},
        {"a used partition behind one not in use",
         {{0, 3, 4}, {kNoBlock, kNoBlock, 0}, {8, 9, 1}},
         "Partition overlap.",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = kImageBlocks;
        PartitionsSet(fx, c.parts);
        fx.ImageSet(BootImage(fx));
        // RaisedBy gives code 0 when nothing was raised, which is how the accepted cases are told
        // from the refused ones.
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kImx28); });
        if (c.message == nullptr) {
            EXPECT_EQ(e.code, 0u) << e.message;
            continue;
        }
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        if (c.posted) {
            EXPECT_TRUE(fx.EventLogHas(c.posted));
        }
    }
    // Every setting is required.
    SchemeFixture fx;
    fx.geometry.img_blocks = kImageBlocks;
    PartitionsSet(fx, kParts);
    // Partition 16 is not in use in kParts, yet removing its Length still stops the constructor:
    // an unused partition must be set to the not-in-use values, not left out.
    fx.Host().SettingRemove("QMP Partition 16 Length");
    fx.ImageSet(BootImage(fx));
    EXPECT_EQ(RaisedBy([&] { fx.Construct(kImx28); }).message,
              "Missing parameter: QMP Partition 16 Length");
}

TEST(ImxBootArea, MapsKeepTheBootAreaInPlaceAndSkipElsewhere) {
    // Each case gives bad blocks to socket entry 1 alone and lists some logical blocks with the
    // physical block expected there, not the whole map.
    struct Case {
        const char* what;
        std::vector<Part> parts;
        uint32_t dbbtCreate;
        std::set<uint32_t> bad;                          // socket entry 1
        std::vector<std::pair<uint32_t, uint32_t>> map;  // logical -> physical
        const char* posted;
        // Image blocks erased: a spare block without a place carries no data.
        std::vector<uint32_t> erased = {};
    };
    // In a skipping partition a bad block moves all later blocks up by one, but only as far as
    // End. With block 9 bad in 8-99, 9 goes to 10, 10 to 11, and 99 has no place, while 100 starts
    // the next range and stays at 100. With 9 and 10 bad in 8-19, the ten data blocks 8-17 just
    // fit, 17 landing on 19, and the spares 18 and 19 drop out.
    const Case cases[] = {
        {"a bad block in the firmware",
         {{0, 3, 4}, {4, 7, 4}, {8, 99, 80}},
         1,
         {9},
         {{2, 2}, {7, 7}, {8, 8}, {9, 10}, {10, 11}, {99, kNoBlock}, {100, 100}},
         nullptr},
        {"two bad blocks of a partition: the last spare blocks have no place",
         {{0, 3, 4}, {4, 7, 4}, {8, 19, 10}},
         1,
         {9, 10},
         {{8, 8}, {9, 11}, {10, 12}, {17, 19}, {18, kNoBlock}, {19, kNoBlock}, {20, 20}},
         nullptr},
        {"two bad blocks at a Start",
         {{0, 3, 4}, {4, 7, 4}, {8, 19, 10}},
         1,
         {8, 9},
         {{8, 10}, {9, 11}},
         nullptr},
        {"a bad FCB block stays in place",
         {{0, 3, 4}, {4, 7, 4}},
         1,
         {2},
         {{2, 2}, {3, 3}},
         "BB found & ignored for Skt: 3 P: 0 i:1 LogB:    2 Map2:    2 EndP:    3"},
        {"the DBBT partition in place while DBBT pages are written",
         {{0, 3, 4}, {4, 7, 2}},
         1,
         {5},
         {{5, 5}, {6, 6}},
         nullptr},
        {"the DBBT partition skips without them",
         {{0, 3, 4}, {4, 7, 2}},
         0,
         {5},
         {{4, 4}, {5, 6}, {6, 7}, {7, kNoBlock}},
         nullptr,
         {6, 7}},
        {"no partition in use", {}, 1, {5}, {{0, 0}, {5, 5}, {2047, 2047}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Set("iMX DBBT Create?", c.dbbtCreate);
        Start(fx, kImx28, c.parts, c.erased);
        // Bad blocks are given after Construct and before Scan, since it is the scan that turns
        // them into the maps.
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        for (const auto& [logical, physical] : c.map) {
            EXPECT_EQ(fx.Physical(1, logical), physical) << "logical " << logical;
            // Entry 0 has no bad blocks and must keep every block in place, which shows that the
            // maps are held per socket and that entry 1's skips do not leak into it.
            EXPECT_EQ(fx.Physical(0, logical), logical) << "logical " << logical << " socket 0";
        }
        if (c.posted) {
            EXPECT_TRUE(fx.EventLogHas(c.posted));
        }
        // Logical blocks without a place are no failure here, because they lie beyond the
        // partition's Length or beyond the image, or were erased in it.
        EXPECT_TRUE(fx.Host().FailReports().empty());
    }
}

TEST(ImxBootArea, APartitionWithoutRoomForItsBadBlocksFailsItsSocket) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        uint32_t dbbtCreate;
        std::set<uint32_t> bad;
        const char* posted;  // null: no failure
    };
    // Two different rules apply. A partition kept in place needs just one good block, so 4-7 with
    // 4, 5 and 6 bad passes even at Length 4. A skipping partition needs Length good blocks: 4-7
    // with two bad has 2 for a Length of 3, and 8-11 with one bad has 3 for a Length of 4, so both
    // fail.
    const Case cases[] = {
        {"the FCB partition with one good block left", {{0, 3, 4}}, 1, {1, 2, 3}, nullptr},
        {"the FCB partition all bad",
         {{1, 3, 3}},
         1,
         {1, 2, 3},
         "Not enough good blocks in partition 0 on DUT3 \n"},
        {"the DBBT partition in place, one good block",
         {{0, 3, 4}, {4, 7, 4}},
         1,
         {4, 5, 6},
         nullptr},
        // A skipping second partition needs room for its data as the later ones do.
        {"the DBBT partition skipping over its spare blocks",
         {{0, 3, 4}, {4, 7, 3}},
         0,
         {5, 6},
         "Not enough blocks in partition 1 on DUT3 \n"},
        {"Length equal to the size with a bad block",
         {{0, 3, 4}, {4, 7, 4}, {8, 11, 4}},
         1,
         {9},
         "Not enough blocks in partition 2 on DUT3 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Set("iMX DBBT Create?", c.dbbtCreate);
        Start(fx, kImx28, c.parts);
        fx.BadBlocksSet(1, c.bad);
        // The return value is left unchecked; what counts here is whether a fail report was made.
        fx.Scan();
        if (c.posted == nullptr) {
            EXPECT_TRUE(fx.Host().FailReports().empty());
            continue;
        }
        // Messages number the sockets differently from the test's entries: entry 1 appears as DUT3
        // and entry 2 as DUT2. The dutMask follows the entries, with bit 1 (0x2) for entry 1.
        EXPECT_TRUE(fx.EventLogHas(c.posted));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2);
    }
    // A used partition without an End is refused before any scan, naming it.
    SchemeFixture fx;
    // A Start without an End is not taken as "not in use"; both have to be 0xFFFFFFFF for that.
    // The error comes from Construct inside Start, so the whole call is wrapped. This message
    // counts partitions from 1, as the setting names do.
    const ProgAPIError e = RaisedBy([&] { Start(fx, kImx28, {{0, 3, 4}, {4, kNoBlock, 4}}); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message,
              "Partition Table Error: QMP Partition 2 Start is 0x4 but QMP Partition 2 End is not "
              "set (0xFFFFFFFF)");
}

TEST(ImxBootArea, SpecialMarkList) {
    struct Case {
        const char* what;
        uint8_t width;
        uint32_t pageWords;
        uint32_t valid, offset, masks;
        std::vector<std::pair<int, int16_t>> set;  // every other entry 0, entry 63 = 15
    };
    // The page size picks the standard entries and an offset adds one more with the same value.
    // 8-bit pages use entry 5 at 512 bytes and entry 0 at 2048; 16-bit pages use 0 and 5 at 256
    // words and only 0 at 1024. In the 16-bit cases the value follows the masks setting: 1 for 0,
    // 3 for 1 and 5 for 2.
    const Case cases[] = {
        {"8-bit, 512-byte pages", 8, 512, 0, 0, 0, {{5, 3}}},
        {"8-bit, 2048-byte pages", 8, 2048, 0, 0, 0, {{0, 3}}},
        {"8-bit with an offset", 8, 2048, 1, 62, 0, {{0, 3}, {62, 3}}},
        {"16-bit, 256-word pages", 16, 256, 0, 0, 0, {{0, 1}, {5, 1}}},
        {"16-bit, 256 words, offset 3, masks 2", 16, 256, 1, 3, 2, {{0, 5}, {3, 5}, {5, 5}}},
        {"16-bit, 1024 words, offset 3, masks 1", 16, 1024, 1, 3, 1, {{0, 3}, {3, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        fx.geometry.page_size = c.pageWords;
        // Keeps the spare area at one thirty-second of the page for both bus widths: 2048 gives 64
        // and 256 gives 8.
        fx.geometry.spare_size = c.pageWords / 32;
        fx.geometry.img_blocks = 1;
        fx.Set("Special BB Mark Valid", c.valid);
        fx.Set("Bad Block Marker Offset", c.offset);
        fx.Set("Bad Block Mark Masks", c.masks);
        PartitionsSet(fx, {});
        // The list is complete once the scheme is constructed, so neither an image nor a scan is
        // needed.
        fx.Construct(kImx28);
        const int16_t* list = fx.Scheme()->GetSpecialBBmark();
        ASSERT_NE(list, nullptr);
        std::vector<int16_t> want(64, 0);
        want[63] = 15;
        for (const auto& [i, v] : c.set) want[size_t(i)] = v;
        // The whole list of 64 entries is compared, so a stray mark in an entry the case does not
        // name also fails the test.
        EXPECT_EQ(std::vector<int16_t>(list, list + 64), want);
    }
    // An offset on the end code or behind it is refused.
    SchemeFixture fx;
    fx.geometry.img_blocks = 1;
    fx.Set("Special BB Mark Valid", 1);
    // Entry 63 holds the end code, so 62, accepted above, is the highest offset that can be used.
    fx.Set("Bad Block Marker Offset", 63);
    PartitionsSet(fx, {});
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kImx28); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Unexpected setting for BB: Bad Block Marker Offset");
}

TEST(ImxBootArea, DbbtPagesOfEverySocket) {
    struct Case {
        const char* what;
        uint32_t id;
        Style style;
        uint32_t lastPartition;
    };
    // The last partition counts from 1, so 3 is the one ending at block 1023, and 0 sets no limit.
    // Scheme 326 is expected to write the same page contents as 281.
    const Case cases[] = {{"i.MX28, all listed", kImx28, Style::Imx28, 0},
                          {"i.MX28, up to partition 3 (block 1023)", kImx28, Style::Imx28, 3},
                          {"i.MX6 frame", kImx6, Style::Imx28, 0},
                          {"i.MX6 DBBT", kImx6Dbbt, Style::Imx6, 3}};
    // The sets cover blocks on both sides of the 1023 limit, a socket without bad blocks, a bad
    // DBBT block (6) and a bad FCB block (3).
    const std::set<uint32_t> bad[4] = {{100, 900, 1500}, {}, {6, 40}, {3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Set("iMX DBBT Create?", 1);
        fx.Set("iMX DBBT last partition included in DBBT", c.lastPartition);
        Start(fx, c.id, {{0, 3, 4}, {4, 7, 4}, {8, 1023, 900}, {1024, 2047, 1000}});
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, kImageBlocks);
        // The headers of all four DBBT blocks are built from the image's page in block 4; blocks
        // 5-7 do not use their own image pages.
        const Page dbbtImage = ImagePage(fx, 4, 0);
        for (uint32_t b = 4; b < 8; ++b) {
            const PageData h = fx.PageGet(b, 0);
            const PageData l = fx.PageGet(b, 4);
            ASSERT_EQ(h.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            ASSERT_EQ(l.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE("block " + std::to_string(b) + " socket entry " + std::to_string(s));
                // Block 6 is bad on entry 2, so that socket gets no data for it, while the other
                // three still receive their own pages in the same call.
                if (bad[s].count(b)) {
                    EXPECT_EQ(h.ForSocket(s), nullptr);
                    EXPECT_EQ(l.ForSocket(s), nullptr);
                    continue;
                }
                std::vector<uint32_t> listed;
                // The 1023 stands for the end of partition 3, the one limit used in the cases. A
                // case with another last partition needs its own end block here. For entry 0 the
                // limit leaves 100 and 900 and drops 1500.
                for (uint32_t x : bad[s])
                    if (c.lastPartition == 0 || x <= 1023) listed.push_back(x);
                EXPECT_EQ(PageOf(fx, h.ForSocket(s)),
                          imxref::DbbtHeader(dbbtImage, uint32_t(listed.size()), c.style));
                EXPECT_EQ(PageOf(fx, l.ForSocket(s)), imxref::DbbtList(listed, c.style));
            }
            // The other pages are the image's.
            EXPECT_TRUE(fx.PageIs(fx.PageGet(b, 1).ForSocket(0), b, 1));
        }
        // The worked example: 100 and 900 listed up to block 1023.
        if (c.lastPartition == 3 && c.style == Style::Imx28) {
            // Numbers are stored low byte first. In the list page the count 2 is followed by 0x64
            // = 100 and by 0x84, 3 = 3 * 256 + 132 = 900.
            const uint8_t* h = fx.PageGet(4, 0).ForSocket(0);
            const uint8_t* l = fx.PageGet(4, 4).ForSocket(0);
            EXPECT_EQ(Page(h + 22, h + 30), (Page{2, 0, 0, 0, 1, 0, 0, 0}));
            EXPECT_EQ(Page(l + 14, l + 26), (Page{2, 0, 0, 0, 0x64, 0, 0, 0, 0x84, 3, 0, 0}));
        }
        if (c.style == Style::Imx6) {
            // Entry 1 has no bad blocks and shows the empty form: the value at byte 26 is 0 and
            // the list page stays fully erased.
            const uint8_t* h = fx.PageGet(4, 0).ForSocket(1);
            EXPECT_EQ(Page(h + 10, h + 14), Page(4, 0x00));
            EXPECT_EQ(Page(h + 18, h + 22), (Page{0, 0, 0, 1}));
            EXPECT_EQ(imxref::GetLE32(h + 26), 0u);
            EXPECT_EQ(PageOf(fx, fx.PageGet(4, 4).ForSocket(1)),
                      Page(fx.geometry.PageBytes(), 0xFF));
        }
    }
}

TEST(ImxBootArea, WithoutDbbtTheDbbtBlocksCarryTheImage) {
    SchemeFixture fx;
    Start(fx, kImx28);
    // With DBBT creation left off, the starting page is not even asked for, so a job without DBBT
    // pages need not supply it.
    EXPECT_FALSE(fx.Host().SettingAsked("iMX DBBT Starting Page #"));
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, kImageBlocks);
    for (uint32_t b = 4; b < 8; ++b)
        for (uint32_t p : {0u, 4u}) {
            const PageData d = fx.PageGet(b, p);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_TRUE(fx.PageIs(d.ForSocket(0), b, p));
        }
    // Nothing is written, so there must be no table page for the power-up to look for either.
    EXPECT_EQ(fx.Scheme()->BB_TableGetNumPages(), 0);
}

TEST(ImxBootArea, AListTooLongForItsPageFailsTheSocket) {
    SchemeFixture fx;
    // Raised so that 127 bad blocks do not exceed the device's own limit and the page size alone
    // decides. The partition is roomy for the same reason: 8-2047 has 2040 blocks for a Length of
    // 1000.
    fx.geometry.blk_bad_max = 200;
    fx.Set("iMX DBBT Create?", 1);
    Start(fx, kImx28, {{0, 3, 4}, {4, 7, 4}, {8, 2047, 1000}});
    std::set<uint32_t> many;
    // From byte 18 on, each listed block takes four bytes, so 127 of them would reach up to byte
    // 526.
    for (uint32_t b = 0; b < 127; ++b) many.insert(1000 + b);
    fx.BadBlocksSet(2, many);
    fx.BadBlocksSet(0, {500});
    // The scan still returns 0: the overlong list fails its one socket through a fail report and
    // leaves entry 0, with one bad block, running.
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("DBBT list of 127 bad blocks does not fit the list page on DUT2"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x4);
}

TEST(ImxBootArea, FcbCheckAndChipIdPage) {
    const uint32_t chipBlock = 12;
    std::vector<uint8_t> sig(32);
    for (int i = 0; i < 32; ++i) sig[size_t(i)] = uint8_t(0xA0 + i);
    struct Case {
        const char* what;
        bool signature;
        bool fcbValid;
    };
    const Case cases[] = {{"a SIGNATURE", true, true},
                          {"the image's identification bytes", false, true},
                          {"an FCB whose checksum does not match", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.Set("ChipID-Programming", 1);
        fx.Set("ChipID-Sector", chipBlock);
        if (c.signature) fx.SetData("SIGNATURE", sig);
        fx.geometry.img_blocks = kImageBlocks;
        PartitionsSet(fx, kParts);
        std::vector<uint8_t> img = BootImage(fx);
        // Flips one bit of the FCB in block 0. Unlike a wrong parity byte, this raises no error:
        // the verify message is missing and the chip-ID block carries the plain image page.
        if (!c.fcbValid) img[fx.PageOffset(0, 0) + 12] ^= 1;
        fx.ImageSet(img);
        fx.Construct(kImx28);
        EXPECT_EQ(fx.Host().FlagGet(1, chipBlock), 1);
        ASSERT_EQ(fx.Scan(), 0);
        // The FCB page is served before the chip-ID page because the outcome of the FCB check
        // decides whether a chip-ID page is made at all. Keep this order.
        fx.WindowBlocks(0, 1);
        const PageData fcb = fx.PageGet(0, 0);
        EXPECT_TRUE(fx.PageIs(fcb.ForSocket(0), 0, 0));  // written as the image holds it
        EXPECT_EQ(
            fx.EventLogHas("FCB  Blk:0 P:0 S:840 ECC-SED: recalculated & Verified with image."),
            c.fcbValid);
        // The window is exactly one page, because a larger one trips the scheme's page size
        // assertion for this block.
        fx.Window(fx.PageOffset(chipBlock, 0), fx.geometry.PageBytes());
        const PageData d = fx.PageGet(chipBlock, 0);
        if (!c.fcbValid) {
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
            EXPECT_TRUE(fx.PageIs(d.ForSocket(0), chipBlock, 0));
            continue;
        }
        Page want = ImagePage(fx, chipBlock, 0);
        // Has to be copied before the memset below: without a SIGNATURE the identification is the
        // image page's first 32 bytes, and the first ten of those are about to be overwritten.
        const Page id = c.signature ? sig : Page(want.begin(), want.begin() + 32);
        std::memset(want.data(), 0xFF, 10);
        std::copy(id.begin(), id.end(), want.begin() + 10);
        // The parity depends on the page's contents, so it is computed last, after the ten 0xFF
        // bytes and the identification at bytes 10-41 are in place.
        imxref::EccWrite(want);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(PageOf(fx, d.ForSocket(s)), want) << "socket " << s;
    }
}

TEST(ImxBootArea, ChipIdBlockBeyondTheDeviceAndItsWindow) {
    {
        SchemeFixture fx;
        fx.Set("ChipID-Programming", 1);
        Start(fx, kImx28);
        // Without a ChipID-Sector setting the count becomes 4097, which makes 4096 the last block
        // number to program. It lies beyond the 2048 blocks of the device, so translating it must
        // still raise.
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 4097u);
        EXPECT_EQ(RaisedBy([&] { fx.Translate(4096); }).message, "Wrong Block # Passed In");
    }
    // The chip-ID block is served from a window of one page, even when no
    // chip-ID page is written.
    SchemeFixture fx2;
    fx2.Set("ChipID-Sector", 9);
    Start(fx2, kImx28);
    fx2.Scan();
    // A window of a whole block is larger than one page, which is what makes the page request
    // fail.
    fx2.WindowBlocks(9, 1);
    EXPECT_EQ(RaisedBy([&] { fx2.PageGet(9, 0); }).message,
              "assert failed: img_page_sz <= m_page_sz_bytes");
}

TEST(ImxBootArea, AnFcbParityByteThatDoesNotMatchIsAnError) {
    struct Case {
        uint32_t id;
        uint32_t block;  // the FCB copy spoiled
        bool raises;
    };
    // The i.MX28 scheme checks block 0 only; the i.MX6 one every copy.
    const Case cases[] = {
        {kImx28, 0, true}, {kImx28, 2, false}, {kImx6, 2, true}, {kImx6Dbbt, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + " block " + std::to_string(c.block));
        SchemeFixture fx;
        fx.geometry.img_blocks = kImageBlocks;
        PartitionsSet(fx, kParts);
        std::vector<uint8_t> img = BootImage(fx);
        // Spoils the eighth of the parity bytes, which start at byte 524. The OR changes something
        // only while MakeFcb leaves the top bit of that byte clear.
        img[fx.PageOffset(c.block, 0) + 524 + 7] |= 0x80;
        fx.ImageSet(img);
        fx.Construct(c.id);
        fx.Scan();
        fx.WindowBlocks(0, 4);
        // The parity is judged when the page is served. Construct and Scan run outside RaisedBy
        // and must get through with the damaged image.
        const ProgAPIError e = RaisedBy([&] { fx.PageGet(c.block, 0); });
        EXPECT_EQ(e.code, c.raises ? host_error::kAlgInternal : 0u);
        if (c.raises) {
            EXPECT_EQ(e.message, "FCB ECC error in Image!");
        }
    }
}

TEST(ImxBootArea, Imx6DbbtStartingPage) {
    struct Case {
        uint32_t startPage;
        uint32_t block, page;  // where the DBBT pages go; 0 = refused
    };
    // The page number counts through the device at 64 pages a block, so 258 is block 4 page 2. 200
    // is in block 3 and 512 in block 8, both outside the DBBT partition 4-7. 316 is block 4 page
    // 60, whose list page, four further on, would be 64 and fall outside the block.
    const Case cases[] = {{256, 4, 0}, {320, 5, 0}, {258, 4, 2},
                          {200, 0, 0}, {512, 0, 0}, {316, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.startPage));
        SchemeFixture fx;
        fx.Set("iMX DBBT Create?", 1);
        fx.Set("iMX DBBT Starting Page #", c.startPage);
        fx.geometry.img_blocks = kImageBlocks;
        PartitionsSet(fx, kParts);
        std::vector<uint8_t> img = BootImage(fx);
        // The mark goes to the page under test, also in the cases to be refused, so a refusal is
        // due to the page's position and not to a missing DBBT page.
        std::memcpy(&img[fx.PageOffset(c.startPage / 64, c.startPage % 64) + 14], "DBBT", 4);
        fx.ImageSet(img);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kImx6); });
        if (c.block == 0) {
            EXPECT_EQ(e.message, "Unexpected setting for BB: iMX DBBT Starting Page #");
            continue;
        }
        ASSERT_EQ(e.code, 0u) << e.message;
        fx.BadBlocksSet(0, {7});
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, kImageBlocks);
        const Page dbbtImage = ImagePage(fx, c.block, c.page);
        for (uint32_t b = 4; b < 8; ++b) {
            const PageData h = fx.PageGet(b, c.page);
            // With starting page 320 the tables begin in block 5, so block 4 keeps the shared
            // image page although it belongs to the DBBT partition.
            if (b < c.block) {
                EXPECT_EQ(h.mode, BadBlockMgr::DATA_MODE_SHARED);
                continue;
            }
            EXPECT_EQ(PageOf(fx, h.ForSocket(1)), imxref::DbbtHeader(dbbtImage, 0, Style::Imx28));
            const uint8_t* list = fx.PageGet(b, c.page + 4).ForSocket(0);
            if (b == 7) {
                EXPECT_EQ(list, nullptr);  // bad on that socket
            } else {
                ASSERT_NE(list, nullptr);
                EXPECT_EQ(PageOf(fx, list), imxref::DbbtList({7}, Style::Imx28)) << "block " << b;
            }
        }
    }
}

namespace {

// Plays the power-up's table read: the pages the scheme names, read from
// each socket's page map (rows not in it read erased).
bool ReadBack(SchemeFixture& fx, const std::vector<std::map<uint32_t, Page>>& devices,
              std::vector<uint8_t>& info) {
    // Follows the order the scheme expects: the initial call, then query, read and analyze for
    // each page, and last the collected result. Returns what BB_GetBadBlockInfo says, which is
    // false when no socket holds a table.
    BadBlockMgr* s = fx.Scheme();
    s->BB_InitialHandleBBMark();
    const uint32_t words = fx.geometry.page_size + fx.geometry.spare_size;
    std::vector<std::vector<uint16_t>> bufs(4, std::vector<uint16_t>(words));
    for (int i = 0; i < s->BB_TableGetNumPages(); ++i) {
        int block = 0, page = 0;
        s->BB_TableQueryPage(i, block, page);
        uint16_t* data[4];
        for (int k = 0; k < 4; ++k) {
            // Maps are keyed by row, block * 64 + page, so block 5 page 4 is row 324.
            const auto it = devices[size_t(k)].find(uint32_t(block) * 64 + uint32_t(page));
            const bool erased = it == devices[size_t(k)].end();
            // On a 16-bit bus the i.MX byte order puts byte 2w in the low
            // half of word w.
            for (uint32_t w = 0; w < words; ++w) {
                if (erased) {
                    // On an 8-bit bus a word carries one byte, so an erased cell reads 0x00FF
                    // there and not 0xFFFF.
                    bufs[size_t(k)][w] = fx.geometry.data_width == 16 ? 0xFFFF : 0xFF;
                } else if (fx.geometry.data_width == 16) {
                    bufs[size_t(k)][w] = uint16_t(it->second[2 * w] | it->second[2 * w + 1] << 8);
                } else {
                    bufs[size_t(k)][w] = it->second[w];
                }
            }
            data[k] = bufs[size_t(k)].data();
        }
        // A result of 0 means the scheme needs no more pages, so the remaining ones are not read.
        if (s->BB_TableAnalyzeResult(i, data) == 0) break;
    }
    // One byte per device block, cleared first; the scheme then sets bit k in the entry of a block
    // that is bad on socket k.
    info.assign(fx.geometry.dev_blocks, 0);
    return s->BB_GetBadBlockInfo(info.data());
}

}  // namespace

TEST(ImxBootArea, DbbtReadBackFindsTheTablesTheSchemesWrite) {
    struct Case {
        Style style;
        uint8_t width;
    };
    const Case cases[] = {
        {Style::Imx28, 8}, {Style::Imx6, 8}, {Style::Imx28, 16}, {Style::Imx6, 16}};
    for (const Case& c : cases) {
        const Style style = c.style;
        SCOPED_TRACE(std::string(style == Style::Imx28 ? "i.MX28 DBBT" : "i.MX6 DBBT") + ", " +
                     std::to_string(c.width) + "-bit bus");
        const uint32_t id = style == Style::Imx28 ? kImx28 : kImx6Dbbt;
        SchemeFixture fx;
        if (c.width == 16) {
            // 1024 + 32 words are 2112 bytes, the same as the 8-bit page, so the same reference
            // pages serve both bus widths.
            fx.geometry.data_width = 16;
            fx.geometry.page_size = 1024;
            fx.geometry.spare_size = 32;
        }
        fx.Set("iMX DBBT Create?", 1);
        Start(fx, id);
        Page header(2112, 0xFF);
        std::memcpy(&header[14], "DBBT", 4);
        // The header is made for a count of 0 and used for sockets with two bad blocks as well.
        // The expected result still has them, so the blocks must be taken from the list page.
        header = imxref::DbbtHeader(header, 0, style);
        // Socket 0: its first DBBT block bad, the table in block 5; socket
        // 1: no bad blocks; socket 2: two, the table in every block.
        std::vector<std::map<uint32_t, Page>> dev(4);
        // Block 4 is absent from this map and reads erased, so the scheme has to carry on to the
        // copy in block 5.
        dev[0][5 * 64] = header;
        dev[0][5 * 64 + 4] = imxref::DbbtList({4, 300}, style);
        dev[1][4 * 64] = header;
        dev[1][4 * 64 + 4] = imxref::DbbtList({}, style);
        for (uint32_t b = 4; b < 8; ++b) {
            dev[2][b * 64] = header;
            dev[2][b * 64 + 4] = imxref::DbbtList({9, 2047}, style);
        }
        // Socket 3 is fresh.
        std::vector<uint8_t> info;
        // Leaves the fresh socket 3 out of the gang, so that no mix of fresh and programmed
        // devices is seen yet.
        fx.ActiveDUTMaskSet(0x7);
        ASSERT_TRUE(ReadBack(fx, dev, info));
        std::vector<uint8_t> want(2048, 0);
        // Each value is a socket mask: blocks 4 and 300 are bad on socket 0 (0x1), blocks 9 and
        // 2047 on socket 2 (0x4).
        want[4] = 0x1, want[300] = 0x1, want[9] = 0x4, want[2047] = 0x4;
        EXPECT_EQ(info, want);
        EXPECT_TRUE(fx.Host().FailReports().empty());

        // The power-down re-check reads what this job wrote: the rule on
        // fresh and re-programmed devices judged the gang at power-up.
        fx.ActiveDUTMaskSet(0xF);
        fx.Scheme()->m_recheck_scan = true;
        ASSERT_TRUE(ReadBack(fx, dev, info));
        // Must be cleared again before the next pass, which expects the rule on mixed devices to
        // apply.
        fx.Scheme()->m_recheck_scan = false;
        EXPECT_EQ(info, want);
        EXPECT_TRUE(fx.Host().FailReports().empty());

        // A fresh device among programmed ones fails alone.
        ASSERT_TRUE(ReadBack(fx, dev, info));
        EXPECT_TRUE(fx.EventLogHas("Fresh and Reprogram devices are mixed  skt:1 badDUT:8 5"));
        // The earlier passes made no reports, so exactly one here belongs to this pass. Its mask
        // 0x8 names socket 3 alone, and the read-back itself still succeeds for the others.
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x8);
        EXPECT_EQ(fx.Host().FailReports()[0].address, 0x4242u);

        // All fresh: the NAND algorithm's own rule applies.
        EXPECT_FALSE(ReadBack(fx, std::vector<std::map<uint32_t, Page>>(4), info));
    }
}
