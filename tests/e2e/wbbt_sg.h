// What the SG end-to-end tests share: the image, the factory marks at the
// schemes' mark offset, and the check of a whole device against the blocks
// it must hold (table blocks with their composed pages, data blocks with
// their image blocks, every other block as the job found it).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/wbbt/SgTableRef.h"
#include "tests/support/SchemeChecks.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

namespace sge2e {

constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kMarkAt = 48;  // the table schemes' mark offset

// A whole-device image: blocks in `patterned` carry a pattern in which every
// page differs, the others are 0xFF; spare bytes 0 and 48 (the mark positions) are
// 0xFF everywhere.
inline std::vector<uint8_t> Image(const std::set<uint32_t>& patterned, uint32_t seed) {
    std::vector<uint8_t> img(size_t(kDev) * sj::kBlockBytes, 0xFF);
    for (uint32_t b : patterned) {
        const std::vector<uint8_t> one = sj::PatternImage(1, seed + b * 7, {0, kMarkAt});
        std::copy(one.begin(), one.end(), img.begin() + size_t(b) * sj::kBlockBytes);
        uint8_t* p = img.data() + size_t(b) * sj::kBlockBytes;
        for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg) {
            p[pg * sj::kPageBytes] = uint8_t(b);
            p[pg * sj::kPageBytes + 1] = uint8_t(b >> 8);
        }
    }
    return img;
}

// The factory marks of every socket at spare byte 48.
inline void MarksSet(sim::runner::Job& job, const std::array<std::vector<uint32_t>, 4>& bad) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarkBad(s, b, kMarkAt);
}

// What one device must hold: data blocks (device block -> image block) and
// composed blocks (device block -> its bytes); every other block untouched.
struct Expect {
    std::map<uint32_t, uint32_t> data;
    std::map<uint32_t, std::vector<uint8_t>> composed;

    // A table block: the image block `logical` with its first pages replaced.
    void TableBlock(uint32_t phys, const std::vector<uint8_t>& img, uint32_t logical,
                    const std::vector<sgref::Page>& firstPages) {
        std::vector<uint8_t> b(img.begin() + size_t(logical) * sj::kBlockBytes,
                               img.begin() + size_t(logical + 1) * sj::kBlockBytes);
        for (size_t p = 0; p < firstPages.size(); ++p)
            std::memcpy(&b[p * sj::kPageBytes], firstPages[p].data(), sj::kPageBytes);
        composed[phys] = std::move(b);
        data.erase(phys);
    }
};

inline void ExpectDevice(sim::runner::JobRun& run, int socket, const Expect& e,
                         const std::vector<uint8_t>& img) {
    SCOPED_TRACE("socket " + std::to_string(socket));
    std::vector<uint8_t> got;
    for (uint32_t b = 0; b < run.DeviceBlocks(); ++b) {
        const auto c = e.composed.find(b);
        const auto d = e.data.find(b);
        if (c == e.composed.end() && d == e.data.end()) {
            ASSERT_FALSE(run.BlockWritten(socket, b)) << "device block " << b << " was written";
            continue;
        }
        run.BlockBytes(socket, b, got);
        const uint8_t* want = c != e.composed.end()
                                  ? c->second.data()
                                  : img.data() + size_t(d->second) * sj::kBlockBytes;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "device block " << b << " page " << i / sj::kPageBytes
                                       << " byte " << i % sj::kPageBytes;
    }
}

// A job refused at Initialize with this error: nothing reached a device.
inline void ExpectRefusedAtInitialize(sim::runner::JobRun& run, uint32_t code,
                                      const std::string& message) {
    const sim::runner::JobResult& r = run.Run();
    const sim::runner::OpResult* init = r.Op("Initialize");
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init->raised);
    EXPECT_EQ(init->error.code, code);
    EXPECT_EQ(init->error.message, message);
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        EXPECT_EQ(run.Device(s).Stats().programs, 0u) << "socket " << s;
        EXPECT_EQ(run.Device(s).Stats().erases, 0u) << "socket " << s;
    }
}

// The blocks named read back as the image holds them.
inline void ExpectReadBlocks(const sim::runner::JobResult& r, const std::vector<uint8_t>& img,
                             const std::vector<uint32_t>& blocks) {
    ASSERT_EQ(r.readData.size(), img.size());
    for (uint32_t b : blocks) {
        const size_t at = size_t(b) * sj::kBlockBytes;
        EXPECT_TRUE(std::equal(img.begin() + at, img.begin() + at + sj::kBlockBytes,
                               r.readData.begin() + at))
            << "image block " << b;
    }
}

// The n-th good block from the top (0 = the highest).
inline uint32_t TopGood(const std::vector<uint32_t>& bad, uint32_t n) {
    return sj::NthGoodFromTop(bad, n);
}

}  // namespace sge2e
