// "MTK WCT/SE2/CS5 Style" (178), the ex-header layout (Feature set 1) with
// the FMD5 engine, whole jobs: code partitions placed by the image's
// physical block list (five entries left free before partition 3, a fixed
// extent, a U-image last), the file-system partition's groups with their
// (block << 8 | group byte) lists, bad data blocks replaced from the
// group's reserved entries and recorded in the group's mapping table page,
// the table block from the top of the list. Pages write list positions, not
// blocks; the boot records are XORed with the socket's ex-header.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

using namespace sim::runner;

namespace {

struct WPart {
    uint32_t start, size, attr, max;
};
const std::vector<WPart> kParts = {
    {0, 2, 0, 0},     {2, 2, 0, 0},  {4, 1, 0, 0},   {5, 2, 2, 0},
    {7, 3, 0x21, 6}, {10, 2, 0x10, 0}, {16, 12, 4, 0}};
constexpr uint32_t kN = 6;  // code partitions
constexpr uint32_t kExBlock0 = 1, kExBlock1 = 3, kExAddr = 2000;
constexpr uint32_t kListBlock = 12;
constexpr uint32_t kCodeListLen = 48;  // physical blocks 0 .. 47
constexpr uint32_t kImageBlocks = 28;

struct GroupDef {
    uint32_t headerBlock, lead, groupBytes, data, reserved, tableBytes;
    std::vector<uint32_t> entries;  // block << 8 | group byte
};
const std::vector<GroupDef> kGroups = {
    {16, 1, 2, 4, 4, 1024,
     {60 << 8, 61 << 8 | 1, 62 << 8, 63 << 8 | 1, 64 << 8, 65 << 8 | 1, 66 << 8, 67 << 8 | 1,
      68 << 8 | 1, 69 << 8}},
    {22, 0, 1, 5, 5, 1024,
     {80 << 8, 81 << 8, 82 << 8, 83 << 8, 84 << 8, 85 << 8, 86 << 8, 87 << 8}},
};
uint32_t TableOf(const GroupDef& g) { return g.headerBlock + g.lead; }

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
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v = sj::PatternImage(kImageBlocks, 185);
        uint8_t* list = sj::PageAt(v, kListBlock, 0);
        sj::PutLE32(list, kCodeListLen);
        for (uint32_t i = 0; i < kCodeListLen; ++i) sj::PutLE32(list + 4 + 4 * i, i);
        for (const GroupDef& g : kGroups) {
            uint8_t* h = sj::PageAt(v, g.headerBlock, 0);
            const uint32_t words[8] = {g.lead, g.groupBytes, uint32_t(g.entries.size()), g.data,
                                       0, g.reserved, 0, g.tableBytes};
            for (int w = 0; w < 8; ++w) sj::PutLE32(h + 4 * w, words[w]);
            for (size_t e = 0; e < g.entries.size(); ++e) sj::PutLE32(h + 48 + 4 * e, g.entries[e]);
        }
        return v;
    }();
    return img;
}

struct Record {
    uint32_t group, j, g, slot;
};
struct Placement {
    std::vector<uint32_t> phys = std::vector<uint32_t>(kImageBlocks, mtkt::kNotUsed);
    std::vector<uint32_t> index = std::vector<uint32_t>(kImageBlocks, mtkt::kNotUsed);
    std::vector<Record> records;
};

Placement Place(const std::vector<uint32_t>& bad) {
    Placement pl;
    for (uint32_t i = 0; i < 2; ++i) pl.phys[i] = sj::NthGood(bad, i);
    uint32_t idx = pl.phys[1] + 1;  // the code list is 0, 1, 2 ...
    for (uint32_t k = 1; k < kN; ++k) {
        const WPart& prev = kParts[k - 1];
        if (k >= 2 && prev.max != 0) idx = pl.index[prev.start] + prev.max;
        if (kParts[3].start == prev.start + prev.size) idx += 5;
        for (uint32_t j = kParts[k].start; j < kParts[k].start + kParts[k].size; ++j) {
            while (sj::IsBad(bad, idx)) ++idx;
            pl.phys[j] = idx;
            pl.index[j] = idx++;
        }
    }
    for (uint32_t gc = 0; gc < kGroups.size(); ++gc) {
        const GroupDef& g = kGroups[gc];
        std::vector<uint32_t> t(g.groupBytes, g.reserved);
        for (uint32_t j = 0; j < g.data; ++j) {
            uint32_t p = g.entries[j] >> 8;
            const uint32_t gb = g.entries[j] & 0xFF;
            while (sj::IsBad(bad, p)) {
                while ((g.entries[t[gb]] & 0xFF) != gb) ++t[gb];
                p = g.entries[t[gb]] >> 8;
                pl.records.push_back({gc, j, gb, t[gb] / g.groupBytes});
                ++t[gb];
            }
            pl.phys[TableOf(g) + 1 + j] = p;
        }
        for (uint32_t e = uint32_t(g.entries.size()); e-- > t[0];) {
            if (sj::IsBad(bad, g.entries[e] >> 8) || (g.entries[e] & 0xFF) != 0) continue;
            pl.phys[TableOf(g)] = g.entries[e] >> 8;
            break;
        }
    }
    return pl;
}

void Spare(const Variant& v, sj::Page& pg, bool fsPage) {
    uint8_t* spare = pg.data() + 2048;
    if (v.ecc == 2) {
        for (int i = 0; i < 4; ++i) {
            const int d = 8 + 16 * i;
            ecc::make_ecc_256_ECC2(spare + d, pg.data() + 512 * i);
            ecc::make_ecc_256_ECC2(spare + d + 3, pg.data() + 512 * i + 256);
            if (fsPage) ecc::make_ecc_8_ECC2(spare + d + 6, spare + d - 8);
        }
        return;
    }
    if (!fsPage) {
        mtkt::SpareV1(pg, false, 0);
        return;
    }
    for (int i = 0; i < 4; ++i) ecc::GetECCVal(pg.data() + 512 * i, spare + 8 + 16 * i);
}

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

    sj::Page boot = sj::PageCopy(img, 0, 0);
    uint32_t x = 0;
    for (int w = 0; w < 32; ++w) x ^= sj::GetLE32(&ex[4 * w]);
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t* rec = &boot[64 * k];
        sj::PutLE32(rec + 24, sj::GetLE32(rec + 24) ^ x);
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t p = j < kParts[1].start ? pl.phys[j] : 0;
            rec[50 + 2 * (j - 1)] = uint8_t(p);
            rec[51 + 2 * (j - 1)] = uint8_t(p >> 8);
        }
    }
    Spare(v, boot, false);
    e.PageIs(pl.phys[0], 0, boot);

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
        if (i >= kN - 1) continue;
        const WPart& p = kParts[i];
        const uint32_t first = pl.index[p.start], last = pl.index[p.start + p.size - 1];
        sj::PutLE32(entry, first);
        sj::PutLE32(entry + 4, last);
        sj::PutLE32(entry + 8, p.max != 0 ? first + p.max - 1 : last);
    }
    sj::PutLE32(&space[128], pl.index[kParts[5].start]);
    sj::PutLE32(&space[132], pl.index[kParts[5].start + 1]);
    std::memset(&space[136], 0xFF, 8);
    std::memset(&space[192], 0x00, 76);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += sj::GetLE32(&space[4 * w]);
    sj::PutLE32(&space[268], sum);
    Spare(v, space, false);
    e.PageIs(fota, 1, space);

    sj::Page list = sj::PageCopy(img, kParts[2].start, 2);
    for (uint32_t i = 2; i < 12; ++i) {
        uint8_t* entry = &list[16 * (i - 2)];
        sj::PutLE32(entry + 8, i == 2 || i >= kN - 1 ? 0 : pl.index[kParts[i].start]);
        const uint32_t attr = i < kParts.size() ? kParts[i].attr : 0;
        if (attr & 1) {
            std::memcpy(entry + 12, "ENFB", 4);
        } else if (attr & 2) {
            std::memcpy(entry + 12, "RESB", 4);
        }
    }
    sj::PutLE32(&list[160], kN - 3);
    Spare(v, list, false);
    e.PageIs(fota, 2, list);

    // Partition 4's table starts on page 1 (attribute 0x20).
    sj::Page table = sj::PageCopy(img, kParts[4].start, 1);
    for (uint32_t i = 0; i < 3; ++i) sj::PutLE32(&table[4 * i], pl.index[kParts[4].start + 1 + i]);
    Spare(v, table, false);
    e.PageIs(pl.phys[kParts[4].start], 1, table);

    for (uint32_t gc = 0; gc < kGroups.size(); ++gc) {
        const GroupDef& g = kGroups[gc];
        sj::Page t = sj::PageCopy(img, TableOf(g), 0);
        for (const Record& r : pl.records) {
            if (r.group != gc) continue;
            t[2 * r.j] = uint8_t(r.slot);
            t[2 * r.j + 1] = uint8_t(r.slot >> 8);
            t[g.tableBytes - 16 + 2 * r.g] = uint8_t(r.slot + 1);
            t[g.tableBytes - 15 + 2 * r.g] = uint8_t((r.slot + 1) >> 8);
        }
        Spare(v, t, true);
        e.PageIs(pl.phys[TableOf(g)], 0, t);
    }
    return e;
}

Job WctJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", 178);
    job.Set("Max Partitions", uint32_t(kParts.size()));
    for (uint32_t i = 0; i < kParts.size(); ++i) {
        const std::string base = "MTK Partition " + std::to_string(i) + " ";
        job.Set(base + "Start", kParts[i].start);
        job.Set(base + "Size", kParts[i].size);
        job.Set(base + "Attribute", kParts[i].attr);
        job.Set(base + "Max Blks", kParts[i].max);
    }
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
        JobRun run(WctJob(v));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
        }
        for (uint32_t b : {5u, 19u, 25u}) {
            const size_t at = size_t(b) * sj::kBlockBytes;
            EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                                   r.readData.begin() + at))
                << "image block " << b;
        }
    }
}

// A socket that cannot place a group's table block fails alone: socket 4's
// group-1 data block takes the entry below the two highest, both bad.
TEST(MtkWctFmd5Job, NoTableBlockFailsThatSocketAlone) {
    Job job = WctJob(kVariants[0]);
    job.factoryBad[3] = {80, 86, 87};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    EXPECT_TRUE(e2e::Contains(r.eventLog,
                              "Found too many bad blocks on DUT4, Can not allocate FS remap block"));
    for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(r.SocketPassed(s), s != 4) << "socket " << s;
    for (int s = 1; s <= 3; ++s)
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(kVariants[0], kBad[s - 1])));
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
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        EXPECT_TRUE(r.ops.front().raised);
        EXPECT_EQ(r.ops.front().error.code, 553u);
        EXPECT_EQ(r.ops.front().error.message, c.message);
        e2e::ExpectNothingWritten(run, kImageBlocks);
    }
}
