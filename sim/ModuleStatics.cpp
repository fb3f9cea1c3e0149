// The reset registry of module-life state (lm/ModuleStatics.h). It belongs
// to the stand-in loader, which loads the module anew for every job: the
// platform runs every registered reset before a job starts.
#include "lm/ModuleStatics.h"

#include <vector>

namespace {
// Reached through a function so that registrations made by static
// initialisers of other units find it constructed.
std::vector<ModuleStaticResetFn>& Registry() {
    static std::vector<ModuleStaticResetFn> fns;
    return fns;
}
}  // namespace

ModuleStaticReset::ModuleStaticReset(ModuleStaticResetFn fn) {
    if (fn) Registry().push_back(fn);
}

void ModuleStaticsReset() {
    for (ModuleStaticResetFn fn : Registry()) fn();
}
