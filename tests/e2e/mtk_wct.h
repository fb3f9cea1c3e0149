// What the WCT schemes must leave on a device with the FMD5 engine, worked
// out in the test from the layout rules: the code partitions placed by the
// image's physical block list, the file-system groups with their
// (block << 8 | group byte) lists and replacement records, the table blocks
// from the top of each list, and the WCT spare layouts.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"

namespace wctt {

struct WPart {
    uint32_t start, size, attr, max;
};

struct GroupDef {
    uint32_t headerBlock, lead, groupBytes, data, reserved, tableBytes;
    std::vector<uint32_t> entries;  // block << 8 | group byte
};
inline uint32_t TableOf(const GroupDef& g) { return g.headerBlock + g.lead; }

// Two groups on a 12-block file-system disk from block 16: group 0 with a
// leading block, two group bytes and four data blocks; group 1 with five.
inline const std::vector<GroupDef>& Groups() {
    static const std::vector<GroupDef> groups = {
        {16,
         1,
         2,
         4,
         4,
         1024,
         {60 << 8, 61 << 8 | 1, 62 << 8, 63 << 8 | 1, 64 << 8, 65 << 8 | 1, 66 << 8, 67 << 8 | 1,
          68 << 8 | 1, 69 << 8}},
        {22,
         0,
         1,
         5,
         5,
         1024,
         {80 << 8, 81 << 8, 82 << 8, 83 << 8, 84 << 8, 85 << 8, 86 << 8, 87 << 8}},
    };
    return groups;
}

constexpr uint32_t kListBlock = 12;  // the code list: its count, then blocks 0, 1, 2 ...
constexpr uint32_t kCodeListLen = 48;
constexpr uint32_t kImageBlocks = 28;

inline std::vector<uint8_t> Fmd5Image(uint32_t seed) {
    std::vector<uint8_t> v = sj::PatternImage(kImageBlocks, seed, {0, 1});
    uint8_t* list = sj::PageAt(v, kListBlock, 0);
    sj::PutLE32(list, kCodeListLen);
    for (uint32_t i = 0; i < kCodeListLen; ++i) sj::PutLE32(list + 4 + 4 * i, i);
    for (const GroupDef& g : Groups()) {
        uint8_t* h = sj::PageAt(v, g.headerBlock, 0);
        const uint32_t words[8] = {
            g.lead, g.groupBytes, uint32_t(g.entries.size()), g.data, 0, g.reserved,
            0,      g.tableBytes};
        for (int w = 0; w < 8; ++w) sj::PutLE32(h + 4 * w, words[w]);
        for (size_t e = 0; e < g.entries.size(); ++e) sj::PutLE32(h + 48 + 4 * e, g.entries[e]);
    }
    return v;
}

struct Record {
    uint32_t group, j, g, slot;
};
struct Placement {
    std::vector<uint32_t> phys = std::vector<uint32_t>(kImageBlocks, mtkt::kNotUsed);
    std::vector<uint32_t> index = std::vector<uint32_t>(kImageBlocks, mtkt::kNotUsed);
    std::vector<Record> records;
};

// n code partitions (partition 0 of two blocks from block 0); rotate: the
// revision's attribute 0x40 moves a partition's first placement to its end.
inline Placement Place(const std::vector<WPart>& parts, uint32_t n,
                       const std::vector<uint32_t>& bad, bool rotate) {
    Placement pl;
    for (uint32_t i = 0; i < parts[0].size; ++i) pl.phys[i] = sj::NthGood(bad, i);
    uint32_t idx = pl.phys[parts[0].size - 1] + 1;
    for (uint32_t k = 1; k < n; ++k) {
        const WPart& prev = parts[k - 1];
        if (k >= 2 && prev.max != 0) idx = pl.index[prev.start] + prev.max;
        if (parts[3].start == prev.start + prev.size) idx += 5;
        const WPart& p = parts[k];
        for (uint32_t j = p.start; j < p.start + p.size; ++j) {
            while (sj::IsBad(bad, idx)) ++idx;
            pl.phys[j] = idx;
            pl.index[j] = idx++;
        }
        if (rotate && (p.attr & 0x40) && p.size > 1) {
            const uint32_t ph = pl.phys[p.start], ix = pl.index[p.start];
            for (uint32_t j = p.start; j + 1 < p.start + p.size; ++j) {
                pl.phys[j] = pl.phys[j + 1];
                pl.index[j] = pl.index[j + 1];
            }
            pl.phys[p.start + p.size - 1] = ph;
            pl.index[p.start + p.size - 1] = ix;
        }
    }
    for (uint32_t gc = 0; gc < Groups().size(); ++gc) {
        const GroupDef& g = Groups()[gc];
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

// The WCT spare layouts of a 2 KB page; file-system pages carry the value
// only with FMD4 (withValue).
inline void Spare(uint32_t ecc, sj::Page& pg, bool fsPage, bool withValue = false,
                  uint32_t value = 0) {
    uint8_t* spare = pg.data() + 2048;
    if (ecc == 2) {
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
    if (withValue) sj::PutLE32(spare + 4, value);
    for (int i = 0; i < 4; ++i) ecc::GetECCVal(pg.data() + 512 * i, spare + 8 + 16 * i);
}

// The boot page: records XORed with the ex-header, the blocks of logical
// 1 .. 6 below partition 1.
inline sj::Page BootPage(const std::vector<uint8_t>& img, const Placement& pl,
                         const std::vector<uint8_t>& ex, uint32_t start1, uint32_t ecc) {
    sj::Page boot = sj::PageCopy(img, 0, 0);
    uint32_t x = 0;
    for (int w = 0; w < 32; ++w) x ^= sj::GetLE32(&ex[4 * w]);
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t* rec = &boot[64 * k];
        sj::PutLE32(rec + 24, sj::GetLE32(rec + 24) ^ x);
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t p = j < start1 ? pl.phys[j] : 0;
            rec[50 + 2 * (j - 1)] = uint8_t(p);
            rec[51 + 2 * (j - 1)] = uint8_t(p >> 8);
        }
    }
    Spare(ecc, boot, false);
    return boot;
}

// The groups' mapping table pages (page 0 of each table block).
inline void MappingTables(sj::DeviceExpect& e, const std::vector<uint8_t>& img, const Placement& pl,
                          uint32_t ecc) {
    for (uint32_t gc = 0; gc < Groups().size(); ++gc) {
        const GroupDef& g = Groups()[gc];
        sj::Page t = sj::PageCopy(img, TableOf(g), 0);
        for (const Record& r : pl.records) {
            if (r.group != gc) continue;
            t[2 * r.j] = uint8_t(r.slot);
            t[2 * r.j + 1] = uint8_t(r.slot >> 8);
            t[g.tableBytes - 16 + 2 * r.g] = uint8_t(r.slot + 1);
            t[g.tableBytes - 15 + 2 * r.g] = uint8_t((r.slot + 1) >> 8);
        }
        Spare(ecc, t, true);
        e.PageIs(pl.phys[TableOf(g)], 0, t);
    }
}

// The space page's 12-byte entry of partition p.
inline void SpaceEntry(uint8_t* entry, const WPart& p, const Placement& pl) {
    const uint32_t first = pl.index[p.start], last = pl.index[p.start + p.size - 1];
    sj::PutLE32(entry, first);
    sj::PutLE32(entry + 4, last);
    sj::PutLE32(entry + 8, p.max != 0 ? first + p.max - 1 : last);
}

inline void SpaceSum(sj::Page& space) {
    std::memset(&space[192], 0x00, 76);
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += sj::GetLE32(&space[4 * w]);
    sj::PutLE32(&space[268], sum);
}

inline void Tag(uint8_t* entry, uint32_t attr) {
    if (attr & 1) {
        std::memcpy(entry + 12, "ENFB", 4);
    } else if (attr & 2) {
        std::memcpy(entry + 12, "RESB", 4);
    }
}

inline void PartsSet(sim::runner::Job& job, const std::vector<WPart>& parts) {
    job.Set("Max Partitions", uint32_t(parts.size()));
    for (uint32_t i = 0; i < parts.size(); ++i) {
        const std::string base = "MTK Partition " + std::to_string(i) + " ";
        job.Set(base + "Start", parts[i].start);
        job.Set(base + "Size", parts[i].size);
        job.Set(base + "Attribute", parts[i].attr);
        job.Set(base + "Max Blks", parts[i].max);
    }
}

// Runs the job: every socket's device holds what expected(socket) says, and
// the read gives the image blocks back.
inline void ExpectJobLayout(sim::runner::Job job,
                            const std::function<sj::DeviceExpect(int socket)>& expected,
                            const std::vector<uint32_t>& readBlocks) {
    const std::vector<uint8_t> img = job.image;
    sim::runner::JobRun run(std::move(job));
    const sim::runner::JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), expected(s)));
    }
    for (uint32_t b : readBlocks) {
        const size_t at = size_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(std::equal(img.begin() + at, img.begin() + at + sj::kBlockBytes,
                               r.readData.begin() + at))
            << "image block " << b;
    }
}

// The bytes of every 16-bit pair exchanged.
inline void Swap16(std::vector<uint8_t>& v) {
    for (size_t i = 0; i + 1 < v.size(); i += 2) std::swap(v[i], v[i + 1]);
}

// The job on the rig's 16-bit device of the same page bytes (1024 + 32
// words). The plan's image and pictures are the target's view, which reads
// each bus word low byte first; the image holds each word high byte first,
// so the job's image is the plan's swapped in pairs, and each device must
// hold the picture's pages swapped the same way (the factory's marks a
// whole spare word of 0x00). Program, verify and read pass on the page path
// given.
inline void ExpectJobLayout16(const sim::runner::Job& plan,
                              const std::function<sj::DeviceExpect(int socket)>& expected,
                              const std::vector<uint32_t>& readBlocks,
                              const sj::PagePath& path = sj::kPagePaths[0]) {
    sj::RigJob job(path, true);
    uint32_t id = 0;
    for (const auto& [name, value] : plan.settings) {
        if (name == "Bad block handling type") {
            id = value.value;
        } else {
            job.Host().SettingSet(name, value.value);
        }
    }
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        for (uint32_t b : plan.factoryBad[s - 1]) job.Device(s).FactoryBadSet(b);
    std::vector<uint8_t> img = plan.image;
    Swap16(img);
    job.Start(id, img);
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    std::vector<uint8_t> back;
    ASSERT_EQ(job.Read(back), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s) + ", 16-bit");
        sj::DeviceExpect e = expected(s);
        for (auto& [row, page] : e.rows) Swap16(page);
        for (uint32_t b : plan.factoryBad[s - 1]) e.MarksAt(b, {{0, 0x00}, {1, 0x00}});
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), e));
    }
    for (uint32_t b : readBlocks) {
        const size_t at = size_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(
            std::equal(img.begin() + at, img.begin() + at + sj::kBlockBytes, back.begin() + at))
            << "image block " << b;
    }
}

// Runs the job: Initialize refuses it with 553, the text (and the line when
// not 0), and nothing is written or flagged.
inline void ExpectRefused(sim::runner::Job job, const char* message, uint16_t line,
                          uint32_t imageBlocks) {
    sim::runner::JobRun run(std::move(job));
    const sim::runner::JobResult& r = run.Run();
    ASSERT_FALSE(r.ops.empty());
    EXPECT_TRUE(r.ops.front().raised);
    EXPECT_EQ(r.ops.front().error.code, host_error::kSetting);
    if (line != 0) {
        EXPECT_EQ(r.ops.front().error.line, line);
    }
    EXPECT_EQ(r.ops.front().error.message, message);
    e2e::ExpectNothingWritten(run, imageBlocks);
}

}  // namespace wctt
