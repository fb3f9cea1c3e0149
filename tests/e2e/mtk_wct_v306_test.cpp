// "MTK WCT/SE2/CS5 Style V306" (185), the ex-header layout with the FMD5
// engine, whole jobs: a U-image (partition 5) before the B-image that closes
// the code area (partition 7), a partition with attribute 0x40 whose first
// placement moves to its end and which carries a block table, the ex-header
// crossing a page end and written on each ex-header block's own pages. The
// scheme checks its revision's texts and lines and writes no debug output.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/e2e/mtk_wct.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

using namespace sim::runner;
using wctt::Placement;
using wctt::WPart;

namespace {

const std::vector<WPart> kParts = {{0, 2, 0, 0},  {2, 2, 0, 0},     {4, 1, 0, 0},
                                   {5, 2, 2, 0},  {7, 3, 0x40, 0},  {10, 2, 0x10, 0},
                                   {12, 1, 1, 0}, {13, 2, 0x80, 0}, {16, 12, 4, 0}};
constexpr uint32_t kN = 8;
constexpr uint32_t kU = 5, kB = 7;
constexpr uint32_t kExBlock0 = 1, kExBlock1 = 3, kExAddr = 1968;  // 80 bytes, then 48

const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {1, 61},
    {8, 69, 87},
    {},
    {62, 64, 80},
}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = wctt::Fmd5Image(306);
    return img;
}

// The socket's fields on 128 ex-header bytes.
void ExFields(uint8_t* h, const Placement& pl) {
    sj::PutLE32(h + 32, pl.index[2]);
    sj::PutLE32(h + 40, pl.index[3]);
    sj::PutLE32(h + 108, pl.index[3]);
}

sj::DeviceExpect Expected(uint32_t ecc, const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    const Placement pl = wctt::Place(kParts, kN, bad, true);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < wctt::kImageBlocks; ++l)
        if (pl.phys[l] != mtkt::kNotUsed) e.Block(pl.phys[l], img, l);

    std::vector<uint8_t> ex(128);
    std::memcpy(ex.data(), sj::PageAt(img, kExBlock0, 0) + kExAddr, 80);
    std::memcpy(ex.data() + 80, sj::PageAt(img, kExBlock0, 1), 48);
    ExFields(ex.data(), pl);
    e.PageIs(pl.phys[0], 0, wctt::BootPage(img, pl, ex, kParts[1].start, ecc));

    // Each ex-header block keeps its own bytes around the fields.
    for (uint32_t b : {kExBlock0, kExBlock1}) {
        std::vector<uint8_t> own(128);
        std::memcpy(own.data(), sj::PageAt(img, b, 0) + kExAddr, 80);
        std::memcpy(own.data() + 80, sj::PageAt(img, b, 1), 48);
        ExFields(own.data(), pl);
        sj::Page p0 = sj::PageCopy(img, b, 0), p1 = sj::PageCopy(img, b, 1);
        std::memcpy(&p0[kExAddr], own.data(), 80);
        std::memcpy(&p1[0], own.data() + 80, 48);
        wctt::Spare(ecc, p0, false);
        wctt::Spare(ecc, p1, false);
        e.PageIs(pl.phys[b], 0, p0);
        e.PageIs(pl.phys[b], 1, p1);
    }

    const uint32_t fota = pl.phys[kParts[2].start];
    sj::Page header = sj::PageCopy(img, kParts[2].start, 0);
    std::memcpy(header.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
    e.PageIs(fota, 0, header);

    sj::Page space = sj::PageCopy(img, kParts[2].start, 1);
    sj::PutLE32(&space[4], kN - 3 - 1 - 1);
    for (uint32_t i = 3; i < 17; ++i) {
        uint8_t* entry = &space[i < 13 ? 8 + 12 * (i - 3) : 144 + 12 * (i - 13)];
        std::memset(entry, 0, 12);
        if (i < kB && i != kU) wctt::SpaceEntry(entry, kParts[i], pl);
    }
    for (const auto& [at, k] : {std::pair<uint32_t, uint32_t>{128, kU}, {136, kB}}) {
        sj::PutLE32(&space[at], pl.index[kParts[k].start]);
        sj::PutLE32(&space[at + 4], pl.index[kParts[k].start + kParts[k].size - 1]);
    }
    wctt::SpaceSum(space);
    wctt::Spare(ecc, space, false);
    e.PageIs(fota, 1, space);

    // The U-image's slot keeps the image's bytes; the B-image is listed 0.
    sj::Page list = sj::PageCopy(img, kParts[2].start, 2);
    for (uint32_t i = 2; i < 12; ++i) {
        if (i == kU) continue;
        uint8_t* entry = &list[16 * (i - 2)];
        sj::PutLE32(entry + 8, i == 2 || i >= kB ? 0 : pl.index[kParts[i].start]);
        wctt::Tag(entry, i < kParts.size() ? kParts[i].attr : 0);
    }
    sj::PutLE32(&list[160], kN - 2 - 1 - 1);
    wctt::Spare(ecc, list, false);
    e.PageIs(fota, 2, list);

    // Block tables of partition 4 (attribute 0x40) and 6 (attribute 1).
    for (uint32_t k : {4u, 6u}) {
        const WPart& p = kParts[k];
        sj::Page table = sj::PageCopy(img, p.start, 0);
        for (uint32_t i = 0; i < p.size; ++i) sj::PutLE32(&table[4 * i], pl.index[p.start + 1 + i]);
        wctt::Spare(ecc, table, false);
        e.PageIs(pl.phys[p.start], 0, table);
    }
    wctt::MappingTables(e, img, pl, ecc);
    return e;
}

Job V306Job(uint32_t ecc) {
    Job job;
    job.Set("Bad block handling type", 185);
    wctt::PartsSet(job, kParts);
    job.Set("Feature set", 1);
    job.Set("ECC Version", ecc);
    job.Set("FMD Version", 0x500);
    job.Set("Map Table Offset", wctt::kListBlock * 64 * 2048);
    job.Set("Ex-Header Block", kExBlock1 << 16 | kExBlock0);
    job.Set("Ex-Header Addr", kExAddr);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(MtkWctV306Job, BImageRotationAndOwnExHeaderPagesPerSocket) {
    // Partition 4 on socket 3 was placed on list entries 12, 13, 14.
    const Placement three = wctt::Place(kParts, kN, {}, true);
    EXPECT_EQ(three.index[7], 13u);
    EXPECT_EQ(three.index[8], 14u);
    EXPECT_EQ(three.index[9], 12u);
    for (uint32_t ecc : {1u, 2u}) {
        SCOPED_TRACE("ECC Version " + std::to_string(ecc));
        wctt::ExpectJobLayout(V306Job(ecc), [&](int s) { return Expected(ecc, kBad[s - 1]); },
                              {8u, 14u, 25u});
        JobRun run(V306Job(ecc));
        const JobResult& r = run.Run();
        for (const char* line :
             {"BBMgr_MTK_WCT: ", "BBMgr_MTK_WCT_V306: ", "FMD5MapBlocks", "Initialize\n"})
            EXPECT_EQ(r.debug.find(line), std::string::npos) << line;
    }
}

// The revision on a 16-bit device, on the state-machine page path: its
// ex-header composed on each ex-header block's own pages across the page
// end, in the target's view.
TEST(MtkWctV306Job, BImageRotationAndOwnExHeaderPagesOnASixteenBitDevice) {
    wctt::ExpectJobLayout16(
        V306Job(2), [&](int s) { return Expected(2, kBad[s - 1]); }, {8u, 14u, 25u},
        sj::kPagePaths[1]);
}

TEST(MtkWctV306Job, RevisionChecksWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(Job&)> change;
        uint16_t line;
        const char* message;
    };
    const Case cases[] = {
        {"no partitions", [](Job& j) { j.Set("Max Partitions", 0); }, 466,
         "Image Error: Number of Partitions set to 0."},
        {"a start past the device", [](Job& j) { j.Set("MTK Partition 2 Start", 3000); }, 491,
         "Partition Address exceeds device size."},
        {"a B-image before the last", [](Job& j) { j.Set("MTK Partition 6 Attribute", 0x80); }, 652,
         "B-Image is not the last code image"},
        {"a U-image without a B-image", [](Job& j) { j.Set("MTK Partition 7 Attribute", 0); }, 658,
         "U-Image is not the last code image"},
        // The rotated partition's extent counts from its second block: two
        // entries for its three blocks would fit, one does not.
        {"a rotated partition's extent too small",
         [](Job& j) { j.Set("MTK Partition 4 Max Blks", 1); }, 0,
         "Unexpected setting for BB: MTK Partition 4 Max Blks (the extent is smaller than the "
         "partition)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = V306Job(1);
        c.change(job);
        wctt::ExpectRefused(std::move(job), c.message, c.line, wctt::kImageBlocks);
    }
}
