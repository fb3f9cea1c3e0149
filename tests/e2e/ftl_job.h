// The steps the FlashFX job tests share on the four-socket rig: a job
// started with each socket's factory bad blocks, the operator's program
// flags of the erased blocks between the data cleared, then power-up, erase
// and program.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace ftl_e2e {

using Settings = std::vector<std::pair<const char*, uint32_t>>;

inline ::testing::AssertionResult Programmed(sj::RigJob& job, uint32_t id,
                                             std::vector<uint8_t> image,
                                             const std::array<std::vector<uint32_t>, 4>& bad,
                                             uint32_t clearFrom, uint32_t clearTo,
                                             const Settings& settings = {}) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    for (const auto& [name, value] : settings) job.Host().SettingSet(name, value);
    job.Start(id, image);
    for (uint32_t b = clearFrom; b < clearTo; ++b) job.Host().BlockFlagSet(1, b, 0);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (job.Erase() != 0) return ::testing::AssertionFailure() << "erase: " << job.LastError();
    if (job.Program() != 0) return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

}  // namespace ftl_e2e
