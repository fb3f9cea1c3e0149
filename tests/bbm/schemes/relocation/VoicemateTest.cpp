// The two "Voicemate2" schemes (51 and 65) at scheme level: the parity code,
// the management page byte for byte, the region, run and language-area
// translation, the rewritten address blocks, and the refusals (setting,
// geometry, work space, addresses past the device, a region without a good
// block for a programmed block).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/relocation/Voicemate2Frame.h"
#include "tests/bbm/schemes/relocation/VoicemateRef.h"
#include "tests/support/SchemeFixture.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

using namespace vm2ref;

// An image of `blocks` erased blocks; the tests write the address values.
std::vector<uint8_t> ErasedImage(uint32_t blocks) {
    return std::vector<uint8_t>(size_t(blocks) * kBlockBytes, 0xFF);
}
uint8_t* At(std::vector<uint8_t>& img, uint32_t block, uint32_t offset) {
    return img.data() + size_t(block) * kBlockBytes + offset;
}

void Build(SchemeFixture& fx, uint32_t id, uint32_t areas, std::vector<uint8_t> image) {
    fx.geometry.img_blocks = uint32_t(image.size() / kBlockBytes);
    fx.ImageSet(std::move(image));
    if (id == 65) fx.Set("Voicemate2 - language cnt", areas);
    fx.Construct(id);
}

struct Variant {
    uint32_t id;
    uint32_t areas;
};
constexpr Variant kVariants[] = {{51, 3}, {65, 4}};

}  // namespace

TEST(VoicemateCode, VectorsAndTheBitDefinition) {
    const uint8_t four[4] = {0, 0, 0, 1};
    EXPECT_EQ(tools_calculate_ecc(four, 4), 0x0015000Au);
    uint8_t half[128] = {};
    half[127] = 0x01;
    EXPECT_EQ(tools_calculate_ecc(half, 128), 0x00152AAAu);
    uint32_t seed = 7;
    for (int round = 0; round < 200; ++round) {
        uint8_t d[128];
        for (uint8_t& v : d) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        const uint8_t n = round % 2 ? 4 : 128;
        ASSERT_EQ(tools_calculate_ecc(d, n), RefCode(d, n)) << round;
    }
}

TEST(VoicemateRegistry, TwoIdsShareTheName) {
    for (const auto& [id, file] :
         {std::pair<int, const char*>{51, "BBMgr_Voicemate2"}, {65, "BBMgr_Voicemate2_1_27"}}) {
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, "Voicemate2");
        void* f = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &f));
        EXPECT_STREQ(static_cast<const char*>(f), file);
    }
}

// The management page of every socket byte for byte, for a table of bad-block
// sets, and where it goes.
TEST(VoicemateLayout, ManagementPageByteForByte) {
    const std::set<uint32_t> sets[] = {
        {},                     // the plain arithmetic
        {66},                   // pair 1 moves to 67
        {2, 70, 80, 200, 201},  // entry 0, runs, region 2
        {130, 195, 387, 530, 855, 1000, 1700},
    };
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        SchemeFixture fx;
        Build(fx, v.id, v.areas, ErasedImage(100));
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, sets[s]);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 100);
        for (uint32_t block : {0u, 65u}) {
            const testsupport::PageData d = fx.PageGet(block, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            for (int s = 0; s < 4; ++s) {
                SCOPED_TRACE(s);
                const Bad bad{sets[s]};
                const std::vector<uint8_t> want = MgmtPage(Work(v.id, v.areas, bad), bad);
                ASSERT_NE(d.data[s], nullptr);
                EXPECT_EQ(std::vector<uint8_t>(d.data[s], d.data[s] + kPageBytes), want);
            }
        }
        // The other pages of blocks 0 and 65 are the image's.
        EXPECT_TRUE(fx.PageIs(fx.PageGet(65, 1).ForSocket(0), 65, 1));
        // The whole translation against the layout's tables.
        {
            for (int s = 0; s < 4; ++s)
                for (uint32_t l = 0; l < 2048; ++l)
                    ASSERT_EQ(fx.Physical(s, l), Phys(v.id, v.areas, Bad{sets[s]}, l))
                        << s << " " << l;
        }
    }
}

TEST(VoicemateLayout, WorkedExamplesOfTheTranslation) {
    {
        SchemeFixture fx;
        Build(fx, 51, 3, ErasedImage(10));
        fx.BadBlocksSet(1, {66});
        fx.BadBlocksSet(2, {200, 201});
        ASSERT_EQ(fx.Scan(), 0);
        const Bad none{};
        const Layout plain = Work(51, 3, none);
        EXPECT_EQ(plain.entries[2], 65u);
        EXPECT_EQ(plain.entries[16], 79u);
        EXPECT_EQ(plain.areaBlocks[0], 524u);
        EXPECT_EQ(plain.areaBlocks[6], 922u);
        EXPECT_EQ(plain.areaBlocks[12], 1320u);
        for (uint32_t l = 0; l < 2048; ++l) {
            const uint32_t want = l >= 82 && l <= 192 ? 192 : l;
            ASSERT_EQ(fx.Physical(0, l), want) << l;
        }
        // Pair 1 on 67 and 68, every later pair and X shifted.
        EXPECT_EQ(fx.Physical(1, 65), 67u);
        EXPECT_EQ(fx.Physical(1, 66), 68u);
        EXPECT_EQ(fx.Physical(1, 67), 69u);
        EXPECT_EQ(fx.Physical(1, 79), 81u);
        EXPECT_EQ(fx.Physical(1, 81), 83u);
        // Region 2: 200 -> 202 on that socket only; its last blocks clamp on 448.
        EXPECT_EQ(fx.Physical(2, 200), 202u);
        EXPECT_EQ(fx.Physical(0, 200), 200u);
        EXPECT_EQ(fx.Physical(2, 446), 448u);
        EXPECT_EQ(fx.Physical(2, 448), 448u);
        // Tail: a walk from 1718.
        EXPECT_EQ(fx.Physical(2, 1718), 1718u);
    }
    {
        SchemeFixture fx;
        Build(fx, 65, 4, ErasedImage(10));
        fx.BadBlocksSet(0, {65, 457, 460, 523});
        ASSERT_EQ(fx.Scan(), 0);
        // Areas at 456, 854, 1252, 1650; region 4 is 449..455.
        EXPECT_EQ(fx.Physical(1, 455), 455u);
        EXPECT_EQ(fx.Physical(1, 854), 854u);
        EXPECT_EQ(fx.Physical(1, 1650 + 397), 2047u);
        // S on 66, pair 1 from 67; area 0: P0 = 458 (457 bad), P1 = 461
        // (460 bad); the first part from 463; the second part from 524 with
        // 523 not in it.
        EXPECT_EQ(fx.Physical(0, 65), 66u);
        EXPECT_EQ(fx.Physical(0, 66), 67u);
        EXPECT_EQ(fx.Physical(0, 456), 458u);
        EXPECT_EQ(fx.Physical(0, 457), 459u);
        EXPECT_EQ(fx.Physical(0, 458), 461u);
        EXPECT_EQ(fx.Physical(0, 460), 463u);
        EXPECT_EQ(fx.Physical(0, 456 + 67), 456u + 67);  // clamped on the part's end
        EXPECT_EQ(fx.Physical(0, 456 + 68), 524u);
        // Logical 88..128 fold onto 128.
        EXPECT_EQ(fx.Physical(1, 88), 128u);
        EXPECT_EQ(fx.Physical(1, 127), 128u);
    }
}

// The address blocks of a language area: every value that names a block that
// moved on a socket is rebased there, its parity code beside it; the other
// sockets keep the image's bytes. Block 79 (51) / 80 and 84 (65) are rebased
// onto the socket's run start + 2.
TEST(VoicemateAddresses, RewrittenPerSocketWithFreshCodes) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        const uint32_t G = v.id == 51 ? 524 : 456;
        std::vector<uint8_t> img = ErasedImage(G + 70);
        const uint32_t addr = 200 * kMB + 0x1234;   // inside logical block 200
        const uint32_t tail = (G + 100) * kMB + 8;  // second part of area 0
        PutBE(At(img, G, 0), addr);
        PutBE(At(img, G + 1, kBlockBytes - 4), addr);  // the last group, a spare byte
        PutBE(At(img, G + 68, 4), tail);
        PutBE(At(img, G + 2, 0), 0x11223344);  // the image's code, kept where nothing moves
        const uint32_t rebased = v.id == 51 ? 79 : 80;
        PutBE(At(img, rebased, 16), 81 * kMB + 0x40);
        SchemeFixture fx;
        Build(fx, v.id, v.areas, std::move(img));
        fx.BadBlocksSet(1, {200, 201, G + 70});
        fx.BadBlocksSet(3, {70});  // moves the runs
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 1);
        auto word = [&](uint32_t block, uint32_t offset, int s) {
            const testsupport::PageData d = fx.PageGet(block, offset / kPageBytes);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            return BE(d.data[s] + offset % kPageBytes);
        };
        auto code = [](uint32_t value) {
            uint8_t b[4];
            PutBE(b, value);
            return RefCode(b, 4);
        };
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            const bool moved = s == 1;
            const uint32_t a = moved ? addr + 2 * kMB : addr;
            EXPECT_EQ(word(G, 0, s), a);
            EXPECT_EQ(word(G + 2, 0, s), moved ? code(a) : 0x11223344u);
            EXPECT_EQ(word(G + 1, kBlockBytes - 4, s), a);
            EXPECT_EQ(word(G + 3, kBlockBytes - 4, s), moved ? code(a) : kNone);
            // G + 100 lies behind G + 70 in the second part.
            const uint32_t t = moved ? tail + kMB : tail;
            EXPECT_EQ(word(G + 68, 4, s), t);
            EXPECT_EQ(word(G + 69, 4, s), moved ? code(t) : kNone);
            // Values that are erased stay so.
            EXPECT_EQ(word(G, 4, s), kNone);
            // The rebased block: the run start + 2 of this socket.
            const uint32_t target = fx.Physical(s, v.id == 51 ? 81 : 82);
            const uint32_t r = target * kMB + 0x40;
            EXPECT_EQ(word(rebased, 16, s), r);
            EXPECT_EQ(word(rebased + 1, 16, s), target == 81 ? kNone : code(r));
        }
        // A second set of devices starts again from the image's bytes.
        fx.BadBlocksSet(1, {});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(word(G, 0, 1), addr);
        EXPECT_EQ(word(G + 2, 0, 1), 0x11223344u);
    }
}

TEST(VoicemateRefusals, SettingGeometryWorkSpaceAndAddresses) {
    const uint64_t bb = kBlockBytes;
    struct Case {
        const char* what;
        uint32_t id;
        std::function<void(SchemeFixture&, std::vector<uint8_t>&)> setUp;
        uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"language count 3", 65,
         [](SchemeFixture& fx, auto&) { fx.Set("Voicemate2 - language cnt", 3); }, 553,
         "Parameter out of range: Voicemate2 - language cnt "},
        {"language count 5 overlaps the fixed regions", 65,
         [](SchemeFixture& fx, auto&) { fx.Set("Voicemate2 - language cnt", 5); }, 553,
         "Voicemate2 layout with 5 language areas needs at least 2439 blocks, the device has 2048"},
        {"no language count", 65, [](SchemeFixture&, auto&) {}, 553,
         "Missing parameter: Voicemate2 - language cnt"},
        {"a device too small for the tail", 51,
         [](SchemeFixture& fx, auto&) { fx.geometry.dev_blocks = 2036; }, 553,
         "Voicemate2 layout with 3 language areas needs at least 2037 blocks, the device has "
         "2036"},
        {"work space for 99 blocks", 51,
         [bb](SchemeFixture& fx, auto&) { fx.Host().WorkSpaceSizeSet(uint32_t(100 * bb - 1)); },
         545, "Work Space not large enough: 13516799 bytes, need 13516800"},
        {"work space for 100 blocks", 51,
         [bb](SchemeFixture& fx, auto&) { fx.Host().WorkSpaceSizeSet(uint32_t(100 * bb)); }, 0, ""},
        {"work space below 140 blocks", 65,
         [bb](SchemeFixture& fx, auto&) {
             fx.Set("Voicemate2 - language cnt", 4);
             fx.Host().WorkSpaceSizeSet(uint32_t(140 * bb - 4));
         },
         545, "Work Space not large enough: 18923516 bytes, need 18923520"},
        {"an address past the device", 51,
         [](SchemeFixture&, std::vector<uint8_t>& img) { PutBE(At(img, 525, 8), 2048 * kMB); }, 40,
         "Block address 0x10000000 at byte 8 of image block 525 lies beyond the device"},
        {"an address past the device (65)", 65,
         [](SchemeFixture& fx, std::vector<uint8_t>& img) {
             fx.Set("Voicemate2 - language cnt", 4);
             PutBE(At(img, 456 + 68, 0), 0xFFFFFFFE);
         },
         40, "Block address 0xFFFFFFFE at byte 0 of image block 524 lies beyond the device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        std::vector<uint8_t> img = ErasedImage(530);
        c.setUp(fx, img);
        fx.geometry.img_blocks = 530;
        fx.ImageSet(std::move(img));
        const ProgAPIError e = RaisedBy([&] { fx.Construct(c.id); });
        EXPECT_EQ(e.code, c.code) << e.message;
        EXPECT_EQ(e.message, c.text);
        if (c.code == 553 && c.id == 65 && c.text.rfind("Param", 0) == 0) {
            EXPECT_EQ(e.line, 345);
            EXPECT_EQ(e.file, "BBMgr_Voicemate2_1_27");
        }
    }
}

// A region without a good block left is not reported where nothing is lost:
// a socket fails alone only when a block the host programs with data has no
// place (clamped onto a bad last block) or shares the region's last block
// with another block with data. An erased block there is left out on that
// socket (no block), and the one with data keeps the last block.
TEST(VoicemateRefusals, ARegionWithoutRoomForAProgrammedBlockFailsItsSocket) {
    constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        std::vector<uint32_t> data;  // image blocks holding data
        uint32_t imageBlocks;
        bool fails;
        std::vector<std::pair<uint32_t, uint32_t>> placed;  // logical, physical on entry 2
    };
    const Case cases[] = {
        {"data in both blocks that share the last block", {10}, {63, 64}, 70, true, {}},
        {"data in the clamped block only", {10}, {64}, 70, false, {{63, kNoBlock}, {64, 64}}},
        {"data in the block before it only", {10}, {63}, 70, false, {{63, 64}, {64, kNoBlock}}},
        {"erased blocks share the last block", {10}, {}, 70, false, {{63, 64}, {64, 64}}},
        {"the last block bad, the clamped block erased", {64}, {}, 70, false,
         {{63, 63}, {64, kNoBlock}}},
        {"the last block bad, data in the clamped block", {64}, {64}, 70, true, {}},
        {"the shared blocks beyond the image", {10}, {}, 60, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = ErasedImage(c.imageBlocks);
        for (uint32_t b : c.data) *At(img, b, 100) = 0x00;
        SchemeFixture fx;
        Build(fx, 51, 3, std::move(img));
        fx.BadBlocksSet(2, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        if (c.fails) {
            EXPECT_TRUE(
                fx.EventLogHas("No good block left in the region of logical block 64 on DUT2 \n"));
            ASSERT_EQ(fx.Host().FailReports().size(), 1u);
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 2);
        } else {
            EXPECT_TRUE(fx.Host().FailReports().empty());
        }
        for (const auto& [l, p] : c.placed) {
            EXPECT_EQ(fx.Physical(2, l), p) << l;
            EXPECT_EQ(fx.Physical(0, l), l) << l;
        }
    }
}

// The folded blocks of the dynamic region (82 to 192 of 51, 88 to 128 of 65)
// all go to the fold's last block. With that block bad a folded block that
// holds data would be written nowhere: the socket fails alone. Erased folded
// blocks are dropped harmlessly, and a bad block inside the fold takes
// nothing away.
TEST(VoicemateRefusals, DataFoldedOntoABadBlockFailsItsSocket) {
    struct Fold {
        Variant v;
        uint32_t first, last;
    };
    const Fold folds[] = {{{51, 3}, 82, 192}, {{65, 4}, 88, 128}};
    struct Case {
        const char* what;
        bool lastBad;                 // else a block inside the fold is bad
        std::vector<bool> dataAtEnd;  // data in the fold's first / last block
        bool fails;
    };
    const Case cases[] = {
        {"data in the first folded block", true, {true, false}, true},
        {"data in the fold's last block", true, {false, true}, true},
        {"the folded blocks erased", true, {false, false}, false},
        {"a bad block inside the fold", false, {true, true}, false},
    };
    for (const Fold& f : folds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(f.v.id) + ": " + c.what);
            std::vector<uint8_t> img = ErasedImage(200);
            if (c.dataAtEnd[0]) *At(img, f.first, 100) = 0x00;
            if (c.dataAtEnd[1]) *At(img, f.last, 100) = 0x00;
            SchemeFixture fx;
            Build(fx, f.v.id, f.v.areas, std::move(img));
            fx.BadBlocksSet(1, {c.lastBad ? f.last : f.first + 5});
            ASSERT_EQ(fx.Scan(), 0);
            // Onto a bad block nothing goes: a socket that passes leaves
            // the erased folded blocks out.
            EXPECT_EQ(fx.Physical(1, f.first), c.lastBad ? 0xFFFFFFFFu : f.last);
            if (c.fails) {
                const uint32_t l = c.dataAtEnd[0] ? f.first : f.last;
                EXPECT_TRUE(fx.EventLogHas("Logical block " + std::to_string(l) +
                                           " holds data, but blocks " + std::to_string(f.first) +
                                           " to " + std::to_string(f.last) + " fold onto block " +
                                           std::to_string(f.last) + ", which is bad on DUT3 \n"));
                ASSERT_EQ(fx.Host().FailReports().size(), 1u);
                EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 1);
            } else {
                EXPECT_TRUE(fx.Host().FailReports().empty());
            }
        }
    }
}
