#include "sim/runner/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// Cuts a comment: a '#' outside quotes (inside a quoted name or value it is
// part of the text).
std::string StripComment(const std::string& s) {
    bool quoted = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quoted) {
            if (c == '\\' && i + 1 < s.size())
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '#') {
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
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

// Parses the quoted string that starts at t[0]; *end gets the index after
// its closing quote.
std::string ParseQuotedAt(const std::string& t, size_t* end) {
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
                default:
                    throw SettingsError("unknown escape " + ShownText(std::string("\\") + n) +
                                        " in " + ShownText(t));
            }
        } else {
            out += c;
        }
    }
    if (i >= t.size()) throw SettingsError("unterminated string " + ShownText(t));
    *end = i + 1;
    return out;
}

std::string ParseQuoted(const std::string& t) {
    size_t end = 0;
    std::string out = ParseQuotedAt(t, &end);
    if (end != t.size()) throw SettingsError("text after the closing quote in " + ShownText(t));
    return out;
}

// A decimal number of at most nine digits at t[i..]; *end gets the index
// after it.
bool RangeNumber(const std::string& t, size_t i, uint32_t* out, size_t* end) {
    size_t j = i;
    uint32_t v = 0;
    while (j < t.size() && j - i < 9 && t[j] >= '0' && t[j] <= '9')
        v = v * 10 + uint32_t(t[j++] - '0');
    if (j == i || (j < t.size() && t[j] >= '0' && t[j] <= '9')) return false;
    *out = v;
    *end = j;
    return true;
}

// The names a name stands for: each numbered range "{A..B}" in it gives one
// name per number from A to B.
void ExpandName(const std::string& name, std::vector<std::string>& out) {
    for (size_t open = name.find('{'); open != std::string::npos; open = name.find('{', open + 1)) {
        uint32_t first, last;
        size_t at, end;
        if (!RangeNumber(name, open + 1, &first, &at) || name.compare(at, 2, "..") != 0 ||
            !RangeNumber(name, at + 2, &last, &end) || end >= name.size() || name[end] != '}') {
            // Braces round a ".." are a range that does not count: letters
            // or another number form would be kept as a name of their own.
            const size_t close = name.find('}', open + 1);
            const size_t dots = name.find("..", open + 1);
            if (close != std::string::npos && dots != std::string::npos && dots < close &&
                name.find('{', open + 1) > close) {
                throw SettingsError("the range " + ShownText(name.substr(open, close + 1 - open)) +
                                    " does not count from one decimal number to another "
                                    "(of at most 9 digits, as in {5..256})");
            }
            continue;
        }
        if (first > last) {
            throw SettingsError("the range " + name.substr(open, end + 1 - open) +
                                " counts down (write the smaller number first)");
        }
        if (uint64_t(last - first) + 1 + out.size() > kSettingsRangeMaxNames) {
            throw SettingsError("the range " + name.substr(open, end + 1 - open) +
                                " gives more than " + std::to_string(kSettingsRangeMaxNames) +
                                " names");
        }
        const std::string head = name.substr(0, open), tail = name.substr(end + 1);
        for (uint64_t n = first; n <= last; ++n) ExpandName(head + std::to_string(n) + tail, out);
        return;
    }
    if (out.size() >= kSettingsRangeMaxNames) {
        throw SettingsError("the ranges of " + ShownText(name) + " give more than " +
                            std::to_string(kSettingsRangeMaxNames) + " names");
    }
    out.push_back(name);
}

}  // namespace

std::string ShownText(const std::string& text, size_t maxChars) {
    std::string out;
    size_t shown = 0;
    for (unsigned char c : text) {
        if (shown == maxChars) return out + "...";
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
        ++shown;
    }
    return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t maxBytes,
                                   const std::string& limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw SettingsError("cannot read " + path + ": " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw SettingsError("cannot read " + path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw SettingsError("cannot read " + path + ": not a regular file (a directory)");
    const std::string most = " (" + std::to_string(maxBytes) + ")";
    std::vector<uint8_t> bytes;
    // A regular file in one read of its size; a pipe or a device in pieces,
    // one byte past the limit at most.
    const bool regular = S_ISREG(st.st_mode);
    if (regular && uint64_t(st.st_size) > maxBytes) {
        throw SettingsError(path + " has " + std::to_string(uint64_t(st.st_size)) +
                            " bytes, more than " + limit + most);
    }
    const size_t piece = 1u << 20;
    size_t have = 0;
    bytes.resize(regular ? size_t(st.st_size) : std::min<uint64_t>(piece, maxBytes + 1));
    for (;;) {
        if (have == bytes.size()) {
            if (regular || have > maxBytes) break;
            bytes.resize(size_t(std::min<uint64_t>(have + piece, maxBytes + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw SettingsError("cannot read " + path + ": " + std::strerror(errno));
        }
        if (n == 0) break;
        have += size_t(n);
    }
    if (have > maxBytes) {
        throw SettingsError(path + " goes on past " + std::to_string(maxBytes) +
                            " bytes, more than " + limit + most);
    }
    bytes.resize(have);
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
        return SettingValue::Bytes(
            ReadFileBytes(path, kSettingsFileMaxBytes, "a data setting may hold"));
    }
    uint32_t v;
    if (!ParseNumber(t, &v)) {
        throw SettingsError("bad value '" + ShownText(t) +
                            "' (a 32-bit decimal or 0x-hex number, a quoted string or @file)");
    }
    return SettingValue::Number(v);
}

void ParseSettingLine(const std::string& line, const std::string& baseDir, const std::string& where,
                      Settings& settings, std::vector<std::string>* warnings) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') return;
    t = Trim(StripComment(t));
    // A quoted name is taken as written (its blanks and '#' included); an
    // unquoted one ends at the '=' and loses its outer blanks.
    std::string name;
    size_t eq;
    if (t[0] == '"') {
        size_t end = 0;
        try {
            name = ParseQuotedAt(t, &end);
        } catch (const SettingsError& e) {
            throw SettingsError(where + ": the setting name: " + e.what());
        }
        eq = t.find_first_not_of(" \t", end);
        if (eq == std::string::npos || t[eq] != '=') {
            throw SettingsError(where + ": expected 'display name = value' after the quoted name " +
                                ShownText(name) + ", not '" + ShownText(t) + "'");
        }
    } else {
        eq = t.find('=');
        if (eq == std::string::npos) {
            // A '#' in the name started a comment that took the '=' along.
            const std::string whole = Trim(line);
            const size_t hash = whole.find('#');
            const size_t wholeEq = whole.find('=');
            std::string hint;
            if (hash != std::string::npos && wholeEq != std::string::npos && hash < wholeEq) {
                const std::string shown = Trim(whole.substr(0, wholeEq));
                hint = " (a '#' outside quotes starts a comment: quote a name that holds one, \"" +
                       ShownText(shown) +
                       "\" = " + ShownText(Trim(StripComment(whole.substr(wholeEq + 1)))) + ")";
            }
            throw SettingsError(where + ": expected 'display name = value', not '" + ShownText(t) +
                                "'" + hint);
        }
        name = Trim(t.substr(0, eq));
    }
    if (name.empty()) throw SettingsError(where + ": missing setting name");
    std::vector<std::string> names;
    SettingValue value;
    try {
        ExpandName(name, names);
        value = ParseSettingValue(t.substr(eq + 1), baseDir);
    } catch (const SettingsError& e) {
        throw SettingsError(where + ": " + ShownText(name) + ": " + e.what());
    }
    value.where = where;
    for (const std::string& n : names) {
        auto it = settings.find(n);
        if (it != settings.end()) {
            if (warnings != nullptr) {
                warnings->push_back(
                    where + ": the setting '" + ShownText(n) + "' is given again (first at " +
                    (it->second.where.empty() ? std::string("the job") : it->second.where) +
                    "): the last one wins");
            }
            it->second = value;
        } else {
            settings.emplace(n, value);
        }
    }
}

void ParseSettingsText(const std::string& text, const std::string& source,
                       const std::string& baseDir, Settings& settings,
                       std::vector<std::string>* warnings) {
    // An editor's UTF-8 byte-order mark is no part of the first name.
    const std::string bom = "\xEF\xBB\xBF";
    std::istringstream in(text.compare(0, bom.size(), bom) == 0 ? text.substr(bom.size()) : text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ParseSettingLine(line, baseDir, source + ":" + std::to_string(n), settings, warnings);
    }
}

void ParseSettingsFile(const std::string& path, Settings& settings,
                       std::vector<std::string>* warnings) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
    ParseSettingsText(std::string(bytes.begin(), bytes.end()), path, dir, settings, warnings);
}

}  // namespace runner
}  // namespace sim
