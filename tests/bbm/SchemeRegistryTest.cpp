// The scheme registry: the plain registrations, the listing, selection by
// id, its errors and the table's limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bbm/schemes/plain/BBMgr_None.h"
#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_Skip_BCH24EC.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"
#include "sim/ose/DebugOut.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

enum class Kind { None, Skip, Qualcomm, BCH24EC };

struct Registration {
    uint32_t id;
    const char* name;
    const char* file;
    Kind kind;
};

const Registration kPlain[] = {
    {0, "None", "BBMgr_None", Kind::None},
    {1, "Skip Bad Blocks", "BBMgr_Skip", Kind::Skip},
    {6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", Kind::Qualcomm},
    {181, "Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage", Kind::Skip},
    {251, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC", Kind::BCH24EC},
    {278, "Skip With 3 ByteECC", "BBMgr_Skip_With_3ByteECC", Kind::Skip},
    {299, "Skip Bad Blocks with ECC", "BBMgr_SkipWithECC", Kind::Skip},
    {315, "Skip BB With Hamming Ecc", "BBMgr_Skip_BB_With_Hamming_Ecc", Kind::Skip},
    {322, "Skip BB With BBT With BCH4 Ecc", "BBMgr_Skip_BB_With_BBT_With_BCH4_Ecc", Kind::Skip},
    {329, "Skip SG BCH4 32B Spare", "BBMgr_BBM_Skip_SG_BCH4_32B_Spare", Kind::Skip},
};

// Whether the object is exactly of the kind (not a subclass of it).
bool IsExactly(BadBlockMgr* m, Kind k) {
    const bool bch = dynamic_cast<BBMgr_Skip_BCH24EC*>(m) != nullptr;
    const bool qc = dynamic_cast<BBMgr_Qualcomm*>(m) != nullptr;
    const bool skip = dynamic_cast<BBMgr_Skip*>(m) != nullptr;
    const bool none = dynamic_cast<BBMgr_None*>(m) != nullptr;
    switch (k) {
        case Kind::None: return none && !skip;
        case Kind::Skip: return skip && !qc && !bch && !none;
        case Kind::Qualcomm: return qc && !bch;
        case Kind::BCH24EC: return bch && !qc;
    }
    return false;
}

std::string ListingLine(const char* name, uint32_t id, const char* file) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "    %-30s\tID=0x%2X  FileName=%-20s\n", name, id, file);
    return buf;
}

// ---- Registrations of a test's own table ---------------------------------

// Test schemes: a plain skip object that says which registration built it.
int g_lastBuilt = -1;
size_t g_logAtConstruction = 0;

class Probe : public BBMgr_Skip {
public:
    Probe(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, FlashProgAPI* api,
          uint8_t w, uint32_t g, uint32_t h, uint32_t i, uint32_t j, uint32_t k, uint32_t mark)
        : BBMgr_Skip(a, b, c, d, e, f, api, w, g, h, i, j, k, mark) {
        g_logAtConstruction = static_cast<sim::SimHost*>(api)->EventLog().size();
    }
};

template <int N>
BadBlockMgr* BuildProbe(BadBlockMgr::BB_SCHEME_PARAMS* p) {
    g_lastBuilt = N;
    return BadBlockMgr::ConstructScheme<Probe>(p);
}

// A query function answering as a registration with the given values.
template <int N, uint32_t Id, bool NameOk = true, bool CtorOk = true>
bool Query(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    static const std::string name = "Probe " + std::to_string(N);
    if (q == BadBlockMgr::BB_QUERY_NAME && !NameOk) return false;
    return BadBlockMgr::BBSchemeQueryAnswer(q, out, name.c_str(), Id, "BBMgr_Probe",
                                            CtorOk ? &BuildProbe<N> : nullptr);
}

// Swaps a fresh table in for one test and puts the module's back.
class OwnTable {
public:
    OwnTable() : before_(BBSchemeTableUse(&table_)) {}
    ~OwnTable() { BBSchemeTableUse(before_); }
    BBSchemeTable table_{};

private:
    BBSchemeTable* before_;
};

// A registration whose name query answers true with no name.
bool NullNameQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q == BadBlockMgr::BB_QUERY_NAME) {
        *out = nullptr;
        return true;
    }
    return Query<8, 52>(q, out);
}

// A registration that refuses the construct query.
bool NoCtorQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    if (q == BadBlockMgr::BB_QUERY_CONSTRUCT) return false;
    return Query<9, 53>(q, out);
}

// A registration that refuses the id query and records what it was asked.
std::vector<int> g_asked;
bool NoIdQuery(BadBlockMgr::BB_SUPPORT_QUERY_E q, void** out) {
    g_asked.push_back(int(q));
    if (q == BadBlockMgr::BB_QUERY_UNIQUE_ID) return false;
    return Query<10, 54>(q, out);
}

}  // namespace

// Every plain registration answers its four queries as registered, and the
// module's table starts with "None" and "Skip Bad Blocks".
TEST(SchemeRegistry, PlainRegistrations) {
    const BBSchemeTable& t = BBSchemeTableGet();
    ASSERT_GE(t.iNumBBQEntries, 10);
    for (int i = 0; i < 2; ++i) {
        uint32_t id = 99;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetID(t.BBQ_Ptrs[i], &id));
        EXPECT_EQ(id, kPlain[i].id) << "entry " << i;
    }
    for (const Registration& r : kPlain) {
        SCOPED_TRACE(r.name);
        BadBlockMgr::BBQueryFn q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(r.id), &q));
        void* v = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), r.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &v));
        EXPECT_STREQ(static_cast<const char*>(v), r.file);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCT, &v));
        EXPECT_NE(v, nullptr);
        // Other questions are refused and leave the answer alone.
        v = &v;
        EXPECT_FALSE(q(BadBlockMgr::BB_SUPPORT_QUERY_E(4), &v));
        EXPECT_EQ(v, static_cast<void*>(&v));
    }
    // No id of the module is registered twice.
    std::vector<uint32_t> ids;
    for (int i = 0; i < t.iNumBBQEntries; ++i) {
        uint32_t id = 0;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetID(t.BBQ_Ptrs[i], &id));
        for (uint32_t seen : ids) EXPECT_NE(seen, id);
        ids.push_back(id);
    }
}

// Selection by id builds the class of the registration and posts exactly one
// event-log line with its display name, before the constructor runs.
TEST(SchemeRegistry, SelectionById) {
    for (const Registration& r : kPlain) {
        SCOPED_TRACE(r.name);
        SchemeFixture fx;
        fx.Set("Bad block handling type", r.id);
        BadBlockMgr* m = fx.ConstructOnly();
        EXPECT_TRUE(IsExactly(m, r.kind));
        EXPECT_EQ(fx.EventLog(),
                  std::vector<std::string>{std::string("Bad blocking scheme = ") + r.name});
        EXPECT_EQ(m->GetBadBlockMarkOffset(), 0u);
    }
    // The record's 2048 blocks and 40 bad blocks at most reach the scheme:
    // the block count (2048, or 2008 where the last 40 are kept back), the
    // lowest 41 bad blocks listed of 42 up to the last block, and a socket
    // with 40 bad blocks passing where one with 41 fails (not in "None",
    // which checks nothing).
    for (const Registration& r : kPlain) {
        SCOPED_TRACE(r.name);
        SchemeFixture fx;
        fx.Construct(r.id);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), r.kind == Kind::None ? 2048u : 2008u);
        for (int s = 0; s < 3; ++s) {
            std::set<uint32_t> bad;
            for (uint32_t b = 2008 - uint32_t(s); b < 2048; ++b) bad.insert(b);
            fx.BadBlocksSet(s, bad);
        }
        fx.Scan();
        const std::string report = "Skt2 bad blocks= <42> found(only 41 listed) 2006, 2007,";
        bool reported = false;
        for (const std::string& e : fx.EventLog()) reported = reported || e.rfind(report, 0) == 0;
        EXPECT_TRUE(reported);
        std::vector<uint8_t> failed;
        for (const auto& f : fx.Host().FailReports()) failed.push_back(f.dutMask);
        const std::vector<uint8_t> want =
            r.kind == Kind::None ? std::vector<uint8_t>{} : std::vector<uint8_t>{0x2, 0x4};
        EXPECT_EQ(failed, want);
    }
    // The line is posted before the scheme's constructor runs.
    SchemeFixture fx;
    OwnTable own;
    BadBlockMgr::AddBBScheme(&Query<1, 77>);
    fx.Set("Bad block handling type", 77);
    fx.ConstructOnly();
    EXPECT_EQ(g_logAtConstruction, 1u);
    EXPECT_EQ(fx.EventLog().back(), "Bad blocking scheme = Probe 1");
}

// The errors of the selection, all from "BadBlockMgr" with code 553.
TEST(SchemeRegistry, SelectionErrors) {
    const std::string longName(150, 'n');
    struct Case {
        const char* what;
        const char* settingName;  // null: the default setting
        bool set;
        uint32_t id;
        std::string message;
    } cases[] = {
        {"missing setting", nullptr, false, 0, "Missing parameter: Bad block handling type"},
        {"unknown id of one digit", nullptr, true, 5,
         "Unsupported Bad block handling type ID=0x 5"},
        {"unknown id", nullptr, true, 0x3AB, "Unsupported Bad block handling type ID=0x3AB"},
        {"unknown id of 32 bits", nullptr, true, 0x80000001u,
         "Unsupported Bad block handling type ID=0x80000001"},
        {"own setting missing", "BBM of the inner area", false, 0,
         "Missing parameter: BBM of the inner area"},
        {"own setting, unknown id", "BBM of the inner area", true, 2,
         "Unsupported BBM of the inner area ID=0x 2"},
        {"a setting name longer than a line", longName.c_str(), true, 2,
         "Unsupported " + longName + " ID=0x 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        const std::string name = c.settingName ? c.settingName : "Bad block handling type";
        if (c.set) fx.Set(name, c.id);
        BadBlockMgr::BB_SCHEME_PARAMS p = fx.Params();
        const ProgAPIError e = RaisedBy([&] { BadBlockMgr::Construct(&p, c.settingName); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "BadBlockMgr");
        EXPECT_EQ(e.message, c.message);
        EXPECT_TRUE(fx.EventLog().empty());
        // Nothing is left in the aligned buffer.
        void* probe = LM_Phapi::AlignedBufGet(8);
        LM_Phapi::AlignedBufFree(probe);
        void* fresh = LM_Phapi::AlignedBufGet(8);
        EXPECT_EQ(probe, fresh);
        LM_Phapi::AlignedBufFree(fresh);
    }
}

// A selection by a setting of the caller's name reads that setting.
TEST(SchemeRegistry, OwnSettingName) {
    SchemeFixture fx;
    fx.Set("Bad block handling type", 1);
    fx.Set("Inner scheme", 6);
    BadBlockMgr::BB_SCHEME_PARAMS p = fx.Params();
    BadBlockMgr* m = BadBlockMgr::Construct(&p, "Inner scheme");
    EXPECT_TRUE(IsExactly(m, Kind::Qualcomm));
    m->DeleteObj();
}

// On a table of the test's own: the first registration of an id wins, the
// 257th registration is refused, and failing queries give their texts.
TEST(SchemeRegistry, OwnTable) {
    SchemeFixture fx;
    OwnTable own;
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&Query<1, 40>), 1);
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&Query<2, 41>), 2);
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&Query<3, 40>), 3);  // the same id again

    fx.Set("Bad block handling type", 40);
    g_lastBuilt = -1;
    fx.ConstructOnly();
    EXPECT_EQ(g_lastBuilt, 1);
    BadBlockMgr::BBQueryFn q = nullptr;
    EXPECT_TRUE(BadBlockMgr::GetBBSchemeCallBack(40, &q));
    EXPECT_EQ(q, &(Query<1, 40>));
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(1, &q));  // not in this table
    EXPECT_EQ(q, nullptr);

    // Fill up to 256; the 257th is refused with a debug line and stays out.
    int last = 0;
    while (own.table_.iNumBBQEntries < BB_MAX_SCHEMES)
        last = BadBlockMgr::AddBBScheme(&Query<4, 41>);
    EXPECT_EQ(last, 256);
    sim::ose::DebugOutputClear();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(&Query<5, 99>), -1);
    EXPECT_EQ(own.table_.iNumBBQEntries, 256);
    EXPECT_EQ(fx.DebugOutput(),
              "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
    fx.Set("Bad block handling type", 99);
    EXPECT_EQ(RaisedBy([&] { fx.ConstructOnly(); }).message,
              "Unsupported Bad block handling type ID=0x63");
}

// Registrations whose name or construct query fails.
TEST(SchemeRegistry, FailingQueries) {
    SchemeFixture fx;
    OwnTable own;
    BadBlockMgr::AddBBScheme(&Query<1, 50, false, true>);
    BadBlockMgr::AddBBScheme(&Query<2, 51, true, false>);
    struct Case {
        uint32_t id;
        const char* message;
        size_t logLines;
    } cases[] = {{50, "Error querying BadBlocking Scheme", 0},
                 {51, "Error constructing BadBlocking Scheme", 1}};
    for (const Case& c : cases) {
        fx.Host().EventLogClear();
        fx.Set("Bad block handling type", c.id);
        const ProgAPIError e = RaisedBy([&] { fx.ConstructOnly(); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(fx.EventLog().size(), c.logLines);
    }
    // The wrappers' lookups answer false and leave their answers alone.
    const char* name = "x";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&Query<1, 50, false, true>, &name));
    EXPECT_EQ(name, nullptr);
    BadBlockMgr::BB_SCHEME_PARAMS p = fx.Params();
    BadBlockMgr* out = reinterpret_cast<BadBlockMgr*>(&p);
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(&Query<2, 51, true, false>, &p, &out));
    EXPECT_EQ(out, reinterpret_cast<BadBlockMgr*>(&p));
    EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(&Query<2, 51, true, false>, &name));
    EXPECT_STREQ(name, "Probe 2");
    g_lastBuilt = -1;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(&Query<1, 50, false, true>, &p, &out));
    EXPECT_EQ(g_lastBuilt, 1);
    out->DeleteObj();

    // The listing shows an entry whose query answers false as such; a null
    // construct function is still an answer.
    sim::ose::DebugOutputClear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 2);
    EXPECT_EQ(fx.DebugOutput(),
              "Registered Bad Blocking schemes are:\n"
              "Error querying BadBlocking Scheme\n" +
                  ListingLine("Probe 2", 51, "BBMgr_Probe"));

    // A null entry is an internal error.
    BadBlockMgr::AddBBScheme(nullptr);
    const ProgAPIError e = RaisedBy([] { BadBlockMgr::GetAllBBSchemes(); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: fpQuery!=NULL");
}

// A name answered as null is a failed name query; a refused construct
// query fails after the name was posted; a registration that refuses its id
// can never be selected; the listing stops asking at the first refusal.
TEST(SchemeRegistry, RefusedAnswers) {
    SchemeFixture fx;
    OwnTable own;
    BadBlockMgr::AddBBScheme(&NullNameQuery);
    BadBlockMgr::AddBBScheme(&NoCtorQuery);
    BadBlockMgr::AddBBScheme(&NoIdQuery);
    struct Case {
        uint32_t id;
        const char* message;
        std::vector<std::string> log;
    } cases[] = {
        {52, "Error querying BadBlocking Scheme", {}},
        {53, "Error constructing BadBlocking Scheme", {"Bad blocking scheme = Probe 9"}},
        {54, "Unsupported Bad block handling type ID=0x36", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        fx.Host().EventLogClear();
        fx.Set("Bad block handling type", c.id);
        const ProgAPIError e = RaisedBy([&] { fx.ConstructOnly(); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.file, "BadBlockMgr");
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(fx.EventLog(), c.log);
    }
    BadBlockMgr::BBQueryFn q = &NoIdQuery;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(54, &q));
    EXPECT_EQ(q, nullptr);
    const char* name = "x";
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(&NullNameQuery, &name));
    EXPECT_EQ(name, nullptr);
    BadBlockMgr::BB_SCHEME_PARAMS p = fx.Params();
    BadBlockMgr* out = nullptr;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(&NoCtorQuery, &p, &out));
    EXPECT_EQ(out, nullptr);

    sim::ose::DebugOutputClear();
    g_asked.clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 3);
    const std::string tail =
        "Error querying BadBlocking Scheme\nError querying BadBlocking Scheme\n";
    const std::string listing = fx.DebugOutput();
    ASSERT_GE(listing.size(), tail.size());
    EXPECT_EQ(listing.substr(listing.size() - tail.size()), tail);
    EXPECT_EQ(g_asked,
              (std::vector<int>{BadBlockMgr::BB_QUERY_NAME, BadBlockMgr::BB_QUERY_UNIQUE_ID}));
}

// The listing in the debug output.
TEST(SchemeRegistry, Listing) {
    SchemeFixture fx;
    sim::ose::DebugOutputClear();
    const int n = BadBlockMgr::GetAllBBSchemes();
    EXPECT_EQ(n, BBSchemeTableGet().iNumBBQEntries);
    const std::string out = fx.DebugOutput();
    EXPECT_EQ(
        out.rfind("Registered Bad Blocking schemes are:\n" + ListingLine("None", 0, "BBMgr_None") +
                      ListingLine("Skip Bad Blocks", 1, "BBMgr_Skip"),
                  0),
        0u);
    for (const Registration& r : kPlain)
        EXPECT_NE(out.find(ListingLine(r.name, r.id, r.file)), std::string::npos) << r.name;
    // One line per registration after the heading.
    EXPECT_EQ(size_t(std::count(out.begin(), out.end(), '\n')), size_t(n) + 1);
}

// The registry holds its most: a listing of 256 registrations.
TEST(SchemeRegistry, FullListing) {
    SchemeFixture fx;
    OwnTable own;
    while (own.table_.iNumBBQEntries < BB_MAX_SCHEMES) BadBlockMgr::AddBBScheme(&Query<7, 300>);
    sim::ose::DebugOutputClear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 256);
    const std::string out = fx.DebugOutput();
    const std::string line = ListingLine("Probe 7", 300, "BBMgr_Probe");
    EXPECT_EQ(out.size(),
              std::string("Registered Bad Blocking schemes are:\n").size() + 256 * line.size());
}
