// The base class's shared routines, its construction and destruction, and
// the plain schemes' own answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/schemes/plain/BBMgr_None.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"
#include "sim/ose/DebugOut.h"
#include "tests/bbm/BadBlockReport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

using Bytes = std::vector<uint8_t>;

// Whether the aligned buffer is empty: a new block lands where the first
// block of an empty buffer lands.
void* FirstBlockPlace() {
    void* p = LM_Phapi::AlignedBufGet(8);
    LM_Phapi::AlignedBufFree(p);
    return p;
}

// A skip scheme that overrides only the operations whose defaults are
// defined through other virtual operations.
class Shifted : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                           uint32_t startBlk) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = 1000 + logical + startBlk;
    }
    uint32_t NumBlocksProgGet() override { return 7; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override {
        return block * 100 + page;
    }
    int ErrorBitsAllowedPerPage(int block) override { return block + 3; }
};

}  // namespace

TEST(BadBlockMgrHelpers, SwapEndian) {
    SchemeFixture fx;
    fx.geometry.page_size = 4;
    fx.geometry.spare_size = 2;  // 6 bytes a page on 8 bits, 12 on 16 bits
    fx.Construct(1);
    BadBlockMgr* m = fx.Scheme();
    struct Case {
        const char* what;
        Bytes src;
        uint32_t length;
        bool inPlace;
        uint8_t width;
        Bytes expect;       // the destination (or the source, in place)
        const char* error;  // null: no error
    } cases[] = {
        {"16 bits in place", {1, 2, 3, 4, 5, 6}, 6, true, 16, {2, 1, 4, 3, 6, 5}, nullptr},
        {"16 bits, odd length", {1, 2, 3, 4, 5}, 5, true, 16, {}, "wrong parameters A\n"},
        {"32 bits", {1, 2, 3, 4, 5, 6, 7, 8}, 8, false, 32, {4, 3, 2, 1, 8, 7, 6, 5}, nullptr},
        {"32 bits in place",
         {1, 2, 3, 4, 5, 6, 7, 8},
         8,
         true,
         32,
         {4, 3, 2, 1, 8, 7, 6, 5},
         nullptr},
        {"32 bits, length 6", {1, 2, 3, 4, 5, 6}, 6, false, 32, {}, "wrong parameters A\n"},
        {"8 bits copies", {9, 8, 7}, 3, false, 8, {9, 8, 7}, nullptr},
        {"width 0 is the bus width (8)", {9, 8, 7}, 3, false, 0, {9, 8, 7}, nullptr},
        {"width 24", {1, 2, 3}, 3, false, 24, {}, "wrong parameters 2\n"},
        {"length 0 is the page", {1, 2, 3, 4, 5, 6}, 0, false, 16, {2, 1, 4, 3, 6, 5}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes src = c.src;
        Bytes dst(src.size(), 0xEE);
        const ProgAPIError e = RaisedBy([&] {
            m->BBMgr_SwapEndian(src.data(), c.length, c.inPlace ? nullptr : dst.data(), c.width);
        });
        if (c.error) {
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message, c.error);
            continue;
        }
        ASSERT_EQ(e.code, 0u) << e.what();
        EXPECT_EQ(c.inPlace ? src : dst, c.expect);
        if (!c.inPlace) {
            EXPECT_EQ(src, c.src);
        }
    }
    // Without a source there is nothing to convert, in place or not.
    Bytes dst(4);
    for (uint8_t* d : {static_cast<uint8_t*>(nullptr), dst.data()}) {
        const ProgAPIError e = RaisedBy([&] { m->BBMgr_SwapEndian(nullptr, 4, d, 16); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "wrong parameters 1\n");
    }
}

// Elements are 16-bit values as read back from the devices; the bytes are
// device data whatever the host's byte order.
TEST(BadBlockMgrHelpers, TableCopy) {
    SchemeFixture fx;
    fx.geometry.page_size = 2;
    fx.geometry.spare_size = 1;
    fx.Construct(1);
    BadBlockMgr* m = fx.Scheme();
    const std::vector<uint16_t> elements = {0x12FF, 0x3400, 0xABCD};
    struct Case {
        uint32_t length;
        uint8_t width;
        Bytes expect;
        bool error;
    } cases[] = {
        {2, 8, {0xFF, 0x00}, false},
        {0, 8, {0xFF, 0x00, 0xCD}, false},  // length 0: main + spare words
        {0, 0, {0xFF, 0x00, 0xCD}, false},  // width 0: the bus width
        {3, 16, {0x12, 0xFF, 0x34, 0x00, 0xAB, 0xCD}, false},
        {1, 32, {}, true},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> src = elements;
        Bytes dst(c.expect.size() + 2, 0xEE);
        const ProgAPIError e = RaisedBy([&] {
            m->BBTable_Flexmemcpy(dst.data(), reinterpret_cast<uint8_t*>(src.data()), c.length,
                                  c.width);
        });
        if (c.error) {
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message, "BBTable_Flexmemcpy Error\n");
            continue;
        }
        Bytes expect = c.expect;
        expect.push_back(0xEE);
        expect.push_back(0xEE);
        EXPECT_EQ(dst, expect) << int(c.width) << "/" << c.length;
    }
}

TEST(BadBlockMgrHelpers, RequiredSetting) {
    SchemeFixture fx;
    fx.Construct(1);
    fx.Set("Partition size", 77);
    uint32_t v = 5;
    EXPECT_NE(fx.Scheme()->SFValueGetPrivate("Partition size", &v, 1234, "BBMgr_Mine"), 0);
    EXPECT_EQ(v, 77u);
    const ProgAPIError e = RaisedBy(
        [&] { fx.Scheme()->SFValueGetPrivate("Partition start", &v, 1234, "BBMgr_Mine"); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.line, 1234);
    EXPECT_EQ(e.file, "BBMgr_Mine");
    EXPECT_EQ(e.message, "Missing parameter: Partition start");
}

TEST(BadBlockMgrHelpers, UserDataSizeCheck) {
    struct Case {
        const char* what;
        const char* image;  // host info 18
        uint32_t avail, dieAvailStart, dieAvailEnd, dieDataStart, dieDataEnd, max;
        const char* message;  // null: passes
    } cases[] = {
        {"no limits, fits", "1000", 0, 0, 0, 0, 0, 1000, nullptr},
        {"no limits, too large", "1001", 0, 0, 0, 0, 0, 1000,
         "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes "
         "max)"},
        {"whole device too small", "5000", 4000, 0, 3000, 0, 2000, 9000,
         "Whole user data image size exceeds whole maximum available size on the devic (5000 bytes "
         "provided, 4000 bytes max)"},
        {"die data too large", "1000", 4000, 100, 1100, 0, 1500, 9000,
         "User data image size for the Die exceeds maximum available size on the Die (1500 bytes "
         "provided, 1000 bytes max)"},
        {"die maximum above the scheme's", "1000", 4000, 0, 3000, 0, 2000, 2500,
         "User data image size exceeds maximum available size on the Die for the requirement of "
         "the BadBlockScheme (3000 bytes provided, 2500 bytes max)"},
        {"all within", "1000", 4000, 0, 3000, 0, 2000, 3000, nullptr},
        {"size not a number", "many", 0, 0, 0, 0, 0, 0, nullptr},
        // A size beyond 32 bits is the largest size, not its low 32 bits
        // (4294968296 would wrap to 1000).
        {"size beyond 32 bits", "4294968296", 0, 0, 0, 0, 0, 1000,
         "User data image size exceeds maximum available size (-1 bytes provided, 1000 bytes max)"},
        {"size beyond 32 bits, device limit", "4294968296", 4000, 0, 3000, 0, 2000, 9000,
         "Whole user data image size exceeds whole maximum available size on the devic (-1 bytes "
         "provided, 4000 bytes max)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 2;
        fx.geometry.dev_avail_size = c.avail;
        fx.geometry.die_avail_start = c.dieAvailStart;
        fx.geometry.die_avail_end = c.dieAvailEnd;
        fx.geometry.die_data_start = c.dieDataStart;
        fx.geometry.die_data_end = c.dieDataEnd;
        fx.Construct(1);
        fx.Host().InfoStrSet(18, c.image);
        uint32_t got = 0;
        const ProgAPIError e = RaisedBy([&] { got = fx.Scheme()->UserDataSizeCheck(c.max); });
        if (c.message) {
            EXPECT_EQ(e.code, host_error::kUserDataTooLarge);
            EXPECT_EQ(e.message, c.message);
        } else {
            EXPECT_EQ(e.code, 0u) << e.what();
            EXPECT_EQ(got, uint32_t(std::strtoul(c.image, nullptr, 10)));
        }
    }
}

TEST(BadBlockMgrHelpers, BadBlockTable) {
    SchemeFixture fx;
    fx.Construct(1);
    fx.BadBlocksSet(2, {4, 9, 300});
    fx.BadBlocksSet(0, {1});
    fx.Scan();
    uint32_t* table = nullptr;
    EXPECT_EQ(fx.Scheme()->GetBadBlockTable(2, &table), 3u);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(table, table + 5), (std::vector<uint32_t>{4, 9, 300, 0, 0}));
    EXPECT_EQ(fx.Scheme()->GetBadBlockTable(0, &table), 1u);
    EXPECT_EQ(std::vector<uint32_t>(table, table + 3), (std::vector<uint32_t>{1, 0, 0}));
    struct Case {
        uint32_t socket;
        bool nullOut;
        const char* message;
    } cases[] = {{1, true, "assert failed: pBBTable != NULL"},
                 {4, false, "assert failed: nDUT < MAX_SOCKET_NUM"}};
    for (const Case& c : cases) {
        const ProgAPIError e = RaisedBy(
            [&] { fx.Scheme()->GetBadBlockTable(c.socket, c.nullOut ? nullptr : &table); });
        EXPECT_EQ(e.code, 32u);
        EXPECT_EQ(e.message, c.message);
    }
}

// A skip walk that runs past the device's end leaves that socket out of the
// block (no block) and never ends the job for the gang: an active socket
// whose image block carries data fails alone, with its text and one report;
// an erased image block, or an inactive socket, fails nothing. The base
// class's walk and the skip engine's take the same path.
TEST(BadBlockMgrHelpers, SkipWalkPastTheDevice) {
    struct Case {
        const char* what;
        uint16_t active;
        bool erasedBlock;  // image block 12 carries no data
        bool engine;       // the skip scheme's own translation
        bool fails;        // socket entry 2 fails
    } cases[] = {
        {"active, data", 0xF, false, false, true},
        {"active, data, skip engine", 0xF, false, true, true},
        {"active, erased image block", 0xF, true, false, false},
        {"active, erased image block, skip engine", 0xF, true, true, false},
        {"inactive, data", 0xB, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.dev_blocks = 16;
        fx.geometry.img_blocks = 16;
        fx.geometry.blk_bad_max = 4;
        std::vector<uint8_t> image(size_t(fx.geometry.BlockBytes()) * 16, 0x5A);
        if (c.erasedBlock)
            std::fill(image.begin() + 12 * fx.geometry.BlockBytes(),
                      image.begin() + 13 * fx.geometry.BlockBytes(), 0xFF);
        fx.ImageSet(image);
        fx.Construct(1);
        BadBlockMgr* m = fx.Scheme();
        fx.ActiveDUTMaskSet(c.active);
        m->NewDevicesNotify();
        for (uint32_t b = 12; b < 16; ++b) m->ReportBadBlock(0x4, b);  // socket entry 2
        std::array<uint32_t, MAX_SOCKET_NUM> phys{};
        // Logical 11 is the last good block of entry 2.
        m->BlockNumTranslate_Skip(11, phys.data(), 0);
        EXPECT_EQ(phys[2], 11u);
        const ProgAPIError e = RaisedBy([&] {
            if (c.engine)
                phys = fx.Translate(12);
            else
                m->BlockNumTranslate_Skip(12, phys.data(), 0);
        });
        EXPECT_EQ(e.code, 0u) << e.what();
        EXPECT_EQ(phys[2], 0xFFFFFFFFu);
        EXPECT_EQ(phys[0], 12u);
        EXPECT_EQ(phys[1], 12u);
        EXPECT_EQ(phys[3], 12u);
        const auto& reports = fx.Host().FailReports();
        if (c.fails) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].dutMask, 0x4);
            EXPECT_TRUE(fx.EventLogHas("Not enough good blocks on Skt2 for image block 12"));
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
    // Listed blocks at the very end of the 32-bit block numbers: the walk
    // never wraps to block 0.
    SchemeFixture fx;
    fx.Construct(1);
    fx.ActiveDUTMaskSet(0x0);
    BadBlockMgr* m = fx.Scheme();
    m->NewDevicesNotify();
    m->ReportBadBlock(0x4, 0xFFFFFFFEu);
    m->ReportBadBlock(0x4, 0xFFFFFFFFu);
    uint32_t phys[4] = {};
    EXPECT_EQ(RaisedBy([&] { m->BlockNumTranslate_Skip(0xFFFFFFFEu, phys, 0xFFFFFFF0u); }).code,
              0u);
    EXPECT_EQ(phys[2], 0xFFFFFFFFu);
    EXPECT_EQ(phys[0], 0xFFFFFFFFu);
}

// The walk from a start block: blocks below it are untouched, bad blocks
// below it are not counted.
TEST(BadBlockMgrHelpers, SkipWalkFromAStartBlock) {
    SchemeFixture fx;
    fx.Construct(1);
    fx.BadBlocksSet(0, {3, 10, 11, 20});
    fx.Scan();
    auto* skip = fx.SchemeAs<BBMgr_Skip>();
    struct Case {
        uint32_t logical, start, expect;
    } cases[] = {
        {5, 10, 5},    // below the start: itself
        {3, 10, 3},    // even when bad
        {10, 10, 12},  // the first good block at or after the start
        {12, 10, 14}, {20, 10, 23},
        {11, 4, 13},  // bad 3 lies below the start, 10 and 11 are skipped
        {2, 0, 2},    {3, 0, 4},
    };
    for (const Case& c : cases) {
        uint32_t a[4] = {}, b[4] = {};
        skip->BlockNumTranslate(c.logical, a, c.start);
        skip->BlockNumTranslate_Skip(c.logical, b, c.start);
        EXPECT_EQ(a[0], c.expect) << c.logical << " from " << c.start;
        EXPECT_EQ(b[0], c.expect) << c.logical << " from " << c.start;
        EXPECT_EQ(a[1], c.logical);
    }
}

TEST(BadBlockMgrHelpers, BlockCounts) {
    struct Case {
        uint32_t id, dev, img, max, prog, read;
    } cases[] = {
        {1, 2048, 2048, 40, 2008, 2008}, {1, 2048, 100, 40, 100, 100},
        {6, 2048, 2048, 40, 2008, 2008}, {251, 2048, 2008, 40, 2008, 2008},
        {0, 2048, 2048, 40, 2048, 2048}, {0, 2048, 3000, 40, 2048, 3000},
        {0, 2048, 100, 40, 100, 100},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.dev_blocks = c.dev;
        fx.geometry.img_blocks = c.img;
        fx.geometry.blk_bad_max = c.max;
        fx.Construct(c.id);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), c.prog) << c.id << " " << c.img;
        EXPECT_EQ(fx.Scheme()->NumBlocksReadGet(), c.read) << c.id << " " << c.img;
    }
}

// "Bad Block Marker Offset" of the identity scheme.
TEST(BadBlockMgrHelpers, NoneMarkOffset) {
    struct Case {
        bool set;
        uint32_t value, pageWords, offset;
        bool error;
    } cases[] = {
        {false, 0, 2048, 0, false}, {true, 0, 2048, 0, false}, {true, 2, 2048, 0, false},
        {true, 1, 2048, 48, false}, {true, 1, 512, 0, true},   {true, 2, 512, 0, false},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        fx.geometry.page_size = c.pageWords;
        fx.geometry.spare_size = c.pageWords / 32;
        if (c.set) fx.Set("Bad Block Marker Offset", c.value);
        void* empty = FirstBlockPlace();
        const ProgAPIError e = RaisedBy([&] { fx.Construct(0); });
        if (c.error) {
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.file, "BBMgr_None");
            EXPECT_EQ(e.message, "Invalid setting for \"BB Marker Offset\"");
            // The refused object's block went back to the aligned buffer.
            EXPECT_EQ(FirstBlockPlace(), empty);
        } else {
            ASSERT_EQ(e.code, 0u) << e.what();
            EXPECT_EQ(fx.MarkOffset(), c.offset);
        }
    }
}

// Initialize: the spare-area line, the words per page, the lists and the
// registration with LM_Phapi.
TEST(BadBlockMgrHelpers, Initialize) {
    const char* words[] = {"unused",           "enabled",   "ecc",          "ecc linux",
                           "update ecc field", "ecc imx31", "unkonw option"};
    for (uint32_t v = 0; v <= 7; ++v) {
        SchemeFixture fx;
        if (v < 7) fx.Set("Spare area", v == 6 ? 99 : v);
        fx.Set("Bad block handling type", 1);
        BadBlockMgr* m = fx.ConstructOnly();
        // Before Initialize: the main area alone, no list taking a bad block.
        EXPECT_EQ(m->NumWordsProgPerPageGet(0, 0), 2048u);
        const ProgAPIError early = RaisedBy([&] { m->ReportBadBlock(0xF, 5); });
        EXPECT_EQ(early.code, host_error::kInternalCheck);
        EXPECT_EQ(early.message, "not intialized");
        // No use of a list comes before that check: read from the scheme.
        EXPECT_EQ(m->m_bad_blk_list[0], nullptr);
        fx.Host().EventLogClear();
        sim::ose::DebugOutputClear();
        m->Initialize();
        // The spare area too, whatever "Spare area" says.
        EXPECT_EQ(m->NumWordsProgPerPageGet(3, 4), 2112u);
        EXPECT_EQ(m->NumWordsReadPerPageGet(3, 4), 2112u);
        EXPECT_EQ(LM_Phapi::m_BBMgr_p, m);
        const std::string debug = fx.DebugOutput();
        EXPECT_NE(debug.find("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n"),
                  std::string::npos);
        if (v < 7) {
            EXPECT_EQ(fx.EventLog(),
                      std::vector<std::string>{std::string("Spare Area settings = ") + words[v]});
            EXPECT_NE(debug.find("Please note spare area will normally programmed even set as "
                                 "DISABLED unless BBM has other handling\n"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(fx.EventLog().empty());
        }
        // Initialized, with a list per socket: a bad block reported on all
        // four is listed in each.
        m->NewDevicesNotify();
        EXPECT_EQ(m->ReportBadBlock(0xF, 5), 0);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(bbreport::ReportNow(fx, s).listed, std::vector<uint32_t>{5});
    }
}

// Destruction: each class's line, most derived first, the lists released
// and the object's block back in the aligned buffer.
TEST(BadBlockMgrHelpers, DeleteObj) {
    struct Case {
        uint32_t id;
        std::string lines;
    } cases[] = {
        {0, "BBMgr_None: dtor\nBadBlockMgr: dtor\n"},
        {1, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {278, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {6, "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {251, "BBMgr_Skip_BCH24EC: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    };
    for (const Case& c : cases) {
        SchemeFixture fx;
        void* empty = FirstBlockPlace();
        fx.Construct(c.id);
        EXPECT_NE(FirstBlockPlace(), empty);
        sim::ose::DebugOutputClear();
        fx.Release();
        EXPECT_EQ(fx.DebugOutput(), c.lines);
        EXPECT_EQ(FirstBlockPlace(), empty);
        EXPECT_EQ(LM_Phapi::m_BBMgr_p, nullptr);
    }
}

// Defaults defined through other operations reach the scheme's overrides:
// the two-argument translation, the read count, the words read per page and
// the bit errors per sector.
TEST(BadBlockMgrHelpers, DefaultsFollowOverrides) {
    SchemeFixture fx;
    BadBlockMgr::BB_SCHEME_PARAMS p = fx.Params();
    BadBlockMgr* m = BadBlockMgr::ConstructScheme<Shifted>(&p);
    m->Initialize();
    uint32_t phys[MAX_SOCKET_NUM] = {};
    m->BlockNumTranslate(5, phys);
    for (uint32_t v : phys) EXPECT_EQ(v, 1005u);  // start block 0
    EXPECT_EQ(m->NumBlocksReadGet(), 7u);
    EXPECT_EQ(m->NumWordsReadPerPageGet(3, 4), 304u);
    EXPECT_EQ(m->ErrorBitsAllowedPerSector(9), 12);
    m->DeleteObj();
}

// What a scheme inherits when it overrides nothing: the answers the NAND
// algorithm takes as "no special handling".
TEST(BadBlockMgrHelpers, InheritedAnswers) {
    SchemeFixture fx;
    fx.Construct(1);
    BadBlockMgr* m = fx.Scheme();
    int count = 7;
    uint32_t* blocks = nullptr;
    uint8_t sockets = 0;
    int kind = 0;
    EXPECT_EQ(m->GetBlocksToMarkBad(&count, &blocks, &sockets, &kind), 2);
    EXPECT_FALSE(m->FillBadBlocksWithZeros());
    EXPECT_FALSE(m->EraseBadBlockBeforeFillWithZeros());
    EXPECT_FALSE(m->HasSpecialBBmark());
    EXPECT_EQ(m->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(m->GetNumBlocksPreProg(), 0u);
    uint32_t pre[4] = {};
    EXPECT_EQ(m->GetPreProgBlock(0, pre), -1);
    EXPECT_FALSE(m->BBMDisturbBlankCheck());
    EXPECT_EQ(m->BB_QueryStyle(), BBMARK_DEFAULT);
    EXPECT_EQ(m->BB_InitialHandleBBMark(), 1);
    int page = 0;
    uint16_t w[4] = {};
    EXPECT_EQ(m->BB_MarkQueryPage(0, 0, page, w, w), 0);
    EXPECT_EQ(m->BB_MarkAnalyzePageResult(0, 0, w), 0xFF00);
    EXPECT_EQ(m->BB_MarkGetNumPages(0), 0);
    int blk = 0;
    EXPECT_EQ(m->BB_TableQueryPage(0, blk, page), 0);
    uint16_t* d[4] = {w, w, w, w};
    EXPECT_EQ(m->BB_TableAnalyzeResult(0, d), 0);
    EXPECT_EQ(m->BB_TableGetNumPages(), 0);
    uint8_t map[4] = {};
    EXPECT_FALSE(m->BB_GetBadBlockInfo(map));
    EXPECT_EQ(m->ReportBackBadBlock(map), 0);
    EXPECT_EQ(m->GetPIValue(pre, 0), 0);
    EXPECT_EQ(m->QueryExpOnChipECCState(5), 0);
    EXPECT_FALSE(m->NeedBBMStyleErase());
    EXPECT_EQ(m->ErrorBitsAllowedPerPage(5), -1);
    EXPECT_EQ(m->ErrorBitsAllowedPerSector(5), -1);
    EXPECT_EQ(m->TotallyErrorBitsAllowedInBlock(5), -1);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(1), 4u);
    EXPECT_EQ(BadBlockMgr::SocketNumChange(4), 1u);
}

// Image data a layout leaves out is named as runs in one line; erased blocks
// are not named, a long list is cut after a whole run with the count.
TEST(BadBlockMgrHelpers, LeftOutDataLines) {
    struct Runs {
        std::vector<uint32_t> numbers;
        size_t max;
        const char* text;
    } runs[] = {
        {{}, 0, ""},
        {{7}, 0, "7"},
        {{8, 9, 10, 20, 22, 23}, 0, "8-10,20,22-23"},
        {{8, 9, 10, 20, 22, 23}, 13, "8-10,20,22-23"},  // exactly at the limit
        {{8, 9, 10, 20, 22, 23}, 12, "8-10,20,... (6 in all)"},
    };
    for (const Runs& r : runs) EXPECT_EQ(NumberRuns(r.numbers, r.max), r.text);

    SchemeFixture fx;
    fx.geometry.dev_blocks = 16;
    fx.geometry.img_blocks = 16;
    std::vector<uint8_t> image(size_t(fx.geometry.BlockBytes()) * 16, 0x5A);
    // Block 5 is erased; block 6 carries one byte in its last page.
    std::fill(image.begin() + 5 * fx.geometry.BlockBytes(),
              image.begin() + 7 * fx.geometry.BlockBytes(), 0xFF);
    image[7 * fx.geometry.BlockBytes() - 1] = 0x00;
    fx.ImageSet(image);
    fx.Construct(1);
    BadBlockMgr* m = fx.Scheme();
    const auto between = [](uint32_t b) { return b >= 3 && b <= 8; };
    EXPECT_EQ(LayoutLeftOutPost(*m, 16, between), (std::vector<uint32_t>{3, 4, 6, 7, 8}));
    EXPECT_TRUE(fx.EventLogHas(
        "Image blocks 3-4,6-8 carry data that the layout leaves out (not programmed)\n"));
    EXPECT_EQ(DataLeftOutPost(*m, 0, 16, between, "a gap", 2).size(), 5u);
    EXPECT_TRUE(fx.EventLogHas("Image data left out on Skt2: blocks 3-4,6-8 (a gap)\n"));
    EXPECT_TRUE(LayoutLeftOutPost(*m, 16, [](uint32_t b) { return b == 5; }).empty());
    EXPECT_TRUE(ImagePagesHoldData(*m, 6, 0, fx.geometry.pages_per_blk - 1));
    EXPECT_FALSE(ImagePagesHoldData(*m, 6, 0, fx.geometry.pages_per_blk - 2));
}
