// What a partitioned job should leave on the simulated devices, worked out
// from the placement rules alone (never from a scheme's maps): which device
// block holds which image block in each socket, which blocks the host's
// program flag keeps, and checks that read the devices back.
//
// A partition is a device block range Start..End (inclusive) of which the
// first Length logical blocks carry image data; Start 0xFFFFFFFF marks a
// partition not in use. With a data offset of D blocks the data of a
// partition are image blocks D + Start .. D + Start + Length - 1. In every
// socket, data block k of a partition lands on the (k + 1)-th block at or
// above Start that the socket does not have bad.
//
// Header only: the support library goes into every test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/NthGood.h"

namespace e2e {

constexpr uint32_t kNotInUse = 0xFFFFFFFFu;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kPageBytes = 2048 + 64;
constexpr uint32_t kMainBytes = 2048;
constexpr size_t kBlockBytes = size_t(kPagesPerBlock) * kPageBytes;

struct Partition {
    uint32_t start = kNotInUse;
    uint32_t end = kNotInUse;
    uint32_t length = 0;
    bool Used() const { return start != kNotInUse; }
};

// The Start, End and Length settings of `count` partitions, named
// "<prefix> Partition <n> Start" etc. with n counted from `firstNumber`;
// partitions beyond `parts` are set as not in use.
inline void PartitionSettingsSet(sim::runner::Job& job, const std::string& prefix,
                                 uint32_t firstNumber, uint32_t count,
                                 const std::vector<Partition>& parts) {
    for (uint32_t j = 0; j < count; ++j) {
        const Partition p = j < parts.size() ? parts[j] : Partition();
        const std::string base = prefix + " Partition " + std::to_string(j + firstNumber) + " ";
        job.Set(base + "Start", p.start);
        job.Set(base + "End", p.end);
        job.Set(base + "Length", p.length);
    }
}

// The (n + 1)-th block at or above `from` that is not in `bad`.
inline uint32_t NthGoodFrom(const std::vector<uint32_t>& bad, uint32_t from, uint32_t n) {
    return testsupport::NthGood(bad, n, UINT32_MAX, from);
}

// Device block -> image block of every data block of one socket.
inline std::map<uint32_t, uint32_t> ExpectedPlacement(const std::vector<Partition>& parts,
                                                      const std::vector<uint32_t>& bad,
                                                      uint32_t offsetBlocks = 0) {
    std::map<uint32_t, uint32_t> out;
    for (const Partition& p : parts) {
        if (!p.Used()) continue;
        for (uint32_t k = 0; k < p.length; ++k)
            out[NthGoodFrom(bad, p.start, k)] = offsetBlocks + p.start + k;
    }
    return out;
}

// Whether image block b is data of some partition in use.
inline bool IsDataBlock(const std::vector<Partition>& parts, uint32_t b,
                        uint32_t offsetBlocks = 0) {
    for (const Partition& p : parts) {
        if (!p.Used()) continue;
        const uint64_t first = uint64_t(offsetBlocks) + p.start;
        if (b >= first && b < first + p.length) return true;
    }
    return false;
}

// An image of `blocks` blocks whose every page differs from every other
// (block and page number in the first bytes, then a pattern), spare bytes
// erased.
inline std::vector<uint8_t> PatternImage(uint32_t blocks) {
    std::vector<uint8_t> img(size_t(blocks) * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
            uint8_t* d = &img[size_t(b) * kBlockBytes + size_t(p) * kPageBytes];
            uint32_t x = 0x9E3779B9u ^ (b << 8) ^ p;
            for (uint32_t i = 0; i < kMainBytes; ++i) {
                x = x * 1103515245u + 12345u;
                d[i] = static_cast<uint8_t>(x >> 16);
            }
            d[0] = static_cast<uint8_t>(b);
            d[1] = static_cast<uint8_t>(b >> 8);
            d[2] = static_cast<uint8_t>(p);
        }
    }
    return img;
}

// Image block b of img made the pattern's block 0 with b's number in the
// first two bytes of every page (a cheap block with data, told from others).
inline void PatternBlockFill(std::vector<uint8_t>& img, uint32_t b) {
    static const std::vector<uint8_t> one = PatternImage(1);
    std::copy(one.begin(), one.end(), img.begin() + ptrdiff_t(size_t(b) * kBlockBytes));
    for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
        uint8_t* d = &img[size_t(b) * kBlockBytes + size_t(p) * kPageBytes];
        d[0] = uint8_t(b);
        d[1] = uint8_t(b >> 8);
    }
}

inline bool Contains(const std::vector<std::string>& log, const std::string& needle) {
    for (const auto& e : log)
        if (e.find(needle) != std::string::npos) return true;
    return false;
}

inline std::string OpErrors(const sim::runner::JobResult& r) {
    std::string t;
    for (const auto& op : r.ops)
        if (op.raised || !op.passed)
            t += op.name + ": " + (op.raised ? op.error.Text() : "failed") + "\n";
    return t;
}

// The failure reports, the sockets' results and the event log, for a
// failure message.
inline std::string Describe(const sim::runner::JobResult& r) {
    std::string t;
    for (const auto& f : r.failReports) {
        t += "failure report op " + std::to_string(f.op) + " sockets";
        for (int s : f.sockets) t += " " + std::to_string(s);
        t += " address " + std::to_string(f.address) + " data " + std::to_string(f.data) + "\n";
    }
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        t += "socket " + std::to_string(s) + (r.sockets[s - 1].passed ? " passed\n" : " failed\n");
    for (const auto& e : r.eventLog) t += "log: " + e + (e.empty() || e.back() != '\n' ? "\n" : "");
    return t;
}

// Every device block of the socket: a placed block holds exactly its image
// block; every other block is as the job found it (erased, or a bad block
// with only its factory marks).
inline void ExpectDeviceHolds(sim::runner::JobRun& run, int socket,
                              const std::map<uint32_t, uint32_t>& placement,
                              const std::vector<uint8_t>& image) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    std::vector<uint8_t> got;
    const uint32_t blocks = run.DeviceBlocks();
    for (uint32_t b = 0; b < blocks; ++b) {
        auto it = placement.find(b);
        if (it == placement.end()) {
            ASSERT_FALSE(run.BlockWritten(socket, b)) << "device block " << b << " was written";
            continue;
        }
        run.BlockBytes(socket, b, got);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), image.begin() + it->second * kBlockBytes))
            << "device block " << b << " does not hold image block " << it->second;
    }
}

// A socket that took no part after power-up: nothing written anywhere.
inline void ExpectDeviceUntouched(sim::runner::JobRun& run, int socket) {
    ExpectDeviceHolds(run, socket, {}, {});
}

// The host's program flags as the operator sees them after the job: 1
// exactly for the blocks `keep` answers true for, 0 elsewhere.
template <typename Keep>
void ExpectProgramFlags(sim::runner::JobRun& run, Keep keep) {
    sim::SimHost& host = run.Plat().Host();
    const uint32_t blocks = run.DeviceBlocks();
    for (uint32_t b = 0; b < blocks; ++b) {
        const int want = keep(b) ? 1 : 0;
        ASSERT_EQ(host.FlagCommittedGet(1, b), want) << "program flag of block " << b;
        ASSERT_EQ(host.FlagGet(1, b), want) << "working program flag of block " << b;
    }
}

// Nothing reached a device and no flag changed: what a job refused at
// Initialize must leave.
inline void ExpectNothingWritten(sim::runner::JobRun& run, uint32_t imageBlocks) {
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        const sim::NandDevice& d = run.Device(s);
        EXPECT_EQ(d.Stats().programs, 0u) << "socket " << s;
        EXPECT_EQ(d.Stats().erases, 0u) << "socket " << s;
    }
    sim::SimHost& host = run.Plat().Host();
    EXPECT_EQ(host.FlagsUpdateCount(), 0u);
    for (uint32_t b = 0; b < run.DeviceBlocks(); ++b) {
        // The host's own flags: the image's blocks to program, every block
        // to erase.
        ASSERT_EQ(host.FlagGet(1, b), b < imageBlocks ? 1 : 0) << "program flag of block " << b;
        ASSERT_EQ(host.FlagGet(0, b), 1) << "erase flag of block " << b;
    }
}

}  // namespace e2e
