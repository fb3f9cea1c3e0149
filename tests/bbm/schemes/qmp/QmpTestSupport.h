// Helpers of the multi-partition scheme tests: partition layouts as job
// settings, and an independent model of where each logical block should land.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/host/SimHost.h"
#include "tests/support/SchemeFixture.h"

namespace qmptest {

constexpr uint32_t kUnused = 0xFFFFFFFFu;

struct Part {
    uint32_t start;
    uint32_t end;
    uint32_t length;
};

// Writes the Start, End and Length settings of partitions 1 to count: the
// given ones first, the rest not in use.
inline void LayoutSet(testsupport::SchemeFixture& fx, const std::vector<Part>& parts,
                      uint32_t count = 16, const std::string& prefix = "QMP") {
    for (uint32_t j = 0; j < count; ++j) {
        const Part p = j < parts.size() ? parts[j] : Part{kUnused, kUnused, 0};
        const std::string base = prefix + " Partition " + std::to_string(j + 1) + " ";
        fx.Set(base + "Start", p.start);
        fx.Set(base + "End", p.end);
        fx.Set(base + "Length", p.length);
    }
}

// Writes the Start, End and Length settings of a layout whose settings are
// numbered from 0 ("QMP Partition 0 Start" ...), count partitions in all
// (the rest not in use), and "QMP Max Partitions" = count.
inline void LayoutSetFrom0(testsupport::SchemeFixture& fx, const std::vector<Part>& parts,
                           uint32_t count) {
    fx.Set("QMP Max Partitions", count);
    for (uint32_t j = 0; j < count; ++j) {
        const Part p = j < parts.size() ? parts[j] : Part{kUnused, kUnused, 0};
        const std::string base = "QMP Partition " + std::to_string(j) + " ";
        fx.Set(base + "Start", p.start);
        fx.Set(base + "End", p.end);
        fx.Set(base + "Length", p.length);
    }
}

// Where the model puts logical block k of a socket with the given bad blocks:
// inside its partition, the (k - Start + 1)-th block at or above Start that
// is not bad. kUnused outside every partition's [Start, End].
inline uint32_t ModelPhysical(const std::vector<Part>& parts, const std::set<uint32_t>& bad,
                              uint32_t k) {
    for (const Part& p : parts) {
        if (p.start == kUnused || k < p.start || k > p.end) continue;
        uint32_t good = 0;
        for (uint32_t b = p.start;; ++b) {
            if (bad.count(b)) continue;
            if (good == k - p.start) return b;
            ++good;
        }
    }
    return kUnused;
}

// The logical blocks that carry image data.
inline bool ModelIsData(const std::vector<Part>& parts, uint32_t k) {
    for (const Part& p : parts)
        if (p.start != kUnused && k >= p.start && k < p.start + p.length) return true;
    return false;
}

// Blocks whose taken-over program flag is 0.
inline std::set<uint32_t> FlaggedOff(const sim::SimHost& host, uint32_t blocks) {
    std::set<uint32_t> off;
    for (uint32_t b = 0; b < blocks; ++b)
        if (host.FlagCommittedGet(1, b) == 0) off.insert(b);
    return off;
}

// Whether the host saw nothing of a scheme's Initialize beyond reading
// settings: no working or taken-over flag changed from what the image gave,
// no update, no host memory held.
inline ::testing::AssertionResult NothingWritten(testsupport::SchemeFixture& fx,
                                                 uint32_t imageBlocks, uint64_t memBefore) {
    const sim::SimHost& host = fx.Host();
    if (host.FlagsUpdateCount() != 0)
        return ::testing::AssertionFailure() << host.FlagsUpdateCount() << " flag updates";
    for (uint32_t b = 0; b < fx.geometry.dev_blocks; ++b) {
        const int want = b < imageBlocks ? 1 : 0;
        if (host.FlagGet(1, b) != want || host.FlagCommittedGet(1, b) != want)
            return ::testing::AssertionFailure() << "flag of block " << b << " changed";
    }
    if (host.MemBlocksInUse() != memBefore)
        return ::testing::AssertionFailure()
               << host.MemBlocksInUse() - memBefore << " host memory blocks held";
    return ::testing::AssertionSuccess();
}

inline std::set<uint32_t> Range(uint32_t first, uint32_t last) {
    std::set<uint32_t> r;
    for (uint32_t b = first; b <= last; ++b) r.insert(b);
    return r;
}

inline std::set<uint32_t> Union(std::initializer_list<std::set<uint32_t>> sets) {
    std::set<uint32_t> r;
    for (const auto& s : sets) r.insert(s.begin(), s.end());
    return r;
}

}  // namespace qmptest
