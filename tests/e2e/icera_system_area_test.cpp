// The ICERA system area of both variants, whole jobs on the simulated
// devices: header copies with the boot-copy blocks and the check word,
// bitmap pages, boot-code copies and two file-system partitions placed per
// socket, every composed byte worked out from the layout's rules; a second
// job on the same devices reading the bitmaps back instead of the marks
// (one copy edited to record one more block), and a fresh device in one
// socket sending the scan back to the marks; a bad header copy left
// unwritten; a changed composed byte failing verify on its socket alone;
// sockets without room failing alone; bad settings refused before anything
// is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/ftl_job.h"
#include "tests/e2e/icera_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SecondJob.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"

using namespace sim::runner;
using icera::Code;
using icera::Page;

namespace {

constexpr uint32_t kImageBlocks = 40;
constexpr uint32_t kDev = 2048;
constexpr uint32_t kH = 4, kB = 1, kF = 16;
using BadSets = std::array<std::vector<uint32_t>, kSockets>;

// Partition 1 holds blocks 16 to 25 with blocks 26 to 29 as its spare,
// partition 2 starts at block 30 and runs to the image's end.
struct Part {
    uint32_t start, blocks;
};
const Part kParts[] = {{16, 10}, {30, 10}};

// Socket 1 has no bad block; socket 2 one among the boot copies and one in
// partition 1; socket 3 a spare block of the boot area and one in
// partition 2; socket 4 one in partition 1, one of its spare blocks and one
// beyond the image.
const BadSets kBad = {{{}, {5, 20}, {12, 33}, {17, 27, 1500}}};

Job IceraJob(uint32_t id, const BadSets& bad, uint32_t maxHeaderBad = 0) {
    Job job;
    job.Set("Bad block handling type", id);
    job.Set("ICERA: Filesystem 1st Partition Blocks", kParts[0].blocks);
    job.Set("ICERA: Filesystem 2nd Partition Start Block", kParts[1].start);
    if (maxHeaderBad != 0) job.Set("ICERA: Max BB in Header Area", maxHeaderBad);
    // The bitmaps first, the marks when they do not all pass.
    job.Set("bad block detection", 2);
    job.image = sj::PatternImage(kImageBlocks, 3);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// Whether image block b carries data: the header copies, the four boot
// copies and the partitions' data.
bool IsData(uint32_t b) {
    if (b < kH + 4 * kB) return true;
    for (const Part& p : kParts)
        if (b >= p.start && b < p.start + p.blocks) return true;
    return false;
}

// Where the data block b lands on a socket.
uint32_t PhysicalOf(const std::vector<uint32_t>& bad, uint32_t b) {
    if (b < kH) return b;
    if (b < kF) return testsupport::NthGood(bad, b - kH, kDev, kH);
    for (const Part& p : kParts)
        if (b >= p.start && b < p.start + p.blocks)
            return testsupport::NthGood(bad, b - p.start, kDev, p.start);
    return kDev;
}

// What one socket's device holds after the job: its factory marks, the
// header copies (page 0 the header, page 1 the bitmap of `recorded`, the
// rest the image's), and the data blocks where they land. A header copy
// that is bad on the socket holds only its marks.
sj::DeviceExpect Expected(const icera::Variant& v, const std::vector<uint8_t>& image,
                          const std::vector<uint32_t>& bad, const std::vector<uint32_t>& recorded) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    const std::vector<uint32_t> boot = icera::BootBlocks(bad, kH, kB, v.code, kDev);
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        if (!IsData(b) || testsupport::InBadList(bad, PhysicalOf(bad, b))) continue;
        e.Block(PhysicalOf(bad, b), image, b);
        if (b >= kH) continue;
        e.PageIs(b, 0,
                 icera::HeaderPage(sj::PageAt(image, b, 0), sj::kPageBytes, sj::kMainBytes, kDev, b,
                                   boot, v.code, false));
        e.PageIs(b, 1, icera::BitmapPage(recorded, sj::kPageBytes, sj::kMainBytes, v.code, false));
    }
    return e;
}

// The read gave every data block of the image, header pages 0 and 1 aside.
void ReadHoldsTheData(const JobResult& r, const std::vector<uint8_t>& image) {
    ASSERT_EQ(r.readData.size(), image.size());
    for (uint32_t b = 0; b < kImageBlocks; ++b) {
        if (!IsData(b)) continue;
        for (uint32_t p = b < kH ? 2 : 0; p < sj::kPagesPerBlock; ++p) {
            const size_t at = size_t(b) * sj::kBlockBytes + size_t(p) * sj::kPageBytes;
            ASSERT_TRUE(std::equal(image.begin() + at, image.begin() + at + sj::kPageBytes,
                                   r.readData.begin() + at))
                << "block " << b << " page " << p << " read back";
        }
    }
}

bool ProgramFlagKept(uint32_t b) {
    return b < kImageBlocks && (b < kH + 4 * kB || b >= kF) && !(b >= 26 && b < 30);
}

}  // namespace

TEST(IceraJob, TheLayoutOnTheFirstJobAndTheBitmapsReadBackOnTheNext) {
    for (const icera::Variant& v : icera::kVariants) {
        SCOPED_TRACE(v.name);
        JobRun first(IceraJob(v.id, kBad));
        const JobResult& r = first.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty());
        // Blank devices: no bitmap passes, the marks are scanned.
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"));
        // The boot area's spare blocks and partition 1's spare carry data in
        // this image: the job names them as left out.
        EXPECT_TRUE(e2e::Contains(
            r.eventLog,
            "Image blocks 8-15,26-29 carry data that the layout leaves out (not programmed)\n"));
        const std::vector<uint8_t> image = first.Image();
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(
                sj::DeviceHolds(first.Device(s), Expected(v, image, kBad[s - 1], kBad[s - 1])));
        }
        e2e::ExpectProgramFlags(first, ProgramFlagKept);
        ReadHoldsTheData(r, image);

        // The next job on the devices as the first left them. Socket 3's
        // first bitmap is edited to record block 100 as well: the scan
        // reads it (the marks would not show block 100), and every copy of
        // that socket records it afterwards.
        std::array<DeviceStart, kSockets> left = first.DevicesLeft();
        {
            DeviceStart& d = left[2];
            ASSERT_EQ(d.firstBlock, 0u);
            ASSERT_GE(d.bytes.size(), sj::kBlockBytes);
            std::vector<uint32_t> listed = kBad[2];
            listed.push_back(100);
            const Page edited =
                icera::BitmapPage(listed, sj::kPageBytes, sj::kMainBytes, v.code, false);
            std::copy(edited.begin(), edited.end(), d.bytes.begin() + sj::kPageBytes);
        }
        JobRun second(e2e::OnDevicesLeft(IceraJob(v.id, kBad), left, 2));
        const JobResult& r2 = second.Run();
        ASSERT_EQ(r2.ExitStatus(), 0) << e2e::OpErrors(r2) << r2.failure << e2e::Describe(r2);
        EXPECT_FALSE(e2e::Contains(r2.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"));
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("second job, socket " + std::to_string(s));
            std::vector<uint32_t> recorded = kBad[s - 1];
            if (s == 3) recorded = {12, 33, 100};
            EXPECT_EQ(r2.sockets[s - 1].detectedBad, recorded);
            EXPECT_TRUE(
                sj::DeviceHolds(second.Device(s), Expected(v, image, kBad[s - 1], recorded)));
        }
        ReadHoldsTheData(r2, image);

        // A fresh device in socket 4: its bitmap pages are erased, so the
        // bitmaps are not used and the marks are scanned on every socket.
        JobRun third(e2e::OnDevicesLeft(IceraJob(v.id, kBad), second.DevicesLeft(), 2, 4));
        const JobResult& r3 = third.Run();
        ASSERT_EQ(r3.ExitStatus(), 0) << e2e::OpErrors(r3) << r3.failure << e2e::Describe(r3);
        EXPECT_TRUE(e2e::Contains(r3.eventLog, "BB_TableAnalyzeResult ECC mismatch!\n"));
        EXPECT_TRUE(e2e::Contains(r3.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"));
        EXPECT_EQ(r3.sockets[2].detectedBad, kBad[2]);
        EXPECT_TRUE(r3.sockets[3].detectedBad.empty());
        EXPECT_TRUE(sj::DeviceHolds(third.Device(4), Expected(v, image, {}, {})));
    }
}

// With bad header copies allowed, a copy that is bad on a socket is not
// written there; the other sockets get it.
TEST(IceraJob, ABadHeaderCopyIsLeftUnwrittenOnItsSocket) {
    const BadSets bad = {{{}, {2, 20}, {}, {1, 6}}};
    for (const icera::Variant& v : icera::kVariants) {
        SCOPED_TRACE(v.name);
        JobRun run(IceraJob(v.id, bad, 2));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(
                sj::DeviceHolds(run.Device(s), Expected(v, run.Image(), bad[s - 1], bad[s - 1])));
        }
    }
}

// A later job that takes the bad blocks from the bitmaps alone ("bad block
// detection" 1): a socket whose header copy is bad holds no bitmap there,
// so that socket fails alone and the others keep their recorded blocks.
// Without bad header copies every socket passes.
TEST(IceraJob, BitmapsAloneABadHeaderCopyFailsOnlyItsSocket) {
    struct Case {
        const char* what;
        BadSets bad;
        std::vector<int> failing;
    };
    const Case cases[] = {
        {"socket 2's header copy 2 and socket 4's copy 1 are bad",
         {{{}, {2, 20}, {9}, {1, 6}}},
         {2, 4}},
        {"no bad header copy", {{{}, {20}, {9}, {6}}}, {}},
    };
    for (const icera::Variant& v : icera::kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.what);
            JobRun first(IceraJob(v.id, c.bad, 2));
            const JobResult& r = first.Run();
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            JobRun second(e2e::OnDevicesLeft(IceraJob(v.id, c.bad, 2), first.DevicesLeft(), 1));
            const JobResult& r2 = second.Run();
            EXPECT_EQ(r2.ExitStatus(), c.failing.empty() ? 0 : 1) << e2e::Describe(r2);
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                const bool fails =
                    std::find(c.failing.begin(), c.failing.end(), s) != c.failing.end();
                EXPECT_EQ(r2.sockets[s - 1].passed, !fails);
                if (fails) continue;
                EXPECT_EQ(r2.sockets[s - 1].detectedBad, c.bad[s - 1]);
                EXPECT_TRUE(sj::DeviceHolds(
                    second.Device(s), Expected(v, first.Image(), c.bad[s - 1], c.bad[s - 1])));
            }
            EXPECT_EQ(e2e::Contains(r2.eventLog, "does not pass its check on DUT"),
                      !c.failing.empty());
        }
    }
}

// A later job that takes the bad blocks from the bitmaps ("bad block
// detection" 1) on devices where a block has been marked bad since: the
// mark counts as well as the bitmap, so the block stays bad, keeps its mark
// and its data moves to the next good block; the bitmaps then record it.
TEST(IceraJob, BitmapsAloneAFactoryMarkTheBitmapDoesNotRecordStillCounts) {
    for (const icera::Variant& v : icera::kVariants) {
        SCOPED_TRACE(v.name);
        JobRun first(IceraJob(v.id, kBad));
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Run());
        std::array<DeviceStart, kSockets> left = first.DevicesLeft();
        // Socket 1's block 30 (partition 2's first data block) is marked bad.
        constexpr uint32_t kMarked = 30;
        DeviceStart& d = left[0];
        ASSERT_EQ(d.firstBlock, 0u);
        ASSERT_GE(d.bytes.size(), size_t(kMarked + 1) * sj::kBlockBytes);
        auto at = d.bytes.begin() + kMarked * sj::kBlockBytes;
        std::fill(at, at + sj::kBlockBytes, 0xFF);
        for (uint32_t p : {0u, 1u, sj::kPagesPerBlock - 1})
            at[p * sj::kPageBytes + sj::kMainBytes] = 0x00;
        JobRun second(e2e::OnDevicesLeft(IceraJob(v.id, kBad), left, 1));
        const JobResult& r = second.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_EQ(r.sockets[0].detectedBad, std::vector<uint32_t>{kMarked});
        EXPECT_TRUE(
            sj::DeviceHolds(second.Device(1), Expected(v, first.Image(), {kMarked}, {kMarked})));
        for (int s = 2; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        }
    }
}

// The same on a second job that reads the bitmaps back first and scans the
// marks only when one fails ("bad block detection" 2): the bitmaps pass, and
// the block marked since (socket 1's block 20, in partition 1's data) is
// still bad. It is neither erased nor programmed (it keeps its mark and the
// first job's data), partition 1 moves past it, and every bitmap copy lists
// it: the device is what a fresh job with both marks gives, but for block 20.
TEST(IceraJob, BitmapsFirstABlockMarkedSinceIsKeptOutAndListed) {
    BadSets firstBad = kBad;
    firstBad[0] = {5};
    BadSets secondBad = firstBad;
    secondBad[0] = {5, 20};
    constexpr uint32_t kMarked = 20;
    for (const icera::Variant& v : icera::kVariants) {
        SCOPED_TRACE(v.name);
        JobRun first(IceraJob(v.id, firstBad));
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Run());
        const std::vector<uint8_t> image = first.Image();
        Job job = IceraJob(v.id, secondBad);
        job.devices = first.DevicesLeft();
        JobRun second(std::move(job));
        const JobResult& r = second.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_FALSE(e2e::Contains(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"));
        EXPECT_EQ(r.sockets[0].detectedBad, secondBad[0]);
        sj::DeviceExpect e = Expected(v, image, secondBad[0], secondBad[0]);
        e.Forget(kMarked);
        e.Block(kMarked, image, kMarked);
        for (uint32_t p : {0u, 1u, sj::kPagesPerBlock - 1}) {
            sj::Page marked = sj::PageCopy(image, kMarked, p);
            marked[sj::kMainBytes] = 0x00;
            e.PageIs(kMarked, p, marked);
        }
        EXPECT_TRUE(sj::DeviceHolds(second.Device(1), e));
        for (int s = 2; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(second.Device(s),
                                        Expected(v, image, secondBad[s - 1], secondBad[s - 1])));
        }
    }
}

TEST(IceraJob, AChangedComposedByteFailsVerifyOnItsSocketOnly) {
    struct Change {
        const char* what;
        int socket;
        uint32_t row;
        size_t at;
    };
    const Change changes[] = {
        {"a boot-copy block in a header", 2, 1 * sj::kPagesPerBlock, 28},
        {"the check word of a header", 4, 3 * sj::kPagesPerBlock, 1},
        {"a bitmap byte", 3, 0 * sj::kPagesPerBlock + 1, 1},
        {"a check byte of a bitmap", 1, 2 * sj::kPagesPerBlock + 1, sj::kMainBytes + 56},
    };
    for (const icera::Variant& v : icera::kVariants) {
        for (const Change& c : changes) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.what);
            sj::RigJob job;
            ASSERT_TRUE(ftl_e2e::Programmed(
                job, v.id, sj::PatternImage(kImageBlocks, 3), kBad, 0, 0,
                {{"ICERA: Filesystem 1st Partition Blocks", kParts[0].blocks},
                 {"ICERA: Filesystem 2nd Partition Start Block", kParts[1].start}}));
            ASSERT_EQ(job.Verify(), 0) << job.LastError();
            ASSERT_TRUE(job.Host().FailReports().empty());
            alone::ExpectChangedByteFailsVerifyAlone(
                job, alone::FlipAtRow(c.socket, c.row, c.at),
                [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);
        }
    }
}

TEST(IceraJob, ASocketWithoutRoomFailsAloneWithTheSchemesText) {
    struct Case {
        const char* what;
        int socket;
        std::vector<uint32_t> bad;
        const char* line;
    };
    const Case cases[] = {
        {"a bad header copy",
         4,
         {3},
         "There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"},
        {"nine bad blocks among the boot copies",
         2,
         {4, 5, 6, 7, 8, 9, 10, 11, 12},
         "There are too many bad blocks(9) within boot code copy area on DUT2, only #8 BB "
         "allowed\n"},
        {"five bad blocks in partition 1 and its spare",
         3,
         {18, 19, 25, 26, 29},
         "There are too many bad blocks(5) within FS partition(0) on DUT3, only #4 BB allowed\n"},
    };
    for (const icera::Variant& v : icera::kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.what);
            BadSets bad = kBad;
            bad[c.socket - 1] = c.bad;
            JobRun run(IceraJob(v.id, bad));
            const JobResult& r = run.Run();
            alone::ExpectFailedAlone(r, c.socket, c.line, 1);
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                if (s == c.socket) {
                    e2e::ExpectDeviceUntouched(run, s);
                    continue;
                }
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s),
                                            Expected(v, run.Image(), bad[s - 1], bad[s - 1])));
            }
        }
    }
}

TEST(IceraJob, SettingsThatBreakTheLayoutAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* setting;
        uint32_t value;
        const char* message;
    };
    const Case cases[] = {
        {"ICERA: Max BB in Header Area", 3, "Too many BB allowed in header area!"},
        {"ICERA: Filesystem Start Block", 7, "Filesystem start block error"},
        {"ICERA: Filesystem 2nd Partition Start Block", 20, "FS partition settings overlapped!"},
        {"ICERA: Filesystem Start Block", 5000,
         "Unexpected setting for BB: ICERA: Filesystem Start Block"},
    };
    for (const icera::Variant& v : icera::kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.name) + ": " + c.setting);
            Job job = IceraJob(v.id, kBad);
            job.Set(c.setting, c.value);
            JobRun run(std::move(job));
            run.Run();
            zonecheck::ExpectRefusedAtInitialize(run, c.message, kImageBlocks);
        }
    }
}
