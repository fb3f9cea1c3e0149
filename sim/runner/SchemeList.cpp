#include "sim/runner/SchemeList.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bbm/BBSchemeRegistry.h"

namespace sim {
namespace runner {

namespace {

// One line per registration in id order: the id in five columns, two
// blanks, then rest(id, name); a registration that does not answer comes
// last.
template <class Rest>
std::string RegistrationLines(Rest rest) {
    std::vector<std::pair<uint32_t, const char*>> schemes;
    int silent = 0;
    const BBSchemeTable& table = BBSchemeTableGet();
    for (int i = 0; i < table.iNumBBQEntries; ++i) {
        BadBlockMgr::BBQueryFn query = table.BBQ_Ptrs[i];
        uint32_t id = 0;
        const char* name = nullptr;
        if (!BadBlockMgr::BBSchemeGetID(query, &id) ||
            !BadBlockMgr::BBSchemeGetName(query, &name)) {
            ++silent;
            continue;
        }
        schemes.emplace_back(id, name);
    }
    std::stable_sort(schemes.begin(), schemes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [id, name] : schemes) {
        char head[16];
        std::snprintf(head, sizeof head, "%5u  ", unsigned(id));
        text += head;
        text += rest(id, name);
        text += '\n';
    }
    for (int i = 0; i < silent; ++i) text += "    ?  (registration not answering)\n";
    return text;
}

}  // namespace

std::string SchemeListText() {
    return RegistrationLines([](uint32_t, const char* name) { return std::string(name); });
}

void PrintSchemeList(std::ostream& out) { out << SchemeListText(); }

std::string JobsDir() {
    const char* env = std::getenv("NAND_JOBS_DIR");
    if (env != nullptr && *env != '\0') return env;
#ifdef NAND_JOBS_DIR
    return NAND_JOBS_DIR;
#else
    return "jobs";
#endif
}

namespace {

// The job files of a folder by name, sorted.
std::vector<std::string> JobFiles(const std::string& dir) {
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return files;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ini") == 0) files.push_back(n);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

std::string FileOf(const std::vector<std::string>& files, uint32_t id) {
    const std::string head = std::to_string(id) + "-";
    for (const std::string& f : files) {
        if (f.compare(0, head.size(), head) == 0) return f;
    }
    return "";
}

}  // namespace

std::string JobFileOf(const std::string& jobsDir, uint32_t id) {
    return FileOf(JobFiles(jobsDir), id);
}

std::string SchemeCatalogueText(const std::string& jobsDir) {
    const std::vector<std::string> files = JobFiles(jobsDir);
    return RegistrationLines([&files](uint32_t id, const char* name) {
        std::string column = name;
        if (column.size() < 48) column.resize(48, ' ');
        column += "  ";
        const std::string file = FileOf(files, id);
        return column + (file.empty() ? std::string("-") : "jobs/" + file);
    });
}

}  // namespace runner
}  // namespace sim
