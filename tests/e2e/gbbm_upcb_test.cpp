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

#include "tests/e2e/gbbm_layout.h"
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
