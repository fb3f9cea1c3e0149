// "Samsung PocketMory Filesystem" on the scheme fixture, on a device of 1024
// blocks of 128 pages of 2048 + 64 bytes (the layout needs page 126): the
// banks and pair step from option 1, the program flags, the block map of
// each area, the VFL context and status pages with their spare bytes and
// BCH parity, and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/gbbm/BBMgr_SAM_PocketMory.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 111;
constexpr uint32_t kBlocks = 1024;

struct Area {
    uint32_t start, end, length;
};
// Areas 1 to 7 of one bank.
const Area kAreas[7] = {{2, 9, 4},     {10, 19, 8},   {20, 29, 4},     {30, 99, 60},
                        {100, 107, 8}, {108, 199, 0}, {200, 1023, 700}};

void Geometry(SchemeFixture& fx) {
    fx.geometry.dev_blocks = kBlocks;
    fx.geometry.img_blocks = kBlocks;
    fx.geometry.pages_per_blk = 128;
}

void AreasSet(SchemeFixture& fx, const Area (&areas)[7], uint32_t option1) {
    for (uint32_t i = 0; i < 7; ++i) {
        const std::string b = "PocketMory " + std::to_string(i + 1) + " ";
        fx.Set(b + "Start", areas[i].start);
        fx.Set(b + "End", areas[i].end);
        fx.Set(b + "Length", areas[i].length);
        fx.Set(b + "Option", i == 0 ? option1 : 0);
    }
}

BBMgr_SAMSUNG_Pocketmory* Build(SchemeFixture& fx, uint32_t option1 = 0,
                                const Area (&areas)[7] = kAreas) {
    Geometry(fx);
    AreasSet(fx, areas, option1);
    fx.Construct(kId);
    return fx.SchemeAs<BBMgr_SAMSUNG_Pocketmory>();
}

uint32_t LE16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t LE32(const uint8_t* p) { return LE16(p) | LE16(p + 2) << 16; }

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v.at(at) = uint8_t(x);
    v.at(at + 1) = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, x);
    Put16(v, at + 2, x >> 16);
}

// Page `page` of logical block `block` as the scheme hands it out, the
// request window on that block; bytes [0, n) for socket entry s, copied (the
// scheme builds its next page in the same buffer). Empty for an image page.
std::vector<uint8_t> SchemePage(SchemeFixture& fx, uint32_t block, uint32_t page, int s,
                                size_t n = 2112) {
    fx.WindowBlocks(block, 1);
    const PageData d = fx.PageGet(block, page);
    if (d.mode != BadBlockMgr::DATA_MODE_PER_SKT) return {};
    const uint8_t* p = d.ForSocket(s);
    return std::vector<uint8_t>(p, p + n);
}

std::vector<uint8_t> Parity(const uint8_t* d) {
    std::vector<uint8_t> p(7);
    ::enc_reg(512, d, p.data());
    return p;
}

// The spare bytes of a 2048-byte page by the layout's rules.
std::vector<uint8_t> SpareOf(const uint8_t* main, uint8_t kind) {
    std::vector<uint8_t> w(512, 0xFF);
    w[4] = kind;
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> p = Parity(main + 512 * i);
        std::copy(p.begin(), p.end(), w.begin() + 12 + 8 * i);
        w[19 + 8 * i] = 0;
    }
    std::vector<uint8_t> s(64, 0xFF);
    s[1] = 0x00;
    for (int i = 0; i < 44; ++i) s[size_t(4 + i)] = w[size_t(i)];
    const std::vector<uint8_t> pw = Parity(w.data());
    for (int i = 0; i < 7; ++i) s[size_t(48 + i)] = s[size_t(56 + i)] = pw[size_t(i)];
    s[55] = s[63] = 0;
    return s;
}

}  // namespace

TEST(PocketMory, TheParityIsTheCodeTimesXPlusOne) {
    std::vector<uint8_t> d(512, 0x00);
    EXPECT_EQ(Parity(d.data()), std::vector<uint8_t>(7, 0x00));
    d.assign(512, 0xFF);
    EXPECT_EQ(Parity(d.data()), (std::vector<uint8_t>{0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}));
    std::vector<uint8_t> abc = {'a', 'b', 'c'}, p(7);
    BBMgr_SAMSUNG_Pocketmory::enc_reg(3, abc.data(), p.data());
    EXPECT_EQ(p, (std::vector<uint8_t>{0x86, 0x94, 0x10, 0x26, 0x25, 0x40, 0xC0}));
    uint8_t t[7];
    BBMgr_SAMSUNG_Pocketmory::enc_mult(1, t, t + 1, t + 2, t + 3, t + 4, t + 5, t + 6);
    EXPECT_EQ(std::vector<uint8_t>(t, t + 7),
              (std::vector<uint8_t>{0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}));
}

TEST(PocketMory, OptionOneGivesTheBanksAndThePairStep) {
    struct Case {
        uint32_t option;
        uint32_t banks;
        uint32_t area7Entry0;  // S_7 / a
    };
    // Two and four banks need area 7 to end inside a bank.
    Area small[7] = {{2, 9, 4},     {10, 19, 8},   {20, 29, 4},   {30, 99, 60},
                     {100, 107, 8}, {108, 199, 0}, {200, 255, 50}};
    for (const Case c : {Case{0, 1, 200}, Case{0x01000000, 2, 200}, Case{0x10000000, 2, 200},
                         Case{0x11000000, 4, 200}, Case{0x00010000, 1, 100}}) {
        SCOPED_TRACE(c.option);
        SchemeFixture fx;
        Build(fx, c.option, small);
        ASSERT_EQ(fx.Scan(), 0);
        // Bank b starts at logical block b x 256 (End 7 + 1): its status page
        // is page 126 there, its context (naming the bank) page 0 of area 5;
        // past the last bank both are image pages. Its first logical block
        // is its first physical one.
        for (uint32_t b = 0; b < 4; ++b) {
            SCOPED_TRACE(b);
            const std::vector<uint8_t> cxt = SchemePage(fx, b * 256 + 100, 0, 0);
            const std::vector<uint8_t> status = SchemePage(fx, b * 256, 126, 0);
            if (b >= c.banks) {
                EXPECT_TRUE(cxt.empty());
                EXPECT_TRUE(status.empty());
                continue;
            }
            ASSERT_FALSE(cxt.empty());
            EXPECT_FALSE(status.empty());
            EXPECT_EQ(LE32(cxt.data()), b);
            EXPECT_EQ(fx.Physical(0, b * 256), b * (kBlocks / c.banks));
        }
        const std::vector<uint8_t> cxt = SchemePage(fx, 100, 0, 0);
        ASSERT_FALSE(cxt.empty());
        EXPECT_EQ(LE16(&cxt[4]), c.area7Entry0);
        EXPECT_EQ(LE16(&cxt[4 + 18]), c.area7Entry0 + 9);
        EXPECT_EQ(LE16(&cxt[4 + 20]), 0xFFFFu);
        if (c.banks > 1) {
            EXPECT_EQ(LE32(SchemePage(fx, 256 + 100, 0, 0).data()), 1u);
        }
    }
}

TEST(PocketMory, BlocksAfterEachAreasUsedPartAreNotProgrammed) {
    SchemeFixture fx;
    Area a[7] = {{2, 9, 4},   {10, 19, 8}, {20, 29, 4},   {30, 79, 40},
                 {80, 87, 8}, {88, 99, 0}, {100, 199, 50}};
    Build(fx, 0, a);
    auto flag = [&](uint32_t b) { return fx.Host().FlagCommittedGet(1, b); };
    // Area 7's blocks after its length, the gaps after areas 1 to 6 and the
    // blocks below area 1 (block 0 and the context block stay).
    for (uint32_t b = 150; b <= 199; ++b) EXPECT_EQ(flag(b), 0) << b;
    EXPECT_EQ(flag(149), 1);
    EXPECT_EQ(flag(0), 1);
    EXPECT_EQ(flag(1), 0);
    EXPECT_EQ(flag(6), 0);  // after area 1's 4 blocks, up to area 2
    EXPECT_EQ(flag(9), 0);
    EXPECT_EQ(flag(5), 1);
    EXPECT_EQ(flag(24), 0);  // after area 3's 4 blocks
    EXPECT_EQ(flag(70), 0);  // after area 4's 40 blocks
    EXPECT_EQ(flag(80), 1);  // the context block
    EXPECT_EQ(flag(90), 1);  // area 6 keeps the host's flags
    EXPECT_EQ(flag(75), 0);  // after area 4's 40 blocks, up to area 5
    // The paddings' lengths: area 7's 50 blocks (150-199), the 10 blocks
    // before area 5 (70-79), none before area 6 (87 is area 5's last).
    EXPECT_EQ(flag(200), 1);
    EXPECT_EQ(flag(69), 1);
    EXPECT_EQ(flag(79), 0);
    EXPECT_EQ(flag(87), 1);
}

TEST(PocketMory, AreaOnesPaddingIsEveryBlockBelowItInEachBank) {
    // Block 0 keeps its flag; in the second bank (from logical block 200)
    // both blocks below area 1 are left out.
    SchemeFixture fx;
    Area a[7] = {{2, 9, 4},   {10, 19, 8}, {20, 29, 4},   {30, 79, 40},
                 {80, 87, 8}, {88, 99, 0}, {100, 199, 50}};
    Build(fx, 0x01000000, a);
    auto flag = [&](uint32_t b) { return fx.Host().FlagCommittedGet(1, b); };
    EXPECT_EQ(flag(0), 1);
    EXPECT_EQ(flag(1), 0);
    EXPECT_EQ(flag(2), 1);
    EXPECT_EQ(flag(199), 0);  // the first bank's area 7 padding
    EXPECT_EQ(flag(200), 0);
    EXPECT_EQ(flag(201), 0);
    EXPECT_EQ(flag(202), 1);
}

TEST(PocketMory, TheMapStartsAreaTwoOnAGoodBlockPacksAreaThreeAndReplacesFromAreaSix) {
    SchemeFixture fx;
    Build(fx);
    // Socket 1: TOC blocks 10 and 11 bad (two of the two spare), area 3
    // block 21, area 4 blocks 35 and 40, reserved block 108 bad, area 5
    // blocks 100 and 101, area 7 blocks 300 and 600 (the latter at or
    // above B = 512).
    fx.BadBlocksSet(1, {10, 11, 21, 35, 40, 100, 101, 108, 300, 600});
    fx.BadBlocksSet(2, {10, 11, 12});  // one too many in the TOC
    // Socket 3: block 100 bad, 101 good: they share status byte 0 and the
    // later state stands, so the context stays on block 100.
    fx.BadBlocksSet(3, {100});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(1, 10), 12u);
    EXPECT_EQ(fx.Physical(1, 11), 11u);  // one to one
    for (uint32_t l = 20; l < 24; ++l) EXPECT_EQ(fx.Physical(1, l), l + 2) << l;
    // The first bad block of area 4 takes the reserve's first entry.
    EXPECT_EQ(fx.Physical(1, 35), 108u);
    EXPECT_EQ(fx.Physical(1, 40), 109u);
    EXPECT_EQ(fx.Physical(1, 300), 110u);
    EXPECT_EQ(fx.Physical(1, 600), 600u);
    EXPECT_EQ(fx.Physical(1, 36), 36u);
    // Area 5: the first good status gives the context block.
    EXPECT_EQ(fx.Physical(1, 100), 101u);
    EXPECT_EQ(fx.Physical(0, 100), 100u);
    EXPECT_EQ(fx.Physical(3, 100), 100u);
    EXPECT_TRUE(fx.EventLogHas("Not enough blocks in TOC on DUT2 \n"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 2);

    // The context of socket 1, on page 0 of area 5.
    const std::vector<uint8_t> cxt = SchemePage(fx, 100, 0, 1);
    ASSERT_EQ(cxt.size(), 2112u);
    const uint8_t* c = cxt.data();
    EXPECT_EQ(LE32(c), 0u);
    EXPECT_EQ(LE16(c + 134), 0u);
    EXPECT_EQ(LE32(c + 136), 0xFFFFFFFFu);
    // Status bytes: blocks 100/101 -> byte 0 (101 good stands), 102/103 ...
    EXPECT_EQ(std::vector<uint8_t>(c + 2008, c + 2012), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(LE32(c + 140), 0u);
    EXPECT_EQ(LE16(c + 144), 7u);  // 108; 35, 40; 100, 101; 300, 600
    EXPECT_EQ(LE16(c + 150), 7u);
    const std::vector<uint32_t> reserve = {35, 40, 300, 600, 0, 0};
    for (uint32_t k = 0; k < reserve.size(); ++k) EXPECT_EQ(LE16(c + 152 + 2 * k), reserve[k]) << k;
    EXPECT_EQ(LE16(c + 152 + 2 * 91), 0u);       // block 199: good
    EXPECT_EQ(LE16(c + 152 + 2 * 92), 0xFFFFu);  // beyond area 6
    // Group bits: blocks 32-39 (35) and 40-47 (40) in byte 0, 296-303 and
    // 600-607 in bytes 4 and 9.
    EXPECT_EQ(c[1752 + 0], 0xFF & ~0x08 & ~0x04);
    EXPECT_EQ(c[1752 + 4], 0xFF & ~(1u << (7 - 37 % 8)));
    EXPECT_EQ(c[1752 + 9], 0xFF & ~(1u << (7 - 75 % 8)));
    EXPECT_EQ(c[1752 + 1], 0xFF);
}

TEST(PocketMory, TheContextAndStatusPagesCarryTheirSpareBytesAndBlankImagePagesAreLeftOut) {
    SchemeFixture fx;
    Build(fx);
    fx.BadBlocksSet(3, {104, 105, 35});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 1);
    const PageData st = fx.PageGet(0, 126);
    ASSERT_EQ(st.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const uint8_t* p = st.ForSocket(3);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
    EXPECT_TRUE(std::all_of(p + 4, p + 2048, [](uint8_t v) { return v == 0xFF; }));
    EXPECT_EQ(std::vector<uint8_t>(p + 2048, p + 2112), SpareOf(p, 0xFF));
    EXPECT_EQ(p[2048 + 8], 0xFF);

    fx.WindowBlocks(100, 1);
    const PageData cx = fx.PageGet(100, 0);
    ASSERT_EQ(cx.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    p = cx.ForSocket(3);
    // The context of socket 3: bank 0, the first ten area 7 entries from
    // S_7 = 200, the status index, three bad blocks (35; 104 and 105), the
    // reserve (92 good blocks, the first entry taken by 35) and its group
    // bit, the status bytes of blocks 100-107.
    std::vector<uint8_t> want(2012, 0xFF);
    Put32(want, 0, 0);
    for (uint32_t k = 0; k < 10; ++k) Put16(want, 4 + 2 * k, 200 + k);
    Put16(want, 134, 0);
    Put32(want, 140, 3);
    Put16(want, 144, 3);
    Put16(want, 146, 0);
    Put16(want, 148, 0);
    Put16(want, 150, 3);
    for (uint32_t k = 0; k < 92; ++k) Put16(want, 152 + 2 * k, k == 0 ? 35 : 0);
    want[1752] = 0xF7;
    for (uint32_t j = 0; j < 4; ++j) want[2008 + j] = j == 2 ? 1 : 0;
    EXPECT_EQ(std::vector<uint8_t>(p, p + 2012), want);
    EXPECT_TRUE(std::all_of(p + 2012, p + 2048, [](uint8_t v) { return v == 0x00; }));
    EXPECT_EQ(std::vector<uint8_t>(p + 2048, p + 2112), SpareOf(p, 0x00));
    EXPECT_EQ(p[2048 + 8], 0x00);
    EXPECT_EQ(LE32(p + 140), 3u);  // status byte 0 good

    // Image pages as they are; an erased one is not programmed.
    std::vector<uint8_t> img(size_t(3) * 128 * 2112, 0xFF);
    for (size_t i = 0; i < 2112; ++i) img[size_t(2) * 128 * 2112 + i] = uint8_t(i);
    fx.ImageSet(img);
    fx.WindowBlocks(0, 3);
    EXPECT_EQ(fx.PageGet(1, 5).ForSocket(0), nullptr);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(2, 0).ForSocket(0), 2, 0));
}

TEST(PocketMory, ABadFirstBlockOfABankFailsTheSocket) {
    SchemeFixture fx;
    Area small[7] = {{2, 9, 4},     {10, 19, 8},   {20, 29, 4},   {30, 99, 60},
                     {100, 107, 8}, {108, 199, 0}, {200, 255, 50}};
    Build(fx, 0x01000000, small);
    fx.BadBlocksSet(0, {512});
    fx.Host().FailPolicySet([](const sim::SimHost::FailReport&) -> uint8_t { return 0; });
    EXPECT_EQ(fx.Scan(), 1);
    EXPECT_TRUE(fx.EventLogHas("System block is bad, 512 bad block in socket 4 \n"));
}

TEST(PocketMory, LayoutsAndDevicesItCannotServeAreRefused) {
    struct Case {
        const char* what;
        uint32_t pages;
        int area;  // index changed, -1 none
        Area changed;
        const char* message;
    };
    const Case cases[] = {
        {"64 pages a block",
         64,
         -1,
         {},
         "The PocketMory layout needs pages of at least 2012 main bytes "
         "and 127 pages a block, the device has 2048 and 64"},
        {"an end beyond the device",
         128,
         6,
         {200, 1025, 700},
         "Partition End Address exceeds device size."},
        {"areas out of order",
         128,
         2,
         {20, 29, 40},
         "Unexpected setting for BB: PocketMory areas: an area "
         "starts before the one below it ends"},
        {"area 5 over 8 blocks",
         128,
         5,
         {109, 199, 0},
         "Unexpected setting for BB: PocketMory areas: "
         "area 5 spans more than 8 blocks"},
        {"area 6 over 800 blocks",
         128,
         6,
         {950, 1023, 70},
         "Unexpected setting for BB: PocketMory areas: "
         "area 6 spans more than 800 blocks"},
        {"area 7 longer than its blocks",
         128,
         6,
         {200, 1023, 900},
         "Unexpected setting for BB: PocketMory "
         "areas: area 7 is longer than its blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Geometry(fx);
        fx.geometry.pages_per_blk = c.pages;
        Area a[7];
        std::copy(kAreas, kAreas + 7, a);
        if (c.area >= 0) a[c.area] = c.changed;
        AreasSet(fx, a, 0);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}
