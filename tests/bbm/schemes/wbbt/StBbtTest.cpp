// The MTD-style ST and HCC table schemes (335, 319, 323) and the GXO scheme
// (300) on the scheme fixture: 256 partitions with the last partition's
// flags, the refused geometries and work spaces, the boot-partition and
// table-area checks, the HCC placement rules and marker pages, buffers
// kept over a second Initialize, and the GXO replacement table.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::Part;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kDev = 2048;
constexpr uint32_t kPB = 2112;

void Layout(SchemeFixture& fx, const std::vector<Part>& parts, uint32_t count = 16) {
    qmptest::LayoutSet(fx, parts, count);
    for (uint32_t j = 1; j <= count; ++j)
        fx.Set("QMP Partition " + std::to_string(j) + " Attribute", 0);
    fx.Set("Spare area size in data file", 12);
}

struct GxoPart {
    uint32_t start, end, size, id;
};

void GxoLayout(SchemeFixture& fx, const std::vector<GxoPart>& parts) {
    for (uint32_t n = 0; n < 16; ++n) {
        const std::string base = "GXO Partition " + std::to_string(n + 1) + " ";
        const GxoPart p = n < parts.size() ? parts[n] : GxoPart{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
        fx.Set(base + "Start", p.start);
        fx.Set(base + "End", p.end);
        fx.Set(base + "Size", p.size);
        fx.Set(base + "ID", p.id);
    }
}

}  // namespace

// 256 partitions of seven blocks, six of data: the seventh block of each
// and everything above the last one's data stay unprogrammed but the two
// table blocks; partition 256 skips its bad block like any other.
TEST(StMpf256, EveryPartitionInUse) {
    SchemeFixture fx;
    std::vector<Part> parts;
    for (uint32_t i = 0; i < 256; ++i) parts.push_back({7 * i, 7 * i + 6, 6});
    Layout(fx, parts, 256);
    fx.Construct(335);
    EXPECT_EQ(fx.MarkOffset(), 48u);
    for (uint32_t b = 0; b < kDev; ++b) {
        const bool data = b < 7 * 256 && b % 7 != 6;
        const bool top = b >= kDev - 2;
        ASSERT_EQ(fx.Host().FlagCommittedGet(1, b), data || top ? 1 : 0) << b;
    }
    fx.BadBlocksSet(1, {7 * 255 + 1});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(1, 7 * 255), 7 * 255u);
    EXPECT_EQ(fx.Physical(1, 7 * 255 + 1), 7 * 255 + 2u);
    EXPECT_EQ(fx.Physical(1, 7 * 255 + 5), 7 * 255 + 6u);
    EXPECT_EQ(fx.Physical(1, kDev - 1), kDev - 1);
    // The main table block goes first, on each socket's highest good block.
    uint32_t phys[MAX_SOCKET_NUM] = {};
    ASSERT_EQ(fx.Scheme()->GetNumBlocksPreProg(), 1u);
    EXPECT_EQ(fx.Scheme()->GetPreProgBlock(0, phys), int(kDev - 1));
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) EXPECT_EQ(phys[s], kDev - 1) << s;
}

TEST(StTables, RefusedGeometriesAndWorkSpaces) {
    {
        SchemeFixture fx;
        fx.geometry.page_size = 4096;
        fx.geometry.spare_size = 224;
        Layout(fx, {{0, 99, 90}}, 256);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(335); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Not supported NAND GEOMETRY ");
    }
    for (uint32_t id : {319u, 323u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.page_size = 4096;
        fx.geometry.spare_size = 224;
        Layout(fx, {{0, 99, 90}});
        fx.Host().WorkSpaceSizeSet(0x200000);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(id); });
        if (id == 319) {
            // The BCH-18 table pages have two sectors of 1024 + 32 bytes.
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message,
                      "Unexpected setting for BB: a page of 4320 bytes (the protected table "
                      "page has 2112 bytes)");
        } else {
            // Two block images per socket and two pages need more than the
            // 0x200000 bytes the layout asks for on 2048 + 64 pages.
            EXPECT_EQ(e.code, host_error::kWorkSpaceTooSmall);
            EXPECT_EQ(e.message, "Work Space not large enough, check Database !!!");
        }
    }
    struct Space {
        uint32_t id, bytes;
        bool refused;
    };
    for (const Space& c : {Space{335, 0x8400 - 1, true}, Space{335, 0x8400, false},
                           Space{319, 0x110000 - 1, true}, Space{319, 0x110000, false},
                           Space{323, 0x200000 - 1, true}, Space{323, 0x200000, false}}) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.bytes));
        SchemeFixture fx;
        Layout(fx, {{0, 99, 90}}, c.id == 335 ? 256 : 16);
        fx.Host().WorkSpaceSizeSet(c.bytes);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(c.id); });
        EXPECT_EQ(e.code, c.refused ? host_error::kWorkSpaceTooSmall : 0u) << e.message;
    }
}

// Partition 1 = blocks 0..9: six good blocks in a row are needed when it has
// bad blocks.
TEST(StBlocks, BootPartitionCheck) {
    struct Case {
        std::set<uint32_t> bad;
        bool passes;
    };
    const Case cases[] = {
        {{3, 9}, false},  // runs 0..2, 4..8
        {{1}, true},      // 2..9
        {{2}, true},      // 3..9
        {{5}, false},     // 0..4, 6..9
        {{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad.size());
        SchemeFixture fx;
        Layout(fx, {{0, 9, 3}, {10, 99, 80}});
        fx.Construct(319);
        fx.BadBlocksSet(2, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.EventLogHas("Bootloader partition don't have six contiguous good blocks!"),
                  !c.passes);
        EXPECT_EQ(fx.Host().FailReports().size(), c.passes ? 0u : 1u);
        if (!c.passes) {
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 2);
        }
    }
}

// Bad N - 1, N - 2 and N - 4: the socket fails; its tables still go to
// N - 3 and N - 5.
TEST(StBlocks, TableAreaCheck) {
    SchemeFixture fx;
    Layout(fx, {{0, 99, 90}});
    fx.Construct(319);
    fx.BadBlocksSet(3, {kDev - 1, kDev - 2, kDev - 4});
    fx.BadBlocksSet(0, {kDev - 1, kDev - 2});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas(
        "Reject NAND as more than 2 blocks are bad among blocks 4092-4095, for BBT!"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 3);
    EXPECT_EQ(fx.Physical(3, kDev - 1), kDev - 3);
    EXPECT_EQ(fx.Physical(3, kDev - 2), kDev - 5);
    // The table blocks come from the work space whatever the image holds.
    fx.WindowBlocks(0, kDev);
    const auto d = fx.PageGet(kDev - 1, 30);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    for (uint32_t i = 0; i < kPB; ++i) ASSERT_EQ(d.data[3][i], 0xFF) << i;
}

// Partition 2 = 100..109 with 8 blocks of data and bad block 104: data on
// 100..103 and 105..108, the tail 108 on 109 and 109 on 0 (nothing). A
// partition without data keeps its tail in place. Above the last partition
// the blocks stay in place, a bad one on 0; so do N - 3 and N - 4 unless a
// table block or a bad block is there.
TEST(StHcc, PlacementOfTheBlocksWithoutData) {
    SchemeFixture fx;
    Layout(fx, {{1, 99, 90}, {100, 109, 8}, {110, 119, 0}});
    fx.Construct(323);
    fx.BadBlocksSet(0, {104, 500, kDev - 1});
    ASSERT_EQ(fx.Scan(), 0);
    const uint32_t want[] = {100, 101, 102, 103, 105, 106, 107, 108, 109, 0};
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(fx.Physical(0, 100 + k), want[k]) << k;
    for (uint32_t k = 110; k < 120; ++k) EXPECT_EQ(fx.Physical(0, k), k);
    EXPECT_EQ(fx.Physical(0, 120), 120u);
    EXPECT_EQ(fx.Physical(0, 500), 0u);
    EXPECT_EQ(fx.Physical(0, kDev - 5), kDev - 5);
    EXPECT_EQ(fx.Physical(0, kDev - 1), kDev - 2);
    EXPECT_EQ(fx.Physical(0, kDev - 2), kDev - 3);
    EXPECT_EQ(fx.Physical(0, kDev - 3), 0u);  // the mirror is there
    EXPECT_EQ(fx.Physical(0, kDev - 4), kDev - 4);
    EXPECT_EQ(fx.Physical(1, kDev - 3), kDev - 3);
    // Every block is visited.
    for (uint32_t b = 0; b < kDev; ++b) ASSERT_EQ(fx.Host().FlagCommittedGet(1, b), 1) << b;
}

TEST(StHcc, MarkersGoIntoTheSchemesOwnPages) {
    SchemeFixture fx;
    Layout(fx, {{1, 99, 90}, {100, 109, 8}});
    fx.Construct(323);
    fx.BadBlocksSet(0, {104});
    ASSERT_EQ(fx.Scan(), 0);
    std::vector<uint8_t> image(size_t(kDev) * 64 * kPB);
    for (size_t i = 0; i < image.size(); i += 4096) image[i] = uint8_t(i >> 12);
    for (size_t i = 2048; i < image.size(); i += kPB) image[i + 12] = 0x5A;
    fx.ImageSet(image);
    fx.WindowBlocks(0, kDev);
    const uint8_t marker[8] = {0x85, 0x19, 0x03, 0x20, 0x08, 0x00, 0x00, 0x00};
    // A data block: the image page with the marker, the image untouched.
    {
        const auto d = fx.PageGet(5, 0);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
        const uint64_t at = uint64_t(5) * 64 * kPB;
        for (uint32_t i = 0; i < kPB; ++i) {
            const uint8_t want = i >= 2060 && i < 2068 ? marker[i - 2060] : fx.ImageByte(at + i);
            ASSERT_EQ(d.data[0][i], want) << i;
        }
        EXPECT_EQ(fx.ImageByte(at + 2060), 0x5A);
        EXPECT_EQ(fx.PageGet(5, 1).data[0][2060], 0x5A);
    }
    // Block 0, left out by the host: the marker page on every socket; a
    // tail block mapped to 0 gets nothing on that socket.
    for (uint32_t b : {0u, 109u}) {
        const auto d = fx.PageGet(b, 0);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            SCOPED_TRACE(std::to_string(b) + " socket " + std::to_string(s));
            if (b == 109 && s == 0) {
                EXPECT_EQ(d.data[s], nullptr);
                continue;
            }
            ASSERT_NE(d.data[s], nullptr);
            for (uint32_t i = 0; i < kPB; ++i)
                ASSERT_EQ(d.data[s][i], i >= 2060 && i < 2068 ? marker[i - 2060] : 0xFF) << i;
        }
        for (uint8_t* p : fx.PageGet(b, 1).data) EXPECT_EQ(p, nullptr);
    }
}

// A second Initialize takes no more host memory.
TEST(StHcc, ASecondInitializeKeepsItsBuffers) {
    for (uint32_t id : {335u, 319u, 323u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        Layout(fx, {{0, 99, 90}}, id == 335 ? 256 : 16);
        fx.Construct(id);
        const uint64_t taken = fx.Host().MemAllocCount();
        fx.Scheme()->Initialize();
        EXPECT_EQ(fx.Host().MemAllocCount(), taken);
    }
}

// Bad 100 and 101 in the replacement range, the SBT area at 300..339 with
// 300 bad: 100 takes 301, 101 takes 302; a bad block from 340 on is not in
// the page.
TEST(Gxo, ReplacementTable) {
    SchemeFixture fx;
    GxoLayout(fx, {{0, 2, 2, 0x4D42},
                   {3, 6, 2, 0x4950},
                   {7, 199, 150, 0x534F},
                   {200, 299, 90, 0x524F},
                   {300, 339, 0, 0x5342}});
    fx.Construct(300);
    fx.BadBlocksSet(1, {100, 101, 300, 500});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(1, 100), 301u);
    EXPECT_EQ(fx.Physical(1, 101), 302u);
    EXPECT_EQ(fx.Physical(1, 102), 102u);
    EXPECT_EQ(fx.Physical(0, 100), 100u);
    fx.WindowBlocks(0, kDev);
    const auto d = fx.PageGet(0, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint8_t* p = d.data[1];
    auto sbt = [&](uint32_t b) { return uint32_t(p[372 + 2 * b]) | uint32_t(p[373 + 2 * b]) << 8; };
    EXPECT_EQ(p[32 + 100], 0x01);
    EXPECT_EQ(p[32 + 101], 0x01);
    EXPECT_EQ(p[32 + 300], 0x00);
    EXPECT_EQ(sbt(100), 301u);
    EXPECT_EQ(sbt(301), 100u);
    EXPECT_EQ(sbt(101), 302u);
    EXPECT_EQ(sbt(302), 101u);
    EXPECT_EQ(sbt(300), 0u);
    uint32_t bad = 0;
    for (uint32_t b = 0; b < 340; ++b) bad += p[32 + b] != 0xFF;
    EXPECT_EQ(bad, 3u);
    // Pages 1 to 63 of the BBM partition's blocks are not written.
    for (uint8_t* q : fx.PageGet(1, 5).data) EXPECT_EQ(q, nullptr);
}

TEST(Gxo, RefusesPagesTooSmallForTheBbmPage) {
    SchemeFixture fx;
    fx.geometry.page_size = 512;
    fx.geometry.spare_size = 16;
    GxoLayout(fx, {{0, 2, 2, 0x4D42},
                   {3, 6, 2, 0x4950},
                   {7, 19, 10, 0x534F},
                   {20, 29, 8, 0x524F},
                   {30, 39, 0, 0x5342}});
    const ProgAPIError e = RaisedBy([&] { fx.Construct(300); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message,
              "Unexpected setting for BB: a page of 512 + 16 bytes (the BBM page needs 1052 "
              "main bytes and 16 spare bytes per 512-byte sector)");
}

// End = N passes Initialize and stops the mapping.
TEST(StMpf256, AnEndAtTheDeviceSizeEndsTheScan) {
    SchemeFixture fx;
    Layout(fx, {{0, kDev, 90}}, 256);
    fx.Construct(335);
    const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
}

// The read-back of each scheme, the signature page and the bitmap page as
// the device algorithm hands them over (a 16-bit value per byte): sockets
// 0..2 carry a table with block 5 bad, socket 3 none. The table's blocks
// become the bad blocks; the socket without a table fails alone.
TEST(StTables, ReadBack) {
    struct Case {
        uint32_t id;
        int sigIndex, bitmapIndex;  // page indexes of the signature and the bitmap
        int block, sigPage;         // where the signature page is looked for
        bool main;                  // the main table's signature or the mirror's
        uint32_t sigAt;             // value index of the signature
        uint16_t high;              // upper byte the device algorithm leaves in the values
    };
    const Case cases[] = {
        {335, 0, 1, int(kDev) - 1, 63, true, 0, 0},
        {319, 2, 3, int(kDev) - 2, 63, false, 0, 0},
        {323, 1, 1, int(kDev) - 2, 0, true, 2048 + 12, 0x1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        SchemeFixture fx;
        Layout(fx, {{0, 99, 90}}, c.id == 335 ? 256 : 16);
        fx.Construct(c.id);
        BadBlockMgr* sc = fx.Scheme();
        EXPECT_EQ(sc->BB_QueryStyle(), int(BBMARK_TABLE));
        EXPECT_EQ(sc->BB_InitialHandleBBMark(), 1);
        int block = 0, page = 0;
        ASSERT_EQ(sc->BB_TableQueryPage(c.sigIndex, block, page), 1);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(page, c.sigPage);
        block = page = 0;
        EXPECT_EQ(sc->BB_TableQueryPage(c.id == 323 ? 4 : 8, block, page), 0);
        EXPECT_EQ(block, 0);

        std::vector<uint16_t> sig(kPB, 0xFF), bitmap(kPB, 0xFF), none(kPB, 0xFF);
        const char* text = c.main ? "Bbt0" : "1tbB";
        for (uint32_t i = 0; i < 4; ++i) sig[c.sigAt + i] = uint16_t(c.high | uint8_t(text[i]));
        if (c.sigIndex == c.bitmapIndex) bitmap = sig;
        bitmap[1] = 0xF3;  // block 5
        for (int index = 0; index < sc->BB_TableGetNumPages(); ++index) {
            uint16_t* data[MAX_SOCKET_NUM];
            const bool withSig = index == c.sigIndex, withBitmap = index == c.bitmapIndex;
            for (uint32_t s = 0; s < 3; ++s)
                data[s] = withBitmap ? bitmap.data() : withSig ? sig.data() : none.data();
            data[3] = none.data();
            if (sc->BB_TableAnalyzeResult(index, data) == 0) break;
        }
        std::vector<uint8_t> info(kDev, 0);
        ASSERT_TRUE(sc->BB_GetBadBlockInfo(info.data()));
        for (uint32_t b = 0; b < kDev; ++b) ASSERT_EQ(info[b], b == 5 ? 0x7 : 0) << b;
        EXPECT_TRUE(fx.EventLogHas("Fresh and Reprogram devices are mixed " +
                                   std::to_string(c.bitmapIndex)));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 3);
        EXPECT_EQ(fx.Host().FailReports()[0].address, 0x4242u);
    }
}

// Data up to N - 3 and the last block bad on socket entry 0: its mirror
// takes N - 3, whose entry becomes 0; the image page the host wants there
// goes to the other sockets only, never onto block 0.
TEST(StHcc, AProgrammedBlockMappedToZeroGetsNothingOnThatSocket) {
    SchemeFixture fx;
    Layout(fx, {{1940, kDev - 1, 106}});
    fx.Construct(323);
    fx.BadBlocksSet(0, {kDev - 1});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, kDev - 3), 0u);
    fx.WindowBlocks(0, kDev);
    for (uint32_t page : {0u, 1u}) {
        const auto d = fx.PageGet(kDev - 3, page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_EQ(d.data[0], nullptr);
        for (uint32_t s = 1; s < MAX_SOCKET_NUM; ++s) EXPECT_NE(d.data[s], nullptr) << s;
    }
}
