/*
 * Recovers which blocks an output folder's dumps hold by searching the text of report.json rather
 * than parsing it as JSON. It finds the dump entry, gathers the first and last block numbers in
 * text order, checks them and fills a DumpRange. A missing or null entry gives any false, while
 * one that fails the checks throws.
 */
#include "sim/runner/Dump.h"

#include <stdexcept>

namespace sim {
namespace runner {

DumpRange DumpFromReport(const std::string& report) {
    DumpRange d;
    const std::string key = "\"dump\":";
    const size_t at = report.rfind(key);
    if (at == std::string::npos) return d;
    size_t i = report.find_first_not_of(" \t\r\n", at + key.size());
    if (i == std::string::npos) throw std::runtime_error("report.json ends in its dump entry");
    if (report.compare(i, 4, "null") == 0) return d;
    if (report[i] != '{') throw std::runtime_error("report.json: the dump is not an object");
    // The dump is the report's last entry: the blocks after it are its own.
    const size_t inner = report.find_first_not_of(" \t\r\n", i + 1);
    // The run form is recognised only when "runs" is the object's first key; otherwise exactly one
    // pair is accepted below.
    const bool runs = inner != std::string::npos && report.compare(inner, 6, "\"runs\"") == 0;
    // The numbers after each "first_block" and "last_block", in order.
    std::vector<uint32_t> firsts, lasts;
    auto number = [&](size_t from) {
        size_t j = report.find_first_not_of(" \t\r\n", from);
        size_t k = j;
        uint64_t v = 0;
        // Ten digits are enough for 4294967295, and the 64-bit v lets 4294967296 be refused below
        // instead of wrapping to 0.
        while (k < report.size() && k - j < 10 && report[k] >= '0' && report[k] <= '9')
            v = v * 10 + uint64_t(report[k++] - '0');
        if (j == std::string::npos || k == j || v > 0xFFFFFFFFull)
            throw std::runtime_error("report.json: a dump block is not a number");
        return uint32_t(v);
    };
    auto collect = [&](const std::string& k, std::vector<uint32_t>& list) {
        for (size_t j = report.find(k, i); j != std::string::npos; j = report.find(k, j + 1))
            list.push_back(number(j + k.size()));
    };
    collect("\"first_block\":", firsts);
    collect("\"last_block\":", lasts);
    if (firsts.empty() || firsts.size() != lasts.size())
        throw std::runtime_error("report.json: the dump's blocks do not pair");
    for (size_t n = 0; n < firsts.size(); ++n) {
        // Runs 3..5 and 6..8 pass; 3..5 and 5..8 overlap and throw, as does a reversed run such as
        // 7..4.
        if (lasts[n] < firsts[n] || (n && firsts[n] <= lasts[n - 1]))
            throw std::runtime_error("report.json: the dump's runs are not ascending and apart");
        if (runs) d.runs.push_back({firsts[n], lasts[n]});
    }
    if (!runs && firsts.size() != 1)
        throw std::runtime_error("report.json: the dump names more than one range");
    d.any = true;
    // The ascending order checked above makes these two the lowest and highest block.
    d.first = firsts.front();
    d.last = lasts.back();
    return d;
}

}  // namespace runner
}  // namespace sim
