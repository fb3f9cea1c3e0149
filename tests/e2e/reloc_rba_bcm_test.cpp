// "BCM Rererved Style" (193) and "RBALGE25" (275), whole jobs on the simulated devices with a
// small image: the image block for block, bad image blocks replaced from the
// device's last block downwards (bad top blocks passed over), the reserve
// never programmed from the image. A changed byte of a replacement block
// fails verify on its socket alone; a socket whose table pair collides fails
// alone with the text; "RBALGE22" (280) refuses this device before anything
// is written. The table pages lie beyond the small image and are written
// all the same: page 0 of both table blocks (wherever they moved) carries
// the socket's table, built here from the layout's rules; RBALGE25's other
// table pages carry its filler page (reloc_rba_tables_test.cpp checks the
// tables over more bad-block cases).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "alg/include/ResultCodes.h"
#include "tests/bbm/schemes/relocation/RbaTableRef.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kTable = 1952;
constexpr uint32_t kDup = 1983;

// Among the data; the table block, a data block and the device's last
// block; none; among the data with the duplicate block bad.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {5},
    {3, kTable, 2047},
    {},
    {7, kDup},
}};

// Logical -> device block of the bad image blocks, worked by hand: the
// replacements from 2047 down, a bad candidate passed over.
const std::array<std::vector<std::pair<uint32_t, uint32_t>>, kSockets> kMoved = {{
    {{5, 2047}},
    {{3, 2046}},
    {},
    {{7, 2047}},
}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 193);
    return img;
}

// Each socket's table pair: where its two blocks went and its table, worked
// by hand from each layout's walk (the replacements of kMoved, plus those of
// bad blocks beyond the image that the walk serves).
struct TablePair {
    uint32_t table, duplicate;
    rbaref::Table content;
};
const std::array<TablePair, kSockets> kBcmTables = {{
    {kTable, kDup, {{{5, 2047}}, 1, 2046}},
    // 1952 bad: the table block moves up to 1953; 2047 is passed over.
    {1953, kDup, {{{3, 2046}}, 3, 2044}},
    {kTable, kDup, {{}, 0, 2047}},
    // 1983 bad: the duplicate moves down to 1982.
    {kTable, 1982, {{{7, 2047}}, 1, 2046}},
}};
const std::array<TablePair, kSockets> kFixedTables = {{
    {1976, 1983, {{{5, 2047}}, 1, 2046}},
    {1976, 1983, {{{3, 2046}, {kTable, 2045}}, 3, 2044}},
    {1976, 1983, {{}, 0, 2047}},
    {1976, 1982, {{{7, 2047}, {kDup, 2046}}, 1, 2045}},
}};

sj::DeviceExpect Expected(int s, uint32_t id = 193) {
    sj::DeviceExpect e;
    for (uint32_t b : kBad[s - 1]) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        uint32_t phys = l;
        for (const auto& [from, to] : kMoved[s - 1])
            if (from == l) phys = to;
        e.Block(phys, Image(), l);
    }
    const bool fixed = id == 275;
    const TablePair& t = (fixed ? kFixedTables : kBcmTables)[size_t(s - 1)];
    const sj::Page page = fixed ? rbaref::FixedPage(t.content) : rbaref::Page(t.content);
    const sj::Page filler = rbaref::FixedFiller();
    for (uint32_t b : {t.table, t.duplicate}) {
        e.PageIs(b, 0, page);
        // The image holds nothing there: only the fixed layout's filler.
        if (fixed)
            for (uint32_t p = 1; p < sj::kPagesPerBlock; ++p) e.PageIs(b, p, filler);
    }
    return e;
}

struct Variant {
    uint32_t id;
    const char* layoutLine;
};
constexpr Variant kVariants[] = {
    {193, "Device Total Blocks=2048, Reserved Area Blocks"},
    {275, "Device Total Blocks=2048, Reserved Area Blocks = 64"},
};

Job RbaJob(uint32_t id = 193) {
    Job job;
    job.Set("Bad block handling type", id);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(RbaBcmJob, BadImageBlocksReplacedFromTheDeviceTop) {
    for (const Variant& v : kVariants)
        for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
            SCOPED_TRACE(std::to_string(v.id) + " " + path.name);
            Job job = RbaJob(v.id);
            job.fpgaGiven = true;
            job.fpgaVersion = path.version;
            job.fpgaRevision = path.revision;
            job.windowBytes = sj::WindowBytesFor(path);
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            EXPECT_TRUE(e2e::Contains(r.eventLog, v.layoutLine));
            EXPECT_TRUE(e2e::Contains(r.eventLog, "User Block Start=0"));
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(s, v.id)));
            }
            const OpResult* read = r.Op("read");
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->result, 0);
            EXPECT_TRUE(sj::ReadIs(r.readData, Image()));
            EXPECT_TRUE(r.failReports.empty());
            EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        }
}

// A byte of socket 1's replacement block 2047 changed on the device fails
// verify there alone.
TEST(RbaBcmJob, AChangedReplacementByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        sj::RigJob job;
        for (int s = 1; s <= kSockets; ++s)
            for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
        job.Start(v.id, Image());
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        ASSERT_EQ(job.Verify(), 0) << job.LastError();
        const uint32_t row = 2047 * sj::kPagesPerBlock + 3;
        const uint8_t was = sj::PageAt(Image(), 5, 3)[100];
        alone::ExpectChangedByteFailsVerifyAlone(
            job, alone::SetAtRow(1, row, 100, was, uint8_t(was & 0x7E)), [&] { job.Verify(); });
    }
}

// Socket 2 with the table block and the 30 blocks from 1954 to the duplicate
// bad: the duplicate walks down onto the moved table block 1953; the socket
// fails alone with the text and the others are laid out as usual.
TEST(RbaBcmJob, ATablePairCollisionFailsItsSocketAlone) {
    Job job = RbaJob();
    std::vector<uint32_t> crowded = {kTable};
    for (uint32_t b = kTable + 2; b <= kDup; ++b) crowded.push_back(b);
    job.factoryBad = {{kBad[0], crowded, kBad[2], kBad[3]}};
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(job);
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 2, "Not enough blocks for bad block table area 1953 on DUT2 \n");
    for (int s : {1, 3, 4})
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(s))) << "socket " << s;
}

// "File System style" (11): bad image blocks go upwards from the reserve's
// start 2008 (the last 40 blocks); page 0 of block 0 keeps the image's first
// 8 bytes and carries the socket's 16-bit pairs, then 0xFF.
TEST(RbaBcmJob, FileSystemStyleMapPageAndReplacementsUpwards) {
    Job job = RbaJob(11);
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(job);
    const JobResult& r = run.Run();
    EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    // Upwards from 2008 in list order, listed reserve blocks passed over.
    const std::array<std::vector<std::pair<uint32_t, uint32_t>>, kSockets> pairs = {{
        {{5, 2008}},
        {{3, 2008}, {kTable, 2009}, {2047, 2010}},
        {},
        {{7, 2008}, {kDup, 2009}},
    }};
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        sj::DeviceExpect e;
        for (uint32_t b : kBad[s - 1]) e.FactoryMarks(b);
        for (uint32_t l = 0; l < kImageBlocks; ++l) {
            uint32_t phys = l;
            for (const auto& [from, to] : pairs[s - 1])
                if (from == l) phys = to;
            e.Block(phys, Image(), l);
        }
        sj::Page map = sj::PageCopy(Image(), 0, 0);
        std::fill(map.begin() + 8, map.end(), 0xFF);
        for (size_t j = 0; j < pairs[s - 1].size(); ++j) {
            const auto [from, to] = pairs[s - 1][j];
            const uint8_t bytes[4] = {uint8_t(from), uint8_t(from >> 8), uint8_t(to),
                                      uint8_t(to >> 8)};
            std::copy(bytes, bytes + 4, map.begin() + 8 + 4 * j);
        }
        e.PageIs(0, 0, map);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
}

// "RBALGE22" (280) keeps its reserve from block 3968 on: a job on this
// 2048-block device is refused at Initialize before anything is written.
TEST(RbaBcmJob, RbaLge22RefusesThisDevice) {
    Job job = RbaJob(280);
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.ops.empty());
    EXPECT_TRUE(r.ops.front().raised);
    EXPECT_EQ(r.ops.front().error.code, host_error::kSetting);
    EXPECT_EQ(r.ops.front().error.message, "RBA area exceeds device size.");
    EXPECT_EQ(r.Op("program"), nullptr);
    e2e::ExpectNothingWritten(run, kImageBlocks);
}
