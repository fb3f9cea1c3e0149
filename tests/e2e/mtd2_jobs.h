// What the chunk-layout table jobs share: the published header rows of the
// empty tables, the placement of a table partition from its End downwards,
// partition settings on a rig, and a rig programmed and verified.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/E2EPlacement.h"
#include "sim/runner/Job.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace mtd2 {

// Signature, version, two 0xFF and the chunk code of an empty table.
constexpr uint8_t kMainRow[16] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                                  0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorRow[16] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                    0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

// Logical block -> device block of a table partition's programmed blocks:
// from End downwards, each on the next good block.
inline std::map<uint32_t, uint32_t> TablePlacement(const e2e::Partition& t,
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

// The 16 "QMP Partition" triples of a layout on a rig's host.
inline void RigPartitionsSet(sj::RigJob& job, const std::vector<e2e::Partition>& layout) {
    for (uint32_t j = 0; j < 16; ++j) {
        const e2e::Partition p = j < layout.size() ? layout[j] : e2e::Partition();
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", p.start);
        job.Host().SettingSet(base + "End", p.end);
        job.Host().SettingSet(base + "Length", p.length);
    }
}

// Programs and verifies the scheme on a rig (then a changed byte of one
// socket's device fails the next verify there alone: SocketAloneChecks.h).
inline ::testing::AssertionResult ProgrammedAndVerified(sj::RigJob& job, uint32_t id,
                                                        const std::vector<uint8_t>& image) {
    job.Start(id, image);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (job.Program() != 0) return ::testing::AssertionFailure() << "program: " << job.LastError();
    if (job.Verify() != 0) return ::testing::AssertionFailure() << "verify: " << job.LastError();
    return ::testing::AssertionSuccess();
}

}  // namespace mtd2
