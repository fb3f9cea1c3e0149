// The SMP partition schemes (partitions given in pages), whole jobs on the
// simulated devices: where each partition's data land in each socket, the
// boot copies of the OMAP layout, the paired special range, the exclusive
// end and good-block minimum, which blocks stay out of programming, how a
// partition without room fails its socket alone, and how an ill-formed
// layout is refused before anything reaches a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kImageBlocks = 48;
constexpr uint32_t kPages = e2e::kPagesPerBlock;

constexpr uint32_t kSmp = 66;
constexpr uint32_t kOmapBoot = 120;
constexpr uint32_t kNoOmapBoot = 149;
constexpr uint32_t kV21 = 215;
constexpr uint32_t kMitraStar = 343;

using BadSets = std::array<std::vector<uint32_t>, kSockets>;

// How a scheme reads its partitions and places them.
struct Form {
    bool endExclusive = false;   // End names the block after the partition
    bool bootCopies = false;     // partition 1 holds copies of image block 0
    bool noFirstTail = false;    // partition 1's tail keeps the host's flags
    bool outsideFlagged = true;  // blocks outside the partitions are flagged off
};

Form FormOf(uint32_t scheme) {
    Form f;
    if (scheme == kMitraStar) f.endExclusive = true;
    if (scheme == kOmapBoot || scheme == kNoOmapBoot) {
        f.bootCopies = scheme == kOmapBoot;
        f.noFirstTail = true;
        f.outsideFlagged = false;
    }
    return f;
}

// The settings in pages: Start and End anywhere inside their blocks (they
// are rounded down), Length a page into its last block (rounded up).
void SmpSettingsSet(Job& job, uint32_t scheme, const std::vector<Partition>& parts,
                    uint32_t goodBlocks = 0) {
    const Form f = FormOf(scheme);
    job.Set("SMP Partition Number", uint32_t(parts.size()));
    for (size_t j = 0; j < parts.size(); ++j) {
        const Partition& p = parts[j];
        const std::string base = "SMP Partition " + std::to_string(j + 1) + " ";
        job.Set(base + "Start", p.start * kPages + 5);
        job.Set(base + "End", p.end * kPages + (f.endExclusive ? 1 : kPages - 1));
        job.Set(base + "Length", p.length == 0 ? 0 : (p.length - 1) * kPages + 1);
        if (scheme == kMitraStar) job.Set(base + "GoodBlockNum", goodBlocks);
    }
}

uint32_t LastOf(const Partition& p, const Form& f) { return f.endExclusive ? p.end - 1 : p.end; }

void BlocksErase(std::vector<uint8_t>& image, uint32_t first, uint32_t last) {
    for (uint32_t b = first; b <= last && b < image.size() / e2e::kBlockBytes; ++b)
        std::fill(image.begin() + b * e2e::kBlockBytes, image.begin() + (b + 1) * e2e::kBlockBytes,
                  0xFF);
}

// The pattern image. The boot layouts keep the host's flags outside the
// partitions, where no socket has a place: those blocks are erased, as an
// image for them leaves them; without the boot copies partition 1's blocks
// after its data are erased as well (firstTailData: they keep their data).
Job SmpJob(uint32_t scheme, const std::vector<Partition>& parts, const BadSets& bad,
           bool firstTailData = false) {
    Job job;
    job.Set("Bad block handling type", scheme);
    SmpSettingsSet(job, scheme, parts);
    job.image = e2e::PatternImage(kImageBlocks);
    const Form f = FormOf(scheme);
    if (!f.outsideFlagged) {
        uint32_t from = 0;
        for (const Partition& p : parts) {
            if (p.start > from) BlocksErase(job.image, from, p.start - 1);
            from = LastOf(p, f) + 1;
        }
        BlocksErase(job.image, from, kImageBlocks - 1);
    }
    if (f.noFirstTail && !f.bootCopies && !parts.empty() && !firstTailData)
        BlocksErase(job.image, parts[0].start + parts[0].length, LastOf(parts[0], f));
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// Device block -> image block of one socket, from the layout's rules. Inside
// the special range [rs, re] (when a partition holds it) logical blocks go
// to pairs of neighbouring good blocks, counted from where the walk stands.
std::map<uint32_t, uint32_t> SmpPlacement(uint32_t scheme, const std::vector<Partition>& parts,
                                          const std::vector<uint32_t>& bad, uint32_t rs = 1,
                                          uint32_t re = 0) {
    const Form f = FormOf(scheme);
    auto isBad = [&](uint32_t b) { return std::find(bad.begin(), bad.end(), b) != bad.end(); };
    std::map<uint32_t, uint32_t> out;
    for (size_t j = 0; j < parts.size(); ++j) {
        const Partition& p = parts[j];
        const uint32_t last = LastOf(p, f);
        const bool paired = rs <= re && rs >= p.start && re <= p.end;
        // Logical blocks this partition programs, and what each one holds.
        uint32_t count = p.length;
        if (j == 0 && f.bootCopies) count = last - p.start;  // all but one block
        if (j == 0 && f.noFirstTail && !f.bootCopies) count = last - p.start + 1;
        uint32_t phys = p.start;
        std::vector<uint32_t> place;  // place[k]: device block of logical start + k
        for (uint32_t k = 0; k < count;) {
            const uint32_t l = p.start + k;
            if (paired && l >= rs && l <= re) {
                while (isBad(phys) || isBad(phys + 1)) phys += 2;
                place.push_back(phys);
                place.push_back(phys + 1);
                phys += 2;
                k += 2;
                continue;
            }
            while (isBad(phys)) ++phys;
            place.push_back(phys++);
            ++k;
        }
        for (uint32_t k = 0; k < count; ++k) {
            // Partition 1 of the boot layouts keeps its blocks to itself.
            if (j == 0 && f.noFirstTail && place[k] > last) continue;
            out[place[k]] = (j == 0 && f.bootCopies) ? 0 : p.start + k;
        }
    }
    return out;
}

// The program flag each block keeps after Initialize.
bool SmpProgrammed(uint32_t scheme, const std::vector<Partition>& parts, uint32_t b) {
    const Form f = FormOf(scheme);
    for (size_t j = 0; j < parts.size(); ++j) {
        const Partition& p = parts[j];
        const uint32_t last = LastOf(p, f);
        if (b < p.start || b > last) continue;
        if (j == 0 && f.bootCopies) return b < last;
        if (j == 0 && f.noFirstTail) return b < kImageBlocks;
        return b < p.start + p.length;
    }
    return !f.outsideFlagged && b < kImageBlocks;
}

std::vector<Partition> Parts(uint32_t scheme) {
    switch (scheme) {
        case kOmapBoot:
        case kNoOmapBoot: return {{0, 3, 2}, {4, 21, 8}, {22, 33, 8}, {36, 45, 6}};
        case kMitraStar:
            // Partitions 2 and 3 touch: block 22 is partition 3's.
            return {{0, 10, 6}, {12, 22, 5}, {22, 34, 8}, {36, 46, 6}};
        default: return {{0, 9, 6}, {12, 21, 5}, {22, 33, 8}, {36, 45, 6}};
    }
}

}  // namespace

TEST(SmpJob, EachPartitionLandsOnItsOwnGoodBlocksAndOnlyItsDataAreProgrammed) {
    struct Case {
        const char* what;
        uint32_t scheme;
        // Socket 1 (3 in the boot layouts) holds a bad block in the boot or
        // special area; socket 3 (1) has none.
        BadSets bad;
        uint32_t rangeStart = 1, rangeEnd = 0;  // the V21 range, when set
    };
    const Case cases[] = {
        {"the engine", kSmp, {{{2, 14}, {22, 23, 24, 40}, {}, {5, 9, 11, 12, 34, 36}}}},
        {"the V21 layout with its range off this device",
         kV21,
         {{{2, 14}, {22, 23, 24, 40}, {}, {5, 9, 11, 12, 34, 36}}}},
        {"the V21 layout with a range in partition 3",
         kV21,
         {{{25}, {22, 23, 24, 40}, {}, {5, 9, 11, 12, 28, 36}}},
         24,
         29},
        {"the OMAP boot partition",
         kOmapBoot,
         {{{}, {22, 23, 24, 40}, {1, 14}, {5, 9, 11, 34, 36}}}},
        {"the same layout without the boot copies",
         kNoOmapBoot,
         {{{}, {22, 23, 24, 40}, {1, 14}, {5, 9, 11, 34, 36}}}},
        {"the exclusive end, a bad End block and touching partitions",
         kMitraStar,
         {{{10, 14}, {22, 23, 40}, {}, {5, 9, 11, 12, 35, 36}}}},
    };
    // On every page path, the whole image in one request on the standard
    // one and in windows of five blocks on the others.
    for (const sj::PagePath& path : sj::kPagePaths)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (id " + std::to_string(c.scheme) + ") on the " +
                         path.name);
            const std::vector<Partition> parts = Parts(c.scheme);
            Job job = SmpJob(c.scheme, parts, c.bad);
            if (c.rangeStart <= c.rangeEnd) {
                job.Set("SWP: Special Range Start Block", c.rangeStart);
                job.Set("SWP: Special Range End Block", c.rangeEnd);
            }
            job.fpgaGiven = true;
            job.fpgaVersion = path.version;
            job.fpgaRevision = path.revision;
            job.windowBytes = sj::WindowBytesFor(path);
            // The stream carries the image's own pages: the boot copies need
            // streaming turned off on that FPGA.
            if (c.scheme == kOmapBoot) job.Set("Disable Quickline", 1);
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            EXPECT_TRUE(r.failReports.empty());
            for (int s = 1; s <= kSockets; ++s) {
                EXPECT_EQ(r.sockets[s - 1].detectedBad, c.bad[s - 1]) << "socket " << s;
                e2e::ExpectDeviceHolds(
                    run, s, SmpPlacement(c.scheme, parts, c.bad[s - 1], c.rangeStart, c.rangeEnd),
                    job.image);
            }
            e2e::ExpectProgramFlags(run,
                                    [&](uint32_t b) { return SmpProgrammed(c.scheme, parts, b); });
            // The read gives back what the partitions' data blocks hold.
            ASSERT_EQ(r.readData.size(), job.image.size());
            for (size_t j = 0; j < parts.size(); ++j) {
                for (uint32_t k = 0; k < parts[j].length; ++k) {
                    const uint32_t l = parts[j].start + k;
                    const uint32_t from = (j == 0 && FormOf(c.scheme).bootCopies) ? 0 : l;
                    EXPECT_TRUE(std::equal(r.readData.begin() + l * e2e::kBlockBytes,
                                           r.readData.begin() + (l + 1) * e2e::kBlockBytes,
                                           job.image.begin() + from * e2e::kBlockBytes))
                        << "image block " << l << " read back";
                }
            }
            EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        }
}

TEST(SmpJob, APartitionWithoutRoomForItsBadBlocksFailsOnlyThatSocket) {
    struct Case {
        const char* what;
        uint32_t scheme;
        int socket;
        std::vector<uint32_t> bad;  // of that socket
        const char* line;           // nullptr: the socket passes
        uint32_t goodBlocks = 0;    // the MitraStar minimum of every partition
        uint32_t rangeStart = 1, rangeEnd = 0;
        bool firstTailData = false;  // partition 1's blocks after its data keep their data
    };
    const Case cases[] = {
        {"exactly partition 2's spare room", kSmp, 3, {12, 13, 15, 20, 21}, nullptr},
        {"one more than partition 2 can take",
         kSmp,
         3,
         {12, 13, 15, 17, 20, 21},
         "Not enough blocks in partition 1 on DUT3 \n"},
        {"two bad blocks in the boot partition",
         kOmapBoot,
         2,
         {1, 2},
         "Not enough blocks in partition 0 on DUT2 \n"},
        {"one bad block in the boot partition", kOmapBoot, 2, {2}, nullptr},
        // Partition 1 keeps the host's flags after its data: a block there
        // that carries data and is pushed past its last block has no place.
        {"an erased block pushed past the first partition's last block",
         kNoOmapBoot,
         2,
         {1},
         nullptr},
        {"a block with data pushed past the first partition's last block",
         kNoOmapBoot,
         2,
         {1},
         "Not enough blocks in partition 0 on DUT2: image block 3 carries data and would go to "
         "block 4 past the partition's last block 3\n",
         0,
         1,
         0,
         true},
        {"fewer good blocks than the minimum though the data fit",
         kMitraStar,
         4,
         {1, 2, 3},
         "Not enough blocks in partition 0 on DUT4 \n",
         8},
        {"a bad End block does not count against the minimum",
         kMitraStar,
         4,
         {1, 2, 10},
         nullptr,
         8},
        {"paired blocks cost two where the count allows one",
         kV21,
         1,
         {24, 26, 28, 30},
         "Not enough blocks in partition 2 on DUT1 \n",
         0,
         24,
         31},
        {"the same bad blocks without the range", kV21, 1, {24, 26, 28, 30}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Partition> parts = Parts(c.scheme);
        BadSets bad;
        bad[c.socket - 1] = c.bad;
        Job job = SmpJob(c.scheme, parts, bad, c.firstTailData);
        SmpSettingsSet(job, c.scheme, parts, c.goodBlocks);
        if (c.rangeStart <= c.rangeEnd) {
            job.Set("SWP: Special Range Start Block", c.rangeStart);
            job.Set("SWP: Special Range End Block", c.rangeEnd);
        }
        JobRun run(job);
        const JobResult& r = run.Run();
        if (c.line == nullptr) {
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            EXPECT_TRUE(r.failReports.empty()) << e2e::Describe(r);
        } else {
            alone::ExpectFailedAlone(r, c.socket, c.line, 1);
        }
        for (int s = 1; s <= kSockets; ++s) {
            if (c.line != nullptr && s == c.socket) {
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            e2e::ExpectDeviceHolds(
                run, s, SmpPlacement(c.scheme, parts, bad[s - 1], c.rangeStart, c.rangeEnd),
                job.image);
        }
    }
}

TEST(SmpJob, AnIllFormedLayoutIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint32_t scheme;
        std::vector<Partition> parts;
        std::vector<std::pair<std::string, uint32_t>> more;  // settings changed afterwards
        const char* message;                                 // its beginning
    };
    std::vector<Partition> many(29, Partition{0, 0, 0});
    for (uint32_t j = 0; j < 29; ++j) many[j] = {j, j, 1};
    const std::vector<Partition> seventeen(many.begin(), many.begin() + 17);
    const Case cases[] = {
        {"more partitions than the table holds",
         kSmp,
         many,
         {},
         "Unexpected setting for BB: SMP Partition Number 29 is above 28"},
        {"more than 16 partitions in the boot layouts",
         kNoOmapBoot,
         seventeen,
         {},
         "Unexpected setting for BB: SMP Partition Number 17 is above 16"},
        {"no boot partition",
         kOmapBoot,
         {},
         {},
         "Unexpected setting for BB: SMP Partition Number 0: the layout needs "
         "partition 1"},
        {"partition 2 starts inside partition 1",
         kSmp,
         {{0, 9, 6}, {8, 21, 5}},
         {},
         "Partition layout refused: partition 2 (Start block 8) starts before "
         "partition 1"},
        {"partition 2 lies below partition 1",
         kV21,
         {{12, 21, 5}, {0, 9, 6}},
         {},
         "Partition layout refused: partition 2 (Start block 0) starts before "
         "partition 1"},
        {"an End beyond the device",
         kSmp,
         {{0, 9, 6}, {12, 2049, 5}},
         {},
         "Partition End Address exceeds device size."},
        {"a Length above the partition",
         kSmp,
         {{0, 9, 11}},
         {},
         "Partition layout refused: partition 1 Length of 11 blocks exceeds its "
         "10 blocks"},
        {"a Length above the exclusive partition",
         kMitraStar,
         {{0, 10, 11}},
         {},
         "Partition layout refused: partition 1 Length of 11 blocks exceeds its "
         "10 blocks"},
        {"a special range of odd size",
         kV21,
         {{0, 9, 6}},
         {{"SWP: Special Range Start Block", 10}, {"SWP: Special Range End Block", 12}},
         "The special Range must have even number of blocks!"},
        {"a good-block minimum above the partition",
         kMitraStar,
         {{0, 10, 6}},
         {{"SMP Partition 1 GoodBlockNum", 11}},
         "Unexpected setting for BB: SMP Partition 1 GoodBlockNum 11 is above "
         "the partition's 10"},
        {"image data outside every partition, which keeps the host's flags",
         kNoOmapBoot,
         {{0, 3, 2}, {4, 21, 8}},
         {},
         "Partition layout refused: image blocks 22-47 carry data outside every partition, where "
         "no socket has a place for them"},
        {"the same with the boot copies",
         kOmapBoot,
         {{0, 3, 2}, {4, 21, 8}, {24, 47, 8}},
         {},
         "Partition layout refused: image blocks 22-23 carry data outside every partition"},
        {"a mark position on the list's end code",
         kSmp,
         {{0, 9, 6}},
         {{"Special BB Mark Valid", 1}, {"Bad Block Marker Offset", 63}},
         "Bad Block Marker Offset 63 lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = SmpJob(c.scheme, c.parts, {});
        job.image = e2e::PatternImage(kImageBlocks);
        for (const auto& kv : c.more) job.Set(kv.first, kv.second);
        JobRun run(job);
        run.Run();
        zonecheck::ExpectRefusedAtInitialize(run, c.message, kImageBlocks);
    }
}

// The OMAP layout composes partition 1 from image block 0: a copy changed in
// one byte on one device fails verify on that socket alone.
TEST(SmpJob, AChangedBootCopyFailsVerifyOnItsSocketOnly) {
    sj::RigJob job;
    job.Host().SettingSet("SMP Partition Number", 2);
    const std::vector<Partition> parts = {{0, 3, 2}, {4, 21, 8}};
    for (size_t j = 0; j < parts.size(); ++j) {
        const std::string base = "SMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", parts[j].start * kPages);
        job.Host().SettingSet(base + "End", parts[j].end * kPages + kPages - 1);
        job.Host().SettingSet(base + "Length", parts[j].length * kPages);
    }
    std::vector<uint8_t> image = sj::PatternImage(22, 120);
    job.Start(kOmapBoot, image);
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    // Block 2 holds a copy of image block 0 in every socket.
    for (int s = 1; s <= kSockets; ++s)
        EXPECT_EQ(job.Device(s).PageGet(2 * kPages + 9), sj::PageCopy(image, 0, 9)) << s;
    // The failure report names the socket; the host goes on with the others.
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(2, 2 * kPages + 9, 100),
                                             [&] { job.Verify(); });
}

// The image blocks with data that a layout does not program are named in
// the event log: those behind each partition's data and outside the
// partitions, and the boot partition's blocks whose place the copies of
// image block 0 take. The copies come per socket: on the streaming
// controller the job is refused at power-up, before the erase.
TEST(SmpJob, DataTheLayoutLeavesOutIsNamedAndBootCopiesRefuseTheStream) {
    struct Case {
        uint32_t scheme;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {kSmp,
         {"Image data left out: blocks 6-11,17-21,30-35,42-47 (outside every partition's "
          "data)\n"}},
        {kOmapBoot,
         {"Image data left out: blocks 1-3 (partition 1 holds copies of image block 0 in their "
          "place)\n",
          "Image data left out: blocks 12-21,30-33,42-45 (outside every partition's data)\n"}},
        {kNoOmapBoot,
         {"Image data left out: blocks 12-21,30-33,42-45 (outside every partition's data)\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.scheme));
        JobRun run(SmpJob(c.scheme, Parts(c.scheme), {}));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (const std::string& line : c.lines)
            EXPECT_TRUE(e2e::Contains(r.eventLog, line)) << line << e2e::Describe(r);
        size_t named = 0;
        for (const std::string& l : r.eventLog) named += l.rfind("Image data left out", 0) == 0;
        EXPECT_EQ(named, c.lines.size()) << e2e::Describe(r);
    }
    for (uint32_t scheme : {kOmapBoot, kNoOmapBoot}) {
        SCOPED_TRACE("streaming, id " + std::to_string(scheme));
        Job job = SmpJob(scheme, Parts(scheme), {});
        job.fpgaGiven = true;
        job.fpgaVersion = 0xF112;
        job.fpgaRevision = 2;
        JobRun run(job);
        const JobResult& r = run.Run();
        if (scheme == kNoOmapBoot) {
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            continue;
        }
        zonecheck::ExpectRefusedAtPowerUp(run,
                                          "QL not compatible with this BBM: partition 1's copies "
                                          "of image block 0 are handed out per socket");
    }
}
