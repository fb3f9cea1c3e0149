// "Skip BBT With 7ByteECC" (305), whole jobs on the simulated devices: every
// block placed by skipping bad blocks; the first sector of each boot page
// naming the second boot copy and the two list blocks of its socket, page 0
// of each list block holding the socket's bad blocks and the other list
// copy, each changed sector with its own BCH-4 parity; a changed list byte
// failing verify on its socket alone; a second job reading the bad blocks
// back from the lists, and refusing programmed and fresh devices together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/e2e/imx6_jobs.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 8;

// Bad blocks per socket: among the data; a list block; none; the second
// boot copy and data.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {6},
    {2},
    {},
    {1, 5},
}};

// The parity of bytes 0..519 into 520..526, from the codec library's
// bit-serial reference.
void Parity(sj::Page& page) {
    uint8_t check[8] = {};
    ASSERT_TRUE(ecc::BchReferenceEncode(ecc::BchCodeGet(ecc::BchCodeId::kGf13T4Msb).Spec(),
                                        page.data(), 520, check));
    std::copy(check, check + 7, page.begin() + 520);
}

// The image carries the marks of a programmed device. Page 9 of both boot
// blocks and list block 2 already hold what a socket without bad blocks
// writes there, so that socket keeps them as they are.
std::vector<uint8_t> Image() {
    std::vector<uint8_t> img = e2e::PatternImage(kImageBlocks);
    sj::PageAt(img, 0, 0)[512] = 0xC9;
    for (uint32_t b : {0u, 1u}) {
        uint8_t* p = sj::PageAt(img, b, 9);
        p[517] = 0x02;
        p[518] = 0x03;
    }
    for (uint32_t b : {2u, 3u}) {
        uint8_t* p = sj::PageAt(img, b, 0);
        std::fill(p, p + 512, 0xFF);
        p[512] = 0xBB;
        p[513] = 0xFF;
    }
    sj::PageAt(img, 2, 0)[514] = 0x03;
    sj::PageAt(img, 2, 0)[515] = 0x00;
    return img;
}

Job SkipJob() {
    Job job;
    job.Set("Bad block handling type", 305);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

sj::DeviceExpect DeviceOf(const std::vector<uint8_t>& img, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    const uint32_t p1 = sj::NthGood(bad, 1), p2 = sj::NthGood(bad, 2), p3 = sj::NthGood(bad, 3);
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        const uint32_t b = sj::NthGood(bad, l);
        e.Block(b, img, l);
        for (uint32_t p = 0; l < 2 && p < sj::kPagesPerBlock; ++p) {
            sj::Page pg = sj::PageCopy(img, l, p);
            if (p < 8) {
                pg[514] = uint8_t(p1 * 64);
                pg[515] = uint8_t((p1 * 64) >> 8);
                pg[516] = uint8_t((p1 * 64) >> 16);
            }
            pg[517] = uint8_t(p2);
            pg[518] = uint8_t(p3);
            if (pg != sj::PageCopy(img, l, p)) Parity(pg);
            e.PageIs(b, p, pg);
        }
        if (l == 2 || l == 3) {
            sj::Page pg = sj::PageCopy(img, l, 0);
            const uint32_t other = l == 2 ? p3 : p2;
            pg[514] = uint8_t(other);
            pg[515] = uint8_t(other >> 8);
            size_t k = 0;
            for (uint32_t x : bad) {
                pg[k++] = uint8_t(x);
                pg[k++] = uint8_t(x >> 8);
            }
            if (pg != sj::PageCopy(img, l, 0)) Parity(pg);
            e.PageIs(b, 0, pg);
        }
    }
    for (uint32_t b : bad) e.FactoryMarks(b);
    return e;
}

}  // namespace

TEST(Skip7ByteEccJob, BootAndListPagesNameEachSocketsBlocks) {
    imx6jobs::ExpectLaidOut(SkipJob(), kBad, DeviceOf);
    // The rules above, read as bytes for two of the sockets.
    const std::vector<uint8_t> img = Image();
    const sj::DeviceExpect clean = DeviceOf(img, {}), list = DeviceOf(img, {2});
    const sj::Page& boot = clean.rows.at(0);
    EXPECT_EQ(std::vector<uint8_t>(boot.begin() + 514, boot.begin() + 519),
              (std::vector<uint8_t>{0x40, 0x00, 0x00, 0x02, 0x03}));
    EXPECT_EQ(clean.rows.at(9), sj::PageCopy(img, 0, 9));  // already the socket's bytes
    EXPECT_EQ(clean.rows.at(2 * sj::kPagesPerBlock), sj::PageCopy(img, 2, 0));
    const sj::Page& l3 = list.rows.at(4 * sj::kPagesPerBlock);  // logical 3 on block 4
    EXPECT_EQ(std::vector<uint8_t>(l3.begin(), l3.begin() + 4),
              (std::vector<uint8_t>{0x02, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(l3[514], 0x03);
    EXPECT_EQ(list.rows.at(1)[517], 0x03);
    EXPECT_EQ(list.rows.at(1)[518], 0x04);
}

// Blocks 0 and 1 of the image differ in every page: block 1's pages carry
// the parity of their own bytes, not block 0's.
TEST(Skip7ByteEccJob, TheSecondBootCopyCarriesItsOwnParity) {
    const std::vector<uint8_t> img = Image();
    const sj::DeviceExpect e = DeviceOf(img, {});
    const sj::Page& b0 = e.rows.at(3);
    const sj::Page& b1 = e.rows.at(sj::kPagesPerBlock + 3);
    EXPECT_NE(std::vector<uint8_t>(b0.begin() + 520, b0.begin() + 527),
              std::vector<uint8_t>(b1.begin() + 520, b1.begin() + 527));
    imx6jobs::ExpectLaidOut(SkipJob(), kBad, DeviceOf);
}

TEST(Skip7ByteEccJob, AChangedListByteFailsVerifyOnThatSocketAlone) {
    alone::ExpectChangedByteFailsVerifyAlone(SkipJob(),
                                             alone::ReadFlip(2, 3, 0));  // logical 2 of socket 2
}

TEST(Skip7ByteEccJob, ABadBlockZeroFailsItsSocketAlone) {
    Job job = SkipJob();
    job.factoryBad[2] = {0};
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.couldNotRun) << r.failure;
    alone::ExpectFailedAlone(r, 3);
    for (int s : {1, 2, 4})
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), DeviceOf(job.image, kBad[s - 1])))
            << "socket " << s;
}

// A second job on the programmed devices finds each socket's bad blocks in
// its list: through the boot page's pointer, or in block 2 when the boot
// page carries no mark.
TEST(Skip7ByteEccJob, ASecondJobReadsTheBadBlocksBackFromTheLists) {
    struct Case {
        const char* what;
        bool bootMark;
        std::array<std::vector<uint32_t>, kSockets> bad;
    };
    const Case cases[] = {
        {"list found through the boot page", true, kBad},
        {"no boot mark: the list in block 2", false, {{{6}, {3}, {}, {5}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = SkipJob();
        job.factoryBad = c.bad;
        if (!c.bootMark) sj::PageAt(job.image, 0, 0)[512] = 0x00;
        JobRun first(job);
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
        Job next = job;
        next.factoryBad = {};
        next.devices = first.DevicesLeft();
        next.Set("bad block detection", 1);
        next.ops = {OpKind::Verify};
        JobRun run(next);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, c.bad[s - 1]) << "socket " << s;
            EXPECT_TRUE(r.SocketPassed(s)) << "socket " << s << "\n" << e2e::Describe(r);
        }
    }
}

TEST(Skip7ByteEccJob, ProgrammedAndFreshDevicesTogetherAreRefused) {
    JobRun first(SkipJob());
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    Job next = SkipJob();
    next.factoryBad = {};
    next.devices = first.DevicesLeft();
    next.devices[2] = DeviceStart{};
    next.Set("bad block detection", 1);
    next.ops = {OpKind::Verify};
    JobRun run(next);
    const JobResult& r = run.Run();
    EXPECT_NE(r.ExitStatus(), 0);
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Can not put new device and programmed device together!"))
        << e2e::Describe(r);
}
