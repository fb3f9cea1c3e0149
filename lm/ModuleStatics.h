// State that lives for the module's life (the unit's statics) is set up by
// static initialisation when the module is loaded. The stand-in loader loads
// the module anew for every job in one process, so each unit that keeps such
// state registers a function that puts it back to its load-time values.
#pragma once

using ModuleStaticResetFn = void (*)();

struct ModuleStaticReset {
    explicit ModuleStaticReset(ModuleStaticResetFn fn);
};

// Runs every registered function (in registration order).
void ModuleStaticsReset();
