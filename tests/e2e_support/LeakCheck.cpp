// The leak check of every end-to-end test program: a job that ends with host
// memory still allocated fails the test that ran it (the summary's LEAK line).
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/runner/JobRun.h"

namespace {

class LeakCheck : public ::testing::EmptyTestEventListener {
    uint64_t before_ = 0;
    void OnTestStart(const ::testing::TestInfo&) override {
        before_ = sim::runner::LeakyJobsCount();
    }
    void OnTestPartResult(const ::testing::TestPartResult&) override {}
    void OnTestEnd(const ::testing::TestInfo& info) override {
        const uint64_t leaky = sim::runner::LeakyJobsCount() - before_;
        if (leaky != 0)
            std::printf("[  LEAK    ] %s.%s: %llu job(s) ended with host memory allocated\n",
                        info.test_suite_name(), info.name(), (unsigned long long)leaky);
    }
};

class LeakEnvironment : public ::testing::Environment {
    void TearDown() override {
        EXPECT_EQ(sim::runner::LeakyJobsCount(), 0u)
            << "jobs of this program ended with host memory still allocated (see the LEAK lines)";
    }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeakCheck);
    ::testing::AddGlobalTestEnvironment(new LeakEnvironment);
    return true;
}();

}  // namespace
