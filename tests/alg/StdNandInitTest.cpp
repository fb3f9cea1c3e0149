// Initialisation of the NAND algorithm: the job settings it obeys, the
// scheme it builds once, and the settings it refuses.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"
#include "tests/support/StdNandRig.h"

namespace {

int g_schemeInits = 0;
uint32_t g_schemeMarkOffset = 0;
int g_preProg = 0;
int g_eccBlock = -1;

class InitProbe : public BadBlockMgr {
public:
    InitProbe(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f,
              FlashProgAPI* g, uint8_t h, uint32_t i, uint32_t j, uint32_t k, uint32_t l,
              uint32_t m, uint32_t n)
        : BadBlockMgr(a, b, c, d, e, f, g, h, i, j, k, l, m, n) {
        m_bbmark_offset = g_schemeMarkOffset;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<InitProbe>(p, 0); }
    void Initialize() override {
        ++g_schemeInits;
        BadBlockMgr::Initialize();
    }
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    }
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    uint32_t GetNumBlocksPreProg() override { return static_cast<uint32_t>(g_preProg); }
    int QueryExpOnChipECCState(int block) override { return block == g_eccBlock ? 15 : 0; }
    int BB_QueryStyle() override { return 7; }  // no such style
};
constexpr uint32_t kInitProbeId = 901;
BB_SCHEME_REGISTER("Initialisation probe", "tests/alg/StdNandInitTest", kInitProbeId,
                   InitProbe::Construct);

class Init : public ::testing::Test {
protected:
    void SetUp() override {
        g_schemeInits = 0;
        g_schemeMarkOffset = 0;
        g_preProg = 0;
        g_eccBlock = -1;
    }
    static void Expect553(testsupport::StdNandRig& rig, uint32_t code, const std::string& msg) {
        try {
            rig.Alg().Initialize();
            ADD_FAILURE() << "no error, expected " << msg;
        } catch (const ProgAPIError& e) {
            EXPECT_EQ(e.code, code) << msg;
            EXPECT_EQ(e.message, msg);
        }
    }
};

// Each setting and the member it sets (all on this device: 8-bit, 2048 +
// 64 words per page, 2048 blocks).
TEST_F(Init, SettingsAndTheirMembers) {
    struct Case {
        const char* name;
        uint32_t value;
        std::function<bool(StdNand&)> check;
    } cases[] = {
        {nullptr, 0,
         [](StdNand& a) {
             return a.m_BlkBadMax == 40 && a.m_BadBlkmarkOffset == 0 &&
                    a.m_BBMarkCompMask == 0xFF00 && a.m_PageErrorBitsAllowed == 0 &&
                    a.m_ErrorBitsAllowedPerChip == 0x0FFFFFFF &&
                    a.m_BBHandlingType == kInitProbeId && a.m_VerifyDivisor == 1 &&
                    a.m_bCheckBBMarkInDataFile && !a.m_bHardwareECC && a.m_NumExtraIDs == 0 &&
                    a.m_ReadyBitMask == 0x40 && a.m_BBMarkStyle == BBMARK_DEFAULT;
         }},
        {"BB: max allowed", 20, [](StdNand& a) { return a.m_BlkBadMax == 20; }},
        {"BB: max allowed", 2048, [](StdNand& a) { return a.m_BlkBadMax == 40; }},
        {"BB: mark position", 5, [](StdNand& a) { return a.m_BadBlkmarkOffset == 5; }},
        {"BB: mark position", 64, [](StdNand& a) { return a.m_BadBlkmarkOffset == 0; }},
        {"BB: mark mask", 0x00FF, [](StdNand& a) { return a.m_BBMarkCompMask == 0xFF00; }},
        {"Error bits allowed in one page", 3,
         [](StdNand& a) {
             return a.m_PageErrorBitsAllowed == 3 && a.m_BlkPageErrorBitsAllowed == 3;
         }},
        {"Error bits allowed per chip", 0,
         [](StdNand& a) { return a.m_ErrorBitsAllowedPerChip == 0x0FFFFFFF; }},
        {"Error bits allowed per chip", 9,
         [](StdNand& a) { return a.m_ErrorBitsAllowedPerChip == 9; }},
        {"Force OTP Blank Check", 1, [](StdNand& a) { return a.m_bForceOTPBlankCheck; }},
        {"Verify After Programming", 1, [](StdNand& a) { return a.m_bVerifyAfterProg; }},
        {"Verify Level", 10, [](StdNand& a) { return a.m_VerifyDivisor == 10; }},
        {"Verify Level", 25, [](StdNand& a) { return a.m_VerifyDivisor == 4; }},
        {"Verify Level", 50, [](StdNand& a) { return a.m_VerifyDivisor == 2; }},
        {"Skip Free Pages", 1,
         [](StdNand& a) {
             return a.m_bSkipFreePages && a.m_pPageFreeStatus && a.m_pBlockLastFreeSpaceBgnPage &&
                    a.m_pBlockLastFreeSpaceBgnPage[5] == 0xFFFF && a.m_pPageFreeStatus[5] == 0;
         }},
        {"Skip Last Free Space", 1,
         [](StdNand& a) { return a.m_bSkipLastFreeSpace && !a.m_bSkipFreePages; }},
        {"forcely close safety ID check", 1, [](StdNand& a) { return a.m_bNoSafetyIDCheck; }},
        {"Hardware ECC", 1,
         [](StdNand& a) { return a.m_bHardwareECC && a.QueryExpOnChipECCState(3) == 0x0F; }},
        {"Hardware ECC", 2, [](StdNand& a) { return !a.m_bHardwareECC; }},
        {"Check BB Marker In DataFile", 0, [](StdNand& a) { return !a.m_bCheckBBMarkInDataFile; }},
        {"extra ID: check extra IDs", 11, [](StdNand& a) { return a.m_NumExtraIDs == 0; }},
        {"extra ID: check extra IDs", 2,
         [](StdNand& a) {
             return a.m_NumExtraIDs == 2 && a.m_ExtraID[0] == 0xFFFF && a.m_ExtraID[1] == 0xFFFF;
         }},
    };
    for (const Case& c : cases) {
        SetUp();
        testsupport::StdNandRig rig;
        rig.Host().SettingSet("Bad block handling type", kInitProbeId);
        if (c.name) rig.Host().SettingSet(c.name, c.value);
        rig.Alg().Initialize();
        EXPECT_TRUE(c.check(rig.Alg())) << (c.name ? c.name : "defaults") << " = " << c.value;
    }
}

// The settings whose values Initialize posts to the event log: each line
// appears once, exactly, when the job has the setting, and not without it.
TEST_F(Init, SettingsPostTheirValuesToTheEventLog) {
    struct Case {
        std::vector<std::pair<const char*, uint32_t>> settings;
        const char* line;
    };
    const Case cases[] = {
        {{{"Error bits allowed in one page", 3}}, "Error bits allowed in one page=#3"},
        {{{"Error bits allowed per chip", 9}}, "Error bits allowed per chip=#9"},
        {{{"Verify After Programming", 0}}, "Verify After Programming=0"},
        {{{"Verify After Programming", 1}}, "Verify After Programming=1"},
        {{{"Verify Level", 50}}, "Verify Level=50"},
        {{{"extra ID: check extra IDs", 2}, {"extra ID: 1th ID value", 0x2C}},
         "check #2 extra IDs: _0x2C_0xFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (bool given : {true, false}) {
            SetUp();
            testsupport::StdNandRig rig;
            rig.Host().SettingSet("Bad block handling type", kInitProbeId);
            if (given)
                for (const auto& [name, value] : c.settings) rig.Host().SettingSet(name, value);
            rig.Alg().Initialize();
            const auto& log = rig.Host().EventLog();
            EXPECT_EQ(std::count(log.begin(), log.end(), std::string(c.line)), given ? 1 : 0)
                << (given ? "with" : "without") << " the setting";
        }
    }
}

TEST_F(Init, SchemeIsBuiltOnceAndAskedForItsMarkOffset) {
    testsupport::StdNandRig rig;
    g_schemeMarkOffset = 0x105;
    rig.Host().SettingSet("Bad block handling type", kInitProbeId);
    rig.Alg().Initialize();
    BadBlockMgr* first = rig.Alg().m_bb_mgr_p;
    EXPECT_EQ(rig.Alg().m_BadBlkmarkOffset, 5u);
    EXPECT_EQ(g_schemeInits, 1);
    EXPECT_TRUE(rig.Host().EventLogContains("Bad blocking scheme = Initialisation probe"));
    // A later Initialize keeps the scheme and its initialisation but takes
    // the new handling type.
    rig.Host().SettingSet("Bad block handling type", 1);
    rig.Alg().Initialize();
    EXPECT_EQ(rig.Alg().m_bb_mgr_p, first);
    EXPECT_EQ(g_schemeInits, 1);
    EXPECT_EQ(rig.Alg().m_BBHandlingType, 1u);
    EXPECT_TRUE(rig.Host().EventLogContains(
        "BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block"));
}

TEST_F(Init, QuicklineReasons) {
    struct Case {
        const char* setting;
        int eccBlock;
        const char* text;
    } cases[] = {{"Skip Free Pages", -1, "Disable QL as Skip Free Pages enabled.\n"},
                 {"Disable Quickline", -1, "Disable QL as special feature disabled it\n"},
                 {nullptr, 17, "Disable QL as On-Chip ECC enabled.\n"}};
    for (const Case& c : cases) {
        SetUp();
        testsupport::StdNandRigConfig cfg;
        cfg.fpgaVersion = 0xF117;
        cfg.fpgaRevision = 2;
        testsupport::StdNandRig rig(cfg);
        g_eccBlock = c.eccBlock;
        rig.Host().FlagSetAll(1, 1);
        rig.Host().SettingSet("Bad block handling type", kInitProbeId);
        if (c.setting) rig.Host().SettingSet(c.setting, 1);
        rig.Alg().Initialize();
        EXPECT_TRUE(rig.Host().EventLogContains(std::string(c.text).substr(0, 20)));
        EXPECT_EQ(rig.Alg().IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr), 0);
    }
    // Nothing against it: available, with the warning.
    SetUp();
    testsupport::StdNandRigConfig cfg;
    cfg.fpgaVersion = 0xF117;
    cfg.fpgaRevision = 2;
    testsupport::StdNandRig rig(cfg);
    rig.Host().SettingSet("Bad block handling type", kInitProbeId);
    rig.Alg().Initialize();
    EXPECT_EQ(rig.Alg().IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr), 1);
    EXPECT_TRUE(rig.Host().EventLogContains(
        "Quickline can be disabled via speical feature [Disable Quickline]"));
}

TEST_F(Init, PreProgrammedBlocksGetTheirRecord) {
    testsupport::StdNandRig rig;
    g_preProg = 3;
    rig.Host().SettingSet("Bad block handling type", kInitProbeId);
    rig.Alg().Initialize();
    ASSERT_NE(rig.Alg().m_pPreProgBlocks, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rig.Alg().m_pPreProgBlocks[i], 0);
}

// On 16-bit devices with small pages the mark is judged by a mark list that
// the mark position and mask settings rebuild.
TEST_F(Init, SmallPageMarkListOfSixteenBitDevices) {
    struct Setting {
        const char* name;
        uint32_t value;
    };
    struct Case {
        uint8_t width;
        std::vector<Setting> settings;
        std::vector<std::pair<int, int16_t>> entries;  // all other entries below 32 are 0
        int16_t endAt32;
    } cases[] = {
        {16, {{"BB: mark position", 3}}, {{3, 2}}, 15},
        {16, {{"BB: mark position", 3}, {"BB: mark mask", 0xFF00}}, {{3, 4}}, 15},
        {16, {{"BB: mark position", 31}, {"BB: mark mask", 0x00FF}}, {{31, 6}}, 15},
        // Mask only: the load-time list {2, 0, 0, 0, 0, 0, 15} is recoded.
        {16, {{"BB: mark mask", 0x00FF}}, {{0, 6}, {6, 15}}, 0},
        // 8-bit devices leave the list alone.
        {8, {{"BB: mark position", 3}}, {{0, 2}, {6, 15}}, 0},
    };
    for (const Case& c : cases) {
        testsupport::StdNandRig rig;
        StdNand& a = rig.Alg();
        a.m_devparms_p->data_width = c.width;
        a.m_DataWidth = c.width;
        a.m_PageSize = 512;
        a.m_FullPageSize = 576;
        a.m_FullPageBytes = 576 * c.width / 8;
        rig.Host().SettingSet("Bad block handling type", kInitProbeId);
        for (const Setting& s : c.settings) rig.Host().SettingSet(s.name, s.value);
        a.Initialize();
        std::vector<int16_t> want(StdNand::kSmallPageMarkEntries, 0);
        for (const auto& [i, v] : c.entries) want[i] = v;
        want[32] = c.endAt32;
        const std::vector<int16_t> got(
            StdNand::default_BBmark_16bitsmallpage,
            StdNand::default_BBmark_16bitsmallpage + StdNand::kSmallPageMarkEntries);
        EXPECT_EQ(got, want) << int(c.width) << " " << c.settings.size();
    }
    // A position the list cannot hold is refused.
    testsupport::StdNandRig rig;
    StdNand& a = rig.Alg();
    a.m_devparms_p->data_width = 16;
    a.m_DataWidth = 16;
    a.m_PageSize = 512;
    rig.Host().SettingSet("Bad block handling type", kInitProbeId);
    rig.Host().SettingSet("BB: mark position", 40);
    Expect553(rig, 553, "Unexpected setting for BB: mark position");
}

// ---- Refused settings and missing schemes ---------------------------------

TEST_F(Init, MissingOrUnknownScheme) {
    {
        testsupport::StdNandRig rig;
        Expect553(rig, 553, "Missing parameter: Bad block handling type");
    }
    {
        testsupport::StdNandRig rig;
        rig.Host().SettingSet("Bad block handling type", 999);
        Expect553(rig, 553, "Unsupported Bad block handling type ID=0x3E7");
    }
}

TEST_F(Init, RefusedSettings) {
    struct Setting {
        const char* name;
        uint32_t value;
    };
    struct Case {
        std::vector<Setting> settings;
        uint32_t jobType;
        uint32_t code;
        const char* message;
    } cases[] = {
        {{{"Verify After Programming", 2}},
         1,
         553,
         "Unexpected setting for Verify After Programming"},
        {{{"Verify Level", 33}}, 1, 553, "Unexpected setting for Verify Level"},
        {{{"Bad Block Flag Type", 1}}, 1, 552, "Cannot find Special BB mark"},
        {{{"Fill00 to Initial BB", 1}},
         2,
         553,
         "\"Fill00 to Initial BB\" can only be used in Program Job"},
        {{{"Error bits allowed in one page", 255}},
         1,
         553,
         "Error bits allowed per page exceeds maximum of 254"},
        {{{"bad block detection", 1}}, 1, 553, "Error: Unknown BB MARK STYLE"},
    };
    for (const Case& c : cases) {
        SetUp();
        testsupport::StdNandRig rig;
        rig.Host().SettingSet("Bad block handling type", kInitProbeId);
        rig.Host().JobTypeSet(c.jobType);
        for (const Setting& s : c.settings) rig.Host().SettingSet(s.name, s.value);
        Expect553(rig, c.code, c.message);
    }
}

// The page allowance above 14 needs an FPGA that keeps bit-error records.
TEST_F(Init, PageAllowanceByFpga) {
    struct Case {
        uint16_t version;
        uint8_t revision;
        bool accepted;
    } cases[] = {{8, 0, true}, {0xF116, 6, true}, {0xF110, 6, false}};
    for (const Case& c : cases) {
        testsupport::StdNandRigConfig cfg;
        cfg.fpgaVersion = c.version;
        cfg.fpgaRevision = c.revision;
        testsupport::StdNandRig rig(cfg);
        rig.Host().SettingSet("Bad block handling type", kInitProbeId);
        rig.Host().SettingSet("Error bits allowed in one page", 15);
        if (c.accepted) {
            rig.Alg().Initialize();
            EXPECT_EQ(rig.Alg().m_PageErrorBitsAllowed, 15u);
        } else {
            Expect553(rig, 553, "Error bits allowed per page exceeds maximum of 14");
        }
    }
}

TEST_F(Init, HostMemoryRefused) {
    testsupport::StdNandRig rig;
    rig.Host().SettingSet("Bad block handling type", kInitProbeId);
    rig.Host().MemFailAfterSet(1);
    Expect553(rig, 553, "No enough memory m_SecondaryBadBlockInfo_p");
}

}  // namespace
