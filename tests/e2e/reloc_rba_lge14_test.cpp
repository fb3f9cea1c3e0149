// "RBALGE14" (277), whole jobs on the simulated devices: image block 0 is
// the table block on device block 0 (page 0 the socket's little-endian
// table in 528-byte sector chunks with the Reed-Solomon code, every other
// page the zero filler chunk), image block m on device block m + 1, bad
// ones replaced from the device's last block downwards (bad reserve blocks
// passed over). The tables and the filler are built here from the layout's
// rules with the codec library's code. The composed chunks put 0x00 on the
// bad-block mark byte of block 0: the scheme's own byte, which neither the
// data-file mark check nor the power-down re-check of the marks refuses.
// Verify and read pass; a changed table or filler byte fails verify on its
// socket alone; a socket with block 0 bad or too many bad blocks fails alone
// with its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/relocation/RbaTableRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SecondJob.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kId = 277;
constexpr uint32_t kImageBlocks = 8;
using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

struct SocketCase {
    std::vector<uint32_t> bad;
    Pairs moved;  // image block -> device block, where not m + 1
    uint32_t consumed, next;
    Pairs pairs;  // the table's (bad, replacement) pairs
};

// Worked by hand: a data block; a data block and the reserve's top (passed
// over); none; device block 1 (between the table and the user area, which
// no image block uses but the walk serves) and a data block.
const std::array<SocketCase, kSockets> kCases = {{
    {{5}, {{4, 2047}}, 1, 2046, {{5, 2047}}},
    {{3, 2047}, {{2, 2046}}, 2, 2045, {{3, 2046}}},
    {{}, {}, 0, 2047, {}},
    {{1, 2}, {{1, 2046}}, 2, 2045, {{1, 2047}, {2, 2046}}},
}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, kId);
    return img;
}

// Every chunk: 512 bytes 0x00, six 0xFF, the code.
sj::Page Filler() {
    sj::Page pg(2112, 0xFF);
    for (uint32_t i = 0; i < 4; ++i) {
        std::fill(pg.begin() + 528 * i, pg.begin() + 528 * i + 512, 0x00);
        ecc::Calculate_ECC(&pg[528 * i], &pg[528 * i + 512]);
    }
    return pg;
}

uint32_t PhysOf(const SocketCase& c, uint32_t l) {
    if (l == 0) return 0;
    for (const auto& [from, to] : c.moved)
        if (from == l) return to;
    return l + 1;
}

sj::DeviceExpect Expected(const SocketCase& c) {
    sj::DeviceExpect e;
    for (uint32_t b : c.bad) e.FactoryMarks(b);
    for (uint32_t l = 1; l < kImageBlocks; ++l) e.Block(PhysOf(c, l), Image(), l);
    const sj::Page filler = Filler();
    for (uint32_t p = 1; p < sj::kPagesPerBlock; ++p) e.PageIs(0, p, filler);
    e.PageIs(0, 0, rbaref::ChunkedPage(c.consumed, c.next, c.pairs));
    return e;
}

Job Lge14Job(const std::array<std::vector<uint32_t>, kSockets>& bad) {
    Job job;
    job.Set("Bad block handling type", kId);
    job.image = Image();
    job.factoryBad = bad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

std::array<std::vector<uint32_t>, kSockets> Bad() {
    std::array<std::vector<uint32_t>, kSockets> bad;
    for (int s = 0; s < kSockets; ++s) bad[s] = kCases[s].bad;
    return bad;
}

}  // namespace

TEST(RbaLge14Job, TableInBlockZeroAndTheImageOneBlockUp) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        Job job = Lge14Job(Bad());
        job.fpgaGiven = true;
        job.fpgaVersion = path.version;
        job.fpgaRevision = path.revision;
        job.windowBytes = sj::WindowBytesFor(path);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Bad blocking scheme = RBALGE14"));
        EXPECT_TRUE(
            e2e::Contains(r.eventLog, "Device Total Blocks=2048, Reserved Area Blocks = 1088"));
        EXPECT_TRUE(e2e::Contains(r.eventLog, "User Block Start=1"));
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kCases[s - 1].bad);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(kCases[s - 1])));
        }
        // Read gives back the image blocks from their places, and block 0
        // as the device holds it.
        const OpResult* read = r.Op("read");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->result, 0);
        std::vector<uint8_t> want = Image();
        const sj::Page filler = Filler();
        for (uint32_t p = 1; p < sj::kPagesPerBlock; ++p)
            std::copy(filler.begin(), filler.end(), sj::PageAt(want, 0, p));
        ASSERT_EQ(r.readData.size(), want.size());
        std::copy(r.readData.begin(), r.readData.begin() + sj::kPageBytes, want.begin());
        EXPECT_TRUE(sj::ReadIs(r.readData, want));
        EXPECT_TRUE(r.failReports.empty());
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

// One changed byte of socket 1's table page, or of socket 4's filler page,
// fails verify on that socket alone.
TEST(RbaLge14Job, AChangedTableOrFillerByteFailsVerifyOnThatSocketAlone) {
    struct Change {
        const char* what;
        int socket;
        uint32_t page;
        size_t at;
    };
    const Change changes[] = {{"a table pair", 1, 0, 13}, {"a filler code byte", 4, 9, 520}};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        sj::RigJob job;
        for (int s = 1; s <= kSockets; ++s)
            for (uint32_t b : kCases[s - 1].bad) job.MarksSet(s, b, {{0, 0x00}});
        job.Start(kId, Image());
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        ASSERT_EQ(job.Verify(), 0) << job.LastError();
        ASSERT_TRUE(job.Host().FailReports().empty());
        ASSERT_EQ(job.Device(c.socket).PageGet(c.page),
                  c.page == 0
                      ? rbaref::ChunkedPage(kCases[c.socket - 1].consumed,
                                            kCases[c.socket - 1].next, kCases[c.socket - 1].pairs)
                      : Filler());
        alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(c.socket, c.page, c.at),
                                                 [&] { job.Verify(); });
    }
}

// A socket whose layout cannot be built fails alone with its text: block 0
// (the table block) bad, or more bad blocks than the 40 the job allows.
TEST(RbaLge14Job, ASocketWithoutItsLayoutFailsAlone) {
    std::vector<uint32_t> many;
    for (uint32_t b = 100; b < 100 + sj::kMaxBad + 1; ++b) many.push_back(b);
    struct Case {
        const char* what;
        int socket;
        std::vector<uint32_t> bad;
        const char* text;
    };
    const Case cases[] = {
        {"block 0 bad", 2, {0}, "0 block is bad block on DUT2 \n"},
        {"too many bad blocks", 3, many, "To many bad blocks on Skt3, need:42 blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<std::vector<uint32_t>, kSockets> bad = Bad();
        bad[c.socket - 1] = c.bad;
        Job job = Lge14Job(bad);
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, c.socket, c.text);
        for (int s = 1; s <= kSockets; ++s) {
            if (s != c.socket) {
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(kCases[s - 1])))
                    << "socket " << s;
            }
        }
    }
}

// A second job on the devices the first left, reading the tables back
// ("bad block detection" 1): block 0's sector data at the mark byte is the
// scheme's own (its table page is known by the signature and the first
// chunk's code), so every socket passes and ends as before; the table's bad
// blocks and the factory marks are both kept out. A new factory mark (socket
// 3, block 6) gives what a fresh job with both marks gives. Without the
// table read, the plain mark scan takes block 0 for a bad block.
TEST(RbaLge14Job, ASecondJobKnowsBlockZeroForItsOwn) {
    JobRun first(Lge14Job(Bad()));
    ASSERT_EQ(first.Run().ExitStatus(), 0);
    {
        SCOPED_TRACE("again on the devices it left");
        Job again = e2e::OnDevicesLeft(Lge14Job(Bad()), first.DevicesLeft(), 1);
        again.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun second(std::move(again));
        const JobResult& r = second.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kCases[s - 1].bad);
            EXPECT_TRUE(sj::DeviceHolds(second.Device(s), Expected(kCases[s - 1])));
        }
    }
    {
        SCOPED_TRACE("again with a new factory mark on socket 3");
        Job again = e2e::OnDevicesLeft(Lge14Job(Bad()), first.DevicesLeft(), 1);
        again.factoryBad[2] = {6};
        again.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun second(std::move(again));
        const JobResult& r = second.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_EQ(r.sockets[2].detectedBad, std::vector<uint32_t>{6});
        // Image block 5 (device block 6) goes to the reserve's top.
        const SocketCase marked = {{6}, {{5, 2047}}, 1, 2046, {{6, 2047}}};
        sj::DeviceExpect e = Expected(marked);
        // Block 6 keeps the first job's data under its new mark.
        e.Block(6, Image(), 5);
        for (uint32_t p : {0u, 1u, sj::kPagesPerBlock - 1}) {
            sj::Page pg = sj::PageCopy(Image(), 5, p);
            pg[sj::kMainBytes] = 0x00;
            e.PageIs(6, p, pg);
        }
        EXPECT_TRUE(sj::DeviceHolds(second.Device(3), e));
    }
    {
        SCOPED_TRACE("again with the plain mark scan");
        Job again = e2e::OnDevicesLeft(Lge14Job(Bad()), first.DevicesLeft(), 0);
        again.ops = {OpKind::Verify};
        JobRun second(std::move(again));
        const JobResult& r = second.Run();
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_FALSE(r.SocketPassed(s)) << s;
            ASSERT_FALSE(r.sockets[s - 1].detectedBad.empty());
            EXPECT_EQ(r.sockets[s - 1].detectedBad.front(), 0u);
        }
    }
}
