// The i.MX51 schemes on the simulated devices. "Skip_iMX51_2Kpage" (197):
// the image skipped past each socket's bad blocks from block 0 where the SMP
// partitions ask for data, the main table ("Bbt0") and its mirror ("1tbB")
// in page 0 of the socket's two highest good blocks among the last four,
// each with its 4-bit BCH parity worked out here, the later pages of those
// blocks from the image; verify and read pass, a changed table byte fails
// verify on its socket alone, a socket without two good table blocks fails
// alone, a partition count out of range is refused before anything is
// written. "Skip_MX51" (177) is written for 4096 + 224-byte pages and
// refuses this device.
//
// The table blocks are the image's last two, so the host holds a
// whole-device image; the job programs two windows of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/imxnfc/Mx51BchRef.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 197;
constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kUnit = sj::kPagesPerBlock * sj::kMainBytes;
constexpr uint32_t kHead = 30;

// Partition 1: blocks 0-11, 6 of data; partition 2: blocks 20-29, 4 of
// data. Blocks 12-19 keep the host's flag (on: the image covers them).
bool Programmed(uint32_t l) { return l < 6 || (l >= 12 && l < 24); }

void PartitionsSet(sim::SimHost& h, uint32_t count = 2) {
    h.SettingSet("SMP Partition Number", count);
    const uint32_t parts[2][3] = {{0, 12 * kUnit - 1, 6 * kUnit},
                                  {20 * kUnit, 30 * kUnit - 1, 4 * kUnit}};
    for (uint32_t j = 0; j < 2; ++j) {
        const std::string n = "SMP Partition " + std::to_string(j + 1) + " ";
        h.SettingSet(n + "Start", parts[j][0]);
        h.SettingSet(n + "End", parts[j][1]);
        h.SettingSet(n + "Length", parts[j][2]);
    }
}

// Bad blocks per socket: among the data; the main table's first choice;
// none; data and the mirror's first choice.
const std::array<std::vector<uint32_t>, 4> kBad = {{{3}, {kDev - 1}, {}, {21, kDev - 2}}};

struct Windows {
    std::vector<uint8_t> head = sj::PatternImage(kHead, 41);
    std::vector<uint8_t> top = sj::PatternImage(2, 42);
    std::vector<uint8_t> Image() const {
        std::vector<uint8_t> img(size_t(kDev) * sj::kBlockBytes, 0xFF);
        std::copy(head.begin(), head.end(), img.begin());
        std::copy(top.begin(), top.end(), img.begin() + size_t(kDev - 2) * sj::kBlockBytes);
        return img;
    }
    int Program(sj::RigJob& job) {
        const int r = job.ProgramWindow(0, head);
        return r != 0 ? r : job.ProgramWindow(kDev - 2, top);
    }
    int Verify(sj::RigJob& job) {
        const int r = job.VerifyWindow(0, head);
        return r != 0 ? r : job.VerifyWindow(kDev - 2, top);
    }
};

sj::Page TablePage(const std::vector<uint32_t>& bad, bool main) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(3u << (2 * (b % 4))));
    std::memcpy(&pg[512], main ? "Bbt0" : "1tbB", 4);
    pg[516] = 0x01;
    const std::vector<uint8_t> p = mx51ref::Parity(pg.data(), 520, 4);
    std::copy(p.begin(), p.end(), pg.begin() + 520);
    return pg;
}

sj::DeviceExpect Expected(const Windows& w, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kHead; ++l)
        if (Programmed(l)) e.Block(sj::NthGood(bad, l), w.head, l);
    // Main table on the highest good block of the last four, the mirror on
    // the next.
    for (uint32_t n = 0; n < 2; ++n) {
        const uint32_t phys = sj::NthGoodFromTop(bad, n);
        e.Block(phys, w.top, 1 - n);
        e.PageIs(phys, 0, TablePage(bad, n == 0));
    }
    return e;
}

::testing::AssertionResult Started(sj::RigJob& job, const Windows& w,
                                   const std::array<std::vector<uint32_t>, 4>& bad,
                                   uint32_t id = kId) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    job.Host().SettingSet("Bad block handling type", id);
    job.Host().ImageSet(w.Image());
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Imx51TwoKJob, DataOnEachSocketsGoodBlocksAndItsTablesOnTheTopGoodBlocks) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        sj::RigJob job(path);
        PartitionsSet(job.Host());
        Windows w;
        ASSERT_TRUE(Started(job, w, kBad));
        ASSERT_EQ(w.Program(job), 0) << job.LastError();
        EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = Skip_iMX51_2Kpage"));
        EXPECT_EQ(w.Verify(job), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, kBad[s - 1])));
        }
        std::vector<uint8_t> got(w.head.size(), 0x00);
        EXPECT_EQ(job.ReadWindow(0, got), 0) << job.LastError();
        for (uint32_t l = 0; l < kHead; ++l) {
            if (!Programmed(l)) continue;
            const size_t at = size_t(l) * sj::kBlockBytes;
            EXPECT_TRUE(std::equal(got.begin() + at, got.begin() + at + sj::kBlockBytes,
                                   w.head.begin() + at))
                << "block " << l;
        }
    }
}

TEST(Imx51TwoKJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    PartitionsSet(job.Host());
    Windows w;
    ASSERT_TRUE(Started(job, w, kBad));
    ASSERT_EQ(w.Program(job), 0) << job.LastError();
    // Socket 4's mirror: the byte of its bad block 21.
    const uint32_t row = sj::NthGoodFromTop(kBad[3], 1) * sj::kPagesPerBlock;
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(4, row, 5, -1, 0xFF),
                                             [&] { w.Verify(job); });
}

TEST(Imx51TwoKJob, ASocketWithoutTwoGoodTableBlocksFailsAlone) {
    sj::RigJob job;
    PartitionsSet(job.Host());
    Windows w;
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[0] = {kDev - 1, kDev - 2, kDev - 3};
    ASSERT_TRUE(Started(job, w, bad));
    ASSERT_EQ(w.Program(job), 0) << job.LastError();
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 1, "Too many bad (3) blocks in BBTs reserved blocks on DUT1");
    for (int s : {2, 3, 4})
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, kBad[s - 1]))) << "socket " << s;
}

TEST(Imx51TwoKJob, APartitionCountOutOfRangeIsRefusedBeforeAnythingIsWritten) {
    sj::RigJob job;
    PartitionsSet(job.Host(), 17);
    Windows w;
    EXPECT_FALSE(Started(job, w, kBad));
    EXPECT_NE(
        job.LastError().find(
            "error 553 (BBMgr_Skip_iMX51_2Kpage): Unexpected setting for BB: SMP Partition Number"),
        std::string::npos)
        << job.LastError();
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(job.Device(s).Stats().programs, 0u) << "socket " << s;
}

TEST(Imx51Job, TheFourKPageSchemeRefusesThisDevice) {
    sj::RigJob job;
    job.Start(177, sj::PatternImage(4, 43));
    EXPECT_FALSE(job.PowerUp());
    EXPECT_NE(job.LastError().find("error 40 (BBMgr_Skip_MX51)"), std::string::npos)
        << job.LastError();
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(job.Device(s).Stats().programs, 0u) << "socket " << s;
}
