// The pattern image: every page carries its block and page, so a block put
// in the wrong place differs from the image.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/runner/Job.h"
#include "sim/runner/PatternImage.h"

using namespace sim::runner;

TEST(PatternImage, EveryPageIsTaggedAndDiffersFromEveryOther) {
    const uint32_t kBlocks = 3;
    const size_t kPage = 2048 + 64;
    const std::vector<uint8_t> img = PatternImage(kBlocks);
    ASSERT_EQ(img.size(), kBlocks * kBlockImageBytes);
    std::vector<std::vector<uint8_t>> mains;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        for (uint32_t p = 0; p < 64; ++p) {
            SCOPED_TRACE(testing::Message() << "block " << b << " page " << p);
            const uint8_t* d = img.data() + (size_t(b) * 64 + p) * kPage;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), 3), "BLK");
            EXPECT_EQ(d[3], uint8_t(b >> 8));
            EXPECT_EQ(d[4], uint8_t(b));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 5), 2), "PG");
            EXPECT_EQ(d[7], uint8_t(p));
            EXPECT_EQ(d[8], uint8_t(~b >> 8));
            EXPECT_EQ(d[9], uint8_t(~b));
            EXPECT_EQ(d[10], uint8_t(~p));
            for (size_t i = 2048; i < kPage; ++i) ASSERT_EQ(d[i], 0xFF) << "spare byte " << i;
            mains.emplace_back(d + 11, d + 2048);
        }
    }
    // The pattern after the tag differs between pages too (a page of
    // another block with a copied tag still shows).
    std::sort(mains.begin(), mains.end());
    EXPECT_EQ(std::adjacent_find(mains.begin(), mains.end()), mains.end());
    // A larger image starts with the same blocks.
    const std::vector<uint8_t> more = PatternImage(kBlocks + 1);
    EXPECT_TRUE(std::equal(img.begin(), img.end(), more.begin()));
    EXPECT_THROW(PatternImage(kPatternImageMaxBlocks + 1), std::invalid_argument);
}
