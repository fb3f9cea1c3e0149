// What the EFS-family job tests share: a job whose socket 4 holds the bad
// blocks of a case either passes everywhere or fails socket 4 alone with the
// layout's line, the other sockets holding their placement.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SocketAloneChecks.h"

namespace efse2e {

using Placement = std::map<uint32_t, uint32_t> (*)(const std::vector<uint32_t>& bad);

// line nullptr: every socket passes; else socket 4 fails alone with it (one
// report, the bad-block check) and stays untouched.
inline void ExpectSocket4Outcome(sim::runner::JobRun& run, const sim::runner::Job& job,
                                 const char* line, Placement placement) {
    const sim::runner::JobResult& r = run.Result();
    if (line == nullptr) {
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty()) << e2e::Describe(r);
    } else {
        alone::ExpectFailedAlone(r, 4, line, 1);
    }
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        if (line != nullptr && s == 4) {
            e2e::ExpectDeviceUntouched(run, s);
            continue;
        }
        e2e::ExpectDeviceHolds(run, s, placement(job.factoryBad[size_t(s - 1)]), job.image);
    }
}

}  // namespace efse2e
