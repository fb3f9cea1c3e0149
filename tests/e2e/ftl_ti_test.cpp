// "TI X-Loader and FFX3.0" end to end on the four-socket rig: image 1 from
// block 0 and image 2 from block 53 each skipping the socket's bad blocks
// (their padding left unprogrammed), the file-system region from block 165
// block for block with its bad blocks replaced from the RBA at the top and
// the two block-map pages of the region in each socket's own pair of RBA
// blocks (built here from the layout's rules); verify and read pass, a
// changed map byte fails verify on its socket alone, a socket whose bad
// blocks overrun image 1's padding fails alone. Through the job runner:
// settings and settings' absence that the FlashFX schemes refuse before
// anything is written.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/e2e/ftl_job.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 141;
constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kE = kDev - sj::kMaxBad;  // the first block-map block
constexpr uint32_t kFs = 165;
constexpr uint32_t kDataEnd = 200;  // data in blocks 0..199

// Per socket: a bad block in image 1 and the top block; in image 2 and in
// the file system; none; in the file system twice and the block below the top.
const std::array<std::vector<uint32_t>, 4> kBad = {{
    {10, 2047},
    {60, 180},
    {},
    {170, 171, 2046},
}};

bool IsData(uint32_t b) { return b < 52 || (b >= 53 && b < 109) || (b >= kFs && b < kDataEnd); }

uint32_t Walked(const std::set<uint32_t>& bad, uint32_t from, uint32_t k) {
    return e2e::NthGoodFrom(std::vector<uint32_t>(bad.begin(), bad.end()), from, k);
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& badList, const std::vector<uint8_t>& img) {
    const std::set<uint32_t> bad(badList.begin(), badList.end());
    const ffxref::BmpLayout l = ffxref::Map6(bad, kDev, sj::kMaxBad, 504, kFs, true);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t k = 0; k < 52; ++k) e.Block(Walked(bad, 0, k), img, k);
    for (uint32_t k = 0; k < 56; ++k) e.Block(Walked(bad, 53, k), img, 53 + k);
    for (uint32_t b = kFs; b < kDataEnd; ++b) {
        const auto it = l.repl.find(b);
        e.Block(it == l.repl.end() ? b : it->second, img, b);
    }
    const uint32_t f = kDev - kFs, r = (3 * f) >> 7;
    const ffxref::BmpHead h{ffxref::OddParity(f - r, 31, 32),
                            uint16_t(ffxref::OddParity(0, 15, 16)), 2048,
                            uint16_t(ffxref::OddParity(r, 15, 16))};
    for (uint32_t copy = 0; copy < 2; ++copy) {
        e.PageIs(l.bmpLower + copy, 0, ffxref::BmpPage(h, l.map, copy, 2048, 64));
        for (uint32_t p = 1; p < sj::kPagesPerBlock; ++p)
            e.PageIs(l.bmpLower + copy, p, sj::Page(sj::kPageBytes, 0xFF));
    }
    return e;
}

std::vector<uint8_t> Image() {
    std::vector<uint8_t> img = sj::PatternImage(kDataEnd, kId);
    img.resize(size_t(kE + 2) * sj::kBlockBytes, 0xFF);
    return img;
}

::testing::AssertionResult Programmed(sj::RigJob& job,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    return ftl_e2e::Programmed(job, kId, Image(), bad, kDataEnd, kE);
}

}  // namespace

TEST(FtlTiJob, BootImagesSkipTheFileSystemIsReplacedAndItsMapPagesAreInEachSocketsRba) {
    sj::RigJob job;
    ASSERT_TRUE(Programmed(job, kBad));
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    // The pattern carries data in both paddings: the job names them.
    EXPECT_TRUE(job.Host().EventLogContains(
        "Image blocks 52,109-164 carry data that the layout leaves out (not programmed)\n"));
    const std::vector<uint8_t>& img = job.Host().Image();
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], img)));
    }
    // Socket 4's map (the replacements of 170 and 171), changed: verify
    // fails there alone.
    const std::set<uint32_t> bad4(kBad[3].begin(), kBad[3].end());
    const uint32_t row =
        ffxref::Map6(bad4, kDev, sj::kMaxBad, 504, kFs, true).bmpLower * sj::kPagesPerBlock;
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(4, row, 50), [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); },
        1);
    // The others read back every data block.
    std::vector<uint8_t> back;
    ASSERT_EQ(job.Read(back), 0) << job.LastError();
    for (uint32_t b = 0; b < kDataEnd; ++b) {
        if (!IsData(b)) continue;
        const size_t at = size_t(b) * sj::kBlockBytes;
        ASSERT_TRUE(
            std::equal(img.begin() + at, img.begin() + at + sj::kBlockBytes, back.begin() + at))
            << "image block " << b;
    }
}

TEST(FtlTiJob, ASocketWhoseBadBlocksOverrunImageOnesPaddingFailsAlone) {
    sj::RigJob job;
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[2] = {20, 30};
    ASSERT_TRUE(Programmed(job, bad));
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 3,
                             "There are too many bad blocks in Image 1 on the device need:2 "
                             "blocks of padding on DUT3 \n");
    EXPECT_EQ(job.Device(3).Stats().programs, 0u);
    for (int s : {1, 2, 4})
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], job.Host().Image())));
}

TEST(FtlJob, SettingsTheSchemesRefuseAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<std::pair<const char*, uint32_t>> settings;
        uint32_t code;
        const char* message;
    } cases[] = {
        {"TI: misordered start blocks",
         141,
         {{"TI Parition: 1st Image Start Block", 60},
          {"TI Partition: 2nd Image Start Block", 50},
          {"TI Partition: FS Image Start Block", 200}},
         553,
         "Image 1 followed by 2 then File System"},
        {"TI: image 2 longer than its region",
         141,
         {{"TI Partition: 2nd Image Code Size (blocks)", 113}},
         553,
         "Unexpected setting for BB: TI Partition: 2nd Image Code Size (blocks)"},
        {"Tera: no \"ECC store from\"",
         263,
         {},
         545,
         "<<ECC store from>> missed, check Database !!!"},
        {"Tera: sector codes past the spare area",
         263,
         {{"ECC store from", 53}},
         553,
         "Unexpected setting for BB: ECC store from 53: the sector codes end past the spare area "
         "of "
         "64 bytes"},
        {"BCM5892: no room for the tag code",
         208,
         {{"ECC store from", 51}},
         553,
         "Unexpected setting for BB: ECC store from 51 leaves no room for the tag code"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::runner::Job job;
        job.Set("Bad block handling type", c.id);
        for (const auto& [name, v] : c.settings) job.Set(name, v);
        job.image = e2e::PatternImage(8);
        job.factoryBad[1] = {3};
        job.ops = {sim::runner::OpKind::Erase, sim::runner::OpKind::Program};
        sim::runner::JobRun run(std::move(job));
        const sim::runner::JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 2);
        const sim::runner::OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr) << r.failure;
        ASSERT_TRUE(init->raised);
        EXPECT_EQ(init->error.code, c.code);
        EXPECT_EQ(init->error.message, c.message);
        for (int s = 1; s <= 4; ++s) {
            EXPECT_EQ(run.Device(s).Stats().programs, 0u) << s;
            EXPECT_EQ(run.Device(s).Stats().erases, 0u) << s;
        }
        EXPECT_EQ(run.Plat().Host().FlagsUpdateCount(), 0u);
    }
}
