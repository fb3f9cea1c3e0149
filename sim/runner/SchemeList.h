// The registered bad-block schemes as text, for the runner's --list-schemes.
#pragma once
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

}  // namespace runner
}  // namespace sim
