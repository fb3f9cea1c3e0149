// "MTK_MTD_MP" (214, selected by its id: 213 has the same name) end to end
// on the four-socket rig. The image covers the device; the job programs its
// first blocks and its two map blocks (2006 and 2007) in two windows: every
// image block in its own block or, for a bad block, in the socket's next
// reserved block from the top; the map blocks in the first two good blocks
// of the socket's reserved area (2006 up), page 0 the map sector built here
// from the layout's rules, the other pages the image's. Verify and read
// pass; a changed map byte fails verify on its socket alone; a socket with
// too many bad blocks fails alone; a device whose bad-block maximum loses
// map entries is refused before anything is written.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/ftl/HiffsRef.h"
#include "tests/e2e/hiffs_job.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 214;
using hiffs_e2e::kHead;
using hiffs_e2e::Windows;

// Per socket: a data block and the top block; none; a data block and the
// reserved area's first block; two data blocks side by side and a block
// inside the reserved area.
const std::array<std::vector<uint32_t>, 4> kBad = {{
    {5, 2047},
    {},
    {30, 2006},
    {10, 11, 2030},
}};

std::set<uint32_t> SetOf(const std::vector<uint32_t>& v) { return {v.begin(), v.end()}; }

// The first two good blocks from 2006: copy 2, copy 1.
std::array<uint32_t, 2> MapBlocks(const std::set<uint32_t>& bad) {
    std::array<uint32_t, 2> m{};
    uint32_t b = 2006;
    for (int c = 0; c < 2; ++b)
        if (!bad.count(b)) m[c++] = b;
    return m;
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& badList, const Windows& w) {
    const std::set<uint32_t> bad = SetOf(badList);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t b = 0; b < kHead; ++b) e.Block(hiffsref::TdPhysical(bad, 2048, 40, b), w.head, b);
    const std::array<uint32_t, 2> maps = MapBlocks(bad);
    for (uint32_t c = 0; c < 2; ++c) {
        e.Block(maps[c], w.maps, c, [](uint32_t p) { return p != 0; });
        sj::Page p0(sj::kPageBytes, 0xFF);
        const std::vector<uint8_t> s = hiffsref::TdSector(bad, 2048, 40, c == 0);
        std::copy(s.begin(), s.end(), p0.begin());
        e.PageIs(maps[c], 0, p0);
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    return hiffs_e2e::Programmed(job, kId, w, bad);
}

}  // namespace

TEST(HiffsTdJob, ImageBlocksAreReplacedFromTheTopAndEachSocketHasItsOwnMapSectors) {
    sj::RigJob job;
    Windows w(kId);
    ASSERT_TRUE(Programmed(job, w, kBad));
    EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = MTK_MTD_MP"));
    EXPECT_TRUE(job.Host().EventLogContains(
        "The two sectors(#2007, #2006) of sector table are reserved as 'BBM map blocks'"));
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w)));
    }
    // Read gives the image's data blocks back.
    std::vector<uint8_t> back(w.head.size(), 0x00);
    ASSERT_EQ(job.ReadWindow(0, back), 0) << job.LastError();
    EXPECT_TRUE(sj::ReadIs(back, w.head));
}

TEST(HiffsTdJob, OneChangedMapByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    Windows w(kId);
    ASSERT_TRUE(Programmed(job, w, kBad));
    // Socket 3's copy 2 (in 2007: its 2006 is bad), the entry of 2047.
    const uint32_t row = MapBlocks(SetOf(kBad[2]))[0] * sj::kPagesPerBlock;
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(3, row, 12 + 4 * 41, 0x10),
        [&] { EXPECT_EQ(w.Verify(job), 0) << job.LastError(); }, 1);
}

TEST(HiffsTdJob, ASocketWithTooManyBadBlocksFailsAlone) {
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[1].clear();
    for (uint32_t b = 100; b < 141; ++b) bad[1].push_back(b);
    sj::RigJob job;
    Windows w(kId);
    ASSERT_TRUE(Programmed(job, w, bad));
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 2, "To many bad blocks on Skt2, need:42 blocks");
    EXPECT_EQ(job.Device(2).Stats().programs, 0u);
    for (int s : {1, 3, 4}) EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], w)));
}

TEST(HiffsTdJob, ADeviceWhoseBadBlockMaximumLosesMapEntriesIsRefusedBeforeAnythingIsWritten) {
    testsupport::StdNandRigConfig cfg;
    cfg.tables = [](DEVPARMS&, StdNandParamsPins& a) { a.max_bad_blocks = 119; };
    sj::RigJob job(cfg);
    job.StartWindowed(kId);
    EXPECT_FALSE(job.PowerUp());
    EXPECT_EQ(job.LastError(), "error 553 (BBMgr_TD_HIFFS): Too many bad block allowed");
    EXPECT_TRUE(job.Host().EventLogContains(
        "ERROR: ONLY 118 bad blocks at maximum supported!, but currently m_blk_bad_max = #119\n"));
    EXPECT_EQ(job.Host().FlagsUpdateCount(), 0u);
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(job.Device(s).Stats().programs, 0u) << s;
        EXPECT_EQ(job.Device(s).Stats().erases, 0u) << s;
    }
}

// A whole-device image: the reserved area's image blocks 2008-2047 are not
// programmed (their places hold the map copies and the replacements), so the
// image leaves them empty. Data there is refused before anything is
// written, naming the blocks; data in the two map blocks (2006, 2007, whose
// later pages are the image's) or none in the area passes.
TEST(HiffsTdJob, AnImageWithDataInTheReservedAreaIsRefusedNamingTheBlocks) {
    struct Case {
        const char* what;
        std::vector<uint32_t> data;  // blocks past the first 48 that carry data
        const char* refusal;         // null: the job runs
    };
    const Case cases[] = {
        {"the reserved area erased", {}, nullptr},
        {"data in the map blocks only", {2006, 2007}, nullptr},
        {"data in reserved blocks", {2008, 2040, 2041, 2047},
         "Image blocks 2008,2040-2041,2047 carry data, but they lie in the reserved area "
         "(blocks 2006-2047), which the image must leave empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::runner::Job job;
        job.Set("Bad block handling type", kId);
        job.image = e2e::PatternImage(48);
        job.image.resize(size_t(2048) * sj::kBlockBytes, 0xFF);
        for (uint32_t b : c.data) job.image[size_t(b) * sj::kBlockBytes + sj::kPageBytes] = 0x00;
        job.ops = {sim::runner::OpKind::Erase, sim::runner::OpKind::Program,
                   sim::runner::OpKind::Verify};
        sim::runner::JobRun run(std::move(job));
        const sim::runner::JobResult& r = run.Run();
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            continue;
        }
        EXPECT_EQ(r.ExitStatus(), 2);
        const sim::runner::OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->raised);
        EXPECT_EQ(init->error.code, host_error::kUserDataTooLarge);
        EXPECT_EQ(init->error.message, c.refusal);
        for (int s = 1; s <= 4; ++s) {
            EXPECT_EQ(run.Device(s).Stats().programs, 0u) << s;
            EXPECT_EQ(run.Device(s).Stats().erases, 0u) << s;
        }
    }
}
