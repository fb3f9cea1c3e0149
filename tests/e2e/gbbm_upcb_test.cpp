// "Samsung GBBM2_UPCB" end to end on this system's device (2048 + 64 bytes a
// page, 8-bit bus): the image placed one to one from the UBA start with each
// socket's bad blocks replaced from the reserved block area, and the
// page-control pages merged into the image's own first pages of UPCB #1,
// UPCB #2 and the LPCB, the block maps on their second pages, on every page
// path of the FPGA; verify and read cover the special blocks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/e2e/gbbm_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

using namespace gbbm_e2e;

namespace {

constexpr uint32_t kId = 28;
const std::map<uint32_t, uint8_t> kMark = {{0, 0x00}};

void SettingsSet(sim::SimHost& h, uint32_t lpcbLocation) {
    AreaSettingsSet(h);
    h.SettingSet("LPCB location in image file", lpcbLocation);
}

sj::DeviceExpect Expected(const std::vector<uint32_t>& bad, const std::vector<uint8_t>& img,
                          bool swapped) {
    const Layout l = LayoutOf(bad, kUnlocked, kRbaStart);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t b = 0; b < kL; ++b) e.Block(PhysicalOf(l, kUba, b), img, b);
    const sj::Page blank(sj::kPageBytes, 0xFF);
    for (uint32_t blk : {l.upcb1, l.upcb2, l.lpcb})
        for (uint32_t pg = 2; pg < sj::kPagesPerBlock; ++pg) e.PageIs(blk, pg, blank);
    const sj::Page upcb = ControlPage("ULOCKPCH", l.upcb2);
    const sj::Page ubmp = MapPage(l, kUnlocked, kRbaStart, kRbaStart);
    e.PageIs(l.upcb1, 0, Assembled(upcb, false, sj::PageAt(img, kL, 0)));
    e.PageIs(l.upcb1, 1, Assembled(ubmp, true, nullptr));
    // UPCB #2 names UPCB #1 in both copies of its record, its two bytes
    // exchanged when the host asks for swapped words.
    sj::Page upcb2 = Assembled(upcb, false, sj::PageAt(img, kL + 1, 0));
    for (uint32_t at : {10u, 522u}) {
        PutLE16(&upcb2[at], l.upcb1);
        if (swapped) std::swap(upcb2[at], upcb2[at + 1]);
    }
    e.PageIs(l.upcb2, 0, upcb2);
    e.PageIs(l.upcb2, 1, Assembled(ubmp, true, nullptr));
    e.PageIs(l.lpcb, 0,
             Assembled(ControlPage("LOCKPCHD", l.lpcb), false, sj::PageAt(img, kL + 2, 0)));
    e.PageIs(l.lpcb, 1, Assembled(MapPage(l, 0, kUnlocked, kRbaStart), true, nullptr));
    return e;
}

}  // namespace

TEST(Gbbm2UpcbJob, ControlPagesMergeIntoTheImagesFirstPagesOfEachSocketsSpecialBlocks) {
    struct Case {
        const char* what;
        const sj::PagePath& path;
        uint32_t location;
        int dataFlag;
        const char* logged;
    };
    const Case cases[] = {
        {"standard path", sj::kPagePaths[0], 0, 1, "m_LPCB_Location=0, Next block after UPCB#2"},
        {"state-machine path, swapped words", sj::kPagePaths[1], 0, 0,
         "m_LPCB_Location=0, Next block after UPCB#2"},
        {"streaming path, a location out of range", sj::kPagePaths[2], 7, 1,
         "Error: m_LPCB_Location = 7 is larger than 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sj::RigJob job(c.path);
        SettingsSet(job.Host(), c.location);
        job.Host().DataFlagSet(8, c.dataFlag);
        const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, kId);
        ASSERT_TRUE(Programmed(job, kId, img, kBad, kMark));
        EXPECT_TRUE(job.OnPath(c.path));
        EXPECT_TRUE(job.Host().EventLogContains(c.logged));
        EXPECT_EQ(job.Verify(), 0) << job.LastError();
        std::vector<uint8_t> back;
        ASSERT_EQ(job.Read(back), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(
                sj::DeviceHolds(job.Device(s), Expected(kBad[s - 1], img, c.dataFlag == 0)));
        }
        // The image blocks read back as the image; the special blocks'
        // later pages read erased.
        EXPECT_TRUE(
            sj::ReadHolds(std::vector<uint8_t>(back.begin(), back.begin() + kL * sj::kBlockBytes),
                          std::vector<uint8_t>(img.begin(), img.begin() + kL * sj::kBlockBytes),
                          [](uint32_t) { return true; }));
        for (uint32_t k = 0; k < 3; ++k) {
            const uint8_t* p = sj::PageAt(back, kL + k, 5);
            EXPECT_TRUE(std::all_of(p, p + sj::kPageBytes, [](uint8_t v) { return v == 0xFF; }))
                << k;
        }
    }
}

TEST(Gbbm2UpcbJob, OneChangedControlByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    SettingsSet(job.Host(), 0);
    ASSERT_TRUE(Programmed(job, kId, sj::PatternImage(kImageBlocks, kId), kBad, kMark));
    // Socket 4's UPCB #2 record: the UPCB #1 number in its second sector.
    const Layout l = LayoutOf(kBad[3], kUnlocked, kRbaStart);
    const uint32_t row = l.upcb2 * sj::kPagesPerBlock;
    ASSERT_EQ(job.Device(4).PageGet(row)[522], uint8_t(l.upcb1));
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(4, row, 522, 0x10),
        [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);
}

TEST(Gbbm2UpcbJob, ASocketWithMoreBadBlocksThanTheRbaCanReplaceFailsAlone) {
    sj::RigJob job;
    SettingsSet(job.Host(), 0);
    const std::vector<uint8_t> img =
        ExpectRbaOverflowFailsAlone(job, kId, 3, {1961, 1962, 1963, 2041, 2044, 2045}, kMark);
    EXPECT_EQ(job.Device(1).PageGet(1961 * sj::kPagesPerBlock + 9), sj::PageCopy(img, 1, 9));
}

TEST(Gbbm2UpcbJob, AMissingLocationSettingIsRefusedBeforeAnythingIsWritten) {
    sj::RigJob job;
    SettingsSet(job.Host(), 0);
    job.Host().SettingRemove("LPCB location in image file");
    job.Start(kId, sj::PatternImage(kImageBlocks, kId));
    EXPECT_FALSE(job.PowerUp());
    EXPECT_EQ(job.LastError(),
              "error 553 (BBMgr_GBBM2_UPCB): Missing parameter: LPCB location in image file");
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(job.Device(s).Stats().programs, 0u);
}

// With "LPCB location in image file" 1 or 2 the LPCB's first page takes its
// image data from page 0 of the image's last block, so the image spans the
// device. The layout places 2003 image blocks (UBA 0, the reserved area from
// 2000): the last block is the scheme's own read, the blocks between must be
// erased. Both locations then run and give the same devices, the LPCB's page
// carrying block 2047's data; data elsewhere past the placed blocks, or in
// block 2047 with location 0, is refused before anything is written.
TEST(Gbbm2UpcbJob, AFullImageRunsWithTheLpcbDataFromItsLastBlock) {
    using namespace sim::runner;
    struct Case {
        const char* what;
        uint32_t location;
        std::vector<uint32_t> data;  // blocks past the first 48 with data
        const char* refusal;         // null: the job runs
        bool streaming = false;      // on the streaming controller
    };
    const Case cases[] = {
        {"location 1", 1, {2047}, nullptr},
        {"location 2", 2, {2047}, nullptr},
        {"location 1, data past the placed blocks", 1, {2010, 2047},
         "Image block 2010 carries data, but the scheme places only 2003 image blocks"},
        {"location 0, data in the last block", 0, {2047},
         "Image block 2047 carries data, but the scheme places only 2003 image blocks"},
        {"location 1 on the streaming controller", 1, {2047},
         "QL not compatible with this BBM: LPCB location in image file 1 takes the LPCB's image "
         "data from block 2047, outside the stream (set \"Disable Quickline\" = 1)",
         true},
    };
    std::vector<std::vector<uint8_t>> lpcb;  // socket 1's LPCB page 0 per run that ran
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.Set("Bad block handling type", kId);
        job.Set("Unlocked area: Start block", 20);
        job.Set("RBA area: Start block", 2000);
        job.Set("RBA area: Number of blocks", 48);
        job.Set("UBA area: Start block", 0);
        job.Set("OS: Start block", 0);
        job.Set("OS: Number of blocks", 0);
        job.Set("LPCB location in image file", c.location);
        const std::vector<uint8_t> pattern = e2e::PatternImage(2048);
        job.image.assign(size_t(2048) * sj::kBlockBytes, 0xFF);
        std::copy(pattern.begin(), pattern.begin() + 48 * sj::kBlockBytes, job.image.begin());
        for (uint32_t b : c.data)
            std::copy(pattern.begin() + b * sj::kBlockBytes,
                      pattern.begin() + (b + 1) * sj::kBlockBytes,
                      job.image.begin() + b * sj::kBlockBytes);
        job.factoryBad = {{{}, {25}, {}, {30}}};
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        if (c.streaming) {
            job.fpgaGiven = true;
            job.fpgaVersion = sj::kPagePaths[2].version;
            job.fpgaRevision = sj::kPagePaths[2].revision;
        }
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        if (c.refusal != nullptr) {
            // Refused at power-up (the streaming controller) or as the
            // erase starts, before a block is touched.
            EXPECT_EQ(r.ExitStatus(), 2);
            const OpResult* op = r.Op(c.streaming ? "PowerUp" : "erase");
            ASSERT_NE(op, nullptr) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            ASSERT_TRUE(op->raised);
            EXPECT_EQ(op->error.code,
                      c.streaming ? host_error::kAlgInternal : host_error::kUserDataTooLarge);
            EXPECT_EQ(op->error.message, c.refusal);
            for (int s = 1; s <= 4; ++s) {
                EXPECT_EQ(run.Device(s).Stats().programs, 0u) << s;
                EXPECT_EQ(run.Device(s).Stats().erases, 0u) << s;
            }
            continue;
        }
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        // The LPCB (block 2047 on a socket without a bad reserved block)
        // carries the last image block's page 0 in its sectors 2 and 3.
        const std::vector<uint8_t> page = run.Device(1).PageGet(2047 * sj::kPagesPerBlock);
        EXPECT_TRUE(std::equal(page.begin() + 1024, page.begin() + 2048,
                               pattern.begin() + 2047 * sj::kBlockBytes + 1024));
        lpcb.push_back(page);
    }
    ASSERT_EQ(lpcb.size(), 2u);
    EXPECT_EQ(lpcb[0], lpcb[1]);
}
