// The OTP area of a device whose record names three OTP pages: programmed
// from the image's extra sectors, verified, read back and blank-checked on
// the simulated devices' own OTP area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "alg/SPA_S34MS02G100-BH-00_BGA63.h"
#include "tests/support/StdNandRig.h"
#include "alg/include/ResultCodes.h"

namespace {

constexpr uint32_t kSkip = 1;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = 64 * kPageBytes;
constexpr uint32_t kMainBlocks = 4;
constexpr uint64_t kOtpStart = uint64_t(kMainBlocks) * kBlockBytes;  // image offset of sector 4
constexpr uint8_t kEntryCmd = 0x29;

// Sector 4 -> OTP page 1 (a whole page), sector 5 -> page 2, sector 6 -> 100
// bytes of page 3 from column 16.
const NAND_OTP_Sector kOtpSectors[3] = {
    {BE32(4), BE32(0), BE32(1), BE32(0)},
    {BE32(5), BE32(0), BE32(2), BE32(0)},
    {BE32(6), BE32(0), BE32(3), BE32(16)},
};
struct OtpPage {
    uint32_t sector, page, column, bytes;
    uint64_t imageAt;
};
const OtpPage kPagesOf[3] = {{4, 1, 0, kPageBytes, kOtpStart},
                             {5, 2, 0, kPageBytes, kOtpStart + kPageBytes},
                             {6, 3, 16, 100, kOtpStart + 2 * kPageBytes}};

NAND_OTP_Info MakeRecord() {
    NAND_OTP_Info r{};
    r.num_sectors = 3;
    r.entry_len = 1;
    r.entry_cmds[0] = kEntryCmd;
    r.flags = NAND_OTP_Info::OTP_FLAG_READ_CONFIRM | NAND_OTP_Info::OTP_FLAG_PROGRAM_CONFIRM;
    r.read_confirm = 0x30;
    r.program_confirm = 0x10;
    r.sectors = kOtpSectors;
    return r;
}

class Otp : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = MakeRecord();
        cfg_.otp = &record_;
        cfg_.nand.otpEntry = {kEntryCmd};
        cfg_.nand.otpPages = 8;
        rig_.reset();  // one platform at a time
        rig_ = std::make_unique<testsupport::StdNandRig>(cfg_);
        // The device file's sector table with the three short OTP sectors.
        for (const OtpPage& p : kPagesOf) {
            _sects.sectors[p.sector].first_byte = static_cast<uint32_t>(p.imageAt);
            _sects.sectors[p.sector].last_byte = static_cast<uint32_t>(p.imageAt + p.bytes - 1);
        }
        image_.resize(kOtpStart + 2 * kPageBytes + 100);
        for (size_t i = 0; i < image_.size(); ++i)
            image_[i] = static_cast<uint8_t>(i * 13 + (i >> 11));
        // Main-area pages keep their bad-block mark byte erased.
        for (size_t i = 2048; i < kOtpStart; i += kPageBytes) image_[i] = 0xFF;
        Host().SettingSet("Bad block handling type", kSkip);
        Host().ImageSet(image_);
        for (uint32_t s : {4u, 5u, 6u}) Host().BlockFlagSet(1, s, 1);
    }
    void TearDown() override {
        rig_.reset();
        SPA_S34MS02G100_TablesReset();
    }
    void Start() {
        Alg().Initialize();
        Alg().PowerUp();
    }
    testsupport::StdNandRig& Rig() { return *rig_; }
    StdNand& Alg() { return rig_->Alg(); }
    sim::SimHost& Host() { return rig_->Host(); }
    // The request over the three OTP sectors (or fewer).
    ImagePageInfo Window(uint32_t sectors = 3) {
        return Host().ImageWindow(kOtpStart, image_.size() - kOtpStart, 4, sectors);
    }
    std::vector<uint8_t> Expected(const OtpPage& p) const {
        std::vector<uint8_t> page(kPageBytes, 0xFF);
        std::copy(image_.begin() + p.imageAt, image_.begin() + p.imageAt + p.bytes,
                  page.begin() + p.column);
        return page;
    }
    size_t Reports(AlgorithmTypes::DEV_OP_E op) {
        size_t n = 0;
        for (const auto& r : Host().FailReports()) n += r.op == op ? 1 : 0;
        return n;
    }

    NAND_OTP_Info record_;
    testsupport::StdNandRigConfig cfg_;
    std::unique_ptr<testsupport::StdNandRig> rig_;
    std::vector<uint8_t> image_;
};

TEST_F(Otp, ProgrammedVerifiedAndReadBack) {
    Start();
    EXPECT_EQ(Alg().BlankCheckOTP(), 0);
    ImagePageInfo win = Window();
    EXPECT_EQ(Alg().ProgramOTP(win), 0);
    for (int k = 0; k < 4; ++k) {
        for (const OtpPage& p : kPagesOf)
            EXPECT_EQ(Rig().Dut(k).OtpPageGet(p.page), Expected(p)) << "page " << p.page;
        // Nothing reached the main array.
        EXPECT_FALSE(Rig().Dut(k).PageWritten(1));
    }
    EXPECT_EQ(Alg().VerifyOTP(win), 0);
    EXPECT_EQ(Host().FailReports().size(), 0u);

    // Read back into a buffer of the test's own.
    std::vector<uint8_t> back(image_.size() - kOtpStart, 0x00);
    ImagePageInfo into = win;
    into.beg_data_p = back.data();
    into.end_data_p = back.data() + back.size() - 1;
    EXPECT_EQ(Alg().ReadOTP(into), 0);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), image_.begin() + kOtpStart));
}

TEST_F(Otp, VerifyAndBlankCheckFindADifferingByte) {
    Start();
    ImagePageInfo win = Window();
    ASSERT_EQ(Alg().ProgramOTP(win), 0);
    Host().FailAnswerSet(0);
    // Expected data with bit 0 of byte 7 of sector 5 changed: every socket
    // differs there.
    std::vector<uint8_t> bad = image_;
    bad[kOtpStart + kPageBytes + 7] ^= 0x01;
    ImagePageInfo badWin = Host().ImageWindow(kOtpStart, image_.size() - kOtpStart, 4, 3);
    badWin.beg_data_p = bad.data() + kOtpStart;
    badWin.end_data_p = bad.data() + bad.size() - 1;
    EXPECT_EQ(Alg().VerifyOTP(badWin), 11);
    ASSERT_EQ(Reports(AlgorithmTypes::VERIFY), 1u);
    const auto& r = Host().FailReports().back();
    EXPECT_EQ(r.dutMask, 0x0F);
    EXPECT_EQ(r.address, (0u << 12 | 2) + 7);
    // The programmed area is not blank; the check stops at the first report.
    Host().FailReportClear();
    EXPECT_EQ(Alg().BlankCheck(), 3);
    EXPECT_EQ(Reports(AlgorithmTypes::BLANKCHECK), 1u);
    EXPECT_EQ(Host().FailReports().back().address, (0u << 12 | 1) + 0);
}

TEST_F(Otp, WhichEntriesTakePart) {
    struct Case {
        const char* what;
        uint32_t sectors;  // the request's sectors from 4
        std::vector<uint32_t> flagsOff;
        std::vector<uint32_t> written;  // OTP pages written
    };
    const Case cases[] = {
        {"all three", 3, {}, {1, 2, 3}},
        {"the request leaves sector 6 out", 2, {}, {1, 2}},
        {"the host's flag of sector 5 is off", 3, {5}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start();
        for (uint32_t s : c.flagsOff) Host().BlockFlagSet(1, s, 0);
        ImagePageInfo win = Window(c.sectors);
        EXPECT_EQ(Alg().ProgramOTP(win), 0);
        for (const OtpPage& p : kPagesOf) {
            const bool want =
                std::find(c.written.begin(), c.written.end(), p.page) != c.written.end();
            const auto got = Rig().Dut(3).OtpPageGet(p.page);
            EXPECT_EQ(got == Expected(p), want) << "page " << p.page;
            EXPECT_EQ(got == std::vector<uint8_t>(kPageBytes, 0xFF), !want) << "page " << p.page;
        }
    }
}

TEST_F(Otp, ForcedBlankCheckCoversEntriesWhoseFlagIsOff) {
    for (bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "host's flags");
        SetUp();
        if (force) Host().SettingSet("Force OTP Blank Check", 1);
        Start();
        ImagePageInfo win = Window();
        ASSERT_EQ(Alg().ProgramOTP(win), 0);
        for (uint32_t s : {4u, 5u, 6u}) Host().BlockFlagSet(1, s, 0);
        Host().FailAnswerSet(0);
        EXPECT_EQ(Alg().BlankCheckOTP(), force ? 3 : 0);
    }
}

TEST_F(Otp, SectorOutsideTheWindowIsRefused) {
    Start();
    // A window over sector 4 alone that still names three sectors.
    ImagePageInfo win = Host().ImageWindow(kOtpStart, kPageBytes, 4, 3);
    try {
        Alg().ProgramOTP(win);
        FAIL() << "no error";
    } catch (...) {
    }
    ASSERT_FALSE(Host().Errors().empty());
    EXPECT_EQ(Host().Errors().back().code, host_error::kOutsideImage);
    // Sector 4 was programmed, sector 5 was not touched.
    EXPECT_EQ(Rig().Dut(0).OtpPageGet(1), Expected(kPagesOf[0]));
    EXPECT_EQ(Rig().Dut(0).OtpPageGet(2), std::vector<uint8_t>(kPageBytes, 0xFF));
}

}  // namespace
