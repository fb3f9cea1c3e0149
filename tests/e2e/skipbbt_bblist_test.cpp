// "Skip BBT" (247) and "Skip with BB list" (101) in whole jobs on the
// simulated devices, from one table of their differences: the image placed
// by plain skipping in each socket, and block 0 of each socket carrying its
// own pages, worked out here from the layouts' rules: the block-number table
// (one 16-bit entry per logical block, high byte first, the last table page
// short by the socket's bad blocks, the pages after it erased), or the image's
// page 0 with the bad-block count in byte 41 and the list in page 1. Verify
// and read pass; a changed block-0 byte fails verify on its socket alone; a
// socket whose block 0 is bad (where these pages live) fails alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 12;

// Among the data; among the data and the device's last block; none; a run of
// data blocks and one far beyond the image.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{{5}, {1, 2047}, {}, {7, 8, 9, 1500}}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 247);
    return img;
}

// Page p of block 0 for a socket with these bad blocks.
sj::Page SkipTablePage(const std::vector<uint32_t>& bad, uint32_t p) {
    constexpr uint32_t kEntries = sj::kDevBlocks - sj::kMaxBad;  // 2008
    constexpr uint32_t kPerPage = sj::kMainBytes / 2;            // 1024
    sj::Page page(sj::kPageBytes, 0xFF);
    uint32_t count = 0;
    if (p < kEntries / kPerPage) count = kPerPage;
    if (p == kEntries / kPerPage) count = kEntries % kPerPage - uint32_t(bad.size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = sj::NthGood(bad, p * kPerPage + i);
        page[2 * i] = uint8_t(b >> 8);
        page[2 * i + 1] = uint8_t(b);
    }
    return page;
}

sj::Page ListPage(const std::vector<uint32_t>& bad, uint32_t p) {
    if (p == 0) {
        sj::Page page = sj::PageCopy(Image(), 0, 0);
        page[41] = uint8_t(bad.size());
        return page;
    }
    if (p > 1) return sj::PageCopy(Image(), 0, p);
    sj::Page page(sj::kPageBytes, 0xFF);
    for (size_t e = 0; e < bad.size(); ++e) {
        page[2 * e] = uint8_t(bad[e] >> 8);
        page[2 * e + 1] = uint8_t(bad[e]);
    }
    return page;
}

struct Variant {
    const char* what;
    uint32_t id;
    std::function<sj::Page(const std::vector<uint32_t>&, uint32_t page)> block0;
    // A byte of block 0 that the scheme composed: page, offset.
    std::pair<uint32_t, size_t> composed;
};

const Variant kVariants[] = {
    {"247: the block-number table", 247, SkipTablePage, {0, 15}},
    {"101: the count and the list", 101, ListPage, {1, 1}},
};

Job SkipJob(const Variant& v, const std::array<std::vector<uint32_t>, kSockets>& bad) {
    Job job;
    job.Set("Bad block handling type", v.id);
    job.image = Image();
    job.factoryBad = bad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 1; l < kImageBlocks; ++l) e.Block(sj::NthGood(bad, l), Image(), l);
    for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) e.PageIs(0, p, v.block0(bad, p));
    return e;
}

}  // namespace

TEST(SkipBlock0Job, SkipPlacementAndBlockZeroPagesOnEachSocket) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
            SCOPED_TRACE(path.name);
            Job job = SkipJob(v, kBad);
            job.fpgaGiven = true;
            job.fpgaVersion = path.version;
            job.fpgaRevision = path.revision;
            job.windowBytes = sj::WindowBytesFor(path);
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            EXPECT_TRUE(r.failReports.empty());
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
            }
            const OpResult* read = r.Op("read");
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->result, 0);
            for (uint32_t b = 1; b < kImageBlocks; ++b)
                EXPECT_TRUE(std::equal(Image().begin() + b * sj::kBlockBytes,
                                       Image().begin() + (b + 1) * sj::kBlockBytes,
                                       r.readData.begin() + b * sj::kBlockBytes))
                    << "block " << b;
            EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        }
    }
}

// One composed byte of socket 4's block 0 changed: verify fails there alone.
TEST(SkipBlock0Job, AChangedBlockZeroByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        sj::RigJob job;
        for (int s = 1; s <= kSockets; ++s)
            for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
        job.Start(v.id, Image());
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        ASSERT_EQ(job.Verify(), 0) << job.LastError();
        alone::ExpectChangedByteFailsVerifyAlone(
            job, alone::FlipAtRow(4, v.composed.first, v.composed.second), [&] { job.Verify(); });
    }
}

// Socket 2 with a bad block 0 has nowhere for its block-0 pages: it fails
// alone with the text, the others are laid out as usual.
TEST(SkipBlock0Job, ASocketWithBlockZeroBadFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        std::array<std::vector<uint32_t>, kSockets> bad = kBad;
        bad[1] = {0, 6};
        Job job = SkipJob(v, bad);
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        alone::ExpectFailedAlone(r, 2, "Block 0 is bad on Skt2");
        EXPECT_EQ(run.Device(2).Stats().programs, 0u);
        for (int s : {1, 3, 4})
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, bad[s - 1]))) << s;
    }
}
