// The SMP schemes' registrations: id, display name (three share one), source
// file, and the class each builds (seen by its destructor's debug lines).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"

using testsupport::SchemeFixture;

TEST(SmpRegistrations, IdNameFileAndClass) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        const char* dtorLines;
    } cases[] = {
        {66, "Skip with Partition style", "BBMgr_Skip_Partition", "BBMgr_SkipMPF: dtor\n"},
        {120, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot",
         "BBMgr_SkipMPF_OMAP: dtor\n"},
        {149, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot",
         "BBMgr_SkipMPF_No_OMAP: dtor\n"},
        {215, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21",
         "BBMgr_SkipMPF_V21: dtor\n"},
        {343, "Skip MPF with MitraStar Header", "BBMgr_Skip_MPF_MitraStar",
         "BBMgr_Skip_MPF_MitraStar: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        zonecheck::ExpectRegistration(c.id, c.name, c.file);

        SchemeFixture fx;
        fx.geometry.img_blocks = 16;
        fx.Set("SMP Partition Number", 1);
        fx.Set("SMP Partition 1 Start", 0);
        // The partition covers the image: the boot layouts refuse image
        // data outside every partition.
        fx.Set("SMP Partition 1 End", 16 * 64 - 1);
        fx.Set("SMP Partition 1 Length", 4 * 64);
        fx.Set("SMP Partition 1 GoodBlockNum", 2);
        fx.Construct(c.id);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + c.name));
        EXPECT_EQ(fx.MarkOffset(), 0u);
        fx.Scan();
        fx.Release();
        // Then the bases of the partition engines and the skip scheme.
        EXPECT_NE(
            fx.DebugOutput().find(std::string(c.dtorLines) +
                                  "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"),
            std::string::npos);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
}
