// The registered bad-block schemes as text, for the runner's --list-schemes.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace sim {
namespace runner {

// One line per registration, in registration order: the id (decimal) and
// the display name, e.g. "    1  Skip Bad Blocks". A registration whose
// queries fail shows as "    ?  (registration not answering)".
std::string SchemeListText();
// Writes SchemeListText() to out.
void PrintSchemeList(std::ostream& out);

// The folder of the job catalogue: NAND_JOBS_DIR from the environment, else
// the source tree's jobs/ the build was made from.
std::string JobsDir();

// The job file of scheme id in jobsDir ("<id>-<short-name>.ini"), empty when
// there is none; with more than one, the first by name.
std::string JobFileOf(const std::string& jobsDir, uint32_t id);

// nandjob --list-schemes: SchemeListText()'s lines, each followed by the
// job file that runs the scheme ("jobs/6-qualcomm-msm6100.ini") or "-":
//     "    6  Qualcomm MSM6100 style                        jobs/6-qualcomm-msm6100.ini"
std::string SchemeCatalogueText(const std::string& jobsDir);

}  // namespace runner
}  // namespace sim
