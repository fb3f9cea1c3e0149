// The i.MX partition schemes when one socket's bad blocks leave an image
// block without a good block: an erased image block needs none (it may land
// on a bad block outside every partition, or be pushed past its partition's
// End); an image block with data that gets none fails that socket alone,
// naming the block, and is never written onto a bad block; where the layout
// leaves such blocks out on purpose (the D3 scheme's last partition, its
// ETFS area) the event log names them and the socket passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/imxnfc/ImxPagesRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

// A boot-area scheme and the image page it needs.
struct Scheme {
    const char* what;
    uint32_t id;
    uint32_t fcbCopies;  // page 0 of blocks 0 .. fcbCopies - 1 holds a valid FCB
    uint32_t dbbtSigAt;  // "DBBT" at this byte of page 0 of block fcbCopies (0: none)
    uint32_t markerAt;   // the BCH-4 marker offset's place in the FCB pages (0: none)
    std::map<std::string, uint32_t> settings;
};

const Scheme kImx28 = {"i.MX28", 281, 4, 14, 0, {{"iMX DBBT Create?", 1}}};
const Scheme kImx6 = {"i.MX6 on the i.MX28 frame", 326, 4, 14, 0, {{"iMX DBBT Create?", 1}}};
const Scheme kBch8 = {"i.MX6 DBBT with BCH-8", 325, 4, 14, 0, {{"iMX DBBT Create?", 1}}};
const Scheme kBch4 = {"BCH-4, marker at 156", 338, 4, 0, 156, {}};
const Scheme kMixed = {"BCH-4 mixed, marker at 136", 346, 4, 0, 136, {}};
const Scheme kD3 = {"D3", 342, 8, 16, 0, {{"iMX DBBT Create?", 1}}};
const Scheme kBch4B = {"BCH-4 B, data only", 359, 4, 0, 156, {}};
const Scheme* const kBootSchemes[] = {&kImx28, &kImx6, &kBch8, &kBch4, &kMixed, &kD3};

// FCB copies, DBBT copies in place, then the firmware and a data partition.
std::vector<Partition> BootParts(const Scheme& s, const Partition& firmware,
                                 const Partition& data) {
    const uint32_t n = s.fcbCopies;
    return {{0, n - 1, n}, {n, 2 * n - 1, n}, firmware, data};
}

// `blocks` blocks, erased but for the pattern in the `data` ranges; the FCB
// and DBBT pages the scheme checks.
std::vector<uint8_t> BootImage(const Scheme& s, uint32_t blocks,
                               const std::vector<std::pair<uint32_t, uint32_t>>& data) {
    std::vector<uint8_t> img(size_t(blocks) * sj::kBlockBytes, 0xFF);
    for (const auto& [first, last] : data)
        for (uint32_t b = first; b <= last; ++b) e2e::PatternBlockFill(img, b);
    for (uint32_t b = 0; b < s.fcbCopies; ++b) {
        uint8_t* p = sj::PageAt(img, b, 0);
        if (s.markerAt != 0) {
            p[s.markerAt] = 0xE2;  // 2018: the mark position of a 2048 + 64 page
            p[s.markerAt + 1] = 0x07;
        }
        imxref::MakeFcb(p);
    }
    if (s.dbbtSigAt != 0) std::memcpy(sj::PageAt(img, s.fcbCopies, 0) + s.dbbtSigAt, "DBBT", 4);
    return img;
}

Job BootJob(const Scheme& s, const std::vector<Partition>& parts, std::vector<uint8_t> image) {
    Job job;
    job.Set("Bad block handling type", s.id);
    for (const auto& [name, value] : s.settings) job.Set(name, value);
    if (s.id == 325)
        for (int n = 1; n <= 16; ++n)
            job.Set("QMP Partition " + std::to_string(n) + " Attribute", 0);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, parts);
    job.image = std::move(image);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

// Every page of the device block holds only what a bad block came with.
::testing::AssertionResult OnlyMarks(const sim::NandDevice& dev, uint32_t block) {
    for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
        const uint32_t row = block * sj::kPagesPerBlock + p;
        if (!dev.PageWritten(row)) continue;
        sj::Page want(sj::kPageBytes, 0xFF);
        if (p == 0 || p == 1 || p == sj::kPagesPerBlock - 1) want[sj::kMainBytes] = 0x00;
        if (dev.PageGet(row) != want)
            return ::testing::AssertionFailure()
                   << "block " << block << " page " << p << " holds more than its factory mark";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// A factory-bad block outside every partition, the image padded with
// erased blocks over it: the erased block needs no good block. One past:
// the image block there carries data, which that socket cannot take.
TEST(ImxNoPlace, AnImageBlockOnABadBlockOutsideThePartitions) {
    constexpr uint32_t kBad = 200;
    for (const Scheme* s : kBootSchemes) {
        SCOPED_TRACE(s->what);
        const uint32_t fw = 2 * s->fcbCopies;
        const std::vector<Partition> parts = BootParts(*s, {fw, 39, 40 - fw - 4}, {40, 79, 30});
        const std::vector<std::pair<uint32_t, uint32_t>> data = {{0, 35}, {40, 69}};
        for (const bool withData : {false, true}) {
            SCOPED_TRACE(withData ? "image block 200 carries data" : "image block 200 erased");
            std::vector<std::pair<uint32_t, uint32_t>> d = data;
            if (withData) d.push_back({kBad, kBad});
            Job job = BootJob(*s, parts, BootImage(*s, kBad + 1, d));
            job.factoryBad[2] = {kBad};
            JobRun run(job);
            const JobResult& r = run.Run();
            if (withData) {
                alone::ExpectFailedAlone(r, 3,
                                         "Image block 200 keeps its place, but block 200 is bad "
                                         "on DUT3");
            } else {
                alone::ExpectFailedAlone(r, 0);
                EXPECT_EQ(r.ExitStatus(), 0) << e2e::Describe(r);
            }
            EXPECT_TRUE(OnlyMarks(run.Device(3), kBad));
            // The other sockets hold the block as the image has it.
            EXPECT_EQ(run.Device(1).PageGet(kBad * sj::kPagesPerBlock + 5),
                      sj::PageCopy(run.Image(), kBad, 5));
        }
    }
}

// The last data partition (100-199, 90 blocks of data) with data one block
// past its Length: a socket whose ten bad blocks there leave image block 190
// no block fails alone, naming it; one with nine passes (the blocks it
// pushes out are erased); a socket without bad blocks there writes 190 in
// place. The same image erased from 190 on passes everywhere. The D3
// scheme's last partition takes whatever its bad blocks leave: it names the
// block in the event log, and its firmware partition fails the socket.
TEST(ImxNoPlace, ASpareBlockWithDataPushedPastItsPartitionsEnd) {
    for (const Scheme* s : kBootSchemes) {
        SCOPED_TRACE(s->what);
        const uint32_t fw = 2 * s->fcbCopies;
        const std::vector<Partition> parts = BootParts(*s, {fw, 99, 80}, {100, 199, 90});
        for (const bool past : {true, false}) {
            SCOPED_TRACE(past ? "data in image block 190" : "data up to image block 189");
            const uint32_t last = past ? 190 : 189;
            Job job = BootJob(*s, parts, BootImage(*s, 200, {{0, fw + 79}, {100, last}}));
            job.factoryBad[2] = {191, 192, 193, 194, 195, 196, 197, 198, 199};
            job.factoryBad[3] = {190, 191, 192, 193, 194, 195, 196, 197, 198, 199};
            // One bad block in the firmware: its last data block moves up one.
            job.factoryBad[0] = {fw + 3};
            JobRun run(job);
            const JobResult& r = run.Run();
            if (past && s->id != 342) {
                alone::ExpectFailedAlone(
                    r, 4, "Not enough good blocks in partition 3 on DUT4 for image block 190");
            } else {
                alone::ExpectFailedAlone(r, 0);
            }
            if (past && s->id == 342) {
                EXPECT_TRUE(e2e::Contains(r.eventLog,
                                          "Partition 3 has no good block left on DUT4 for image "
                                          "block 190: its data are left out there"));
            }
            if (past) {
                EXPECT_EQ(run.Device(2).PageGet(190 * sj::kPagesPerBlock + 7),
                          sj::PageCopy(run.Image(), 190, 7));
            }
            for (uint32_t b = 190; b < 200; ++b) EXPECT_TRUE(OnlyMarks(run.Device(4), b));
        }
        // The firmware's data reach its End: a bad block there pushes the
        // last one out.
        Job job = BootJob(*s, parts, BootImage(*s, 200, {{0, 99}, {100, 189}}));
        job.factoryBad[0] = {fw + 3};
        JobRun run(job);
        alone::ExpectFailedAlone(
            run.Run(), 1, "Not enough good blocks in partition 2 on DUT1 for image block 99");
    }
}

// The D3 scheme's ETFS area (from the block whose page 0 is the erased
// marker) takes page 0 only: pages after it that carry data are named in the
// event log, once a block.
TEST(ImxNoPlace, TheEtfsAreaNamesTheBlocksWhosePagesItLeavesOut) {
    const std::vector<Partition> parts = BootParts(kD3, {16, 39, 24}, {40, 79, 40});
    std::vector<uint8_t> img = BootImage(kD3, 80, {{0, 39}, {40, 59}, {62, 62}});
    uint8_t* marker = sj::PageAt(img, 60, 0);
    std::memcpy(marker + 8, "iwlufmbp", 8);
    Job job = BootJob(kD3, parts, img);
    JobRun run(job);
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 0);
    int named = 0;
    for (const std::string& line : r.eventLog) {
        if (line.find("ETFS area from block 60: image block") == std::string::npos) continue;
        ++named;
        EXPECT_NE(line.find("image block 62 carries data after page 0, which is left out"),
                  std::string::npos)
            << line;
    }
    EXPECT_EQ(named, 1);
    // Page 0 of 62 is written, the rest is not.
    EXPECT_EQ(run.Device(1).PageGet(62 * sj::kPagesPerBlock), sj::PageCopy(img, 62, 0));
    EXPECT_FALSE(run.Device(1).PageWritten(62 * sj::kPagesPerBlock + 1));
}

// The table partition of the NFC Hamming scheme keeps its blocks in place
// (the table on its highest good block): a data block that is bad on one
// socket fails that socket alone and is not written; erased, it needs no
// good block.
TEST(ImxNoPlace, TheHammingTablePartitionsDataBlockOnABadBlock) {
    const std::vector<Partition> parts = {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}};
    for (const bool withData : {true, false}) {
        SCOPED_TRACE(withData ? "image block 2041 carries data" : "image block 2041 erased");
        std::vector<uint8_t> img(size_t(sj::kDevBlocks) * sj::kBlockBytes, 0xFF);
        for (uint32_t b : {0u, 1u, 2u, 12u, 13u, 2040u, 2041u, 2042u})
            if (b != 2041 || withData) e2e::PatternBlockFill(img, b);
        const uint8_t table[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
        std::memcpy(sj::PageAt(img, 2047, 0), table, 6);
        Job job;
        job.Set("Bad block handling type", 173);
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, parts);
        job.image = std::move(img);
        job.ops = {OpKind::Program, OpKind::Verify};
        job.factoryBad[1] = {2041};
        JobRun run(job);
        const JobResult& r = run.Run();
        if (withData)
            alone::ExpectFailedAlone(r, 2,
                                     "Image block 2041 keeps its place, but block 2041 is bad on "
                                     "DUT2");
        else
            alone::ExpectFailedAlone(r, 0);
        EXPECT_TRUE(OnlyMarks(run.Device(2), 2041));
        EXPECT_EQ(run.Device(1).PageGet(2041 * sj::kPagesPerBlock + 3),
                  sj::PageCopy(run.Image(), 2041, 3));
    }
}

// The schemes whose program flags take only the partitions' data: an image
// block with data elsewhere is left out, and the event log names it.
TEST(ImxNoPlace, DataTheLayoutDoesNotProgramIsNamed) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<Partition> parts;
        std::map<std::string, uint32_t> settings;
        const char* named;
    };
    const std::vector<Partition> tables = {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}};
    const Case cases[] = {
        {"i.MX35",
         220,
         tables,
         {{"BBT Enabled", 0}},
         "Image blocks 9-10 carry data, but the layout programs no partition data there: they "
         "are left out"},
        {"i.MX25",
         252,
         tables,
         {},
         "Image blocks 9-10 carry data, but the layout programs no partition data there: they "
         "are left out"},
        {"i.MX27",
         270,
         {{0, 11, 8}, {12, 23, 8}, {2032, 2043, 3}},
         {},
         "Image blocks 9-10 carry data, but the layout programs no partition data there: they "
         "are left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.Set("Bad block handling type", c.id);
        for (const auto& [name, value] : c.settings) job.Set(name, value);
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, c.parts);
        job.image.assign(24 * sj::kBlockBytes, 0xFF);
        for (uint32_t b : {0u, 1u, 7u, 9u, 10u, 12u, 19u}) e2e::PatternBlockFill(job.image, b);
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, 0);
        EXPECT_TRUE(e2e::Contains(r.eventLog, c.named)) << e2e::Describe(r);
        EXPECT_FALSE(run.Device(1).PageWritten(9 * sj::kPagesPerBlock));
    }
    // The BCH-4 B scheme turns off the blocks behind each partition's data.
    const std::vector<Partition> parts = BootParts(kBch4B, {8, 39, 24}, {40, 79, 30});
    JobRun run(BootJob(kBch4B, parts, BootImage(kBch4B, 80, {{0, 31}, {35, 35}, {40, 69}})));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 0);
    EXPECT_TRUE(e2e::Contains(r.eventLog,
                              "Image block 35 carries data, but the layout programs no partition "
                              "data there: it is left out"))
        << e2e::Describe(r);
    EXPECT_FALSE(run.Device(1).PageWritten(35 * sj::kPagesPerBlock));
}
