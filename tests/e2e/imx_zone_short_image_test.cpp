// The table schemes of the i.MX and zone families with an image far shorter
// than the device: the bad-block tables these schemes compose near the top
// of the device are programmed all the same. A 48-block image leaves every
// socket's device exactly as the same image padded with erased blocks to
// the whole device does (byte for byte), and each table block's page 0 is
// written.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kShortBlocks = 48;
constexpr uint32_t kDev = 2048;
constexpr uint32_t kUnit = 64 * 2048;  // main bytes of one block

struct Case {
    const char* what;
    uint32_t id;
    std::vector<std::pair<std::string, uint32_t>> settings;
    std::vector<uint32_t> tableBlocks;  // device blocks whose page 0 the scheme composes
};

std::vector<std::pair<std::string, uint32_t>> QmpSettings(const std::vector<Partition>& parts) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (uint32_t j = 0; j < 16; ++j) {
        const Partition p = j < parts.size() ? parts[j] : Partition();
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        out.push_back({base + "Start", p.start});
        out.push_back({base + "End", p.end});
        out.push_back({base + "Length", p.length});
    }
    return out;
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"the two-bit table with its BCH-4 pages (main 2047, mirror 2046)",
                     249,
                     {{"ALG_MBBS: Partition 0 Start", 0},
                      {"ALG_MBBS: Partition 0 Length", 6},
                      {"ALG_MBBS: Partition 0 Size", 9},
                      {"ALG_MBBS: Partition 1 Start", 9},
                      {"ALG_MBBS: Partition 1 Length", 20},
                      {"ALG_MBBS: Partition 1 Size", 30}},
                     {2047, 2046}});
    cases.push_back({"i.MX51: main table and mirror on the top two good blocks",
                     197,
                     {{"SMP Partition Number", 2},
                      {"SMP Partition 1 Start", 0},
                      {"SMP Partition 1 End", 12 * kUnit - 1},
                      {"SMP Partition 1 Length", 6 * kUnit},
                      {"SMP Partition 2 Start", 20 * kUnit},
                      {"SMP Partition 2 End", 30 * kUnit - 1},
                      {"SMP Partition 2 Length", 4 * kUnit}},
                     {2047, 2046}});
    std::vector<std::pair<std::string, uint32_t>> imx35 =
        QmpSettings({{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}});
    imx35.push_back({"BBT Enabled", 0});
    cases.push_back(
        {"i.MX35: Reed-Solomon tables in the table partition", 220, imx35, {2047, 2046}});
    cases.push_back({"i.MX25: the table area N-1 .. N-4",
                     252,
                     QmpSettings({{0, 11, 8}, {12, 23, 8}, {2040, 2047, 4}}),
                     {2047, 2046}});
    return cases;
}

Job TablesJob(const Case& c, std::vector<uint8_t> image) {
    Job job;
    job.Set("Bad block handling type", c.id);
    for (const auto& [name, value] : c.settings) job.Set(name, value);
    job.image = std::move(image);
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

}  // namespace

TEST(TablesShortImageJob, A48BlockImageGetsTheTablesAPaddedImageGets) {
    const std::vector<uint8_t> image = e2e::PatternImage(kShortBlocks);
    std::vector<uint8_t> padded = image;
    padded.resize(size_t(kDev) * e2e::kBlockBytes, 0xFF);
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.what) + " (id " + std::to_string(c.id) + ")");
        JobRun shortRun(TablesJob(c, image));
        const JobResult& r = shortRun.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        JobRun fullRun(TablesJob(c, padded));
        const JobResult& f = fullRun.Run();
        ASSERT_EQ(f.ExitStatus(), 0) << e2e::OpErrors(f) << f.failure << e2e::Describe(f);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const sim::NandDevice& got = shortRun.Device(s);
            const sim::NandDevice& want = fullRun.Device(s);
            for (uint32_t b : c.tableBlocks)
                EXPECT_TRUE(got.PageWritten(b * e2e::kPagesPerBlock)) << "table block " << b;
            int differ = 0;
            for (uint32_t row = 0; row < got.Rows() && differ < 4; ++row) {
                if (!got.PageWritten(row) && !want.PageWritten(row)) continue;
                // Erased pages programmed from the padding read as pages never
                // programmed: the bytes count.
                if (got.PageGet(row) == want.PageGet(row)) continue;
                ++differ;
                ADD_FAILURE() << "block " << row / e2e::kPagesPerBlock << " page "
                              << row % e2e::kPagesPerBlock << " differs from the padded job's";
            }
        }
    }
}
