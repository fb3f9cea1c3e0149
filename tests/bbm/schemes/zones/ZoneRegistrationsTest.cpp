// The zone schemes' registrations: id, display name, source file, and the
// class each builds (seen by its destructor's debug lines).
#include <gtest/gtest.h>

#include <string>

#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"

using testsupport::SchemeFixture;

TEST(ZoneRegistrations, IdNameFileAndClass) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
    } cases[] = {
        {182, "NComputing L300 0.4", "BBMgr_NC_L300_04"},
        {261, "Skip ECC BL", "BBMgr_Skip_ECC_BL"},
        {86, "BroadCom XOR Remapping", "BBMgr_BH200_Broadcom"},
        {243, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        zonecheck::ExpectRegistration(c.id, c.name, c.file);

        SchemeFixture fx;
        fx.geometry.img_blocks = 16;
        qmptest::LayoutSet(fx, {{0, 7, 4}, {8, 15, 4}});
        qmptest::LayoutSetFrom0(fx, {{0, 7, 4}}, 1);
        fx.Set("QMP Data Offset", 0);
        for (int i = 0; i < 2; ++i) {
            const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
            fx.Set(base + "Start", 8 * i);
            fx.Set(base + "Length", 4);
            fx.Set(base + "Size", 8);
        }
        fx.Construct(c.id);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + c.name));
        EXPECT_EQ(fx.MarkOffset(), 0u);
        fx.Scan();
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(std::string(c.file) +
                                        ": dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\n"
                                        "BadBlockMgr: dtor\n"),
                  std::string::npos);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
}
