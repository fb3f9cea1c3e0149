// Scheme 117: the signature page and the list page with their BCH codes
// (the layout's stored constants and check values), where the entries of bad
// blocks go, bad blocks beyond the table, four bad blocks in a row, the
// table block among the top four, the 16-bit swap and other pages refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::LayoutSet;
using qmptest::Range;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kL5000 = 117;

using Bytes = std::vector<uint8_t>;

Bytes At(const uint8_t* p, uint32_t from, uint32_t n) { return Bytes(p + from, p + from + n); }
// Overwrites in place and never grows the page, so `at` plus the size of `v` must stay within the
// page's 2112 bytes.
void Put(Bytes& page, uint32_t at, const Bytes& v) {
    std::copy(v.begin(), v.end(), page.begin() + at);
}

// The 7 code bytes of a chunk whose 512 data bytes are all 0xFF. They are not 0xFF themselves, so
// even an untouched chunk has to carry them.
const Bytes kErasedCode = {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80};
const Bytes kSignature = {0xBB, 0xBB, 0xAC, 0xAC};

// The list page of a socket without bad blocks.
Bytes EmptyListPage() {
    Bytes p(2112, 0xFF);
    // Each chunk is 512 data bytes plus 7 code bytes, a stride of 519: the code of chunk 2 starts
    // at 2 * 519 + 512 = 1550.
    for (uint32_t at : {512u, 1031u, 1550u, 2069u}) Put(p, at, kErasedCode);
    Put(p, 2084, kSignature);
    Put(p, 2105, {0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90});
    return p;
}

// Any change to the geometry has to come before this call, since the scheme is constructed here.
// The bad blocks must be set before the scan, which maps around them. Only logical block 2047, the
// table block, is opened for PageGet.
void Start(SchemeFixture& fx, int socket, const std::set<uint32_t>& bad) {
    LayoutSet(fx, {{0, 2047, 1990}}, 16, "SMP");
    fx.Construct(kL5000);
    fx.BadBlocksSet(socket, bad);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(2047, 1);
}

}  // namespace

TEST(GapL5000, SignaturePageIsTheSameOnEveryDevice) {
    SchemeFixture fx;
    Start(fx, 1, {});
    const auto d = fx.PageGet(2047, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
    Bytes want(2112, 0xFF);
    // This byte and the signature at 28 both lie in chunk 0, so only that chunk's code departs
    // from the erased one.
    want[3] = 0x00;
    Put(want, 28, kSignature);
    Put(want, 512, {0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0});
    for (uint32_t at : {1031u, 1550u, 2069u}) Put(want, at, kErasedCode);
    Put(want, 2105, {0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0});
    EXPECT_EQ(At(d.data[0], 0, 2112), want);
    // Pages from 2 on carry the image.
    EXPECT_TRUE(fx.PageIs(fx.PageGet(2047, 2).data[0], 2047, 2));
}

TEST(GapL5000, ListPageEntriesOfTheBadBlocks) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        // Block b has its entry at 519 * (b / 256) + 2 * (b % 256) + 1. Block 256 gives 519 + 0 +
        // 1 = 520, and block 767 gives 1038 + 510 + 1 = 1549. Four chunks of 256 entries end the
        // table at block 1023.
        std::vector<uint32_t> at;  // bytes 0x3F
        // Left empty where chunk 0's code is not compared with a constant.
        Bytes code0;               // code of chunk 0
    };
    const Case cases[] = {
        {"no bad block", {}, {}, kErasedCode},
        {"block 5", {5}, {11}, {0x52, 0x50, 0x2C, 0x07, 0x02, 0xAB, 0x70}},
        {"blocks 255 and 256: chunks 0 and 1", {255, 256}, {511, 520}, {}},
        {"blocks 767 and 768: chunks 2 and 3", {767, 768}, {1549, 1558}, kErasedCode},
        {"block 1500: beyond the table", {1500}, {}, kErasedCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Start(fx, 2, c.bad);
        const auto d = fx.PageGet(2047, 1);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        const uint8_t* p = d.ForSocket(2);
        Bytes got = At(p, 0, 2112);
        for (uint32_t at : c.at) {
            EXPECT_EQ(got[at], 0x3F) << at;
            // Put back to erased in the copy, so that whatever still differs from the empty page
            // is an unexpected byte.
            got[at] = 0xFF;
        }
        if (!c.code0.empty()) {
            EXPECT_EQ(At(p, 512, 7), c.code0);
        }
        // Apart from the entries and the codes of their chunks, an empty page.
        Bytes want = EmptyListPage();
        for (uint32_t sector = 0; sector < 4; ++sector) {
            bool touched = false;
            for (uint32_t at : c.at) touched = touched || at / 519 == sector;
            // A chunk with an entry has a different code, which is taken over from the page
            // itself; the other chunks must keep the erased code.
            if (touched) Put(want, 519 * sector + 512, At(p, 519 * sector + 512, 7));
        }
        EXPECT_EQ(got, want);
        // The list is per socket: entry 0 has no bad blocks and keeps the empty page.
        EXPECT_EQ(At(d.ForSocket(0), 0, 2112), EmptyListPage());
        EXPECT_EQ(
            fx.EventLogHas(
                "Bad block 1500 on SKT 2 is not in the bad block table (blocks 0 to 1023) \n"),
            c.bad.count(1500) == 1);
    }
}

// The table goes to the highest good block. With 2044 to 2047 bad the map still gives 2043, but
// the socket fails twice, once for the run of four and once for the table block.
TEST(GapL5000, FourBadBlocksInARowAndTheTableBlock) {
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t table;
        int fourInARow, noTableBlock;  // lines written
    };
    const Case cases[] = {
        {"three in a row", {100, 101, 102}, 2047, 0, 0},
        {"four in a row", {100, 101, 102, 103}, 2047, 1, 0},
        {"the top three bad", {2045, 2046, 2047}, 2044, 0, 0},
        {"the top four bad", {2044, 2045, 2046, 2047}, 2043, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Start(fx, 3, c.bad);
        EXPECT_EQ(fx.Physical(3, 2047), c.table);
        EXPECT_EQ(fx.Physical(0, 2047), 2047u);
        int four = 0, none = 0;
        for (const auto& line : fx.EventLog()) {
            // The log numbers sockets downward from 4, so socket entry 3 is SKT 1, while its bit
            // in the fail mask is 1 << 3 = 0x8.
            four += line == "There are 4 bad blocks straight on SKT 1 \n";
            none += line == "There is no block for the bad block table on SKT 1. \n";
        }
        EXPECT_EQ(four, c.fourInARow);
        EXPECT_EQ(none, c.noTableBlock);
        EXPECT_EQ(fx.Host().FailReports().size(), size_t(c.fourInARow + c.noTableBlock));
        for (const auto& r : fx.Host().FailReports()) EXPECT_EQ(r.dutMask, 0x8);
    }
}

TEST(GapL5000, SixteenBitBusSwapsBothPages) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    // Sizes count 16-bit words here: 1024 + 32 words are the same 2112 bytes.
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    Start(fx, 1, {5});
    // The swap exchanges the bytes of each word, so the 0x00 of byte 3 shows up at byte 2, and
    // block 5's 0x3F moves from byte 11 to 10.
    EXPECT_EQ(At(fx.PageGet(2047, 0).data[0], 2, 2), (Bytes{0x00, 0xFF}));
    EXPECT_EQ(At(fx.PageGet(2047, 1).ForSocket(1), 10, 2), (Bytes{0x3F, 0xFF}));
}

TEST(GapL5000, OtherPagesAreRefused) {
    SchemeFixture fx;
    fx.geometry.page_size = 4096;
    fx.geometry.spare_size = 128;
    LayoutSet(fx, {{0, 2047, 1990}}, 16, "SMP");
    const ProgAPIError e = RaisedBy([&] { fx.Construct(kL5000); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message.rfind("Unexpected setting for BB: the bad block table needs pages", 0), 0u);
    // The refusal comes out of the constructor before any block flag is committed.
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
}
