#include "sim/runner/SchemeList.h"

#include <cstdio>

#include "bbm/BBSchemeRegistry.h"

namespace sim {
namespace runner {

std::string SchemeListText() {
    std::string text;
    const BBSchemeTable& table = BBSchemeTableGet();
    for (int i = 0; i < table.iNumBBQEntries; ++i) {
        BadBlockMgr::BBQueryFn query = table.BBQ_Ptrs[i];
        uint32_t id = 0;
        const char* name = nullptr;
        if (!BadBlockMgr::BBSchemeGetID(query, &id) ||
            !BadBlockMgr::BBSchemeGetName(query, &name)) {
            text += "    ?  (registration not answering)\n";
            continue;
        }
        char head[16];
        std::snprintf(head, sizeof head, "%5u  ", unsigned(id));
        text += head;
        text += name;
        text += '\n';
    }
    return text;
}

void PrintSchemeList(std::ostream& out) { out << SchemeListText(); }

}  // namespace runner
}  // namespace sim
