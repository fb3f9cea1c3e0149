// A scheme's bad-block limit on the scheme fixture, tested on both sides:
// with the bad blocks exactly at the limit the socket passes the power-up
// scan (and, when given, atLimit(fx) checks where they went), with one block
// more it fails alone (and, when given, posts text to the event log):
//
//   limitcheck::ExpectBadBlockLimit([](SchemeFixture& fx) { fx.Construct(76); },
//                                   /*socket entry*/ 2, {100, 101}, 102);
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>

#include "tests/support/SchemeFixture.h"

namespace limitcheck {

// Blocks [from, from + count).
inline std::set<uint32_t> Run(uint32_t from, uint32_t count) {
    std::set<uint32_t> s;
    for (uint32_t b = from; b < from + count; ++b) s.insert(b);
    return s;
}

// The event log, one entry a line, for a failure message.
inline std::string LogText(const testsupport::SchemeFixture& fx) {
    std::string t;
    for (const std::string& e : fx.EventLog()) t += e + "\n";
    return t;
}

// build(fx) sets up and constructs the scheme on a fresh fixture.
template <class Build, class AtLimit = void (*)(testsupport::SchemeFixture&)>
void ExpectBadBlockLimit(Build build, int socket, const std::set<uint32_t>& atLimit,
                         uint32_t oneMore, const std::string& text = "",
                         AtLimit atLimitCheck = nullptr) {
    {
        SCOPED_TRACE("at the limit: " + std::to_string(atLimit.size()) + " bad blocks");
        testsupport::SchemeFixture fx;
        build(fx);
        fx.BadBlocksSet(socket, atLimit);
        EXPECT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.Host().FailReports().empty()) << LogText(fx);
        if constexpr (std::is_pointer_v<AtLimit>) {
            if (atLimitCheck != nullptr) atLimitCheck(fx);
        } else {
            atLimitCheck(fx);
        }
    }
    SCOPED_TRACE("one past the limit: block " + std::to_string(oneMore) + " bad as well");
    testsupport::SchemeFixture fx;
    build(fx);
    std::set<uint32_t> past = atLimit;
    past.insert(oneMore);
    ASSERT_EQ(past.size(), atLimit.size() + 1);
    fx.BadBlocksSet(socket, past);
    EXPECT_EQ(fx.Scan(), 0);
    ASSERT_EQ(fx.Host().FailReports().size(), 1u) << LogText(fx);
    EXPECT_EQ(uint32_t(fx.Host().FailReports()[0].dutMask), 1u << socket);
    if (!text.empty()) {
        EXPECT_TRUE(fx.EventLogHas(text)) << "no \"" << text << "\" in the event log:\n"
                                          << LogText(fx);
    }
}

}  // namespace limitcheck
