// A job file of the catalogue (jobs/<id>-<short-name>.ini): its settings
// and the #@ directives that say how the catalogue test runs it. The format
// is in jobs/README.md; a file that breaks it is refused with its file, line
// and what is wrong.
#pragma once
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/runner/PatternImage.h"
#include "sim/runner/Settings.h"

namespace catalogue {

class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Expect {
    int exit = -1;
    bool failGiven = false;
    std::set<int> fail;
    std::vector<std::string> errors;  // in the job's output
    std::vector<std::string> logs;    // in the event log
    std::vector<std::string> warns;   // each runner warning holds one of these
};

struct JobRunSpec {
    std::string name;  // the run's name; a chain: the run it starts from
    bool chain = false;
    std::vector<std::string> args;
    Expect expect;
    std::string where;  // "jobs/x.ini:7"
};

// Image pages a rule names: ranges of image (logical) blocks and pages, the
// blocks a run marks bad (on the socket itself, or on any socket of the
// job), taken as image block numbers, or the pages the image leaves erased.
struct PageItem {
    enum Kind { Range, BadOwn, BadAny, Erased } kind = Range;
    uint32_t firstBlock = 0, lastBlock = 0;
    uint32_t firstPage = 0, lastPage = 63;
};

struct PageRule {
    std::vector<PageItem> items;
    bool spareOnly = false;  // only the pages' spare bytes
    std::string rule;        // why, as the file says it
    std::string where;
    // True when the rule names block b page p (erased: the image's page is
    // all 0xFF) for a socket whose bad blocks are own, in a job whose
    // sockets' bad blocks together are any.
    bool Names(uint32_t b, uint32_t p, bool erased, const std::set<uint32_t>& own,
               const std::set<uint32_t>& any) const {
        for (const PageItem& i : items) {
            switch (i.kind) {
                case PageItem::Range:
                    if (b >= i.firstBlock && b <= i.lastBlock && p >= i.firstPage &&
                        p <= i.lastPage)
                        return true;
                    break;
                case PageItem::BadOwn:
                    if (own.count(b) != 0) return true;
                    break;
                case PageItem::BadAny:
                    if (any.count(b) != 0) return true;
                    break;
                case PageItem::Erased:
                    if (erased) return true;
                    break;
            }
        }
        return false;
    }
};

// How the clean run ends on a streaming (Quickline) controller.
enum class Quickline {
    NotGiven,
    Same,     // as on the standard controller, byte for byte
    Disable,  // as quicklineExpect says; with "Disable Quickline" = 1 as on the standard one
};

struct JobFile {
    std::string path;
    std::string shown;  // "jobs/x.ini"
    uint32_t id = 0;
    bool imageGiven = false;
    uint32_t imageBlocks = 0;         // pattern image
    std::set<uint32_t> imageErased;   // its blocks left erased
    std::vector<std::string> recipe;  // script and its arguments
    std::string ops = "erase,program,verify,read";
    bool opsGiven = false;
    std::vector<JobRunSpec> runs;
    bool refused = false;
    std::string refusal;
    // Pages a passing socket's read-back may hold otherwise than the image.
    std::vector<PageRule> readbackExcept;
    // Pattern images: image pages that are not on a passing socket's device
    // as the image holds them (left out or transformed), and pages that are
    // there more than once.
    std::vector<PageRule> patternExcept;
    std::vector<PageRule> patternCopies;
    // Arguments every second job (on the devices a first job left) adds.
    std::vector<std::string> againArgs;
    std::string againWhere;
    // The clean run with the image padded to the device: without short:, it
    // leaves every device as the short image does; with it, it ends as
    // shortExpect says (a scheme that needs the image to reach its blocks).
    bool shortGiven = false;
    Expect shortExpect;
    bool noLimit = false;  // a "# no limit: why" comment
    // The no-room run (every block of the last socket bad) ends as this
    // says instead of failing that socket alone (a scheme that ignores bad
    // blocks by design).
    bool noRoomGiven = false;
    Expect noRoomExpect;
    std::string noRoomWhere;
    Quickline quickline = Quickline::NotGiven;
    Expect quicklineExpect;
    std::string quicklineWhere;
};

inline std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e + 1 - b);
}

// Arguments as a shell splits them: blanks separate, '...' keeps everything,
// "..." keeps everything but \" and \\.
inline std::vector<std::string> SplitArgs(const std::string& text, const std::string& where) {
    std::vector<std::string> args;
    std::string cur;
    bool inArg = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            if (inArg) args.push_back(cur);
            cur.clear();
            inArg = false;
        } else if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            if (end == std::string::npos)
                throw FormatError(where + ": unterminated ' in the arguments");
            cur += text.substr(i + 1, end - i - 1);
            i = end;
            inArg = true;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '\\' && j + 1 < text.size() &&
                    (text[j + 1] == '"' || text[j + 1] == '\\'))
                    ++j;
                cur += text[j];
            }
            if (j >= text.size()) throw FormatError(where + ": unterminated \" in the arguments");
            i = j;
            inArg = true;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (inArg) args.push_back(cur);
    return args;
}

// exit=N fail=S,S error="text" log="text" warn="text"
inline Expect ParseExpect(const std::string& text, const std::string& where) {
    Expect e;
    size_t i = 0;
    while (true) {
        i = text.find_first_not_of(" \t", i);
        if (i == std::string::npos) break;
        const size_t eq = text.find('=', i);
        if (eq == std::string::npos)
            throw FormatError(where + ": expected key=value after '=>', not '" + text.substr(i) +
                              "'");
        const std::string key = text.substr(i, eq - i);
        std::string value;
        size_t next;
        if (eq + 1 < text.size() && text[eq + 1] == '"') {
            size_t j = eq + 2;
            for (; j < text.size() && text[j] != '"'; ++j) {
                if (text[j] == '\\' && j + 1 < text.size()) ++j;
                value += text[j];
            }
            if (j >= text.size()) throw FormatError(where + ": unterminated \" in " + key + "=");
            next = j + 1;
        } else {
            next = text.find_first_of(" \t", eq + 1);
            if (next == std::string::npos) next = text.size();
            value = text.substr(eq + 1, next - eq - 1);
        }
        i = next;
        if (key == "exit") {
            if (value != "0" && value != "1" && value != "2")
                throw FormatError(where + ": exit= is 0, 1 or 2, not '" + value + "'");
            e.exit = value[0] - '0';
        } else if (key == "fail") {
            e.failGiven = true;
            std::stringstream in(value);
            std::string s;
            while (std::getline(in, s, ',')) {
                if (s.size() != 1 || s[0] < '1' || s[0] > '4')
                    throw FormatError(where + ": fail= names sockets 1 to 4, not '" + value + "'");
                e.fail.insert(s[0] - '0');
            }
        } else if (key == "error") {
            e.errors.push_back(value);
        } else if (key == "log") {
            e.logs.push_back(value);
        } else if (key == "warn") {
            e.warns.push_back(value);
        } else {
            throw FormatError(where + ": unknown expectation '" + key +
                              "' (exit=, fail=, error=, log=, warn=)");
        }
    }
    if (e.exit < 0) throw FormatError(where + ": the run gives no exit=");
    return e;
}

inline bool IsName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

// A decimal number of at most 9 digits; false when the text is not one.
inline bool ParseCount(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    *out = uint32_t(std::stoul(s));
    return true;
}

// N or N-M.
inline bool ParseSpan(const std::string& s, uint32_t* first, uint32_t* last) {
    const size_t dash = s.find('-');
    if (dash == std::string::npos) {
        if (!ParseCount(s, first)) return false;
        *last = *first;
        return true;
    }
    return ParseCount(s.substr(0, dash), first) && ParseCount(s.substr(dash + 1), last) &&
           *first <= *last;
}

// "SPEC [spare] rule": SPEC is a comma list of B, B-B, B:P, B:P-P, B-B:P-P
// (image blocks and pages), bad (the socket's own bad blocks), bad-any
// (the bad blocks of every socket of the run) or erased (the pages the image
// leaves all 0xFF); the rule says why.
inline PageRule ParsePageRule(const std::string& text, const std::string& where,
                              const std::string& directive) {
    PageRule r;
    r.where = where;
    const std::string t = Trim(text);
    const size_t sp = t.find_first_of(" \t");
    const std::string spec = t.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : Trim(t.substr(sp));
    const std::string usage =
        where + ": " + directive +
        " takes 'SPEC [spare] why' (SPEC: B, B-B, B:P, B:P-P, B-B:P-P, bad, bad-any, erased, "
        "comma separated)";
    std::stringstream in(spec);
    std::string item;
    while (std::getline(in, item, ',')) {
        PageItem i;
        if (item == "bad") {
            i.kind = PageItem::BadOwn;
        } else if (item == "bad-any") {
            i.kind = PageItem::BadAny;
        } else if (item == "erased") {
            i.kind = PageItem::Erased;
        } else {
            const size_t colon = item.find(':');
            if (!ParseSpan(item.substr(0, colon), &i.firstBlock, &i.lastBlock))
                throw FormatError(usage + ", not '" + item + "'");
            if (colon != std::string::npos &&
                (!ParseSpan(item.substr(colon + 1), &i.firstPage, &i.lastPage) || i.lastPage > 63))
                throw FormatError(usage + ", not '" + item + "'");
        }
        r.items.push_back(i);
    }
    if (r.items.empty()) throw FormatError(usage);
    if (rest.compare(0, 5, "spare") == 0 && (rest.size() == 5 || rest[5] == ' ')) {
        r.spareOnly = true;
        rest = Trim(rest.substr(5));
    }
    if (rest.empty()) throw FormatError(where + ": " + directive + " " + spec + " gives no why");
    r.rule = rest;
    return r;
}

inline void ParseDirective(const std::string& body, const std::string& where, JobFile& jf) {
    const size_t colon = body.find(':');
    if (colon == std::string::npos) throw FormatError(where + ": a directive is '#@ key: ...'");
    const std::string head = Trim(body.substr(0, colon));
    const std::string rest = Trim(body.substr(colon + 1));
    if (head == "image") {
        if (jf.imageGiven) throw FormatError(where + ": a second image:");
        jf.imageGiven = true;
        std::vector<std::string> words = SplitArgs(rest, where);
        if (words.size() >= 2 && words[0] == "recipe") {
            jf.recipe.assign(words.begin() + 1, words.end());
            return;
        }
        char* end = nullptr;
        const bool erased = words.size() == 3 && words[1] == "erased";
        const unsigned long n =
            words.size() == 1 || erased ? std::strtoul(words[0].c_str(), &end, 10) : 0;
        if ((words.size() != 1 && !erased) || *end != '\0' || n == 0 ||
            n > sim::runner::kPatternImageMaxBlocks)
            throw FormatError(where +
                              ": image: is a block count (1 to 2048), 'BLOCKS erased RANGES' or "
                              "'recipe SCRIPT ARGS'");
        jf.imageBlocks = uint32_t(n);
        if (erased) {
            try {
                jf.imageErased = sim::runner::BlockListParse(words[2], jf.imageBlocks);
            } catch (const std::invalid_argument& e) {
                throw FormatError(where + ": image: " + e.what());
            }
        }
    } else if (head == "ops") {
        if (rest.empty() || rest.find_first_of(" \t") != std::string::npos)
            throw FormatError(where + ": ops: is a comma list without blanks");
        jf.ops = rest;
        jf.opsGiven = true;
    } else if (head == "refused") {
        if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
            throw FormatError(where + ": refused: takes the quoted text of the refusal");
        jf.refused = true;
        jf.refusal = rest.substr(1, rest.size() - 2);
    } else if (head == "short") {
        if (jf.shortGiven) throw FormatError(where + ": a second short:");
        jf.shortGiven = true;
        jf.shortExpect = ParseExpect(rest, where);
    } else if (head == "readback") {
        if (rest.compare(0, 6, "except") != 0)
            throw FormatError(where +
                              ": readback: is 'except SPEC [spare] why' (the read-back is "
                              "compared with the image everywhere else)");
        jf.readbackExcept.push_back(ParsePageRule(rest.substr(6), where, "readback: except"));
    } else if (head == "pattern") {
        const bool copies = rest.compare(0, 6, "copies") == 0;
        if (rest.compare(0, 6, "except") != 0 && !copies)
            throw FormatError(where + ": pattern: is 'except SPEC why' or 'copies SPEC why'");
        PageRule r = ParsePageRule(rest.substr(6), where, copies ? "pattern: copies" : "pattern: except");
        if (r.spareOnly) throw FormatError(where + ": pattern: looks at the main area only");
        (copies ? jf.patternCopies : jf.patternExcept).push_back(r);
    } else if (head == "again") {
        if (!jf.againWhere.empty()) throw FormatError(where + ": a second again:");
        jf.againWhere = where;
        jf.againArgs = SplitArgs(rest, where);
        if (jf.againArgs.empty()) throw FormatError(where + ": again: takes the arguments to add");
    } else if (head == "noroom") {
        if (jf.noRoomGiven) throw FormatError(where + ": a second noroom:");
        jf.noRoomGiven = true;
        jf.noRoomWhere = where;
        jf.noRoomExpect = ParseExpect(rest, where);
    } else if (head == "quickline") {
        if (jf.quickline != Quickline::NotGiven) throw FormatError(where + ": a second quickline:");
        jf.quicklineWhere = where;
        if (rest == "same") {
            jf.quickline = Quickline::Same;
        } else if (rest.compare(0, 7, "disable") == 0 && Trim(rest.substr(7)).compare(0, 2, "=>") == 0) {
            jf.quickline = Quickline::Disable;
            jf.quicklineExpect = ParseExpect(Trim(rest.substr(7)).substr(2), where);
        } else {
            throw FormatError(where + ": quickline: is 'same' or 'disable => EXPECT'");
        }
    } else if (head.compare(0, 4, "run ") == 0 || head.compare(0, 6, "chain ") == 0) {
        JobRunSpec r;
        r.chain = head[0] == 'c';
        r.name = Trim(head.substr(r.chain ? 6 : 4));
        r.where = where;
        if (!IsName(r.name))
            throw FormatError(where + ": a run's name is letters, digits, - and _");
        const size_t arrow = rest.find("=>");
        if (arrow == std::string::npos) throw FormatError(where + ": a run is 'ARGS => EXPECT'");
        r.args = SplitArgs(rest.substr(0, arrow), where);
        for (const std::string& a : r.args) {
            if (a == "--settings" || a == "--image" || a == "--out" || a == "--devices")
                throw FormatError(where + ": " + a + " is the catalogue's to give");
        }
        r.expect = ParseExpect(rest.substr(arrow + 2), where);
        jf.runs.push_back(r);
    } else {
        throw FormatError(where + ": unknown directive '" + head +
                          "' (image, ops, run NAME, chain NAME, refused, readback, pattern, "
                          "again, noroom, quickline, short)");
    }
}

inline JobFile ReadJobFile(const std::string& dir, const std::string& file) {
    JobFile jf;
    jf.path = dir + "/" + file;
    jf.shown = "jobs/" + file;
    const std::string& shown = jf.shown;
    // <id>-<short-name>.ini
    size_t digits = 0;
    while (digits < file.size() && std::isdigit(static_cast<unsigned char>(file[digits]))) ++digits;
    if (digits == 0 || digits > 9 || file.size() < digits + 6 || file[digits] != '-' ||
        !IsName(file.substr(digits + 1, file.size() - digits - 5)))
        throw FormatError(shown + ": a job file is named <id>-<short-name>.ini");
    jf.id = uint32_t(std::stoul(file.substr(0, digits)));
    std::ifstream in(jf.path);
    if (!in) throw FormatError(shown + ": cannot be read");
    std::string line;
    int n = 0;
    std::set<std::string> runNames;
    while (std::getline(in, line)) {
        ++n;
        const std::string where = shown + ":" + std::to_string(n);
        const std::string t = Trim(line);
        if (t.compare(0, 2, "#@") == 0) {
            ParseDirective(t.substr(2), where, jf);
            const JobRunSpec* r = jf.runs.empty() ? nullptr : &jf.runs.back();
            if (r != nullptr && r->where == where && !r->chain && !runNames.insert(r->name).second)
                throw FormatError(where + ": a second run named '" + r->name + "'");
        } else if (t.compare(0, 11, "# no limit:") == 0) {
            jf.noLimit = true;
        }
    }
    // The settings themselves: the parser's own messages name file and line.
    sim::runner::Settings s;
    try {
        sim::runner::ParseSettingsFile(jf.path, s);
    } catch (const sim::runner::SettingsError& e) {
        throw FormatError(e.what());
    }
    auto type = s.find("Bad block handling type");
    if (type == s.end() || type->second.isData || type->second.value != jf.id) {
        throw FormatError(shown + ": sets no \"Bad block handling type\" = " +
                          std::to_string(jf.id) + " (the id of its file name)");
    }
    std::set<std::string> before;
    for (const JobRunSpec& r : jf.runs) {
        if (r.chain && before.count(r.name) == 0)
            throw FormatError(r.where + ": chain " + r.name + ": no run of that name before it");
        if (!r.chain) before.insert(r.name);
    }
    // A job without an image (a refused one) runs the identifier check
    // unless it names its operations.
    if (!jf.imageGiven && !jf.opsGiven) jf.ops = "idcheck";
    if (jf.refused) {
        if (jf.runs.size() != 1 || jf.runs[0].expect.exit != 2 ||
            std::find(jf.runs[0].expect.errors.begin(), jf.runs[0].expect.errors.end(),
                      jf.refusal) == jf.runs[0].expect.errors.end())
            throw FormatError(shown +
                              ": a refused job has one run: => exit=2 error=\"<the refusal>\"");
        return jf;
    }
    if (!jf.imageGiven) throw FormatError(shown + ": no '#@ image:'");
    for (const char* need : {"clean", "mixed"}) {
        if (runNames.count(need) == 0) throw FormatError(shown + ": no run named '" + need + "'");
    }
    const bool limits = runNames.count("limit") != 0 && runNames.count("over") != 0;
    if (!limits && !jf.noLimit)
        throw FormatError(shown +
                          ": needs a 'limit' and an 'over' run or a '# no limit: why' comment");
    return jf;
}

}  // namespace catalogue
