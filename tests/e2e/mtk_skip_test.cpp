// The MediaTek skip schemes in whole jobs: partitions placed from byte
// positions ("MTK_MTD_MP", 213), the re-mark block on the device's last
// block with each socket's bad-block list ("MTK Android Nand Writer 6516",
// 238), and bad blocks found by the mid-page mark ("Skip MTK8636", 290).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SecondJob.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kMainBlockBytes = 64 * 2048;

}  // namespace

// 213: partition 1 has a data size but no physical start (its image blocks
// are reserved, never programmed), partition 2 a size of three and a half
// blocks (three are placed); a bad block below a partition's physical start
// moves the partition up.
TEST(MtkMtdMpJob, PartitionsFromBytePositionsSkipTheirBadBlocks) {
    struct P {
        int64_t phys;  // block, -1: no physical start
        uint32_t bytes;
        uint32_t dataStart;
        uint32_t blocks;
    };
    const P parts[] = {{0, 4 * kMainBlockBytes, 0, 4},
                       {-1, 2 * kMainBlockBytes, 4, 2},
                       {100, 7 * kMainBlockBytes / 2, 6, 3},
                       {200, 2 * kMainBlockBytes, 9, 2}};
    const std::array<std::vector<uint32_t>, kSockets> bad = {{{2}, {50}, {}, {101, 201}}};
    const std::vector<uint8_t> img = sj::PatternImage(14, 213);
    Job job;
    job.Set("Bad block handling type", 213);
    for (int i = 0; i < 4; ++i) {
        if (parts[i].phys >= 0)
            job.Set("Partition " + std::to_string(i) + " Physical Start",
                    uint32_t(parts[i].phys) * kMainBlockBytes);
        job.Set("Partition " + std::to_string(i) + " Data Size", parts[i].bytes);
    }
    job.image = img;
    job.factoryBad = bad;
    // No Read: it translates every image block, and blocks outside the
    // partitions have no place (error 40).
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    EXPECT_TRUE(e2e::Contains(r.eventLog,
                              "Partition #2: PhyStartBlock#100, DataStartBlock#6, DataBlocks#3"));
    EXPECT_FALSE(e2e::Contains(r.eventLog, "Partition #1:"));
    EXPECT_TRUE(e2e::Contains(
        r.eventLog,
        "Image blocks 4-5,11-13 carry data that the layout leaves out (not programmed)"));
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        sj::DeviceExpect e;
        for (uint32_t b : bad[s - 1]) e.FactoryMarks(b);
        for (const P& p : parts) {
            if (p.phys < 0) continue;
            for (uint32_t k = 0; k < p.blocks; ++k)
                e.Block(sj::NthGood(bad[s - 1], uint32_t(p.phys) + k), img, p.dataStart + k);
        }
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
    // Socket 2's bad block 50 moved partition 2 to block 101.
    std::vector<uint8_t> got;
    run.BlockBytes(2, 101, got);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sj::PageAt(img, 6, 0)));
}

// A partition whose blocks run past the device is refused at Initialize;
// one that reaches the device end only through a socket's bad blocks fails
// that socket alone, with a text naming the partition; the others are
// programmed. Exactly as many bad blocks as the room below the device end
// leaves pass.
TEST(MtkMtdMpJob, PartitionsPastTheDeviceEnd) {
    {
        Job job;
        job.Set("Bad block handling type", 213);
        job.Set("Partition 0 Physical Start", 2046 * kMainBlockBytes);
        job.Set("Partition 0 Data Size", 3 * kMainBlockBytes);
        job.image = sj::PatternImage(3, 1);
        job.ops = {OpKind::Program};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        EXPECT_TRUE(r.ops.front().raised);
        EXPECT_EQ(r.ops.front().error.code, host_error::kSetting);
        EXPECT_EQ(r.ops.front().error.message,
                  "Unexpected setting for BB: Partition 0 Physical Start (blocks 2046..2048 pass "
                  "the device end)");
        e2e::ExpectNothingWritten(run, 3);
    }
    struct Case {
        uint32_t start, blocks;
        std::vector<uint32_t> bad;  // socket 3's
        bool fits;
    };
    const Case cases[] = {
        {2046, 2, {2046}, false},
        {2040, 8, {2041}, false},
        {2040, 7, {2041}, true},
        {2040, 7, {100, 2041}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("partition at " + std::to_string(c.start) + " of " + std::to_string(c.blocks));
        Job job;
        job.Set("Bad block handling type", 213);
        job.Set("Partition 0 Physical Start", c.start * kMainBlockBytes);
        job.Set("Partition 0 Data Size", c.blocks * kMainBlockBytes);
        const std::vector<uint8_t> img = sj::PatternImage(c.blocks, 1);
        job.image = img;
        job.factoryBad[2] = c.bad;
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), c.fits ? 0 : 1) << e2e::OpErrors(r) << e2e::Describe(r);
        alone::ExpectFailedAlone(r, c.fits ? 0 : 3);
        if (c.fits) continue;
        const std::string text = "Partition 0 (blocks " + std::to_string(c.start) + ".." +
                                 std::to_string(c.start + c.blocks - 1) +
                                 ") passes the device end after the bad blocks below it on DUT3";
        EXPECT_TRUE(e2e::Contains(r.eventLog, text)) << e2e::Describe(r);
        e2e::ExpectDeviceUntouched(run, 3);
        sj::DeviceExpect e;
        for (uint32_t k = 0; k < c.blocks; ++k) e.Block(c.start + k, img, k);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(1), e));
    }
}

namespace {

constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kImage6516 = kDev - sj::kMaxBad;  // the largest image: 2008 blocks
constexpr uint32_t kData6516 = 12;                   // blocks with data, the rest erased

const std::vector<uint8_t>& Image6516() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(size_t(kImage6516 + 1) * sj::kBlockBytes, 0xFF);
        const std::vector<uint8_t> low = sj::PatternImage(kData6516, 238);
        std::copy(low.begin(), low.end(), v.begin());
        // The re-mark block's image block has data, so that none of its
        // pages counts as free.
        const std::vector<uint8_t> top = sj::PatternImage(1, 2008);
        std::copy(top.begin(), top.end(), v.begin() + size_t(kImage6516) * sj::kBlockBytes);
        return v;
    }();
    return img;
}

Job Job6516() {
    Job job;
    job.Set("Bad block handling type", 238);
    job.Set("Skip Free Pages", 1);  // erased pages are left alone
    // The re-mark block carries bad-block marks on purpose (spare byte 48 of
    // its marked pages, 0x00 all over its list page): the scheme's own
    // pages, which the power-down re-check of the marks leaves to it.
    job.image = Image6516();
    job.ops = {OpKind::Program, OpKind::Verify};
    return job;
}

sj::Page MarkPage(uint32_t markAt) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    const char text[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    std::memcpy(pg.data(), text, sizeof text);
    pg[sj::kMainBytes + markAt] = 0x00;
    return pg;
}

}  // namespace

// The image data skip the bad blocks; the re-mark block takes the last
// block with the text and mark (spare byte 48 when "BB: mark position" is
// not set) on pages 0, 1, 60 and 62 and each socket's list on page 63. The
// socket whose forty bad blocks would push the last image block onto the
// re-mark block fails alone.
TEST(MtkAndroid6516Job, ReMarkBlockWithEachSocketsList) {
    std::vector<uint32_t> forty;
    for (uint32_t b = 100; b < 140; ++b) forty.push_back(b);
    const std::array<std::vector<uint32_t>, kSockets> bad = {{{3}, {2040}, {}, forty}};
    Job job = Job6516();
    job.factoryBad = bad;
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4, "No room for the re-mark block on block 2047 of DUT4 \n");
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        if (s == 4) continue;
        sj::DeviceExpect e;
        for (uint32_t b : bad[s - 1]) e.FactoryMarks(b);
        for (uint32_t l = 0; l < kData6516; ++l)
            e.Block(sj::NthGood(bad[s - 1], l), Image6516(), l);
        for (uint32_t p : {0u, 1u, 60u, 62u}) e.PageIs(kDev - 1, p, MarkPage(48));
        sj::Page list(sj::kPageBytes, 0x00);
        for (size_t i = 0; i < bad[s - 1].size(); ++i) PutBE32(&list[4 * i], bad[s - 1][i]);
        e.PageIs(kDev - 1, 63, list);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
}

// A short image: its last block lies far below the re-mark block's place,
// so a socket with exactly the forty bad blocks the device allows passes
// like the others; forty-one fail the framework's limit on that socket.
TEST(MtkAndroid6516Job, ShortImageLeavesRoomForTheReMarkBlockWithFortyBadBlocks) {
    std::vector<uint32_t> forty, fortyOne;
    for (uint32_t b = 100; b < 140; ++b) forty.push_back(b);
    fortyOne = forty;
    fortyOne.push_back(2000);
    const std::vector<uint8_t> img = sj::PatternImage(48, 238, {0, 48});
    Job job = Job6516();
    job.image = img;
    job.factoryBad = {{{3}, fortyOne, {}, forty}};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    EXPECT_FALSE(e2e::Contains(r.eventLog, "No room for the re-mark block")) << e2e::Describe(r);
    alone::ExpectFailedAlone(r, 2);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        if (s == 2) continue;
        sj::DeviceExpect e;
        for (uint32_t b : r.sockets[s - 1].detectedBad) e.FactoryMarks(b);
        for (uint32_t l = 0; l < 48; ++l)
            e.Block(sj::NthGood(r.sockets[s - 1].detectedBad, l), img, l);
        // The re-mark block is the scheme's own: programmed although the
        // image stops far below it.
        for (uint32_t p : {0u, 1u, 60u, 62u}) e.PageIs(kDev - 1, p, MarkPage(48));
        sj::Page list(sj::kPageBytes, 0x00);
        const std::vector<uint32_t>& bad = r.sockets[s - 1].detectedBad;
        for (size_t i = 0; i < bad.size(); ++i) PutBE32(&list[4 * i], bad[i]);
        e.PageIs(kDev - 1, 63, list);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
}

// One byte of socket 2's list page changed fails verify there alone.
TEST(MtkAndroid6516Job, ChangedListByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    job.Host().SettingSet("Skip Free Pages", 1);
    job.Start(238, Image6516());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    const uint32_t row = (kDev - 1) * sj::kPagesPerBlock + 63;
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(2, row, 100, 0x00, 0x01),
                                             [&] { job.Verify(); });
}

// A factory-bad last block keeps its mark: the re-mark block has no place
// on that socket, nothing there is erased or written, and the socket passes
// like the others.
TEST(MtkAndroid6516Job, ABadLastBlockKeepsItsMark) {
    const std::vector<uint8_t> img = sj::PatternImage(48, 238, {0, 48});
    Job job = Job6516();
    job.image = img;
    job.factoryBad[1] = {kDev - 1};
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    sj::DeviceExpect e;
    e.FactoryMarks(kDev - 1);
    for (uint32_t l = 0; l < 48; ++l) e.Block(l, img, l);
    EXPECT_TRUE(sj::DeviceHolds(run.Device(2), e));
    EXPECT_EQ(run.Device(2).EraseCount(kDev - 1), 0u);
}

// Second jobs with the scheme's own scan (bad block detection 1) on the
// devices the first left: the re-mark block on the last block is the
// scheme's, its list page (0x00 where the factory mark is read) no mark, so
// the same job again gives the first job's devices and a socket with the
// forty bad blocks the device allows passes again; new factory marks count
// (in the image's area, and on the re-mark block itself, which then stays as
// it is): every socket ends as a fresh job with all the marks, but for the
// newly marked block.
TEST(MtkAndroid6516Job, SecondJobsKnowTheReMarkBlock) {
    std::vector<uint32_t> forty;
    for (uint32_t b = 100; b < 140; ++b) forty.push_back(b);
    struct Case {
        const char* what;
        std::array<uint32_t, kSockets> newMark;  // 0: none
    };
    const Case cases[] = {
        {"the same job again", {0, 0, 0, 0}},
        {"new marks", {20, kDev - 1, 7, 0}},
    };
    const std::vector<uint8_t> img = sj::PatternImage(48, 238, {0, 48});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = Job6516();
        job.image = img;
        job.factoryBad = {{{3}, {}, {40}, forty}};
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        Job fresh = job;
        JobRun first(std::move(job));
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
        Job again = e2e::OnDevicesLeft(fresh, first.DevicesLeft(), 1);
        mtkt::ExpectNewMarksAsFresh(std::move(again), std::move(fresh), first, c.newMark);
    }
}

// Mid-page marks: 0x00 at main byte 1024 of page 0 or 1025 of page 1 marks
// a block bad in that socket alone, 0xFE there does not; the device's own
// factory mark in the spare area keeps its block out as well.
TEST(MtkSkip8636Job, MidPageMarksFindTheBadBlocks) {
    auto blockWith = [](uint32_t page, uint32_t at, uint8_t value) {
        std::vector<uint8_t> b(sj::kBlockBytes, 0xFF);
        b[size_t(page) * sj::kPageBytes + at] = value;
        return b;
    };
    const std::vector<uint8_t> img = sj::PatternImage(20, 290);
    Job job;
    job.Set("Bad block handling type", 290);
    job.Set("bad block detection", 1);  // the scheme's own mark scan
    job.image = img;
    job.DeviceHolds(1, 3, blockWith(0, 1024, 0x00));
    job.DeviceHolds(2, 7, blockWith(1, 1025, 0x00));
    job.DeviceHolds(3, 9, blockWith(0, 1024, 0xFE));
    job.factoryBad[3] = {5};
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    const std::array<std::vector<uint32_t>, kSockets> found = {{{3}, {7}, {}, {5}}};
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, found[s - 1]);
        sj::DeviceExpect e;
        for (uint32_t l = 0; l < 20; ++l) e.Block(sj::NthGood(found[s - 1], l), img, l);
        if (s == 4) e.FactoryMarks(5);
        for (uint32_t b : s == 4 ? std::vector<uint32_t>{} : found[s - 1]) {
            const std::vector<uint8_t> held = blockWith(s == 1 ? 0 : 1, s == 1 ? 1024 : 1025, 0x00);
            e.PageIs(b, s == 1 ? 0 : 1,
                     sj::Page(held.begin() + (s == 1 ? 0 : sj::kPageBytes),
                              held.begin() + (s == 1 ? 1 : 2) * sj::kPageBytes));
        }
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
    EXPECT_TRUE(sj::ReadIs(r.readData, img));
}
