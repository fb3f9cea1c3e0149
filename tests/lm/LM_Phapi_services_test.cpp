// LM_Phapi services: the error path with and without a host, event-log
// splitting, diagnostic output, the aligned buffer and the heap-block list.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "lm/LM_Phapi.h"
#include "sim/Platform.h"
#include "sim/ose/DebugOut.h"
#include "tests/support/RaisedError.h"
#include "alg/include/ResultCodes.h"

// The heap can be made to refuse the next array allocation that asks for
// no exception, as the event-log writer's copy does.
namespace {
// Works as a one-shot switch: a test sets it right before the call that must fail, and the
// replaced operator clears it on first use, so later allocations succeed again.
bool g_refuseNextNothrowArray = false;
}  // namespace

// Replaces the global operator for the whole test program, so with the flag down it has to behave
// like the usual one. Memory comes from the ordinary array form, which keeps the normal delete[]
// valid for it.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (g_refuseNextNothrowArray) {
        g_refuseNextNothrowArray = false;
        return nullptr;
    }
    // The ordinary form reports exhaustion by throwing. The exception is turned into a null
    // pointer here, because one leaving a noexcept function would end the program.
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// A platform whose host is already registered. The member p is fully built before the constructor
// body runs, although it is declared below it, so the registered address is that of a live host.
// Tests that need settings in place before registration use a bare sim::Platform instead.
struct Linked {
    Linked() { LM_Phapi::LMRegisterAPI(&p.Host()); }
    sim::Platform p;
};

using testsupport::ErrorOf;

uintptr_t Addr(void* p) { return reinterpret_cast<uintptr_t>(p); }

}  // namespace

// Covers the two ways an error is raised: ExceptionThrow, where 553 must come back as
// host_error::kSetting, and ExcErrorMsg, whose 32 comes back unchanged. Both take the code, the
// line, the file and then the message.
TEST(LMPhapiErrors, WithAHostBothPathsRaiseThroughIt) {
    Linked l;
    ProgAPIError e =
        ErrorOf([] { LM_Phapi::ExceptionThrow(553, 77, "stdnand", "Missing parameter: x"); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.line, 77);
    EXPECT_EQ(e.file, "stdnand");
    EXPECT_EQ(e.message, "Missing parameter: x");
    e = ErrorOf([] { ExcErrorMsg(32, 12, "NANDAPI", "assert failed: p != 0"); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: p != 0");
    // This has to be an ASSERT, since the next line indexes entry 1 and must not run on a shorter
    // list.
    ASSERT_EQ(l.p.Host().Errors().size(), 2u);
    EXPECT_EQ(l.p.Host().Errors()[1].file, "NANDAPI");
}

TEST(LMPhapiErrors, WithoutAHostTheTextGoesToTheDebugOutput) {
    sim::Platform p;  // nothing registered
    LM_Phapi::ExceptionThrow(552, 41, "stdnand",
                             "Obsolete ctor used; please use Parameterset with Pins");
    // A null message drops the colon as well as the text, so the expected line ends right after
    // the number. Both calls must also return normally here, as there is no host to raise through.
    LM_Phapi::ExceptionThrow(39, 9, "LM_Phapi", nullptr);
    EXPECT_EQ(sim::ose::DebugOutput(),
              "Error at stdnand line 41: Obsolete ctor used; please use Parameterset with Pins\n"
              "Error at LM_Phapi line 9\n");
    // The assertion path still leaves its caller.
    sim::ose::DebugOutputClear();
    // Unlike ExceptionThrow, ExcErrorMsg raises even with no host, after writing its line. The
    // output was cleared just before so that the exact comparison below sees this one line alone.
    ProgAPIError e = ErrorOf([] { ExcErrorMsg(32, 5, "BadBlockMgr", "assert failed: n<4"); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: n<4");
    EXPECT_EQ(sim::ose::DebugOutput(), "Error at BadBlockMgr line 5: assert failed: n<4\n");
}

// A text is cut at line feeds, or at carriage returns if it has no line feed, and a piece longer
// than 85 characters is cut again. For instance, 200 characters give 85, 85 and 30. Pieces that
// are empty or hold just a carriage return are not posted, which is why "\n\r\n\n" gives no entry
// at all.
TEST(LMPhapiEventLog, SplitsAtLineEndsAndEightyFiveCharacters) {
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"X\r\nY\n\nZ", {"X\r", "Y", "Z"}},
        {std::string(200, 'a'), {std::string(85, 'a'), std::string(85, 'a'), std::string(30, 'a')}},
        {"\n\r\n\n", {}},
        {"", {}},
        {"A\rB\r\r", {"A", "B"}},    // no line feed: carriage returns split
        {"A\rB\nC", {"A\rB", "C"}},  // a line feed first: CR stays inside
        {std::string(85, 'b') + "\n", {std::string(85, 'b')}},
        {"head\n" + std::string(86, 'c') + "\n\ntail", {"head", std::string(85, 'c'), "c", "tail"}},
    };
    for (const Case& c : cases) {
        // A new platform for each case, so the log compared below holds the entries of this text
        // alone.
        Linked l;
        const std::string before = c.text;
        Post2EvtLog(c.text.c_str());
        EXPECT_EQ(l.p.Host().EventLog(), c.entries) << "text: " << c.text;
        // The caller's text must come through unmodified: the splitting may not write into the
        // string it was given.
        EXPECT_EQ(c.text, before);
    }
}

TEST(LMPhapiEventLog, ACopyTheHeapRefusesIsErrorFiveFiftyThreeAndPostsNothing) {
    {
        Linked l;
        // Armed right before the call, so that the allocation refused is the copy made inside
        // Post2EvtLog.
        g_refuseNextNothrowArray = true;
        ProgAPIError e = ErrorOf([] { Post2EvtLog("line one\nline two"); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "LM_Phapi");
        EXPECT_EQ(e.message, "No enough memory for Post2EvtLog");
        EXPECT_TRUE(l.p.Host().EventLog().empty());
        // The next text is posted as usual.
        Post2EvtLog("line three\n");
        EXPECT_EQ(l.p.Host().EventLog(), std::vector<std::string>{"line three"});
    }
    sim::Platform p;  // without a host the report goes to the debug output
    // With no host the same failure is reported but not raised, so Post2EvtLog returns here and
    // its text is dropped.
    g_refuseNextNothrowArray = true;
    Post2EvtLog("lost\n");
    EXPECT_TRUE(sim::ose::DebugOutputContains(": No enough memory for Post2EvtLog\n"));
    EXPECT_FALSE(sim::ose::DebugOutputContains("lost"));
}

TEST(LMPhapiDiagnostics, FcPrintfFollowsTheDebugSettingAndCutsAt999) {
    {
        Linked l;  // setting missing: debug output
        // The result is the length of the formatted text: "n=5" and the line feed make 4.
        EXPECT_EQ(fc_printf("n=%d\n", 5), 4);
        EXPECT_TRUE(l.p.Host().EventLog().empty());
        EXPECT_EQ(sim::ose::DebugOutput(), "n=5\n");
        sim::ose::DebugOutputClear();
        const std::string big(1500, 'q');
        // The returned length is that of the full text, 1500, even though the output is cut to 999
        // characters.
        EXPECT_EQ(fc_printf("%s", big.c_str()), 1500);
        EXPECT_EQ(sim::ose::DebugOutput(), std::string(999, 'q'));
    }
    {
        sim::Platform p;
        // The setting is read when LM_Phapi initialises, so it has to be in place before
        // LMRegisterAPI. That rules out Linked, which registers at once.
        p.Host().SettingSet("Debug Messages in Eventlog", 1);
        fc_printf("before init\n");  // LM_Phapi not initialised yet: debug output
        LM_Phapi::LMRegisterAPI(&p.Host());
        fc_printf("value %u\n", 7u);
        // The line feed is missing from the entry because the text passes through the same line
        // splitting as any other event-log text.
        EXPECT_EQ(p.Host().EventLog(), std::vector<std::string>{"value 7"});
        EXPECT_TRUE(sim::ose::DebugOutputContains("before init\n"));
        // dbgprintf ignores the setting: its text goes to the debug output, and the event log
        // still holds the single entry from before.
        dbgprintf("always %s\n", "debug");
        EXPECT_TRUE(sim::ose::DebugOutputContains("always debug\n"));
        EXPECT_EQ(p.Host().EventLog().size(), 1u);
    }
}

TEST(LMPhapiDiagnostics, SysEvtChkPassesTheHostAnswerOn) {
    Linked l;
    // Two polls are answered with 0 and the third reports the abort.
    l.p.Host().AbortAfterSet(2);
    EXPECT_EQ(SysEvtChk(), 0);
    EXPECT_EQ(SysEvtChk(), 0);
    EXPECT_NE(SysEvtChk(), 0);
}

TEST(LMPhapiAlignedBuf, RoundsToFourAndCountsZeroAsOne) {
    Linked l;
    // Sizes are rounded up to a multiple of four, with 0 taken as 1. The requests 0, 5, 8 and 1
    // thus occupy 4, 8, 8 and 4 bytes, and the blocks start at offsets 0, 4, 12 and 20.
    void* a = LM_Phapi::AlignedBufGet(0);
    void* b = LM_Phapi::AlignedBufGet(5);
    void* c = LM_Phapi::AlignedBufGet(8);
    void* d = LM_Phapi::AlignedBufGet(1);
    EXPECT_EQ(Addr(a) % 4, 0u);
    EXPECT_EQ(Addr(b) - Addr(a), 4u);
    EXPECT_EQ(Addr(c) - Addr(b), 8u);
    EXPECT_EQ(Addr(d) - Addr(c), 8u);
    // One release per live block. The pointer argument plays no part in choosing the block, so
    // null does as well as an address.
    for (int i = 0; i < 4; ++i) LM_Phapi::AlignedBufFree(nullptr);
    // Empty again: the next block starts at the area's start.
    EXPECT_EQ(LM_Phapi::AlignedBufGet(16), a);
}

TEST(LMPhapiAlignedBuf, LastInFirstOutWhateverPointerIsGiven) {
    Linked l;
    void* a = LM_Phapi::AlignedBufGet(100);
    void* b = LM_Phapi::AlignedBufGet(100);
    LM_Phapi::AlignedBufFree(a);  // releases b, the most recent
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), b);
}

TEST(LMPhapiAlignedBuf, FourteenBlocksAtMostThenErrorThirtyOne) {
    Linked l;
    std::vector<void*> blocks;
    // Fourteen blocks of 12 bytes take just 168 bytes, so the request after the loop fails on the
    // number of blocks and not on space.
    for (int i = 0; i < LM_Phapi::PS_MAX_ELEMENTS; ++i)
        blocks.push_back(LM_Phapi::AlignedBufGet(12));
    for (void* p : blocks) EXPECT_NE(p, nullptr);
    ProgAPIError e = ErrorOf([] { LM_Phapi::AlignedBufGet(12); });
    EXPECT_EQ(e.code, 31u);
    EXPECT_EQ(e.file, "LM_Phapi");
    EXPECT_EQ(e.message, "too many elements allocated");
    // The buffer is unchanged: one release makes room for exactly one.
    LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(12), blocks.back());
}

TEST(LMPhapiAlignedBuf, CapacityIsTheWholeAreaAndNoMore) {
    Linked l;
    const unsigned cap = LM_Phapi::PS_HEAP_SIZE;
    void* whole = LM_Phapi::AlignedBufGet(cap);
    ASSERT_NE(whole, nullptr);
    LM_Phapi::AlignedBufFree(whole);

    void* first = LM_Phapi::AlignedBufGet(cap - 8);
    // Only 8 bytes are left, and 9 would round up to 12. The message gives the size asked for, not
    // the rounded one.
    ProgAPIError e = ErrorOf([] { LM_Phapi::AlignedBufGet(9); });
    EXPECT_EQ(e.code, 31u);
    EXPECT_EQ(e.message, "unable to alloc 9 bytes");
    // The refused request must not have moved the fill level: 8 bytes still fit exactly, directly
    // behind the first block.
    EXPECT_EQ(Addr(LM_Phapi::AlignedBufGet(8)), Addr(first) + cap - 8);
    LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::AlignedBufFree(nullptr);

    e = ErrorOf([&] { LM_Phapi::AlignedBufGet(cap + 1); });
    EXPECT_EQ(e.message, "unable to alloc " + std::to_string(cap + 1) + " bytes");
    // Rounding this size up in 32 bits would wrap: 0xFFFFFFFF + 3 becomes 2, which masks to 0 and
    // would seem to fit. It has to be refused like any other size that is too large.
    e = ErrorOf([] { LM_Phapi::AlignedBufGet(0xFFFFFFFFu); });
    EXPECT_EQ(e.code, 31u);
}

TEST(LMPhapiAlignedBuf, WithoutAHostErrorsAreReportedAndNothingIsHandedOut) {
    sim::Platform p;
    const unsigned cap = LM_Phapi::PS_HEAP_SIZE;
    EXPECT_EQ(LM_Phapi::AlignedBufGet(cap + 4), nullptr);
    EXPECT_TRUE(sim::ose::DebugOutputContains("Error at LM_Phapi line "));
    EXPECT_TRUE(
        sim::ose::DebugOutputContains(": unable to alloc " + std::to_string(cap + 4) + " bytes\n"));
    // Remembers where the area starts, so that the end of the test can tell whether the buffer is
    // really empty again.
    void* first = nullptr;
    for (int i = 0; i < LM_Phapi::PS_MAX_ELEMENTS; ++i) {
        void* b = LM_Phapi::AlignedBufGet(4);
        if (i == 0) first = b;
        EXPECT_NE(b, nullptr);
    }
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), nullptr);
    EXPECT_TRUE(sim::ose::DebugOutputContains(": too many elements allocated\n"));
    // A release with no live block is ignored rather than counted below zero.
    for (int i = 0; i < LM_Phapi::PS_MAX_ELEMENTS + 3; ++i) LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(4), first);
    // The second block must follow the first by 4 bytes, which shows that the block count and the
    // fill level are both consistent after the surplus releases.
    EXPECT_EQ(Addr(LM_Phapi::AlignedBufGet(4)), Addr(first) + 4);
}

TEST(LMPhapiMallocInfo, KeepsEntriesInOrderAndTerminatesLongNames) {
    sim::Platform p;
    // Only the addresses matter here, as the keys under which the list stores and removes its
    // entries. The values are never read.
    int a, b, c;
    AddMallocInfo(&a, 10, "first.cpp");
    AddMallocInfo(&b, 20, "second.cpp");
    AddMallocInfo(&c, 30, std::string(150, 'n').c_str());
    RemoveMallocInfo(&b);
    RemoveMallocInfo(&b);  // not in the list: nothing happens
    // Leaves the dump as the only text in the output, so its heading can be expected at the very
    // start.
    sim::ose::DebugOutputClear();
    DumpMallocInfo();
    const std::string out = sim::ose::DebugOutput();
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // output begins with the heading.
    EXPECT_EQ(out.rfind("DumpMallocInfo:\n", 0), 0u);
    const size_t first = out.find(", first.cpp line 10\n");
    const size_t longName = out.find(", " + std::string(99, 'n') + " line 30\n");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(longName, std::string::npos);
    // Means something only together with the two checks above, since a missing long name would
    // give npos and still compare as larger.
    EXPECT_LT(first, longName);
    EXPECT_EQ(out.find("second.cpp"), std::string::npos);
    // A run of 100 must not occur while one of 99 was found, so the 150-character name was cut at
    // exactly 99.
    EXPECT_EQ(out.find(std::string(100, 'n')), std::string::npos);
}
