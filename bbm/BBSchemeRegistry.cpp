// The scheme registry: every scheme file hands its query function to
// AddBBScheme during static initialisation; the NAND algorithm lists the
// registry and constructs the scheme the job names by id.
#include "bbm/BBSchemeRegistry.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "lm/LM_Phapi.h"

namespace {

const char* const kFile = "BadBlockMgr";
const char* const ErrMsgQueryBBScheme = "Error querying BadBlocking Scheme";
const char* const ErrMsgConBBScheme = "Error constructing BadBlocking Scheme";

// The module's own table. Zero-initialised before any dynamic initialiser
// runs, so registrations from every file find it ready whatever their order.
BBSchemeTable g_moduleTable;
// Initialised with a constant address, so it too is set before the first registration runs.
BBSchemeTable* g_table = &g_moduleTable;

// The first entry whose id query answers the id.
BadBlockMgr::BBQueryFn FindById(uint32_t id) {
    // If two entries share an id, the earlier registration wins; the later one is still listed but
    // cannot be found here.
    for (int i = 0; i < g_table->iNumBBQEntries; ++i) {
        BadBlockMgr::BBQueryFn q = g_table->BBQ_Ptrs[i];
        uint32_t entryId = 0;
        if (q != nullptr && BadBlockMgr::BBSchemeGetID(q, &entryId) && entryId == id) return q;
    }
    return nullptr;
}

// With a host interface the error goes through ErrorRaise. ExcErrorMsg covers a null api and must
// not return, because this function is declared noreturn.
[[noreturn]] void RaiseVia(FlashProgAPI* api, uint32_t code, uint16_t line, const char* msg) {
    if (api != nullptr) api->ErrorRaise(code, line, kFile, msg);
    ExcErrorMsg(code, line, kFile, msg);
}

}  // namespace

// The table is used in place, not copied, so it must stay alive until another call replaces it.
// Passing the returned pointer back restores the previous table.
BBSchemeTable* BBSchemeTableUse(BBSchemeTable* table) {
    BBSchemeTable* before = g_table;
    g_table = table != nullptr ? table : &g_moduleTable;
    return before;
}

const BBSchemeTable& BBSchemeTableGet() { return *g_table; }

// Every answer travels through one untyped pointer, so the caller must cast it back to the type
// that belongs to its query. An unknown query or a null out gives false and writes nothing.
bool BadBlockMgr::BBSchemeQueryAnswer(BB_SUPPORT_QUERY_E query, void** out, const char* name,
                                      uint32_t id, const char* fileName, BBConstructFn ctor) {
    if (out == nullptr) return false;
    switch (query) {
        case BB_QUERY_NAME: *out = const_cast<char*>(name); return true;
        // The id is carried as the pointer's value, not as an address: 254 becomes pointer value
        // 0xFE, which must not be dereferenced.
        case BB_QUERY_UNIQUE_ID:
            *out = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
            return true;
        case BB_QUERY_FILE_NAME: *out = const_cast<char*>(fileName); return true;
        case BB_QUERY_CONSTRUCT: *out = reinterpret_cast<void*>(ctor); return true;
    }
    return false;
}

// Turns the pointer value back into the number. On failure *id keeps its old value.
bool BadBlockMgr::BBSchemeGetID(BBQueryFn query, uint32_t* id) {
    void* v = nullptr;
    if (query == nullptr || !query(BB_QUERY_UNIQUE_ID, &v)) return false;
    *id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v));
    return true;
}

// Returns the new number of entries, so the first registration yields 1. A full table yields -1
// and stores nothing.
int BadBlockMgr::AddBBScheme(BBQueryFn query) {
    if (g_table->iNumBBQEntries >= BB_MAX_SCHEMES) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n",
                  g_table->iNumBBQEntries);
        return -1;
    }
    g_table->BBQ_Ptrs[g_table->iNumBBQEntries] = query;
    return ++g_table->iNumBBQEntries;
}

// Reads the scheme id from the host setting, finds the scheme and hands params to its construct
// function. A null settingName selects the default setting m_spec_func_BB_type.
BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* settingName) {
    LM_ASSERT(params != NULL, kFile);
    FlashProgAPI* api = params->flashapi_p;
    LM_ASSERT(api != NULL, kFile);
    // Names of any length are formatted without a fixed buffer.
    const std::string name = settingName != nullptr ? settingName : m_spec_func_BB_type;

    uint32_t id = 0;
    if (!api->SFValueGet(name.c_str(), &id))
        RaiseVia(api, host_error::kSetting, __LINE__, ("Missing parameter: " + name).c_str());

    BBQueryFn query = FindById(id);
    if (query == nullptr) {
        char idText[32];
        // Width 2 pads with a space: id 5 reads 0x 5, id 254 reads 0xFE.
        std::snprintf(idText, sizeof idText, " ID=0x%2X", id);
        RaiseVia(api, host_error::kSetting, __LINE__, ("Unsupported " + name + idText).c_str());
    }

    void* answer = nullptr;
    if (!query(BB_QUERY_NAME, &answer) || answer == nullptr)
        RaiseVia(api, host_error::kSetting, __LINE__, ErrMsgQueryBBScheme);
    api->EvtLogPost(
        (std::string("Bad blocking scheme = ") + static_cast<const char*>(answer)).c_str());

    // Cleared so that the name's pointer cannot pass the null test below as a construct function.
    answer = nullptr;
    if (!query(BB_QUERY_CONSTRUCT, &answer) || answer == nullptr)
        RaiseVia(api, host_error::kSetting, __LINE__, ErrMsgConBBScheme);
    BBConstructFn ctor = reinterpret_cast<BBConstructFn>(answer);
    return ctor(params);
}

int BadBlockMgr::GetAllBBSchemes() {
    // Pieces of at least this many characters go out as soon as they fill.
    constexpr std::size_t kFlushAt = 1024;
    std::string text;
    text.reserve(2048);
    text = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < g_table->iNumBBQEntries; ++i) {
        BBQueryFn query = g_table->BBQ_Ptrs[i];
        if (query == nullptr)
            ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                        "assert failed: fpQuery!=NULL");
        void* name = nullptr;
        void* id = nullptr;
        void* file = nullptr;
        void* ctor = nullptr;
        const bool ok = query(BB_QUERY_NAME, &name) && query(BB_QUERY_UNIQUE_ID, &id) &&
                        query(BB_QUERY_FILE_NAME, &file) && query(BB_QUERY_CONSTRUCT, &ctor);
        if (ok) {
            const char* n = name != nullptr ? static_cast<const char*>(name) : "";
            const char* f = file != nullptr ? static_cast<const char*>(file) : "";
            const unsigned idValue = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id));
            // This first call only measures, so names of any length fit. The buffer below takes
            // one more byte for the terminator.
            const int len =
                std::snprintf(nullptr, 0, "    %-30s\tID=0x%2X  FileName=%-20s\n", n, idValue, f);
            std::string line(std::size_t(len) + 1, '\0');
            std::snprintf(&line[0], line.size(), "    %-30s\tID=0x%2X  FileName=%-20s\n", n,
                          idValue, f);
            // Drops the terminator; left inside text, it would end the %s output after the first
            // entry.
            line.resize(std::size_t(len));
            text += line;
        } else {
            text += ErrMsgQueryBBScheme;
            text += "\n";
        }
        // Tested only after a whole entry is added, so a piece may exceed kFlushAt but does not
        // split a line.
        if (text.size() >= kFlushAt) {
            dbgprintf("%s", text.c_str());
            text.clear();
        }
    }
    if (!text.empty()) dbgprintf("%s", text.c_str());
    return g_table->iNumBBQEntries;
}

// When no scheme matches, *out is null, so the caller cannot go on with a stale function. The id
// is compared as unsigned: -1 searches for 0xFFFFFFFF.
bool BadBlockMgr::GetBBSchemeCallBack(int id, BBQueryFn* out) {
    if (out == nullptr) return false;
    *out = nullptr;
    BBQueryFn query = FindById(static_cast<uint32_t>(id));
    if (query == nullptr) return false;
    *out = query;
    return true;
}

// A null name counts as a failure, so true guarantees a usable pointer in *name.
bool BadBlockMgr::BBSchemeGetName(BBQueryFn query, const char** name) {
    if (name == nullptr) return false;
    *name = nullptr;
    void* answer = nullptr;
    if (query == nullptr || !query(BB_QUERY_NAME, &answer) || answer == nullptr) return false;
    *name = static_cast<const char*>(answer);
    return true;
}

// True means only that a construct function was found and called; its result may still be null, so
// *out needs its own test. On failure *out is left as it was, unlike in GetBBSchemeCallBack.
bool BadBlockMgr::BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** out) {
    void* answer = nullptr;
    if (query == nullptr || out == nullptr || !query(BB_QUERY_CONSTRUCT, &answer) ||
        answer == nullptr)
        return false;
    *out = reinterpret_cast<BBConstructFn>(answer)(params);
    return true;
}
