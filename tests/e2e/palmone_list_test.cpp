// "Skip PalmOne" (39), whole jobs on the simulated devices: the image skips
// each socket's bad blocks from block 0 on, and page 15 of the socket's
// first good block carries its list page (magic words, bad blocks, CRC in
// spare bytes 1-4) instead of image data. Verify and read pass; a changed
// CRC byte fails verify on its socket alone; a socket with three bad blocks
// among blocks 0-3 fails alone with its text; a 16-bit device is refused
// before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/ecc/Crc.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kListPage = 15;

// Among the data; two early blocks (the most allowed) and a high one; none;
// three early blocks (this socket fails).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{{5}, {2, 3, 1500}, {}, {1, 2, 3}}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 39);
    return img;
}

// The list page from the layout's rules: words low byte first, CRC-32/MPEG-2
// of bytes 0..2043 at spare bytes 1..4.
sj::Page ListPage(const std::vector<uint32_t>& bad) {
    sj::Page p(sj::kPageBytes, 0xFF);
    const uint8_t head[4] = {0xCE, 0xFA, 0xAD, 0xBA}, tail[4] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(head, head + 4, p.begin());
    sj::PutLE32(&p[4], uint32_t(bad.size()));
    for (size_t j = 0; j < bad.size(); ++j) sj::PutLE32(&p[8 + 4 * j], bad[j]);
    std::copy(tail, tail + 4, p.begin() + 8 + 4 * long(bad.size()));
    sj::PutLE32(&p[sj::kMainBytes + 1], ecc::Crc32Mpeg2(p.data(), sj::kMainBytes - 4));
    return p;
}

sj::DeviceExpect Expected(int s) {
    const std::vector<uint32_t>& bad = kBad[s - 1];
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kImageBlocks; ++l) e.Block(sj::NthGood(bad, l), Image(), l);
    e.PageIs(sj::NthGood(bad, 0), kListPage, ListPage(bad));
    return e;
}

// The image with page 15 of block 0 as socket s's device holds it.
std::vector<uint8_t> ReadOf(int s) {
    std::vector<uint8_t> want = Image();
    const sj::Page list = ListPage(kBad[s - 1]);
    std::copy(list.begin(), list.end(), sj::PageAt(want, 0, kListPage));
    return want;
}

Job PalmJob() {
    Job job;
    job.Set("Bad block handling type", 39);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(PalmOneJob, ImageSkippedAndEachSocketsListPageOnItsFirstGoodBlock) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        Job job = PalmJob();
        job.socketMask = 0x7;  // socket 4 (three early bad blocks) has its own test
        job.fpgaGiven = true;
        job.fpgaVersion = path.version;
        job.fpgaRevision = path.revision;
        job.windowBytes = sj::WindowBytesFor(path);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Bad blocking scheme = Skip PalmOne"));
        for (int s = 1; s <= 3; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(s)));
        }
        // The read takes socket 1's device: its list page in page 15.
        EXPECT_TRUE(sj::ReadIs(r.readData, ReadOf(1)));
        EXPECT_TRUE(r.failReports.empty());
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

TEST(PalmOneJob, ThreeEarlyBadBlocksFailTheirSocketAlone) {
    Job job = PalmJob();
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "Too many early bad blocks on Skt4");
    for (int s = 1; s <= 3; ++s)
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(s))) << "socket " << s;
}

TEST(PalmOneJob, AChangedCrcByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    for (int s = 1; s <= 3; ++s)
        for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    job.Host().ActiveSocketsSet(0x7);
    job.Start(39, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    const uint32_t row = sj::NthGood(kBad[1], 0) * sj::kPagesPerBlock + kListPage;
    alone::ByteChange c = alone::FlipAtRow(2, row, sj::kMainBytes + 2);
    c.was = ListPage(kBad[1])[sj::kMainBytes + 2];
    // Socket 4 takes no part in the job.
    alone::ExpectChangedByteFailsVerifyAlone(
        job, c, [&] { job.Verify(); }, -1, 0x7);
}

TEST(PalmOneJob, ASixteenBitDeviceIsRefusedBeforeAnythingIsWritten) {
    sj::RigJob job(sj::kPagePaths[0], true);
    job.Start(39, Image());
    EXPECT_FALSE(job.PowerUp());
    EXPECT_NE(job.LastError().find("error 553 (BBMgr_Skip_PalmOne)"), std::string::npos)
        << job.LastError();
    for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(job.Device(s).Stats().programs, 0u) << s;
}
