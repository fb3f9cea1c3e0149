// The blocks the FlashFX, HiFFS, GBBM and XSR schemes compose themselves
// (block maps, headers, map sectors, page-control blocks) lie far above a
// short image's end: a job whose image holds only its first 48 blocks still
// programs them on every socket, with pages that are not erased, and the
// scheme's program flags cover them. The two schemes that cannot compose
// their control pages on this device's 2048-byte pages stop with their
// error at the first of them instead of passing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 48;

using Settings = std::vector<std::pair<std::string, uint32_t>>;

// The GBBM areas: locked blocks 0-19, unlocked from 20, the RBA the top 48
// blocks, the image from block 0.
Settings GbbmAreas(Settings more) {
    Settings s = {{"Unlocked area: Start block", 20},
                  {"RBA area: Start block", 2000},
                  {"RBA area: Number of blocks", 48},
                  {"UBA area: Start block", 0}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

Settings TwoPartitions(Settings more, uint32_t firstStart = 0) {
    Settings s = {{"Partition 1 ID", 1},
                  {"Partition 1 Attribute", 1},
                  {"Partition 1 Start", firstStart},
                  {"Partition 1 Length", 20 - firstStart},
                  {"Partition 2 ID", 2},
                  {"Partition 2 Attribute", 2},
                  {"Partition 2 Start", 20},
                  {"Partition 2 Length", 1980}};
    s.insert(s.end(), more.begin(), more.end());
    return s;
}

Settings Gbbm22Epia() {
    return GbbmAreas(
        TwoPartitions({{"NumOfPartEntry", 2}, {"EPIAID", 0x12345678}, {"EPIASize", 0x9ABC}}));
}

Settings Qmp21FlashFx4() {
    return {
        {"QMP Max Partitions", 3},     {"QMP Data Offset", 0},        {"QMP Partition 0 Start", 0},
        {"QMP Partition 0 End", 3},    {"QMP Partition 0 Length", 2}, {"QMP Partition 1 Start", 4},
        {"QMP Partition 1 End", 7},    {"QMP Partition 1 Length", 3}, {"QMP Partition 2 Start", 8},
        {"QMP Partition 2 End", 2047}, {"QMP Partition 2 Length", 40}};
}

struct Case {
    uint32_t id;
    const char* what;
    Settings settings;
    // Device blocks (no bad blocks) whose pages the scheme composes, each
    // with the pages that carry them.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> composed;
    const char* stop;  // the error the job stops with, nullptr: it passes
};

const Case kCases[] = {
    {76, "FlashFX 3.0 block-map pair", {}, {{2046, {0}}, {2047, {0}}}, nullptr},
    {142, "FlashFX 3.0 with the 6-byte code", {}, {{2046, {0}}, {2047, {0}}}, nullptr},
    {210, "FlashFX 4.1 block-map pair", {}, {{2046, {0}}, {2047, {0}}}, nullptr},
    {212, "FlashFX 4.1 with OMAP", {}, {{2046, {0}}, {2047, {0}}}, nullptr},
    {141, "TI X-Loader's file-system block map", {}, {{2046, {0}}, {2047, {0}}}, nullptr},
    {206, "FlashFX 3.3 header block", {}, {{2046, {0}}}, nullptr},
    {208, "FlashFX 3.3 with BCM5892 header block", {}, {{2046, {0}}}, nullptr},
    {263, "FlashFX Tera header block", {{"ECC store from", 20}}, {{2047, {0}}}, nullptr},
    {279,
     "QMP v2.1 FlashFX 4 region's block map",
     Qmp21FlashFx4(),
     {{2046, {0}}, {2047, {0}}},
     nullptr},
    {214, "HiFFS map blocks", {}, {{2006, {0}}, {2007, {0}}}, nullptr},
    {163,
     "ADI HiFFS map blocks",
     {{"BootCode SizeBlock", 4}, {"HiFFS Version", 2}},
     {{2006, {0}}, {2007, {0}}},
     nullptr},
    {28,
     "GBBM2_UPCB control blocks",
     GbbmAreas(
         {{"OS: Start block", 0}, {"OS: Number of blocks", 0}, {"LPCB location in image file", 0}}),
     {{2000, {0, 1}}, {2001, {0, 1}}, {2047, {0, 1}}},
     nullptr},
    {77,
     "GBBM 2.2 for PIA control blocks",
     GbbmAreas(TwoPartitions({{"Partition Table Format start size", 0}})),
     {{2002, {0, 1}}, {2047, {0, 1}}},
     nullptr},
    {95,
     "GBBM 2.2 SMD control blocks",
     Gbbm22Epia(),
     {{2002, {0, 1}}, {2003, {0, 1}}, {2047, {0, 1}}},
     nullptr},
    {112,
     "AMAX GBBM 2.2 control blocks",
     Gbbm22Epia(),
     {{2002, {0, 1}}, {2003, {0, 1}}, {2047, {0, 1}}},
     nullptr},
    {172,
     "ADI XSR control blocks",
     {{"Unlocked area: Start block", 20},
      {"RBA area: Start block", 2000},
      {"RBA area: Number of blocks", 48},
      {"BootCode SizeBlock", 3},
      {"Partition Table Format start size", 0}},
     {{2002, {0, 1}}, {2047, {0, 1}}},
     nullptr},
    {33,
     "GBBM2 on 2048-byte pages",
     GbbmAreas({{"OS: Start block", 0}, {"OS: Number of blocks", 0}}),
     {},
     "Under development."},
    {262,
     "GBBM2 XSR on 2048-byte pages",
     GbbmAreas({{"Partition Table Format start size", 0}}),
     {},
     "Under development."},
};

}  // namespace

TEST(OwnBlocksJob, AShortImageStillProgramsTheBlocksTheSchemeComposes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.what);
        Job job;
        job.Set("Bad block handling type", c.id);
        for (const auto& [name, value] : c.settings) job.Set(name, value);
        job.image = e2e::PatternImage(kImageBlocks);
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        if (c.stop != nullptr) {
            EXPECT_NE(r.ExitStatus(), 0) << e2e::Describe(r);
            EXPECT_NE(e2e::OpErrors(r).find(c.stop), std::string::npos) << e2e::OpErrors(r);
            continue;
        }
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty());
        for (int s = 1; s <= kSockets; ++s) {
            for (const auto& [block, pages] : c.composed) {
                for (uint32_t p : pages) {
                    const uint32_t row = block * sj::kPagesPerBlock + p;
                    const std::vector<uint8_t> got = run.Device(s).PageGet(row);
                    EXPECT_TRUE(run.Device(s).PageWritten(row) &&
                                got != std::vector<uint8_t>(got.size(), 0xFF))
                        << "socket " << s << ": block " << block << " page " << p << " left erased";
                }
            }
        }
    }
}
