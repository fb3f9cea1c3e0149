// report.json and the exit status of a job, from a result put together by
// hand.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim/runner/Report.h"

using namespace sim::runner;

namespace {

// The baseline the tests alter. They reach operations by position, so ops[2] must stay "idcheck";
// inserting a name before it would make them change another operation.
JobResult PassedResult() {
    JobResult r;
    r.linked = true;
    for (const char* n : {"Initialize", "PowerUp", "idcheck", "PowerDown"}) {
        OpResult op;
        op.name = n;
        op.passed = true;
        // A passed idcheck carries 1, while the other operations carry 0.
        op.result = std::string(n) == "idcheck" ? 1 : 0;
        r.ops.push_back(op);
    }
    // The array counts from 0 but the report counts sockets from 1: sockets[0] appears as
    // "socket": 1 in the JSON.
    for (int s = 0; s < kSockets; ++s) {
        r.sockets[s].inJob = true;
        r.sockets[s].passed = true;
    }
    r.simTimeUs = 123456;
    return r;
}

// A plain substring search, so a part must match the report's spacing and quoting exactly.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(JobReport, ExitStatusFollowsOperationsAndSockets) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer. Each one changes a
        // fresh passed result, so no case sees the change of another.
        void (*change)(JobResult&);
        int status;
    };
    const Case cases[] = {
        {"all passed", [](JobResult&) {}, 0},
        {"a socket outside the job does not count",
         [](JobResult& r) {
             r.sockets[1].inJob = false;
             r.sockets[1].passed = false;
         },
         0},
        {"a socket failed", [](JobResult& r) { r.sockets[2].passed = false; }, 1},
        {"an operation failed", [](JobResult& r) { r.ops[2].passed = false; }, 1},
        {"an error was raised",
         [](JobResult& r) {
             // This operation is both raised and not passed. The expected 2 shows that a raised
             // error outranks the 1 of a plain failure.
             r.ops[2].raised = true;
             r.ops[2].passed = false;
         },
         2},
        {"the job could not run", [](JobResult& r) { r.couldNotRun = true; }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobResult r = PassedResult();
        c.change(r);
        EXPECT_EQ(r.ExitStatus(), c.status);
    }
}

TEST(JobReport, JsonHoldsEveryPartOfTheResult) {
    JobResult r = PassedResult();
    // The result field still holds the 1 set by PassedResult; the JSON must print null for it all
    // the same, because an operation that raised has no result to report.
    r.ops[2].raised = true;
    r.ops[2].passed = false;
    r.ops[2].error.code = 33;
    r.ops[2].error.line = 77;
    // One backslash in memory. The JSON doubles it, and the quotes and line feed of the message
    // below must come out as escapes as well.
    r.ops[2].error.file = "include\\FlashAlg64";
    r.ops[2].error.message = "say \"no\"\n";
    FailReportRecord f;
    f.op = 3;
    // Bits 0 and 2 are set, printed as the decimal number 5. The socket list is a field of its own
    // and is not derived from the mask here: it holds 2 and 4, which the JSON must repeat as
    // given.
    f.dutMask = 0x5;
    f.sockets = {2, 4};
    // 12 * 4096 + 5 = 49157, the decimal number expected in the JSON; the data byte 0xAA likewise
    // appears as 170.
    f.address = (12u << 12) | 5;
    f.data = 0xAA;
    r.failReports.push_back(f);
    r.sockets[0].factoryBad = {3, 17};
    r.sockets[0].detectedBad = {3, 17};
    r.sockets[1].passed = false;
    r.hostMemoryLeftBytes = 4224;
    r.hostMemoryLeftBlocks = 2;
    r.hostFaults = {"Vcc 330 above the device's 195",
                    "MemFree of a block the host did not hand out"};
    DumpRange d;
    d.any = true;
    d.first = 0;
    d.last = 23;
    std::string j = ReportJson(r, d);

    // Fragments rather than the whole document, so fields not named here may change without
    // breaking the test. The exit status is 2 because an operation raised, although socket 2
    // failed too.
    const char* const parts[] = {
        "\"exit_status\": 2",
        "\"simulated_time_us\": 123456",
        "\"host_memory_left\": {\"bytes\": 4224, \"blocks\": 2}",
        "\"host_faults\": [\"Vcc 330 above the device's 195\", "
        "\"MemFree of a block the host did not hand out\"],",
        "{\"name\": \"Initialize\", \"passed\": true, \"result\": 0, \"error\": null}",
        "{\"name\": \"idcheck\", \"passed\": false, \"result\": null, \"error\": {\"code\": 33, "
        "\"line\": 77, \"file\": \"include\\\\FlashAlg64\", \"message\": \"say \\\"no\\\"\\n\"}}",
        "{\"operation\": 3, \"operation_name\": \"PROGRAM\", \"dut_mask\": 5, \"sockets\": [2, 4], "
        "\"address\": 49157, \"data\": 170}",
        "{\"socket\": 1, \"in_job\": true, \"passed\": true, \"factory_bad_blocks\": [3, 17], "
        "\"detected_bad_blocks\": [3, 17]}",
        "{\"socket\": 2, \"in_job\": true, \"passed\": false, \"factory_bad_blocks\": [], "
        "\"detected_bad_blocks\": []}",
        "\"dump\": {\"first_block\": 0, \"last_block\": 23}",
    };
    for (const char* p : parts) EXPECT_TRUE(Has(j, p)) << p << "\n" << j;

    // A default DumpRange has no blocks, which gives null instead of a range from 0 to 0; the
    // empty lists below must still be printed as [].
    EXPECT_TRUE(Has(ReportJson(PassedResult(), DumpRange()), "\"dump\": null"));
    EXPECT_TRUE(Has(ReportJson(PassedResult(), DumpRange()), "\"failure_reports\": [],"));
    EXPECT_TRUE(Has(ReportJson(PassedResult(), DumpRange()), "\"host_faults\": [],"));
}

// eventlog.txt keeps every entry on its own line, empty ones included, and
// adds no second line feed to an entry that ends with one.
TEST(JobReport, EventLogTextHasOneLinePerEntry) {
    struct Case {
        std::vector<std::string> entries;
        std::string text;
    };
    // An entry "a\n" already ends its line, whereas an empty entry needs a line feed to be seen.
    // No entries at all give an empty text, not a blank line.
    const Case cases[] = {
        {{}, ""},
        {{"a", "b"}, "a\nb\n"},
        {{"a\n", "b\n"}, "a\nb\n"},
        {{"a\n", "", "b"}, "a\n\nb\n"},
        {{"", ""}, "\n\n"},
        {{"two\nlines"}, "two\nlines\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EventLogText(c.entries), c.text);
    }
}

// The summary shows memory the algorithm left allocated and every fault the
// host found, so neither passes unseen.
TEST(JobReport, SummaryShowsMemoryLeftAndHostFaults) {
    struct Case {
        const char* what;
        uint64_t bytes, blocks;
        std::vector<std::string> faults;
        std::string expect;
    };
    const Case cases[] = {
        {"clean job", 0, 0, {}, "  host memory still allocated: 0 bytes in 0 blocks\n"},
        {"a leak", 4224, 2, {}, "  host memory still allocated: 4224 bytes in 2 blocks (LEAK)\n"},
        {"faults",
         0,
         0,
         {"Vpp 1200 above the device's 0", "DUTStateSet of socket 7"},
         "  host memory still allocated: 0 bytes in 0 blocks\n"
         "  host fault: Vpp 1200 above the device's 0\n"
         "  host fault: DUTStateSet of socket 7\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the three host fields are altered, as the checks are printed from them even when
        // the job itself passed.
        JobResult r = PassedResult();
        r.hostMemoryLeftBytes = c.bytes;
        r.hostMemoryLeftBlocks = c.blocks;
        r.hostFaults = c.faults;
        std::ostringstream out;
        PrintHostChecks(r, out, "  ");
        // The whole output is compared, so an extra line, a changed indent or faults in another
        // order fail the case.
        EXPECT_EQ(out.str(), c.expect);
    }
}
