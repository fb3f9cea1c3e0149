// Skip schemes through whole jobs on the simulated programmer: erase,
// program, verify and read with different factory bad blocks per socket, and
// afterwards every page of every device compared with what the scheme is for
// (the image on each socket's good blocks, pages and blocks it leaves
// unprogrammed still erased, the factory's marks untouched), and the bytes
// the read delivered compared with the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

using BadSets = std::array<std::vector<uint32_t>, kSockets>;

// The page paths that take the scheme's page data page by page; the
// streaming path refuses schemes that hand out anything but the image's own
// pages (tested below).
const sj::PagePath kPagedPaths[] = {sj::kPagePaths[0], sj::kPagePaths[1]};

// Different bad blocks in every socket: next to each other, early in the
// device, none at all, and several spread out.
const BadSets kBad = {{{3, 4}, {1}, {}, {2, 9, 12}}};

Job SchemeJob(uint32_t id, const std::vector<uint8_t>& image, const BadSets& bad,
              const sj::PagePath& path = sj::kPagePaths[0]) {
    Job job;
    job.fpgaGiven = true;
    job.fpgaVersion = path.version;
    job.fpgaRevision = path.revision;
    job.windowBytes = sj::WindowBytesFor(path);
    job.Set("Bad block handling type", id);
    job.image = image;
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

bool Has(const std::vector<std::string>& log, const std::string& part) {
    for (const auto& e : log)
        if (e.find(part) != std::string::npos) return true;
    return false;
}

std::string OpsText(const JobResult& r) {
    std::string t;
    for (const auto& op : r.ops) {
        t += op.name + (op.passed ? " passed" : " FAILED");
        if (op.raised) t += " (" + op.error.Text() + ")";
        t += "; ";
    }
    return t;
}

::testing::AssertionResult AllPassed(const JobResult& r) {
    if (r.couldNotRun) return ::testing::AssertionFailure() << r.failure;
    for (const auto& op : r.ops)
        if (!op.passed || op.raised) return ::testing::AssertionFailure() << OpsText(r);
    if (r.ExitStatus() != 0) return ::testing::AssertionFailure() << "exit " << r.ExitStatus();
    return ::testing::AssertionSuccess();
}

// The skip placement: logical block L of the image on the L-th good block of
// the socket, the factory's bad blocks left as they came.
sj::DeviceExpect SkipPlacement(const std::vector<uint8_t>& img, uint32_t blocks,
                               const std::vector<uint32_t>& bad, bool sectionMarks = false) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) {
        e.FactoryMarks(b);
        if (!sectionMarks) continue;
        // Every page of the bad block carries 0x00 at byte 5 of each of the
        // four 16-byte spare sections, on top of the factory's mark.
        for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
            sj::Page pg(sj::kPageBytes, 0xFF);
            if (p == 0 || p == 1 || p == sj::kPagesPerBlock - 1) pg[sj::kMainBytes] = 0x00;
            for (uint32_t at : {5u, 21u, 37u, 53u}) pg[sj::kMainBytes + at] = 0x00;
            e.PageIs(b, p, pg);
        }
    }
    for (uint32_t l = 0; l < blocks; ++l) e.Block(sj::NthGood(bad, l), img, l);
    return e;
}

}  // namespace

// Schemes whose job writes the image page for page on each socket's good
// blocks in order, whatever their twist does elsewhere: every device holds
// the image there and nothing else, verify passes, and reading back gives
// the image. The block-0..9 scheme's first program also marks each socket's
// bad blocks in all four spare sections. The schemes take the three page
// paths in turn.
TEST(SchemeJobs, SkipPlacementWritesTheImageOnEachSocketsGoodBlocks) {
    struct Case {
        uint32_t id;
        const char* name;
        std::vector<std::pair<const char*, uint32_t>> settings;
        BadSets bad;
        bool sectionMarks = false;
    };
    // The area of the block-0..9 scheme must stay free of bad blocks.
    const BadSets above9 = {{{10, 11}, {13}, {}, {10, 14, 17}}};
    const Case cases[] = {
        {23, "Thales Navigation Skip", {}, kBad},
        {192, "Skip With Monahans ECC", {}, kBad},
        {242, "Skip With ReedSolomonECC", {}, kBad},
        {254, "Skip with Check image ECC", {}, kBad},
        {228, "SKIP OMAP4FX7500", {}, kBad},
        {317, "Skip with Segger Emfile", {}, kBad},
        {341, "Skip End Free Pages", {}, kBad},
        {107, "Skip Bad Blocks within PrivateArea", {{"Blocks of Private Area", 12}}, kBad},
        {94,
         "Skip with Required Good Blocks",
         {{"Required good block area: Start block", 1000},
          {"Required good block area: Number of blocks", 8}},
         kBad},
        {88, "Skip_Inventec", {}, above9, true},
    };
    constexpr uint32_t kImageBlocks = 12;
    for (size_t ci = 0; ci < std::size(cases); ++ci) {
        const Case& c = cases[ci];
        const sj::PagePath& path = sj::kPagePaths[ci % std::size(sj::kPagePaths)];
        SCOPED_TRACE(std::string(c.name) + ", " + path.name);
        const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, c.id);
        Job job = SchemeJob(c.id, img, c.bad, path);
        for (const auto& [name, v] : c.settings) job.Set(name, v);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_TRUE(AllPassed(r));
        EXPECT_TRUE(Has(r.eventLog, std::string("Bad blocking scheme = ") + c.name));
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            std::vector<uint32_t> bad = c.bad[s - 1];
            std::sort(bad.begin(), bad.end());
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s),
                                        SkipPlacement(img, kImageBlocks, bad, c.sectionMarks)));
        }
        EXPECT_TRUE(sj::ReadHolds(r.readData, img, [](uint32_t) { return true; }));
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

// Schemes that leave pages or blocks of the image unprogrammed: those pages
// are never written on any socket (they stay erased, 0xFF), every other
// page holds the image on the socket's good blocks, verify passes without
// looking at the pages left out, and a read gives the device's erased bytes
// for them (0x00 where the scheme reads nothing). On both paged paths.
TEST(SchemeJobs, PagesTheSchemeLeavesOutStayErasedOnEverySocket) {
    using Image = std::vector<uint8_t>;
    using PageSet = std::set<std::pair<uint32_t, uint32_t>>;  // (logical block, page)
    constexpr uint32_t kImageBlocks = 12;
    auto blank = [](Image& img, uint32_t b, uint32_t p, uint32_t from, uint32_t to) {
        std::fill(sj::PageAt(img, b, p) + from, sj::PageAt(img, b, p) + to, 0xFF);
    };
    // Pages of the image made wholly 0xFF for the blank-page rule; two more
    // pages differ from 0xFF in one byte only (main area, spare area).
    const PageSet allFF = {{0, 5}, {3, 0}, {7, 30}, {11, 63}};
    auto blankPages = [&](Image& img) {
        for (const auto& [b, p] : allFF) blank(img, b, p, 0, sj::kPageBytes);
        blank(img, 7, 31, 0, sj::kPageBytes);
        sj::PageAt(img, 7, 31)[1000] = 0xFE;
        blank(img, 7, 32, 0, sj::kPageBytes);
        sj::PageAt(img, 7, 32)[sj::kPageBytes - 1] = 0x00;
    };
    // The last block ends with free main areas whose spare bytes hold data;
    // a free page in its middle and free pages at the end of an earlier
    // block are programmed as usual.
    auto freeTail = [&](Image& img) {
        for (uint32_t p = 40; p < sj::kPagesPerBlock; ++p) blank(img, 11, p, 0, sj::kMainBytes);
        blank(img, 11, 20, 0, sj::kMainBytes);
        for (uint32_t p = 60; p < sj::kPagesPerBlock; ++p) blank(img, 5, p, 0, sj::kMainBytes);
    };
    auto block0Pages = [](std::set<uint32_t> pages) {
        return [pages](uint32_t l, uint32_t p) { return l != 0 || pages.count(p) == 0; };
    };
    const std::set<uint32_t> mlc2 = {4, 5, 6, 7, 8, 9};
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<std::pair<const char*, uint32_t>> settings;
        std::function<void(Image&)> shape;
        std::function<bool(uint32_t l, uint32_t p)> programmed;
        uint32_t readBlocks;  // logical blocks a read covers
    };
    const Case cases[] = {
        {"MLC: pages 2 to 5 of logical block 0",
         98,
         {},
         nullptr,
         block0Pages({2, 3, 4, 5}),
         kImageBlocks},
        {"MLC2: pages 4 to 9 of logical block 0",
         138,
         {},
         nullptr,
         block0Pages(mlc2),
         kImageBlocks},
        {"MLC4: as MLC2", 176, {}, nullptr, block0Pages(mlc2), kImageBlocks},
        {"MLC5: as MLC2", 186, {}, nullptr, block0Pages(mlc2), kImageBlocks},
        {"MLC3: image pages of all 0xFF",
         139,
         {},
         blankPages,
         [&](uint32_t l, uint32_t p) {
             return allFF.count({l, p}) == 0;
         },
         kImageBlocks},
        {"trailing free pages of the last block",
         341,
         {},
         freeTail,
         [](uint32_t l, uint32_t p) { return l != 11 || p < 40; },
         kImageBlocks},
        // The image carries no data beyond the area (it would be refused).
        {"blocks beyond the private area",
         107,
         {{"Blocks of Private Area", 5}},
         [](Image& img) { std::fill(img.begin() + 5 * sj::kBlockBytes, img.end(), 0xFF); },
         [](uint32_t l, uint32_t) { return l < 5; },
         5},
        {"every block but block 0",
         209,
         {},
         nullptr,
         [](uint32_t l, uint32_t) { return l == 0; },
         kImageBlocks},
    };
    for (const sj::PagePath& path : kPagedPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + path.name);
            Image img = sj::PatternImage(kImageBlocks, c.id);
            if (c.shape) c.shape(img);
            Job job = SchemeJob(c.id, img, kBad, path);
            for (const auto& [name, v] : c.settings) job.Set(name, v);
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_TRUE(AllPassed(r));
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                const std::vector<uint32_t>& bad = kBad[s - 1];
                sj::DeviceExpect e;
                for (uint32_t b : bad) e.FactoryMarks(b);
                for (uint32_t l = 0; l < kImageBlocks; ++l) {
                    e.Block(sj::NthGood(bad, l), img, l,
                            [&](uint32_t p) { return c.programmed(l, p); });
                }
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
            }
            // Socket 1 is the one read.
            Image want(img.size(), 0x00);
            for (uint32_t l = 0; l < c.readBlocks; ++l) {
                for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
                    const uint8_t* from = sj::PageAt(img, l, p);
                    uint8_t* to = sj::PageAt(want, l, p);
                    if (c.programmed(l, p))
                        std::copy(from, from + sj::kPageBytes, to);
                    else
                        std::fill(to, to + sj::kPageBytes, 0xFF);
                }
            }
            EXPECT_TRUE(sj::ReadIs(r.readData, want));
        }
    }
}

// A socket whose required-good area (or block 0, for the schemes that keep
// the standard checks) holds a factory bad block fails at power-up with the
// scheme's text and one failure report; it takes no further part, so its
// device keeps only the factory's marks, while the other sockets run the
// whole job and hold the image on their good blocks.
TEST(SchemeJobs, ASocketWithABadBlockWhereItMustBeGoodFailsAlone) {
    constexpr uint32_t kImageBlocks = 12;
    const char* kArea = "Bad block in Required good block area on Skt";
    const char* kBlock0 = "Block 0 is bad on Skt";
    struct Case {
        const char* what;
        uint32_t id;
        bool area;          // the area 5..8 from the settings, else none
        int socket;         // the socket that fails
        uint32_t block;     // its bad block where it must be good
        const char* log;    // the event-log text, with the socket's number
        const char* debug;  // or the debug line the scheme writes instead
        uint32_t address;   // of the failure report
        uint16_t data;
    };
    const char* rgb =
        "BBMgr_Skip_RGB::ReportBadBlock() ERROR:  badblk#6 found within the "
        "block#5~#8 is not allowed\n";
    const char* inv =
        "BBMgr_Skip_Inventec::ReportBadBlock() ERROR:  badblk#9 found within the "
        "block#0~#9 is not allowed\n";
    const Case cases[] = {
        {"navigation skip, area", 23, true, 3, 7, kArea, nullptr, 0, 1},
        {"ECC-named skip, area", 192, true, 2, 5, kArea, nullptr, 0, 1},
        {"one block more, area", 242, true, 4, 8, kArea, nullptr, 0, 1},
        {"block 0 kept in place, block 0 bad", 228, false, 1, 0, kBlock0, nullptr, 0, 1},
        {"storage layer without codes, area", 317, true, 3, 6, kArea, nullptr, 0, 1},
        {"trailing free pages, area", 341, true, 2, 5, kArea, nullptr, 0, 1},
        {"MLC page set, block 0 bad", 98, false, 4, 0, kBlock0, nullptr, 0, 1},
        {"MLC blank pages, area", 139, true, 1, 8, kArea, nullptr, 0, 1},
        {"private area, area", 107, true, 3, 7, kArea, nullptr, 0, 1},
        {"block 0 only, block 0 bad", 209, false, 2, 0, kBlock0, nullptr, 0, 1},
        {"required good blocks from the settings", 94, true, 3, 6, nullptr, rgb, 6 * 4096 + 2048,
         0},
        {"required good blocks 0 to 9", 88, false, 2, 9, nullptr, inv, 9 * 4096 + 2048, 0},
    };
    for (size_t ci = 0; ci < std::size(cases); ++ci) {
        const Case& c = cases[ci];
        const sj::PagePath& path = sj::kPagePaths[ci % std::size(sj::kPagePaths)];
        SCOPED_TRACE(std::string(c.what) + ", " + path.name);
        BadSets bad = {{{11}, {14}, {}, {10, 13}}};
        bad[c.socket - 1].push_back(c.block);
        const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, c.id);
        Job job = SchemeJob(c.id, img, bad, path);
        job.Set("Blocks of Private Area", kImageBlocks);
        if (c.area) {
            job.Set("Required good block area: Start block", 5);
            job.Set("Required good block area: Number of blocks", 4);
        }
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        ASSERT_EQ(r.failReports.size(), 1u) << OpsText(r);
        const FailReportRecord& rep = r.failReports[0];
        EXPECT_EQ(rep.op, uint32_t(AlgorithmTypes::DEV_OP_E(6)));
        EXPECT_EQ(rep.sockets, std::vector<int>{c.socket});
        EXPECT_EQ(rep.address, c.address);
        EXPECT_EQ(rep.data, c.data);
        if (c.log) {
            EXPECT_TRUE(Has(r.eventLog, c.log + std::to_string(c.socket)));
        }
        if (c.debug) {
            EXPECT_NE(r.debug.find(c.debug), std::string::npos) << c.debug;
        }
        EXPECT_EQ(r.ExitStatus(), 1);
        alone::ExpectFailedAlone(r, c.socket);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            std::vector<uint32_t> b = bad[s - 1];
            std::sort(b.begin(), b.end());
            if (s == c.socket) {
                sj::DeviceExpect e;
                for (uint32_t x : b) e.FactoryMarks(x);
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
                EXPECT_EQ(run.Device(s).Stats().programs, 0u);
                EXPECT_EQ(run.Device(s).Stats().erases, 0u);
                continue;
            }
            sj::DeviceExpect e = SkipPlacement(img, kImageBlocks, b, c.id == 88);
            if (c.id == 209) {
                for (uint32_t l = 1; l < kImageBlocks; ++l) e.Forget(sj::NthGood(b, l));
            }
            if (c.id == 98) {
                for (uint32_t p : {2u, 3u, 4u, 5u}) e.rows.erase(p);
            }
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
        }
    }
}

// The scheme that checks the image itself tolerates a bad block 0: the
// socket passes power-up, its erase goes through the scheme's placement (so
// block 0 is erased and takes logical block 0 after all), and the rest of
// the image skips block 0 like any bad block. A factory bad block that no
// logical block maps to is not erased. Every operation of the job passes on
// every socket; the power-down check that follows is the subject of the
// disabled test below.
TEST(SchemeJobs, CheckImageSchemeProgramsLogicalBlockZeroOnABadBlockZero) {
    constexpr uint32_t kImageBlocks = 6;
    const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 254);
    const BadSets bad = {{{}, {0, 3}, {0}, {1}}};
    for (const sj::PagePath& path : sj::kPagePaths) {
        SCOPED_TRACE(path.name);
        JobRun run(SchemeJob(254, img, bad, path));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        for (const char* op : {"PowerUp", "erase", "program", "verify", "read"}) {
            ASSERT_NE(r.Op(op), nullptr) << op << ": " << OpsText(r);
            EXPECT_TRUE(r.Op(op)->passed && !r.Op(op)->raised) << OpsText(r);
        }
        // No socket failed before power-down.
        for (const auto& rep : r.failReports) EXPECT_EQ(rep.op, uint32_t(AlgorithmTypes::READ));
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            sj::DeviceExpect e;
            for (uint32_t b : bad[s - 1]) e.FactoryMarks(b);
            e.Forget(0);
            e.Block(0, img, 0);
            for (uint32_t l = 1; l < kImageBlocks; ++l) e.Block(sj::NthGood(bad[s - 1], l), img, l);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
        }
        // Socket 2: logical 1 on block 2 (block 1 receives nothing).
        EXPECT_FALSE(run.BlockWritten(2, 1));
        EXPECT_TRUE(sj::ReadHolds(r.readData, img, [](uint32_t) { return true; }));
    }
}

// The scheme that ignores bad blocks puts logical block n on block n in every
// socket and leaves each socket's own bad blocks unprogrammed there (their
// factory marks stay); the other sockets program those blocks. No socket
// fails for its bad blocks.
TEST(SchemeJobs, IgnoreBadBlocksSchemeLeavesEachSocketsBadBlocksAlone) {
    constexpr uint32_t kImageBlocks = 10;
    const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 273);
    // Socket 1 is the one read: no bad blocks there.
    const BadSets bad = {{{}, {3, 4}, {7, 20}, {1, 9}}};
    for (const sj::PagePath& path : kPagedPaths) {
        SCOPED_TRACE(path.name);
        JobRun run(SchemeJob(273, img, bad, path));
        const JobResult& r = run.Run();
        ASSERT_TRUE(AllPassed(r));
        EXPECT_TRUE(r.failReports.empty());
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            sj::DeviceExpect e;
            for (uint32_t b : bad[s - 1]) e.FactoryMarks(b);
            for (uint32_t l = 0; l < kImageBlocks; ++l) {
                if (!sj::IsBad(bad[s - 1], l)) e.Block(l, img, l);
            }
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
        }
        EXPECT_NE(r.debug.find("   Drop Block 3, Skt 2\n"), std::string::npos);
        EXPECT_NE(r.debug.find("   Drop Block 9, Skt 4\n"), std::string::npos);
        EXPECT_TRUE(sj::ReadHolds(r.readData, img, [](uint32_t) { return true; }));
    }
}

// The read-back scheme: program, verify and read all see one window of
// device blocks, either at their own image positions or moved down to the
// start of the image, and a block bad in any socket is left out in every
// socket. The devices hold the window's image blocks and nothing else; the
// read gives them back and 0x00 for every image block left out.
TEST(SchemeJobs, ReadBackJobCoversItsWindowAndLeavesOutBlocksBadAnywhere) {
    constexpr uint32_t kImageBlocks = 16;
    const BadSets bad = {{{3}, {9}, {}, {3, 12}}};
    const std::set<uint32_t> badAnywhere = {3, 9, 12};
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, uint32_t>> settings;
        bool moving;
        uint32_t start, count;  // the window of device blocks
        const char* text;       // the window as the event log tells it
    };
    // The algorithm's image covers the whole device (2048 blocks); the job's
    // image, its first 16 blocks.
    const Case cases[] = {
        {"no settings: the whole image in place",
         {},
         false,
         0,
         2048,
         "Only blocks #0th ~ #2047th of the chip will be read"},
        {"in place from block 5 to the end",
         {{"BBM RB: Read Chip Blocks From", 5}},
         false,
         5,
         2043,
         "Only blocks #5th ~ #2047th of the chip will be read"},
        {"in place, blocks 2 to 7",
         {{"BBM RB: Read Chip Blocks From", 2}, {"BBM RB: Total Read Blocks", 6}},
         false,
         2,
         6,
         "#2th ~ #7th blocks of the chip will located at the same location of the image file."},
        {"device blocks 8 to 13 moved to image blocks 0 to 5",
         {{"BBM RB: Move Read Blocks", 1},
          {"BBM RB: Read Chip Blocks From", 8},
          {"BBM RB: Total Read Blocks", 6}},
         true,
         8,
         6,
         "#8th ~ #13th blocks of the chip will located from 0th ~ #5th blocks"},
    };
    for (const sj::PagePath& path : kPagedPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + path.name);
            std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 140);
            // Moved, the job places only its count of image blocks: the image
            // carries no data beyond them (it would be refused).
            if (c.moving)
                std::fill(img.begin() + size_t(c.count) * sj::kBlockBytes, img.end(), 0xFF);
            Job job = SchemeJob(140, img, bad, path);
            for (const auto& [name, v] : c.settings) job.Set(name, v);
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_TRUE(AllPassed(r));
            EXPECT_TRUE(r.failReports.empty());
            EXPECT_TRUE(Has(r.eventLog, c.text));
            // Image block -> device block, for the blocks the job covers.
            std::map<uint32_t, uint32_t> covered;
            for (uint32_t k = 0; k < kImageBlocks; ++k) {
                const uint32_t dev = c.moving ? c.start + k : k;
                const bool inWindow =
                    c.moving ? k < c.count : (k >= c.start && k < c.start + c.count);
                if (inWindow && badAnywhere.count(dev) == 0) covered[k] = dev;
            }
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                sj::DeviceExpect e;
                for (uint32_t b : bad[s - 1]) e.FactoryMarks(b);
                for (const auto& [k, dev] : covered) e.Block(dev, img, k);
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
            }
            EXPECT_TRUE(
                sj::ReadHolds(r.readData, img, [&](uint32_t k) { return covered.count(k) != 0; }));
        }
    }
}

// Told to read bad blocks too, a read job reads every block of the window,
// the factory's marks included, and warns about it.
TEST(SchemeJobs, ReadBackJobReadsBadBlocksWhenToldTo) {
    constexpr uint32_t kImageBlocks = 6;
    const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 141);
    Job job = SchemeJob(140, img, {{{2, 4}, {1}, {}, {5}}});
    job.Set("BBM RB: Read Bad Blocks", 1);
    job.ops = {OpKind::Read};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_TRUE(AllPassed(r));
    EXPECT_TRUE(Has(r.eventLog, "___2nd, Verify may have errors because of the error-bits;"));
    // Socket 1 is read: its device as it came, marks and all.
    std::vector<uint8_t> want;
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        std::vector<uint8_t> block;
        run.BlockBytes(1, b, block);
        want.insert(want.end(), block.begin(), block.end());
    }
    EXPECT_EQ(want[2 * sj::kBlockBytes + sj::kMainBytes], 0x00);
    EXPECT_TRUE(sj::ReadIs(r.readData, want));
}

// The streaming path takes the image's pages from the stream itself: a
// scheme that leaves a page out or hands out a buffer of its own stops the
// program at that page with the algorithm's error, before the page reaches a
// device (a per-socket page is first tried on a request of filler bytes,
// which such a scheme leaves untouched). The storage-layer schemes ask for
// the device's on-die ECC and so turn streaming off: their jobs run paged.
TEST(SchemeJobs, StreamingRefusesSchemesThatHandOutOtherData) {
    for (uint32_t id : {310u, 317u}) {
        SCOPED_TRACE("scheme " + std::to_string(id));
        const std::vector<uint8_t> img = sj::PatternImage(3, id);
        JobRun run(SchemeJob(id, img, {{{1}, {}, {}, {2}}}, sj::kPagePaths[2]));
        const JobResult& r = run.Run();
        EXPECT_TRUE(AllPassed(r));
        EXPECT_TRUE(Has(r.eventLog, "Disable QL as On-Chip ECC enabled."));
    }
    struct Case {
        const char* what;
        uint32_t id;
        uint32_t code;
        const char* message;
        uint32_t block, page;  // the logical page refused
    };
    const Case cases[] = {
        {"MLC page set", 98, 553, "buf_p != data_pp[0]", 0, 2},
        {"MLC blank page", 139, 553, "buf_p != data_pp[0]", 1, 4},
        {"read-back window", 140, 553, "buf_p != data_pp[0]", 3, 0},
        {"bad block withheld in one socket", 273, 552, "QL not compatible with this BBM\n", 3, 0},
    };
    constexpr uint32_t kImageBlocks = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, c.id);
        // Image block 1, page 4 all 0xFF (left out by the blank-page rule).
        std::fill(sj::PageAt(img, 1, 4), sj::PageAt(img, 1, 4) + sj::kPageBytes, 0xFF);
        Job job = SchemeJob(c.id, img, {{{3}, {}, {3}, {}}}, sj::kPagePaths[2]);
        job.ops = {OpKind::Program};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        const OpResult* prog = r.Op("program");
        ASSERT_NE(prog, nullptr);
        ASSERT_TRUE(prog->raised) << OpsText(r);
        EXPECT_EQ(prog->error.code, c.code);
        EXPECT_EQ(prog->error.message, c.message);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const std::vector<uint32_t>& bad = job.factoryBad[s - 1];
            const uint32_t phys = c.id == 273 ? c.block : sj::NthGood(bad, c.block);
            if (c.id == 273 && sj::IsBad(bad, phys)) continue;
            EXPECT_FALSE(run.Device(s).PageWritten(phys * sj::kPagesPerBlock + c.page));
        }
    }
}

// Reading with the scheme that ignores bad blocks: a block bad in the socket
// read translates to block 0 there and is not withheld from reading, so the
// read gives that socket's block 0 in its place; the other blocks read back
// as written.
TEST(SchemeJobs, IgnoreBadBlocksReadOfABlockBadInTheSocketReadGivesBlockZero) {
    constexpr uint32_t kImageBlocks = 5;
    const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 275);
    const BadSets bad = {{{3}, {}, {}, {}}};  // socket 1 is the one read
    JobRun run(SchemeJob(273, img, bad));
    const JobResult& r = run.Run();
    ASSERT_TRUE(AllPassed(r));
    std::vector<uint8_t> want = img;
    std::copy(img.begin(), img.begin() + sj::kBlockBytes, want.begin() + 3 * sj::kBlockBytes);
    EXPECT_TRUE(sj::ReadIs(r.readData, want));
    EXPECT_FALSE(run.BlockWritten(1, 3));
    EXPECT_TRUE(run.BlockWritten(2, 3));
}

// Erase jobs: the host flags every device block for erasing. The scheme that
// checks the image erases through its own placement, so the blocks that its
// logical blocks below its count land on in each socket are erased; the
// other skip schemes leave the erase to the algorithm, which erases every
// device block, each socket's factory bad blocks left out.
TEST(SchemeJobs, EraseGoesThroughThePlacementOnlyForTheImageCheckScheme) {
    constexpr uint32_t kImageBlocks = 6;
    constexpr uint32_t kProgBlocks = sj::kDevBlocks - sj::kMaxBad;
    const BadSets bad = {{{3}, {}, {2047}, {1, 2}}};
    for (uint32_t id : {254u, 192u, 228u}) {
        for (const sj::PagePath& path : kPagedPaths) {
            SCOPED_TRACE("scheme " + std::to_string(id) + ", " + path.name);
            const BadSets& b = bad;
            Job job = SchemeJob(id, sj::PatternImage(kImageBlocks, id), b, path);
            job.ops = {OpKind::Erase};
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_TRUE(AllPassed(r));
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                std::set<uint32_t> want;
                if (id == 254) {
                    want.insert(0);
                    for (uint32_t l = 1; l < kProgBlocks; ++l)
                        want.insert(sj::NthGood(b[s - 1], l));
                } else {
                    for (uint32_t x = 0; x < sj::kDevBlocks; ++x)
                        if (!sj::IsBad(b[s - 1], x)) want.insert(x);
                }
                std::set<uint32_t> erased;
                for (uint32_t x = 0; x < sj::kDevBlocks; ++x)
                    if (run.Device(s).EraseCount(x) != 0) erased.insert(x);
                EXPECT_EQ(erased, want);
            }
        }
    }
}

// The image-check scheme and the scheme that ignores bad blocks program
// block 0 in every socket, also where it carries a factory mark: the erase
// clears it there, the verify passes, and the power-down re-scan does not
// count the erased mark as a changed block. No socket fails.
TEST(SchemeJobs, SchemesThatKeepBlockZeroPassASocketWhoseBlockZeroIsBad) {
    for (uint32_t id : {254u, 273u}) {
        for (const sj::PagePath& path : kPagedPaths) {
            SCOPED_TRACE("scheme " + std::to_string(id) + ", " + path.name);
            const std::vector<uint8_t> img = sj::PatternImage(3, 256);
            JobRun run(SchemeJob(id, img, {{{}, {0}, {0}, {}}}, path));
            const JobResult& r = run.Run();
            EXPECT_TRUE(AllPassed(r));
            EXPECT_TRUE(r.failReports.empty());
            EXPECT_FALSE(Has(r.eventLog, "Inconsistent Bad Block Info"));
            std::vector<uint8_t> got;
            for (int s = 1; s <= kSockets; ++s) {
                run.BlockBytes(s, 0, got);
                EXPECT_TRUE(std::equal(got.begin(), got.end(), img.begin())) << "socket " << s;
            }
        }
    }
}
