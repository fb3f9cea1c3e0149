// A fuzz target for the job runner's parsers (libFuzzer): the first byte
// chooses the settings parser (a whole settings text) or the command-line
// parser (the rest split at NUL bytes into arguments). Files the arguments
// name are looked up in an empty folder, so nothing outside it is read.
// Built and run by tools/fuzz_settings.sh; not part of the test suite.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/runner/CommandLine.h"
#include "sim/runner/Settings.h"

using namespace sim::runner;

namespace {

void EnterEmptyFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/nandjob_fuzz_XXXXXX";
    if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterEmptyFolder();
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        Settings settings;
        std::vector<std::string> warnings;
        try {
            ParseSettingsText(rest, "fuzz.ini", "", settings, &warnings);
        } catch (const SettingsError&) {
        }
        return 0;
    }
    std::vector<std::string> args;
    std::string cur;
    for (char c : rest) {
        if (c == '\0') {
            args.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    args.push_back(cur);
    // Only names inside the empty folder (no absolute or parent paths).
    for (const std::string& a : args) {
        if (a.find('/') != std::string::npos) return 0;
    }
    try {
        ParseCommandLine(args);
    } catch (const UsageError&) {
    }
    return 0;
}
