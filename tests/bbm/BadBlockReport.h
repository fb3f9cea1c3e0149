// The bad-block report a scheme posts to the host (PostBadBlockInfo), read
// back from the event log: per socket "Skt<n> bad blocks= <found>", then
// " found(only <k> listed)" when fewer are listed than found, then
// " <block>," for every listed block, split over entries of the event log.
//
// ReportNow asks the scheme for the report again after a scan, so a test
// sees the lists as they stand after the scan's checks (a list over the
// limit is cut by then).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "tests/support/SchemeFixture.h"

namespace bbreport {

struct Report {
    bool seen = false;             // the socket's report was found
    bool disabled = false;         // the socket is not active
    uint32_t found = 0;            // bad blocks found
    std::vector<uint32_t> listed;  // the blocks listed, in order
};

// The report of socket entry s (shown as socket 4 - s) in log; the last one
// when the log holds several.
inline Report ReportOf(const std::vector<std::string>& log, int s) {
    const std::string head = "Skt" + std::to_string(4 - s) + " bad blocks= ";
    size_t at = log.size();
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind(head, 0) == 0) at = i;
    Report r;
    if (at == log.size()) return r;
    r.seen = true;
    // The first entry and the pieces that continue it (" <block>," items).
    std::string text = log[at].substr(head.size());
    for (size_t i = at + 1; i < log.size() && log[i].rfind(" ", 0) == 0; ++i) text += log[i];
    if (text.rfind("<disabled>", 0) == 0) {
        r.disabled = true;
        text = text.substr(10);
    } else {
        unsigned found = 0;
        int used = 0;
        if (std::sscanf(text.c_str(), "<%u>%n", &found, &used) < 1 || used == 0) return r;
        r.found = found;
        text = text.substr(size_t(used));
        unsigned only = 0;
        used = 0;
        if (std::sscanf(text.c_str(), " found(only %u listed)%n", &only, &used) == 1 && used > 0)
            text = text.substr(size_t(used));
    }
    const char* p = text.c_str();
    unsigned block = 0;
    int used = 0;
    while (std::sscanf(p, " %u,%n", &block, &used) == 1 && used > 0) {
        r.listed.push_back(block);
        p += used;
        used = 0;
    }
    return r;
}

// The report the scheme posts when asked now, for socket entry s. The event
// log is cleared first.
inline Report ReportNow(testsupport::SchemeFixture& fx, int s) {
    fx.Host().EventLogClear();
    fx.Scheme()->PostBadBlockInfo();
    return ReportOf(fx.EventLog(), s);
}

}  // namespace bbreport
