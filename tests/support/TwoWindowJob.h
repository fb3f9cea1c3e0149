// A job on a whole-device image of which two windows are programmed: the
// image's first blocks and a run of blocks higher up (the table or list
// blocks of a scheme that composes them from the image's own blocks near the
// device's top). The host holds the whole image; the rest of it is 0xFF and
// never requested.
//
//   sj::TwoWindows w(12, 2046, 2, 148);         // blocks 0..11 and 2046..2047
//   ASSERT_TRUE(sj::ProgramTwoWindows(job, w, 148, bad, {{"Bit Mask Table Size", 256}}));
//   EXPECT_EQ(w.Verify(job), 0);
//
// Header only: the support library goes into every test.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/host/SimHost.h"
#include "tests/support/SchemeJobCheck.h"

namespace sj {

struct TwoWindows {
    uint32_t topFirst;
    std::vector<uint8_t> head;  // image blocks 0 .. head blocks - 1 (pattern of seed)
    std::vector<uint8_t> top;   // image blocks topFirst .. (pattern of seed + 1)

    TwoWindows(uint32_t headBlocks, uint32_t topFirstBlock, uint32_t topBlocks, uint32_t seed)
        : topFirst(topFirstBlock),
          head(PatternImage(headBlocks, seed)),
          top(PatternImage(topBlocks, seed + 1)) {}

    // The whole-device image the host holds.
    std::vector<uint8_t> Image() const {
        std::vector<uint8_t> img(size_t(kDevBlocks) * kBlockBytes, 0xFF);
        std::copy(head.begin(), head.end(), img.begin());
        std::copy(top.begin(), top.end(), img.begin() + size_t(topFirst) * kBlockBytes);
        return img;
    }
    int Program(RigJob& job) {
        const int r = job.ProgramWindow(0, head);
        return r != 0 ? r : job.ProgramWindow(topFirst, top);
    }
    int Verify(RigJob& job) {
        const int r = job.VerifyWindow(0, head);
        return r != 0 ? r : job.VerifyWindow(topFirst, top);
    }
};

// The factory marks of each socket's bad blocks, the scheme and its
// settings, the image, power-up and the program of both windows.
inline ::testing::AssertionResult ProgramTwoWindows(
    RigJob& job, TwoWindows& w, uint32_t scheme, const std::array<std::vector<uint32_t>, 4>& bad,
    const std::vector<std::pair<std::string, uint32_t>>& settings = {}) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[size_t(s - 1)]) job.MarksSet(s, b, {{0, 0x00}});
    job.Host().SettingSet("Bad block handling type", scheme);
    for (const auto& [name, value] : settings) job.Host().SettingSet(name, value);
    job.Host().ImageSet(w.Image());
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (w.Program(job) != 0) return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

}  // namespace sj
