// The table-writing zone schemes' registrations: id, display name, source
// file, and the destructor lines of the class each builds.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"

using testsupport::SchemeFixture;

TEST(ZoneTableRegistrations, IdNameFileAndClass) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        const char* dtor;  // the debug lines of the class's destructors
    } cases[] = {
        {237, "Skip MPF BTSS", "BBMgr_Skip_MPF_BTSS",
         "BBMgr_MPF_BTTS: dtor\nBBMgr_Qualcomm: dtor\n"},
        {249, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF_BCH4",
         "BBMgr_MBBS_MPF_BCH4: dtor\nBBMgr_Qualcomm: dtor\n"},
        {267, "Skip Avaya", "BBMgr_Skip_Avaya", "BBMgr_Skip: dtor\nBBMgr_Qualcomm: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        zonecheck::ExpectRegistration(c.id, c.name, c.file);
        SchemeFixture fx;
        fx.geometry.img_blocks = 16;
        for (uint32_t n = 1; n <= 16; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            fx.Set(base + "Start", n == 1 ? 0 : 0xFFFFFFFFu);
            fx.Set(base + "End", n == 1 ? 7 : 0xFFFFFFFFu);
            fx.Set(base + "Length", n == 1 ? 4 : 0);
            fx.Set(base + "Attribute", 0);
        }
        fx.Set("ALG_MBBS: Partition 0 Start", 0);
        fx.Set("ALG_MBBS: Partition 0 Length", 3);
        fx.Set("ALG_MBBS: Partition 0 Size", 6);
        fx.Construct(c.id);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + c.name));
        EXPECT_EQ(fx.MarkOffset(), 0u);
        if (c.id != 267) fx.Scan();  // the header needs nine partitions
        fx.Release();
        EXPECT_NE(
            fx.DebugOutput().find(std::string(c.dtor) + "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"),
            std::string::npos)
            << fx.DebugOutput();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
}
