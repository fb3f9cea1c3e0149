// "MTK NAND FDM 4.5" (157), whole jobs: the plain layout and the FOTA
// layout ("Feature set" bit 0) with version-1 or Ver2 spare codes
// ("Version"), from one table of variants. The FOTA layout places the code
// partitions from the first fixed extent ("Max blocks") on where the
// partition before them ends, and partition 2's first block carries the
// super-block header, the partition page with the extents and its sum, and
// the FOTA list page; the plain layout has the block table and the list page
// with "ENFB"/"RESB" tags and a 32-bit count.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "alg/include/ResultCodes.h"

using namespace sim::runner;
using mtkt::Part;

namespace {

constexpr uint32_t kFsStart = 32;
constexpr uint32_t kData = 10;
constexpr uint32_t kPattern = kFsStart + kData;  // one region
constexpr uint32_t kListBlock = kPattern + 1;

// Boot, a table partition (MRFlag 1), a partition with a fixed extent of 8
// blocks (MRFlag 2), two more code partitions, the file-system partition.
const std::vector<Part> kParts = {{0, 4, 1, 0, 0},  {4, 3, 1, 1, 0},  {7, 5, 1, 2, 8},
                                  {12, 4, 1, 0, 0}, {16, 4, 1, 0, 0}, {kFsStart, 256, 0, 0, kData}};
constexpr uint32_t kCodeParts = 5;

const std::vector<uint32_t> kList = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Boot data, partition 2's first block, the region's first block, blocks
// inside the fixed extent and after it, and a socket without any.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {2, 40},
    {4, 32},
    {},
    {9, 13},
}};

struct Variant {
    const char* what;
    uint32_t feature;
    uint32_t version;
    bool Fota() const { return (feature & 1) == 0; }
};
const Variant kVariants[] = {
    {"plain layout, version-1 codes", 1, 1},
    {"plain layout, Ver2 codes", 1, 2},
    {"FOTA layout, version-1 codes", 0, 1},
    {"FOTA layout, Ver2 codes", 0, 2},
};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v = sj::PatternImage(kListBlock + 1, 157);
        std::fill(v.begin() + 20 * sj::kBlockBytes, v.begin() + kFsStart * sj::kBlockBytes, 0xFF);
        mtkt::ListWrite(v, kListBlock, kList);
        return v;
    }();
    return img;
}

// Physical block of each code-area logical block (-1: none).
std::vector<uint32_t> CodePlacement(const Variant& v, const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> phys(kFsStart, mtkt::kNotUsed);
    if (!v.Fota()) {
        for (uint32_t i = 0; i < kFsStart; ++i) phys[i] = sj::NthGood(bad, i);
        return phys;
    }
    for (uint32_t i = 0; i < 7; ++i) phys[i] = sj::NthGood(bad, i);
    for (uint32_t k = 2; k < kCodeParts; ++k) {
        const Part& prev = kParts[k - 1];
        const uint32_t next = prev.maxBlocks != 0 ? phys[prev.start] + prev.maxBlocks
                                                  : phys[prev.start + prev.size - 1] + 1;
        for (uint32_t c = 0; c < kParts[k].size; ++c)
            phys[kParts[k].start + c] = sj::NthGood(bad, c, next);
    }
    return phys;
}

void Spare(const Variant& v, sj::Page& pg, bool fsPage, uint32_t value) {
    if (v.version == 2) {
        mtkt::SpareV2(pg, fsPage);
    } else {
        mtkt::SpareV1(pg, fsPage, value);
    }
}

void Tag(uint8_t* at, uint32_t flag) {
    if (flag == 1) std::memcpy(at, "ENFB", 4);
    if (flag == 2) std::memcpy(at, "RESB", 4);
}

sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    const std::vector<uint32_t> code = CodePlacement(v, bad);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < 20; ++l) e.Block(code[l], img, l);
    const mtkt::FsPlacement fs = mtkt::FsPlace(bad, kFsStart, 1, kList);
    for (uint32_t l = 0; l < kData; ++l) e.Block(fs.data[l], img, kFsStart + l);
    e.Block(fs.pattern[0], img, kPattern);

    sj::Page boot = sj::PageCopy(img, 0, 0);
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t p = j < 4 ? code[j] : 0;
            boot[64 * k + 50 + 2 * (j - 1)] = uint8_t(p);
            boot[64 * k + 51 + 2 * (j - 1)] = uint8_t(p >> 8);
        }
    Spare(v, boot, false, 0);
    e.PageIs(code[0], 0, boot);

    if (!v.Fota()) {
        sj::Page table = sj::PageCopy(img, 4, 0);
        for (uint32_t i = 0; i < 3; ++i) sj::PutLE32(&table[4 * i], code[5 + i]);
        Spare(v, table, false, 0);
        e.PageIs(code[4], 0, table);
        sj::Page list = sj::PageCopy(img, 4, 63);
        for (uint32_t k = 1; k <= 10; ++k) {
            uint8_t* entry = &list[16 * (k - 1)];
            sj::PutLE32(entry + 8, k < kCodeParts ? code[kParts[k].start] : 0);
            if (k < kParts.size()) Tag(entry + 12, kParts[k].flag);
        }
        sj::PutLE32(&list[160], kCodeParts - 1);
        Spare(v, list, false, 0);
        e.PageIs(code[4], 63, list);
    } else {
        sj::Page header = sj::PageCopy(img, 4, 0);
        std::memcpy(header.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        e.PageIs(code[4], 0, header);

        sj::Page parts = sj::PageCopy(img, 4, 1);
        sj::PutLE32(&parts[4], kCodeParts - 2);
        for (uint32_t k = 2; k < 16; ++k) {
            uint8_t* entry = &parts[k < 12 ? 8 + 12 * (k - 2) : 144 + 12 * (k - 12)];
            std::memset(entry, 0, 12);
            if (k >= kCodeParts) continue;
            const Part& p = kParts[k];
            const uint32_t first = code[p.start], last = code[p.start + p.size - 1];
            sj::PutLE32(entry, first);
            sj::PutLE32(entry + 4, last);
            sj::PutLE32(entry + 8, p.maxBlocks != 0 ? first + p.maxBlocks - 1 : last);
        }
        std::memset(&parts[128], 0xFF, 16);
        std::memset(&parts[192], 0x00, 76);
        uint32_t sum = 0;
        for (uint32_t w = 0; w < 67; ++w) sum += sj::GetLE32(&parts[4 * w]);
        sj::PutLE32(&parts[268], sum);
        Spare(v, parts, false, 0);
        e.PageIs(code[4], 1, parts);

        sj::Page list = sj::PageCopy(img, 4, 2);
        for (uint32_t k = 2; k <= 11; ++k) {
            uint8_t* entry = &list[16 * (k - 2)];
            sj::PutLE32(entry + 8, k < kCodeParts ? code[kParts[k].start] : 0);
            if (k < kParts.size()) Tag(entry + 12, kParts[k].flag);
        }
        sj::PutLE32(&list[160], kCodeParts - 2);
        Spare(v, list, false, 0);
        e.PageIs(code[4], 2, list);
    }

    sj::Page h = sj::PageCopy(img, kPattern, 0);
    const uint32_t value = fs.badInRegion[0] + 12;
    sj::PutLE32(&h[64], value);
    sj::PutLE32(&h[320], value);
    Spare(v, h, true, value);
    e.PageIs(fs.pattern[0], 0, h);
    return e;
}

Job Fdm45Job(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", 157);
    mtkt::PartsSet(job, kParts, "MRFlag", true);
    job.Set("Version", v.version);
    job.Set("Feature set", v.feature);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(MtkFdm45Job, LayoutsAndSpareCodesPerSocket) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        JobRun run(Fdm45Job(v));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
        }
        for (uint32_t b : {3u, 10u, 17u, 35u}) {
            const size_t at = size_t(b) * sj::kBlockBytes;
            EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                                   r.readData.begin() + at))
                << "image block " << b;
        }
    }
}

// The fixed extent: partition 4 starts 8 blocks after partition 3's first
// block although partition 3 has only 5 blocks.
TEST(MtkFdm45Job, FixedExtentPlacesTheNextPartition) {
    const std::vector<uint32_t> code = CodePlacement(kVariants[2], {});
    EXPECT_EQ(code[7], 7u);
    EXPECT_EQ(code[12], 15u);
    EXPECT_EQ(code[16], 19u);
    EXPECT_EQ(code[20], mtkt::kNotUsed);
}

TEST(MtkFdm45Job, MissingSchemeSettingIsRefusedBeforeAnythingIsWritten) {
    for (const char* name : {"Version", "Feature set", "MTK Partition 16 Max blocks"}) {
        SCOPED_TRACE(name);
        Job job = Fdm45Job(kVariants[0]);
        job.settings.erase(name);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        EXPECT_TRUE(r.ops.front().raised);
        EXPECT_EQ(r.ops.front().error.code, host_error::kSetting);
        EXPECT_EQ(r.ops.front().error.message, std::string("Missing parameter: ") + name);
        e2e::ExpectNothingWritten(run, kListBlock + 1);
    }
}

// One byte of socket 4's FOTA partition page changed fails verify there alone.
TEST(MtkFdm45Job, ChangedPartitionPageByteFailsVerifyOnThatSocketAlone) {
    const Variant& v = kVariants[3];
    sj::RigJob job;
    for (uint32_t j = 0; j < 16; ++j) {
        const Part p = j < kParts.size() ? kParts[j] : Part();
        const std::string base = "MTK Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", p.start);
        job.Host().SettingSet(base + "Size", p.size);
        job.Host().SettingSet(base + "CodeFlag", p.codeFlag);
        job.Host().SettingSet(base + "MRFlag", p.flag);
        job.Host().SettingSet(base + "Max blocks", p.maxBlocks);
    }
    job.Host().SettingSet("Version", v.version);
    job.Host().SettingSet("Feature set", v.feature);
    job.Start(157, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    // Block 4, page 1, byte 128: 0xFF to 0xEF.
    alone::ExpectChangedByteFailsVerifyAlone(job, {4, 4, 1, 128, 0xFF, 0xEF},
                                             [&] { job.Verify(); });
}
