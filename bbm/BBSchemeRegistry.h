// Registration of a scheme with the scheme registry.
//
// Every scheme source file registers itself in one line, at namespace scope:
//
//     BB_SCHEME_REGISTER("Skip Bad Blocks", "BBMgr_Skip", 1, BBMgr_Skip::Construct);
//
// which defines the file's registration objects (_BBSchemeName, _BBFileName,
// _BBUniqueID, _fpBBSchemeCtr), its query function QueryBBScheme and
// _BBDummy, which a static initialiser (_BBRegistrar) sets from
// BadBlockMgr::AddBBScheme(QueryBBScheme) before main runs. The registry keeps the
// registrations in static-initialisation order, which is the link order of
// the scheme files, except that the two schemes the listing starts with
// ("None", then "Skip Bad Blocks") register first through
// BB_SCHEME_REGISTER_RANKED. The layers are object libraries, so every scheme
// object file is linked and no registration can be dropped.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

// Most registrations the registry holds.
constexpr int BB_MAX_SCHEMES = 256;

// The registry's table: query functions from index 0 in registration order.
struct BBSchemeTable {
    BadBlockMgr::BBQueryFn BBQ_Ptrs[BB_MAX_SCHEMES];
    int iNumBBQEntries;
};

// Makes the registry work on *table (AddBBScheme, Construct, GetAllBBSchemes,
// GetBBSchemeCallBack) and returns the table it worked on before; null puts
// back the module's own table. Lets a test exercise the registry on a table
// of its own without disturbing the module's registrations.
BBSchemeTable* BBSchemeTableUse(BBSchemeTable* table);
// The table the registry works on (for listings that go elsewhere than the
// debug output).
const BBSchemeTable& BBSchemeTableGet();

// Runs one registration from a static initialiser: *dummy receives the
// result of AddBBScheme.
struct BBSchemeRegistrar {
    BBSchemeRegistrar(int* dummy, BadBlockMgr::BBQueryFn query) {
        *dummy = BadBlockMgr::AddBBScheme(query);
    }
};

// Static-initialisation ranks of the registrations that must come first
// (lower runs earlier; plain registrations run after all ranked ones).
#define BB_SCHEME_RANK_NONE 60000
#define BB_SCHEME_RANK_SKIP 60001

#define BB_SCHEME_REGISTRATION_(displayName, fileName, uniqueId, constructFn, initAttr) \
    namespace {                                                                         \
    const char* const _BBSchemeName = displayName;                                      \
    const char* const _BBFileName = fileName;                                           \
    const uint32_t _BBUniqueID = uniqueId;                                              \
    const BadBlockMgr::BBConstructFn _fpBBSchemeCtr = constructFn;                      \
    bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E query, void** out) {             \
        return BadBlockMgr::BBSchemeQueryAnswer(query, out, _BBSchemeName, _BBUniqueID, \
                                                _BBFileName, _fpBBSchemeCtr);           \
    }                                                                                   \
    int _BBDummy = 0;                                                                   \
    initAttr const BBSchemeRegistrar _BBRegistrar(&_BBDummy, QueryBBScheme);            \
    }                                                                                   \
    static_assert(true, "")

// One registration: display name, source file name, unique id, construct
// function.
#define BB_SCHEME_REGISTER(displayName, fileName, uniqueId, constructFn) \
    BB_SCHEME_REGISTRATION_(displayName, fileName, uniqueId, constructFn, )

// A registration that runs at the given static-initialisation rank.
#define BB_SCHEME_REGISTER_RANKED(rank, displayName, fileName, uniqueId, constructFn) \
    BB_SCHEME_REGISTRATION_(displayName, fileName, uniqueId, constructFn,             \
                            __attribute__((init_priority(rank))))
