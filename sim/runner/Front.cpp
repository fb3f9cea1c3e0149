// nandjob's front end: the command line, the run and what it prints.
#include <exception>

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
        out << op.name << ": ";
        if (op.raised) {
            out << op.error.Text() << "\n";
            err << "nandjob: " << op.name << ": " << op.error.Text() << "\n";
            if (!op.note.empty()) {
                out << "  (" << op.note << ")\n";
                err << "nandjob: " << op.name << ": " << op.note << "\n";
            }
        } else {
            out << "result " << op.result << (op.passed ? " (passed)" : " (FAILED)") << "\n";
        }
    }
    const size_t kShown = 10;
    for (size_t i = 0; i < r.failReports.size() && i < kShown; ++i) {
        const FailReportRecord& f = r.failReports[i];
        out << "failure report: " << DevOpName(f.op) << " socket(s)";
        for (int s : f.sockets) out << ' ' << s;
        out << " address 0x" << std::hex << f.address << " data 0x" << f.data << std::dec << "\n";
    }
    if (r.failReports.size() > kShown) {
        out << "(" << r.failReports.size() - kShown << " more failure reports in report.json)\n";
    }
    for (int s = 1; s <= kSockets; ++s) {
        const SocketResult& sr = r.sockets[s - 1];
        if (!sr.inJob) continue;
        out << "socket " << s << ": " << (sr.passed ? "PASS" : "FAIL") << ", "
            << sr.detectedBad.size() << " bad blocks found\n";
    }
    if (!r.readData.empty()) {
        out << "read back: "
            << (r.readData == run.Image() ? "equals the image" : "DIFFERS from the image") << "\n";
    }
    PrintHostChecks(r, out, "");
    out << "simulated time: " << r.simTimeUs << " us\n";
}

int NandJobMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    try {
        cl = ParseCommandLine(args);
    } catch (const UsageError& e) {
        err << "nandjob: " << e.what() << "\n" << kUsage;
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
    // The host hands the image out in whole blocks; an image that ends inside
    // one leaves the algorithm a short last window.
    if (job.image.size() % kBlockImageBytes != 0) {
        err << "nandjob: note: the image has " << job.image.size()
            << " bytes, not a whole number of blocks of " << kBlockImageBytes << ": its last block "
            << job.image.size() / kBlockImageBytes << " is short\n";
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
                range = run.WrittenRange();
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
