// The mixed-style partitions with map pages (156) in whole jobs: a skipping
// partition, one that keeps its blocks in place, and a map partition (placed
// from its top downwards, or in place) whose first page in every block holds
// the socket's bad-block map with its Reed-Solomon parity; program with a
// separate verify (the block exchange), read, a socket over its partition's
// limit failing alone, a changed map byte failing verify on its socket, and
// the map read back by a later job in place of the mark scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/ReedSolomon.h"
#include "sim/runner/JobRun.h"
#include "tests/e2e/wbbt_sg.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kId = 156;
constexpr uint32_t kImageBlocks = 28;
constexpr uint32_t kAllOnes = 0xFFFF0000u;  // bits 16..31: the maximum is derived

using BadSets = std::array<std::vector<uint32_t>, kSockets>;

struct Part {
    uint32_t start, end, length, attribute;
};

// Partition 1 skips bad blocks (0..11, data 0..7), partition 2 keeps its
// blocks in place (12..19), partition 3 holds the maps (20..27): style 2
// places 4 blocks from block 27 down, style 3 keeps 20..23 in place.
std::vector<Part> Layout(uint32_t mapStyle) {
    return {{0, 11, 8, kAllOnes | 1}, {12, 19, 8, kAllOnes | 0}, {20, 27, 4, kAllOnes | mapStyle}};
}

Job MixedJob(uint32_t mapStyle, const BadSets& bad) {
    Job job;
    job.Set("Bad block handling type", kId);
    const std::vector<Part> parts = Layout(mapStyle);
    for (size_t j = 0; j < parts.size(); ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Set(base + "Start", parts[j].start);
        job.Set(base + "End", parts[j].end);
        job.Set(base + "Length", parts[j].length);
        job.Set(base + "Attribute", parts[j].attribute);
    }
    job.Set("Verify After Programming", 1);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = bad;
    // A read asks for every block of the image, and a block outside every
    // partition's data is outside the image (error 40): reads are shown on a
    // layout that covers its image.
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

// The map page of a socket: the image's page with the signature, then per
// 528-byte sector the 2-bit fields of the blocks it describes and the parity.
sj::Page MapPage(const std::vector<uint8_t>& img, uint32_t logical, uint32_t device,
                 const std::vector<uint32_t>& bad) {
    sj::Page pg = sj::PageCopy(img, logical, 0);
    const uint8_t* sig =
        device == sj::kDevBlocks - 1 ? (const uint8_t*)"Bbt0" : (const uint8_t*)"1tbB";
    std::copy(sig, sig + 4, pg.begin() + 514);
    for (uint32_t k = 0; k < sj::kPageBytes / 528; ++k) {
        uint8_t* sec = pg.data() + 528 * k;
        std::fill(sec, sec + 512, 0xFF);
        if (k == 1) sec[512] = 0x01;
        const uint32_t base = 2048 * k;
        for (uint32_t b : bad)
            if (base <= sj::kDevBlocks && b >= base && b < base + 2048)
                sec[(b - base) / 4] &= uint8_t(~(3u << (2 * ((b - base) % 4))));
        ecc::Ecc_10B_RS(sec, sec + 518);
    }
    return pg;
}

// Device block -> logical block of the map partition in one socket.
std::map<uint32_t, uint32_t> MapBlocks(uint32_t mapStyle, const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    if (mapStyle == 3) {
        for (uint32_t l = 20; l < 24; ++l)
            if (!sj::IsBad(bad, l)) out[l] = l;
        return out;
    }
    uint32_t d = 28;
    for (uint32_t l = 28; l-- > 24;) {
        do --d;
        while (sj::IsBad(bad, d));
        out[d] = l;
    }
    return out;
}

sj::DeviceExpect Expected(uint32_t mapStyle, const std::vector<uint8_t>& img,
                          const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t k = 0; k < 8; ++k) e.Block(sj::NthGood(bad, k), img, k);
    for (uint32_t k = 12; k < 20; ++k)
        if (!sj::IsBad(bad, k)) e.Block(k, img, k);
    for (const auto& [dev, l] : MapBlocks(mapStyle, bad)) {
        e.Block(dev, img, l);
        e.PageIs(dev, 0, MapPage(img, l, dev, bad));
    }
    return e;
}

bool Programmed(uint32_t mapStyle, uint32_t b) {
    if (b < 8 || (b >= 12 && b < 20)) return true;
    return mapStyle == 2 ? b >= 24 && b < 28 : b >= 20 && b < 24;
}

// Socket 1: a skipped data block; socket 2: a block kept in place and one in
// the map partition; socket 3: none; socket 4: a spare block and a map block.
const BadSets kBad = {{{3}, {14, 26}, {}, {9, 21}}};

}  // namespace

TEST(MixedStyleJob, EachStyleAndTheMapPagesLandAsTheirRulesSay) {
    for (uint32_t mapStyle : {2u, 3u}) {
        SCOPED_TRACE("map partition of style " + std::to_string(mapStyle));
        Job job = MixedJob(mapStyle, kBad);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty());
        // Program and the separate verify exchange blocks 0 and the top map
        // block; verify passing shows both place every block where it belongs.
        const OpResult* verify = r.Op("verify");
        ASSERT_NE(verify, nullptr);
        EXPECT_TRUE(verify->passed);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(mapStyle, job.image, kBad[s - 1])));
        }
        e2e::ExpectProgramFlags(run, [&](uint32_t b) { return Programmed(mapStyle, b); });
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

// Partitions that cover the whole image (in place, skipping without spare
// blocks, a map partition in place) read back what the image holds; the
// map pages read as written.
TEST(MixedStyleJob, ALayoutThatCoversItsImageReadsBack) {
    BadSets bad;
    bad[1] = {5, 17};
    Job job = MixedJob(3, bad);
    const std::vector<Part> parts = {
        {0, 7, 8, kAllOnes | 0}, {8, 15, 8, kAllOnes | 1}, {16, 19, 4, kAllOnes | 3}};
    for (size_t j = 0; j < 3; ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Set(base + "Start", parts[j].start);
        job.Set(base + "End", parts[j].end);
        job.Set(base + "Length", parts[j].length);
        job.Set(base + "Attribute", parts[j].attribute);
    }
    job.image = e2e::PatternImage(20);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    std::vector<uint8_t> want = job.image;
    for (uint32_t b = 16; b < 20; ++b) {
        const sj::Page map = MapPage(job.image, b, b, {});
        std::copy(map.begin(), map.end(), want.begin() + b * sj::kBlockBytes);
    }
    EXPECT_TRUE(sj::ReadIs(r.readData, want));
}

TEST(MixedStyleJob, APartitionOverItsLimitFailsItsSocketAlone) {
    struct Case {
        const char* what;
        uint32_t part;              // index
        uint32_t attribute;         // of that partition
        std::vector<uint32_t> bad;  // of socket 4
        const char* line;
    };
    const Case cases[] = {
        {"five bad blocks in the map partition",
         2,
         kAllOnes | 2,
         {20, 21, 22, 23, 26},
         "There are too many bad blocks(5) in partition#2 on DUT0, only #4 BB allowed\n"},
        {"an Attribute with no bad blocks allowed",
         1,
         0,
         {15},
         "There are too many bad blocks(1) in partition#1 on DUT0, only #0 BB allowed\n"},
        // The skip walk of partition 1 would run into partition 2: its
        // spare blocks limit it below the Attribute's 5.
        {"more bad blocks than spare blocks",
         0,
         (5u << 16) | 1,
         {1, 2, 3, 4, 5},
         "There are too many bad blocks(5) in partition#0 on DUT0, only #5 BB allowed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadSets bad;
        bad[3] = c.bad;
        Job job = MixedJob(2, bad);
        job.Set("QMP Partition " + std::to_string(c.part + 1) + " Attribute", c.attribute);
        JobRun run(job);
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, 4, c.line);
        ASSERT_EQ(r.failReports.size(), 1u) << e2e::Describe(r);
        EXPECT_EQ(r.failReports[0].op, 7u);
        EXPECT_EQ(r.failReports[0].sockets, std::vector<int>{4});
        for (int s = 1; s <= kSockets; ++s) {
            if (s == 4) {
                e2e::ExpectDeviceUntouched(run, s);
            } else {
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(2, job.image, bad[s - 1])));
            }
        }
    }
}

TEST(MixedStyleJob, AChangedMapByteFailsVerifyOnThatSocketAlone) {
    JobRun first(MixedJob(2, kBad));
    ASSERT_EQ(first.Run().ExitStatus(), 0);
    Job again = MixedJob(2, kBad);
    again.factoryBad = {};
    // Socket 2's map copy in block 25: a parity byte of sector 0.
    alone::ExpectChangedByteFailsVerifyAlone(first, std::move(again),
                                             alone::Flip(2, 25, 0, 520, 0x04));
}

TEST(MixedStyleJob, ALaterJobTakesTheBadBlocksFromTheMapPages) {
    JobRun first(MixedJob(2, kBad));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    const std::array<DeviceStart, kSockets> left = first.DevicesLeft();

    struct Case {
        const char* what;
        int changed;         // socket whose map copy in block 27 is changed, 0: none
        bool fixParity;      // the change keeps the sector's parity right
        bool fresh;          // socket 3 holds a fresh device
        uint32_t detection;  // "bad block detection"
    };
    const Case cases[] = {
        {"the maps as written", 0, false, false, 1},
        // Block 30 marked bad in one intact copy counts as bad.
        {"one copy marks block 30 bad", 2, true, false, 1},
        {"a copy with a wrong parity is passed over", 2, false, false, 1},
        {"a fresh device falls back to the mark scan", 0, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job next = MixedJob(2, {});
        next.devices = left;
        if (c.fresh) next.devices[2] = DeviceStart();
        if (c.changed != 0) {
            DeviceStart& d = next.devices[size_t(c.changed - 1)];
            uint8_t* sec = d.bytes.data() + size_t(27 - d.firstBlock) * sj::kBlockBytes;
            sec[30 / 4] &= uint8_t(~(3u << (2 * (30 % 4))));
            if (c.fixParity) ecc::Ecc_10B_RS(sec, sec + 518);
        }
        next.Set("bad block detection", c.detection);
        next.ops = {OpKind::Verify};
        JobRun second(std::move(next));
        const JobResult& r = second.Run();
        EXPECT_TRUE(e2e::Contains(r.eventLog, "BBM Use BBMARK_TABLE BB mark style"));
        EXPECT_EQ(e2e::Contains(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"),
                  c.fresh);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            std::vector<uint32_t> want = kBad[s - 1];
            if (s == c.changed && c.fixParity) want.push_back(30);
            EXPECT_EQ(r.sockets[s - 1].detectedBad, want);
            // The changed copy and the fresh device do not verify.
            EXPECT_EQ(r.SocketPassed(s), s != c.changed && !(c.fresh && s == 3))
                << e2e::Describe(r);
        }
    }
}

// A device programmed again: a factory mark placed after the first job
// keeps its block out whatever the map pages say. The second job (map
// pages first, detection 1 or 2) leaves the newly marked block as the first
// job left it, writes maps that list it and ends as a fresh job with both
// marks; a new mark that takes a partition past its allowance fails that
// socket alone.
TEST(MixedStyleJob, ANewFactoryMarkBesideTheMapPagesKeepsItsBlockOut) {
    struct Case {
        const char* what;
        uint32_t mapStyle;
        uint32_t detection;
        uint32_t firstAttribute;  // of partition 1
        bool fails;               // socket 1 fails the second job
    };
    const Case cases[] = {
        {"map from the top, detection 1", 2, 1, kAllOnes | 1, false},
        {"map from the top, detection 2", 2, 2, kAllOnes | 1, false},
        {"map in place, detection 1", 3, 1, kAllOnes | 1, false},
        {"partition 1 allows one bad block, detection 1", 2, 1, (1u << 16) | 1, true},
        {"partition 1 allows one bad block, detection 2", 3, 2, (1u << 16) | 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto job = [&](std::vector<uint32_t> socket1Bad) {
            BadSets bad;
            bad[0] = std::move(socket1Bad);
            Job j = MixedJob(c.mapStyle, bad);
            j.Set("QMP Partition 1 Attribute", c.firstAttribute);
            j.Set("bad block detection", 2);  // a fresh device falls back to its marks
            return j;
        };
        JobRun first(job({3}));
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
        Job again = job({4});  // the device keeps 3's mark; 4 is new
        again.devices = first.DevicesLeft();
        again.Set("bad block detection", c.detection);
        JobRun second(std::move(again));
        const JobResult& r = second.Run();
        EXPECT_TRUE(e2e::Contains(r.eventLog, "BBM Use BBMARK_TABLE BB mark style"));
        EXPECT_FALSE(e2e::Contains(r.eventLog, "As error met"));
        EXPECT_EQ(r.sockets[0].detectedBad, (std::vector<uint32_t>{3, 4}));
        JobRun fresh(job({3, 4}));
        const JobResult& f = fresh.Run();
        if (c.fails) {
            alone::ExpectFailedAlone(
                r, 1,
                "There are too many bad blocks(2) in partition#0 on DUT3, only "
                "#1 BB allowed\n");
            EXPECT_FALSE(f.SocketPassed(1));
        } else {
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            ASSERT_EQ(f.ExitStatus(), 0) << e2e::OpErrors(f) << e2e::Describe(f);
        }
        std::vector<uint8_t> got, want;
        for (int s = 1; s <= kSockets; ++s) {
            if (!f.SocketPassed(s)) continue;
            SCOPED_TRACE("socket " + std::to_string(s));
            for (uint32_t b = 0; b < 40; ++b) {
                if (s == 1 && b == 4) continue;
                second.BlockBytes(s, b, got);
                fresh.BlockBytes(s, b, want);
                ASSERT_EQ(got, want) << "device block " << b;
            }
        }
        // The newly marked block keeps what the first job wrote there: it
        // is neither erased nor programmed.
        EXPECT_EQ(second.Device(1).EraseCount(4), 0u);
        second.BlockBytes(1, 4, got);
        first.BlockBytes(1, 4, want);
        for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p)
            ASSERT_TRUE(std::equal(got.begin() + p * sj::kPageBytes,
                                   got.begin() + p * sj::kPageBytes + 2048,
                                   want.begin() + p * sj::kPageBytes))
                << "page " << p << " of block 4";
    }
}

// The image must reach the end of the highest map block: while the host
// programs, block 0's pages come from it. A shorter image is refused at
// Initialize, naming where it ends, before anything is written; one that
// holds the map block runs.
TEST(MixedStyleJob, AnImageThatEndsBeforeTheMapBlockIsRefusedAtInitialize) {
    for (uint32_t blocks : {20u, 27u, 28u}) {
        SCOPED_TRACE(std::to_string(blocks) + " image blocks");
        Job job = MixedJob(2, {});
        job.image = e2e::PatternImage(blocks);
        JobRun run(job);
        const JobResult& r = run.Run();
        if (blocks == 28) {
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            continue;
        }
        const OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr) << r.failure;
        ASSERT_TRUE(init->raised) << e2e::OpErrors(r);
        EXPECT_EQ(init->error.code, host_error::kAlgInternal);
        EXPECT_EQ(init->error.message,
                  "ImageBufGet Failed: the image of " +
                      std::to_string(uint64_t(blocks) * sj::kBlockBytes) +
                      " bytes ends before the end of block 27 (byte " +
                      std::to_string(28 * sj::kBlockBytes) +
                      "), the highest map block, whose pages are written in block 0's turn");
        EXPECT_EQ(r.ExitStatus(), 2);
        e2e::ExpectNothingWritten(run, blocks);
    }
}

// The blocks with data the layout leaves out are named in the event log:
// those outside every partition's data, and per socket the bad blocks an
// in-place partition leaves unwritten. The streaming controller carries one
// page for every socket: map pages, or a socket's in-place bad block, refuse
// the job at power-up, before the erase; a layout without either streams.
TEST(MixedStyleJob, DataLeftOutIsNamedAndPerSocketPagesRefuseTheStreamBeforeTheErase) {
    {
        JobRun run(MixedJob(2, kBad));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(e2e::Contains(
            r.eventLog,
            "Image data left out: blocks 8-11,20-23 (outside every partition's data)\n"))
            << e2e::Describe(r);
        EXPECT_TRUE(e2e::Contains(
            r.eventLog,
            "Image data left out on Skt2: block 14 (bad blocks of an in-place partition)\n"));
        EXPECT_FALSE(e2e::Contains(r.eventLog, "Image data left out on Skt1"));
    }
    struct Case {
        const char* what;
        uint32_t thirdStyle;  // of partition 3
        BadSets bad;
        const char* refusal;  // the start of the error, or null: the job streams
    };
    const Case cases[] = {
        {"map pages", 2, {}, "QL not compatible with this BBM: the map pages differ per socket"},
        {"a bad block in place",
         1,
         {{{}, {14}, {}, {}}},
         "QL not compatible with this BBM: Skt2 leaves block 14 of an in-place partition "
         "unwritten"},
        {"bad blocks that are skipped", 1, {{{3}, {}, {}, {}}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = MixedJob(2, c.bad);
        job.Set("QMP Partition 3 Attribute", kAllOnes | c.thirdStyle);
        job.Set("Verify After Programming", 0);
        job.fpgaGiven = true;
        job.fpgaVersion = 0xF112;
        job.fpgaRevision = 2;
        JobRun run(job);
        const JobResult& r = run.Run();
        if (c.refusal == nullptr) {
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
            continue;
        }
        zonecheck::ExpectRefusedAtPowerUp(run, c.refusal);
    }
}
