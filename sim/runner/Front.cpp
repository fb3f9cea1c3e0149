// nandjob's front end: the command line, the run and what it prints.
#include <algorithm>
#include <exception>
#include <vector>

#include "sim/runner/CommandLine.h"
#include "sim/runner/Demo.h"
#include "sim/runner/JobRun.h"
#include "sim/runner/PatternImage.h"
#include "sim/runner/Report.h"
#include "sim/runner/SchemeList.h"

namespace sim {
namespace runner {

void PrintResult(JobRun& run, std::ostream& out, std::ostream& err) {
    const JobResult& r = run.Result();
    if (r.couldNotRun) err << "nandjob: the job could not run: " << r.failure << "\n";
    for (const auto& op : r.ops) {
        out << op.name;
        if (op.socket != 0) out << " (socket " << op.socket << ")";
        out << ": ";
        if (op.raised) {
            // The error's text and what the runner adds to it once, on
            // stderr; the operation's line names the code.
            out << "error " << op.error.code << "\n";
            err << "nandjob: " << op.name << ": " << op.error.Text() << "\n";
            if (!op.note.empty()) err << "nandjob: " << op.name << ": " << op.note << "\n";
        } else {
            out << "result " << op.result << (op.passed ? " (passed)" : " (FAILED)");
            // The sockets it failed, though it may have passed on the others.
            std::vector<int> failed;
            for (const FailReportRecord& f : r.failReports) {
                if (f.opIndex != int(&op - r.ops.data())) continue;
                for (int s : f.sockets) {
                    if (std::find(failed.begin(), failed.end(), s) == failed.end())
                        failed.push_back(s);
                }
            }
            std::sort(failed.begin(), failed.end());
            for (size_t i = 0; i < failed.size(); ++i)
                out << (i ? ", " : ", failure reports for socket ") << failed[i];
            out << "\n";
        }
    }
    PrintSocketSummary(run, out, "");
    // A read on the host's read socket alone (not each socket's own).
    bool perSocket = false;
    for (const auto& read : r.readBySocket) perSocket = perSocket || !read.empty();
    if (!perSocket && !r.readData.empty()) {
        out << "read back (the host's read socket): "
            << (r.readData == run.Image() ? "equals the image" : "DIFFERS from the image") << "\n";
    }
    if (!r.failReports.empty())
        out << r.failReports.size() << " failure report(s), each in report.json\n";
    PrintHostChecks(r, out, "");
    out << "simulated time: " << r.simTimeUs << " us\n";
}

int NandJobMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    try {
        cl = ParseCommandLine(args);
    } catch (const UsageError& e) {
        err << "nandjob: " << e.what() << "\nsee nandjob --help\n";
        return 2;
    }
    if (cl.help) {
        out << kUsage;
        return 0;
    }
    if (cl.makeImage) {
        try {
            WritePatternImage(cl.makeImageBlocks, cl.makeImagePath);
        } catch (const std::exception& e) {
            err << "nandjob: " << e.what() << "\n";
            return 2;
        }
        out << "wrote " << cl.makeImageBlocks << " blocks ("
            << cl.makeImageBlocks * kBlockImageBytes << " bytes) to " << cl.makeImagePath << "\n";
        return 0;
    }
    if (cl.listSchemes) {
        out << SchemeCatalogueText(JobsDir());
        return 0;
    }
    Job job = cl.demo ? DemoJob() : std::move(cl.job);
    // Each socket reads back on its own, so the summary speaks for each.
    job.readEachSocket = true;
    // The host hands the image out in whole blocks: an image that ends
    // inside one is served with the rest of that block erased.
    if (job.image.size() % kBlockImageBytes != 0) {
        err << "nandjob: note: the image has " << job.image.size()
            << " bytes, not a whole number of blocks of " << kBlockImageBytes
            << ": the host pads its last block " << job.image.size() / kBlockImageBytes
            << " with erased (0xFF) bytes\n";
    }
    int status;
    try {
        JobRun run(std::move(job));
        run.Run();
        for (const auto& w : run.Result().warnings) err << "nandjob: warning: " << w << "\n";
        if (cl.demo)
            DemoSummary(run, out);
        else
            PrintResult(run, out, err);
        if (cl.demo && run.Result().couldNotRun) {
            err << "nandjob: the job could not run: " << run.Result().failure << "\n";
        }
        if (!cl.outDir.empty()) {
            DumpRange range;
            if (cl.dumpGiven) {
                range.any = true;
                range.first = cl.dumpFirst;
                range.last = cl.dumpLast;
            } else {
                range = run.HeldRuns();
            }
            WriteOutput(cl.outDir, run, range);
        }
        status = run.Result().ExitStatus();
    } catch (const std::exception& e) {
        err << "nandjob: " << e.what() << "\n";
        return 2;
    }
    return status;
}

}  // namespace runner
}  // namespace sim
