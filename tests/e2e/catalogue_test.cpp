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
#include <chrono>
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
#include "tests/e2e_support/CatalogueFile.h"
#include "tests/e2e_support/Files.h"

using namespace sim::runner;
using namespace catalogue;
using testsupport::TempFolder;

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

// ---- running it -------------------------------------------------------------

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

std::set<int> FailedSockets(const JobResult& res) {
    std::set<int> failed;
    for (int s = 1; s <= kSockets; ++s) {
        if (res.sockets[s - 1].inJob && !res.SocketPassed(s)) failed.insert(s);
    }
    return failed;
}

std::string Printed(JobRun& run) {
    std::ostringstream out, err;
    for (const auto& w : run.Result().warnings) err << "warning: " << w << "\n";
    PrintResult(run, out, err);
    return out.str() + err.str();
}

constexpr uint32_t kPageBytes = 2048 + 64;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kPages = 64;

// The pages of one socket's device that differ between two jobs' devices,
// leaving out the given blocks: empty when they are byte for byte the same,
// else how many pages differ and the first.
std::string DeviceDifference(JobRun& a, JobRun& b, int s, const std::set<uint32_t>& skip = {}) {
    sim::NandDevice& da = a.Device(s);
    sim::NandDevice& db = b.Device(s);
    const uint32_t ppb = da.Config().pagesPerBlock;
    const uint32_t rows = da.Config().blocks * ppb;
    uint32_t differ = 0, first = 0;
    std::set<uint32_t> blocks;
    for (uint32_t row = 0; row < rows; ++row) {
        if (skip.count(row / ppb) != 0) continue;
        const bool wa = da.PageWritten(row), wb = db.PageWritten(row);
        if (!wa && !wb) continue;
        const std::vector<uint8_t> pa =
            wa ? da.PageGet(row) : std::vector<uint8_t>(da.PageBytes(), 0xFF);
        const std::vector<uint8_t> pb =
            wb ? db.PageGet(row) : std::vector<uint8_t>(db.PageBytes(), 0xFF);
        if (pa == pb) continue;
        if (differ++ == 0) first = row;
        blocks.insert(row / ppb);
    }
    if (differ == 0) return "";
    std::string list;
    size_t shown = 0;
    for (uint32_t bl : blocks) {
        if (shown++ == 8) {
            list += " ...";
            break;
        }
        list += " " + std::to_string(bl);
    }
    return std::to_string(differ) + " pages differ, the first block " + std::to_string(first / ppb) +
           " page " + std::to_string(first % ppb) + " (blocks" + list + ")";
}

// The blocks of the socket's device that hold a written page.
std::vector<uint32_t> WrittenBlocks(JobRun& run, int s) {
    sim::NandDevice& d = run.Device(s);
    const uint32_t ppb = d.Config().pagesPerBlock;
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < d.Config().blocks; ++b) {
        for (uint32_t p = 0; p < ppb; ++p) {
            if (d.PageWritten(b * ppb + p)) {
                out.push_back(b);
                break;
            }
        }
    }
    return out;
}

// "B" or "B-C" for a block range.
std::string Span(uint32_t first, uint32_t last) {
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
}

// Pages as a SPEC of the job file: B:P, B:P-P, B (whole blocks), comma separated.
std::string PagesSpec(const std::set<std::pair<uint32_t, uint32_t>>& pages) {
    std::map<uint32_t, std::vector<uint32_t>> byBlock;
    for (const auto& bp : pages) byBlock[bp.first].push_back(bp.second);
    // Blocks with the same page ranges are joined into block ranges.
    std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> items;
    auto pageText = [](const std::vector<uint32_t>& ps) {
        if (ps.size() == kPages) return std::string();
        std::string t;
        size_t i = 0;
        while (i < ps.size()) {
            size_t j = i;
            while (j + 1 < ps.size() && ps[j + 1] == ps[j] + 1) ++j;
            t += (t.empty() ? "" : "+") + Span(ps[i], ps[j]);
            i = j + 1;
        }
        return t;
    };
    std::string out;
    auto it = byBlock.begin();
    while (it != byBlock.end()) {
        const std::string pt = pageText(it->second);
        uint32_t first = it->first, last = it->first;
        auto next = std::next(it);
        while (next != byBlock.end() && next->first == last + 1 && pageText(next->second) == pt) {
            last = next->first;
            ++next;
        }
        // A page set of several ranges becomes several items.
        std::string blocks = Span(first, last);
        std::stringstream in(pt);
        std::string piece;
        if (pt.empty()) {
            out += (out.empty() ? "" : ",") + blocks;
        } else {
            while (std::getline(in, piece, '+')) out += (out.empty() ? "" : ",") + blocks + ":" + piece;
        }
        it = next;
    }
    return out;
}

// The bad blocks of each socket of a run, and of any of them: those the run
// put on the device and those the scheme was told of at power-up (a second
// job finds the first one's marks on its devices).
struct BadSets {
    std::array<std::set<uint32_t>, kSockets> own;
    std::set<uint32_t> any;
};

BadSets BadSetsOf(const JobResult& res) {
    BadSets b;
    for (int s = 1; s <= kSockets; ++s) {
        if (!res.sockets[s - 1].inJob) continue;
        for (const auto* list : {&res.sockets[s - 1].factoryBad, &res.sockets[s - 1].detectedBad}) {
            for (uint32_t x : *list) {
                b.own[s - 1].insert(x);
                b.any.insert(x);
            }
        }
    }
    return b;
}

bool Names(const std::vector<PageRule>& rules, uint32_t b, uint32_t p, bool erased,
           const BadSets& bad, int s, bool spareToo) {
    for (const PageRule& r : rules) {
        if ((spareToo || !r.spareOnly) && r.Names(b, p, erased, bad.own[s - 1], bad.any))
            return true;
    }
    return false;
}

bool ErasedPage(const std::vector<uint8_t>& image, size_t at) {
    return std::all_of(image.begin() + at, image.begin() + at + kPageBytes,
                       [](uint8_t x) { return x == 0xFF; });
}

// The pattern image's tag of a page: its block and page (false: no tag).
bool PatternTag(const uint8_t* d, uint32_t* block, uint32_t* page) {
    if (d[0] != 'B' || d[1] != 'L' || d[2] != 'K' || d[5] != 'P' || d[6] != 'G') return false;
    const uint16_t b = uint16_t((d[3] << 8) | d[4]);
    const uint16_t nb = uint16_t((d[8] << 8) | d[9]);
    if (uint16_t(~b) != nb || uint8_t(~d[7]) != d[10]) return false;
    *block = b;
    *page = d[7];
    return true;
}

// How the run's --bad arguments mark blocks: their @SPARE[:VALUE] endings,
// each once ("" for the device's own mark), so the catalogue's own marks are
// put where the scheme looks for them. A run without --bad marks as the
// file's mixed run does.
std::vector<std::string> MarkEndings(const JobRunSpec& r, const JobFile& jf) {
    std::vector<std::string> endings;
    auto collect = [&](const JobRunSpec& from) {
        for (size_t i = 0; i + 1 < from.args.size(); ++i) {
            if (from.args[i] != "--bad") continue;
            const std::string& v = from.args[i + 1];
            const size_t at = v.find('@');
            const std::string e = at == std::string::npos ? "" : v.substr(at);
            if (std::find(endings.begin(), endings.end(), e) == endings.end())
                endings.push_back(e);
        }
    };
    collect(r);
    for (const JobRunSpec& m : jf.runs) {
        if (endings.empty() && !m.chain && m.name == "mixed") collect(m);
    }
    if (endings.empty()) endings.push_back("");
    return endings;
}

// --bad arguments that mark the blocks of one socket as the run marks them.
void AddMarks(std::vector<std::string>& args, const JobRunSpec& r, const JobFile& jf, int socket,
              const std::string& blocks) {
    for (const std::string& e : MarkEndings(r, jf)) {
        args.push_back("--bad");
        args.push_back(std::to_string(socket) + ":" + blocks + e);
    }
}

class Catalogue : public testing::TestWithParam<std::string> {
protected:
    JobFile jf_;
    std::vector<uint8_t> image_;
    std::string imagePath_;  // image_ as a file (empty: no image)
    std::map<std::string, std::array<DeviceStart, kSockets>> left_;  // per run a chain starts from
    std::set<std::string> chained_;
    // Every page of the image that carries data is the pattern image's page
    // of its place (a recipe may erase some).
    bool patternImage_ = false;

    static bool IsPatternImage(const std::vector<uint8_t>& image) {
        if (image.empty() || image.size() % kBlockImageBytes != 0) return false;
        const std::vector<uint8_t> pattern = PatternImage(uint32_t(image.size() / kBlockImageBytes));
        for (size_t at = 0; at < image.size(); at += kPageBytes) {
            if (ErasedPage(image, at)) continue;
            if (!std::equal(image.begin() + at, image.begin() + at + kPageBytes,
                            pattern.begin() + at))
                return false;
        }
        return true;
    }

    Job MakeJob(const JobRunSpec& r, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"--settings", jf_.path, "--ops", jf_.ops};
        if (!imagePath_.empty()) {
            args.push_back("--image");
            args.push_back(imagePath_);
        }
        args.insert(args.end(), r.args.begin(), r.args.end());
        args.insert(args.end(), extra.begin(), extra.end());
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

    static std::unique_ptr<JobRun> Start(Job job) {
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<JobRun> run(new JobRun(std::move(job)));
        run->Run();
        if (std::getenv("NAND_CATALOGUE_TIMES"))
            std::printf("TIME %.3f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        return run;
    }

    void CheckRun(const JobRunSpec& r) {
        const std::string what = r.where + ": " + (r.chain ? "chain " : "run ") + r.name;
        SCOPED_TRACE(what);
        std::unique_ptr<JobRun> run = Start(MakeJob(r));
        const int status = CheckExpect(*run, r.expect, what);
        if (status <= 1) CheckDevicesHoldTheImage(*run, r, what);
        if (!r.chain && chained_.count(r.name) != 0) left_[r.name] = run->DevicesLeft();
        if (r.chain || status > 1) return;
        if (r.name == "clean" || r.name == "mixed") {
            CheckAgain(*run, r);
            CheckNewMarks(*run, r);
        }
        if (r.name == "clean") {
            CheckShortImage(*run, r);
            CheckQuickline(*run, r);
        }
        if (r.name == "mixed") {
            CheckDoomedSocket(*run, r);
            CheckPadded(*run, r);
        }
    }

    // A passing socket reads the image back and, for a pattern image, holds
    // every image page.
    void CheckDevicesHoldTheImage(JobRun& run, const JobRunSpec& r, const std::string& what,
                                  const std::array<std::set<uint32_t>, kSockets>& skip = {}) {
        CheckReadBack(run, r, what);
        run.ReadBackRelease();
        CheckPatternPages(run, what, skip);
    }

    // The exit status, the failing sockets, the error, log and warning texts;
    // answers the exit status.
    int CheckExpect(JobRun& run, const Expect& expect, const std::string& what) {
        const JobResult& res = run.Result();
        const std::string output = Printed(run);
        const int status = res.ExitStatus();
        EXPECT_EQ(status, expect.exit) << what << ": exit status\n" << output;
        if (expect.failGiven || status != 2) {
            EXPECT_EQ(SocketList(FailedSockets(res)), SocketList(expect.fail))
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
        CheckWarnings(res, expect, what);
        return status;
    }

    // Every warning of the runner is one the run expects (warn=).
    static void CheckWarnings(const JobResult& res, const Expect& expect, const std::string& what) {
        for (const std::string& w : res.warnings) {
            const bool expected = std::any_of(expect.warns.begin(), expect.warns.end(),
                                              [&](const std::string& x) {
                                                  return w.find(x) != std::string::npos;
                                              });
            EXPECT_TRUE(expected) << what << ": the runner warns \"" << w
                                  << "\", which the run does not expect (warn=)";
        }
    }

    // A generated run ends as the run it comes from: the same exit status,
    // the same failing sockets (plus the ones given).
    void CheckSameEnd(JobRun& base, JobRun& run, const std::string& what,
                      const std::set<int>& alsoFail = {}) {
        std::set<int> want = FailedSockets(base.Result());
        want.insert(alsoFail.begin(), alsoFail.end());
        int wantStatus = base.Result().ExitStatus();
        if (!alsoFail.empty() && wantStatus == 0) wantStatus = 1;
        const JobResult& res = run.Result();
        EXPECT_EQ(res.ExitStatus(), wantStatus) << what << ": exit status\n" << Printed(run);
        if (res.ExitStatus() != 2) {
            EXPECT_EQ(SocketList(FailedSockets(res)), SocketList(want))
                << what << ": the failing sockets\n"
                << Printed(run);
        }
    }

    // What a second job expects of the runner's warnings: the run's, and a
    // setting of the file's again: given a second time.
    Expect AgainExpect(const JobRunSpec& r) const {
        Expect e = r.expect;
        if (!jf_.againArgs.empty()) e.warns.push_back("is given again");
        return e;
    }

    // again: the same job on the devices the run left gives the same devices
    // and the same ends.
    void CheckAgain(JobRun& base, const JobRunSpec& r) {
        const std::string what = r.where + ": generated: run " + r.name +
                                 " again on the devices it left" +
                                 (jf_.againArgs.empty() ? "" : " (with " + jf_.againWhere + ")");
        SCOPED_TRACE(what);
        Job job = MakeJob(r, jf_.againArgs);
        job.devices = base.DevicesLeft();
        std::unique_ptr<JobRun> run = Start(std::move(job));
        CheckSameEnd(base, *run, what);
        CheckWarnings(run->Result(), AgainExpect(r), what);
        for (int s = 1; s <= kSockets; ++s) {
            if (!run->Result().sockets[s - 1].inJob) continue;
            const std::string d = DeviceDifference(base, *run, s);
            EXPECT_EQ(d, "") << what << ": socket " << s << " differs from the first job's device";
        }
        if (run->Result().ExitStatus() <= 1) CheckDevicesHoldTheImage(*run, r, what);
    }

    // The block of each socket that gets a new factory mark: one inside the
    // image's area that the run wrote and that is not bad yet, a different
    // one per socket (none for a socket without such a block).
    std::array<int64_t, kSockets> NewMarkBlocks(JobRun& base) {
        std::array<int64_t, kSockets> marks;
        marks.fill(-1);
        const uint32_t imageBlocks = uint32_t(image_.size() / kBlockImageBytes);
        std::set<uint32_t> taken;
        for (int s = 1; s <= kSockets; ++s) {
            const SocketResult& sr = base.Result().sockets[s - 1];
            if (!sr.inJob) continue;
            const std::set<uint32_t> bad(sr.factoryBad.begin(), sr.factoryBad.end());
            std::vector<uint32_t> c;
            for (uint32_t b : WrittenBlocks(base, s)) {
                if (b >= 1 && b < imageBlocks && bad.count(b) == 0 && taken.count(b) == 0)
                    c.push_back(b);
            }
            if (c.empty()) continue;
            const uint32_t b = c[c.size() * size_t(s) / (kSockets + 1)];
            marks[s - 1] = b;
            taken.insert(b);
        }
        return marks;
    }

    // new marks: the same job, with one new factory mark per socket, on the
    // devices the run left, gives what a fresh job with all the marks gives
    // (but for the new marks' blocks, which keep the first job's data).
    void CheckNewMarks(JobRun& base, const JobRunSpec& r) {
        const std::array<int64_t, kSockets> marks = NewMarkBlocks(base);
        std::vector<std::string> extra;
        std::string list;
        std::array<std::set<uint32_t>, kSockets> skip;
        for (int s = 1; s <= kSockets; ++s) {
            if (marks[s - 1] < 0) continue;
            AddMarks(extra, r, jf_, s, std::to_string(marks[s - 1]));
            list += " " + std::to_string(s) + ":" + std::to_string(marks[s - 1]);
            skip[s - 1].insert(uint32_t(marks[s - 1]));
        }
        if (extra.empty()) return;
        const std::string what = r.where + ": generated: run " + r.name +
                                 " again with new factory marks (--bad" + list + ")" +
                                 (jf_.againArgs.empty() ? "" : " (with " + jf_.againWhere + ")");
        SCOPED_TRACE(what);
        std::unique_ptr<JobRun> fresh = Start(MakeJob(r, extra));
        std::vector<std::string> againExtra = jf_.againArgs;
        againExtra.insert(againExtra.end(), extra.begin(), extra.end());
        Job job = MakeJob(r, againExtra);
        job.devices = base.DevicesLeft();
        std::unique_ptr<JobRun> run = Start(std::move(job));
        CheckSameEnd(*fresh, *run, what + ", against a fresh job with all the marks");
        CheckWarnings(fresh->Result(), r.expect, what + ", the fresh job");
        CheckWarnings(run->Result(), AgainExpect(r), what);
        // A socket the fresh job fails keeps what the first job left.
        for (int s = 1; s <= kSockets; ++s) {
            if (!fresh->Result().SocketPassed(s)) continue;
            const std::string d = DeviceDifference(*fresh, *run, s, skip[s - 1]);
            EXPECT_EQ(d, "") << what << ": socket " << s
                             << " differs from a fresh job's with all the marks";
        }
        if (run->Result().ExitStatus() <= 1) CheckDevicesHoldTheImage(*run, r, what, skip);
    }

    // doomed socket: every block of the last socket of the job from the first
    // it wrote on is bad: that socket fails alone, the others end as before.
    void CheckDoomedSocket(JobRun& base, const JobRunSpec& r) {
        int doomed = 0;
        for (int s = kSockets; s >= 1 && doomed == 0; --s) {
            if (base.Result().sockets[s - 1].inJob) doomed = s;
        }
        if (doomed == 0) return;
        const std::vector<uint32_t> written = WrittenBlocks(base, doomed);
        const uint32_t first = written.empty() ? 0 : written.front();
        const std::string bad = std::to_string(doomed) + ":" + Span(first, kDeviceBlocks - 1);
        const std::string what =
            r.where + ": generated: run " + r.name + " with no room on socket " +
            std::to_string(doomed) + " (--bad " + bad + ")";
        SCOPED_TRACE(what);
        std::vector<std::string> extra;
        AddMarks(extra, r, jf_, doomed, Span(first, kDeviceBlocks - 1));
        std::unique_ptr<JobRun> run = Start(MakeJob(r, extra));
        if (jf_.noRoomGiven) {
            // The file says how the run ends; the other sockets' devices
            // follow the scheme's own rule for a bad block.
            CheckExpect(*run, jf_.noRoomExpect, what + " (" + jf_.noRoomWhere + ")");
            if (run->Result().ExitStatus() <= 1) CheckDevicesHoldTheImage(*run, r, what);
            return;
        }
        CheckSameEnd(base, *run, what, {doomed});
        CheckWarnings(run->Result(), r.expect, what);
        for (int s = 1; s <= kSockets; ++s) {
            if (s == doomed || !run->Result().sockets[s - 1].inJob) continue;
            const std::string d = DeviceDifference(base, *run, s);
            EXPECT_EQ(d, "") << what << ": socket " << s << " differs from run " << r.name << "'s";
        }
        if (run->Result().ExitStatus() <= 1) CheckDevicesHoldTheImage(*run, r, what);
    }

    // padded: with a factory-bad block outside the image's area on each
    // socket, the image as it is and padded with erased blocks up to what the
    // scheme places end the same, byte for byte. The pair runs on the
    // state-machine controller (the padded image is long); the padded run
    // reads nothing back, the devices are what is compared.
    void CheckPadded(JobRun& base, const JobRunSpec& r) {
        std::vector<std::string> extra;
        std::string list;
        for (int s = 1; s <= kSockets; ++s) {
            const SocketResult& sr = base.Result().sockets[s - 1];
            if (!sr.inJob) continue;
            // The middle of the longest run of blocks the job left alone.
            std::vector<bool> used(kDeviceBlocks, false);
            for (uint32_t b : WrittenBlocks(base, s)) used[b] = true;
            for (uint32_t b : sr.factoryBad) used[b] = true;
            uint32_t bestFirst = 0, bestLen = 0;
            for (uint32_t b = 0; b < kDeviceBlocks;) {
                if (used[b]) {
                    ++b;
                    continue;
                }
                uint32_t e = b;
                while (e < kDeviceBlocks && !used[e]) ++e;
                if (e - b > bestLen) {
                    bestLen = e - b;
                    bestFirst = b;
                }
                b = e;
            }
            if (bestLen < 8) continue;
            const uint32_t blk = bestFirst + bestLen / 2 + uint32_t(s) - 1;
            AddMarks(extra, r, jf_, s, std::to_string(blk));
            list += " " + std::to_string(s) + ":" + std::to_string(blk);
        }
        if (extra.empty()) return;
        extra.insert(extra.end(), {"--fpga", "0xF110"});
        const std::string what = r.where + ": generated: run " + r.name +
                                 " with a bad block outside the image (--bad" + list +
                                 ", state-machine controller)";
        SCOPED_TRACE(what);
        Job job = MakeJob(r, extra);
        Job paddedJob = job;
        std::unique_ptr<JobRun> asIs = Start(std::move(job));
        CheckWarnings(asIs->Result(), r.expect, what);
        if (asIs->Result().ExitStatus() <= 1) CheckDevicesHoldTheImage(*asIs, r, what);
        const uint32_t blocks = uint32_t(image_.size() / kBlockImageBytes);
        const uint32_t places = std::min(base.Result().schemeBlocksProg, kDeviceBlocks);
        if (jf_.shortGiven || image_.empty() || places <= blocks) return;
        const std::string what2 = what + ", the image padded with erased blocks to " +
                                  std::to_string(places) + " blocks";
        SCOPED_TRACE(what2);
        paddedJob.readEachSocket = false;
        paddedJob.ops.erase(std::remove(paddedJob.ops.begin(), paddedJob.ops.end(), OpKind::Read),
                            paddedJob.ops.end());
        paddedJob.image.assign(size_t(places) * kBlockImageBytes, 0xFF);
        std::copy(image_.begin(), image_.end(), paddedJob.image.begin());
        std::unique_ptr<JobRun> padded = Start(std::move(paddedJob));
        CheckSameEnd(*asIs, *padded, what2);
        CheckWarnings(padded->Result(), r.expect, what2);
        for (int s = 1; s <= kSockets; ++s) {
            if (!padded->Result().sockets[s - 1].inJob) continue;
            const std::string d = DeviceDifference(*asIs, *padded, s);
            EXPECT_EQ(d, "") << what2 << ": socket " << s << " differs from the image as it is";
        }
    }

    // The clean run on a streaming (Quickline) controller, as the file's
    // quickline: says.
    void CheckQuickline(JobRun& base, const JobRunSpec& r) {
        const std::string what = r.where + ": generated: run " + r.name +
                                 " on a streaming controller (--fpga 0xF112)";
        SCOPED_TRACE(what);
        std::unique_ptr<JobRun> ql = Start(MakeJob(r, {"--fpga", "0xF112"}));
        auto same = [&](JobRun& run, const std::string& w) {
            CheckSameEnd(base, run, w);
            for (int s = 1; s <= kSockets; ++s) {
                if (!run.Result().sockets[s - 1].inJob) continue;
                const std::string d = DeviceDifference(base, run, s);
                EXPECT_EQ(d, "") << w << ": socket " << s << " differs from the standard controller's";
            }
        };
        if (jf_.quickline == Quickline::NotGiven) {
            // What the file should say.
            const JobResult& res = ql->Result();
            bool identical = res.ExitStatus() == base.Result().ExitStatus() &&
                             FailedSockets(res) == FailedSockets(base.Result());
            for (int s = 1; s <= kSockets && identical; ++s)
                identical = !res.sockets[s - 1].inJob || DeviceDifference(base, *ql, s).empty();
            std::string say = "same";
            if (!identical) {
                std::unique_ptr<JobRun> off = Start(
                    MakeJob(r, {"--fpga", "0xF112", "--set", "Disable Quickline=1"}));
                say = "disable => exit=" + std::to_string(res.ExitStatus());
                const std::set<int> f = FailedSockets(res);
                if (res.ExitStatus() == 1) say += " fail=" + SocketList(f);
                for (const OpResult& op : res.ops) {
                    if (op.raised) {
                        say += " error=\"" + op.error.message + "\"";
                        break;
                    }
                }
                bool offSame = off->Result().ExitStatus() == base.Result().ExitStatus();
                for (int s = 1; s <= kSockets && offSame; ++s)
                    offSame = !off->Result().sockets[s - 1].inJob ||
                              DeviceDifference(base, *off, s).empty();
                if (!offSame) say += "   (AND NOT SAME WITH DISABLE)";
            }
            std::printf("SUGGEST %s quickline: %s\n", jf_.shown.c_str(), say.c_str());
            ADD_FAILURE() << jf_.shown << ": says nothing of the streaming controller; it should say "
                          << "#@ quickline: " << say;
            return;
        }
        if (jf_.quickline == Quickline::Same) {
            same(*ql, what + " (" + jf_.quicklineWhere + ": same)");
            return;
        }
        CheckExpect(*ql, jf_.quicklineExpect, what + " (" + jf_.quicklineWhere + ")");
        std::unique_ptr<JobRun> off =
            Start(MakeJob(r, {"--fpga", "0xF112", "--set", "Disable Quickline=1"}));
        same(*off, what + " with \"Disable Quickline\" = 1");
    }

    // The clean run again with the image padded with erased blocks to the
    // device's 2048, without the operations that only read: every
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
        job.image.assign(size_t(kDeviceBlocks) * kBlockImageBytes, 0xFF);
        std::copy(image_.begin(), image_.end(), job.image.begin());
        std::unique_ptr<JobRun> run = Start(std::move(job));
        if (jf_.shortGiven) {
            CheckExpect(*run, jf_.shortExpect, what);
            return;
        }
        ASSERT_LE(run->Result().ExitStatus(), 1) << what << ": " << run->Result().failure << "\n"
                                                 << Printed(*run);
        for (int s = 1; s <= kSockets; ++s) {
            const std::string d = DeviceDifference(clean, *run, s);
            EXPECT_EQ(d, "") << what << ": socket " << s << " differs from the short image's run";
        }
    }

    // Every passing socket reads the image back, but for the pages the
    // file's readback: except names.
    void CheckReadBack(JobRun& run, const JobRunSpec& r, const std::string& what) {
        const JobResult& res = run.Result();
        if (image_.empty() || run.Image().size() != image_.size()) return;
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
            after = Start(std::move(job));
            from = &after->Result();
            ASSERT_EQ(from->ExitStatus(), 0) << what << ": the read after the run failed\n"
                                             << Printed(*after);
        }
        const BadSets bad = BadSetsOf(res);
        for (int s = 1; s <= kSockets; ++s) {
            if (!((passing >> (s - 1)) & 1)) continue;
            const std::vector<uint8_t>& got = from->readBySocket[s - 1];
            if (got.size() != image_.size()) {
                ADD_FAILURE() << what << ": socket " << s << " read " << got.size()
                              << " bytes for an image of " << image_.size();
                continue;
            }
            std::set<std::pair<uint32_t, uint32_t>> differ, spareOnly;
            const uint32_t blocks = uint32_t(image_.size() / kBlockImageBytes);
            for (uint32_t b = 0; b < blocks; ++b) {
                for (uint32_t p = 0; p < kPages; ++p) {
                    const size_t at = (size_t(b) * kPages + p) * kPageBytes;
                    const bool mainSame =
                        std::equal(got.begin() + at, got.begin() + at + kMainBytes, image_.begin() + at);
                    const bool spareSame = std::equal(got.begin() + at + kMainBytes,
                                                      got.begin() + at + kPageBytes,
                                                      image_.begin() + at + kMainBytes);
                    if (mainSame && spareSame) continue;
                    const bool erased = ErasedPage(image_, at);
                    if (Names(jf_.readbackExcept, b, p, erased, bad, s, false)) continue;
                    if (mainSame && Names(jf_.readbackExcept, b, p, erased, bad, s, true)) continue;
                    (mainSame ? spareOnly : differ).insert({b, p});
                }
            }
            if (differ.empty() && spareOnly.empty()) continue;
            ADD_FAILURE() << what << ": socket " << s << " does not read the image back: "
                          << (differ.empty() ? ""
                                             : "pages " + PagesSpec(differ) + " differ")
                          << (spareOnly.empty() ? ""
                                                : " spare bytes of pages " + PagesSpec(spareOnly) +
                                                      " differ");
        }
    }

    // A pattern image: every passing socket's device holds every image page
    // in its main area as the image holds it, once, but for the pages the
    // file's pattern: lines name.
    void CheckPatternPages(JobRun& run, const std::string& what,
                           const std::array<std::set<uint32_t>, kSockets>& skip) {
        if (!patternImage_) return;
        const JobResult& res = run.Result();
        const BadSets bad = BadSetsOf(res);
        const uint32_t blocks = uint32_t(image_.size() / kBlockImageBytes);
        for (int s = 1; s <= kSockets; ++s) {
            if (!res.SocketPassed(s)) continue;
            sim::NandDevice& d = run.Device(s);
            const uint32_t ppb = d.Config().pagesPerBlock;
            std::vector<uint8_t> count(size_t(blocks) * kPages, 0);
            std::set<std::pair<uint32_t, uint32_t>> changed;
            for (uint32_t row = 0; row < d.Rows(); ++row) {
                if (skip[s - 1].count(row / ppb) != 0 || !d.PageWritten(row)) continue;
                const std::vector<uint8_t> page = d.PageGet(row);
                uint32_t b = 0, p = 0;
                if (page.size() < kMainBytes || !PatternTag(page.data(), &b, &p) || b >= blocks ||
                    p >= kPages)
                    continue;
                const size_t at = (size_t(b) * kPages + p) * kPageBytes;
                if (!std::equal(page.begin(), page.begin() + kMainBytes, image_.begin() + at)) {
                    changed.insert({b, p});
                    continue;
                }
                if (count[size_t(b) * kPages + p] < 255) ++count[size_t(b) * kPages + p];
            }
            std::set<std::pair<uint32_t, uint32_t>> missing, twice, transformed;
            for (uint32_t b = 0; b < blocks; ++b) {
                for (uint32_t p = 0; p < kPages; ++p) {
                    const size_t at = (size_t(b) * kPages + p) * kPageBytes;
                    const bool erased = ErasedPage(image_, at);
                    if (erased || Names(jf_.patternExcept, b, p, erased, bad, s, false)) continue;
                    const uint8_t n = count[size_t(b) * kPages + p];
                    if (changed.count({b, p}) != 0) transformed.insert({b, p});
                    if (n == 0 && changed.count({b, p}) == 0) missing.insert({b, p});
                    if (n > 1 && !Names(jf_.patternCopies, b, p, erased, bad, s, false))
                        twice.insert({b, p});
                }
            }
            if (missing.empty() && twice.empty() && transformed.empty()) continue;
            std::string say;
            if (!missing.empty()) say += " missing " + PagesSpec(missing);
            if (!transformed.empty()) say += " transformed " + PagesSpec(transformed);
            if (!twice.empty()) say += " copies " + PagesSpec(twice);
            std::printf("SUGGEST %s pattern: socket %d:%s\n", jf_.shown.c_str(), s, say.c_str());
            ADD_FAILURE() << what << ": socket " << s
                          << " does not hold the image's pages in its main areas as the image "
                             "holds them, each once:"
                          << say;
        }
    }
};

TEST_P(Catalogue, Job) {
    const TempFolder folder("nand_catalogue");
    const std::string& tmp = folder.Path();
    ASSERT_FALSE(tmp.empty()) << "cannot make a temporary folder";
    try {
        jf_ = ReadJobFile(JobsDir(), GetParam());
        if (!jf_.recipe.empty())
            image_ = RecipeImage(jf_, tmp);
        else if (jf_.imageBlocks != 0)
            image_ = PatternImage(jf_.imageBlocks, jf_.imageErased);
        patternImage_ = IsPatternImage(image_);
        if (!patternImage_ && !(jf_.patternExcept.empty() && jf_.patternCopies.empty()))
            throw FormatError(jf_.shown + ": pattern: is for a pattern image");
        if (!image_.empty()) {
            imagePath_ = tmp + "/job-image.bin";
            std::ofstream f(imagePath_, std::ios::binary);
            f.write(reinterpret_cast<const char*>(image_.data()), std::streamsize(image_.size()));
            if (!f) throw FormatError("cannot write " + imagePath_);
        }
        for (const JobRunSpec& r : jf_.runs) {
            if (r.chain) chained_.insert(r.name);
        }
        for (const JobRunSpec& r : jf_.runs) CheckRun(r);
    } catch (const FormatError& e) {
        ADD_FAILURE() << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(catalogue, Catalogue, testing::ValuesIn(JobFiles()),
                         [](const testing::TestParamInfo<std::string>& i) {
                             return TestName(i.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Catalogue);

// A job file that breaks the format is refused with its file, line and
// what is wrong.
TEST(CatalogueFormat, ABrokenJobFileNamesFileLineAndFault) {
    const TempFolder folder("nand_catalogue");
    const std::string& dir = folder.Path();
    ASSERT_FALSE(dir.empty()) << "cannot make a temporary folder";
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
        {"1-m.ini", "#@ readback: all\n" + good, "readback: is 'except SPEC [spare] why'"},
        {"1-ma.ini", "#@ readback: off\n" + good, "readback: is 'except SPEC [spare] why'"},
        {"1-u.ini", "#@ readback: except 3\n" + good, "jobs/1-u.ini:1: readback: except 3 gives no why"},
        {"1-v.ini", "#@ readback: except 3:70 why\n" + good, "SPEC: B, B-B, B:P"},
        {"1-w.ini", "#@ readback: except 0-3,bad,erased spare why\n" + good, ""},
        {"1-x.ini", "#@ pattern: once 3 why\n" + good, "pattern: is 'except SPEC why' or 'copies"},
        {"1-y.ini", "#@ pattern: copies 3 spare why\n" + good, "pattern: looks at the main area only"},
        {"1-z.ini", "#@ quickline: maybe\n" + good, "quickline: is 'same' or 'disable => EXPECT'"},
        {"1-za.ini", "#@ quickline: disable => exit=2 error=\"x\"\n#@ again: --set 'a=1'\n" + good, ""},
        {"1-zb.ini", "#@ again:\n" + good, "again: takes the arguments to add"},
        {"1-zc.ini", "#@ run x: => exit=0 warn=\"given again\"\n" + good, ""},
        {"1-zd.ini", "#@ image: 4 erased 1-2\n" + good.substr(good.find('\n') + 1), ""},
        {"1-ze.ini", "#@ image: 4 erased 1-4\n" + good.substr(good.find('\n') + 1),
         "jobs/1-ze.ini:1: image: block 4 of '1-4' is past the image's 4 blocks"},
        {"1-zf.ini", "#@ image: 4 gone 1\n" + good.substr(good.find('\n') + 1),
         "image: is a block count (1 to 2048), 'BLOCKS erased RANGES'"},
        {"1-zg.ini", "#@ noroom: exit=0\n#@ noroom: exit=1\n" + good, "a second noroom:"},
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
