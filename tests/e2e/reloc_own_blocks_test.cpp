// Blocks the relocation and list schemes compose themselves (remap tables,
// the bad-block map and table blocks, the list block) under a data file of
// 48 blocks, far below them: every socket still gets each of them, page 0
// carrying the block's own signature or marker, and verify passes. A
// scheme whose composed pages are patched from the data file's own last
// blocks refuses a data file that does not reach them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/SchemeJobCheck.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 48;

struct Composed {
    uint32_t block;              // physical, the same on every socket here
    uint32_t at;                 // first byte of page 0 that shows what it is
    std::vector<uint8_t> bytes;  // those bytes
};

std::vector<uint8_t> Text(const char* s) {
    return std::vector<uint8_t>(s, s + std::string(s).size());
}

struct Case {
    const char* what;
    uint32_t id;
    std::vector<std::pair<const char*, uint32_t>> settings;
    std::vector<Composed> blocks;
};

const std::vector<uint8_t> kRemapSignature = {0x81, 0x92, 0xA5, 0xA7};
constexpr uint32_t kMarkerAt = sj::kMainBytes + 60;

const std::vector<Case>& Cases() {
    static const std::vector<Case> c = {
        {"Techsonic Mode4 style", 53, {}, {{0, 0, Text("NAND128MMODE4")}}},
        {"Techsonic Mode5 style", 72, {}, {{0, 0, Text("NAND002GMODE5")}}},
        {"BCM Rererved Style", 193, {}, {{1952, 0, kRemapSignature}, {1983, 0, kRemapSignature}}},
        {"RBALGE25", 275, {}, {{1976, 0, kRemapSignature}, {1983, 0, kRemapSignature}}},
        {"HYUNDAI", 218, {}, {{2046, 0, {0x81, 0x7E}}, {2047, 0, {0x81, 0x7E}}}},
        {"Motorola NAND",
         174,
         {},
         {{2047, kMarkerAt, Text("fN0i")},
          {2046, kMarkerAt, Text("bB0t")},
          {2045, kMarkerAt, Text("t1Bb")},
          {2044, kMarkerAt, Text("bB0m")},
          {2043, kMarkerAt, Text("m1Bb")}}},
    };
    return c;
}

Job ShortJob(uint32_t id, const std::vector<std::pair<const char*, uint32_t>>& settings) {
    Job job;
    job.Set("Bad block handling type", id);
    for (const auto& [name, value] : settings) job.Set(name, value);
    job.image = sj::PatternImage(kImageBlocks, id);
    // Bad blocks among the image's data on two sockets.
    job.factoryBad = {{{}, {5}, {}, {9, 30}}};
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

}  // namespace

TEST(RelocOwnBlocks, AShortDataFileStillGetsEveryBlockTheSchemeComposes) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        JobRun run(ShortJob(c.id, c.settings));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << c.what;
        for (int s = 1; s <= kSockets; ++s)
            for (const Composed& b : c.blocks) {
                SCOPED_TRACE("socket " + std::to_string(s) + " block " + std::to_string(b.block));
                const std::vector<uint8_t> page =
                    run.Device(s).PageGet(b.block * sj::kPagesPerBlock);
                ASSERT_GE(page.size(), b.at + b.bytes.size());
                EXPECT_EQ(
                    std::vector<uint8_t>(page.begin() + b.at, page.begin() + b.at + b.bytes.size()),
                    b.bytes);
            }
    }
}

TEST(RelocOwnBlocks, ADataFileShortOfThePatchedTableBlocksIsRefused) {
    JobRun run(ShortJob(148, {{"Bad Block Table Size", 40}, {"Bit Mask Table Size", 256}}));
    const JobResult& r = run.Run();
    EXPECT_EQ(r.ExitStatus(), 2);
    const OpResult* init = r.Op("Initialize");
    ASSERT_NE(init, nullptr);
    EXPECT_TRUE(init->raised);
    EXPECT_EQ(init->error.message,
              "Image blks below device blks: the table blocks lie outside the image");
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : {0u, 2046u, 2047u}) EXPECT_FALSE(run.BlockWritten(s, b));
}
