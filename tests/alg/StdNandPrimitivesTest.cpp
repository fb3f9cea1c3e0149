// Device access primitives of the NAND algorithm: block translation and die
// selection, socket switching, per-socket addresses of a single-socket page
// program, status polling and the failure reports.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"
#include "tests/support/StdNandRig.h"

namespace {

// Logical block -> physical block per socket entry (missing: identity).
std::map<uint32_t, std::vector<uint32_t>> g_translate;
uint32_t g_progBlocks = 100;

class TranslateProbe : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) {
        return ConstructScheme<TranslateProbe>(p, 0);
    }
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        auto it = g_translate.find(logical);
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = it == g_translate.end() ? logical : it->second[s];
    }
    uint32_t NumBlocksProgGet() override { return g_progBlocks; }
    uint32_t NumBlocksReadGet() override { return g_progBlocks / 2; }
    int BadBlocksReadNotify() override { return 0; }
};
constexpr uint32_t kTranslateId = 903;
BB_SCHEME_REGISTER("Translation probe", "tests/alg/StdNandPrimitivesTest", kTranslateId,
                   TranslateProbe::Construct);

class Primitives : public ::testing::Test {
protected:
    void SetUp() override {
        g_translate.clear();
        g_progBlocks = 100;
    }
    static void Start(testsupport::StdNandRig& rig) {
        rig.Host().SettingSet("Bad block handling type", kTranslateId);
        rig.Alg().Initialize();
    }
    static std::vector<uint32_t> V(const uint32_t a[4]) { return {a[0], a[1], a[2], a[3]}; }
};

TEST_F(Primitives, BlockTranslation) {
    testsupport::StdNandRig rig;
    Start(rig);
    const uint32_t N = StdNand::kNoBlock;
    g_translate[7] = {7, 8, 9, 10};
    g_translate[8] = {8, 0xFFFFFFFF, 2048, 5000};  // names no block for three sockets
    struct Case {
        uint32_t logical;
        bool withPhys;
        std::vector<uint32_t> physIn;
        std::vector<uint32_t> phys, dev, dies;
    } cases[] = {
        {7, true, {0, 0, 0, 0}, {7, 8, 9, 10}, {7, 8, 9, 10}, {0, 0, 0, 0}},
        // Without a physical array nothing is translated.
        {7, false, {}, {}, {7, 7, 7, 7}, {0, 0, 0, 0}},
        {8, true, {0, 0, 0, 0}, {8, 0xFFFFFFFF, 2048, 5000}, {8, N, N, N}, {0, N, N, N}},
        // At or above both counts: the caller's physical blocks stand.
        {100, true, {11, 12, 13, 14}, {11, 12, 13, 14}, {11, 12, 13, 14}, {0, 0, 0, 0}},
        {0xFFFFFFFF, true, {3, 4, 2047, 2048}, {3, 4, 2047, 2048}, {3, 4, 2047, N}, {0, 0, 0, N}},
        {99, true, {0, 0, 0, 0}, {99, 99, 99, 99}, {99, 99, 99, 99}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint32_t phys[4] = {0, 0, 0, 0}, dev[4], dies[4];
        for (size_t s = 0; s < c.physIn.size(); ++s) phys[s] = c.physIn[s];
        EXPECT_EQ(rig.Alg().BlockNumTranslate(c.logical, c.withPhys ? phys : nullptr, dev, dies),
                  1);
        if (c.withPhys) {
            EXPECT_EQ(V(phys), c.phys) << c.logical;
        }
        EXPECT_EQ(V(dev), c.dev) << c.logical;
        EXPECT_EQ(V(dies), c.dies) << c.logical;
    }
}

// A socket whose block lies on no die takes no part in it; the next block
// brings it back.
TEST_F(Primitives, SocketWithoutABlockIsLeftOut) {
    testsupport::StdNandRig rig;
    Start(rig);
    rig.Alg().PowerUp();
    g_translate[4] = {4, 4, 0xFFFFFFFF, 4};
    uint32_t phys[4] = {0, 0, 0, 0}, dev[4], dies[4];
    rig.Alg().BlockNumTranslate(4, phys, dev, dies);
    EXPECT_EQ(rig.Alg().CheckDieExist(0, dies), 1);
    EXPECT_EQ(rig.Alg().SwitchToDie(0, dies), 1);
    EXPECT_EQ(rig.Host().DUTStateGet(2), 4u);  // DUT 3 is socket 2
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xD);

    // Its page program reaches the other sockets only.
    std::vector<uint8_t> data(2112, 0x5A);
    ASSERT_EQ(rig.Alg().PageProgramDut(0, 4, dev, 2, data.data(), 2112), 0);
    EXPECT_EQ(rig.Dut(0).PageGet(4 * 64 + 2)[0], 0x5A);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xD);

    rig.Alg().BlockNumTranslate(5, phys, dev, dies);
    EXPECT_EQ(rig.Alg().SwitchToDie(0, dies), 1);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xF);

    // No socket with a block: the die is not there for this block.
    g_translate[6] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    rig.Alg().BlockNumTranslate(6, phys, dev, dies);
    EXPECT_EQ(rig.Alg().CheckDieExist(0, dies), 0);
}

// Each socket gets its own row bytes: a single-socket program writes the
// row of that socket's block, and only in that socket.
TEST_F(Primitives, SingleSocketProgramUsesItsOwnRow) {
    testsupport::StdNandRig rig;
    Start(rig);
    rig.Alg().PowerUp();
    std::vector<uint8_t> data(2112);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    const uint32_t dev[4] = {1, 9, 1, 1};
    rig.Alg().m_nand_api_p->PinSet(rig.Alg().m_pinCE, PIN_LEVEL_LOW);
    ASSERT_EQ(rig.Alg().PageProgramDut(1, 1, dev, 5, data.data(), 2112), 0);
    EXPECT_EQ(rig.Dut(1).PageGet(9 * 64 + 5), data);
    EXPECT_FALSE(rig.Dut(1).PageWritten(1 * 64 + 5));
    for (int k : {0, 2, 3}) {
        EXPECT_FALSE(rig.Dut(k).PageWritten(1 * 64 + 5)) << k;
        EXPECT_FALSE(rig.Dut(k).PageWritten(9 * 64 + 5)) << k;
    }
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xF);  // the others are back on
}

TEST_F(Primitives, SingleSocketProgramResults) {
    struct Case {
        const char* what;
        int result;
    } cases[] = {{"done", 0}, {"host stop event", 1}, {"device stays busy", 2}};
    for (const Case& c : cases) {
        SetUp();
        testsupport::StdNandRig rig;
        Start(rig);
        rig.Alg().PowerUp();
        const std::string what = c.what;
        if (what == "host stop event") rig.Host().AbortAfterSet(0);
        if (what == "device stays busy") {
            rig.Dut(3).StuckBusySet(true);
            rig.Host().FailAnswerSet(0);
        }
        std::vector<uint8_t> data(2112, 0x00);
        const uint32_t dev[4] = {20, 20, 20, 20};
        EXPECT_EQ(rig.Alg().PageProgramDut(3, 20, dev, 0, data.data(), 2112), c.result) << c.what;
        EXPECT_EQ(rig.Dut(3).PageWritten(20 * 64), c.result == 0) << c.what;
        EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xF) << c.what;
    }
}

TEST_F(Primitives, SocketSwitching) {
    testsupport::StdNandRig rig;
    Start(rig);
    StdNand& a = rig.Alg();
    EXPECT_EQ(a.SetDutsState(0x5), 1);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xA);  // DUT 1 and 3 are sockets 4 and 2
    EXPECT_EQ(a.m_DisabledDutMask, 0xAu);
    EXPECT_EQ(a.SetDutsState(0x0), 0);  // nobody left
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0x0);
    EXPECT_EQ(a.SetDutsState(0xFF), 1);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xF);
    EXPECT_EQ(a.m_DisabledDutMask, 0u);

    // A socket the host left out of the job is not switched on.
    rig.Host().ActiveSocketsSet(0x7);
    EXPECT_EQ(a.SetDutsState(0xFF), 1);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0x7);

    bool wasOn[4];
    a.DisableAllDutsExcept(2, wasOn);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0x2);
    EXPECT_EQ((std::vector<bool>{wasOn[0], wasOn[1], wasOn[2], wasOn[3]}),
              (std::vector<bool>{false, true, false, true}));
    a.EnableDutsExcept(2, wasOn);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0x7);

    struct Enum {
        uint16_t in, out;
    } enums[] = {{0, 0}, {1, 1}, {4, 4}, {5, 0}, {0xFFFF, 0}};
    for (const Enum& e : enums) EXPECT_EQ(StdNand::GetSocketEnumFromWord(e.in), e.out) << e.in;
}

TEST_F(Primitives, StatusPollingAndFailureReports) {
    testsupport::StdNandRig rig;
    Start(rig);
    rig.Alg().PowerUp();
    StdNand& a = rig.Alg();
    rig.Host().FailReportClear();
    rig.Dut(2).StuckBusySet(true);
    rig.Alg().m_nand_api_p->PinSet(a.m_pinCE, PIN_LEVEL_LOW);
    // No polls: nothing is reported.
    EXPECT_EQ(a.BusyWait(0, AlgorithmTypes::READ, 0x1234, true), 0);
    EXPECT_TRUE(rig.Host().FailReports().empty());
    // Busy after the last poll: reported with the operation and address.
    EXPECT_EQ(a.BusyWait(5, AlgorithmTypes::ERASE, 0x5000, true), 0);
    ASSERT_EQ(rig.Host().FailReports().size(), 1u);
    EXPECT_EQ(rig.Host().FailReports()[0].op, AlgorithmTypes::ERASE);
    EXPECT_EQ(rig.Host().FailReports()[0].dutMask, 0x4);
    EXPECT_EQ(rig.Host().FailReports()[0].address, 0x5000u);
    EXPECT_EQ(rig.Host().FailReports()[0].data, 0);
    // Not reported when asked not to; a stop answer stops.
    EXPECT_EQ(a.BusyWait(5, AlgorithmTypes::ERASE, 0x5000, false), 0);
    EXPECT_EQ(rig.Host().FailReports().size(), 1u);
    rig.Host().FailAnswerSet(0);
    EXPECT_EQ(a.BusyWait(5, AlgorithmTypes::READ, 0, true), 1);
    EXPECT_EQ(a.ResetDie(), 1);
    EXPECT_NE(a.ResetDevice(), 0);

    // MisCompare: with a socket switched off the operation always goes on.
    struct Case {
        uint8_t mask;
        uint32_t disabled;
        uint8_t answer;
        int result;
    } cases[] = {{0, 0, 1, 0}, {0, 0x1, 1, 1}, {0x2, 0, 0, 0}, {0x2, 0, 1, 1}, {0x2, 0x1, 0, 1}};
    for (const Case& c : cases) {
        a.m_DisabledDutMask = c.disabled;
        rig.Host().FailAnswerSet(c.answer);
        EXPECT_EQ(a.MisCompare(AlgorithmTypes::VERIFY, c.mask, 0x3005, 0xAB), c.result)
            << int(c.mask) << " " << c.disabled << " " << int(c.answer);
    }
    a.m_DisabledDutMask = 0;
    // The state machine's masks name DUTs in both nibbles; the fail status
    // keeps one record per DUT.
    theLM_Phapi.SocketFailStatusClear();
    a.MisCompare(AlgorithmTypes::PROGRAM, 0x22, 0x7001, 0);
    AlgorithmTypes::DEV_OP_E op;
    unsigned long long value;
    theLM_Phapi.SocketFailStatusGet(1, op, value);
    EXPECT_EQ(op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(value, 0x7001u);
    theLM_Phapi.SocketFailStatusGet(0, op, value);
    EXPECT_EQ(op, AlgorithmTypes::NO_DEV_OP);
    EXPECT_EQ(rig.Host().FailReports().back().dutMask, 0x22);
}

// The address cycles a command gets, per socket, as the command primitives
// and the mark read build them.
struct AddressAccess : StdNand {
    static int Build(StdNand& a, const uint32_t dev[4], uint32_t page, uint32_t column,
                     bool noColumn, uint8_t bytes[6][MAX_SOCKET_NUM]) {
        return (a.*(&AddressAccess::AddrCyclesBuild))(dev, page, column, noColumn, bytes);
    }
};

// Column bytes (low first) then row bytes, by address-cycle style; the
// no-column form leaves the column bytes out; a style above 7 sends nothing.
TEST_F(Primitives, AddressCyclesByStyle) {
    struct Style {
        uint32_t style;
        int columnBytes, rowBytes;
    } styles[] = {{0, 1, 2}, {1, 1, 3}, {2, 2, 2}, {3, 2, 3}, {4, 2, 2},
                  {5, 2, 3}, {6, 2, 3}, {7, 2, 3}, {8, 0, 0}};
    testsupport::StdNandRig rig;
    StdNand& a = rig.Alg();
    const uint32_t dev[4] = {1, 0x1234, 0x3FFFF, 2047};
    const uint32_t page = 5, column = 0x0834;
    for (const Style& st : styles) {
        a.m_AleStyle = st.style;
        for (bool noColumn : {false, true}) {
            uint8_t bytes[6][MAX_SOCKET_NUM] = {};
            const int n = AddressAccess::Build(a, dev, page, column, noColumn, bytes);
            const int columnBytes = noColumn ? 0 : st.columnBytes;
            ASSERT_EQ(n, columnBytes + st.rowBytes) << st.style << " " << noColumn;
            for (int s = 0; s < 4; ++s) {
                const uint32_t row = dev[s] * 64 + page;
                std::vector<uint8_t> want;
                for (int c = 0; c < columnBytes; ++c) want.push_back(uint8_t(column >> (8 * c)));
                for (int r = 0; r < st.rowBytes; ++r) want.push_back(uint8_t(row >> (8 * r)));
                std::vector<uint8_t> got;
                for (int c = 0; c < n; ++c) got.push_back(bytes[c][s]);
                EXPECT_EQ(got, want)
                    << "style " << st.style << " no column " << noColumn << " DUT" << s + 1;
            }
        }
    }
    // This device's row of block 1, page 5: 00 00 45 00 00.
    a.m_AleStyle = 5;
    uint8_t bytes[6][MAX_SOCKET_NUM] = {};
    ASSERT_EQ(AddressAccess::Build(a, dev, page, 0, false, bytes), 5);
    EXPECT_EQ(
        (std::vector<uint8_t>{bytes[0][0], bytes[1][0], bytes[2][0], bytes[3][0], bytes[4][0]}),
        (std::vector<uint8_t>{0x00, 0x00, 0x45, 0x00, 0x00}));
}

// A device of two dies: each die has its own chip enable and identifier,
// and block numbers may be relative to the die.
TEST_F(Primitives, TwoDies) {
    testsupport::StdNandRig rig;
    NandDieInfo dies[2]{};
    dies[0].die_device_id = 0xAA;
    dies[0].die_pin_ce = 8;
    dies[0].first_block = 0;
    dies[0].last_block = 1023;
    dies[1].die_device_id = 0xAB;
    dies[1].die_pin_ce = 8;
    dies[1].first_block = 1024;
    dies[1].last_block = 2047;
    StdNand& a = rig.Alg();
    a.m_die_info_p = dies;
    a.m_devparms_p->reserved4 = uint32_t(a.m_devparms_p->reserved4) | 0x100 | 0x1000;
    Start(rig);
    EXPECT_EQ(a.NumDies(), 2u);
    EXPECT_TRUE(rig.Host().EventLogContains("Disable QL as Multi-Dies not supported yet"));

    g_translate[3] = {3, 1500, 1024, 2047};
    uint32_t phys[4] = {0, 0, 0, 0}, dev[4], dieOf[4];
    a.BlockNumTranslate(3, phys, dev, dieOf);
    EXPECT_EQ(V(dev), (std::vector<uint32_t>{3, 476, 0, 1023}));
    EXPECT_EQ(V(dieOf), (std::vector<uint32_t>{0, 1, 1, 1}));
    EXPECT_EQ(a.CheckDieExist(0, dieOf), 1);
    EXPECT_EQ(a.CheckDieExist(1, dieOf), 1);

    EXPECT_EQ(a.SwitchToDie(1, dieOf), 1);
    EXPECT_EQ(uint16_t(a.m_devparms_p->device_id), 0xAB);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0x7);  // DUT 1 (socket 4) works on die 0
    EXPECT_EQ(a.SwitchToDie(0, dieOf), 1);
    EXPECT_EQ(uint16_t(a.m_devparms_p->device_id), 0xAA);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0x8);

    g_translate[4] = {1030, 1030, 1030, 1030};
    a.BlockNumTranslate(4, phys, dev, dieOf);
    EXPECT_EQ(a.CheckDieExist(0, dieOf), 0);
    EXPECT_EQ(a.SwitchToDie(0, dieOf), 0);  // no socket on die 0
    EXPECT_EQ(a.SwitchToDie(0, nullptr), 1);
    EXPECT_EQ(rig.Host().ActiveSocketsGet(), 0xF);
}

}  // namespace
