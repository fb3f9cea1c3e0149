// Reversal of the bytes of every 4-byte group.
#include <gtest/gtest.h>

#include <vector>

#include "bbm/BBMgr_ECC.h"

// A length that is no multiple of four returns false without any reversal: a destination then
// receives a plain copy, and a buffer worked on in place keeps its bytes. Length zero succeeds.
TEST(Swap4Byte, InPlaceAndIntoADestination) {
    using V = std::vector<uint8_t>;
    struct Case {
        const char* what;
        V in;
        bool to_destination;
        bool result;
        V out;  // the buffer worked on (the destination when given)
    };
    const Case cases[] = {
        {"in place", {1, 2, 3, 4, 5, 6, 7, 8}, false, true, {4, 3, 2, 1, 8, 7, 6, 5}},
        {"to destination", {1, 2, 3, 4, 5, 6, 7, 8}, true, true, {4, 3, 2, 1, 8, 7, 6, 5}},
        {"ragged, to destination",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         true,
         false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"ragged, in place", {1, 2, 3, 4, 5, 6}, false, false, {1, 2, 3, 4, 5, 6}},
        {"empty", {}, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        V buf = c.in;
        // One byte past the length, so that a write beyond the last group shows.
        buf.push_back(0xEE);  // guard
        V dst(c.in.size() + 1, 0xDD);
        // A null destination selects the work in place.
        const bool r = Swap4Byte(buf.data(), static_cast<uint32_t>(c.in.size()),
                                 c.to_destination ? dst.data() : nullptr);
        EXPECT_EQ(r, c.result);
        // The checks follow the buffer that was written; its last byte is the guard and is left
        // out of the comparison.
        const V& worked = c.to_destination ? dst : buf;
        EXPECT_EQ(V(worked.begin(), worked.end() - 1), c.out);
        EXPECT_EQ(worked.back(), c.to_destination ? 0xDD : 0xEE) << "nothing past the length";
        if (c.to_destination) {
            EXPECT_EQ(V(buf.begin(), buf.end() - 1), c.in) << "source kept";
        }
    }
}
