// What the whole-job tests of the MTD-style table schemes share: the layout
// (two image partitions and the table partition at the top of the device),
// each socket's bad blocks, each scheme's table page from the layout's
// rules, the image, the job and the device each socket must hold.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/ReedSolomon.h"
#include "sim/host/SimHost.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SecondJob.h"

namespace mtdtables {

using namespace sim::runner;
using e2e::Partition;

constexpr uint32_t kDev = sj::kDevBlocks;

// Two image partitions with a gap between them and the table partition:
// the top three blocks are programmed (main table, mirror, one image block).
inline const std::vector<Partition> kLayout = {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}};

// Bad blocks: among the data, on the main table's first choice, on the
// mirror's, and a socket without any.
inline const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},     // socket 1: data, the main table's first choice
    {14, 2046},    // socket 2: data, the mirror's first choice
    {},            // socket 3: none
    {5, 6, 2045},  // socket 4: a run in the data, the image block of the table partition
}};

// How a scheme composes its table page, from the layout's rules.
struct Variant {
    const char* what;
    uint32_t id;
    // The table page of a socket with these bad blocks (main or mirror),
    // given the image's page 0 of the table block.
    std::function<sj::Page(const uint8_t* imagePage, const std::vector<uint32_t>& bad, bool main)>
        page;
};

inline const uint8_t kMain[4] = {0x42, 0x62, 0x74, 0x30};
inline const uint8_t kMirror[4] = {0x31, 0x74, 0x62, 0x42};

// 0xFF with the two bits of every bad block cleared.
inline sj::Page TableBits(const std::vector<uint32_t>& bad) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    return pg;
}

inline const Variant kVariants[] = {
    {"Xilinx: signature at spare 8, version at spare 12, a 3-byte code per chunk at spare 52", 289,
     [](const uint8_t*, const std::vector<uint32_t>& bad, bool main) {
         sj::Page pg = TableBits(bad);
         std::memcpy(&pg[2056], main ? kMain : kMirror, 4);
         pg[2060] = 0x01;
         for (uint32_t j = 0; j < 4; ++j) ecc::Compute512_Xil(&pg[512 * j], &pg[2100 + 3 * j]);
         return pg;
     }},
    {"MPC8313: small-page positions, the codes of chunks 1-3 over signature and version", 291,
     [](const uint8_t*, const std::vector<uint32_t>& bad, bool main) {
         sj::Page pg = TableBits(bad);
         std::memcpy(&pg[523], main ? kMain : kMirror, 4);
         pg[527] = 0x01;
         for (uint32_t j = 0; j < 4; ++j) {
             uint8_t code[3];
             ecc::Compute512_MPC8313(&pg[512 * j], code);
             std::memcpy(&pg[518 + 3 * j], code, 3);
         }
         return pg;
     }},
    {"BCH24_45: signature at spare 11, version at spare 15, no code", 304,
     [](const uint8_t*, const std::vector<uint32_t>& bad, bool main) {
         sj::Page pg = TableBits(bad);
         std::memcpy(&pg[2059], main ? kMain : kMirror, 4);
         pg[2063] = 0x01;
         return pg;
     }},
    {"DaVinci: the image's page with the bits cleared and a 10-byte code per chunk", 318,
     [](const uint8_t* imagePage, const std::vector<uint32_t>& bad, bool) {
         sj::Page pg(imagePage, imagePage + sj::kPageBytes);
         for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
         for (uint32_t j = 0; j < 4; ++j)
             ecc::Compute512_ReedSolomon(&pg[512 * j], &pg[2054 + 16 * j]);
         return pg;
     }},
};

// The image: every page of the blocks the layout programs differs from
// every other; the rest erased. Spare byte 0 (the mark position) erased.
inline const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kDeviceImageBytes, 0xFF);
        const std::vector<uint8_t> low = sj::PatternImage(24, 25);
        std::copy(low.begin(), low.end(), v.begin());
        const std::vector<uint8_t> top = sj::PatternImage(8, 2040);
        std::copy(top.begin(), top.end(), v.begin() + size_t(2040) * sj::kBlockBytes);
        return v;
    }();
    return img;
}

// Logical block -> device block of the table partition's programmed
// blocks: from End downwards, each on the next good block.
inline std::map<uint32_t, uint32_t> TablePlacement(const Partition& t,
                                                   const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    uint32_t c = t.end + 1;
    for (uint32_t l = 0; l < t.length; ++l) {
        do --c;
        while (sj::IsBad(bad, c));
        out[t.end - l] = c;
    }
    return out;
}

// What the device of a socket must hold after the job.
inline sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    const std::vector<Partition> data(kLayout.begin(), kLayout.end() - 1);
    for (const auto& [phys, logical] : e2e::ExpectedPlacement(data, bad))
        e.Block(phys, img, logical);
    for (const auto& [logical, phys] : TablePlacement(kLayout.back(), bad)) {
        e.Block(phys, img, logical);
        if (logical >= kDev - 2)
            e.PageIs(phys, 0, v.page(sj::PageAt(img, logical, 0), bad, logical == kDev - 1));
    }
    return e;
}

inline Job TableJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    job.Set("BBT Enabled", 0);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kLayout);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace mtdtables
