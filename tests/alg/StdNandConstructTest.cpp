// The NAND algorithm object as the device file builds it: constructor forms,
// the values the constructor tail derives from the tables, the small
// operations of the object and its disposal.
#include <gtest/gtest.h>

#include <string>

#include "alg/SPA_S34MS02G100-BH-00_BGA63.h"
#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"
#include "sim/Platform.h"
#include "sim/ose/DebugOut.h"
#include "alg/include/ResultCodes.h"

namespace {

class StdNandConstruct : public ::testing::Test {
protected:
    void SetUp() override {
        sim::ose::DebugOutputClear();
        parms_ = _parms;
        params_ = alg_params;
    }
    void TearDown() override {
        for (StdNand* a : made_) MHAlgorithm::AlgorithmDestruct(a);
    }
    StdNand* Make(bool use8Bit = false) {
        StdNand* a = StdNand::CreateObj(&parms_, &_pins, &_sects, &params_, 0, 0, 0, 0, 0, use8Bit);
        made_.insert(made_.begin(), a);
        return a;
    }

    sim::Platform plat_;
    DEVPARMS parms_;
    StdNandParamsPins params_;
    std::vector<StdNand*> made_;
};

TEST_F(StdNandConstruct, DeviceFileFormTakesTheTables) {
    StdNand* a = Make();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->AlgoTypeGet(), AlgorithmTypes::ALGO_STDNAND);
    EXPECT_NE(a->m_algo_type & AlgorithmTypes::ALGO_IN_ALIGNED_BUF, 0u);
    EXPECT_EQ(a->m_DevBlocks, 2048u);
    EXPECT_EQ(a->m_ImgBlocks, 2048u);
    EXPECT_EQ(a->m_PagesPerBlk, 64u);
    EXPECT_EQ(a->m_BlkBadMax, 40u);
    EXPECT_EQ(a->m_FullPageSize, 2112u);
    EXPECT_EQ(a->m_FullPageBytes, 2112u);
    EXPECT_EQ(a->m_AleStyle, 5u);
    EXPECT_EQ(a->m_read_timeout, 10000u);
    EXPECT_EQ(a->m_reset_timeout, 10000u);
    EXPECT_EQ(a->m_pinWE, 0xA6u);
    EXPECT_EQ(a->m_pinOE, 0xA7u);
    EXPECT_EQ(a->m_pinALE, 0xA5u);
    EXPECT_EQ(a->m_pinCLE, 0xA4u);
    EXPECT_EQ(a->m_pinCE, 8u);
    EXPECT_EQ(a->m_pinSE, 0xA9u);
    EXPECT_EQ(a->m_BBTypeSettingName, nullptr);
    EXPECT_EQ(a->m_BadBlkmarkOffset, 0u);
    EXPECT_EQ(a->m_DefaultBBMarkCompMask, 0xFF00);
    EXPECT_TRUE(a->m_bKnownNandAdapter);
    EXPECT_EQ(a->m_ErrorBitsAllowedPerChip, 0x0FFFFFFFu);
    EXPECT_EQ(a->m_VerifyDivisor, 1);
    EXPECT_EQ(a->m_bb_mgr_p, nullptr);
    EXPECT_EQ(a->m_nand_api_p, nullptr);
    EXPECT_EQ(a->m_PrimaryBadBlockInfo_p, nullptr);
    EXPECT_TRUE(sim::ose::DebugOutputContains("StdNand CtorInit\n"));
    // The host sees the MHAlgorithm part, which is not the object's start.
    MHAlgorithm* host = a;
    EXPECT_EQ(host->AlgoTypeGet(), AlgorithmTypes::ALGO_STDNAND);
}

TEST_F(StdNandConstruct, MarkOffsetAndMaskFromWidthAndOptionWord) {
    struct Case {
        uint8_t width;
        uint32_t reserved1;
        bool use8Bit;
        uint32_t offset;
        uint16_t mask;
    } cases[] = {
        {8, 0x8000, false, 0, 0xFF00},  {8, 0x8003, false, 3, 0xFF00},
        {8, 0x0000, false, 5, 0xFF00},  {16, 0x0000, true, 2, 0x0000},
        {16, 0x0000, false, 0, 0x0000}, {16, 0x8004, true, 4, 0x0000},
    };
    for (const Case& c : cases) {
        parms_.data_width = c.width;
        parms_.reserved1 = c.reserved1;
        StdNand* a = Make(c.use8Bit);
        EXPECT_EQ(a->m_BadBlkmarkOffset, c.offset) << int(c.width) << " " << c.reserved1;
        EXPECT_EQ(a->m_DefaultBBMarkCompMask, c.mask) << int(c.width) << " " << c.reserved1;
        EXPECT_EQ(a->m_FullPageBytes, 2112u * (c.width / 8));
    }
}

TEST_F(StdNandConstruct, ResetOptionsFromReserved3) {
    struct Case {
        uint32_t reserved3;
        bool beforeProgram, beforeRead;
    } cases[] = {{0, false, false}, {0x1, true, false}, {0x4, false, true}, {0x7F, true, true}};
    for (const Case& c : cases) {
        parms_.reserved3 = c.reserved3;
        StdNand* a = Make();
        EXPECT_EQ(a->m_bResetBeforeProgram, c.beforeProgram) << c.reserved3;
        EXPECT_EQ(a->m_bResetBeforeRead, c.beforeRead) << c.reserved3;
    }
}

TEST_F(StdNandConstruct, OlderRecordWithoutPins) {
    StdNandParams old{};
    old.blocks_per_device = 1024;
    old.image_blocks = 1000;
    old.pages_per_block = 32;
    old.max_bad_blocks = 20;
    old.main_words = 512;
    old.spare_words = 16;
    old.ale_style = 1;
    old.read_timeout = 77;
    old.reset_timeout = 88;

    // A known adapter gets the adapter's own pins.
    StdNand* known = StdNand::CreateObj(&parms_, &_pins, &_sects, &old, false);
    made_.insert(made_.begin(), known);
    EXPECT_EQ(known->m_DevBlocks, 1024u);
    EXPECT_EQ(known->m_ImgBlocks, 1000u);
    EXPECT_EQ(known->m_FullPageSize, 528u);
    EXPECT_EQ(known->m_reset_timeout, 88u);
    EXPECT_EQ(known->m_pinCE, 8u);
    EXPECT_EQ(known->m_pinWE, 0xA6u);
    EXPECT_EQ(known->m_pinSE, 0xA9u);
    EXPECT_EQ(known->m_HostBlockOffset, 0u);
    EXPECT_EQ(known->m_WaitStates, 0u);
    EXPECT_FALSE(sim::ose::DebugOutputContains("Obsolete ctor used"));

    // Any other adapter: reported (no host yet: debug output) and the pins stay 0.
    parms_.adapter_code = 0x7777;
    StdNand* other = StdNand::CreateObj(&parms_, &_pins, &_sects, &old, false);
    made_.insert(made_.begin(), other);
    EXPECT_TRUE(sim::ose::DebugOutputContains("Error at stdnand line"));
    EXPECT_TRUE(
        sim::ose::DebugOutputContains("Obsolete ctor used; please use Parameterset with Pins"));
    EXPECT_FALSE(other->m_bKnownNandAdapter);
    EXPECT_EQ(other->m_pinCE, 8u);
    EXPECT_EQ(other->m_pinWE, 0u);
    EXPECT_EQ(other->m_pinOE, 0u);
    EXPECT_EQ(other->m_pinALE, 0u);
    EXPECT_EQ(other->m_pinCLE, 0u);
    EXPECT_EQ(other->m_pinSE, 0u);
}

TEST_F(StdNandConstruct, AdapterWithFixedSEPin) {
    parms_.adapter_code = StdNand::kAdapterFixedSE;
    params_.pin_se = 0xA9;
    Make();
    EXPECT_FALSE(sim::ose::DebugOutputContains("m_pinSE must be A9 on adapter K417"));
    params_.pin_se = 0xAA;
    StdNand* a = Make();
    EXPECT_TRUE(sim::ose::DebugOutputContains("m_pinSE must be A9 on adapter K417"));
    EXPECT_EQ(a->m_pinSE, 0xAAu);  // construction completes with what it has
}

TEST_F(StdNandConstruct, OtherFormsCarryTheirRecords) {
    NAND_OTP_Info otp{};
    NandDieInfo dies[2]{};
    StdNand* withOtp =
        StdNand::CreateObj(&parms_, &_pins, &_sects, &params_, &otp, 1, 2, 3, 4, 5, false);
    made_.insert(made_.begin(), withOtp);
    EXPECT_EQ(withOtp->m_otp_info_p, &otp);
    EXPECT_EQ(withOtp->m_die_info_p, nullptr);
    EXPECT_EQ(withOtp->m_DieAvailStart, 1u);
    EXPECT_EQ(withOtp->m_DieDataStart, 2u);
    EXPECT_EQ(withOtp->m_DieAvailEnd, 3u);
    EXPECT_EQ(withOtp->m_DieDataEnd, 4u);
    EXPECT_EQ(withOtp->m_DevAvailSize, 5u);

    StdNand* withDies =
        StdNand::CreateObj(&parms_, &_pins, &_sects, &params_, &otp, dies, 0, 0, 0, 0, 0, true);
    made_.insert(made_.begin(), withDies);
    EXPECT_EQ(withDies->m_die_info_p, dies);
    EXPECT_TRUE(withDies->m_bUse8BitBadBlockMarking);

    DEVSECTORGROUPS groups{};
    DEVPARMS_64 p64{};
    StdNand* wide = StdNand::CreateObj(&parms_, &_pins, &groups, &params_, nullptr, nullptr, &p64,
                                       AlgorithmTypes::ALGO_FLASH64_8, 1ull << 40, 0, 0, 0,
                                       (1ull << 33) + 7, false);
    made_.insert(made_.begin(), wide);
    EXPECT_EQ(wide->AlgoTypeGet(), AlgorithmTypes::ALGO_FLASH64_8);
    EXPECT_NE(wide->m_algo_type & AlgorithmTypes::ALGO_IN_ALIGNED_BUF, 0u);
    EXPECT_EQ(wide->GetDevSectors(), nullptr);
    EXPECT_EQ(wide->GetDevSectorGroups(), &groups);
    EXPECT_EQ(wide->GetDevParms64(), &p64);
    EXPECT_EQ(wide->m_DieAvailStart, 1ull << 40);
    EXPECT_EQ(wide->m_DevAvailSize, (1ull << 33) + 7);
}

TEST_F(StdNandConstruct, AddressBytesByStyleAndTheInvalidStyle) {
    const uint32_t expected[8] = {3, 4, 4, 5, 4, 5, 5, 5};
    for (uint32_t style = 0; style < 8; ++style) {
        params_.ale_style = style;
        StdNand* a = Make();
        NAND_API_PARMS p;
        a->InitAPIParams(&p);
        EXPECT_EQ(p.NumAddrBytes, expected[style]) << style;
        EXPECT_EQ(p.PageSize, 2112u);
        EXPECT_EQ(p.DataWidth, 8u);
        EXPECT_EQ(p.WaitStates, 0u);
        EXPECT_EQ(p.TwoByteReadCmd, 1);
        EXPECT_EQ(p.uSdelayBusyPoll, 0u);
    }
    params_.ale_style = 8;
    StdNand* bad = Make();
    bad->ProgApiPtrSet(&plat_.Host());
    NAND_API_PARMS p;
    try {
        bad->InitAPIParams(&p);
        FAIL() << "style 8 accepted";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, host_error::kAlgInternal);
        EXPECT_EQ(e.file, "stdnand");
        EXPECT_EQ(e.message, "m_AleStyle invalid");
    }
}

TEST_F(StdNandConstruct, WaitStatesAndHostOffsetFromTheRecord) {
    params_.sm_wait_states_word = 0x00000500;
    params_.host_block_offset = 12;
    StdNand* a = Make();
    EXPECT_EQ(a->m_WaitStates, 5u);
    EXPECT_EQ(a->m_HostBlockOffset, 12u);
}

TEST_F(StdNandConstruct, SupportQueries) {
    StdNand* a = Make();
    a->ProgApiPtrSet(&plat_.Host());
    void* out = &out;
    EXPECT_EQ(a->IsSupported(AlgorithmTypes::ALG_SUPPORTED, &out), 1);
    EXPECT_EQ(out, nullptr);
    out = &out;
    EXPECT_EQ(a->IsSupported(static_cast<AlgorithmTypes::ALG_SUPPORT_QUERY_E>(7), &out), 0);
    EXPECT_EQ(out, nullptr);
    // Quickline asked before the controller driver exists.
    try {
        a->IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr);
        FAIL() << "no error";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, host_error::kAlgInternal);
        EXPECT_EQ(e.file, "stdnand");
    }
}

TEST_F(StdNandConstruct, DisposalOfAnObjectNeverInitialised) {
    StdNand* a = StdNand::CreateObj(&parms_, &_pins, &_sects, &params_, 0, 0, 0, 0, 0, false);
    a->ProgApiPtrSet(&plat_.Host());
    const uint64_t allocs = plat_.Host().MemAllocCount();
    MHAlgorithm::AlgorithmDestruct(a);
    EXPECT_TRUE(sim::ose::DebugOutputContains("StdNand dtor\n"));
    EXPECT_EQ(plat_.Host().MemAllocCount(), allocs);
    EXPECT_TRUE(plat_.Host().Faults().empty());
    // The aligned buffer is empty again: the next object starts at its start.
    StdNand* b = StdNand::CreateObj(&parms_, &_pins, &_sects, &params_, 0, 0, 0, 0, 0, false);
    EXPECT_EQ(static_cast<void*>(b), static_cast<void*>(a));
    made_.push_back(b);
}

}  // namespace
