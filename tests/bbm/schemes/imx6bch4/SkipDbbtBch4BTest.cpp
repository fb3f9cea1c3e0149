// "Skip DBBT MPF BCH4 iMX6 B": the host's program flag turned off for the
// blocks before the first partition, between one partition's data and the
// next partition, and behind the last partition's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bbm/schemes/imx6dbbt/Imx6Bch4Dbbt.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::SchemeFixture;

namespace {

struct Part {
    uint32_t start, end, length;
};

// A device of 2048 blocks of 8 pages whose image covers it all, so every
// block starts with its program flag set.
void Job(SchemeFixture& fx, const std::vector<Part>& parts) {
    fx.geometry.pages_per_blk = 8;
    for (uint32_t j = 0; j < 16; ++j) {
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        const bool used = j < parts.size();
        fx.Set(base + "Start", used ? parts[j].start : 0xFFFFFFFFu);
        fx.Set(base + "End", used ? parts[j].end : 0xFFFFFFFFu);
        fx.Set(base + "Length", used ? parts[j].length : 0);
    }
    std::vector<uint8_t> img(size_t(fx.geometry.img_blocks) * fx.geometry.BlockBytes(), 0x3C);
    img[156] = 0xE2, img[157] = 0x07;
    fx.ImageSet(img);
}

// The blocks whose program flag is off after Initialize.
std::vector<uint32_t> Off(SchemeFixture& fx) {
    std::vector<uint32_t> off;
    for (uint32_t b = 0; b < fx.geometry.dev_blocks; ++b)
        if (fx.Host().FlagGet(1, b) == 0) off.push_back(b);
    return off;
}

std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> r;
    for (uint32_t b = from; b <= to; ++b) r.push_back(b);
    return r;
}

}  // namespace

TEST(SkipDbbtBch4B, BlocksOutsideThePartitionsDataAreNotProgrammed) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::vector<uint32_t> off;
    };
    std::vector<uint32_t> twoParts = Range(16, 19);
    for (uint32_t b : Range(1020, 2047)) twoParts.push_back(b);
    std::vector<Part> sixteen;
    for (uint32_t j = 0; j < 16; ++j) sixteen.push_back({128 * j, 128 * j + 127, 128});
    const Case cases[] = {
        {"reserve of partition 1 and the tail behind partition 2",
         {{0, 19, 16}, {20, 2047, 1000}},
         twoParts},
        {"blocks before the first partition", {{2, 19, 18}, {20, 2047, 2028}}, {0, 1}},
        {"sixteen partitions whose last data end at the last block", sixteen, {}},
        {"no partition", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Job(fx, c.parts);
        fx.Construct(359);
        EXPECT_EQ(Off(fx), c.off);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 16u);
    }
    // A partition in use without an End (its data said to run past the
    // device) is refused before any flag changes.
    SchemeFixture fx;
    Job(fx, {{0, 19, 16}, {20, 0xFFFFFFFFu, 0xFFFFFF00u}});
    const ProgAPIError e = testsupport::RaisedBy([&] { fx.Construct(359); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message,
              "Partition Table Error: QMP Partition 2 Start is 0x14 but QMP Partition 2 End is not "
              "set (0xFFFFFFFF)");
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
}

TEST(SkipDbbtBch4B, GapsPerPartition) {
    {
        SchemeFixture fx;
        Job(fx, {{0, 19, 16}, {20, 99, 50}, {110, 2047, 1000}});
        fx.Construct(359);
        // Each partition's gap is the run of blocks turned off right below
        // its Start; the first partition not in use takes the tail below
        // the device end; nothing else is turned off.
        const std::vector<uint32_t> off = Off(fx);
        const std::pair<uint32_t, uint32_t> gaps[] = {{0, 0}, {20, 4}, {110, 40}, {2048, 938}};
        for (const auto& [end, length] : gaps) {
            uint32_t run = 0;
            while (run < end && std::count(off.begin(), off.end(), end - 1 - run) != 0) ++run;
            EXPECT_EQ(run, length) << "the gap below block " << end;
        }
        std::vector<uint32_t> want = Range(16, 19);
        for (const auto& r : {Range(70, 109), Range(1110, 2047)})
            want.insert(want.end(), r.begin(), r.end());
        EXPECT_EQ(off, want);
    }
    // The same job on the variant that programs every block.
    SchemeFixture all;
    Job(all, {{0, 19, 16}, {20, 99, 50}, {110, 2047, 1000}});
    all.Construct(338);
    EXPECT_TRUE(Off(all).empty());
    EXPECT_EQ(all.Host().FlagsUpdateCount(), 1u);
}
