// Scheme 75: the table pages with the ST spare code over the 4-byte-reversed
// table, where the two tables go, the read-back of old tables (main, mirror,
// a table that lists its own block), the block-head tables KFS0 and KFS1
// (their words, check word and pages), and the block-head settings refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::LayoutSet;
using qmptest::Part;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kZimg = 75;

using Bytes = std::vector<uint8_t>;

Bytes At(const uint8_t* p, uint32_t from, uint32_t n) { return Bytes(p + from, p + from + n); }
uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

const std::vector<Part> kLayout = {{0, 99, 90}, {100, 199, 90}, {200, 2047, 1800}};

void Start(SchemeFixture& fx, int socket, const std::set<uint32_t>& bad) {
    LayoutSet(fx, kLayout);
    fx.Construct(kZimg);
    fx.BadBlocksSet(socket, bad);
    ASSERT_EQ(fx.Scan(), 0);
}

// The table page of a socket with these bad blocks, from the layout's rules.
Bytes TablePage(const std::set<uint32_t>& bad, bool main) {
    Bytes pg(2112, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    for (uint32_t c = 0; c < 4; ++c) {
        // The controller's code of the sector read in reversed 4-byte groups.
        Bytes z(pg.begin() + 512 * c, pg.begin() + 512 * c + 512);
        for (uint32_t i = 0; i < 512; i += 4) std::reverse(z.begin() + i, z.begin() + i + 4);
        uint8_t* spare = &pg[2048 + 16 * c];
        ecc::stm_ecc_gen(z.data(), 512, spare, spare + 6);
        spare[3] = 0x41, spare[4] = 0x46, spare[5] = 0x4D;
    }
    const Bytes sig = main ? Bytes{0x42, 0x62, 0x74, 0x30} : Bytes{0x31, 0x74, 0x62, 0x42};
    std::copy(sig.begin(), sig.end(), pg.begin() + 2056);
    pg[2060] = 0x01;
    return pg;
}

// One page as the scan hands it over: a 16-bit element per bus word.
std::vector<uint16_t> ReadBack(const Bytes& page) {
    return std::vector<uint16_t>(page.begin(), page.end());
}

}  // namespace

TEST(GapZimg, TablePagesWithTheSpareCode) {
    SchemeFixture fx;
    Start(fx, 1, {0, 9});
    fx.WindowBlocks(2046, 2);
    for (uint32_t block : {2046u, 2047u}) {
        const auto d = fx.PageGet(block, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(
                At(d.ForSocket(s), 0, 2112),
                TablePage(s == 1 ? std::set<uint32_t>{0, 9} : std::set<uint32_t>{}, block == 2047))
                << "socket entry " << s;
        EXPECT_TRUE(fx.PageIs(fx.PageGet(block, 1).data[0], block, 1));
    }
    // The layout's own check values: erased sectors, and block 0 alone bad.
    const uint8_t* p = fx.PageGet(2047, 0).ForSocket(0);
    EXPECT_EQ(At(p, 2048, 7), (Bytes{0x00, 0x00, 0x00, 0x41, 0x46, 0x4D, 0x00}));
    fx.Release();
}

TEST(GapZimg, BlockZeroAloneBadGivesTheCheckValue) {
    SchemeFixture fx;
    Start(fx, 2, {0});
    fx.WindowBlocks(2047, 1);
    const uint8_t* q = fx.PageGet(2047, 0).ForSocket(2);
    EXPECT_EQ(q[0], 0xFC);
    EXPECT_EQ(At(q, 2048, 7), (Bytes{0x00, 0x00, 0x0C, 0x41, 0x46, 0x4D, 0x00}));
}

TEST(GapZimg, TablesOnTheTwoHighestGoodBlocks) {
    struct Case {
        std::set<uint32_t> bad;
        uint32_t main, mirror;
        int lines;
    };
    const Case cases[] = {
        {{}, 2047, 2046, 0}, {{2046, 2047}, 2045, 2044, 0}, {{2045, 2046, 2047}, 2044, 2043, 2}};
    for (const Case& c : cases) {
        SchemeFixture fx;
        Start(fx, 3, c.bad);
        EXPECT_EQ(fx.Physical(3, 2047), c.main);
        EXPECT_EQ(fx.Physical(3, 2046), c.mirror);
        int lines = 0;
        for (const auto& l : fx.EventLog())
            lines += l == "Dut 3 BB in the BBT area exceed 2, cause BBT to block 2043\n";
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(fx.Host().FailReports().size(), size_t(c.lines));
        for (const auto& r : fx.Host().FailReports()) {
            EXPECT_EQ(r.op, 3u);
            EXPECT_EQ(r.address, 2047u);
            EXPECT_EQ(r.data, 2043u);
        }
        uint32_t physical[4];
        EXPECT_EQ(fx.Scheme()->GetPreProgBlock(0, physical), 2047);
        EXPECT_EQ(physical[3], c.main);
        EXPECT_EQ(fx.Scheme()->GetPreProgBlock(1, physical), 2046);
    }
}

TEST(GapZimg, OldTablesMainFirstThenTheMirror) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout);
    fx.Construct(kZimg);
    fx.ActiveDUTMaskSet(0x3);
    auto page = [](const std::set<uint32_t>& bad, bool main) {
        return ReadBack(TablePage(bad, main));
    };
    std::vector<uint16_t> main0 = page({7}, true), erased = ReadBack(Bytes(2112, 0xFF));
    std::vector<uint16_t> mirror1 = page({9}, false), main1 = page({11}, true);
    // Index 0: socket 0's main table, socket 1's main table is gone.
    fx.Scheme()->BB_InitialHandleBBMark();
    uint16_t* first[4] = {main0.data(), erased.data(), nullptr, nullptr};
    EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(0, first), 1);
    // Index 1: socket 1 through its mirror; socket 0's mirror is passed over.
    // The scan goes on to the mark pages.
    uint16_t* second[4] = {mirror1.data(), mirror1.data(), nullptr, nullptr};
    EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(1, second), 1);
    std::vector<uint8_t> map(2048, 0);
    ASSERT_TRUE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[7], 0x1);
    EXPECT_EQ(map[9], 0x2);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    // Both main tables found at index 0: the scan goes on to the mark pages,
    // where an erased mark leaves a block good and a marked one bad.
    fx.Scheme()->BB_InitialHandleBBMark();
    uint16_t* both[4] = {main0.data(), main1.data(), nullptr, nullptr};
    EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(0, both), 1);
    std::vector<uint16_t> marked = erased;
    marked[2048] = 0x00;
    uint16_t* marks[4] = {erased.data(), marked.data(), nullptr, nullptr};
    EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(4 + 2 * 30, marks), 1);  // block 30 page 0
    // A table page in the mark scan: its code byte at spare byte 0 is the
    // scheme's own, not a mark; the block is the scheme's to judge.
    uint16_t* tables[4] = {main0.data(), main0.data(), nullptr, nullptr};
    EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(4 + 2 * 2047, tables), 1);
    ASSERT_TRUE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[30], 0x2);
    EXPECT_EQ(map[2047], 0x0);
    EXPECT_EQ(fx.Scheme()->BB_OwnPagesMask(2047), 0x3);
    EXPECT_EQ(fx.Scheme()->BB_OwnPagesMask(30), 0x0);
    // Without a table on any socket the mark pages end the scan.
    fx.Scheme()->BB_InitialHandleBBMark();
    EXPECT_EQ(fx.Scheme()->BB_OwnPagesMask(2047), 0x0);
    uint16_t* none[4] = {erased.data(), erased.data(), nullptr, nullptr};
    EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(4, none), 0);
    // Bad blocks 2046 and 2047 put a socket's tables on 2045 and 2044: the
    // scan finds them there (index 2, block 2045); a socket that has its
    // table already passes a lower one over.
    fx.Scheme()->BB_InitialHandleBBMark();
    uint16_t* top[4] = {main0.data(), erased.data(), nullptr, nullptr};
    fx.Scheme()->BB_TableAnalyzeResult(0, top);
    uint16_t* gone[4] = {erased.data(), erased.data(), nullptr, nullptr};
    fx.Scheme()->BB_TableAnalyzeResult(1, gone);
    uint16_t* lower[4] = {main1.data(), main1.data(), nullptr, nullptr};
    EXPECT_EQ(fx.Scheme()->BB_TableAnalyzeResult(2, lower), 1);
    ASSERT_TRUE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(map[7], 0x1);
    EXPECT_EQ(map[11], 0x2);
    EXPECT_TRUE(fx.Host().FailReports().empty());
    // A fresh device beside a programmed one fails.
    fx.Scheme()->BB_InitialHandleBBMark();
    uint16_t* mixed[4] = {main0.data(), erased.data(), nullptr, nullptr};
    fx.Scheme()->BB_TableAnalyzeResult(0, mixed);
    uint16_t* mixedMirror[4] = {erased.data(), erased.data(), nullptr, nullptr};
    fx.Scheme()->BB_TableAnalyzeResult(1, mixedMirror);
    ASSERT_TRUE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
    EXPECT_TRUE(fx.EventLogHas("Fresh and Reprogram devices are mixed 0"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 0x2);
    EXPECT_EQ(fx.Host().FailReports()[0].address, 0x4242u);
}

TEST(GapZimg, TableThatListsItsOwnBlockFollowsTheDebugLevel) {
    for (uint32_t level : {0u, 1u, 2u}) {
        SCOPED_TRACE(level);
        SchemeFixture fx;
        LayoutSet(fx, kLayout);
        fx.Construct(kZimg);
        fx.ActiveDUTMaskSet(0x1);
        fx.Set("Debug Messages in Eventlog", level);
        fx.Host().BlockFlagSet(1, 2047, 1);
        fx.Host().BlockFlagsUpdate();
        std::vector<uint16_t> own = ReadBack(TablePage({2047}, true));
        fx.Scheme()->BB_InitialHandleBBMark();
        uint16_t* pages[4] = {own.data(), nullptr, nullptr, nullptr};
        fx.Scheme()->BB_TableAnalyzeResult(0, pages);
        std::vector<uint8_t> map(2048, 0);
        ASSERT_TRUE(fx.Scheme()->BB_GetBadBlockInfo(map.data()));
        EXPECT_EQ(map[2047], 0);
        const int want = level == 1 ? 0 : 1;
        EXPECT_EQ(fx.Host().FlagGet(1, 2047), want);
        EXPECT_EQ(fx.Host().FlagGet(0, 2047), level == 1 ? 0 : 1);
        const std::string text = std::string("BBmark found: s:4 b:2047 i:0, ") +
                                 (level == 1 ? "Disabling" : "Enabling") +
                                 " Erase & Program for BBTABLE block.";
        EXPECT_EQ(fx.EventLogHas(text), level != 0);
    }
}

TEST(GapZimg, CheckWordValues) {
    const uint32_t w1[4] = {1, 0, 0, 0};
    EXPECT_EQ(ecc::Crc32WordCheck(w1, 4), 0x5F763071u);
    std::vector<uint32_t> table(32767, 0);
    EXPECT_EQ(ecc::Crc32WordCheck(table.data(), table.size()), 0xEF433FF2u);
    table[0] = 1;
    EXPECT_EQ(ecc::Crc32WordCheck(table.data(), table.size()), 0x6EC7E792u);
    table[0] = 0x100, table[1] = 0, table[2] = 1, table[3] = 2;
    EXPECT_EQ(ecc::Crc32WordCheck(table.data(), table.size()), 0x64C2502Au);
    const uint8_t six[6] = {};
    EXPECT_EQ(ecc::crc32word(six, 6), 0xFFFFFFFFu);
}

TEST(GapZimg, BlockHeadTablesOfTheMaps) {
    SchemeFixture fx;
    LayoutSet(fx, kLayout);
    fx.Set("ZIMG: SwVersion", 1);
    fx.Set("ZIMG: TotalBlocks", 2);
    fx.Construct(kZimg);
    for (uint32_t b : {100u, 101u, 102u, 200u, 201u, 202u})
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, b), 1);
    fx.BadBlocksSet(1, {101});
    ASSERT_EQ(fx.Scan(), 0);
    // KFS0 on partition 2's first three logical blocks: physical 100, 102, 103.
    EXPECT_EQ(fx.Physical(1, 101), 102u);
    EXPECT_EQ(fx.Physical(1, 102), 103u);
    fx.WindowBlocks(100, 3);
    for (int s : {0, 1}) {
        SCOPED_TRACE(s);
        Bytes table;
        for (uint32_t p = 0; p < 64; ++p) {
            const auto d = fx.PageGet(101, p);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            const uint8_t* pg = d.ForSocket(s);
            table.insert(table.end(), pg, pg + 2048);
            // The spare code of the sector as programmed.
            if (p == 0) {
                uint8_t code[3], lp;
                ecc::stm_ecc_gen(pg, 512, code, &lp);
                EXPECT_EQ(At(pg, 2048, 7),
                          (Bytes{code[0], code[1], code[2], 0x41, 0x46, 0x4D, lp}));
            }
        }
        EXPECT_EQ(LE32(&table[0]), 1u);
        // Logical 103 and 104 from logical 100: 4 and 5 blocks on, 3 and 4 without the bad block.
        EXPECT_EQ(LE32(&table[4]), s == 1 ? 4u : 3u);
        EXPECT_EQ(LE32(&table[8]), s == 1 ? 5u : 4u);
        std::vector<uint32_t> words(32767);
        for (uint32_t i = 0; i < words.size(); ++i) words[i] = LE32(&table[4 * i]);
        EXPECT_EQ(LE32(&table[4 * 32767]), ecc::Crc32WordCheck(words.data(), words.size()));
    }
}

TEST(GapZimg, DefaultBlockHeadTablesAndTheirPages) {
    SchemeFixture fx;
    Start(fx, 1, {});
    fx.Set("ZIMG: SwVersion", 1);
    fx.WindowBlocks(200, 3);
    for (uint32_t block : {200u, 201u, 202u}) {
        // KFS1 of version 0, no entries: zeros and the check word of zeros.
        EXPECT_EQ(At(fx.PageGet(block, 0).ForSocket(0), 0, 4), Bytes(4, 0));
        EXPECT_EQ(At(fx.PageGet(block, 63).ForSocket(0), 2044, 4), (Bytes{0xF2, 0x3F, 0x43, 0xEF}));
    }
}

TEST(GapZimg, BlockHeadSettingsThatCannotBeHonouredAreRefused) {
    struct Case {
        const char* what;
        const char* name;
        uint32_t value;
    };
    const Case cases[] = {
        {"partition 0", "ZIMG: BlockHeadStartPartition", 0},
        {"partition 16", "ZIMG: BlockHeadStartPartition", 16},
        {"a partition whose successor is not in use", "ZIMG: BlockHeadStartPartition", 3},
        {"more entries than the table holds", "ZIMG: TotalBlocks", 32767},
        {"entries past the device", "ZIMG: TotalBlocks", 1846},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        LayoutSet(fx, kLayout);
        fx.Set(c.name, c.value);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(kZimg); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message.rfind("Unexpected setting for BB: ZIMG: ", 0), 0u) << e.message;
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
}
