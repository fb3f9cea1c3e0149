// The SG partition frame through its five schemes (244, 272, 303, 309, 314):
// the partition walk and its limit, the top blocks, the program flags of
// each form, the table pages and their codes, the table read-back, and the
// refusals. A table of the schemes' differences drives the shared cases.
#include <gtest/gtest.h>

#include <tuple>

#include <set>
#include <string>
#include <vector>

#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/bbm/schemes/wbbt/SgTableRef.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using qmptest::kUnused;
using qmptest::Part;
using sgref::Bytes;
using sgref::TopGood;
using testsupport::ErrorOf;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kDev = 2048;
constexpr uint32_t kNo = 0xFFFFFFFFu;

struct Scheme {
    uint32_t id;
    bool v2;         // gap flags, BCH-18, read-back form
    uint32_t pages;  // table pages served per table block
    bool top;        // logical N - 1 and N - 2 on the top good blocks
    bool flagTop;    // and always programmed
    bool geometry;   // 2048-word pages only, mark offset 48
    bool readBack;   // BBMARK_TABLE
};

const Scheme kSchemes[] = {
    {244, false, 2, true, true, true, false},   {272, true, 4, true, true, true, true},
    {303, true, 2, true, true, true, true},     {309, true, 0, true, false, true, false},
    {314, true, 0, false, false, false, false},
};

// The 64 partition settings (Attribute 0) and "Hardware ECC".
void Layout(SchemeFixture& fx, const std::vector<Part>& parts) {
    qmptest::LayoutSet(fx, parts);
    for (uint32_t j = 1; j <= 16; ++j)
        fx.Set("QMP Partition " + std::to_string(j) + " Attribute", 0);
    fx.Set("Hardware ECC", 0);
}

}  // namespace

// Partition 1 = blocks 0..99 with 96 of data, bad blocks 10 and 11 in socket
// entry 2: the walk goes past End; five bad blocks fail the socket alone.
TEST(SgFrame, PartitionWalkAndItsLimit) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE("scheme " + std::to_string(sc.id));
        SchemeFixture fx;
        Layout(fx, {{0, 99, 96}, {200, 299, 50}});
        fx.Construct(sc.id);
        EXPECT_EQ(fx.MarkOffset(), sc.geometry ? 48u : 0u);
        fx.BadBlocksSet(2, {10, 11});
        fx.BadBlocksSet(1, {1, 2, 3, 4, 5});
        ASSERT_EQ(fx.Scan(), 0);
        for (uint32_t k = 0; k < 100; ++k) EXPECT_EQ(fx.Physical(2, k), k < 10 ? k : k + 2) << k;
        EXPECT_EQ(fx.Physical(0, 99), 99u);
        EXPECT_EQ(fx.Physical(2, 150), kNo);
        EXPECT_TRUE(fx.EventLogHas("Not enough blocks in partition 0 on DUT3 \n"));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 1);
        // The top blocks.
        EXPECT_EQ(fx.Physical(0, kDev - 1), sc.top ? kDev - 1 : kNo);
        EXPECT_EQ(fx.Physical(0, kDev - 2), sc.top ? kDev - 2 : kNo);
    }
}

TEST(SgFrame, ProgramFlagsOfEachForm) {
    // Partitions 1 and 2: 0/100 and 120/50.
    const std::vector<Part> parts = {{0, 109, 100}, {120, 199, 50}};
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE("scheme " + std::to_string(sc.id));
        SchemeFixture fx;
        Layout(fx, parts);
        fx.Construct(sc.id);
        const sim::SimHost& host = fx.Host();
        for (uint32_t b = 0; b < kDev; ++b) {
            const bool data = b < 100 || (b >= 120 && b < 170);
            const bool top = b >= kDev - 2;
            int want;
            if (top)
                want = sc.flagTop ? 1 : 0;
            else
                want = data ? 1 : 0;  // the first form clears all, the gap rule the gaps
            ASSERT_EQ(host.FlagCommittedGet(1, b), want) << "block " << b;
        }
    }
    // The gap rule leaves the host's flags of the data: a host that left a
    // data block out keeps it out, and the first form sets it again.
    for (uint32_t id : {244u, 272u}) {
        SchemeFixture fx;
        fx.geometry.img_blocks = 60;  // the host flags blocks 0..59
        Layout(fx, {{0, 99, 80}});
        fx.Construct(id);
        EXPECT_EQ(fx.Host().FlagCommittedGet(1, 70), id == 244 ? 1 : 0) << id;
    }
}

TEST(SgFrame, NoPartitionInUse) {
    SchemeFixture fx;
    Layout(fx, {});
    fx.Construct(244);
    ASSERT_EQ(fx.Scan(), 0);
    for (uint32_t b = 0; b < kDev - 2; ++b) {
        ASSERT_EQ(fx.Host().FlagCommittedGet(1, b), 0) << b;
        ASSERT_EQ(fx.Physical(0, b), kNo) << b;
    }
    EXPECT_EQ(fx.Host().FlagCommittedGet(1, kDev - 1), 1);
    fx.WindowBlocks(kDev - 2, 2);
    EXPECT_EQ(fx.PageGet(kDev - 1, 0).mode, BadBlockMgr::DATA_MODE_PER_SKT);
}

// The table pages of every scheme that writes them, against the format: a
// partition over the top of the device still gets the tables on pages 0
// and 1 (and 2 and 3), the image on the later pages.
TEST(SgFrame, TablePagesOfEachScheme) {
    const std::set<uint32_t> bad[4] = {{}, {5, 2047}, {2046, 2047}, {300}};
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE("scheme " + std::to_string(sc.id));
        SchemeFixture fx;
        Layout(fx, {{0, 999, 900}, {1000, kDev - 1, 1000}});
        fx.Construct(sc.id);
        for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(kDev - 2, 2);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE("socket entry " + std::to_string(s));
            if (sc.top) {
                EXPECT_EQ(fx.Physical(s, kDev - 1), TopGood(bad[s], 0));
                EXPECT_EQ(fx.Physical(s, kDev - 2), TopGood(bad[s], 1));
            } else {
                // The partition's walk, not clamped at its End: past the
                // device where a block at or below the top is bad.
                const uint32_t above =
                    (bad[s].count(kDev - 1) ? 1 : 0) + (bad[s].count(kDev - 2) ? 1 : 0);
                EXPECT_EQ(fx.Physical(s, kDev - 1), kDev - 1 + above);
            }
            const std::vector<uint32_t> listed(bad[s].begin(), bad[s].end());
            for (uint32_t copy = 0; copy < 2; ++copy) {
                const uint32_t block = kDev - 1 - copy;
                sgref::Page header =
                    sgref::HeaderPage(copy, uint32_t(listed.size()), 0x200, sc.v2 ? 64 : 31);
                sgref::Page bitmap = sgref::BitmapPage(listed);
                if (sc.v2) {
                    header = sgref::Bch18Page(header);
                    bitmap = sgref::Bch18Page(bitmap);
                } else {
                    sgref::HammingStore(header);
                    sgref::HammingStore(bitmap);
                }
                for (uint32_t page = 0; page < 6; ++page) {
                    const testsupport::PageData d = fx.PageGet(block, page);
                    if (page < sc.pages) {
                        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
                        EXPECT_EQ(Bytes(d.ForSocket(s)), page % 2 == 0 ? header : bitmap)
                            << "block " << block << " page " << page;
                    } else {
                        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SHARED);
                        EXPECT_TRUE(fx.PageIs(d.ForSocket(s), block, page)) << page;
                    }
                }
            }
        }
    }
}

// Tables read back from the devices: the header in page 0 and the bitmap in
// page 1 of block N - 1 (else N - 2) of each socket; a socket without a
// table among sockets with one fails; every recorded block stays bad, the
// top blocks included.
TEST(SgFrame, TableReadBack) {
    for (uint32_t id : {272u, 303u}) {
        SCOPED_TRACE("scheme " + std::to_string(id));
        SchemeFixture fx;
        Layout(fx, {{0, 999, 900}});
        fx.Construct(id);
        BadBlockMgr* sc = fx.Scheme();
        EXPECT_EQ(sc->BB_QueryStyle(), 2);
        // The table pages, then pages 0 and 1 of every block for the marks.
        EXPECT_EQ(sc->BB_TableGetNumPages(), 4 + 2 * int(kDev));
        for (auto [index, wantBlock, wantPage] : {std::tuple<int, int, int>{4, 0, 0},
                                                  {5, 0, 1},
                                                  {4 + 2 * 7 + 1, 7, 1},
                                                  {3 + 2 * int(kDev), int(kDev) - 1, 1}}) {
            int block = -1, page = -1;
            ASSERT_EQ(sc->BB_TableQueryPage(index, block, page), 1) << index;
            EXPECT_EQ(block, wantBlock);
            EXPECT_EQ(page, wantPage);
        }
        int none = 0;
        EXPECT_EQ(sc->BB_TableQueryPage(4 + 2 * int(kDev), none, none), 0);
        // The pages as the devices hold them: socket 0 a table in N - 1,
        // socket 1 only the mirror in N - 2 (its N - 1 was bad), socket 2 none.
        const std::vector<uint32_t> rec0 = {7, kDev - 2}, rec1 = {9, kDev - 1};
        const sgref::Page h0 = sgref::Bch18Page(sgref::HeaderPage(0, 2, 512, 64));
        const sgref::Page m0 = sgref::Bch18Page(sgref::BitmapPage(rec0));
        const sgref::Page m1 = sgref::Bch18Page(sgref::BitmapPage(rec1));
        const sgref::Page erased(sgref::kPage, 0xFF);
        auto read = [&](int index, int s) -> const sgref::Page& {
            if (s == 0) return index == 0 ? h0 : index == 1 ? m0 : erased;
            if (s == 1) return index == 2 ? h0 : index == 3 ? m1 : erased;
            return erased;
        };
        fx.ActiveDUTMaskSet(0x7);
        ASSERT_EQ(sc->BB_InitialHandleBBMark(), 1);
        std::vector<std::vector<uint16_t>> words(4, std::vector<uint16_t>(sgref::kPage));
        for (int index = 0; index < 4; ++index) {
            int block = 0, page = 0;
            ASSERT_EQ(sc->BB_TableQueryPage(index, block, page), 1);
            EXPECT_EQ(block, int(kDev) - 1 - index / 2);
            EXPECT_EQ(page, index % 2);
            uint16_t* data[4];
            for (int s = 0; s < 4; ++s) {
                for (uint32_t i = 0; i < sgref::kPage; ++i) words[s][i] = read(index, s)[i];
                data[s] = words[s].data();
            }
            ASSERT_EQ(sc->BB_TableAnalyzeResult(index, data), 1);
        }
        std::vector<uint8_t> map(kDev, 0);
        ASSERT_TRUE(sc->BB_GetBadBlockInfo(map.data()));
        for (uint32_t b = 0; b < kDev; ++b) {
            const uint8_t want =
                uint8_t((b == 7 || b == kDev - 2 ? 1 : 0) | (b == 9 || b == kDev - 1 ? 2 : 0));
            ASSERT_EQ(map[b], want) << "block " << b;
        }
        EXPECT_TRUE(fx.EventLogHas("Fresh and Reprogram devices are mixed 3"));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        const auto& f = fx.Host().FailReports()[0];
        EXPECT_EQ(f.dutMask, 1u << 2);
        EXPECT_EQ(f.address, 0x4242u);
        EXPECT_EQ(f.data, 1u);
        // A fresh gang: nothing found, the device algorithm's own rule.
        ASSERT_EQ(sc->BB_InitialHandleBBMark(), 1);
        for (int index = 0; index < 4; ++index) {
            uint16_t* data[4];
            for (int s = 0; s < 4; ++s) {
                for (uint32_t i = 0; i < sgref::kPage; ++i) words[s][i] = 0xFF;
                data[s] = words[s].data();
            }
            sc->BB_TableAnalyzeResult(index, data);
        }
        EXPECT_FALSE(sc->BB_GetBadBlockInfo(map.data()));
    }
    // The other forms leave the table reading to the defaults.
    for (uint32_t id : {244u, 309u, 314u}) {
        SchemeFixture fx;
        Layout(fx, {{0, 999, 900}});
        fx.Construct(id);
        EXPECT_EQ(fx.Scheme()->BB_QueryStyle(), 0) << id;
    }
}

TEST(SgFrame, RefusedSettings) {
    struct Case {
        const char* what;
        std::vector<uint32_t> ids;
        std::vector<Part> parts;
        uint32_t code;  // 0: accepted at Initialize
        const char* text;
    };
    const std::vector<uint32_t> all = {244, 272, 303, 309, 314};
    const std::vector<uint32_t> v2 = {272, 303, 309, 314};
    const Case cases[] = {
        {"End one past the last block",
         all,
         {{0, kDev + 1, 10}},
         553,
         "Partition End Address exceeds device size."},
        {"Start beyond the device",
         {244},
         {{kDev + 1, kDev, 0}},
         553,
         "Partition Start Address is invalid value."},
        {"Start negative",
         {244},
         {{0x80000000u, 10, 0}},
         553,
         "Partition Start Address is invalid value."},
        {"Start + Length beyond the device",
         {244},
         {{2000, 2047, 49}},
         553,
         "Partition Length is invalid value."},
        {"Length beyond the partition",
         all,
         {{0, 9, 11}},
         553,
         "Partition layout refused: partition 1 Length 11 exceeds its size End - Start + 1 = 10"},
        {"End before Start",
         all,
         {{50, 40, 0}},
         553,
         "Partition layout refused: partition 1 ends (End 40) before its Start 50"},
        {"overlap",
         all,
         {{0, 50, 5}, {50, 99, 5}},
         553,
         "Partition layout refused: partition 2 (Start 50, End 99) overlaps partition 1 (Start 0, "
         "End 50)"},
        {"a partition in use after one that is not",
         v2,
         {{0, 9, 5}, {kUnused, kUnused, 0}, {20, 29, 5}},
         553,
         "Unexpected setting for BB: QMP Partition 3 Start (a partition in use follows partition "
         "2, which is not)"},
        {"a partition before its predecessor's data",
         v2,
         {{100, 199, 50}, {0, 49, 10}},
         553,
         "Unexpected setting for BB: QMP Partition 2 Start 0 (before the end of the data of "
         "partition 1)"},
        {"the same after one that is not, first form",
         {244},
         {{0, 9, 5}, {kUnused, kUnused, 0}, {20, 29, 5}},
         0,
         nullptr},
        {"End on the device's block count", all, {{0, kDev, 10}}, 0, nullptr},
    };
    for (const Case& c : cases) {
        for (uint32_t id : c.ids) {
            SCOPED_TRACE(std::string(c.what) + ", scheme " + std::to_string(id));
            SchemeFixture fx;
            Layout(fx, c.parts);
            const ProgAPIError e = RaisedBy([&] { fx.Construct(id); });
            EXPECT_EQ(e.code, c.code) << e.message;
            if (c.text) {
                EXPECT_EQ(e.message, c.text);
            }
            if (c.code == 0 && c.parts[0].end == kDev) {
                // The walk's own check stops it at the scan.
                const ProgAPIError s = ErrorOf([&] { fx.Scan(); });
                EXPECT_EQ(s.code, 32u);
                EXPECT_EQ(s.message, "assert failed: endPart<m_dev_blocks");
            }
        }
    }
}

TEST(SgFrame, RefusedGeometryAndHostResources) {
    for (const Scheme& sc : kSchemes) {
        SCOPED_TRACE("scheme " + std::to_string(sc.id));
        {
            // 4096-byte pages: only the skip-only scheme takes them.
            SchemeFixture fx;
            fx.geometry.page_size = 4096;
            fx.geometry.spare_size = 128;
            fx.geometry.img_blocks = 8;
            Layout(fx, {{0, 99, 90}});
            const ProgAPIError e = RaisedBy([&] { fx.Construct(sc.id); });
            EXPECT_EQ(e.code, sc.geometry ? host_error::kSetting : 0u);
            if (sc.geometry) {
                EXPECT_EQ(e.message, "Not supported NAND GEOMETRY ");
            }
        }
        {
            // A bitmap larger than one main area.
            SchemeFixture fx;
            fx.geometry.dev_blocks = 16384;
            fx.geometry.img_blocks = 8;
            Layout(fx, {{0, 99, 90}});
            const ProgAPIError e = RaisedBy([&] { fx.Construct(sc.id); });
            if (sc.v2) {
                EXPECT_EQ(e.code, host_error::kSetting);
                EXPECT_EQ(e.message,
                          "Current only support BBT 1 page,Device block is 16384, page "
                          "main area size is 2048\n");
                EXPECT_TRUE(fx.EventLogHas(e.message));
            } else {
                EXPECT_EQ(e.code, 0u) << e.message;
            }
        }
        {
            SchemeFixture fx;
            Layout(fx, {{0, 99, 90}});
            fx.Host().WorkSpaceSizeSet(16 * 2112 - 1);
            const ProgAPIError e = RaisedBy([&] { fx.Construct(sc.id); });
            const bool checked = sc.id != 314;
            EXPECT_EQ(e.code, checked ? host_error::kWorkSpaceTooSmall : 0u);
            if (checked) {
                EXPECT_EQ(e.message, sc.v2 ? "Work Space not large enough, check Database !!!"
                                           : "ECC config for BBT 0 \nWork Space not large enough, "
                                             "check Database !!!");
            }
        }
        {
            SchemeFixture fx;
            qmptest::LayoutSet(fx, {{0, 99, 90}});
            fx.Set("Hardware ECC", 0);
            const ProgAPIError e = ErrorOf([&] { fx.Construct(sc.id); });
            EXPECT_EQ(e.message, "Missing parameter: QMP Partition 1 Attribute");
        }
    }
}

// A partition whose data the walk pushes onto a table block: that socket
// fails alone.
TEST(SgFrame, PartitionDataOnATableBlockFailsThatSocket) {
    for (uint32_t id : {244u, 272u}) {
        SchemeFixture fx;
        Layout(fx, {{2000, 2047, 44}});
        fx.Construct(id);
        fx.BadBlocksSet(3, {2001, 2002});        // data 2000..2043 -> up to 2045; fine
        fx.BadBlocksSet(0, {2001, 2002, 2003});  // the last data block lands on 2046
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(fx.Physical(0, 2043), 2046u);
        EXPECT_TRUE(
            fx.EventLogHas("Partition data reach the bad block table block 2046 on DUT4 \n"))
            << id;
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u);
    }
}
