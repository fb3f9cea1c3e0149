// What the HiFFS job tests share on the four-socket rig: the image covers
// the device, and a job programs two windows of it, its first blocks and
// its two map blocks (2006 and 2007); a job started with each socket's
// factory bad blocks and the scheme's settings, then power-up, erase and
// program.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace hiffs_e2e {

constexpr uint32_t kHead = 40;        // image blocks 0..39: the first window
constexpr uint32_t kMapBlock = 2006;  // the image's map blocks 2006 and 2007: the second

struct Windows {
    explicit Windows(uint32_t seed)
        : head(sj::PatternImage(kHead, seed)), maps(sj::PatternImage(2, seed + 1)) {}
    std::vector<uint8_t> head;
    std::vector<uint8_t> maps;
    int Program(sj::RigJob& job) {
        const int r = job.ProgramWindow(0, head);
        return r != 0 ? r : job.ProgramWindow(kMapBlock, maps);
    }
    int Verify(sj::RigJob& job) {
        const int r = job.VerifyWindow(0, head);
        return r != 0 ? r : job.VerifyWindow(kMapBlock, maps);
    }
};

using Settings = std::vector<std::pair<const char*, uint32_t>>;

inline ::testing::AssertionResult Programmed(sj::RigJob& job, uint32_t id, Windows& w,
                                             const std::array<std::vector<uint32_t>, 4>& bad,
                                             const Settings& settings = {}) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    for (const auto& [name, value] : settings) job.Host().SettingSet(name, value);
    job.StartWindowed(id);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (job.Erase() != 0) return ::testing::AssertionFailure() << "erase: " << job.LastError();
    if (w.Program(job) != 0) return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

}  // namespace hiffs_e2e
