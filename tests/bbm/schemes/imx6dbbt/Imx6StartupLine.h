// The start-up line the i.MX6 boot schemes post to the host when they are
// initialised: "BBMgr_IMX28_BBT built\ton <date> <time> - FW Blk:<first
// firmware block> FCB:<copies>\tDBBT:<copies>\t<create> <chip-ID
// programming> <chip-ID block> dbg:<debug level>".
#pragma once
#include <string>

#include "tests/support/SchemeFixture.h"

namespace imx6ref {

// The values of the line, behind its build date and time ("" without one).
inline std::string StartupValues(const testsupport::SchemeFixture& fx) {
    for (const std::string& e : fx.EventLog()) {
        if (e.rfind("BBMgr_IMX28_BBT built\ton ", 0) != 0) continue;
        const size_t at = e.find(" - ");
        return at == std::string::npos ? e : e.substr(at + 3);
    }
    return "";
}

}  // namespace imx6ref
