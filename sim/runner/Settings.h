// Job settings as the operator writes them: one "display name = value" per
// line. A value is a decimal or 0x-hex number (a 32-bit setting), a quoted
// string or "@file" (a data setting: the string's or the file's bytes).
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {
namespace runner {

struct SettingValue {
    bool isData = false;
    uint32_t value = 0;          // a 32-bit setting
    std::vector<uint8_t> data;   // a data setting

    static SettingValue Number(uint32_t v) {
        SettingValue s;
        s.value = v;
        return s;
    }
    static SettingValue Bytes(std::vector<uint8_t> d) {
        SettingValue s;
        s.isData = true;
        s.data = std::move(d);
        return s;
    }
    static SettingValue Text(const std::string& t) {
        return Bytes(std::vector<uint8_t>(t.begin(), t.end()));
    }
};

// By display name; a later line with the same name replaces the earlier one.
using Settings = std::map<std::string, SettingValue>;

// Bad input: the message names the place ("job.ini:3: ...").
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one value. baseDir is where relative "@file" names are found
// (empty: the current directory).
SettingValue ParseSettingValue(const std::string& text, const std::string& baseDir);

// Parses one "name = value" line into settings; blank lines and lines whose
// first character other than blanks is '#' are skipped, and a '#' after
// blanks following the value starts a comment. where names the line in
// messages.
void ParseSettingLine(const std::string& line, const std::string& baseDir,
                      const std::string& where, Settings& settings);

// Parses a whole settings text; source names it in messages.
void ParseSettingsText(const std::string& text, const std::string& source,
                       const std::string& baseDir, Settings& settings);

// Reads and parses a settings file; relative "@file" names are found next
// to it.
void ParseSettingsFile(const std::string& path, Settings& settings);

// Reads a whole file; SettingsError when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

}  // namespace runner
}  // namespace sim
