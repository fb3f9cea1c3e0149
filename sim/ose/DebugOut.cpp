#include "sim/ose/DebugOut.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "lm/OsApi.h"

namespace sim {
namespace ose {
namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

std::string& Buffer() {
    static std::string buf;
    return buf;
}

bool EchoOn() {
    static const bool on = [] {
        const char* v = std::getenv("NANDSIM_DEBUG");
        return v && std::strcmp(v, "0") != 0 && *v;
    }();
    return on;
}

}  // namespace

std::string DebugOutput() {
    std::lock_guard<std::mutex> g(Lock());
    return Buffer();
}

void DebugOutputClear() {
    std::lock_guard<std::mutex> g(Lock());
    Buffer().clear();
}

bool DebugOutputContains(const std::string& needle) {
    std::lock_guard<std::mutex> g(Lock());
    return Buffer().find(needle) != std::string::npos;
}

}  // namespace ose
}  // namespace sim

void bios_debug_print(const char* text) {
    if (!text) return;
    {
        std::lock_guard<std::mutex> g(sim::ose::Lock());
        sim::ose::Buffer() += text;
    }
    if (sim::ose::EchoOn()) std::fputs(text, stderr);
}
