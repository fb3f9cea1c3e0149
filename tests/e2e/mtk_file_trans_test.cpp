// "MTK File Trans format" (99), whole jobs on the simulated devices: the
// code area is skipped block by block, the file-system regions take their
// pattern blocks and data blocks by the image's list, and each socket gets
// its own boot page, partition list page, block table and region header
// pages with the version-1 spare codes; verify passes, a changed composed
// byte fails its socket alone, a socket with too many bad blocks in the
// file-system area fails alone, and bad layouts are refused before anything
// is written.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using mtkt::Part;

namespace {

constexpr uint32_t kFsStart = 32;
constexpr uint32_t kRegions = 2;

// Boot (4 blocks), a table partition of 6 blocks, a code partition, and the
// file-system partition of two regions with 20 data blocks.
const std::vector<Part> kParts = {
    {0, 4, 1, 0}, {4, 6, 1, 1}, {10, 10, 1, 0}, {kFsStart, 256 * kRegions, 0, 20}};

// Positions in the usable space: nine in region 0, 241 (region 0 unless
// region 0 has three bad blocks), ten in region 1.
const std::vector<uint32_t> kList = {0,   1,   2,   3,   4,   5,   6,   7,   8,   241,
                                     250, 251, 252, 253, 254, 255, 256, 257, 258, 259};

constexpr uint32_t kPatterns = kFsStart + 20;          // logical 52, 53
constexpr uint32_t kListBlock = kPatterns + kRegions;  // logical 54

// Bad blocks: boot data, the table block, region 0's first blocks (three of
// them), code data, region 1's first block, and a socket without any.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {2, 40},
    {4, 32, 33, 34},
    {},
    {15, 288},
}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v = sj::PatternImage(kListBlock + 1, 99);
        // The gap before the file-system area is left erased.
        std::fill(v.begin() + 20 * sj::kBlockBytes, v.begin() + kFsStart * sj::kBlockBytes, 0xFF);
        mtkt::ListWrite(v, kListBlock, kList);
        return v;
    }();
    return img;
}

Job FileTransJob() {
    Job job;
    job.Set("Bad block handling type", 99);
    mtkt::PartsSet(job, kParts, "MFlag", false);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// What a socket's device must hold: every programmed image block on its
// block, the composed pages from the layout's rules.
sj::DeviceExpect Expected(const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    auto code = [&](uint32_t logical) { return sj::NthGood(bad, logical); };
    for (uint32_t l = 0; l < 20; ++l) e.Block(code(l), img, l);
    const mtkt::FsPlacement fs = mtkt::FsPlace(bad, kFsStart, kRegions, kList);
    for (uint32_t l = 0; l < 20; ++l) e.Block(fs.data[l], img, kFsStart + l);
    for (uint32_t r = 0; r < kRegions; ++r) e.Block(fs.pattern[r], img, kPatterns + r);

    // Boot page: eight records with the blocks of logical 1..3 (Size 4).
    sj::Page boot = sj::PageCopy(img, 0, 0);
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t v = j < 4 ? code(j) : 0;
            boot[64 * k + 50 + 2 * (j - 1)] = uint8_t(v);
            boot[64 * k + 51 + 2 * (j - 1)] = uint8_t(v >> 8);
        }
    mtkt::SpareV1(boot, false, 0);
    e.PageIs(code(0), 0, boot);

    // Block table of partition 2: its six entries name logical 5..10.
    sj::Page table = sj::PageCopy(img, 4, 0);
    for (uint32_t i = 0; i < 6; ++i) sj::PutLE32(&table[4 * i], code(5 + i));
    mtkt::SpareV1(table, false, 0);
    e.PageIs(code(4), 0, table);

    // Partition list page: partitions 2 and 3 before the file-system one.
    sj::Page list = sj::PageCopy(img, 4, 63);
    for (uint32_t j = 1; j <= 10; ++j) {
        uint8_t* entry = &list[16 * (j - 1)];
        sj::PutLE32(entry + 8, j == 1 ? code(4) : j == 2 ? code(10) : 0);
        if (j == 1) std::memcpy(entry + 12, "ENFB", 4);
    }
    list[160] = 2;
    list[161] = 0;
    mtkt::SpareV1(list, false, 0);
    e.PageIs(code(4), 63, list);

    // Region headers: bad count + 12 at 64 and 320 and in the spare.
    for (uint32_t r = 0; r < kRegions; ++r) {
        sj::Page h = sj::PageCopy(img, kPatterns + r, 0);
        const uint32_t v = fs.badInRegion[r] + 12;
        sj::PutLE32(&h[64], v);
        sj::PutLE32(&h[320], v);
        mtkt::SpareV1(h, true, v);
        e.PageIs(fs.pattern[r], 0, h);
    }
    return e;
}

}  // namespace

TEST(MtkFileTransJob, CodeAreaRegionsAndComposedPagesPerSocket) {
    JobRun run(FileTransJob());
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(kBad[s - 1])));
    }
    // The read gives the devices' blocks back: an uncomposed code block and
    // a data block read as the image has them.
    ASSERT_EQ(r.readData.size(), Image().size());
    for (uint32_t b : {3u, 12u, 40u, 51u}) {
        const size_t at = size_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                               r.readData.begin() + at))
            << "image block " << b;
    }
}

// The list value 241 lands in region 1 on the socket whose region 0 has
// three bad blocks, and in region 0 on the others.
TEST(MtkFileTransJob, ListValueFollowsTheRegionsUsableCount) {
    const mtkt::FsPlacement with3 = mtkt::FsPlace(kBad[1], kFsStart, kRegions, kList);
    const mtkt::FsPlacement none = mtkt::FsPlace(kBad[2], kFsStart, kRegions, kList);
    EXPECT_EQ(none.data[9], kFsStart + 10u);
    EXPECT_EQ(with3.data[9], kFsStart + 256u + 1u);
    EXPECT_EQ(with3.pattern[0], kFsStart + 3u);
}

TEST(MtkFileTransJob, ChangedComposedByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    for (uint32_t j = 0; j < 16; ++j) {
        const Part p = j < kParts.size() ? kParts[j] : Part();
        const std::string base = "MTK Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", p.start);
        job.Host().SettingSet(base + "Size", p.size);
        job.Host().SettingSet(base + "CodeFlag", p.codeFlag);
        job.Host().SettingSet(base + "MFlag", p.flag);
    }
    job.Start(99, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    // Socket 3's region 1 header (no bad blocks: block 288) changed in its value.
    const uint32_t row = (kFsStart + 256) * sj::kPagesPerBlock;
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(3, row, 64, 12, 0x04),
                                             [&] { job.Verify(); });
}

// One region with 240 data blocks leaves room for 4 bad blocks: the socket
// with five there fails alone, the others are programmed.
TEST(MtkFileTransJob, SocketWithTooManyBadBlocksInTheFsAreaFailsAlone) {
    const std::vector<Part> parts = {{0, 4, 1, 0}, {4, 6, 1, 0}, {10, 22, 1, 0}, {32, 256, 0, 240}};
    std::vector<uint32_t> list;
    for (uint32_t l = 0; l < 240; ++l) list.push_back(l);
    std::vector<uint8_t> img = sj::PatternImage(32 + 240 + 2, 7);
    mtkt::ListWrite(img, 32 + 240 + 1, list);
    Job job;
    job.Set("Bad block handling type", 99);
    mtkt::PartsSet(job, parts, "MFlag", false);
    job.image = img;
    job.factoryBad = {{{}, {40, 41, 42, 43, 288}, {100}, {}}};
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(
        r, 2, "Found too many bad blocks in FS area: 5, on DUT2, max allowed is 4 \n");
    EXPECT_FALSE(run.BlockWritten(2, 0));
    EXPECT_TRUE(run.BlockWritten(3, 0));
}

TEST(MtkFileTransJob, BadLayoutIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        bool dropCodeFlag5;
        const char* text;
    };
    const Case cases[] = {
        {"a Start past the device",
         {{0, 4, 1, 0}, {2049, 6, 1, 0}},
         false,
         "Partition Address exceeds device size."},
        {"a setting missing", kParts, true, "Missing parameter: MTK Partition 5 CodeFlag"},
        {"more data blocks than the regions hold",
         {{0, 4, 1, 0}, {32, 256, 0, 245}},
         false,
         "Unexpected setting for BB: MTK Partition 2 MFlag (245 data blocks, 1 regions hold 244)"},
        {"regions past the device end",
         {{0, 4, 1, 0}, {1900, 512, 0, 20}},
         false,
         "Unexpected setting for BB: MTK Partition 2 Size (2 regions from block 1900 pass the "
         "device end)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = FileTransJob();
        mtkt::PartsSet(job, c.parts, "MFlag", false);
        if (c.dropCodeFlag5) job.settings.erase("MTK Partition 5 CodeFlag");
        const uint32_t blocks = uint32_t(job.image.size() / sj::kBlockBytes);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        const OpResult& init = r.ops.front();
        EXPECT_TRUE(init.raised);
        EXPECT_EQ(init.error.code, host_error::kSetting);
        EXPECT_EQ(init.error.message, c.text);
        e2e::ExpectNothingWritten(run, blocks);
    }
}
