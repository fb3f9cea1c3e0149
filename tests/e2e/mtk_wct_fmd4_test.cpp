// "MTK WCT/SE2/CS5 Style" (178) with the FMD4 file-system area, whole jobs:
// the plain layout (Feature set 3) and the FOTA layout (2), each with the
// version-1 (WCT) and the Ver2 spare codes, from one table of variants. The
// code area is skip-walked (FOTA: partitions from the first fixed extent
// placed after the extent before them), the file-system regions start at
// their own physical block, the region header pages are the image's pattern
// page before "Map Table Offset" with the region's bad count + 12.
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
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

// Start and size count blocks of the image. A max of 0 means no fixed extent, so the next
// partition follows directly. Otherwise max is the length in device blocks reserved from the
// partition's first block.
struct WPart {
    uint32_t start, size, attr, max;
};
// Boot, the list partition, a partition with an 8-block extent (RESB), a
// table partition (ENFB) and a table partition that also names itself in
// list entry 0.
const std::vector<WPart> kParts = {
    {0, 4, 0, 0}, {4, 3, 0, 0}, {7, 5, 2, 8}, {12, 4, 1, 0}, {16, 4, 9, 0}};
// Must equal the number of rows in kParts, because the placement and page loops index kParts up to
// this bound.
constexpr uint32_t kN = 5;
constexpr uint32_t kFsLogical = 24;  // "FielSystem Start Block"
constexpr uint32_t kFsPhys = 40;     // "FielSystem Start Physical Block"
constexpr uint32_t kData = 10;
constexpr uint32_t kPattern = kFsLogical + kData;
// With data at logical 24 to 33 and the pattern block at 34, this is block 35, the last one in the
// image. The offset below points at its second page, which leaves a page in front of it for the
// region header.
constexpr uint32_t kMapBlock = kPattern + 1;  // pattern page 0, the list on page 1
constexpr uint32_t kMapOffset = uint32_t(kMapBlock * sj::kBlockBytes + sj::kPageBytes);

const std::vector<uint32_t> kList = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Boot data, the list partition's block, the table partition's data, the
// region's first block, and a socket without any.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {2, 60},
    {4, 41},
    {},
    {13, 40},
}};

struct Variant {
    const char* what;
    uint32_t feature;
    uint32_t ecc;
};
// Both ECC values 0 and 1 appear for the version-1 codes, so each is run once, on different
// layouts.
const Variant kVariants[] = {
    {"plain layout, version-1 codes", 3, 1},
    {"plain layout, Ver2 codes", 3, 2},
    {"FOTA layout, version-1 codes", 2, 0},
    {"FOTA layout, Ver2 codes", 2, 2},
};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v = sj::PatternImage(kMapBlock + 1, 178, {0, 1});
        uint8_t* at = sj::PageAt(v, kMapBlock, 1);
        sj::PutLE32(at, kData);
        // The entry count comes first as one word and the entries follow from byte 4. The list is
        // the identity, so data block l asks for entry l of the region.
        for (size_t l = 0; l < kList.size(); ++l) sj::PutLE32(at + 4 + 4 * l, kList[l]);
        return v;
    }();
    return img;
}

// Returns the device block for each logical code block. In the FOTA layout logical blocks 20 to 23
// lie in no partition and stay kNotUsed; the plain layout maps them like the rest.
std::vector<uint32_t> CodePlacement(const Variant& v, const std::vector<uint32_t>& bad) {
    std::vector<uint32_t> phys(kFsLogical, mtkt::kNotUsed);
    if (v.feature == 3) {
        for (uint32_t i = 0; i < kFsLogical; ++i) phys[i] = sj::NthGood(bad, i);
        return phys;
    }
    // The first 7 blocks are partitions 0 and 1 together, walked as one run past bad blocks. The
    // loop after this needs their result, since partition 2 starts behind the last of them.
    for (uint32_t i = 0; i < 7; ++i) phys[i] = sj::NthGood(bad, i);
    for (uint32_t k = 2; k < kN; ++k) {
        const WPart& prev = kParts[k - 1];
        // An extent is counted from where the partition really starts, so bad blocks inside it use
        // up its slack and do not move the next partition. For socket 4 partition 2 starts at 7
        // and partition 3 at 7 + 8 = 15, with bad block 13 lost in the gap. For socket 2 the
        // starts are 8 and 16.
        const uint32_t next =
            prev.max != 0 ? phys[prev.start] + prev.max : phys[prev.start + prev.size - 1] + 1;
        for (uint32_t c = 0; c < kParts[k].size; ++c)
            phys[kParts[k].start + c] = sj::NthGood(bad, c, next);
    }
    return phys;
}

void Spare(const Variant& v, sj::Page& pg, bool fsPage, uint32_t value) {
    wctt::Spare(v.ecc, pg, fsPage, true, value);
}

// Lets a table ask for the block after a partition without reading past the end of the placement.
uint32_t At(const std::vector<uint32_t>& code, uint32_t logical) {
    return logical < code.size() ? code[logical] : mtkt::kNotUsed;
}

void ListFields(const Variant& v, const std::vector<uint32_t>& code, sj::Page& list) {
    // The plain layout lists partitions from number 1 and the FOTA layout from number 2. Ten
    // 16-byte entries are filled either way, and those past the last partition get a zero block
    // and attribute.
    const uint32_t e = v.feature == 3 ? 1 : 2;
    for (uint32_t i = e; i < e + 10; ++i) {
        uint8_t* entry = &list[16 * (i - e)];
        const uint32_t field = i < kN ? At(code, kParts[i].start) : 0;
        sj::PutLE32(entry + 8, field);
        const uint32_t attr = i < kN ? kParts[i].attr : 0;
        wctt::Tag(entry, attr);
        // Attribute bit 8 puts the partition's block in entry 0 as well. Partition 4 has attribute
        // 9, and its turn comes after entry 0 was filled, so its block replaces the one written
        // there.
        if ((attr & 8) && i < kN) sj::PutLE32(&list[8], field);
    }
    // The count sits right behind the ten entries: 4 partitions in the plain layout, 3 in the FOTA
    // layout.
    sj::PutLE32(&list[160], kN - e);
}

sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    const std::vector<uint32_t> code = CodePlacement(v, bad);
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    // Goes by partition rather than over the whole placement, because blocks 20 to 23 belong to
    // none and may have no device block.
    for (const WPart& p : kParts)
        for (uint32_t l = p.start; l < p.start + p.size; ++l) e.Block(code[l], img, l);
    const mtkt::FsPlacement fs = mtkt::FsPlace(bad, kFsPhys, 1, kList);
    for (uint32_t l = 0; l < kData; ++l) e.Block(fs.data[l], img, kFsLogical + l);
    e.Block(fs.pattern[0], img, kPattern);

    sj::Page boot = sj::PageCopy(img, 0, 0);
    for (uint32_t k = 0; k < 8; ++k)
        for (uint32_t j = 1; j <= 6; ++j) {
            // Each of the eight 64-byte records holds six 16-bit block numbers, low byte first,
            // for logical blocks 1 to 6. Only those before partition 1 are named: socket 1, with
            // block 2 bad, gets 1, 3, 4, 0, 0, 0.
            const uint32_t p = j < kParts[1].start ? code[j] : 0;
            boot[64 * k + 50 + 2 * (j - 1)] = uint8_t(p);
            boot[64 * k + 51 + 2 * (j - 1)] = uint8_t(p >> 8);
        }
    Spare(v, boot, false, 0);
    e.PageIs(code[0], 0, boot);

    const uint32_t listBlock = code[kParts[1].start];
    if (v.feature == 3) {
        sj::Page list = sj::PageCopy(img, kParts[1].start, 63);
        ListFields(v, code, list);
        Spare(v, list, false, 0);
        e.PageIs(listBlock, 63, list);
    } else {
        sj::Page header = sj::PageCopy(img, kParts[1].start, 0);
        // Copies the 31 characters without the terminator, so the byte after them stays as in the
        // image. This page gets no new spare codes, unlike the other composed pages.
        std::memcpy(header.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
        e.PageIs(listBlock, 0, header);

        sj::Page space = sj::PageCopy(img, kParts[1].start, 1);
        sj::PutLE32(&space[4], kN - 2);
        for (uint32_t i = 2; i < 16; ++i) {
            // Ten 12-byte entries fill bytes 8 to 127 and the last four fill 144 to 191. The 16
            // bytes between them are set to 0xFF below.
            uint8_t* entry = &space[i < 12 ? 8 + 12 * (i - 2) : 144 + 12 * (i - 12)];
            std::memset(entry, 0, 12);
            if (i >= kN) continue;
            const WPart& p = kParts[i];
            const uint32_t first = code[p.start], last = code[p.start + p.size - 1];
            sj::PutLE32(entry, first);
            sj::PutLE32(entry + 4, last);
            // The third word is the last block the partition may use. On socket 2 partition 2 has
            // first 8, last 12 and limit 8 + 8 - 1 = 15, just before partition 3 at 16.
            sj::PutLE32(entry + 8, p.max != 0 ? first + p.max - 1 : last);
        }
        std::memset(&space[128], 0xFF, 16);
        std::memset(&space[192], 0x00, 76);
        // Adds the 67 words in bytes 0 to 267, wrapping at 32 bits, and stores the sum right
        // behind them. It has to follow every field write and come before the spare codes.
        uint32_t sum = 0;
        for (uint32_t w = 0; w < 67; ++w) sum += sj::GetLE32(&space[4 * w]);
        sj::PutLE32(&space[268], sum);
        Spare(v, space, false, 0);
        e.PageIs(listBlock, 1, space);

        sj::Page list = sj::PageCopy(img, kParts[1].start, 2);
        ListFields(v, code, list);
        Spare(v, list, false, 0);
        e.PageIs(listBlock, 2, list);
    }

    // Block tables: the blocks after each table block (the last one is the
    // block after the partition; unmapped is 0xFFFFFFFF).
    for (uint32_t k : {3u, 4u}) {
        const WPart& p = kParts[k];
        sj::Page table = sj::PageCopy(img, p.start, 0);
        // On socket 3 partition 4's table reads 17, 18, 19, 20 in the plain layout. In the FOTA
        // layout it reads 20, 21, 22 and then unmapped, since logical block 20 has no place there.
        for (uint32_t i = 0; i < p.size; ++i) sj::PutLE32(&table[4 * i], At(code, p.start + 1 + i));
        Spare(v, table, false, 0);
        e.PageIs(code[p.start], 0, table);
    }

    // The page comes from image block 35 but is expected on page 0 of the device block that holds
    // image block 34. A socket without bad blocks gets the value 12 in both fields.
    sj::Page h = sj::PageCopy(img, kMapBlock, 0);
    const uint32_t value = fs.badInRegion[0] + 12;
    sj::PutLE32(&h[64], value);
    sj::PutLE32(&h[320], value);
    Spare(v, h, true, value);
    e.PageIs(fs.pattern[0], 0, h);
    return e;
}

void PartsSet(Job& job, const std::vector<WPart>& parts) {
    job.Set("Max Partitions", uint32_t(parts.size()));
    for (uint32_t i = 0; i < parts.size(); ++i) {
        const std::string base = "MTK Partition " + std::to_string(i) + " ";
        job.Set(base + "Start", parts[i].start);
        job.Set(base + "Size", parts[i].size);
        job.Set(base + "Attribute", parts[i].attr);
        job.Set(base + "Max Blks", parts[i].max);
    }
}

// Builds a job whose settings are accepted as they stand, so a refusal test can change one thing
// and know what caused the refusal.
Job WctJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", 178);
    PartsSet(job, kParts);
    job.Set("Feature set", v.feature);
    job.Set("ECC Version", v.ecc);
    job.Set("FMD Version", 0x400);
    job.Set("Map Table Offset", kMapOffset);
    job.Set("FielSystem Start Block", kFsLogical);
    job.Set("FielSystem Start Physical Block", kFsPhys);
    job.Set("FileSystem Physical number of Blocks", 256);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(MtkWctFmd4Job, LayoutsAndSpareCodesPerSocket) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        wctt::ExpectJobLayout(WctJob(v), [&](int s) { return Expected(v, kBad[s - 1]); },
                              {3u, 10u, 17u, 30u});
    }
}

// The same layouts on a 16-bit device: the image's file-system list and
// the composed pages' fields and codes in the target's view of each page.
TEST(MtkWctFmd4Job, LayoutsOnASixteenBitDevice) {
    // These two variants together cover both layouts and both spare code versions.
    for (const Variant& v : {kVariants[0], kVariants[3]}) {
        SCOPED_TRACE(v.what);
        wctt::ExpectJobLayout16(WctJob(v), [&](int s) { return Expected(v, kBad[s - 1]); },
                                {3u, 10u, 17u, 30u});
    }
}

// Settings that cannot make a layout are refused before a page is written.
TEST(MtkWctFmd4Job, RefusedSettingsWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(Job&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"no partitions", [](Job& j) { j.Set("Max Partitions", 0); },
         "Image Error: Number of Partitions set to 0."},
        {"17 partitions", [](Job& j) { j.Set("Max Partitions", 17); },
         "Unexpected setting for BB: Max Partitions (at most 16)"},
        {"a start past the device", [](Job& j) { j.Set("MTK Partition 3 Start", 2049); },
         "Partition Address exceeds device size."},
        {"feature bits 0", [](Job& j) { j.Set("Feature set", 4); },
         "Unexpected setting for BB: Feature set (bits 0-1 choose no layout)"},
        {"one code partition", [](Job& j) { j.Set("Max Partitions", 1); },
         "Unexpected setting for BB: Max Partitions (too few code partitions for the layout)"},
        {"map table past the image",
         [](Job& j) { j.Set("Map Table Offset", uint32_t(36 * sj::kBlockBytes)); },
         "Unexpected setting for BB: Map Table Offset (past the image end)"},
        {"map table inside the first page", [](Job& j) { j.Set("Map Table Offset", 16); },
         "Unexpected setting for BB: Map Table Offset (no pattern page before the file-system "
         "list)"},
        {"regions past the device", [](Job& j) { j.Set("FielSystem Start Physical Block", 1900); },
         "Unexpected setting for BB: FielSystem Start Physical Block (the regions pass the device "
         "end)"},
        {"no region for the data",
         [](Job& j) { j.Set("FileSystem Physical number of Blocks", 255); },
         "Unexpected setting for BB: FileSystem Physical number of Blocks (fewer usable blocks "
         "than data blocks)"},
        {"data past the device", [](Job& j) { j.Set("FielSystem Start Block", 2000); },
         "Unexpected setting for BB: FielSystem Start Block (the data and pattern blocks pass the "
         "device)"},
        {"an extent smaller than its partition (FOTA layout)",
         [](Job& j) {
             // The base job uses the plain layout, whose placement ignores extents, so the case
             // must switch to the FOTA layout before 4 blocks for a 5-block partition can matter.
             j.Set("Feature set", 2);
             j.Set("MTK Partition 2 Max Blks", 4);
         },
         "Unexpected setting for BB: MTK Partition 2 Max Blks (the extent is smaller than the "
         "partition)"},
        {"ex-header layout with FMD4 and a file-system partition",
         [](Job& j) {
             // The file-system area settings are removed so that the FMD version left in the job
             // is what gets refused.
             j.Set("Feature set", 1);
             j.Set("MTK Partition 4 Attribute", 4);
             j.settings.erase("FielSystem Start Block");
             j.settings.erase("FielSystem Start Physical Block");
             j.settings.erase("FileSystem Physical number of Blocks");
         },
         "Unexpected setting for BB: FMD Version (Format 3 does not use FMD4x)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh job for each case keeps one case's change from reaching the next.
        Job job = WctJob(kVariants[0]);
        c.change(job);
        wctt::ExpectRefused(std::move(job), c.message, 0, kMapBlock + 1);
    }
}

// One byte of socket 2's space page changed fails verify there alone.
TEST(MtkWctFmd4Job, ChangedSpacePageByteFailsVerifyOnThatSocketAlone) {
    // Only the FOTA layout has a space page. The changed byte, 268, is the first byte of its
    // stored sum.
    const Job plan = WctJob(kVariants[3]);
    sj::RigJob job;
    for (const auto& [name, value] : plan.settings)
        if (name != "Bad block handling type") job.Host().SettingSet(name, value.value);
    job.Start(178, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    // Verify has to pass once here, so that the later failure can only come from the changed byte.
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    // Block 4 is bad: partition 1 on block 5; page 1, byte 268.
    alone::ExpectChangedByteFailsVerifyAlone(job, {2, 5, 1, 268}, [&] { job.Verify(); });
}
