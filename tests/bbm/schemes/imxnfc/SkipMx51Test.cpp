// The i.MX51 boot-block skip scheme (177) at the scheme level on its own
// geometry, 4096 + 224-byte pages: the boot block patched per socket with
// the 8-bit BCH parity of its first two chunks worked out here, the top
// four blocks, the BADT table page, the special-mark list, the mark-offset
// setting and the refusals; on this system's 2048 + 64-byte pages it
// refuses at Initialize.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tests/bbm/schemes/imxnfc/Mx51BchRef.h"
#include "tests/support/NthGood.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 177;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
constexpr uint32_t kPage = 4096 + 224;
constexpr uint32_t kBoot = 4 * kPage;

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// Byte of data-stream offset o: the second chunk's data follow the first
// chunk's 26 bytes of parity and spare.
uint32_t At(uint32_t o) { return o <= 512 ? o : o + 26; }

struct Entry {
    uint32_t kind, block;
};
// The table page's block is 55: the last entry followed by a zero block
// (blocks 12, 30, 0, 55, 0 after the first).
const std::vector<Entry> kEntries = {{4, 126}, {1, 12}, {2, 30}, {0xFF, 0}, {3, 55}, {0xFF, 0}};

struct Dev {
    uint32_t blocks = 128, maxBad = 6;
    std::vector<Entry> entries = kEntries;
    bool signature = true;
    bool badt = true;  // the image's table page starts with BADT
};

void Mx51Device(SchemeFixture& fx, const Dev& d) {
    fx.geometry.dev_blocks = fx.geometry.img_blocks = d.blocks;
    fx.geometry.pages_per_blk = 16;
    fx.geometry.page_size = 4096;
    fx.geometry.spare_size = 224;
    fx.geometry.blk_bad_max = d.maxBad;
    std::vector<uint8_t> img(size_t(d.blocks) * fx.geometry.BlockBytes());
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t((i * 11) ^ (i >> 12) ^ (i >> 19));
    uint8_t* boot = &img[fx.PageOffset(d.blocks - 4, 0)];
    const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    if (d.signature) std::memcpy(boot, sig, 4);
    for (size_t j = 0; j < 16; ++j) {
        const Entry e = j < d.entries.size() ? d.entries[j] : Entry{0xFF, 0};
        PutLE32(boot + At(96 + 48 * uint32_t(j) + 4), e.kind);
        PutLE32(boot + At(96 + 48 * uint32_t(j) + 8), e.block);
    }
    if (d.badt) std::memcpy(&img[fx.PageOffset(55, 0)], "BADT", 4);
    fx.ImageSet(img);
}

uint32_t TopOf(const std::set<uint32_t>& bad, uint32_t blocks, uint32_t l) {
    uint32_t n = blocks - 1 - l;
    for (uint32_t b = blocks; b-- > 0;) {
        if (bad.count(b)) continue;
        if (n-- == 0) return b;
    }
    return kNoBlock;
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

}  // namespace

TEST(SkipMx51, RefusesThisSystemsPages) {
    SchemeFixture fx;
    const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kOutsideImage);
    EXPECT_EQ(e.file, "BBMgr_Skip_MX51");
    EXPECT_NE(fx.DebugOutput().find(
                  "BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n"),
              std::string::npos);
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
}

TEST(SkipMx51, BootBlockPerSocketWithFreshBchParityOnTheTopFourBlocks) {
    SchemeFixture fx;
    const Dev d;
    Mx51Device(fx, d);
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{3, 20}, {127}, {}, {12, 125}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, d.blocks);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const std::vector<uint32_t> b(bad[s].begin(), bad[s].end());
        auto phys = [&](uint32_t l) {
            return l >= d.blocks - 4 ? TopOf(bad[s], d.blocks, l)
                                     : testsupport::NthGood(b, l, d.blocks);
        };
        for (uint32_t l : {0u, 12u, 30u, 55u, 121u}) EXPECT_EQ(fx.Physical(s, l), phys(l)) << l;
        for (uint32_t l = 122; l < 124; ++l) EXPECT_EQ(fx.Physical(s, l), kNoBlock) << l;
        for (uint32_t l = 124; l < 128; ++l) EXPECT_EQ(fx.Physical(s, l), phys(l)) << l;
        std::vector<uint8_t> want(kBoot);
        for (uint32_t i = 0; i < kBoot; ++i)
            want[i] = fx.ImageByte(fx.PageOffset(d.blocks - 4, 0) + i);
        const uint8_t tag[4] = {0x02, 0x00, 0x00, 0xCB};
        std::memcpy(&want[40], tag, 4);
        PutLE32(&want[52], phys(d.blocks - d.maxBad - 4));
        PutLE32(&want[56], 1);
        PutLE32(&want[60], 1);
        PutLE32(&want[68], uint32_t(b.size()));
        for (size_t j = 0; j < kEntries.size(); ++j)
            if (kEntries[j].kind != 0xFF)
                PutLE32(&want[At(96 + 48 * uint32_t(j) + 8)], phys(kEntries[j].block));
        for (uint32_t c = 0; c < 2; ++c) {
            const std::vector<uint8_t> p = mx51ref::Parity(&want[538 * c], 524, 8);
            std::copy(p.begin(), p.end(), want.begin() + 538 * c + 524);
        }
        for (uint32_t top = d.blocks - 4; top < d.blocks; ++top) {
            for (uint32_t p = 0; p < 4; ++p) {
                const PageData pd = fx.PageGet(top, p);
                ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SKT);
                ASSERT_EQ(Bytes(pd.ForSocket(s), kPage), Bytes(&want[p * kPage], kPage))
                    << top << " " << p;
            }
            EXPECT_TRUE(fx.PageIs(fx.PageGet(top, 4).ForSocket(s), top, 4));
        }
    }
    // Flags: the reserve below block N - 4 is left out, N - 4 keeps the
    // host's flag.
    for (uint32_t b = 0; b < d.blocks; ++b)
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), (b < 119 || b >= 124) ? 1 : 0) << b;
}

TEST(SkipMx51, TablePageListsEachSocketsBadBlocks) {
    SchemeFixture fx;
    Mx51Device(fx, Dev());
    fx.Construct(kId);
    const std::set<uint32_t> bad[4] = {{3, 20}, {}, {0 + 7}, {}};
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 128);
    const PageData pd = fx.PageGet(55, 0);
    ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        std::vector<uint8_t> want(kPage);
        for (uint32_t i = 0; i < kPage; ++i) want[i] = fx.ImageByte(fx.PageOffset(55, 0) + i);
        if (!bad[s].empty()) {
            PutLE32(&want[4], uint32_t(bad[s].size()));
            uint32_t e = 0;
            for (uint32_t b : bad[s]) PutLE32(&want[8 + 4 * e++], b);
            const std::vector<uint8_t> p = mx51ref::Parity(want.data(), 524, 8);
            std::copy(p.begin(), p.end(), want.begin() + 524);
        }
        EXPECT_EQ(Bytes(pd.ForSocket(s), kPage), want);
    }
    EXPECT_TRUE(fx.PageIs(fx.PageGet(55, 1).ForSocket(0), 55, 1));
    EXPECT_TRUE(fx.Host().FailReports().empty());
}

TEST(SkipMx51, ATablePageWithoutItsSignatureFailsTheSocketsWithBadBlocks) {
    SchemeFixture fx;
    Dev d;
    d.badt = false;
    Mx51Device(fx, d);
    fx.Construct(kId);
    fx.BadBlocksSet(2, {9});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 128);
    fx.PageGet(55, 0);
    EXPECT_TRUE(fx.EventLogHas("BBT Signature is not correct in SKT2"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x4);
}

TEST(SkipMx51, ASocketWhoseListDoesNotFitTheTablePageFails) {
    for (uint32_t count : {129u, 130u}) {
        SCOPED_TRACE(count);
        SchemeFixture fx;
        Dev d;
        d.blocks = 256;
        d.maxBad = 200;
        d.entries = {{1, 12}, {2, 55}};
        Mx51Device(fx, d);
        fx.Construct(kId);
        std::set<uint32_t> bad;
        for (uint32_t b = 60; b < 60 + count; ++b) bad.insert(b);
        fx.BadBlocksSet(1, bad);
        ASSERT_EQ(fx.Scan(), 0);
        const bool fails = count > 129;
        EXPECT_EQ(fx.EventLogHas("Too many bad blocks (130) for the BBT page on Skt3"), fails);
        EXPECT_EQ(fx.Host().FailReports().size(), fails ? 1u : 0u);
        if (fails) continue;
        fx.WindowBlocks(0, d.blocks);
        const uint8_t* pg = fx.PageGet(55, 0).ForSocket(1);
        EXPECT_EQ(pg[4], 129);
        EXPECT_EQ(pg[8 + 4 * 128], 60 + 128);
    }
}

TEST(SkipMx51, MarkOffsetAndSpecialMarks) {
    struct Case {
        uint32_t pageWords;
        int offset;  // "Bad Block Marker Offset", -1 absent
        uint32_t valid;
        uint32_t markOffset;
        uint32_t error;
    };
    const Case cases[] = {{4096, -1, 0, 0, 0},  {4096, 0, 1, 0, 0},     {4096, 2, 0, 96, 0},
                          {4096, 3, 1, 183, 0}, {4096, 1, 1, 0, 0},     {2048, 2, 0, 0, 553},
                          {2048, 0, 0, 0, 553}, {4096, 199, 1, 0, 553}, {4096, 198, 1, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageWords) + " " + std::to_string(c.offset));
        SchemeFixture fx;
        Mx51Device(fx, Dev());
        fx.geometry.page_size = c.pageWords;
        if (c.offset >= 0) fx.Set("Bad Block Marker Offset", uint32_t(c.offset));
        fx.Set("Special BB Mark Valid", c.valid);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, c.error);
        if (c.error != 0) continue;
        EXPECT_EQ(fx.MarkOffset(), c.markOffset);
        ASSERT_TRUE(fx.Scheme()->HasSpecialBBmark());
        const int16_t* t = fx.Scheme()->GetSpecialBBmark();
        for (int i = 0; i < 200; ++i) {
            const bool marked = i == 0 || (c.valid != 0 && i == c.offset);
            EXPECT_EQ(t[i], i == 199 ? 15 : marked ? 3 : 0) << i;
        }
    }
}

TEST(SkipMx51, RefusedAtInitialize) {
    struct Case {
        const char* what;
        Dev dev;
        uint32_t workSpace;
        uint32_t code;
        const char* text;
    };
    Dev noSig;
    noSig.signature = false;
    Dev farEntry;
    farEntry.entries = {{1, 12}, {2, 128}};
    const Case cases[] = {
        {"signature", noSig, 0, 40, ""},
        {"entry past the device", farEntry, 0, 553,
         "Unexpected setting for BB: boot block entry 1 names block 128 of 128"},
        {"work space", Dev(), 5 * kBoot - 1, 545,
         "Work Space not large enough: 86399 bytes, need 86400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Mx51Device(fx, c.dev);
        if (c.workSpace != 0) fx.Host().WorkSpaceSizeSet(c.workSpace);
        const ProgAPIError e = ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(fx.EventLogHas("Wrong DPS Signature in data file"), !c.dev.signature);
    }
}
