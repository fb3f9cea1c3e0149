// "Pantech Bad Block Management" (118) in whole jobs over windows of the
// device's image (boot and DMSS from block 0, data 1 from 384, data 2 from
// 1024): every area on each socket's good blocks from its first block, each
// socket's system block (worked out in PantechRef.h) in the first eight
// pages of its logical block 0; verify and read pass; a changed parity byte
// fails verify on its socket alone; an area that runs into the next one and
// sizes out of range are refused before anything is written; a socket whose
// block 0 is bad fails alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/bbm/schemes/ftl/PantechRef.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 118;
constexpr uint32_t kBoot = 6, kData1 = 5, kData2 = 4;
// The scheme places up to the device's blocks less the bad-block maximum.
constexpr uint32_t kCount = sj::kDevBlocks - sj::kMaxBad;

// Per socket: one in the boot area and one in data 1; none; one in the
// boot area's unused rest and one in data 2; one in the boot area, one in
// data 2 past its data and the device's last block.
const std::array<std::vector<uint32_t>, 4> kBad = {{{3, 386}, {}, {200, 1025}, {5, 1500, 2047}}};

struct Windows {
    std::vector<uint8_t> boot = sj::PatternImage(kBoot, 1);
    std::vector<uint8_t> data1 = sj::PatternImage(kData1, 2);
    std::vector<uint8_t> data2 = sj::PatternImage(kData2, 3);
    template <class Op>
    int Each(Op op) {
        int r = op(0, boot);
        if (r == 0) r = op(pantech_ref::kData1, data1);
        if (r == 0) r = op(pantech_ref::kData2, data2);
        return r;
    }
};

void SizesSet(sim::SimHost& h, uint32_t boot = kBoot) {
    h.SettingSet("Pantech_Skip: Boot and DMSS Size (in blocks)", boot);
    h.SettingSet("Pantech_Skip: Data 1 Size (in blocks)", kData1);
    h.SettingSet("Pantech_Skip: Data 2 Size (in blocks)", kData2);
}

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    job.StartWindowed(kId);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (job.Erase() != 0) return ::testing::AssertionFailure() << "erase: " << job.LastError();
    const int r = w.Each(
        [&](uint32_t first, std::vector<uint8_t>& b) { return job.ProgramWindow(first, b); });
    if (r != 0) return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

sj::DeviceExpect Expected(Windows& w, const std::vector<uint32_t>& bad) {
    const pantech_ref::Layout l = pantech_ref::LayoutOf(bad, kBoot, kData1, kCount);
    EXPECT_TRUE(l.fits);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    const std::pair<uint32_t, const std::vector<uint8_t>*> areas[3] = {
        {0, &w.boot}, {pantech_ref::kData1, &w.data1}, {pantech_ref::kData2, &w.data2}};
    for (const auto& [first, img] : areas)
        for (uint32_t k = 0; k < img->size() / sj::kBlockBytes; ++k)
            e.Block(l.place.at(first + k), *img, k);
    const std::vector<uint8_t> sys = pantech_ref::Written(pantech_ref::Composed(l));
    for (uint32_t pg = 0; pg < 8; ++pg)
        e.PageIs(
            l.place.at(0), pg,
            sj::Page(sys.begin() + pg * sj::kPageBytes, sys.begin() + (pg + 1) * sj::kPageBytes));
    return e;
}

}  // namespace

class PantechJobPaths : public ::testing::TestWithParam<sj::PagePath> {};

TEST_P(PantechJobPaths, AreasOnGoodBlocksAndEachSocketsSystemBlock) {
    sj::RigJob job(GetParam());
    SizesSet(job.Host());
    Windows w;
    ASSERT_TRUE(Programmed(job, w, kBad));
    EXPECT_TRUE(job.OnPath(GetParam()));
    EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = Pantech Bad Block Management"));
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, kBad[s - 1])));
    }
    EXPECT_EQ(
        w.Each([&](uint32_t first, std::vector<uint8_t>& b) { return job.VerifyWindow(first, b); }),
        0)
        << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());

    // Read gives the areas' image blocks (block 0 from its ninth page on).
    Windows got;
    const int r = got.Each([&](uint32_t first, std::vector<uint8_t>& b) {
        std::fill(b.begin(), b.end(), 0x00);
        return job.ReadWindow(first, b);
    });
    EXPECT_EQ(r, 0) << job.LastError();
    const size_t sysBytes = 8 * size_t(sj::kPageBytes);
    EXPECT_TRUE(std::equal(got.boot.begin() + sysBytes, got.boot.end(), w.boot.begin() + sysBytes));
    EXPECT_TRUE(got.data1 == w.data1);
    EXPECT_TRUE(got.data2 == w.data2);
}

INSTANTIATE_TEST_SUITE_P(PagePaths, PantechJobPaths, ::testing::ValuesIn(sj::kPagePaths),
                         [](const auto& i) {
                             return std::string(i.param.version == 8        ? "Standard"
                                                : i.param.version == 0xF116 ? "StateMachine"
                                                                            : "Streaming");
                         });

TEST(PantechJob, AChangedParityByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    SizesSet(job.Host());
    Windows w;
    ASSERT_TRUE(Programmed(job, w, kBad));
    // Socket 3's page 2, the parity of its second sector.
    const uint32_t row = 0 * sj::kPagesPerBlock + 2;
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(3, row, 528 + 522, 0x04),
        [&] {
            EXPECT_EQ(w.Each([&](uint32_t first, std::vector<uint8_t>& b) {
                return job.VerifyWindow(first, b);
            }),
                      0)
                << job.LastError();
        },
        1);
}

TEST(PantechJob, LayoutsThatCannotBeBuiltWriteNothing) {
    struct Case {
        const char* what;
        uint32_t boot;
        bool eraseRaises;  // else power-up raises
        const char* text;
    };
    const Case cases[] = {
        {"a boot area above its largest size", 385, false, "Too many bytes in Boot and DMSS Code"},
        {"no boot area: block 0 has no place", 0, true,
         "A bad block (unused) padding sector is being translated."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sj::RigJob job;
        SizesSet(job.Host(), c.boot);
        for (int s = 1; s <= 4; ++s)
            for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
        job.StartWindowed(kId);
        const bool up = job.PowerUp();
        EXPECT_EQ(up, c.eraseRaises) << job.LastError();
        if (up) {
            EXPECT_NE(job.Erase(), 0);
        }
        EXPECT_EQ(job.LastError(), std::string("error 553 (BBMgr_PantechH9_Skip): ") + c.text);
        for (int s = 1; s <= 4; ++s) {
            EXPECT_EQ(job.Device(s).Stats().programs, 0u) << "socket " << s;
            EXPECT_EQ(job.Device(s).Stats().erases, 0u) << "socket " << s;
        }
    }
}

TEST(PantechJob, AnAreaOverrunByOneSocketsBadBlocksFailsThatSocketAlone) {
    // A full boot area (384 blocks): a bad block in it pushes its last
    // block onto data 1's first on that socket only.
    struct Case {
        const char* what;
        uint32_t boot;
        std::array<std::vector<uint32_t>, 4> bad;
        std::vector<int> failing;
    };
    const Case cases[] = {
        {"one bad block in the full boot area of socket 3", 384, {{{}, {}, {5}, {}}}, {3}},
        {"bad blocks only above the boot area", 384, {{{390}, {}, {}, {1030}}}, {}},
        {"one block less: socket 3's boot area fits", 383, {{{}, {}, {5}, {}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sj::RigJob job;
        SizesSet(job.Host(), c.boot);
        Windows w;
        ASSERT_TRUE(Programmed(job, w, c.bad));
        EXPECT_EQ(job.Host().EventLogContains("Device Block in block map exceeds device FS start."),
                  !c.failing.empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const bool fails = std::find(c.failing.begin(), c.failing.end(), s) != c.failing.end();
            EXPECT_EQ(job.SocketFailed(s), fails);
            if (fails) {
                EXPECT_EQ(job.Device(s).Stats().programs, 0u);
            } else if (c.bad[s - 1].empty()) {
                EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, c.bad[s - 1])));
            }
        }
    }
}

TEST(PantechJob, ASocketWhoseBlockZeroIsBadFailsAlone) {
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[1] = {0, 390};
    sj::RigJob job;
    SizesSet(job.Host());
    Windows w;
    ASSERT_TRUE(Programmed(job, w, bad));
    alone::ExpectFailedAlone(job, 2, "Block 0 is bad on Skt2");
    for (int s : {1, 3, 4}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, bad[s - 1])));
    }
    EXPECT_EQ(job.Device(2).Stats().programs, 0u);
}
