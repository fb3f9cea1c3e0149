// The job catalogue: every job file in jobs/ run as its directives say, on
// the gang of four with the bad blocks of each run, through the runner's
// library. One test per job file (CTest: catalogue.<file name>); a job file
// that breaks the format fails its test with its file and line.
//
// Per run: the exit status; exactly the sockets of fail= fail and every
// other socket of the job passes; the error=/log= texts are in the job's
// output / event log; on a run that ends 0 or 1, every passing socket's
// read-back equals the image (a read on each socket; a run without a read
// is followed by one on the devices it left). A chain starts from the
// devices the named run left.
//
// NAND_JOBS_DIR in the environment points the test at another folder of
// job files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/CommandLine.h"
#include "sim/runner/JobRun.h"
#include "sim/runner/PatternImage.h"

using namespace sim::runner;

namespace {

std::string JobsDir() {
    const char* env = std::getenv("NAND_JOBS_DIR");
    if (env != nullptr && *env != '\0') return env;
    return NAND_JOBS_DIR;
}

// The job files of the catalogue, by file name, sorted.
std::vector<std::string> JobFiles() {
    std::vector<std::string> files;
    DIR* d = opendir(JobsDir().c_str());
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ini") == 0) files.push_back(n);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

// A gtest name for a job file: its stem with every other character than a
// letter or digit as '_' (tests/CMakeLists.txt names the CTest cases the same way).
std::string TestName(const std::string& file) {
    std::string n = file.substr(0, file.size() - 4);
    for (char& c : n) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return n;
}

// ---- the job file --------------------------------------------------------------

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
};

struct JobRunSpec {
    std::string name;  // the run's name; a chain: the run it starts from
    bool chain = false;
    std::vector<std::string> args;
    Expect expect;
    std::string where;  // "jobs/x.ini:7"
};

struct JobFile {
    std::string path;
    uint32_t id = 0;
    bool imageGiven = false;
    uint32_t imageBlocks = 0;         // pattern image
    std::vector<std::string> recipe;  // script and its arguments
    std::string ops = "erase,program,verify,read";
    bool opsGiven = false;
    std::vector<JobRunSpec> runs;
    bool refused = false;
    std::string refusal;
    bool readbackOff = false;
    // The clean run with the image padded to the device: without short:, it
    // leaves every device as the short image does; with it, it ends as
    // shortExpect says (a scheme that needs the image to reach its blocks).
    bool shortGiven = false;
    Expect shortExpect;
    bool noLimit = false;  // a "# no limit: why" comment
};

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e + 1 - b);
}

// Arguments as a shell splits them: blanks separate, '...' keeps everything,
// "..." keeps everything but \" and \\.
std::vector<std::string> SplitArgs(const std::string& text, const std::string& where) {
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

// exit=N fail=S,S error="text" log="text"
Expect ParseExpect(const std::string& text, const std::string& where) {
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
        } else {
            throw FormatError(where + ": unknown expectation '" + key +
                              "' (exit=, fail=, error=, log=)");
        }
    }
    if (e.exit < 0) throw FormatError(where + ": the run gives no exit=");
    return e;
}

bool IsName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

void ParseDirective(const std::string& body, const std::string& where, JobFile& jf) {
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
        const unsigned long n = words.size() == 1 ? std::strtoul(words[0].c_str(), &end, 10) : 0;
        if (words.size() != 1 || *end != '\0' || n == 0 || n > kPatternImageMaxBlocks)
            throw FormatError(where +
                              ": image: is a block count (1 to 2048) or 'recipe SCRIPT ARGS'");
        jf.imageBlocks = uint32_t(n);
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
        if (rest.compare(0, 3, "off") != 0 || Trim(rest.substr(3)).empty())
            throw FormatError(where + ": readback: is 'off <why the read cannot give the image>'");
        jf.readbackOff = true;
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
                          "' (image, ops, run NAME, chain NAME, refused, readback, short)");
    }
}

JobFile ReadJobFile(const std::string& dir, const std::string& file) {
    JobFile jf;
    jf.path = dir + "/" + file;
    const std::string shown = "jobs/" + file;
    // <id>-<short-name>.ini
    size_t digits = 0;
    while (digits < file.size() && std::isdigit(static_cast<unsigned char>(file[digits]))) ++digits;
    if (digits == 0 || digits > 9 || file[digits] != '-' ||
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
    Settings s;
    try {
        ParseSettingsFile(jf.path, s);
    } catch (const SettingsError& e) {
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

// ---- running it -------------------------------------------------------------

std::string TempDir() {
    char tmpl[] = "/tmp/nand_catalogue_XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d == nullptr) throw std::runtime_error("cannot make a temporary folder");
    return d;
}

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::vector<uint8_t> RecipeImage(const JobFile& jf, const std::string& tmp) {
    const std::string out = tmp + "/image.bin";
    std::string cmd = "python3 " + Quoted(JobsDir() + "/recipes/" + jf.recipe[0]);
    for (size_t i = 1; i < jf.recipe.size(); ++i) cmd += " " + Quoted(jf.recipe[i]);
    cmd += " " + Quoted(out) + " 2>" + Quoted(tmp + "/recipe.err");
    const int status = std::system(cmd.c_str());
    std::ifstream err(tmp + "/recipe.err");
    const std::string errText((std::istreambuf_iterator<char>(err)),
                              std::istreambuf_iterator<char>());
    if (status != 0)
        throw FormatError("jobs/" + jf.path.substr(jf.path.rfind('/') + 1) + ": the recipe '" +
                          cmd + "' failed (status " + std::to_string(status) + "): " + errText);
    try {
        return ReadFileBytes(out, kDeviceImageBytes, "the device holds");
    } catch (const SettingsError& e) {
        throw FormatError(std::string("the recipe's image: ") + e.what());
    }
}

std::string SocketList(const std::set<int>& s) {
    if (s.empty()) return "none";
    std::string t;
    for (int x : s) t += (t.empty() ? "" : ",") + std::to_string(x);
    return t;
}

// The first differing block and page of a read-back against the image.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size())
        return std::to_string(got.size()) + " bytes read for an image of " +
               std::to_string(want.size());
    const auto m = std::mismatch(got.begin(), got.end(), want.begin());
    const size_t at = size_t(m.first - got.begin());
    const size_t page = 2048 + 64;
    return "first difference at block " + std::to_string(at / kBlockImageBytes) + " page " +
           std::to_string(at % kBlockImageBytes / page) + " byte " + std::to_string(at % page);
}

class Catalogue : public testing::TestWithParam<std::string> {
protected:
    JobFile jf_;
    std::vector<uint8_t> image_;
    std::string imagePath_;  // image_ as a file (empty: no image)
    std::map<std::string, std::array<DeviceStart, kSockets>> left_;  // per run a chain starts from

    Job MakeJob(const JobRunSpec& r) {
        std::vector<std::string> args = {"--settings", jf_.path, "--ops", jf_.ops};
        if (!imagePath_.empty()) {
            args.push_back("--image");
            args.push_back(imagePath_);
        }
        args.insert(args.end(), r.args.begin(), r.args.end());
        CommandLine cl;
        try {
            cl = ParseCommandLine(args);
        } catch (const UsageError& e) {
            throw FormatError(r.where + ": " + e.what());
        }
        if (!cl.outDir.empty() || cl.demo || cl.listSchemes || cl.help || cl.makeImage)
            throw FormatError(r.where + ": a run takes the options of one job");
        cl.job.readEachSocket = true;
        if (r.chain) cl.job.devices = left_.at(r.name);
        return std::move(cl.job);
    }

    void CheckRun(const JobRunSpec& r, bool chainedFrom) {
        const std::string what = r.where + ": " + (r.chain ? "chain " : "run ") + r.name;
        SCOPED_TRACE(what);
        JobRun run(MakeJob(r));
        run.Run();
        const int status = CheckExpect(run, r.expect, what);
        if (status <= 1 && !jf_.readbackOff) CheckReadBack(run, r, what);
        if (status <= 1 && !r.chain && r.name == "clean") CheckShortImage(run, r);
        if (chainedFrom) left_[r.name] = run.DevicesLeft();
    }

    // The exit status, the failing sockets, the error and log texts; answers
    // the exit status.
    int CheckExpect(JobRun& run, const Expect& expect, const std::string& what) {
        const JobResult& res = run.Result();
        std::ostringstream out, err;
        for (const auto& w : res.warnings) err << "warning: " << w << "\n";
        PrintResult(run, out, err);
        const std::string output = out.str() + err.str();
        const int status = res.ExitStatus();
        EXPECT_EQ(status, expect.exit) << what << ": exit status\n" << output;
        std::set<int> failed;
        for (int s = 1; s <= kSockets; ++s) {
            if (res.sockets[s - 1].inJob && !res.SocketPassed(s)) failed.insert(s);
        }
        if (expect.failGiven || status != 2) {
            EXPECT_EQ(SocketList(failed), SocketList(expect.fail))
                << what << ": the failing sockets\n"
                << output;
        }
        for (const std::string& e : expect.errors)
            EXPECT_NE(output.find(e), std::string::npos) << what << ": no \"" << e << "\" in\n"
                                                         << output;
        std::string log;
        for (const auto& l : res.eventLog) log += l + "\n";
        for (const std::string& l : expect.logs)
            EXPECT_NE(log.find(l), std::string::npos)
                << what << ": no \"" << l << "\" in the event log\n"
                << log;
        return status;
    }

    // The clean run again with the image padded with erased blocks to the
    // device's 2048 (or, when the runner refuses that many, to the blocks
    // the scheme places), without the operations that only read: every
    // socket's device ends byte for byte as the short image left it, unless
    // the file's short: says how that run ends instead.
    void CheckShortImage(JobRun& clean, const JobRunSpec& r) {
        const uint32_t blocks = uint32_t(image_.size() / kBlockImageBytes);
        if (image_.empty() || blocks >= kDeviceBlocks) return;
        const std::string what = r.where + ": run clean with the image padded to the device";
        SCOPED_TRACE(what);
        Job job = MakeJob(r);
        job.readEachSocket = false;
        std::vector<OpKind> ops;
        for (OpKind op : job.ops) {
            if (op != OpKind::Verify && op != OpKind::Read && op != OpKind::OtpVerify &&
                op != OpKind::OtpRead)
                ops.push_back(op);
        }
        job.ops = ops;
        job.image.clear();
        Job again = job;
        auto padded = [&](uint32_t n) {
            std::vector<uint8_t> img(size_t(n) * kBlockImageBytes, 0xFF);
            std::copy(image_.begin(), image_.end(), img.begin());
            return img;
        };
        job.image = padded(kDeviceBlocks);
        std::unique_ptr<JobRun> run(new JobRun(std::move(job)));
        run->Run();
        const uint32_t places = run->Result().imageRefusedOver;
        if (places > blocks) {
            // One whole-device image in memory at a time.
            run.reset();
            again.image = padded(places);
            run.reset(new JobRun(std::move(again)));
            run->Run();
        }
        if (jf_.shortGiven) {
            CheckExpect(*run, jf_.shortExpect, what);
            return;
        }
        const JobResult& res = run->Result();
        ASSERT_LE(res.ExitStatus(), 1) << what << ": " << res.failure << "\n"
                                       << [&] {
                                              std::ostringstream out, err;
                                              PrintResult(*run, out, err);
                                              return out.str() + err.str();
                                          }();
        for (int s = 1; s <= kSockets; ++s) {
            sim::NandDevice& a = clean.Device(s);
            sim::NandDevice& b = run->Device(s);
            const uint32_t rows = a.Config().blocks * a.Config().pagesPerBlock;
            uint32_t differ = 0, first = 0;
            for (uint32_t row = 0; row < rows; ++row) {
                const bool wa = a.PageWritten(row), wb = b.PageWritten(row);
                if (!wa && !wb) continue;
                const std::vector<uint8_t> pa =
                    wa ? a.PageGet(row) : std::vector<uint8_t>(a.PageBytes(), 0xFF);
                const std::vector<uint8_t> pb =
                    wb ? b.PageGet(row) : std::vector<uint8_t>(b.PageBytes(), 0xFF);
                if (pa == pb) continue;
                if (differ++ == 0) first = row;
            }
            EXPECT_EQ(differ, 0u) << what << ": socket " << s
                                  << " differs from the short image's run in " << differ
                                  << " pages, the first block " << first / a.Config().pagesPerBlock
                                  << " page " << first % a.Config().pagesPerBlock;
        }
    }

    // Every passing socket reads the image back.
    void CheckReadBack(JobRun& run, const JobRunSpec& r, const std::string& what) {
        const JobResult& res = run.Result();
        const bool read = res.Op(OpName(OpKind::Read)) != nullptr;
        std::unique_ptr<JobRun> after;
        const JobResult* from = &res;
        unsigned passing = 0;
        for (int s = 1; s <= kSockets; ++s) {
            if (res.SocketPassed(s)) passing |= 1u << (s - 1);
        }
        if (passing == 0) return;
        if (!read) {
            // A read on the devices the run left, on its passing sockets.
            JobRunSpec readRun = r;
            readRun.chain = false;
            Job job = MakeJob(readRun);
            // The devices as the run left them, factory marks included: the
            // run's --bad are not put on again.
            job.devices = run.DevicesLeft();
            for (auto& list : job.factoryBad) list.clear();
            for (auto& list : job.factoryMarks) list.clear();
            job.ops = {OpKind::Read};
            job.socketMask = passing;
            after.reset(new JobRun(std::move(job)));
            from = &after->Run();
            std::ostringstream out, err;
            PrintResult(*after, out, err);
            ASSERT_EQ(from->ExitStatus(), 0) << what << ": the read after the run failed\n"
                                             << out.str() << err.str();
        }
        for (int s = 1; s <= kSockets; ++s) {
            if (!((passing >> (s - 1)) & 1)) continue;
            const std::vector<uint8_t>& got = from->readBySocket[s - 1];
            EXPECT_TRUE(got == image_)
                << what << ": socket " << s << " does not read the image back ("
                << FirstDifference(got, image_) << ")";
        }
    }
};

TEST_P(Catalogue, Job) {
    const std::string tmp = TempDir();
    try {
        jf_ = ReadJobFile(JobsDir(), GetParam());
        if (!jf_.recipe.empty())
            image_ = RecipeImage(jf_, tmp);
        else if (jf_.imageBlocks != 0)
            image_ = PatternImage(jf_.imageBlocks);
        if (!image_.empty()) {
            imagePath_ = tmp + "/job-image.bin";
            std::ofstream f(imagePath_, std::ios::binary);
            f.write(reinterpret_cast<const char*>(image_.data()), std::streamsize(image_.size()));
            if (!f) throw FormatError("cannot write " + imagePath_);
        }
        std::set<std::string> chained;
        for (const JobRunSpec& r : jf_.runs) {
            if (r.chain) chained.insert(r.name);
        }
        for (const JobRunSpec& r : jf_.runs) CheckRun(r, !r.chain && chained.count(r.name) != 0);
    } catch (const FormatError& e) {
        ADD_FAILURE() << e.what();
    }
    std::system(("rm -rf " + Quoted(tmp)).c_str());
}

INSTANTIATE_TEST_SUITE_P(catalogue, Catalogue, testing::ValuesIn(JobFiles()),
                         [](const testing::TestParamInfo<std::string>& i) {
                             return TestName(i.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Catalogue);

// A job file that breaks the format is refused with its file, line and
// what is wrong.
TEST(CatalogueFormat, ABrokenJobFileNamesFileLineAndFault) {
    const std::string dir = TempDir();
    const std::string good =
        "#@ image: 4\n#@ run clean: => exit=0\n#@ run mixed: --bad 2:1 => exit=0\n"
        "# no limit: none\n\"Bad block handling type\" = 1\n";
    struct Case {
        const char* file;
        std::string text;
        const char* expect;
    };
    const Case cases[] = {
        {"1-ok.ini", good, ""},
        {"x-skip.ini", good, "jobs/x-skip.ini: a job file is named <id>-<short-name>.ini"},
        {"2-skip.ini", good, "jobs/2-skip.ini: sets no \"Bad block handling type\" = 2"},
        {"1-a.ini", "#@ frobnicate: 1\n" + good, "jobs/1-a.ini:1: unknown directive 'frobnicate'"},
        {"1-b.ini", "#@ run x: => exit=0 (why)\n" + good, "jobs/1-b.ini:1: expected key=value"},
        {"1-c.ini", "#@ run x: => fail=2\n" + good, "jobs/1-c.ini:1: the run gives no exit="},
        {"1-d.ini", "#@ run x: => exit=3\n" + good, "exit= is 0, 1 or 2"},
        {"1-e.ini", "#@ run x: => exit=1 fail=5\n" + good, "fail= names sockets 1 to 4"},
        {"1-f.ini", "#@ run x: --bad 2:1\n" + good, "jobs/1-f.ini:1: a run is 'ARGS => EXPECT'"},
        {"1-g.ini", "#@ run x: --out /tmp => exit=0\n" + good, "--out is the catalogue's to give"},
        {"1-h.ini", "#@ run clean: => exit=1\n" + good,
         "jobs/1-h.ini:3: a second run named 'clean'"},
        {"1-i.ini", "#@ chain none: => exit=0\n" + good,
         "chain none: no run of that name before it"},
        {"1-j.ini", "#@ image: 0\n" + good, "image: is a block count"},
        {"1-k.ini", "#@ run x: => exit=0 error=\"open\n" + good, "unterminated"},
        {"1-l.ini", "#@ run x: '--bad => exit=0\n" + good, "unterminated '"},
        {"1-m.ini", "#@ readback: off\n" + good, "readback: is 'off <why"},
        {"1-s.ini", "#@ short: fail=1\n" + good, "jobs/1-s.ini:1: the run gives no exit="},
        {"1-t.ini", "#@ short: exit=0\n#@ short: exit=1\n" + good,
         "jobs/1-t.ini:2: a second short:"},
        {"1-n.ini",
         "#@ image: 4\n#@ run clean: => exit=0\n# no limit: x\n\"Bad block handling type\" = 1\n",
         "jobs/1-n.ini: no run named 'mixed'"},
        {"1-o.ini",
         "#@ image: 4\n#@ run clean: => exit=0\n#@ run mixed: => exit=0\n\"Bad block handling "
         "type\" = 1\n",
         "needs a 'limit' and an 'over' run or a '# no limit: why' comment"},
        {"1-p.ini",
         "#@ run clean: => exit=0\n#@ run mixed: => exit=0\n# no limit: x\n\"Bad block handling "
         "type\" = 1\n",
         "jobs/1-p.ini: no '#@ image:'"},
        {"1-q.ini", "#@ refused: \"no\"\n#@ run r: => exit=2\n\"Bad block handling type\" = 1\n",
         "a refused job has one run: => exit=2 error="},
        {"1-r.ini", good + "Kernel Block # = 2\n", "1-r.ini:6: expected 'display name = value'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::ofstream(dir + "/" + c.file) << c.text;
        std::string message;
        try {
            ReadJobFile(dir, c.file);
        } catch (const FormatError& e) {
            message = e.what();
        }
        if (*c.expect == '\0')
            EXPECT_EQ(message, "");
        else
            EXPECT_NE(message.find(c.expect), std::string::npos) << message;
    }
    std::system(("rm -rf " + Quoted(dir)).c_str());
}

// Every registered scheme has exactly one job file. CTest runs it as
// catalogue.coverage when the build is configured with
// -DNAND_CATALOGUE_COVERAGE=ON.
TEST(CatalogueCoverage, EveryRegisteredSchemeHasOneJobFile) {
    std::map<uint32_t, std::vector<std::string>> files;
    for (const std::string& f : JobFiles()) {
        size_t digits = 0;
        while (digits < f.size() && std::isdigit(static_cast<unsigned char>(f[digits]))) ++digits;
        if (digits == 0 || digits > 9) continue;
        files[uint32_t(std::stoul(f.substr(0, digits)))].push_back(f);
    }
    const BBSchemeTable& table = BBSchemeTableGet();
    std::set<uint32_t> ids;
    for (int i = 0; i < table.iNumBBQEntries; ++i) {
        uint32_t id = 0;
        if (BadBlockMgr::BBSchemeGetID(table.BBQ_Ptrs[i], &id)) ids.insert(id);
    }
    std::string missing, twice;
    for (uint32_t id : ids) {
        const auto it = files.find(id);
        if (it == files.end())
            missing += " " + std::to_string(id);
        else if (it->second.size() > 1)
            twice += " " + std::to_string(id);
    }
    std::string unknown;
    for (const auto& kv : files) {
        if (ids.count(kv.first) == 0) unknown += " " + kv.second.front();
    }
    EXPECT_TRUE(missing.empty()) << "scheme ids without a job file:" << missing;
    EXPECT_TRUE(twice.empty()) << "scheme ids with more than one job file:" << twice;
    EXPECT_TRUE(unknown.empty()) << "job files of no registered scheme:" << unknown;
}

}  // namespace
