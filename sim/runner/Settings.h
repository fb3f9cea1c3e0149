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
    uint32_t value = 0;         // a 32-bit setting
    std::vector<uint8_t> data;  // a data setting
    std::string where;          // the line it came from ("job.ini:3"), for messages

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

// By display name; a later line with the same name replaces the earlier one
// (the parser warns of it).
using Settings = std::map<std::string, SettingValue>;

// The most bytes a settings file or an @file data setting may hold.
constexpr uint64_t kSettingsFileMaxBytes = 16u << 20;

// The most names the numbered ranges of one line may give.
constexpr size_t kSettingsRangeMaxNames = 65536;

// Bad input: the message names the place ("job.ini:3: ...").
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses one value. baseDir is where relative "@file" names are found
// (empty: the current directory).
SettingValue ParseSettingValue(const std::string& text, const std::string& baseDir);

// Parses one "name = value" line into settings. Blank lines and lines whose
// first character other than blanks is '#' are skipped; a '#' outside quotes
// starts a comment. A quoted name ("Kernel Block #" = 20) is taken as
// written, its '#' and its leading and trailing blanks included; an unquoted
// one loses its outer blanks. A numbered range {A..B} in a name (decimal,
// A <= B) gives the value to one name per number from A to B: "QMP Partition
// {5..256} Start" = 0xFFFFFFFF sets 252 settings. where names the line in
// messages. A name given a second time replaces the first; warnings (when
// given) gets a text that says so.
void ParseSettingLine(const std::string& line, const std::string& baseDir, const std::string& where,
                      Settings& settings, std::vector<std::string>* warnings = nullptr);

// Parses a whole settings text; source names it in messages. A UTF-8
// byte-order mark at its start is skipped.
void ParseSettingsText(const std::string& text, const std::string& source,
                       const std::string& baseDir, Settings& settings,
                       std::vector<std::string>* warnings = nullptr);

// Reads and parses a settings file; relative "@file" names are found next
// to it.
void ParseSettingsFile(const std::string& path, Settings& settings,
                       std::vector<std::string>* warnings = nullptr);

// Reads a whole file in one sized read (a pipe or device in pieces, never
// more than maxBytes + 1 of it); SettingsError with a one-line reason when
// it is a directory, cannot be read or holds more than maxBytes.
// limit names the limit in that message ("more than <limit> (<maxBytes>)").
std::vector<uint8_t> ReadFileBytes(const std::string& path,
                                   uint64_t maxBytes = kSettingsFileMaxBytes,
                                   const std::string& limit = "a settings file may hold");

// Input text as a message shows it: bytes outside printable ASCII as \xNN,
// cut after maxChars with "...".
std::string ShownText(const std::string& text, size_t maxChars = 60);

}  // namespace runner
}  // namespace sim
