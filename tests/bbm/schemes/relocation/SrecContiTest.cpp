// "BBM SREC CONTI" (344) at scheme level: the free-pool walk (bad pool blocks
// passed over, blocks the host does not want left out, a socket whose pool
// runs out failed), the record table of block 0 byte for byte, the page
// data of block 0, of pool blocks and of erase-mark blocks, and the settings
// refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kId = 344;
constexpr uint32_t kNone = 0xFFFFFFFFu;

void Settings(SchemeFixture& fx, const std::vector<uint32_t>& pool, uint32_t eraseMark = 0,
              uint32_t allowed = 0) {
    fx.Set("FreePoolBlks MAX", uint32_t(pool.size()));
    for (size_t j = 0; j < pool.size(); ++j) fx.Set("FreePoolBlks " + std::to_string(j), pool[j]);
    for (int k = 0; k < 5; ++k) fx.Set("onfi_id " + std::to_string(k), 0xFF);
    fx.Set("Erase mark programming - Conti", eraseMark);
    fx.Set("Bad block allowed per chip-Conti", allowed);
}

// The record of a block: its number and parity low byte first, two zeros.
std::vector<uint8_t> Record(uint32_t block) {
    const uint32_t p = ecc::SrecRecordParity(uint16_t(block));
    return {uint8_t(block),   uint8_t(block >> 8), uint8_t(p), uint8_t(p >> 8),
            uint8_t(p >> 16), uint8_t(p >> 24),    0x00,       0x00};
}

// Block 0's page 0: the records, 0xFF, the spare marks.
std::vector<uint8_t> TablePage(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> p(2112, 0xFF);
    for (size_t i = 0; i < records.size(); ++i)
        std::copy(records[i].begin(), records[i].end(), p.begin() + 8 * i);
    std::fill(p.begin() + 2048 + 12, p.begin() + 2048 + 16, 0x0F);
    std::fill(p.begin() + 2048 + 28, p.begin() + 2048 + 32, 0x50);
    return p;
}

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

}  // namespace

TEST(SrecConti, Registration) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(kId, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "BBM SREC CONTI");
}

// The records of the blocks whose codes are known outright.
TEST(SrecConti, RecordVectors) {
    SchemeFixture fx;
    Settings(fx, {2040, 2041, 2042, 2043});
    fx.Construct(kId);
    fx.BadBlocksSet(2, {0, 5, 100, 1000});
    ASSERT_EQ(fx.Scan(), 0);  // block 0 fails the socket; the table is still built
    fx.WindowBlocks(0, 1);
    const testsupport::PageData d = fx.PageGet(0, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const std::vector<std::vector<uint8_t>> records = {
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0x05, 0x00, 0x39, 0xCD, 0xF7, 0xB7, 0x00, 0x00},
        {0x64, 0x00, 0x22, 0x23, 0x27, 0x15, 0x00, 0x00},
        {0xE8, 0x03, 0x22, 0x34, 0x6D, 0x49, 0x00, 0x00},
    };
    EXPECT_EQ(Bytes(d.data[2], 2112), TablePage(records));
    EXPECT_EQ(Bytes(d.data[0], 2112), TablePage({}));
}

TEST(SrecConti, FreePoolWalk) {
    struct Case {
        const char* what;
        std::vector<uint32_t> pool;
        std::set<uint32_t> bad;
        std::set<uint32_t> unwanted;                     // program flag 0
        std::vector<std::pair<uint32_t, uint32_t>> map;  // besides the identity
        bool fails;
    };
    const Case cases[] = {
        {"bad blocks 7 and a pool block",
         {2040, 2041, 2042},
         {7, 2040},
         {},
         {{7, 2041}, {2040, 2042}, {2041, kNone}, {2042, kNone}},
         false},
        {"a block the host does not want",
         {2040, 2041},
         {9, 11},
         {9},
         {{9, kNone}, {11, 2040}, {2040, kNone}},
         false},
        // Pool block 10 is bad and wanted itself: the pool is used up.
        {"the pool runs out", {10, 11}, {5, 10}, {}, {{5, 11}, {10, kNone}, {11, kNone}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Settings(fx, c.pool);
        fx.Construct(kId);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), 2048u);
        for (uint32_t b : c.unwanted) fx.Host().BlockFlagSet(1, b, 0);
        fx.BadBlocksSet(1, c.bad);
        ASSERT_EQ(fx.Scan(), 0);
        for (uint32_t b = 0; b < 2048; ++b) {
            uint32_t want = b;
            for (const auto& [from, to] : c.map)
                if (from == b) want = to;
            ASSERT_EQ(fx.Physical(1, b), want) << "block " << b;
            ASSERT_EQ(fx.Physical(0, b), b) << "block " << b;
        }
        EXPECT_EQ(fx.EventLogHas("No free pool block left for bad block 10 on DUT3 \n"), c.fails);
        EXPECT_EQ(fx.Host().FailReports().size(), c.fails ? 1u : 0u);
        // Every listed block has its record, wanted or not.
        std::vector<std::vector<uint8_t>> records;
        for (uint32_t b : c.bad) records.push_back(Record(b));
        fx.WindowBlocks(0, 1);
        EXPECT_EQ(Bytes(fx.PageGet(0, 0).data[1], 2112), TablePage(records));
        // A block with no place on socket entry 1 is left out there alone.
        const uint32_t left = c.map[0].second == kNone ? c.map[0].first : c.map.back().first;
        fx.WindowBlocks(left, 1);
        const testsupport::PageData d = fx.PageGet(left, 3);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_EQ(d.data[1], nullptr);
        for (int s : {0, 2, 3}) EXPECT_TRUE(fx.PageIs(d.data[s], left, 3));
    }
}

// Block 0: page 0 is the table of each socket, no other page is programmed.
TEST(SrecConti, BlockZeroPages) {
    SchemeFixture fx;
    Settings(fx, {2040});
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 2);
    for (uint32_t page : {1u, 2u, 63u}) {
        const testsupport::PageData d = fx.PageGet(0, page);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) EXPECT_EQ(d.data[s], nullptr) << page;
    }
    const testsupport::PageData d = fx.PageGet(1, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_TRUE(fx.PageIs(d.data[0], 1, 0));
}

// With erase-mark programming on, a block of the erase-mark page and erased
// pages is programmed as that page alone; a block that differs anywhere is
// the image's.
TEST(SrecConti, EraseMarkBlocks) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 8;
    const size_t blockBytes = size_t(fx.geometry.BlockBytes());
    std::vector<uint8_t> img(8 * blockBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = uint8_t(i * 7 + i / 2112);
    std::vector<uint8_t> marked(2112, 0xFF);
    std::fill(marked.begin() + 2048 + 12, marked.begin() + 2048 + 16, 0x0F);
    for (uint32_t b : {3u, 4u}) {
        std::fill(img.begin() + b * blockBytes, img.begin() + (b + 1) * blockBytes, 0xFF);
        std::copy(marked.begin(), marked.end(), img.begin() + b * blockBytes);
    }
    img[4 * blockBytes + 5 * 2112 + 100] = 0x00;
    fx.ImageSet(img);
    Settings(fx, {2040}, 1);
    fx.Construct(kId);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 8);
    const testsupport::PageData p0 = fx.PageGet(3, 0);
    EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_SHARED);
    EXPECT_EQ(Bytes(p0.data[0], 2112), marked);
    for (uint32_t page : {1u, 63u}) {
        const testsupport::PageData d = fx.PageGet(3, page);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) EXPECT_EQ(d.ForSocket(s), nullptr);
    }
    for (uint32_t page : {0u, 1u, 5u}) EXPECT_TRUE(fx.PageIs(fx.PageGet(4, page).data[0], 4, page));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(2, 0).data[0], 2, 0));
    // The marks hold for the job: verify asks again.
    EXPECT_EQ(fx.PageGet(3, 1).data[0], nullptr);
    const ProgAPIError e = testsupport::ErrorOf([&] { fx.PageGet(5, 2); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "shouldn't reach here!\n");
}

// A socket with more listed bad blocks than the pool has blocks fails alone,
// with nothing programmed on it; one with exactly as many passes.
TEST(SrecConti, TooManyBadBlocksForThePoolFailTheirSocketAlone) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 12;
    Settings(fx, {2040, 2041});
    fx.Construct(kId);
    fx.BadBlocksSet(1, {4, 5});
    fx.BadBlocksSet(3, {4, 5, 6});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("too many bad blocks to fill in FreePoolBlk!\n"));
    EXPECT_TRUE(fx.EventLogHas("3 bad blocks on DUT1, the free pool has 2 blocks \n"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 3);
    EXPECT_EQ(fx.Physical(1, 4), 2040u);
    EXPECT_EQ(fx.Physical(1, 5), 2041u);
    for (uint32_t b : {0u, 3u, 4u, 11u}) EXPECT_EQ(fx.Physical(3, b), kNone) << b;
    EXPECT_EQ(fx.Physical(0, 4), 4u);
    // A host that answers "end" makes the result 1.
    fx.Host().FailAnswerSet(0);
    EXPECT_EQ(fx.Scan(), 1);
}

// A pool block that the image programs with data of its own would lose
// them to a bad block's data: refused before anything is written. An erased
// image block or a block past the image may serve.
TEST(SrecConti, APoolBlockWithImageDataRefused) {
    struct Case {
        const char* what;
        std::vector<uint32_t> pool;
        std::set<uint32_t> erased;
        const char* text;  // null: accepted
    };
    const Case cases[] = {
        {"pool block 7 inside the image",
         {2040, 7, 2042, 2043},
         {},
         "Unexpected setting for BB: FreePoolBlks 1 is block 7, which the image holds data for; "
         "a pool block receives a bad block's data in place of its own"},
        {"pool block 7 erased in the image", {2040, 7, 2042, 2043}, {7}, nullptr},
        {"the last image block",
         {23},
         {},
         "Unexpected setting for BB: FreePoolBlks 0 is block 23, which the image holds data for; "
         "a pool block receives a bad block's data in place of its own"},
        {"the block after the image", {24}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 24;
        const uint64_t bb = fx.geometry.BlockBytes();
        std::vector<uint8_t> img(size_t(24 * bb));
        for (uint64_t o = 0; o < img.size(); ++o)
            img[size_t(o)] = c.erased.count(uint32_t(o / bb)) ? 0xFF : uint8_t(o * 5 + o / 2112);
        fx.ImageSet(std::move(img));
        Settings(fx, c.pool);
        if (c.text == nullptr) {
            fx.Construct(kId);
            EXPECT_EQ(fx.Host().FlagGet(1, 0), 1);
            continue;
        }
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(SrecConti, SettingsRefused) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, uint32_t>> change;
        const char* omit;
        std::vector<uint8_t> material;  // empty: none
        const char* text;
    };
    const Case cases[] = {
        {"no pool size", {}, "FreePoolBlks MAX", {}, "Missing parameter: FreePoolBlks MAX"},
        {"no erase-mark setting",
         {},
         "Erase mark programming - Conti",
         {},
         "Missing parameter: Erase mark programming - Conti"},
        {"a pool of 129",
         {{"FreePoolBlks MAX", 129}},
         nullptr,
         {},
         "Unexpected setting for BB: FreePoolBlks MAX (129) is more than the 128 blocks the free "
         "pool holds"},
        {"a pool block past the device",
         {{"FreePoolBlks 1", 2048}},
         nullptr,
         {},
         "m_FreePoolBlks exceeds device size."},
        {"a pool block given twice",
         {{"FreePoolBlks 1", 2040}},
         nullptr,
         {},
         "Unexpected setting for BB: FreePoolBlks 1 is block 2040, which FreePoolBlks 0 names "
         "already: it would receive the data of two bad blocks"},
        {"block 0 in the pool",
         {{"FreePoolBlks 0", 0}},
         nullptr,
         {},
         "Unexpected setting for BB: FreePoolBlks 0 is block 0, which holds the bad-block table"},
        {"more allowed than the pool",
         {{"Bad block allowed per chip-Conti", 3}},
         nullptr,
         {},
         "bad block allowed number is bigger than FreePoolBlk number!\n"},
        {"an identifier without a data file",
         {{"onfi_id 2", 0x2C}},
         nullptr,
         {},
         "data file contains unexpected id number!\n"},
        {"a data file of another identifier",
         {{"onfi_id 0", 0x2C}},
         nullptr,
         {0x2C, 0xDA, 0xFF, 0xFF, 0xFF},
         "data file contains unexpected id number!\n"},
        {"a short data file",
         {{"onfi_id 0", 0x2C}},
         nullptr,
         {0x2C},
         "data file contains unexpected id number!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        Settings(fx, {2040, 2041});
        for (const auto& [name, value] : c.change) fx.Set(name, value);
        if (c.omit != nullptr) fx.Host().SettingRemove(c.omit);
        if (!c.material.empty()) fx.SetData("material number", c.material);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(kId); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.text);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}

TEST(SrecConti, TheDataFileOfTheIdentifierPasses) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 4;
    Settings(fx, {2040});
    const std::vector<uint8_t> id = {0x2C, 0xDA, 0x90, 0x95, 0x06};
    for (int k = 0; k < 5; ++k) fx.Set("onfi_id " + std::to_string(k), 0x100 | id[size_t(k)]);
    fx.SetData("material number", id);
    fx.Construct(kId);
    EXPECT_EQ(fx.Host().FlagGet(1, 0), 1);
}

// Pages of 512 + 16 bytes have no place for the spare marks at 28 to 31.
TEST(SrecConti, SmallPagesRefused) {
    SchemeFixture fx;
    fx.geometry.page_size = 512;
    fx.geometry.spare_size = 16;
    fx.geometry.pages_per_blk = 32;
    fx.geometry.img_blocks = 4;
    Settings(fx, {2040});
    const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(kId); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Unexpected geometry for BB: the bad-block table page does not fit");
}
