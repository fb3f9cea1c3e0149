// The zone schemes at the scheme level: the sixteen-partition flags and map
// they share, the boot map and its SmartMedia codes, the XOR remap on two
// device sizes, the three bad-block zones, and the data offset with its
// one-to-one first partition and block-7 rule.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"
#include "alg/include/ResultCodes.h"

using qmptest::Part;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// Physical answers this for a logical block that has no place on the socket. Cut to one byte it
// becomes 0xFF, which the boot map test relies on.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kSkipEccBl = 261;
constexpr uint32_t kBroadcom = 86;
constexpr uint32_t kMbbs = 243;
constexpr uint32_t kNcL300 = 182;

// Lists in rising order the blocks below the limit whose flag is 0, so the result compares
// directly with Ranges. Blocks at or past the limit are not looked at.
std::vector<uint32_t> Cleared(SchemeFixture& fx, uint32_t blocks) {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < blocks; ++b)
        if (fx.Host().FlagGet(1, b) == 0) out.push_back(b);
    return out;
}

// Both ends of a pair are included: {7, 9} gives 7, 8, 9. Pairs must be given in rising order to
// match what Cleared returns.
std::vector<uint32_t> Ranges(const std::vector<std::pair<uint32_t, uint32_t>>& r) {
    std::vector<uint32_t> v;
    for (const auto& p : r)
        for (uint32_t b = p.first; b <= p.second; ++b) v.push_back(b);
    return v;
}

// The last logical block is included, so 0 to 12 gives thirteen places. A block without a place
// stays in the list as kNone, which keeps the positions aligned.
std::vector<uint32_t> Places(SchemeFixture& fx, int s, uint32_t from, uint32_t to) {
    std::vector<uint32_t> v;
    for (uint32_t l = from; l <= to; ++l) v.push_back(fx.Physical(s, l));
    return v;
}

}  // namespace

TEST(ZoneEngine, GapFlagsKeepOnlyTheDataOfEachPartitionWithAnUpdatePerPartition) {
    SchemeFixture fx;
    // Each entry is start, end and data size in blocks. {2, 9, 5} keeps 2 to 6 and clears 7 to 9;
    // blocks outside the partitions, such as 0, 1 and 100 to 199, are cleared too.
    qmptest::LayoutSet(fx, {{2, 9, 5}, {10, 99, 50}, {200, 299, 20}});
    fx.Construct(kSkipEccBl);
    EXPECT_EQ(Cleared(fx, 2048), Ranges({{0, 1}, {7, 9}, {60, 199}, {220, 2047}}));
    // Three partitions are set, yet sixteen updates are expected: the count follows the fixed
    // number of partitions, not the ones in use.
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 16u);
}

TEST(ZoneEngine, TheSkipMapRunsOnPastAPartitionsEnd) {
    SchemeFixture fx;
    qmptest::LayoutSet(fx, {{0, 9, 5}, {10, 99, 50}});
    fx.Construct(kSkipEccBl);
    fx.BadBlocksSet(1, {3, 4, 12, 13, 14});
    fx.Scan();
    // Bad blocks 3 and 4 push logical 8 and 9 to 10 and 11, past the first partition's end at 9.
    // The second partition starts afresh at 10, so logical 10 and 11 get the same two places; 12
    // then skips 12 to 14 and lands on 15.
    EXPECT_EQ(Places(fx, 1, 0, 12),
              (std::vector<uint32_t>{0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 10, 11, 15}));
    EXPECT_EQ(fx.Physical(1, 100), kNone);
    EXPECT_EQ(fx.Physical(0, 1000), kNone);
}

TEST(ZoneEngine, AnEndAtTheDeviceSizeIsCaughtAtTheFirstScan) {
    SchemeFixture fx;
    // Blocks count from 0, so 2047 is the highest end a 2048-block device accepts. Construct takes
    // the layout without complaint; the assert comes from Scan, which is why only Scan is wrapped
    // below.
    qmptest::LayoutSet(fx, {{0, 2048, 5}});
    fx.Construct(kSkipEccBl);
    const ProgAPIError e = RaisedBy([&] { fx.Scan(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: endPart<m_dev_blocks");
}

TEST(SkipEccBl, TheBootPageCarriesTheFirstBlocksPlacesAndTheirCodes) {
    // The code's own vector: "abc" and 253 bytes of 0xFF.
    std::vector<uint8_t> abc(256, 0xFF);
    abc[0] = 'a', abc[1] = 'b', abc[2] = 'c';
    uint8_t code[3];
    // The reference helper is checked against a known result first, because the loop below judges
    // the scheme's codes by it.
    zonecheck::SmartMediaRef(abc.data(), code);
    EXPECT_EQ(std::vector<uint8_t>(code, code + 3), (std::vector<uint8_t>{0xFF, 0xFC, 0xC3}));

    SchemeFixture fx;
    fx.geometry.img_blocks = 64;
    qmptest::LayoutSet(fx, {{0, 39, 30}, {300, 399, 50}});
    fx.Construct(kSkipEccBl);
    fx.BadBlocksSet(0, {3, 4});
    fx.BadBlocksSet(2, {1});
    fx.BadBlocksSet(3, {2, 3, 4, 5, 6, 7, 8, 9, 10});
    fx.Scan();
    fx.WindowBlocks(0, 2);
    PageData d = fx.PageGet(0, 0);
    // An assert rather than an expect: the loop reads a separate buffer for each of the four
    // sockets, which has a meaning only in this mode.
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket entry " + std::to_string(s));
        const uint8_t* pg = d.ForSocket(s);
        // Map byte 8 + i belongs to logical block i + 1. Logical 0 has no entry, and the 32 bytes
        // end with logical 32 at offset 39.
        for (uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(pg[8 + i], uint8_t(fx.Physical(s, i + 1))) << "map byte " << i;
        EXPECT_TRUE(fx.PageIs(pg, 0, 0, 0, 8));
        EXPECT_TRUE(fx.PageIs(pg, 0, 0, 40, 2048 - 40));
        for (uint32_t j = 0; j < 8; ++j) {
            // The code is taken over the page as delivered, map bytes included. Codes of the
            // unpatched image page would not match in the first 256 bytes.
            zonecheck::SmartMediaRef(pg + 256 * j, code);
            // The spare area holds the first two code bytes in swapped order, then the third and a
            // 0xFF filler: four bytes for each 256 of data, 32 in all.
            EXPECT_EQ(pg[2048 + 4 * j], code[1]);
            EXPECT_EQ(pg[2048 + 4 * j + 1], code[0]);
            EXPECT_EQ(pg[2048 + 4 * j + 2], code[2]);
            EXPECT_EQ(pg[2048 + 4 * j + 3], 0xFF);
        }
        for (uint32_t i = 32; i < 64; ++i) EXPECT_EQ(pg[2048 + i], 0xFF);
    }
    // Socket entry 0: logical 1 to 33 on 1, 2, 5, 6, ... 35.
    EXPECT_EQ(d.ForSocket(0)[8], 0x01);
    EXPECT_EQ(d.ForSocket(0)[9], 0x02);
    EXPECT_EQ(d.ForSocket(0)[10], 0x05);
    // Offset 39 is logical 32; with blocks 3 and 4 skipped it lies on 34, which is 0x22.
    EXPECT_EQ(d.ForSocket(0)[39], 0x22);
    // A socket with block 1 bad starts 02 03 04.
    EXPECT_EQ(std::vector<uint8_t>(d.ForSocket(2) + 8, d.ForSocket(2) + 11),
              (std::vector<uint8_t>{2, 3, 4}));
    // Every other page is the image's, shared.
    PageData other = fx.PageGet(0, 1);
    EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(other.ForSocket(0), 0, 1));
}

TEST(SkipEccBl, APhysicalBlockAbove255IsWrittenAsItsLowByteAndOneOutsideThePartitionsAsFF) {
    {
        SchemeFixture fx;
        fx.geometry.img_blocks = 64;
        fx.geometry.blk_bad_max = 300;
        // With 255 of its 600 blocks bad the partition still has 345 good ones for its 300 data
        // blocks, so the scan has room. Logical 1 lands on 256 (0x100, byte 00) and logical 2 on
        // 257 (byte 01).
        qmptest::LayoutSet(fx, {{0, 599, 300}});
        fx.Construct(kSkipEccBl);
        std::set<uint32_t> bad;
        for (uint32_t b = 1; b <= 255; ++b) bad.insert(b);
        fx.BadBlocksSet(0, bad);
        fx.Scan();
        fx.WindowBlocks(0, 1);
        const uint8_t* pg = fx.PageGet(0, 0).ForSocket(0);
        EXPECT_EQ(pg[8], 0x00);  // logical 1 on block 256
        EXPECT_EQ(pg[9], 0x01);
    }
    SchemeFixture fx2;
    fx2.geometry.img_blocks = 64;
    // The first partition is block 0 alone and the next starts at 300, so logical 1 falls in the
    // gap between them.
    qmptest::LayoutSet(fx2, {{0, 0, 1}, {300, 399, 50}});
    fx2.Construct(kSkipEccBl);
    fx2.Scan();
    fx2.WindowBlocks(0, 1);
    EXPECT_EQ(fx2.PageGet(0, 0).ForSocket(0)[8],
              0xFF);  // logical 1 lies in no partition
}

TEST(Broadcom, ImageBlocksAreLaidOutInTheRemappedSpace) {
    SchemeFixture fx;
    qmptest::LayoutSet(fx, {{0, 63, 40}, {64, 2047, 1000}});
    fx.Construct(kBroadcom);
    EXPECT_NE(fx.DebugOutput().find("m_dev_blocks = 2048, m_dwStartOffset = 0x10000000\n"),
              std::string::npos);
    // Block 5 shows that bad blocks are remapped as well: 5 XOR 2016 is 2021, far behind the
    // images checked here. Taken unmapped, it would shift every image block from 5 on.
    fx.BadBlocksSet(1, {2016, 2017, 2047, 5});
    fx.BadBlocksSet(2, {1984, 5});
    fx.Scan();
    // The place is the image block XOR 2016 on this device: 30 gives 2046, 31 gives 2047, and 32
    // clears a bit that 2016 has set, giving 1984.
    EXPECT_EQ(Places(fx, 0, 30, 33), (std::vector<uint32_t>{2046, 2047, 1984, 1985}));
    EXPECT_EQ(fx.Physical(0, 0), 2016u);
    EXPECT_EQ(fx.Physical(0, 64), 1952u);
    // Remapped 0, 1, 31 and 2021: image 0 on 2018, 29 on 1984.
    EXPECT_EQ(fx.Physical(1, 0), 2018u);
    EXPECT_EQ(fx.Physical(1, 29), 1984u);
    // Remapped 32 and 2021: image 30 and 31 stay, 32 moves to 1985.
    EXPECT_EQ(Places(fx, 2, 30, 32), (std::vector<uint32_t>{2046, 2047, 1985}));
}

TEST(Broadcom, ASmallerDeviceSitsHigherInTheWindow) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = 1024;
    fx.geometry.img_blocks = 1024;
    qmptest::LayoutSet(fx, {{0, 1023, 1000}});
    fx.Construct(kBroadcom);
    // Both expected offsets equal 0x20000000 less the device's main bytes: 1024 blocks of 64 pages
    // of 2048 bytes are 0x8000000, leaving 0x18000000.
    EXPECT_NE(fx.DebugOutput().find("m_dwStartOffset = 0x18000000\n"), std::string::npos);
    fx.Scan();
    // The XOR value follows the device size. It is 992 here, 32 less than the 1024 blocks, so 32
    // goes to 960.
    EXPECT_EQ(fx.Physical(0, 0), 992u);
    EXPECT_EQ(fx.Physical(0, 32), 960u);
}

TEST(Mbbs, ZonesKeepBlocksInPlaceInPairsAndSkipped) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 80;
    // The columns are start, data length and whole size, unlike the start, end and size of
    // LayoutSet. {8, 6, 8} keeps 8 to 13 and clears 14 and 15.
    const uint32_t parts[4][3] = {{0, 4, 8}, {8, 6, 8}, {16, 20, 40}, {56, 10, 20}};
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        fx.Set(base + "Start", parts[i][0]);
        fx.Set(base + "Length", parts[i][1]);
        fx.Set(base + "Size", parts[i][2]);
    }
    BadBlockMgr* m = fx.Construct(kMbbs);
    EXPECT_EQ(Cleared(fx, 80), Ranges({{4, 7}, {14, 15}, {36, 55}, {66, 79}}));
    EXPECT_TRUE(m->BBMDisturbBlankCheck());
    EXPECT_TRUE(m->HasSpecialBBmark());
    fx.BadBlocksSet(0, {2, 9, 20, 21});
    fx.BadBlocksSet(1, {0, 1, 2, 3, 4, 5, 6, 7});
    fx.BadBlocksSet(2, {8, 10, 13, 15});
    fx.Scan();
    // The first zone leaves a hole at bad block 2 and moves nothing. In the second, bad block 9
    // takes its partner 8 out as well. From 16 on, bad blocks are skipped.
    EXPECT_EQ(Places(fx, 0, 0, 16), (std::vector<uint32_t>{0, 1, kNone, 3, 4, 5, 6, 7, kNone, kNone,
                                                           10, 11, 12, 13, 14, 15, 16}));
    // Blocks 20 and 21 are both bad, so the third zone moves logical 20 two places on.
    EXPECT_EQ(fx.Physical(0, 20), 22u);
    // The socket number in the text counts from one: SKT 3 is socket entry 2.
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 0 on SKT 3 \n"));
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 1 on SKT 2 \n"));
    // Block 2 goes to the other sockets only.
    fx.WindowBlocks(0, 4);
    PageData d = fx.PageGet(2, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    EXPECT_EQ(d.ForSocket(0), nullptr);
    // Socket 1 gets no data either, since its blocks 0 to 7 are all bad.
    EXPECT_EQ(d.ForSocket(1), nullptr);
    EXPECT_TRUE(fx.PageIs(d.ForSocket(3), 2, 0));
}

TEST(Mbbs, TheMarkListOnASixteenBitBus) {
    struct Case {
        uint32_t masks;
        int16_t code;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 3}, Case{2, 5}}) {
        SCOPED_TRACE(c.masks);
        SchemeFixture fx;
        // On the 16-bit bus the page and spare sizes are given in words: 1024 and 32 stand for
        // 2048 and 64 bytes.
        fx.geometry.data_width = 16;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        fx.Set("ALG_MBBS: Partition 0 Start", 0);
        fx.Set("ALG_MBBS: Partition 0 Length", 2);
        fx.Set("ALG_MBBS: Partition 0 Size", 4);
        fx.Set("ALG_MBBS: Partition 1 Start", 4);
        fx.Set("ALG_MBBS: Partition 1 Length", 2);
        fx.Set("ALG_MBBS: Partition 1 Size", 4);
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", 6);
        fx.Set("Bad Block Mark Masks", c.masks);
        BadBlockMgr* m = fx.Construct(kMbbs);
        std::vector<int16_t> want(64, 0);
        // The list is indexed by mark position: the code is expected at entry 0 and at the
        // configured offset 6, with the other entries 0 apart from the last.
        want[0] = want[6] = c.code;
        want[63] = 15;
        EXPECT_EQ(std::vector<int16_t>(m->GetSpecialBBmark(), m->GetSpecialBBmark() + 64), want);
    }
}

TEST(NcL300, TheDataOffsetShiftsEveryPartitionAndTheFirstIsOneToOne) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 256;
    qmptest::LayoutSetFrom0(fx, {{0, 9, 10}, {10, 99, 50}, {100, 199, 60}}, 3);
    // The offset is in bytes, spare included: two blocks of 64 pages of 2112 bytes.
    fx.Set("QMP Data Offset", 2 * 64 * 2112);
    BadBlockMgr* m = fx.Construct(kNcL300);
    // The flags move up by the two offset blocks: the data lies at 2 to 11, 12 to 61 and 102 to
    // 161, and the rest is cleared.
    EXPECT_EQ(Cleared(fx, 256), Ranges({{0, 1}, {62, 101}, {162, 255}}));
    std::vector<int16_t> want(64, 0);
    want[0] = 3;
    want[63] = 15;
    EXPECT_EQ(std::vector<int16_t>(m->GetSpecialBBmark(), m->GetSpecialBBmark() + 64), want);
    fx.BadBlocksSet(1, {3, 7, 12, 13, 50});
    fx.BadBlocksSet(2, {8, 50});
    fx.Scan();
    EXPECT_EQ(fx.Physical(0, 2), 0u);
    EXPECT_EQ(fx.Physical(0, 9),
              kNone);  // the first partition's End is not mapped
    EXPECT_EQ(fx.Physical(0, 10), 8u);
    EXPECT_EQ(fx.Physical(0, 12), 10u);
    // Logical 5 belongs on block 3, which is bad. The one-to-one partition gives no replacement.
    EXPECT_EQ(fx.Physical(1, 5), kNone);
    // Logical 95 starts from 93 after the offset; the skips over 12, 13 and 50 bring it to 96. Bad
    // blocks 3 and 7 lie in the first partition and do not count.
    EXPECT_EQ(fx.Physical(1, 95), 96u);
    EXPECT_EQ(fx.Physical(2, 10), 9u);
    EXPECT_EQ(fx.Physical(2, 51), 51u);
    int block7 = 0;
    // Counted by exact text, because the test wants the line twice and a plain search would accept
    // one.
    for (const std::string& e : fx.EventLog()) block7 += e == "Block#7 is bad on DUT3 \n";
    EXPECT_EQ(block7, 2);
}

TEST(NcL300, TheMarkPositionIsAListEntryOnBothBuses) {
    struct Case {
        uint8_t width;
        int16_t code;
    };
    for (const Case& c : {Case{8, 3}, Case{16, 1}}) {
        SCOPED_TRACE(int(c.width));
        SchemeFixture fx;
        fx.geometry.data_width = c.width;
        // Keeps the page at 2048 bytes on either bus: 2048 units at width 8, 1024 at width 16.
        fx.geometry.page_size = 2048 * 8 / c.width;
        fx.geometry.spare_size = 64 * 8 / c.width;
        qmptest::LayoutSetFrom0(fx, {{0, 9, 5}}, 1);
        fx.Set("QMP Data Offset", 0);
        fx.Set("BB Mark position", 9);
        BadBlockMgr* m = fx.Construct(kNcL300);
        std::vector<int16_t> want(64, 0);
        want[0] = want[9] = c.code;
        want[63] = 15;
        EXPECT_EQ(std::vector<int16_t>(m->GetSpecialBBmark(), m->GetSpecialBBmark() + 64), want);
    }
    SchemeFixture fx;
    qmptest::LayoutSetFrom0(fx, {{0, 9, 5}}, 1);
    fx.Set("QMP Data Offset", 0);
    // Entry 63 is the last of the list and holds the 15 expected above, so a mark position cannot
    // use it. The refusal comes from Construct, before any scan.
    fx.Set("BB Mark position", 63);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kNcL300); });
    EXPECT_EQ(e.code, host_error::kSetting);
    // A search that may match only at position 0 tests the beginning of the message; the wording
    // after it is left open.
    EXPECT_EQ(e.message.rfind("BB Mark position 63 lies outside", 0), 0u) << e.message;
}

TEST(SkipEccBl, AHostWithoutMemoryForTheBootPagesRefusesTheJob) {
    SchemeFixture fx;
    qmptest::LayoutSet(fx, {{0, 9, 5}});
    // Room for the four maps, not for the page buffers.
    fx.Host().MemLimitSet(4 * 4 * 2048 + 4 * 34 + 100);
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kSkipEccBl); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "No enough memory for the scheme's buffers");
}
