// The 256-partition schemes' registrations: id, display name, source file,
// and the destructor lines of the class each builds.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"

using testsupport::SchemeFixture;

// Checks three schemes by id against their registered name and file, then builds each on a fresh
// fixture and recognises its class by the lines its destructors print. Settings go in before
// Construct, which works from them, and Release comes before the debug text is searched, because
// the destructor lines appear once the scheme object is gone. After that no host memory block may
// still be in use.
TEST(PartitionStyleRegistrations, IdNameFileAndClass) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        const char* dtor;
    } cases[] = {
        {334, "SKIP MPF OMAP V3", "BBMgr_SKIP_MPF_OMAP_V3",
         "BBMgr_Skip_MPF_OMAP_V3: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: "
         "dtor\n"},
        {339, "BBM Mixed MPF Engage", "BBMgr_Mixed_MPF_Engage",
         "BBMgr_Mixed_MPF_Engage: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: "
         "dtor\n"},
        {337, "Multiple Partition Style", "BBMgr_Multiple_Partition_Style",
         "BBMgr_MultiPartitionStyle: dtor\nBadBlockMgr: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        zonecheck::ExpectRegistration(c.id, c.name, c.file);
        SchemeFixture fx;
        fx.geometry.img_blocks = 16;
        for (uint32_t n = 1; n <= 256; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n) + " ";
            // Partition 1 spans blocks 0 to 7; the other 255 are left unused. They still get
            // Attribute 1, since scheme 339 refuses an attribute of 0 even on an unused partition.
            fx.Set(base + "Start", n == 1 ? 0 : 0xFFFFFFFFu);
            fx.Set(base + "End", n == 1 ? 7 : 0xFFFFFFFFu);
            fx.Set(base + "Length", n == 1 ? 4 : 0);
            fx.Set(base + "Attribute", 1);
        }
        fx.Construct(c.id);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + c.name));
        EXPECT_EQ(fx.MarkOffset(), 0u);
        fx.Scan();
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(c.dtor), std::string::npos) << fx.DebugOutput();
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
}
