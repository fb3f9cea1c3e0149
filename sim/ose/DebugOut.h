// The BIOS debug-output channel of the stand-in OS: everything the system
// writes there (bios_debug_print) is kept in one buffer that tests and the
// job runner read. With the environment variable NANDSIM_DEBUG=1 each text
// is also echoed to stderr as it arrives.
#pragma once
#include <string>

namespace sim {
namespace ose {

// Everything written since the last clear.
std::string DebugOutput();
void DebugOutputClear();
// Whether a text containing needle was written since the last clear.
bool DebugOutputContains(const std::string& needle);

}  // namespace ose
}  // namespace sim
