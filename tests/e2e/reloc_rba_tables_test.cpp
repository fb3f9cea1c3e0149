// The remap tables of "BCM Rererved Style" (193), "RBALGE25" (275) and
// "HYUNDAI" (218) on the simulated devices. Their table blocks lie near the
// top of the device (1952 and 1983, 1976 and 1977, 2046 and 2047), so the
// job hands the algorithm windows of a whole-device image: its first
// blocks, and each table block alone. Each socket's devices are read back and checked
// page by page: the image blocks in place or on their replacements, page 0
// of both table blocks (wherever they moved) with the socket's table built
// here from the layout's rules (codes through the codec library's reference
// forms), the table blocks' other pages (the image's, or the fixed layout's
// filler page). Verify and read pass (socket 2's table blocks read back from
// where they moved); a changed table byte fails verify on its socket alone;
// a socket whose table blocks are bad fails alone, and so does a socket
// whose moved table block would land on a block the image is written into.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tests/bbm/schemes/relocation/RbaTableRef.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kHead = 6;  // image blocks 0-5

struct SocketCase {
    std::vector<uint32_t> bad;
    std::vector<std::pair<uint32_t, uint32_t>> moved;  // image block -> device block
    std::vector<uint32_t> tablePhys;                   // where each table block went
    std::vector<uint8_t> page;                         // the socket's table page
};

struct Variant {
    const char* what;
    uint32_t id;
    std::vector<uint32_t> tables;  // the table blocks' logical numbers
    bool filler;                   // the tables' other pages: the filler page, not the image's
    std::array<SocketCase, 4> sockets;
};

// Worked by hand from each layout's walk. Per socket: a data block; a
// table or reserve block (and a data block); none; a data block and the
// duplicate's place.
const std::vector<Variant>& Variants() {
    using rbaref::Table;
    static const std::vector<Variant> v = {
        {"BCM Rererved Style",
         193,
         {1952, 1983},
         false,
         {{
             {{4}, {{4, 2047}}, {1952, 1983}, rbaref::Page(Table{{{4, 2047}}, 1, 2046})},
             // The bad top block is passed over and counted. (The image
             // covers the whole device, so a moved table block would land
             // on programmed image: see the collision test below.)
             {{3, 2047}, {{3, 2046}}, {1952, 1983}, rbaref::Page(Table{{{3, 2046}}, 2, 2045})},
             {{}, {}, {1952, 1983}, rbaref::Page(Table{{}, 0, 2047})},
             // The reserve's lowest block is listed but never handed out.
             {{2, 1984}, {{2, 2047}}, {1952, 1983}, rbaref::Page(Table{{{2, 2047}}, 1, 2046})},
         }}},
        {"RBALGE25",
         275,
         {1976, 1977},
         true,
         {{
             {{4}, {{4, 2047}}, {1976, 1983}, rbaref::FixedPage(Table{{{4, 2047}}, 1, 2046})},
             {{1976, 2047}, {}, {1977, 1983}, rbaref::FixedPage(Table{{{1976, 2046}}, 1, 2045})},
             {{}, {}, {1976, 1983}, rbaref::FixedPage(Table{{}, 0, 2047})},
             {{2, 1983},
              {{2, 2047}},
              {1976, 1982},
              rbaref::FixedPage(Table{{{2, 2047}, {1983, 2046}}, 1, 2045})},
         }}},
        {"HYUNDAI",
         218,
         {2046, 2047},
         false,
         {{
             {{4}, {{4, 2045}}, {2046, 2047}, rbaref::Page16(1, {{4, 2045}})},
             // A bad reserve block is passed over and listed without a
             // replacement.
             {{3, 2045}, {{3, 2044}}, {2046, 2047}, rbaref::Page16(2, {{3, 2044}, {2045, 0}})},
             {{}, {}, {2046, 2047}, rbaref::Page16(0, {})},
             {{1, 2},
              {{1, 2045}, {2, 2044}},
              {2046, 2047},
              rbaref::Page16(2, {{1, 2045}, {2, 2044}})},
         }}},
    };
    return v;
}

// The image's first blocks and its table blocks, one window each.
struct Windows {
    std::vector<uint8_t> head;
    std::vector<std::vector<uint8_t>> tables;
    explicit Windows(const Variant& v) : head(sj::PatternImage(kHead, v.id)) {
        for (size_t j = 0; j < v.tables.size(); ++j)
            tables.push_back(sj::PatternImage(1, v.id + 1 + uint32_t(j)));
    }
    int Op(const Variant& v, int (sj::RigJob::*fn)(uint32_t, std::vector<uint8_t>&),
           sj::RigJob& job) {
        int r = (job.*fn)(0, head);
        for (size_t j = 0; j < v.tables.size() && r == 0; ++j)
            r = (job.*fn)(v.tables[j], tables[j]);
        return r;
    }
};

sj::DeviceExpect Expected(const Variant& v, const Windows& w, const SocketCase& c) {
    sj::DeviceExpect e;
    for (uint32_t b : c.bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kHead; ++l) {
        uint32_t phys = l;
        for (const auto& [from, to] : c.moved)
            if (from == l) phys = to;
        e.Block(phys, w.head, l);
    }
    const sj::Page filler = rbaref::FixedFiller();
    for (size_t j = 0; j < v.tables.size(); ++j) {
        const uint32_t phys = c.tablePhys[j];
        if (v.filler) {
            for (uint32_t p = 1; p < sj::kPagesPerBlock; ++p) e.PageIs(phys, p, filler);
        } else {
            e.Block(phys, w.tables[j], 0);
        }
        e.PageIs(phys, 0, c.page);
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, const Variant& v, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.Device(s).FactoryBadSet(b);
    job.StartWindowed(v.id);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (w.Op(v, &sj::RigJob::ProgramWindow, job) != 0)
        return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

std::array<std::vector<uint32_t>, 4> BadOf(const Variant& v) {
    std::array<std::vector<uint32_t>, 4> bad;
    for (int s = 0; s < 4; ++s) bad[s] = v.sockets[s].bad;
    return bad;
}

}  // namespace

TEST(RbaTablesJob, EachSocketsTablePagesInItsTableBlocksAndTheImageInPlace) {
    for (const Variant& v : Variants())
        for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
            SCOPED_TRACE(std::string(v.what) + ", " + path.name);
            sj::RigJob job(path);
            Windows w(v);
            ASSERT_TRUE(Programmed(job, v, w, BadOf(v)));
            EXPECT_TRUE(
                job.Host().EventLogContains(std::string("Bad blocking scheme = ") + v.what));
            EXPECT_EQ(w.Op(v, &sj::RigJob::VerifyWindow, job), 0) << job.LastError();
            EXPECT_TRUE(job.Host().FailReports().empty());
            for (int s = 1; s <= 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_FALSE(job.SocketFailed(s));
                EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(v, w, v.sockets[s - 1])));
            }
            std::vector<uint8_t> back(w.head.size(), 0x00);
            EXPECT_EQ(job.ReadWindow(0, back), 0) << job.LastError();
            EXPECT_TRUE(sj::ReadIs(back, w.head));
            // Socket 2's table blocks read back from where they went: its
            // table page, then the other pages.
            job.Host().ReadSocketSet(2);
            for (size_t j = 0; j < v.tables.size(); ++j) {
                std::vector<uint8_t> got(sj::kBlockBytes, 0x00);
                EXPECT_EQ(job.ReadWindow(v.tables[j], got), 0) << job.LastError();
                std::vector<uint8_t> want = v.filler ? std::vector<uint8_t>() : w.tables[j];
                if (v.filler) {
                    const sj::Page filler = rbaref::FixedFiller();
                    for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p)
                        want.insert(want.end(), filler.begin(), filler.end());
                }
                std::copy(v.sockets[1].page.begin(), v.sockets[1].page.end(), want.begin());
                EXPECT_TRUE(sj::ReadIs(got, want)) << "table block " << v.tables[j];
            }
        }
}

// Socket 3's table byte changed in its first table block: verify of the
// table window fails there alone.
TEST(RbaTablesJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.what);
        sj::RigJob job;
        Windows w(v);
        ASSERT_TRUE(Programmed(job, v, w, BadOf(v)));
        const uint32_t row = v.sockets[2].tablePhys[0] * sj::kPagesPerBlock;
        ASSERT_EQ(job.Device(3).PageGet(row), v.sockets[2].page);
        alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(3, row, 1), [&] {
            EXPECT_EQ(job.VerifyWindow(v.tables[0], w.tables[0]), 0) << job.LastError();
        });
    }
}

// HYUNDAI's table blocks are fixed: a bad copy block on socket 2 fails that
// socket alone with the text; the others are laid out as usual.
TEST(RbaTablesJob, ABadHyundaiTableBlockFailsItsSocketAlone) {
    const Variant& v = Variants()[2];
    ASSERT_EQ(v.id, 218u);
    std::array<std::vector<uint32_t>, 4> bad = BadOf(v);
    bad[1] = {2047};
    sj::RigJob job;
    Windows w(v);
    ASSERT_TRUE(Programmed(job, v, w, bad));
    EXPECT_EQ(w.Op(v, &sj::RigJob::VerifyWindow, job), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 2, "Not enough blocks for bad block table area 2046 on DUT2 \n");
    for (int s : {1, 3, 4})
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(v, w, v.sockets[s - 1])))
            << "socket " << s;
}

// BCM's table block moves up past a bad block and its duplicate down, each
// onto a user block of the whole-device image: sockets 2 (table 1952 bad)
// and 4 (duplicate 1983 bad) fail alone with the text instead of writing two
// blocks into one; the others are laid out as usual.
TEST(RbaTablesJob, ABcmTableBlockMovedOntoTheImageFailsItsSocketAlone) {
    const Variant& v = Variants()[0];
    ASSERT_EQ(v.id, 193u);
    std::array<std::vector<uint32_t>, 4> bad = BadOf(v);
    bad[1] = {1952};
    bad[3] = {2, 1983};
    sj::RigJob job;
    Windows w(v);
    ASSERT_TRUE(Programmed(job, v, w, bad));
    EXPECT_TRUE(
        job.Host().EventLogContains("Not enough blocks for bad block table area 1953 on DUT2 \n"));
    EXPECT_TRUE(
        job.Host().EventLogContains("Not enough blocks for bad block table area 1982 on DUT4 \n"));
    EXPECT_EQ(w.Op(v, &sj::RigJob::VerifyWindow, job), 0) << job.LastError();
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(job.SocketFailed(s), s == 2 || s == 4);
        if (s == 1 || s == 3) {
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(v, w, v.sockets[s - 1])));
        }
    }
}
