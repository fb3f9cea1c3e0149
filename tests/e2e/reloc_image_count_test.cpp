// Remap schemes whose count of image blocks is fixed by their layout (222
// with a large "Lex: Number of Reserved blocks", 277 and 275 with their
// user areas of 960 and 1978 blocks): an image whose blocks past that count
// carry data would leave that data on no socket, so the job is refused as
// it starts, naming the first such block and the count, before anything is
// erased. At the count the job passes, and so does a longer image whose
// blocks past the count are erased.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

using namespace sim::runner;

namespace {

constexpr size_t kBlockBytes = 64 * 2112;

struct Layout {
    const char* what;
    uint32_t id;
    std::vector<std::pair<std::string, uint32_t>> settings;
    uint32_t count;  // the image blocks the scheme places
    uint32_t longer;  // an image of this many blocks carries data past the count
};

const Layout kLayouts[] = {
    {"222 with a reserve of 2025", 222,
     {{"Lex: Manufactory ID", 1}, {"Lex: Device ID", 0xDA}, {"Lex: Number of Reserved blocks", 2025}},
     23, 24},
    {"222 with a reserve of 2030", 222,
     {{"Lex: Manufactory ID", 1}, {"Lex: Device ID", 0xDA}, {"Lex: Number of Reserved blocks", 2030}},
     18, 24},
    {"277's user area", 277, {}, 960, 962},
    {"275's user area and table pair", 275, {}, 1978, 1980},
};

Job CountJob(const Layout& l, uint32_t blocks) {
    Job job;
    job.Set("Bad block handling type", l.id);
    for (const auto& [name, value] : l.settings) job.Set(name, value);
    job.image = sj::PatternImage(blocks, l.id);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

}  // namespace

TEST(RemapImageCount, DataPastTheSchemesCountIsRefusedBeforeAnythingIsErased) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.what);
        {
            SCOPED_TRACE("data past the count");
            JobRun run(CountJob(l, l.longer));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 2) << e2e::Describe(r);
            const OpResult* erase = r.Op("erase");
            ASSERT_NE(erase, nullptr);
            EXPECT_TRUE(erase->raised);
            EXPECT_EQ(erase->error.code, host_error::kUserDataTooLarge);
            EXPECT_EQ(erase->error.message,
                      "Image block " + std::to_string(l.count) +
                          " carries data, but the scheme places only " + std::to_string(l.count) +
                          " image blocks");
            for (int s = 1; s <= kSockets; ++s) {
                EXPECT_EQ(run.Device(s).Stats().erases, 0u) << "socket " << s;
                EXPECT_EQ(run.Device(s).Stats().programs, 0u) << "socket " << s;
            }
        }
        {
            SCOPED_TRACE("the blocks past the count erased");
            Job job = CountJob(l, l.longer);
            std::fill(job.image.begin() + l.count * kBlockBytes, job.image.end(), 0xFF);
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        }
        {
            SCOPED_TRACE("an image of the count");
            JobRun run(CountJob(l, l.count));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        }
    }
}
