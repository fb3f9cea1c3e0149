// "MTK WCT/SE2/CS5 Style" (178), the ex-header layout (Feature set 1) with
// the FMD5 engine, whole jobs: code partitions placed by the image's
// physical block list (five entries left free before partition 3, a fixed
// extent, a U-image last), the file-system partition's groups with their
// (block << 8 | group byte) lists, bad data blocks replaced from the
// group's reserved entries and recorded in the group's mapping table page,
// the table block from the top of the list. Pages write list positions, not
// blocks; the boot records are XORed with the socket's ex-header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/e2e/mtk_wct.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

using wctt::GroupDef;
using wctt::kImageBlocks;
using wctt::kListBlock;
using wctt::Placement;
using wctt::WPart;

const std::vector<WPart> kParts = {{0, 2, 0, 0},    {2, 2, 0, 0},     {4, 1, 0, 0},  {5, 2, 2, 0},
                                   {7, 3, 0x21, 6}, {10, 2, 0x10, 0}, {16, 12, 4, 0}};
constexpr uint32_t kN = 6;  // code partitions
constexpr uint32_t kExBlock0 = 1, kExBlock1 = 3, kExAddr = 2000;

// Boot data and a group's data block; a code list entry, a table block of
// each group; none; data blocks whose first replacement is bad too.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {1, 61},
    {4, 69, 87},
    {},
    {62, 64, 80},
}};

struct Variant {
    const char* what;
    uint32_t ecc;
};
const Variant kVariants[] = {{"version-1 codes", 1}, {"Ver2 codes", 2}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = wctt::Fmd5Image(185);
    return img;
}

Placement Place(const std::vector<uint32_t>& bad) { return wctt::Place(kParts, kN, bad, false); }

void Spare(const Variant& v, sj::Page& pg, bool fsPage) { wctt::Spare(v.ecc, pg, fsPage); }

std::vector<uint8_t> ExHeader(const Placement& pl) {
    const std::vector<uint8_t>& img = Image();
    std::vector<uint8_t> h(128);
    std::memcpy(h.data(), sj::PageAt(img, kExBlock0, 0) + 2000, 48);
    std::memcpy(h.data() + 48, sj::PageAt(img, kExBlock0, 1), 80);
    // a = Start[1] (ex-header block 0 is not 0); partition 1 holds 2 blocks.
    sj::PutLE32(&h[32], pl.index[2]);
    sj::PutLE32(&h[40], pl.index[3]);
    sj::PutLE32(&h[108], pl.index[3]);
    return h;
}

sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    const Placement pl = Place(bad);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kImageBlocks; ++l)
        if (pl.phys[l] != mtkt::kNotUsed) e.Block(pl.phys[l], img, l);
    const std::vector<uint8_t> ex = ExHeader(pl);

    e.PageIs(pl.phys[0], 0, wctt::BootPage(img, pl, ex, kParts[1].start, v.ecc));

    for (uint32_t b : {kExBlock0, kExBlock1}) {
        sj::Page p0 = sj::PageCopy(img, b, 0), p1 = sj::PageCopy(img, b, 1);
        std::memcpy(&p0[2000], ex.data(), 48);
        std::memcpy(&p1[0], ex.data() + 48, 80);
        Spare(v, p0, false);
        Spare(v, p1, false);
        e.PageIs(pl.phys[b], 0, p0);
        e.PageIs(pl.phys[b], 1, p1);
    }

    const uint32_t fota = pl.phys[kParts[2].start];
    sj::Page header = sj::PageCopy(img, kParts[2].start, 0);
    std::memcpy(header.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
    e.PageIs(fota, 0, header);

    // The U-image (partition 5) is left out of the regular entries and counts.
    sj::Page space = sj::PageCopy(img, kParts[2].start, 1);
    sj::PutLE32(&space[4], kN - 4);
    for (uint32_t i = 3; i < 17; ++i) {
        uint8_t* entry = &space[i < 13 ? 8 + 12 * (i - 3) : 144 + 12 * (i - 13)];
        std::memset(entry, 0, 12);
        if (i < kN - 1) wctt::SpaceEntry(entry, kParts[i], pl);
    }
    sj::PutLE32(&space[128], pl.index[kParts[5].start]);
    sj::PutLE32(&space[132], pl.index[kParts[5].start + 1]);
    std::memset(&space[136], 0xFF, 8);
    wctt::SpaceSum(space);
    Spare(v, space, false);
    e.PageIs(fota, 1, space);

    sj::Page list = sj::PageCopy(img, kParts[2].start, 2);
    for (uint32_t i = 2; i < 12; ++i) {
        uint8_t* entry = &list[16 * (i - 2)];
        sj::PutLE32(entry + 8, i == 2 || i >= kN - 1 ? 0 : pl.index[kParts[i].start]);
        wctt::Tag(entry, i < kParts.size() ? kParts[i].attr : 0);
    }
    sj::PutLE32(&list[160], kN - 3);
    Spare(v, list, false);
    e.PageIs(fota, 2, list);

    // Partition 4's table starts on page 1 (attribute 0x20).
    sj::Page table = sj::PageCopy(img, kParts[4].start, 1);
    for (uint32_t i = 0; i < 3; ++i) sj::PutLE32(&table[4 * i], pl.index[kParts[4].start + 1 + i]);
    Spare(v, table, false);
    e.PageIs(pl.phys[kParts[4].start], 1, table);

    wctt::MappingTables(e, img, pl, v.ecc);
    return e;
}

Job WctJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", 178);
    wctt::PartsSet(job, kParts);
    job.Set("Feature set", 1);
    job.Set("ECC Version", v.ecc);
    job.Set("FMD Version", 0x500);
    job.Set("Map Table Offset", kListBlock * 64 * 2048);
    job.Set("Ex-Header Block", kExBlock1 << 16 | kExBlock0);
    job.Set("Ex-Header Addr", kExAddr);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(MtkWctFmd5Job, CodeListGroupsAndPagesPerSocket) {
    // The worked placements: socket 2 skips code list entry 4; partition 3
    // starts five entries later; socket 4's group-0 block 62 takes 66 (64
    // is bad too), recorded twice.
    const Placement two = Place(kBad[1]);
    EXPECT_EQ(two.index[4], 5u);
    EXPECT_EQ(two.index[5], 11u);
    EXPECT_EQ(two.index[10], two.index[7] + 6);
    EXPECT_EQ(two.phys[17], 66u);
    const Placement four = Place(kBad[3]);
    EXPECT_EQ(four.phys[20], 66u);
    EXPECT_EQ(four.records.size(), 3u);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        wctt::ExpectJobLayout(WctJob(v), [&](int s) { return Expected(v, kBad[s - 1]); },
                              {5u, 19u, 25u});
    }
}

// The same job on a 16-bit device: the code list, the group headers and
// lists and the ex-header read in the target's view of the image, the
// composed pages written in it.
TEST(MtkWctFmd5Job, CodeListGroupsAndPagesOnASixteenBitDevice) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        wctt::ExpectJobLayout16(WctJob(v), [&](int s) { return Expected(v, kBad[s - 1]); },
                                {5u, 19u, 25u});
    }
}

// A socket that cannot place a group's table block fails alone: socket 4's
// group-1 data block takes the entry below the two highest, both bad.
TEST(MtkWctFmd5Job, NoTableBlockFailsThatSocketAlone) {
    Job job = WctJob(kVariants[0]);
    job.factoryBad[3] = {80, 86, 87};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 4,
                             "Found too many bad blocks on DUT4, Can not allocate FS remap block");
    for (int s = 1; s <= 3; ++s)
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(kVariants[0], kBad[s - 1])));
}

// Image blocks after the last file-system disk belong to no partition and
// no group: they name no block, so nothing of them reaches any socket's
// device (not its last block either), and the read gives them back as
// zeros while the mapped blocks read as the image.
TEST(MtkWctFmd5Job, BlocksPastTheDisksAreWrittenNowhere) {
    Job job = WctJob(kVariants[0]);
    const std::vector<uint8_t> tail = sj::PatternImage(3, 41);
    job.image.insert(job.image.end(), tail.begin(), tail.end());
    const std::vector<uint8_t> img = job.image;
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const sim::NandDevice& d = run.Device(s);
        for (uint32_t p = 0; p < 64; ++p) EXPECT_FALSE(d.PageWritten((2048 - 1) * 64 + p)) << p;
        EXPECT_TRUE(sj::DeviceHolds(d, Expected(kVariants[0], kBad[s - 1])));
    }
    ASSERT_EQ(r.readData.size(), img.size());
    for (uint32_t b : {12u, 15u, kImageBlocks, kImageBlocks + 2}) {
        const auto at = r.readData.begin() + ptrdiff_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(std::all_of(at, at + sj::kBlockBytes, [](uint8_t v) { return v == 0; }))
            << "image block " << b << " read from a device block";
    }
    for (uint32_t b : {5u, 19u, 25u}) {
        const ptrdiff_t at = ptrdiff_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(std::equal(img.begin() + at, img.begin() + at + sj::kBlockBytes,
                               r.readData.begin() + at))
            << "image block " << b;
    }
}

// The last code partition's extent places no partition after it: one
// smaller than the partition changes nothing on the devices.
TEST(MtkWctFmd5Job, AnExtentThatPlacesNoPartitionIsLeftAlone) {
    Job job = WctJob(kVariants[0]);
    job.Set("MTK Partition 5 Max Blks", 1);
    wctt::ExpectJobLayout(
        std::move(job), [&](int s) { return Expected(kVariants[0], kBad[s - 1]); }, {5u, 19u, 25u});
}

// The image's lists are outside input: anything that would read or place
// past them, the image or the device is refused before a page is written.
TEST(MtkWctFmd5Job, MalformedListsWriteNothing) {
    auto word = [](std::vector<uint8_t>& img, uint32_t block, uint32_t at, uint32_t v) {
        sj::PutLE32(sj::PageAt(img, block, 0) + at, v);
    };
    struct Case {
        const char* what;
        std::function<void(Job&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"no group bytes", [&](Job& j) { word(j.image, 16, 4, 0); },
         "Unexpected setting for BB: file-system group 0 of the image (group bytes not 1 to 8)"},
        {"nine group bytes", [&](Job& j) { word(j.image, 16, 4, 9); },
         "Unexpected setting for BB: file-system group 0 of the image (group bytes not 1 to 8)"},
        {"an empty list", [&](Job& j) { word(j.image, 22, 8, 0); },
         "Unexpected setting for BB: file-system group 1 of the image (physical list length)"},
        {"reserved entries past the list", [&](Job& j) { word(j.image, 16, 20, 10); },
         "Unexpected setting for BB: file-system group 0 of the image (data or reserved entries "
         "past the list)"},
        {"reserved entries among the data entries", [&](Job& j) { word(j.image, 16, 20, 3); },
         "Unexpected setting for BB: file-system group 0 of the image (reserved entries among the "
         "data entries)"},
        {"a group block also in the code list",
         [&](Job& j) { word(j.image, 22, 48 + 4 * 7, 40 << 8); },
         "Unexpected setting for BB: file-system group 1 of the image (a list block also in the "
         "code list)"},
        {"a code list block named twice", [&](Job& j) { word(j.image, kListBlock, 4 + 4 * 30, 7); },
         "Unexpected setting for BB: Map Table Offset (a code list block named twice)"},
        {"an extent smaller than its partition",
         [](Job& j) { j.Set("MTK Partition 4 Max Blks", 2); },
         "Unexpected setting for BB: MTK Partition 4 Max Blks (the extent is smaller than the "
         "partition)"},
        {"a block in two groups", [&](Job& j) { word(j.image, 22, 48, 60 << 8); },
         "Unexpected setting for BB: file-system group 1 of the image (a list block named twice)"},
        {"a block past the device", [&](Job& j) { word(j.image, 16, 48 + 36, 3000 << 8); },
         "Unexpected setting for BB: file-system group 0 of the image (a list block past the "
         "device)"},
        {"a group byte not in use", [&](Job& j) { word(j.image, 22, 48 + 4, 81 << 8 | 1); },
         "Unexpected setting for BB: file-system group 1 of the image (a group byte not in use)"},
        {"a group past its disk", [&](Job& j) { word(j.image, 22, 12, 6); },
         "Unexpected setting for BB: file-system group 1 of the image (the group passes its disk)"},
        {"slots over the group bytes", [&](Job& j) { word(j.image, 16, 28, 20); },
         "Unexpected setting for BB: file-system group 0 of the image (the mapping table size)"},
        {"a group header past the image", [](Job& j) { j.Set("MTK Partition 6 Size", 40); },
         "Unexpected setting for BB: file-system group header (past the image end)"},
        {"a disk past the device", [](Job& j) { j.Set("MTK Partition 6 Size", 2040); },
         "Unexpected setting for BB: file-system disk (it passes the device end)"},
        {"a code list block past the device", [&](Job& j) { word(j.image, kListBlock, 24, 5000); },
         "Unexpected setting for BB: Map Table Offset (a code list block past the device)"},
        {"a code list past the image",
         [](Job& j) { j.Set("Map Table Offset", kImageBlocks * 64 * 2048); },
         "Unexpected setting for BB: Map Table Offset (the code list passes the image end)"},
        {"an ex-header past its block", [](Job& j) { j.Set("Ex-Header Addr", 64 * 2048 - 100); },
         "Unexpected setting for BB: Ex-Header Addr (the ex-header passes its block)"},
        {"a U-image before the last code partition",
         [](Job& j) { j.Set("MTK Partition 3 Attribute", 0x12); },
         "U-Image is not the last code image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = WctJob(kVariants[1]);
        c.change(job);
        wctt::ExpectRefused(std::move(job), c.message, 0, kImageBlocks);
    }
}
