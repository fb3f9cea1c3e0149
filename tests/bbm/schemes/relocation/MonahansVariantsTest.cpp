// The Monahans table schemes with other table-page codes (201, 230, 233,
// 248, 286) at the scheme level: each code in both bus forms, the on-chip
// ECC each expects, the block-4015 check, and the geometries they refuse.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/bbm/schemes/relocation/NrTableRef.h"
#include "tests/bbm/schemes/relocation/RelocFixture.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using nrref::ImagePage;
using nrref::Page;
using nrref::SixteenBit;
using nrref::TablePageOf;
using testsupport::ErrorOf;
using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kR = 16;

// A table page of a scheme with "Spare area" 1 and the given extra
// settings; socket entry 1 has block 4 bad.
Page ComposedPage(SchemeFixture& fx, uint32_t id, bool sixteen,
                  const std::vector<std::pair<const char*, uint32_t>>& extra = {}) {
    fx.geometry.img_blocks = 10;
    if (sixteen) SixteenBit(fx);
    fx.Set("MON: Number of Reserved blocks", kR);
    fx.Set("Spare area", 1);
    for (const auto& [name, value] : extra) fx.Set(name, value);
    fx.Construct(id);
    fx.BadBlocksSet(1, {4});
    EXPECT_EQ(fx.Scan(), 0);
    return TablePageOf(fx, 1);
}

Page TableOf(const SchemeFixture& fx, bool sixteen) {
    return nrref::Table(ImagePage(fx, 0, 63), {{4, 2047}}, kR, sixteen);
}

}  // namespace

// The codes the schemes put on the table page, in both bus forms.
TEST(MonahansVariants, TablePageCodes) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<std::pair<const char*, uint32_t>> extra;
        void (*code)(Page&, bool sixteen);
    };
    const Case cases[] = {
        {"201", 201, {}, [](Page& p, bool x) { nrref::CodeAtmel(p, x, false); }},
        {"201 with the byte swap",
         201,
         {{"ECC Byte Swap Enable", 1}},
         [](Page& p, bool x) { nrref::CodeAtmel(p, x, true); }},
        {"230", 230, {}, [](Page& p, bool) { nrref::InternalClear(p); }},
        {"233", 233, {}, [](Page& p, bool x) { nrref::Code6(p, x); }},
        {"233 with OMAP ECC Block Cnt 0",
         233,
         {{"OMAP ECC Block Cnt", 0}},
         [](Page& p, bool) { nrref::InternalClear(p); }},
        {"286", 286, {}, [](Page& p, bool x) { nrref::Code6(p, x); }},
        {"248",
         248,
         {},
         [](Page& p, bool x) {
             if (!x) {
                 nrref::BootRom(p, p.data(), false);
                 return;
             }
             // On a 16-bit bus the code is over the bus words' byte order.
             Page swapped(p.begin(), p.begin() + 2080);
             for (size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
             nrref::BootRom(p, swapped.data(), true);
         }},
    };
    for (const Case& c : cases) {
        for (bool sixteen : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (sixteen ? ", 16-bit bus" : ", 8-bit bus"));
            SchemeFixture fx;
            const Page got = ComposedPage(fx, c.id, sixteen, c.extra);
            Page want = TableOf(fx, sixteen);
            c.code(want, sixteen);
            EXPECT_EQ(got, want);
            // A work copy the page needs is given back at once.
            const size_t blocks = fx.Host().MemBlocksInUse();
            EXPECT_EQ(TablePageOf(fx, 1), want);
            EXPECT_EQ(fx.Host().MemBlocksInUse(), blocks);
        }
    }
}

// Without "Spare area" no scheme changes the image's spare bytes; 230 with
// it changes only bytes 8-15, 24-31, 40-47 and 56-63 of the spare area.
TEST(MonahansVariants, SpareAreaZeroLeavesTheImageSpareBytes) {
    for (uint32_t id : {201u, 230u, 233u, 248u, 286u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.img_blocks = 10;
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Construct(id);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(TablePageOf(fx, 0), nrref::Table(ImagePage(fx, 0, 63), {}, kR));
    }
    SchemeFixture fx;
    const Page got = ComposedPage(fx, 230, false);
    const Page img = ImagePage(fx, 0, 63);
    for (uint32_t i = 0; i < 64; ++i) {
        const bool cleared = (i / 8) % 2 == 1;
        EXPECT_EQ(got[2048 + i], cleared ? 0xFF : img[2048 + i]) << "spare byte " << i;
    }
}

// The on-chip ECC state the algorithm is told to expect.
TEST(MonahansVariants, OnChipEccStates) {
    struct Case {
        uint32_t id;
        int omap;                   // -1: not set
        std::array<int, 4> states;  // blocks 0, 1, 2, 100
    };
    const Case cases[] = {
        {108, -1, {0, 0, 0, 0}},    {201, -1, {0, 0, 0, 0}},    {230, -1, {15, 15, 15, 15}},
        {233, -1, {0, 15, 15, 15}}, {233, 0, {15, 15, 15, 15}}, {233, 3, {0, 0, 0, 15}},
        {248, -1, {0, 0, 0, 0}},    {286, -1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " OMAP " + std::to_string(c.omap));
        SchemeFixture fx;
        fx.Set("MON: Number of Reserved blocks", kR);
        if (c.omap >= 0) fx.Set("OMAP ECC Block Cnt", uint32_t(c.omap));
        fx.Construct(c.id);
        const int blocks[4] = {0, 1, 2, 100};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(blocks[i]), c.states[size_t(i)])
                << "block " << blocks[i];
    }
}

// 286 on a device of 4096 blocks: a socket with block 4015 bad gets its
// table and fails; the others go on.
TEST(MonahansVariants, ReserveBbtFailsASocketWithBlock4015Bad) {
    SchemeFixture fx;
    fx.geometry.dev_blocks = 4096;
    fx.geometry.img_blocks = 20;
    fx.Set("MON: Number of Reserved blocks", kR);
    fx.Construct(286);
    fx.BadBlocksSet(0, {6});
    fx.BadBlocksSet(2, {3, 4015});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("Block 4015 is bad on Skt2 \n"));
    const auto& reports = fx.Host().FailReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].dutMask, 0x4);
    EXPECT_EQ(fx.Translate(3), (std::array<uint32_t, 4>{3, 3, 4095, 3}));
    EXPECT_EQ(TablePageOf(fx, 2),
              nrref::Table(ImagePage(fx, 0, 63), {{3, 4095}, {4015, 4094}}, kR));
    fx.Host().FailAnswerSet(0);
    EXPECT_EQ(fx.Scan(), 1);
}

// Each variant names its own file in its errors and its class in its
// debug lines; geometries without room for the code are refused.
TEST(MonahansVariants, OwnTextsAndRefusedGeometries) {
    const std::pair<uint32_t, const char*> names[] = {
        {201, "BBMgr_Monahans_AtmelECC"},
        {230, "BBMgr_Monahans_InternalECC"},
        {233, "BBMgr_Monahans_InternalECC_V2"},
        {248, "BBMgr_Monahans_with_BCH_ECC"},
        {286, "BBMgr_Reserve_BBT"},
    };
    for (const auto& [id, name] : names) {
        SCOPED_TRACE(id);
        {
            SchemeFixture fx;
            fx.Set("MON: Number of Reserved blocks", 2049);
            const ProgAPIError e = ErrorOf([&] { fx.Construct(id); });
            EXPECT_EQ(e.message, "the value of 'MON: Number of Reserved blocks' is over range!");
            EXPECT_EQ(e.file, name);
            EXPECT_NE(fx.DebugOutput().find(std::string(name) +
                                            "::Initialize () m_dev_word_size = #1Byte\n"),
                      std::string::npos);
        }
        {
            SchemeFixture fx;
            fx.Set("MON: Number of Reserved blocks", kR);
            fx.Construct(id);
            fx.Release();
            EXPECT_NE(fx.DebugOutput().find(std::string(name) + ": dtor\n"), std::string::npos);
        }
        // 4096 main bytes with 64 spare bytes: the codes of eight pieces do
        // not fit (248: the BCH code covers 2080 bytes and fits).
        SchemeFixture fx;
        fx.geometry.page_size = 4096;
        fx.Set("MON: Number of Reserved blocks", kR);
        fx.Set("Spare area", 1);
        const ProgAPIError e = testsupport::RaisedBy([&] { fx.Construct(id); });
        EXPECT_EQ(e.code, id == 248 ? 0u : host_error::kSetting) << e.message;
    }
    // The BCH code needs 2080 bytes of page.
    SchemeFixture fx;
    fx.geometry.page_size = 512;
    fx.Set("MON: Number of Reserved blocks", kR);
    fx.Set("Spare area", 1);
    const ProgAPIError e = ErrorOf([&] { fx.Construct(248); });
    EXPECT_EQ(e.message,
              "Unexpected setting for BB: the page is shorter than the 2080 bytes of the boot-ROM "
              "code");
}
