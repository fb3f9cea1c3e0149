// The spare-signature table scheme with HCC block markers (323) in whole
// jobs: every data block carries its image with the marker in page 0;
// partition tails follow the last data block, the blocks above the last
// partition and the two under the table blocks stay in place, and those
// get the marker page alone (bad blocks and tails past End get nothing);
// the main and the mirror table (bitmap in page 0, signature at spare
// bytes 12..15, version at 16) land on the two highest good blocks; the
// host's image stays as it was; verify and read pass; a second job reads
// the tables back at the spare offset the job names; a changed marker byte
// fails its socket alone; refused settings write nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/wbbt_st.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;
using ste2e::kDev;
using ste2e::kPB;

namespace {

const std::vector<Partition> kLayout = {{0, 19, 16}, {30, 59, 20}};

// Bad blocks: among the data and on the main table's first choice (socket
// 1), among the data, on the mirror's first choice and above the last
// partition (socket 2), none (socket 3), a run among the data and one of
// the two blocks under the table blocks (socket 4).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},
    {35, 100, 2046},
    {},
    {10, 11, 2044},
}};

constexpr uint32_t kSpareAt = sj::kMainBytes;
const uint8_t kMarker[8] = {0x85, 0x19, 0x03, 0x20, 0x08, 0x00, 0x00, 0x00};

const std::vector<uint8_t>& Img() {
    static const std::vector<uint8_t> img = ste2e::ImageOf(60, 323);
    return img;
}

Job HccJob(const std::array<std::vector<uint32_t>, kSockets>& bad = kBad) {
    Job job = ste2e::TableJob(323, 16, kLayout, Img(), bad, 0);
    job.Set("Spare area size in data file", 12);
    return job;
}

ste2e::Page MarkerPage() {
    ste2e::Page p(kPB, 0xFF);
    std::memcpy(p.data() + kSpareAt + 12, kMarker, 8);
    return p;
}

std::vector<uint8_t> TableBlock(bool main, const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> b(sj::kBlockBytes, 0xFF);
    ste2e::PagePut(b, 0, sgref::BitmapPage(bad));
    std::memcpy(&b[kSpareAt + 12], main ? "Bbt0" : "1tbB", 4);
    b[kSpareAt + 16] = 1;
    return b;
}

// A block that gets the marker page alone.
std::vector<uint8_t> MarkerBlock() {
    std::vector<uint8_t> b(sj::kBlockBytes, 0xFF);
    ste2e::PagePut(b, 0, MarkerPage());
    return b;
}

sge2e::Expect Expected(const std::vector<uint32_t>& bad) {
    sge2e::Expect e;
    // The data blocks: their image, the marker in page 0.
    for (const auto& [phys, logical] : e2e::ExpectedPlacement(kLayout, bad)) {
        std::vector<uint8_t> b = ste2e::ImageBlock(Img(), logical);
        std::memcpy(b.data() + kSpareAt + 12, kMarker, 8);
        e.composed[phys] = b;
    }
    // The tails: the good blocks after the last data block up to End.
    for (const Partition& p : kLayout) {
        const uint32_t lastData = e2e::NthGoodFrom(bad, p.start, p.length - 1);
        for (uint32_t k = 1; k <= p.end - (p.start + p.length - 1); ++k)
            if (lastData + k <= p.end && !sj::IsBad(bad, lastData + k))
                e.composed[lastData + k] = MarkerBlock();
    }
    const uint32_t top0 = sge2e::TopGood(bad, 0), top1 = sge2e::TopGood(bad, 1);
    // Above the last partition and the two blocks under the table blocks.
    for (uint32_t m = kLayout.back().end + 1; m < kDev - 2; ++m)
        if (!sj::IsBad(bad, m) && m != top0 && m != top1) e.composed[m] = MarkerBlock();
    e.composed[top0] = TableBlock(true, bad);
    e.composed[top1] = TableBlock(false, bad);
    return e;
}

JobRun& First() {
    return ste2e::FirstRun([] { return HccJob(); });
}

}  // namespace

TEST(StHccJob, MarkersPlacementAndTablesPerSocket) {
    JobRun& run = First();
    const JobResult& r = run.Result();
    ste2e::ExpectEverySocket(run, kBad, Expected);
    // The marker went into the scheme's copy of the page, not into the image.
    EXPECT_TRUE(run.Image() == Img());
    // Read gives the data blocks as the devices hold them: the marker in page 0.
    ASSERT_EQ(r.readData.size(), Img().size());
    for (uint32_t b : {1u, 15u, 30u, 49u}) {
        std::vector<uint8_t> want = ste2e::ImageBlock(Img(), b);
        std::memcpy(want.data() + kSpareAt + 12, kMarker, 8);
        EXPECT_TRUE(
            std::equal(want.begin(), want.end(), r.readData.begin() + size_t(b) * sj::kBlockBytes))
            << "image block " << b;
    }
}

// A factory-bad block in a partition's tail gets no marker page: it stays as
// the job found it and the socket passes verify.
TEST(StHccJob, ABadTailBlockGetsNoMarkerPage) {
    // Socket 1: in partition 0's tail; socket 2: in partition 1's tail behind
    // a bad data block; socket 3: none; socket 4: the last block of a tail.
    const std::array<std::vector<uint32_t>, kSockets> bad = {{
        {18},
        {35, 55},
        {},
        {59},
    }};
    JobRun run(HccJob(bad));
    run.Run();
    ste2e::ExpectEverySocket(run, bad, Expected);
}

// One partition 0..End of 48 image blocks: its tail follows the last data
// block up to End, and the two blocks under the table blocks keep their
// places. With End 2044 and a bad data block, the tail's last block lands
// on 2044, which also keeps its place: the two logical blocks that carry the
// marker page alone share that block, which gets the marker page once and
// fails no socket; with End 2043 they do not meet.
TEST(StHccJob, TwoMarkerOnlyBlocksOnOnePhysicalBlockShareItsMarkerPage) {
    for (const uint32_t end : {2044u, 2043u}) {
        SCOPED_TRACE("End " + std::to_string(end));
        Job job;
        job.Set("Bad block handling type", 323);
        ste2e::PartitionsSet(job, 16, {{0, end, 48}});
        job.Set("Spare area size in data file", 0);
        job.Set("bad block detection", 2);
        job.image = sj::PatternImage(48, 56);
        job.factoryBad[1] = {7};
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        std::vector<uint8_t> got;
        for (uint32_t b : {2043u, 2044u, 2045u}) {
            run.BlockBytes(2, b, got);
            EXPECT_TRUE(got == MarkerBlock()) << "socket 2 block " << b;
        }
        run.BlockBytes(2, 48, got);
        std::vector<uint8_t> data = ste2e::ImageBlock(run.Image(), 47);
        std::memcpy(data.data() + kSpareAt + 12, kMarker, 8);
        EXPECT_TRUE(got == data) << "socket 2 block 48";
    }
}

TEST(StHccJob, TablesReadBackAtTheSpareOffset) {
    JobRun two(ste2e::ReadBackJob(First(), HccJob(), {{1, 3}, {2, 100}, {4, 2044}}, 0));
    two.Run();
    ste2e::ExpectEverySocket(two, kBad, Expected);
}

TEST(StHccJob, AChangedMarkerByteFailsVerifyOnThatSocketAlone) {
    Job again = HccJob();
    again.factoryMarks = {};
    // Socket 2's block 70 (above the last partition): a byte of its marker.
    alone::ExpectChangedByteFailsVerifyAlone(First(), std::move(again),
                                             alone::Flip(2, 70, 0, kSpareAt + 13, 0x01));
}

TEST(StHccJob, RefusedSettingsWriteNothing) {
    struct Case {
        const char* what;
        void (*change)(Job&);
        const char* text;
    };
    const Case cases[] = {
        {"no spare offset", [](Job& j) { j.settings.erase("Spare area size in data file"); },
         "Missing parameter: Spare area size in data file"},
        {"a spare offset past the page", [](Job& j) { j.Set("Spare area size in data file", 61); },
         "Unexpected setting for BB: Spare area size in data file 61 (the table signature would "
         "lie "
         "past the page)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = HccJob();
        c.change(job);
        JobRun run(std::move(job));
        sge2e::ExpectRefusedAtInitialize(run, 553, c.text);
    }
}
