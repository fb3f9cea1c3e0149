#include "sim/runner/Settings.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace sim {
namespace runner {

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Cuts a trailing comment: a '#' preceded by a blank, outside quotes.
std::string StripComment(const std::string& s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            if (c == '\\' && i + 1 < s.size()) ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(s[i - 1])))) {
            return s.substr(0, i);
        }
    }
    return s;
}

bool ParseNumber(const std::string& t, uint32_t* out) {
    if (t.empty()) return false;
    int base = 10;
    size_t i = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        i = 2;
    }
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        int d;
        char c = t[i];
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

std::string ParseQuoted(const std::string& t) {
    std::string out;
    size_t i = 1;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c == '"') break;
        if (c == '\\') {
            if (i + 1 >= t.size()) break;
            char n = t[++i];
            switch (n) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case '0': out += '\0'; break;
                case '\\': out += '\\'; break;
                case '"': out += '"'; break;
                default: throw SettingsError(std::string("unknown escape \\") + n + " in " + t);
            }
        } else {
            out += c;
        }
    }
    if (i >= t.size()) throw SettingsError("unterminated string " + t);
    if (i + 1 != t.size()) throw SettingsError("text after the closing quote in " + t);
    return out;
}

}  // namespace

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SettingsError("cannot read " + path);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw SettingsError("cannot read " + path);
    return bytes;
}

SettingValue ParseSettingValue(const std::string& raw, const std::string& baseDir) {
    std::string t = Trim(raw);
    if (t.empty()) throw SettingsError("missing value");
    if (t[0] == '"') return SettingValue::Text(ParseQuoted(t));
    if (t[0] == '@') {
        std::string path = t.substr(1);
        if (path.empty()) throw SettingsError("missing file name after @");
        if (path[0] != '/' && !baseDir.empty()) path = baseDir + "/" + path;
        return SettingValue::Bytes(ReadFileBytes(path));
    }
    uint32_t v;
    if (!ParseNumber(t, &v)) {
        throw SettingsError("bad value '" + t +
                            "' (a 32-bit decimal or 0x-hex number, a quoted string or @file)");
    }
    return SettingValue::Number(v);
}

void ParseSettingLine(const std::string& line, const std::string& baseDir,
                      const std::string& where, Settings& settings) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') return;
    t = Trim(StripComment(t));
    size_t eq = t.find('=');
    if (eq == std::string::npos) throw SettingsError(where + ": expected 'display name = value'");
    std::string name = Trim(t.substr(0, eq));
    if (name.empty()) throw SettingsError(where + ": missing setting name");
    try {
        settings[name] = ParseSettingValue(t.substr(eq + 1), baseDir);
    } catch (const SettingsError& e) {
        throw SettingsError(where + ": " + name + ": " + e.what());
    }
}

void ParseSettingsText(const std::string& text, const std::string& source,
                       const std::string& baseDir, Settings& settings) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ParseSettingLine(line, baseDir, source + ":" + std::to_string(n), settings);
    }
}

void ParseSettingsFile(const std::string& path, Settings& settings) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    ParseSettingsText(std::string(bytes.begin(), bytes.end()), path, dir, settings);
}

}  // namespace runner
}  // namespace sim
