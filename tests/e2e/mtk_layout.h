// What the MediaTek partition schemes must leave on a device, worked out in
// the test from the layout rules: the code area's skip placement, the
// file-system regions (pattern block = a region's first good block, data
// blocks by the image's list), the partition settings of a job, and the
// spare layouts computed with the codec library's codes.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "sim/runner/Job.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

namespace mtkt {

constexpr uint32_t kNotUsed = 0xFFFFFFFFu;

// The pages (block:page, at most a few) of socket s's device that differ
// between two jobs' devices, leaving out one block (kNotUsed: none): empty
// when they are byte for byte the same.
inline std::string DeviceDifference(sim::runner::JobRun& a, sim::runner::JobRun& b, int s,
                                    uint32_t skip = kNotUsed) {
    const sim::NandDevice& da = a.Device(s);
    const sim::NandDevice& db = b.Device(s);
    const uint32_t ppb = da.Config().pagesPerBlock;
    std::string out;
    for (uint32_t row = 0; row < da.Config().blocks * ppb; ++row) {
        if (row / ppb == skip || (!da.PageWritten(row) && !db.PageWritten(row))) continue;
        if (da.PageGet(row) == db.PageGet(row)) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(row / ppb) + ":" + std::to_string(row % ppb);
        if (out.size() > 200) break;
    }
    return out;
}

// A second job on the devices `first` left, each socket given the new
// factory mark of `newMark` (0: none), against a fresh job with the union of
// the marks: the same bad blocks found, and every device byte-equal to the
// fresh job's but for the newly marked block (which keeps the first job's
// data); a socket without a new mark equal to the first job's devices.
inline void ExpectNewMarksAsFresh(sim::runner::Job again, sim::runner::Job fresh,
                                  sim::runner::JobRun& first,
                                  const std::array<uint32_t, sim::runner::kSockets>& newMark) {
    for (int s = 0; s < sim::runner::kSockets; ++s) {
        if (newMark[s] == 0) continue;
        again.factoryBad[s] = {newMark[s]};
        fresh.factoryBad[s].push_back(newMark[s]);
        std::sort(fresh.factoryBad[s].begin(), fresh.factoryBad[s].end());
    }
    sim::runner::JobRun second(std::move(again));
    const sim::runner::JobResult& r = second.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    sim::runner::JobRun model(std::move(fresh));
    ASSERT_EQ(model.Run().ExitStatus(), 0) << e2e::Describe(model.Result());
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const uint32_t mark = newMark[s - 1];
        EXPECT_EQ(r.sockets[s - 1].detectedBad, model.Result().sockets[s - 1].detectedBad);
        EXPECT_EQ(
            DeviceDifference(second, mark != 0 ? model : first, s, mark != 0 ? mark : kNotUsed),
            "");
    }
}

struct Part {
    uint32_t start = kNotUsed;
    uint32_t size = 0;
    uint32_t codeFlag = 2;
    uint32_t flag = 0;       // MFlag / MRFlag
    uint32_t maxBlocks = 0;  // "Max blocks"
};

// The 16 partitions' settings; fourth = "MFlag" or "MRFlag".
inline void PartsSet(sim::runner::Job& job, const std::vector<Part>& parts, const char* fourth,
                     bool maxBlocks) {
    for (uint32_t j = 0; j < 16; ++j) {
        const Part p = j < parts.size() ? parts[j] : Part();
        const std::string base = "MTK Partition " + std::to_string(j + 1) + " ";
        job.Set(base + "Start", p.start);
        job.Set(base + "Size", p.size);
        job.Set(base + "CodeFlag", p.codeFlag);
        job.Set(base + fourth, p.flag);
        if (maxBlocks) job.Set(base + "Max blocks", p.maxBlocks);
    }
}

// The file-system area of a socket: where every logical block of it lands.
struct FsPlacement {
    std::vector<uint32_t> badInRegion;
    std::vector<uint32_t> pattern;  // physical block of each region's pattern block
    std::vector<uint32_t> data;     // physical block of each data block
};

inline FsPlacement FsPlace(const std::vector<uint32_t>& bad, uint32_t fsStart, uint32_t regions,
                           const std::vector<uint32_t>& list) {
    FsPlacement f;
    std::vector<uint32_t> usable;
    uint32_t sum = 0;
    for (uint32_t r = 0; r < regions; ++r) {
        uint32_t n = 0;
        for (uint32_t b : bad)
            if (b >= fsStart + 256 * r && b < fsStart + 256 * (r + 1)) ++n;
        f.badInRegion.push_back(n);
        sum += 244 - n;
        usable.push_back(sum);
        f.pattern.push_back(sj::NthGood(bad, 0, fsStart + 256 * r));
    }
    std::vector<uint32_t> taken(regions, 0);
    for (uint32_t v : list) {
        uint32_t j = 0;
        while (usable[j] <= v) ++j;
        f.data.push_back(sj::NthGood(bad, ++taken[j], fsStart + 256 * j));
    }
    return f;
}

// Version-1 spare layout of a 2 KB page.
inline void SpareV1(sj::Page& pg, bool fsPage, uint32_t value) {
    uint8_t* spare = pg.data() + 2048;
    if (fsPage) {
        sj::PutLE32(spare + 4, value);
        ecc::GetECCVal(pg.data(), spare + 8);
        ecc::GetECCVal(pg.data() + 512, spare + 24);
        return;
    }
    for (int i = 0; i < 4; ++i) ecc::GetECCVal(pg.data() + 512 * i, spare + 44 + 4 * i);
    uint32_t sum = 0;
    for (int w = 0; w < 31; ++w) sum += uint32_t(spare[2 * w] | spare[2 * w + 1] << 8);
    spare[62] = uint8_t(sum);
    spare[63] = uint8_t(sum >> 8);
}

// Ver2 spare layout of a 2 KB page (FDM 4.5: sectors 0 and 1 on file-system pages).
inline void SpareV2(sj::Page& pg, bool fsPage) {
    uint8_t* spare = pg.data() + 2048;
    const int sectors = fsPage ? 2 : 4;
    for (int i = 0; i < sectors; ++i) {
        const int d = 8 + 16 * i;
        ecc::make_ecc_256_ECC2(spare + d, pg.data() + 512 * i);
        ecc::make_ecc_256_ECC2(spare + d + 3, pg.data() + 512 * i + 256);
        if (fsPage) ecc::make_ecc_8_ECC2(spare + d + 6, spare + d - 8);
    }
}

// The image's file-system list block: entry l little-endian at 4 l, the
// rest of the block as the pattern made it.
inline void ListWrite(std::vector<uint8_t>& img, uint32_t block,
                      const std::vector<uint32_t>& list) {
    uint8_t* at = sj::PageAt(img, block, 0);
    for (size_t l = 0; l < list.size(); ++l) sj::PutLE32(at + 4 * l, list[l]);
}

}  // namespace mtkt
