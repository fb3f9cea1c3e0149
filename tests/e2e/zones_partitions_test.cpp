// The zone schemes on the sixteen-partition map, whole jobs on the simulated
// devices: where each partition's data land in each socket (in the XOR
// remapped space, in place, in pairs, after a data offset), the boot page with
// its block map and SmartMedia codes, which blocks stay out of programming,
// a socket without room failing alone, and ill-formed tables refused before
// anything reaches a device.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"
#include "alg/include/ResultCodes.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kImageBlocks = 48;
constexpr uint32_t kSkipEccBl = 261;
constexpr uint32_t kBroadcom = 86;
constexpr uint32_t kMbbs = 243;
constexpr uint32_t kNcL300 = 182;
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Physical block of image block l on this device in the remapped scheme.
constexpr uint32_t kXor = 0x7E0;
// The data offset of the offset scheme, in blocks.
constexpr uint32_t kOffset = 2;

using BadSets = std::array<std::vector<uint32_t>, kSockets>;
using Page = std::vector<uint8_t>;

bool IsBad(const std::vector<uint32_t>& bad, uint32_t b) {
    return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// ---- The layouts
// ----------------------------------------------------------------

// Four QMP partitions with gaps and a tail: data 0-5, 12-16, 22-29, 36-41.
const std::vector<Partition> kFour = {{0, 9, 6}, {12, 21, 5}, {22, 33, 8}, {36, 45, 6}};

// The zone scheme's partitions: Start, Length, Size; zone 1 is partition 0,
// zone 2 partition 1, zone 3 the others.
struct MbbsPart {
    uint32_t start, length, size;
};
const std::vector<MbbsPart> kZones = {{0, 4, 8}, {8, 6, 8}, {16, 12, 20}, {36, 6, 10}};

std::vector<Partition> AsPartitions(const std::vector<MbbsPart>& z) {
    std::vector<Partition> p;
    for (const MbbsPart& m : z) p.push_back({m.start, m.start + m.size - 1, m.length});
    return p;
}

// The offset scheme's partitions (numbered from 0).
const std::vector<Partition> kOffsetParts = {{0, 9, 10}, {10, 19, 6}, {20, 39, 8}};

void SettingsSet(Job& job, uint32_t scheme, const std::vector<Partition>& qmp,
                 const std::vector<MbbsPart>& zones) {
    job.Set("Bad block handling type", scheme);
    if (scheme == kMbbs) {
        for (size_t i = 0; i < zones.size(); ++i) {
            const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
            job.Set(base + "Start", zones[i].start);
            job.Set(base + "Length", zones[i].length);
            job.Set(base + "Size", zones[i].size);
        }
    } else if (scheme == kNcL300) {
        job.Set("QMP Max Partitions", uint32_t(qmp.size()));
        job.Set("QMP Data Offset", kOffset * 64 * 2112);
        e2e::PartitionSettingsSet(job, "QMP", 0, uint32_t(qmp.size()), qmp);
    } else {
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, qmp);
    }
}

std::vector<Partition> LayoutOf(uint32_t scheme) {
    if (scheme == kMbbs) return AsPartitions(kZones);
    if (scheme == kNcL300) return kOffsetParts;
    return kFour;
}

Job ZoneJob(uint32_t scheme, const BadSets& bad) {
    Job job;
    SettingsSet(job, scheme, LayoutOf(scheme), kZones);
    // The boot page's codes begin at spare byte 0, the standard mark
    // position: the scheme composes them, so neither the data-file check nor
    // the power-down re-check of the marks takes them for a mark.
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// ---- Where each image block goes, from the layouts' rules
// ----------------------------

// The skip map of a partition: logical k of [Start, End] on the
// (k - Start)-th good block from Start on (running past End).
uint32_t SkipMap(const std::vector<Partition>& parts, const std::vector<uint32_t>& bad,
                 uint32_t k) {
    for (const Partition& p : parts)
        if (p.Used() && k >= p.start && k <= p.end)
            return e2e::NthGoodFrom(bad, p.start, k - p.start);
    return kNone;
}

// Physical block of image block i in one socket (kNone: not written there).
uint32_t PhysicalOf(uint32_t scheme, const std::vector<uint32_t>& bad, uint32_t i) {
    switch (scheme) {
        case kBroadcom: {
            std::vector<uint32_t> remapped;
            for (uint32_t b : bad) remapped.push_back(b ^ kXor);
            const uint32_t l = SkipMap(kFour, remapped, i);
            return l == kNone ? kNone : l ^ kXor;
        }
        case kMbbs: {
            const std::vector<Partition> parts = AsPartitions(kZones);
            if (i <= parts[0].end) return IsBad(bad, i) ? kNone : i;  // in place
            if (i <= parts[1].end) {                                  // in pairs
                const uint32_t first = i - (i - parts[1].start) % 2;
                return IsBad(bad, first) || IsBad(bad, first + 1) ? kNone : i;
            }
            return SkipMap(parts, bad, i);
        }
        case kNcL300: {
            const Partition& first = kOffsetParts[0];
            if (i >= first.start && i < first.end) {
                const uint32_t p = i - kOffset;  // one to one
                return i < kOffset || IsBad(bad, p) ? kNone : p;
            }
            for (size_t j = 1; j < kOffsetParts.size(); ++j) {
                const Partition& p = kOffsetParts[j];
                if (i < p.start || i > p.end) continue;
                // Every bad block from D below Start on is passed over.
                return e2e::NthGoodFrom(bad, p.start - kOffset, i - p.start);
            }
            return kNone;
        }
        default: return SkipMap(kFour, bad, i);
    }
}

bool IsData(uint32_t scheme, uint32_t i) {
    return e2e::IsDataBlock(LayoutOf(scheme), i, scheme == kNcL300 ? kOffset : 0);
}

std::map<uint32_t, uint32_t> Placement(uint32_t scheme, const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    for (uint32_t i = 0; i < kImageBlocks; ++i) {
        if (!IsData(scheme, i)) continue;
        const uint32_t p = PhysicalOf(scheme, bad, i);
        if (p != kNone) out[p] = i;
    }
    return out;
}

// ---- The boot page
// -----------------------------------------------------------------------

// Page 0 of logical block 0 as a socket with these bad blocks must hold it.
Page BootPage(const std::vector<uint8_t>& image, const std::vector<uint32_t>& bad) {
    Page pg(image.begin(), image.begin() + e2e::kPageBytes);
    for (uint32_t i = 0; i < 32; ++i) pg[8 + i] = uint8_t(SkipMap(kFour, bad, i + 1) & 0xFF);
    std::fill(pg.begin() + e2e::kMainBytes, pg.end(), 0xFF);
    for (uint32_t j = 0; j < 8; ++j) {
        uint8_t code[3];
        zonecheck::SmartMediaRef(pg.data() + 256 * j, code);
        pg[e2e::kMainBytes + 4 * j] = code[1];
        pg[e2e::kMainBytes + 4 * j + 1] = code[0];
        pg[e2e::kMainBytes + 4 * j + 2] = code[2];
    }
    return pg;
}

// The socket's device: every placed block holds its image block, but page 0
// of the block holding logical block 0 holds `page0` when given; every
// other block is as the job found it.
void ExpectDevice(JobRun& run, int socket, const std::map<uint32_t, uint32_t>& placement,
                  const std::vector<uint8_t>& image, const Page* page0) {
    if (page0 == nullptr) {
        e2e::ExpectDeviceHolds(run, socket, placement, image);
        return;
    }
    SCOPED_TRACE("socket " + std::to_string(socket));
    std::vector<uint8_t> want = image;
    std::copy(page0->begin(), page0->end(), want.begin());
    e2e::ExpectDeviceHolds(run, socket, placement, want);
}

std::vector<uint32_t> Sorted(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

BadSets XorSets(const BadSets& image) {
    BadSets out;
    for (int s = 0; s < kSockets; ++s)
        for (uint32_t b : image[s]) out[s].push_back(b ^ kXor);
    return out;
}

}  // namespace

TEST(ZoneJob, EachSchemePlacesItsPartitionsInEverySocketAndComposesItsPages) {
    struct Case {
        const char* what;
        uint32_t scheme;
        BadSets bad;
    };
    // Socket 1 is the socket the read comes from; it keeps every data block.
    const Case cases[] = {
        {"the boot-page map: a bad block among logical 1 to 32",
         kSkipEccBl,
         {{{2, 14}, {22, 23, 24, 40}, {}, {5, 9, 11, 12, 34, 36}}}},
        {"the XOR remap: bad blocks given in image space", kBroadcom,
         XorSets({{{2, 14}, {22, 23, 24, 40}, {}, {5, 9, 11, 12, 34, 36}}})},
        {"three zones: in place, in pairs, skipped", kMbbs, {{{20}, {2, 9}, {}, {5, 12, 37}}}},
        {"the data offset: a bad block below a Start, one in the first partition",
         kNcL300,
         {{{13}, {3, 8}, {}, {21, 25}}}},
    };
    // On every page path, the whole image in one request on the standard
    // one and in windows of five blocks on the others.
    for (const sj::PagePath& path : sj::kPagePaths)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " (id " + std::to_string(c.scheme) + ") on the " +
                         path.name);
            Job job = ZoneJob(c.scheme, c.bad);
            job.fpgaGiven = true;
            job.fpgaVersion = path.version;
            job.fpgaRevision = path.revision;
            job.windowBytes = sj::WindowBytesFor(path);
            // The stream carries the image's own pages: a scheme that
            // composes pages, or leaves a socket out of a page, runs on that
            // FPGA with streaming turned off.
            if (c.scheme == kSkipEccBl || c.scheme == kMbbs) job.Set("Disable Quickline", 1);
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            EXPECT_TRUE(r.failReports.empty());
            for (int s = 1; s <= kSockets; ++s) {
                const std::vector<uint32_t>& bad = c.bad[s - 1];
                EXPECT_EQ(r.sockets[s - 1].detectedBad, Sorted(bad)) << "socket " << s;
                const Page boot = BootPage(job.image, bad);
                ExpectDevice(run, s, Placement(c.scheme, bad), job.image,
                             c.scheme == kSkipEccBl ? &boot : nullptr);
            }
            e2e::ExpectProgramFlags(
                run, [&](uint32_t b) { return b < kImageBlocks && IsData(c.scheme, b); });
            // The read gives back what the data blocks hold in socket 1.
            ASSERT_EQ(r.readData.size(), job.image.size());
            std::vector<uint8_t> want = job.image;
            if (c.scheme == kSkipEccBl) {
                const Page boot = BootPage(job.image, c.bad[0]);
                std::copy(boot.begin(), boot.end(), want.begin());
            }
            for (uint32_t i = 0; i < kImageBlocks; ++i) {
                if (!IsData(c.scheme, i) || PhysicalOf(c.scheme, c.bad[0], i) == kNone) continue;
                EXPECT_TRUE(std::equal(want.begin() + i * e2e::kBlockBytes,
                                       want.begin() + (i + 1) * e2e::kBlockBytes,
                                       r.readData.begin() + i * e2e::kBlockBytes))
                    << "image block " << i << " read back";
            }
            EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        }
}

TEST(ZoneJob, ABlockLeftOutOnOneSocketIsWrittenToTheOthersOnly) {
    // Zone 1 keeps blocks in place: image block 2 has no place on socket 2.
    // Zone 2 keeps pairs: socket 3's bad block 11 leaves the pair 10-11 out.
    Job job = ZoneJob(kMbbs, {{{}, {2}, {11}, {}}});
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        EXPECT_EQ(run.BlockWritten(s, 2), s != 2) << "socket " << s;
        EXPECT_TRUE(run.BlockWritten(s, 3)) << "socket " << s;
        EXPECT_EQ(run.BlockWritten(s, 10), s != 3) << "socket " << s;
    }
    // The job names what each socket leaves out.
    EXPECT_TRUE(e2e::Contains(
        r.eventLog, "Image blocks 2 carry data that the layout leaves out on Skt2\n"));
    EXPECT_TRUE(e2e::Contains(
        r.eventLog, "Image blocks 10-11 carry data that the layout leaves out on Skt3\n"));
    EXPECT_FALSE(e2e::Contains(r.eventLog, "leaves out on Skt1"));
}

// A later job on the devices the first left: the boot page's first code
// byte lies at spare byte 0 of block 0, where the mark scan looks. With "bad
// block detection" 1 the scheme reads block 0 first and tells its boot page
// from a factory mark, so each device ends as a fresh job with the same
// marks leaves it (a block marked since keeps the first job's data); a mark
// put on block 0 since is a mark, and that socket fails alone. With
// detection 0 the scan takes the boot page for a mark on every socket.
TEST(ZoneJob, TheBootPageIsNoFactoryMarkToALaterJob) {
    const BadSets bad = {{{}, {5}, {13, 14}, {}}};
    JobRun first(ZoneJob(kSkipEccBl, bad));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    struct Case {
        const char* what;
        uint32_t detection;
        int socket;  // the socket with a new mark (0: none)
        uint32_t marked;
        std::vector<int> failing;
    };
    const Case cases[] = {
        {"the same devices again", 1, 0, 0, {}},
        {"socket 2's block 24 (partition 3's data) marked since", 1, 2, 24, {}},
        {"socket 3's block 0 marked since", 1, 3, 0, {3}},
        {"the mark scan alone", 0, 0, 0, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadSets all = bad;
        if (c.socket != 0) all[size_t(c.socket - 1)].push_back(c.marked);
        Job job = ZoneJob(kSkipEccBl, all);
        job.devices = first.DevicesLeft();
        job.Set("bad block detection", c.detection);
        JobRun second(std::move(job));
        const JobResult& r = second.Run();
        EXPECT_EQ(r.ExitStatus(), c.failing.empty() ? 0 : 1) << e2e::Describe(r);
        JobRun fresh(ZoneJob(kSkipEccBl, all));
        ASSERT_EQ(fresh.Run().ExitStatus(), c.socket == 3 ? 1 : 0) << e2e::Describe(fresh.Result());
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const bool fails = std::find(c.failing.begin(), c.failing.end(), s) != c.failing.end();
            EXPECT_EQ(r.SocketPassed(s), !fails);
            if (fails) continue;
            std::vector<uint8_t> got, want;
            for (uint32_t b = 0; b < second.DeviceBlocks(); ++b) {
                if (s == c.socket && b == c.marked) continue;
                second.BlockBytes(s, b, got);
                fresh.BlockBytes(s, b, want);
                ASSERT_EQ(got, want) << "device block " << b;
            }
        }
        if (c.socket == 3) {
            EXPECT_TRUE(e2e::Contains(r.eventLog, "Block 0 is bad on Skt3"));
        }
        if (c.socket == 2) {
            // Neither erased nor programmed: the first job's block with its marks.
            std::vector<uint8_t> got, before;
            second.BlockBytes(2, c.marked, got);
            first.BlockBytes(2, c.marked, before);
            for (uint32_t p : {0u, 1u, e2e::kPagesPerBlock - 1})
                before[p * e2e::kPageBytes + e2e::kMainBytes] = 0x00;
            EXPECT_EQ(got, before);
        }
    }
}

// The offset scheme writes no image block before the data offset and none
// outside the partitions' data, and its one-to-one first partition has no
// place for its End block nor for a block whose device block is bad: the job
// names each, the per-socket ones with their socket.
TEST(ZoneJob, TheOffsetSchemeNamesTheImageBlocksItLeavesOut) {
    JobRun run(ZoneJob(kNcL300, {{{}, {3}, {}, {}}}));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    EXPECT_TRUE(e2e::Contains(
        r.eventLog,
        "Image blocks 0-1,18-21,30-47 carry data that the layout leaves out (not programmed)\n"));
    EXPECT_TRUE(e2e::Contains(r.eventLog,
                              "Image blocks 5,9 carry data that the layout leaves out on Skt2\n"));
    for (int s : {1, 3, 4})
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Image blocks 9 carry data that the layout leaves "
                                              "out on Skt" + std::to_string(s) + "\n"));
}

TEST(ZoneJob, TheBootPageSchemeWithStreamingOnIsRefusedBeforeAPageIsProgrammed) {
    Job job = ZoneJob(kSkipEccBl, {});
    job.fpgaGiven = true;
    job.fpgaVersion = sj::kPagePaths[2].version;
    job.fpgaRevision = sj::kPagePaths[2].revision;
    JobRun run(job);
    const JobResult& r = run.Run();
    const OpResult* program = r.Op("program");
    ASSERT_NE(program, nullptr) << e2e::Describe(r);
    ASSERT_TRUE(program->raised);
    EXPECT_EQ(program->error.code, host_error::kAlgInternal);
    EXPECT_EQ(program->error.message, "QL not compatible with this BBM\n");
    for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(run.Device(s).Stats().programs, 0u) << s;
}

TEST(ZoneJob, AChangedBootPageFailsVerifyOnItsSocketOnly) {
    sj::RigJob job;
    for (uint32_t j = 0; j < 16; ++j) {
        const Partition p = j < kFour.size() ? kFour[j] : Partition();
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", p.start);
        job.Host().SettingSet(base + "End", p.end);
        job.Host().SettingSet(base + "Length", p.length);
    }
    const std::vector<uint8_t> image = e2e::PatternImage(kImageBlocks);
    job.Start(kSkipEccBl, image);
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    for (int s = 1; s <= kSockets; ++s)
        EXPECT_EQ(job.Device(s).PageGet(0), BootPage(image, {})) << s;
    // One code byte of the boot page changed on socket 3.
    // The failure report names the socket; the host goes on with the others.
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(3, 0, e2e::kMainBytes + 5, 0x10),
                                             [&] { job.Verify(); });
}

TEST(ZoneJob, ASocketWithoutRoomFailsAloneWithItsSchemesText) {
    struct Case {
        const char* what;
        uint32_t scheme;
        int socket;
        std::vector<uint32_t> bad;  // of that socket
        const char* line;
        int reports;  // failure reports of that socket
    };
    std::vector<uint32_t> remapped = {12, 13, 15, 17, 20, 21};
    for (uint32_t& b : remapped) b ^= kXor;
    const Case cases[] = {
        {"one more than partition 2 takes",
         kSkipEccBl,
         3,
         {12, 13, 15, 17, 20, 21},
         "Not enough blocks in partition 1 on SKT 3 \n",
         1},
        {"the same, counted in the remapped space", kBroadcom, 2, remapped,
         "Not enough blocks in partition 1 on DUT2 \n", 1},
        {"no good pair in zone 2",
         kMbbs,
         4,
         {8, 10, 13, 15},
         "Not enough blocks in partition 1 on SKT 4 \n",
         1},
        {"too many bad blocks in zone 3",
         kMbbs,
         2,
         {36, 37, 38, 39, 40},
         "Not enough blocks in partition 3 on SKT 2 \n",
         1},
        {"too many bad blocks in the second partition",
         kNcL300,
         3,
         {14, 15, 16, 17, 18},
         "Not enough blocks in partition 1 on DUT3 \n",
         1},
        {"the second partition's walk passes bad blocks 8 and 9 below its Start: with 14 to "
         "16 that is one more than its spare, or image block 17 would share block 20 with "
         "image block 22",
         kNcL300,
         2,
         {8, 9, 14, 15, 16},
         "Not enough blocks in partition 1 on DUT2 \n",
         1},
        {"block 7 bad: reported for each partition after the first",
         kNcL300,
         4,
         {7},
         "Block#7 is bad on DUT4 \n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadSets bad;
        bad[c.socket - 1] = c.bad;
        Job job = ZoneJob(c.scheme, bad);
        JobRun run(job);
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, c.socket, c.line, c.reports);
        for (int s = 1; s <= kSockets; ++s) {
            if (s == c.socket) {
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            const Page boot = BootPage(job.image, {});
            ExpectDevice(run, s, Placement(c.scheme, {}), job.image,
                         c.scheme == kSkipEccBl ? &boot : nullptr);
        }
    }
}

// The offset scheme's second partition has room for four bad blocks from D
// below its Start to its End: exactly four there pass, every data block in
// its place.
TEST(ZoneJob, TheOffsetSchemesPartitionTakesExactlyItsSpareFromBelowItsStart) {
    BadSets bad;
    bad[1] = {8, 14, 15, 16};
    Job job = ZoneJob(kNcL300, bad);
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    EXPECT_TRUE(r.failReports.empty());
    for (int s = 1; s <= kSockets; ++s)
        ExpectDevice(run, s, Placement(kNcL300, bad[s - 1]), job.image, nullptr);
}

TEST(ZoneJob, AnIllFormedTableIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint32_t scheme;
        std::vector<Partition> qmp;
        std::vector<MbbsPart> zones;
        std::vector<std::pair<std::string, uint32_t>> more;
        const char* message;  // its beginning
    };
    const Case cases[] = {
        {"partition 2 starts inside partition 1",
         kSkipEccBl,
         {{0, 9, 6}, {8, 21, 5}},
         {},
         {},
         "Partition layout refused: partition 2 (Start 8) overlaps partition 1"},
        {"a partition in use behind one that is not",
         kBroadcom,
         {{0, 9, 6}, {}, {22, 33, 8}},
         {},
         {},
         "Partition layout refused: partition 3 is in use after partition 2"},
        {"a Length above the partition",
         kBroadcom,
         {{0, 9, 11}},
         {},
         {},
         "Partition layout refused: partition 1 Length 11 exceeds"},
        {"a zone partition with more data than blocks",
         kMbbs,
         {},
         {{0, 9, 8}},
         {},
         "Partition size too small for data."},
        {"partition 2 inside partition 1",
         kMbbs,
         {},
         {{0, 4, 8}, {8, 6, 8}, {12, 4, 8}},
         {},
         "Partition overlap."},
        {"partition 1 inside partition 0's data",
         kMbbs,
         {},
         {{0, 6, 8}, {4, 2, 4}},
         {},
         "Partition layout refused: partition 1 (Start 4) starts inside the data "
         "of partition 0"},
        {"an odd partition in the pair zone",
         kMbbs,
         {},
         {{0, 4, 8}, {8, 6, 7}},
         {},
         "Partition layout refused: partition 1 of bad block zone 2 has an odd "
         "Size 7"},
        {"a zone boundary past the table",
         kMbbs,
         {},
         {{0, 4, 8}, {8, 6, 8}},
         {{"ALG_MBBS: BBS 1 partition", 16}},
         "Unexpected setting for BB: ALG_MBBS: BBS 1 partition 16 is above 15"},
        {"a pair zone without its partition",
         kMbbs,
         {},
         {{0, 4, 8}},
         {},
         "Partition layout refused: partition 1 of bad block zone 2 is not in "
         "use"},
        {"a zone partition past the device",
         kMbbs,
         {},
         {{0, 4, 8}, {2040, 6, 10}},
         {},
         "Partition layout refused: partition 1 (Start 2040, Size 10) ends "
         "beyond"},
        {"no partition", kNcL300, {}, {}, {}, "Image Error: Number of Partitions set to 0."},
        {"an offset inside a block",
         kNcL300,
         {{0, 9, 6}},
         {},
         {{"QMP Data Offset", 4096}},
         "This algorithm only supports data beginning at a block offset."},
        {"a mark position on the end code",
         kNcL300,
         {{0, 9, 6}},
         {},
         {{"BB Mark position", 63}},
         "BB Mark position 63 lies outside"},
        {"overlapping partitions",
         kNcL300,
         {{0, 9, 6}, {5, 19, 6}},
         {},
         {},
         "Partition layout refused: partition 1 (Start 5, End 19) overlaps "
         "partition 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        SettingsSet(job, c.scheme, c.qmp, c.zones);
        for (const auto& kv : c.more) job.Set(kv.first, kv.second);
        job.image = e2e::PatternImage(kImageBlocks);
        job.ops = {OpKind::Erase, OpKind::Program};
        JobRun run(job);
        run.Run();
        zonecheck::ExpectRefusedAtInitialize(run, c.message, kImageBlocks);
    }
}
