// The 256-partition schemes, whole jobs on the simulated devices: partitions
// that skip their bad blocks and partitions that keep their blocks in place
// (a bad block left unwritten on its socket alone), chosen by the attribute
// or style of each partition; the on-chip ECC request of an attribute-4
// partition; a socket without room failing alone; bad settings refused
// before anything is written.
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
#include "alg/include/ResultCodes.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kOmapV3 = 334;
constexpr uint32_t kEngage = 339;
constexpr uint32_t kStyle = 337;
constexpr uint32_t kImageBlocks = 48;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kUnset = 0xFFFFFFFEu;  // the setting is left out
using BadSets = std::array<std::vector<uint32_t>, kSockets>;

const std::vector<Partition> kLayout = {{0, 9, 6}, {10, 21, 5}, {22, 33, 8}};

struct Variant {
    const char* what;
    uint32_t id;
    std::vector<uint32_t> attributes;  // of partitions 1 to 3
    std::vector<bool> inPlace;         // which of them keep blocks in place
    bool allSettings;                  // all 256 partitions' settings are required
};
const Variant kVariants[] = {
    {"every partition skips, the second with on-chip ECC",
     kOmapV3,
     {2, 4, 0xFFFFFFFFu},
     {false, false, false},
     true},
    {"the first partition in place, the others skip",
     kEngage,
     {1, 2, 0xFFFFFFFFu},
     {true, false, false},
     true},
    {"style 0 in place, style 1 and the default skip",
     kStyle,
     {0, 1, kUnset},
     {true, false, false},
     false},
};

void SettingsSet(Job& job, const Variant& v, const std::vector<Partition>& parts,
                 const std::vector<uint32_t>& attributes) {
    job.Set("Bad block handling type", v.id);
    const uint32_t count = v.allSettings ? 256 : uint32_t(parts.size());
    e2e::PartitionSettingsSet(job, "QMP", 1, count, parts);
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t a = j < attributes.size() ? attributes[j] : 0xFFFFFFFFu;
        if (a != kUnset) job.Set("QMP Partition " + std::to_string(j + 1) + " Attribute", a);
    }
}

Job StyleJob(const Variant& v, const BadSets& bad) {
    Job job;
    SettingsSet(job, v, kLayout, v.attributes);
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = bad;
    // The partition style scheme places a block by its partition at every
    // translation, and a block outside every partition's data has no place
    // (error 40): its read, which walks every image block, is the next test's.
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    if (v.id != kStyle) job.ops.push_back(OpKind::Read);
    // Blocks left out on one socket: the streamed image cannot carry them.
    job.Set("Disable Quickline", 1);
    return job;
}

bool IsBad(const std::vector<uint32_t>& bad, uint32_t b) {
    return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// Device block -> image block of one socket.
std::map<uint32_t, uint32_t> Placement(const Variant& v, const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    for (size_t j = 0; j < kLayout.size(); ++j) {
        const Partition& p = kLayout[j];
        for (uint32_t i = p.start; i < p.start + p.length; ++i) {
            const uint32_t phys = v.inPlace[j] ? (IsBad(bad, i) ? kNone : i)
                                               : e2e::NthGoodFrom(bad, p.start, i - p.start);
            if (phys != kNone) out[phys] = i;
        }
    }
    return out;
}

}  // namespace

TEST(StyleJob, EachPartitionSkipsOrKeepsItsBlocksAsItsAttributeSays) {
    // Socket 1 has no bad block (the read comes from it); socket 2 has bad
    // blocks among the data of the first two partitions, socket 3 in their
    // spare blocks, socket 4 at the start of the second partition.
    const BadSets bad = {{{}, {2, 12}, {7, 20}, {1, 10, 11, 25}}};
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        const Job job = StyleJob(v, bad);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty());
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad[s - 1]) << "socket " << s;
            e2e::ExpectDeviceHolds(run, s, Placement(v, bad[s - 1]), job.image);
        }
        e2e::ExpectProgramFlags(run, [](uint32_t b) { return e2e::IsDataBlock(kLayout, b); });
        if (v.id == kStyle) continue;
        ASSERT_EQ(r.readData.size(), job.image.size());
        for (uint32_t i = 0; i < kImageBlocks; ++i) {
            if (!e2e::IsDataBlock(kLayout, i)) continue;
            EXPECT_TRUE(std::equal(job.image.begin() + i * e2e::kBlockBytes,
                                   job.image.begin() + (i + 1) * e2e::kBlockBytes,
                                   r.readData.begin() + i * e2e::kBlockBytes))
                << "image block " << i << " read back";
        }
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

// The partition style scheme's read: every image block is translated, and
// one outside every partition's data stops the read with error 40; an image
// whose blocks all lie in partitions' data reads back.
TEST(StyleJob, ThePartitionStyleReadNeedsEveryImageBlockInAPartition) {
    const Variant& v = kVariants[2];
    {
        Job job = StyleJob(v, {});
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Read};
        JobRun run(job);
        const JobResult& r = run.Run();
        const OpResult* read = r.Op("read");
        ASSERT_NE(read, nullptr) << e2e::Describe(r);
        EXPECT_TRUE(read->raised);
        EXPECT_EQ(read->error.code, host_error::kOutsideImage);
    }
    {
        const BadSets bad = {{{}, {12}, {}, {30}}};
        const std::vector<Partition> whole = {{0, 9, 10}, {10, 63, 38}};
        Job job;
        SettingsSet(job, v, whole, {0, 1});
        job.image = e2e::PatternImage(kImageBlocks);
        job.factoryBad = bad;
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_EQ(r.readData, job.image);
    }
}

TEST(StyleJob, ASocketWithoutRoomFailsAloneWithTheSchemesText) {
    for (const Variant& v : {kVariants[0], kVariants[1]}) {
        SCOPED_TRACE(v.what);
        BadSets bad;
        bad[1] = {10, 11, 12, 13, 14, 15, 16, 17};  // the second partition absorbs seven
        const Job job = StyleJob(v, bad);
        JobRun run(job);
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, 2, "Not enough blocks in partition 1 on SKT 2 \n", 1);
        for (int s = 1; s <= kSockets; ++s) {
            if (s == 2) {
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            e2e::ExpectDeviceHolds(run, s, Placement(v, {}), job.image);
        }
    }
}

// The partition style scheme: a skipping partition with an End has room
// for End - Start + 1 - Length bad blocks. Exactly that many pass; one more
// would put its last block on the next partition's first, and that socket
// fails alone before anything is written, the text naming both logical
// blocks and the device block. Erased image blocks need no block: one
// pushed past the End takes none (the next partition's block keeps its own
// data), and the socket fails only for a block with data past the End.
TEST(StyleJob, APartitionStyleSocketPushedPastAnEndFailsAlone) {
    const Variant& v = kVariants[2];
    const std::vector<Partition> parts = {{0, 9, 7}, {10, 19, 10}};
    struct Case {
        const char* what;
        uint32_t secondAttribute;      // of partition 2: 1 skip, 0 in place
        std::vector<uint32_t> erased;  // image blocks
        std::vector<uint32_t> bad;     // of socket 1
        const char* line;              // its failure, or null: every socket passes
    };
    const Case cases[] = {
        {"three bad blocks: exactly the spare", 1, {}, {1, 2, 3}, nullptr},
        {"four: logical 6 would share block 10 with logical 10",
         1,
         {},
         {1, 2, 3, 4},
         "Not enough blocks in partition 0 on SKT 1: logical block 6 goes to physical block 10 "
         "past the partition's End 9, where logical block 10 goes too\n"},
        {"four, logical 6 and 10 erased: nothing to place", 0, {6, 10}, {1, 2, 3, 4}, nullptr},
        {"four, logical 6 erased: block 10 keeps logical 10", 0, {6}, {1, 2, 3, 4}, nullptr},
        {"five, logical 6 erased: logical 5 with data goes past the End",
         0,
         {6},
         {1, 2, 3, 4, 5},
         "Not enough blocks in partition 0 on SKT 1: logical block 5 goes to physical block 10 "
         "past the partition's End 9, where logical block 10 goes too\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        SettingsSet(job, v, parts, {1, c.secondAttribute});
        job.image = e2e::PatternImage(20);
        for (uint32_t b : c.erased)
            std::fill(job.image.begin() + b * e2e::kBlockBytes,
                      job.image.begin() + (b + 1) * e2e::kBlockBytes, 0xFF);
        job.factoryBad[0] = c.bad;
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        // Device block -> image block: partition 1 skips, partition 2 as set;
        // an erased block past partition 1's End has no place.
        auto placement = [&](const std::vector<uint32_t>& bad) {
            std::map<uint32_t, uint32_t> out;
            for (uint32_t k = 0; k < 7; ++k) {
                const uint32_t phys = e2e::NthGoodFrom(bad, 0, k);
                if (phys <= 9) out[phys] = k;
            }
            for (uint32_t k = 10; k < 20; ++k) {
                const uint32_t phys =
                    c.secondAttribute == 1 ? e2e::NthGoodFrom(bad, 10, k - 10) : k;
                if (!IsBad(bad, phys)) out[phys] = k;
            }
            return out;
        };
        if (c.line != nullptr) {
            alone::ExpectFailedAlone(r, 1, c.line, 1);
            e2e::ExpectDeviceUntouched(run, 1);
        } else {
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            e2e::ExpectDeviceHolds(run, 1, placement(c.bad), job.image);
        }
        for (int s = 2; s <= kSockets; ++s)
            e2e::ExpectDeviceHolds(run, s, placement({}), job.image);
    }
}

// A block that a socket leaves unwritten in place is named in the event
// log when it carries data, and so are the image blocks with data outside
// every partition's data. The streaming controller carries one page for
// every socket: with such a block the job is refused at power-up, before
// anything is erased; without one it streams as on the standard controller.
TEST(StyleJob, InPlaceBlocksLeftOutAreNamedAndRefuseTheStreamBeforeTheErase) {
    const BadSets bad = {{{}, {2, 12}, {7, 20}, {1, 10, 11, 25}}};
    for (const Variant& v : {kVariants[1], kVariants[2]}) {
        SCOPED_TRACE(v.what);
        {
            Job job = StyleJob(v, bad);
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            EXPECT_TRUE(e2e::Contains(r.eventLog,
                                      "Image data left out: blocks 6-9,15-21,30-47 (outside every "
                                      "partition's data)\n"))
                << e2e::Describe(r);
            EXPECT_TRUE(e2e::Contains(r.eventLog,
                                      "Image data left out on Skt2: block 2 (bad "
                                      "blocks of an in-place partition)\n"));
            EXPECT_TRUE(e2e::Contains(r.eventLog,
                                      "Image data left out on Skt4: block 1 (bad "
                                      "blocks of an in-place partition)\n"));
            // Socket 3's bad block 7 lies among partition 1's spare blocks.
            EXPECT_FALSE(e2e::Contains(r.eventLog, "Image data left out on Skt3"));
        }
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(inPlace ? "a bad block in place" : "bad blocks that are skipped");
            Job job =
                StyleJob(v, inPlace ? BadSets{{{}, {2}, {}, {}}} : BadSets{{{}, {12}, {}, {}}});
            job.settings.erase("Disable Quickline");
            job.fpgaGiven = true;
            job.fpgaVersion = 0xF112;
            job.fpgaRevision = 2;
            JobRun run(job);
            const JobResult& r = run.Run();
            if (!inPlace) {
                ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
                continue;
            }
            zonecheck::ExpectRefusedAtPowerUp(run,
                                              "QL not compatible with this BBM: Skt2 leaves block "
                                              "2 of an in-place partition unwritten");
        }
    }
}

TEST(StyleJob, BadSettingsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        const Variant& v;
        std::vector<Partition> parts;
        std::vector<uint32_t> attributes;
        const char* message;
    };
    const Case cases[] = {
        {"an attribute neither 1 nor 2",
         kVariants[1],
         kLayout,
         {1, 3},
         "Bad Block Handling Type is not Supported, only support IGNORE, SKIP.\n"},
        {"an End past the device",
         kVariants[0],
         {{0, 2049, 6}},
         {2},
         "Partition End Address exceeds device size."},
        {"the same, partition style scheme",
         kVariants[2],
         {{0, 2049, 6}},
         {1},
         "Partition End Address exceeds device size."},
        {"a partition in use after one that is not",
         kVariants[0],
         {{0, 9, 6}, {}, {22, 33, 8}},
         {2, 2, 2},
         "Partition layout refused: partition 3 is in use after partition 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        SettingsSet(job, c.v, c.parts, c.attributes);
        job.image = e2e::PatternImage(kImageBlocks);
        job.ops = {OpKind::Erase, OpKind::Program};
        JobRun run(job);
        run.Run();
        zonecheck::ExpectRefusedAtInitialize(run, c.message, kImageBlocks);
    }
}
