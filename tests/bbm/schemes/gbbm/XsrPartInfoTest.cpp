// The partition-information and EPIA records: both ways of reading the
// partition list, the record bytes, and the EPIA fields bounded by the data
// settings' lengths. The settings are read through a GBBM2 scheme on the
// fixture, as the writing schemes do.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/schemes/gbbm/GbbmPages.h"
#include "bbm/schemes/gbbm/XsrPartInfo.h"
#include "tests/bbm/schemes/gbbm/GbbmAreas.h"
#include "tests/bbm/schemes/gbbm/GbbmPageBytes.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using gbbm::EpiaRecord;
using gbbm::XsrPartInfo;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

void Gbbm2Set(SchemeFixture& fx) {
    fx.geometry.img_blocks = 100;
    gbbm_test::AreasSet(fx, {0, 10, 2000, 48});
}

void PartitionSet(SchemeFixture& fx, uint32_t n) {
    const std::string b = "Partition " + std::to_string(n) + " ";
    fx.Set(b + "ID", 0x100 + n);
    fx.Set(b + "Attribute", 0x200 + n);
    fx.Set(b + "Start", 0x300 + n);
    fx.Set(b + "Length", 0x400 + n);
}

uint32_t LE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool AllFF(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

// Partitions 1 .. n as PartitionSet gives them.
std::vector<gbbm_test::PartRecord> Records(uint32_t n) {
    std::vector<gbbm_test::PartRecord> r;
    for (uint32_t i = 1; i <= n; ++i) r.push_back({0x100 + i, 0x200 + i, 0x300 + i, 0x400 + i});
    return r;
}

// The partition-record sector of a GBBM 2.2 layout as socket entry 0 gets
// it: sectors 2 and 3 of page 0 of the first LPCB (L + 4, L = 2000 here).
std::vector<uint8_t> PartitionSectorGet(SchemeFixture& fx) {
    fx.WindowBlocks(0, 2);
    return gbbm_test::PageBytes(fx, 2004, 0, 0, 1024, 512);
}

}  // namespace

TEST(XsrPartInfo, TheCountedListCarriesExactlyNumOfPartEntryRecords) {
    for (uint32_t n : {0u, 3u, 31u}) {
        SCOPED_TRACE(n);
        SchemeFixture fx;
        Gbbm2Set(fx);
        fx.Set("NumOfPartEntry", n);
        for (uint32_t i = 1; i <= 31; ++i) PartitionSet(fx, i);
        BadBlockMgr* s = fx.Construct(33);
        XsrPartInfo pi;
        pi.InitializePartInfo(*s, XsrPartInfo::kCounted, "test");
        pi.PartEntriesBuild();
        std::vector<uint8_t> page(2112, 0x00);
        pi.PartInfoPageWrite(page.data(), uint32_t(page.size()), n);
        EXPECT_EQ(std::string(page.begin(), page.begin() + 8), "XSRPARTI");
        EXPECT_EQ(std::vector<uint8_t>(page.begin() + 8, page.begin() + 12),
                  (std::vector<uint8_t>{0x00, 0x10, 0x01, 0x00}));
        EXPECT_EQ(LE32(&page[12]), n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = &page[16 + 16 * i];
            EXPECT_EQ(LE32(e), 0x101 + i);
            EXPECT_EQ(LE32(e + 4), 0x201 + i);
            EXPECT_EQ(LE32(e + 8), 0x301 + i);
            EXPECT_EQ(LE32(e + 12), 0x401 + i);
        }
        EXPECT_TRUE(AllFF(&page[16 + 16 * n], page.size() - 16 - 16 * n));
        // Partitions beyond the count are not asked for.
        const auto& asked = fx.Host().SettingsAsked();
        EXPECT_EQ(
            std::count(asked.begin(), asked.end(), "Partition " + std::to_string(n + 1) + " ID"),
            0);
    }
}

TEST(XsrPartInfo, TheCountedListsCountLandsInTheRecordOnTheDevice) {
    // "GBBM v2.2 for SMD Image Format" reads the counted list and writes the
    // record with the count it read.
    for (uint32_t n : {0u, 3u, 31u}) {
        SCOPED_TRACE(n);
        SchemeFixture fx;
        gbbm_test::AreasSet(fx, {0, 1000, 2000, 48});
        fx.Set("EPIAID", 0x11);
        fx.Set("EPIASize", 0x22);
        fx.Set("NumOfPartEntry", n);
        for (uint32_t i = 1; i <= 31; ++i) PartitionSet(fx, i);
        fx.Construct(95);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(
            PartitionSectorGet(fx),
            gbbm_test::PartitionSector(gbbm_test::kXsrParti, 0x00011000, n, Records(n), 0xFF));
    }
}

TEST(XsrPartInfo, TheCountedListRefusesWhatItCannotHold) {
    struct Case {
        const char* what;
        uint32_t n;
        const char* missing;  // a setting taken away
        const char* message;
    };
    const Case cases[] = {
        {"32 partitions", 32, nullptr,
         "Unexpected setting for BB: NumOfPartEntry = 32 (at most 31)"},
        {"no count", 3, "NumOfPartEntry", "Missing parameter: NumOfPartEntry"},
        {"a partition below the count", 3, "Partition 2 Start",
         "Missing parameter: Partition 2 Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        Gbbm2Set(fx);
        fx.Set("NumOfPartEntry", c.n);
        for (uint32_t i = 1; i <= 31; ++i) PartitionSet(fx, i);
        if (c.missing) fx.Host().SettingRemove(c.missing);
        BadBlockMgr* s = fx.Construct(33);
        XsrPartInfo pi;
        const ProgAPIError e =
            RaisedBy([&] { pi.InitializePartInfo(*s, XsrPartInfo::kCounted, "test"); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(XsrPartInfo, TheOpenEndedListEndsAtTheFirstMissingSetting) {
    struct Case {
        const char* what;
        uint32_t present;     // partitions 1 .. present set
        const char* missing;  // then this one taken away
        uint32_t count;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"no partition",
         31,
         "Partition 1 ID",
         0,
         {"Partition info number is 0 \n",
          "Last partition info = 0, ID =    0, Attribute =    0, Start =    0, m_Length =    0, "
          "\n"}},
        {"partition 5 without its start",
         31,
         "Partition 5 Start",
         4,
         {"Partition info number is 4 \n",
          "Last partition info = 4, ID =  104, Attribute =  204, Start =  304, m_Length =  404, "
          "\n"}},
        {"seven partitions", 7, nullptr, 7, {"Partition info number is 7 \n"}},
        {"all 31", 31, nullptr, 31, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            SchemeFixture fx;
            Gbbm2Set(fx);
            for (uint32_t i = 1; i <= c.present; ++i) PartitionSet(fx, i);
            if (c.missing) fx.Host().SettingRemove(c.missing);
            BadBlockMgr* s = fx.Construct(33);
            const size_t before = fx.EventLog().size();
            XsrPartInfo pi;
            pi.InitializePartInfo(*s, XsrPartInfo::kOpenEnded, "test");
            std::vector<std::string> log = fx.EventLog();
            log.erase(log.begin(), log.begin() + long(before));
            if (c.log.size() == 1) {
                ASSERT_EQ(log.size(), 2u);
                EXPECT_EQ(log[0], c.log[0]);
            } else {
                EXPECT_EQ(log, c.log);
            }
            if (c.count == 4) {
                // The ID and attribute of partition 5 were read, not counted
                // (no record shows them).
                EXPECT_EQ(pi.m_dwDevicePartitionID[4], 0x105u);
                EXPECT_EQ(pi.m_dwDevicePartitionAttribute[4], 0x205u);
            }
        }
        // "XSR with ADI solution" counts the partitions read wholly: the
        // count and their records land in the record on the device.
        SchemeFixture fx;
        fx.Set("Unlocked area: Start block", 1000);
        fx.Set("RBA area: Start block", 2000);
        fx.Set("RBA area: Number of blocks", 48);
        fx.Set("BootCode SizeBlock", 3);
        fx.Set("Partition Table Format start size", 0);
        for (uint32_t i = 1; i <= c.present; ++i) PartitionSet(fx, i);
        if (c.missing) fx.Host().SettingRemove(c.missing);
        fx.Construct(172);
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(PartitionSectorGet(fx),
                  gbbm_test::PartitionSector(gbbm_test::kXsrParti, 0x00010000, c.count,
                                             Records(c.count), 0xFF));
    }
}

TEST(XsrPartInfo, OnASixteenBitDeviceTheRecordIsStoredWithItsWordsSwapped) {
    SchemeFixture fx;
    fx.geometry.data_width = 16;
    fx.geometry.page_size = 1024;
    fx.geometry.spare_size = 32;
    Gbbm2Set(fx);
    fx.Host().DataFlagSet(8, 0);
    fx.Set("NumOfPartEntry", 1);
    PartitionSet(fx, 1);
    BadBlockMgr* s = fx.Construct(33);
    XsrPartInfo pi;
    pi.InitializePartInfo(*s, XsrPartInfo::kCounted, "test");
    pi.PartEntriesBuild();
    std::vector<uint8_t> page(2112);
    pi.PartInfoPageWrite(page.data(), 2112, 1);
    gbbm::PageByteOrderApply(page.data(), 2112, 2, &fx.Host());
    EXPECT_EQ(std::string(page.begin(), page.begin() + 8), "SXPRRAIT");
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 16, page.begin() + 20),
              (std::vector<uint8_t>{0x01, 0x01, 0x00, 0x00}));
}

TEST(EpiaRecord, FieldsComeFromTheDataSettingsAndNeverFromBeyondThem) {
    SchemeFixture fx;
    Gbbm2Set(fx);
    fx.Set("EPIAID", 0x12345678);
    fx.Set("EPIASize", 0x9ABC);
    std::vector<uint8_t> inf1(300);
    for (size_t i = 0; i < inf1.size(); ++i) inf1[i] = uint8_t(i);
    fx.SetData("EPIAInf1", inf1);
    fx.SetData("EPIAInf2", {0xA1, 0xA2, 0xA3});
    BadBlockMgr* s = fx.Construct(33);
    EpiaRecord r;
    r.Read(*s, "test");
    std::vector<uint8_t> page(2112, 0x00);
    r.PageWrite(page.data(), 2112);
    EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 8),
              (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0x00, 0x00}));
    EXPECT_TRUE(std::equal(inf1.begin(), inf1.begin() + 252, page.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 260, page.begin() + 263),
              (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
    EXPECT_TRUE(AllFF(&page[263], 2112 - 263));

    // Without the data settings both fields stay erased; the words are required.
    fx.Host().SettingRemove("EPIAInf1");
    fx.Host().SettingRemove("EPIAInf2");
    r.Read(*s, "test");
    r.PageWrite(page.data(), 2112);
    EXPECT_TRUE(AllFF(&page[8], 2112 - 8));
    fx.Host().SettingRemove("EPIASize");
    const ProgAPIError e = RaisedBy([&] { r.Read(*s, "test"); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Missing parameter: EPIASize");
}
