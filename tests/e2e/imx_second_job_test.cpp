// A second job on the devices an earlier job of an i.MX table scheme left:
// a block is bad when the table read back or the device's own factory mark
// says so. A new mark, one the old table does not record (or records with
// a code that counts as good), keeps its block out of erasing and
// programming, and the table the job writes lists it: the devices end byte
// for byte as a fresh job with all the marks leaves them, but for the newly
// marked block, which keeps the first job's data. The power-down re-check
// reads the tables this job wrote and fails no socket for where they lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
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

using Marks = std::array<std::vector<uint32_t>, kSockets>;

std::vector<uint8_t> Image(uint32_t blocks,
                           const std::vector<std::pair<uint32_t, uint32_t>>& data) {
    std::vector<uint8_t> img(size_t(blocks) * sj::kBlockBytes, 0xFF);
    for (const auto& [first, last] : data)
        for (uint32_t b = first; b <= last; ++b) e2e::PatternBlockFill(img, b);
    return img;
}

// The i.MX boot layouts: FCB copies, the DBBT copies, the firmware and a
// data partition, data inside the partitions' Lengths.
Job BootJob(uint32_t id) {
    const bool d3 = id == 342;
    const uint32_t n = d3 ? 8 : 4;
    const std::vector<Partition> parts = {
        {0, n - 1, n}, {n, 2 * n - 1, n}, {2 * n, 39, 32 - 2 * n}, {40, 79, 30}};
    std::vector<uint8_t> img = Image(80, {{0, 31}, {40, 69}});
    for (uint32_t b = 0; b < n; ++b) {
        uint8_t* p = sj::PageAt(img, b, 0);
        if (id == 346) p[136] = 0xE2, p[137] = 0x07;  // the marker offset 2018
        imxref::MakeFcb(p);
    }
    Job job;
    job.Set("Bad block handling type", id);
    if (id != 346) {
        std::memcpy(sj::PageAt(img, n, 0) + (d3 ? 16 : 14), "DBBT", 4);
        job.Set("iMX DBBT Create?", 1);
    }
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, parts);
    job.image = std::move(img);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

// The NFC table schemes: two data partitions and the table partition (173:
// its page 0 of block 2047 the image's table page, so the image spans the
// device; 220 and 270: the tables composed alone).
Job TableJob(uint32_t id) {
    std::vector<Partition> parts = {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}};
    if (id == 270) parts[2] = {2032, 2043, 3};
    Job job;
    job.Set("Bad block handling type", id);
    if (id == 220) job.Set("BBT Enabled", 0);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, parts);
    if (id == 173) {
        job.image = Image(sj::kDevBlocks, {{0, 7}, {12, 19}, {2040, 2042}});
        const uint8_t table[6] = {'B', 'b', 't', '0', 0x01, 0xFF};
        std::memcpy(sj::PageAt(job.image, 2047, 0), table, 6);
    } else {
        job.image = Image(24, {{0, 7}, {12, 19}});
    }
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

// Where pages of two devices differ, outside the blocks skipped ("" when
// nowhere).
std::string Difference(const sim::NandDevice& a, const sim::NandDevice& b,
                       const std::set<uint32_t>& skip) {
    uint32_t count = 0, first = 0;
    for (uint32_t row = 0; row < a.Rows(); ++row) {
        if (skip.count(row / sj::kPagesPerBlock) != 0) continue;
        if (!a.PageWritten(row) && !b.PageWritten(row)) continue;
        if (a.PageGet(row) == b.PageGet(row)) continue;
        if (count++ == 0) first = row;
    }
    if (count == 0) return "";
    return std::to_string(count) + " pages differ, the first block " +
           std::to_string(first / sj::kPagesPerBlock) + " page " +
           std::to_string(first % sj::kPagesPerBlock);
}

struct Case {
    const char* what;
    std::function<Job()> job;
    Marks first;  // the factory marks of the first job
    Marks added;  // marks placed on the devices it left
    uint32_t detection;
    // Changes what the first job left before the second starts (the table
    // code of a newly marked block).
    std::function<void(std::array<DeviceStart, kSockets>&)> edit;
};

// Table byte of block b in the 2-bit table of page 0 of table block t
// (byte k at at(k)) set to the two bits `code`.
void TableCodeSet(DeviceStart& d, uint32_t t, uint32_t b, uint8_t code,
                  const std::function<uint32_t(uint32_t)>& at) {
    ASSERT_LE(d.firstBlock, t);
    const size_t row = size_t(t - d.firstBlock) * sj::kPagesPerBlock;
    const size_t i = row * sj::kPageBytes + at(b / 4);
    ASSERT_LT(i, d.bytes.size());
    const uint32_t shift = 2 * (b % 4);
    d.bytes[i] = uint8_t((d.bytes[i] & ~(0x3u << shift)) | (uint32_t(code) << shift));
}

}  // namespace

TEST(ImxSecondJob, ANewFactoryMarkEndsAsAFreshJobWithAllTheMarks) {
    const Case cases[] = {
        {"D3, one socket: a mark on a DBBT block holding image data",
         [] {
             Job j = BootJob(342);
             j.socketMask = 0x1;
             return j;
         },
         {},
         {{{10}, {}, {}, {}}},
         1,
         nullptr},
        {"D3: marks in the firmware and the data partition",
         [] { return BootJob(342); },
         {{{3}, {}, {}, {}}},
         {{{20}, {33}, {}, {45}}},
         1,
         nullptr},
        {"BCH-4 mixed: marks in the firmware and the data partition",
         [] { return BootJob(346); },
         {{{2}, {5}, {}, {}}},
         {{{12}, {}, {45}, {9}}},
         1,
         nullptr},
        {"BCH-4 mixed, detection 2",
         [] { return BootJob(346); },
         {{{2}, {5}, {}, {}}},
         {{{12}, {}, {45}, {9}}},
         2,
         nullptr},
        {"NFC Hamming: the table's own block marked, and a data block",
         [] { return TableJob(173); },
         {{{3}, {}, {}, {}}},
         {{{2047}, {5}, {}, {}}},
         1,
         nullptr},
        {"NFC Hamming, detection 2",
         [] { return TableJob(173); },
         {{{3}, {}, {}, {}}},
         {{{2047}, {5}, {}, {}}},
         2,
         nullptr},
        {"i.MX27: a marked block whose table code reads 10",
         [] { return TableJob(270); },
         {},
         {{{5}, {}, {}, {}}},
         1,
         [](std::array<DeviceStart, kSockets>& d) {
             // Both tables: the read-back takes the mirror below the main.
             for (uint32_t t : {2047u, 2046u})
                 TableCodeSet(d[0], t, 5, 0x2, [](uint32_t k) { return k; });
         }},
        {"i.MX35: a marked block whose table code reads 01",
         [] { return TableJob(220); },
         {},
         {{{5}, {}, {}, {}}},
         1,
         [](std::array<DeviceStart, kSockets>& d) {
             TableCodeSet(d[0], 2047, 5, 0x1, [](uint32_t k) { return k + 16 * (k / 512); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<DeviceStart, kSockets> left;
        {
            Job firstJob = c.job();
            firstJob.factoryBad = c.first;
            JobRun first(std::move(firstJob));
            ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
            left = first.DevicesLeft();
        }
        if (c.edit) c.edit(left);

        Marks all = c.first;
        for (int s = 0; s < kSockets; ++s)
            all[s].insert(all[s].end(), c.added[s].begin(), c.added[s].end());
        Job freshJob = c.job();
        freshJob.factoryBad = all;
        JobRun fresh(std::move(freshJob));
        ASSERT_EQ(fresh.Run().ExitStatus(), 0) << e2e::Describe(fresh.Result());

        Job againJob = c.job();
        againJob.devices = std::move(left);
        againJob.factoryBad = c.added;
        againJob.Set("bad block detection", c.detection);
        JobRun again(std::move(againJob));
        const JobResult& r = again.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        for (const OpResult& op : r.ops) EXPECT_FALSE(op.raised) << op.name;
        for (int s = 1; s <= kSockets; ++s) {
            if (!r.sockets[s - 1].inJob) continue;
            EXPECT_TRUE(r.SocketPassed(s)) << "socket " << s << "\n" << e2e::Describe(r);
            SCOPED_TRACE("socket " + std::to_string(s));
            std::vector<uint32_t> want = all[s - 1];
            std::sort(want.begin(), want.end());
            EXPECT_EQ(r.sockets[s - 1].detectedBad, want);
            const std::set<uint32_t> kept(c.added[s - 1].begin(), c.added[s - 1].end());
            EXPECT_EQ(Difference(fresh.Device(s), again.Device(s), kept), "");
        }
    }
}

// A socket whose table lands below the four top blocks the read-back looks
// at (its top blocks bad) passes the power-down re-check of the job that
// wrote it.
TEST(ImxSecondJob, ThePowerDownRecheckPassesASocketWhoseTableLiesLower) {
    struct Recheck {
        const char* what;
        uint32_t id;
        std::vector<uint32_t> bad;
    };
    const Recheck cases[] = {
        {"NFC Hamming: the table on 2043", 173, {2044, 2045, 2046, 2047}},
        {"i.MX35: main table and mirror on 2043 and 2042", 220, {2044, 2045, 2046, 2047}},
    };
    for (const Recheck& c : cases) {
        SCOPED_TRACE(c.what);
        // Detection 2: the tables decide where a device carries them, the
        // factory marks elsewhere.
        Job job = TableJob(c.id);
        job.factoryBad[2] = c.bad;
        job.Set("bad block detection", 2);
        JobRun run(job);
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, 0);
        EXPECT_FALSE(e2e::Contains(r.eventLog, "Fresh and Reprogram devices are mixed"));
        // The table is there, below the blocks read back.
        EXPECT_EQ(run.Device(3).PageGet(2043 * sj::kPagesPerBlock)[512], 'B');
    }
}
