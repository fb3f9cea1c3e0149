// The schemes that place the image as the multi-partition engine does, told
// apart by a table of their differences: registration, class and file names,
// setting names, partition count, flag rule, limit line, page-size check,
// special bad-block-mark list and on-die ECC.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/host/SimHost.h"
#include "tests/bbm/schemes/qmp/QmpTestSupport.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using namespace qmptest;
using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

// A mark list as (position of the end code, nonzero codes before it); end -1
// means no list.
struct Marks {
    int end;
    std::vector<std::pair<int, int>> codes;
};
const Marks kNone = {-1, {}};

struct Variant {
    uint32_t id;
    const char* name;
    const char* cls;   // destructor line "<cls>: dtor\n"
    const char* file;  // errors
    const char* prefix;
    uint32_t partitions;
    bool tailFlags;        // blocks behind the last partition's data flagged
    bool flagUpdates;      // one BlockFlagsUpdate per partition step
    const char* limitFmt;  // limit line with %d for the partition and the socket
    bool pageCheck;        // a 1024-byte main area is refused
    Marks list2048;        // 8-bit, 2048 + 64 bytes
    Marks list512;         // 8-bit, 512 + 16 bytes
    Marks list4096;        // 8-bit, 4096 + 128 bytes
    bool has2048, has512;  // HasSpecialBBmark on those devices
    bool block0Kept;       // a bad block 0 is treated as good
    bool onDieEcc;         // on-die ECC from partition 2 on
};

const char* const kSkt = "Not enough blocks in partition %d on SKT %d \n";
const char* const kDut = "Not enough blocks in partition %d on DUT%d \n";
const Marks kEng2048 = {63, {{0, 3}}};
const Marks kEng512 = {15, {{0, 3}, {5, 3}}};
const Marks kEng4096 = {127, {{0, 3}}};  // 4096 + 128 bytes
const Marks k64At512 = {63, {{0, 3}, {5, 3}}};

Variant Engine(uint32_t id, const char* name, const char* file = "BBMgr_QualcommMPF",
               const char* cls = "BBMgr_QualcommMPF") {
    return {id,   name,     cls,     file,     "QMP", 16,   true,  true, kSkt,
            true, kEng2048, kEng512, kEng4096, true,  true, false, false};
}

std::vector<Variant> Variants() {
    std::vector<Variant> v = {
        Engine(26, "Qualcomm Multiple Partition style"),
        Engine(167, "Harman Multiple Partition V2.1"),
        Engine(256, "Harman Multiple Partition V3 Qoros"),
        Engine(292, "Harman Multiple Partition v4"),
        Engine(294, "Harman Multiple Partition v4.1"),
        Engine(296, "MP with MX6 BCH ECC"),
        Engine(330, "MP AM3354 BCH8 UBI"),
        Engine(331, "Qualcomm IPQ40XX BCH4"),
        Engine(332, "MP SG BCH4 32B Spare"),
        Engine(327, "Skip MPF unlimit BLK", "BBMgr_SkipMPF_UnlimitBLK", "BBMgr_SkipMPFUnLimitBLK"),
        Engine(231, "QMP with BRCM ECC"),
        Engine(219, "QMP with Special BB Mark"),
    };
    Variant humax =
        Engine(154, "Humax Multiple Partition style", "BBMgr_HumaxHDRMPF", "BBMgr_HumaxHDRMPF");
    humax.pageCheck = false;
    v.push_back(humax);
    Variant sam = humax;
    sam.id = 295;
    sam.name = "Skip With 3ByteSAMECC";
    sam.cls = sam.file = "BBMgr_Skip_With_3ByteSAMECC";
    v.push_back(sam);
    Variant visteon = humax;
    visteon.id = 265;
    visteon.name = "BBM_Visteon";
    visteon.cls = visteon.file = "BBMgr_Visteon";
    visteon.partitions = 256;
    v.push_back(visteon);
    Variant bch4 = humax;
    bch4.id = 311;
    bch4.name = "Skip BCH4";
    bch4.cls = bch4.file = "BBMgr_Skip_BCH4";
    bch4.list2048 = bch4.list512 = bch4.list4096 = kNone;
    bch4.has2048 = bch4.has512 = false;
    v.push_back(bch4);
    Variant xmm = Engine(340, "SKip MPF XMM7160", "BBMgr_SkipMPF_XMM7160", "BBMgr_SkipMPFXMM7160");
    xmm.limitFmt = "Not enough\tblocks in partition\t%d on SKT %d \n";
    xmm.list2048 = xmm.list512 = xmm.list4096 = kNone;
    xmm.has2048 = xmm.has512 = false;
    xmm.block0Kept = true;
    v.push_back(xmm);
    Variant harman = humax;
    harman.id = 190;
    harman.name = "Harman Multiple Partition style";
    harman.cls = harman.file = "BBMgr_HarmanMPF";
    harman.limitFmt = kDut;
    harman.list512 = k64At512;
    harman.list4096 = kEng2048;
    v.push_back(harman);
    Variant omap = humax;
    omap.id = 217;
    omap.name = "Qualcomm Multiple Partition style";
    omap.cls = omap.file = "BBMgr_Skip_MPF_OMAP";
    omap.list4096 = {223, {{0, 3}}};  // 224 entries whatever the spare size
    v.push_back(omap);
    Variant v2 = harman;
    v2.id = 221;
    v2.name = "Harman Multiple Partition V2 style";
    v2.cls = v2.file = "BBMgr_HarmanMPF_V2";
    v.push_back(v2);
    Variant marvell = humax;
    marvell.id = 105;
    marvell.name = "Marvell File System";
    marvell.cls = marvell.file = "BBMgr_Marvell";
    marvell.tailFlags = marvell.flagUpdates = false;
    marvell.limitFmt = kDut;
    marvell.list2048 = marvell.list512 = marvell.list4096 = {6, {{0, 3}, {5, 3}}};
    v.push_back(marvell);
    Variant mmp = humax;
    mmp.id = 283;
    mmp.name = "Marvell Multiple Partition style";
    mmp.cls = "MarvellMPF";
    mmp.file = "BBMgr_MarvellMPF";
    mmp.prefix = "MMP";
    mmp.list2048 = mmp.list512 = mmp.list4096 = {224, {{0, 3}, {90, 3}}};
    v.push_back(mmp);
    Variant imp = humax;
    imp.id = 136;
    imp.name = "Infinion Multiple Partitions style";
    imp.cls = imp.file = "BBMgr_InfinionMPF";
    imp.prefix = "IMP";
    imp.limitFmt = kDut;
    imp.list2048 = imp.list512 = imp.list4096 = {54, {{0, 3}, {52, 3}, {53, 3}}};
    imp.has512 = false;
    v.push_back(imp);
    Variant mixed = bch4;
    mixed.id = 259;
    mixed.name = "Skip with mixed ECC";
    mixed.cls = mixed.file = "BBMgr_Skip_MixedECC";
    mixed.onDieEcc = true;
    v.push_back(mixed);
    return v;
}

// Partition 1 from block 0, partition 2 from block 20, nothing else in use.
const std::vector<Part> kTwo = {{0, 15, 12}, {20, 99, 70}};

// The layout in the scheme's settings, plus the settings its layout needs
// besides (valid page counts large enough to keep every page).
void Prepare(SchemeFixture& fx, const Variant& v, const std::vector<Part>& parts) {
    LayoutSet(fx, parts, v.partitions, v.prefix);
    if (v.id == 221)
        for (uint32_t n = 5; n <= 16; ++n)
            fx.Set("QMP Partition " + std::to_string(n) + " validpagecnt", 1000000);
}

std::string Limit(const Variant& v, int partition, int socketShown) {
    char text[128];
    std::snprintf(text, sizeof text, v.limitFmt, partition, socketShown);
    return text;
}

TEST(QmpVariants, EachIdConstructsItsSchemeUnderItsNames) {
    std::set<uint32_t> ids;
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        EXPECT_TRUE(ids.insert(v.id).second);
        SchemeFixture fx;
        const size_t before = fx.Host().MemBlocksInUse();
        Prepare(fx, v, kTwo);
        fx.Construct(v.id);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + v.name));
        EXPECT_EQ(fx.MarkOffset(), 0u);
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(std::string(v.cls) + ": dtor\n"), std::string::npos);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), before);
    }
}

TEST(QmpVariants, PartitionSettingsAreRequiredUnderTheSchemesNames) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        const std::string last =
            std::string(v.prefix) + " Partition " + std::to_string(v.partitions) + " Length";
        SchemeFixture fx;
        Prepare(fx, v, kTwo);
        fx.Host().SettingRemove(last);
        const ProgAPIError e = RaisedBy([&] { fx.Construct(v.id); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Missing parameter: " + last);
        EXPECT_EQ(e.file, v.file);
    }
    // The engine's names do not stand in for the scheme's own.
    for (const Variant& v : Variants()) {
        if (std::string(v.prefix) == "QMP") continue;
        SCOPED_TRACE(v.id);
        SchemeFixture fx;
        LayoutSet(fx, kTwo, v.partitions, "QMP");
        const ProgAPIError e = RaisedBy([&] { fx.Construct(v.id); });
        EXPECT_EQ(e.message, std::string("Missing parameter: ") + v.prefix + " Partition 1 Start");
    }
}

TEST(QmpVariants, EndBeyondTheDeviceAndIllFormedLayoutsNameTheSchemesFile) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        {
            SchemeFixture fx;
            Prepare(fx, v, {{0, 2049, 10}});
            const ProgAPIError e = RaisedBy([&] { fx.Construct(v.id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.message, "Partition End Address exceeds device size.");
            EXPECT_EQ(e.file, v.file);
        }
        {
            SchemeFixture fx;
            Prepare(fx, v, {{0, 99, 50}, {90, 199, 100}});
            const ProgAPIError e = RaisedBy([&] { fx.Construct(v.id); });
            EXPECT_EQ(e.code, host_error::kSetting);
            EXPECT_EQ(e.file, v.file);
            EXPECT_NE(e.message.find("overlaps partition 1"), std::string::npos) << e.message;
            EXPECT_TRUE(FlaggedOff(fx.Host(), 2048).empty());
            EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
        }
    }
}

TEST(QmpVariants, FlagsOfGapsSpareBlocksAndTails) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        // Every partition in use, each with spare blocks, the last one ending
        // before the device does.
        const uint32_t n = v.partitions;
        const uint32_t span = 2040 / n;  // 127 or 7 blocks
        std::vector<Part> parts;
        std::set<uint32_t> off;
        for (uint32_t j = 0; j < n; ++j) {
            parts.push_back({j * span, j * span + span - 1, span - 2});
            if (j + 1 < n) off = Union({off, Range(j * span + span - 2, j * span + span - 1)});
        }
        const uint32_t tailFrom = (n - 1) * span + span - 2;
        if (v.tailFlags) off = Union({off, Range(tailFrom, 2047)});

        SchemeFixture fx;
        Prepare(fx, v, parts);
        fx.Construct(v.id);
        std::set<uint32_t> working;
        for (uint32_t b = 0; b < 2048; ++b)
            if (fx.Host().FlagGet(1, b) == 0) working.insert(b);
        EXPECT_EQ(working, off);
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), v.flagUpdates ? n : 0u);
        if (v.flagUpdates) {
            EXPECT_EQ(FlaggedOff(fx.Host(), 2048), off);
        }
    }
}

TEST(QmpVariants, FlagsBehindTheLastPartitionInUse) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        SchemeFixture fx;
        Prepare(fx, v, {{3, 15, 12}, {20, 99, 70}, {100, 199, 90}});
        fx.Construct(v.id);
        std::set<uint32_t> working;
        for (uint32_t b = 0; b < 2048; ++b)
            if (fx.Host().FlagGet(1, b) == 0) working.insert(b);
        EXPECT_EQ(working, Union({Range(0, 2), Range(15, 19), Range(90, 99), Range(190, 2047)}));
    }
}

TEST(QmpVariants, PlacementAndLimitLine) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        SchemeFixture fx;
        Prepare(fx, v, kTwo);
        fx.Construct(v.id);
        fx.BadBlocksSet(1, {1, 2, 3, 4, 5});  // partition 1 has 4 spare blocks
        fx.BadBlocksSet(2, {20, 21});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_TRUE(fx.EventLogHas(Limit(v, 0, 3)));
        ASSERT_EQ(fx.Host().FailReports().size(), 1u);
        EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 2u);
        EXPECT_EQ(fx.Physical(1, 0), 0u);
        EXPECT_EQ(fx.Physical(1, 1), 6u);
        EXPECT_EQ(fx.Physical(2, 20), 22u);
        EXPECT_EQ(fx.Physical(2, 1), 1u);
        EXPECT_EQ(fx.Physical(3, 17), kUnused);
        EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 2048u);
    }
}

TEST(QmpVariants, PageSizeCheck) {
    // Main areas in bytes on an 8-bit bus; the checking schemes take 512,
    // 2048, 4096 and 8192 bytes only, the others every size.
    const struct {
        uint32_t page, spare;
        bool supported;
    } sizes[] = {
        {1024, 32, false},
        {8192, 256, true},
        {16384, 512, false},
    };
    for (const auto& size : sizes) {
        for (const Variant& v : Variants()) {
            SCOPED_TRACE(std::to_string(v.id) + " page " + std::to_string(size.page));
            SchemeFixture fx;
            fx.geometry.page_size = size.page;
            fx.geometry.spare_size = size.spare;
            Prepare(fx, v, kTwo);
            const ProgAPIError e = RaisedBy([&] { fx.Construct(v.id); });
            if (v.pageCheck && !size.supported) {
                EXPECT_EQ(e.code, host_error::kSetting);
                EXPECT_EQ(e.message, "Page Size is not supported");
                EXPECT_EQ(e.file, v.file);
            } else {
                EXPECT_EQ(e.code, 0u) << e.message;
            }
        }
    }
}

void ExpectMarks(SchemeFixture& fx, const Marks& m, bool has) {
    const SPECIAL_BBMARK_TABLE* list = fx.Scheme()->GetSpecialBBmark();
    EXPECT_EQ(fx.Scheme()->HasSpecialBBmark(), has);
    if (m.end < 0) {
        EXPECT_EQ(list, nullptr);
        return;
    }
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<int, int>> codes;
    int end = -1;
    for (int i = 0; i < 1000; ++i) {
        if (list[i] == SPBBMARK_END) {
            end = i;
            break;
        }
        if (list[i] != 0) codes.push_back({i, list[i]});
    }
    EXPECT_EQ(end, m.end);
    EXPECT_EQ(codes, m.codes);
}

TEST(QmpVariants, SpecialMarkListsOnAnEightBitBus) {
    const struct { uint32_t page, spare; } geometries[] = {{2048, 64}, {512, 16}, {4096, 128}};
    for (const Variant& v : Variants()) {
        for (const auto& g : geometries) {
            SCOPED_TRACE(std::to_string(v.id) + " page " + std::to_string(g.page));
            SchemeFixture fx;
            fx.geometry.page_size = g.page;
            fx.geometry.spare_size = g.spare;
            Prepare(fx, v, kTwo);
            fx.Construct(v.id);
            const Marks& m = g.page == 2048 ? v.list2048 : g.page == 512 ? v.list512 : v.list4096;
            ExpectMarks(fx, m, g.page == 512 ? v.has512 : v.has2048);
        }
    }
}

TEST(QmpVariants, MarkSettingsShapeOnlyTheListsBuiltFromThem) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        SchemeFixture fx;
        Prepare(fx, v, kTwo);
        fx.Set("Special BB Mark Valid", 1);
        fx.Set("Bad Block Marker Offset", 10);
        fx.Construct(v.id);
        Marks m = v.list2048;
        const bool fromSettings = m.end == 63;
        if (fromSettings) m.codes.push_back({10, 3});
        ExpectMarks(fx, m, v.has2048);
        EXPECT_EQ(fx.Host().SettingAsked("Special BB Mark Valid"), fromSettings);
    }
}

TEST(QmpVariants, FixedListsOnASixteenBitBus) {
    const struct {
        uint32_t id;
        const char* prefix;
        Marks marks;
    } cases[] = {
        {105, "QMP", {6, {{0, 1}, {5, 1}}}},
        {283, "MMP", {112, {{0, 1}, {45, 1}}}},
        {136, "IMP", {28, {{0, 1}, {26, 1}, {27, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        SchemeFixture fx;
        fx.geometry.data_width = 16;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        LayoutSet(fx, kTwo, 16, c.prefix);
        fx.Construct(c.id);
        ExpectMarks(fx, c.marks, true);
    }
}

TEST(QmpVariants, OnDieEccFromTheSecondPartitionOn) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        SchemeFixture fx;
        Prepare(fx, v, kTwo);
        fx.Construct(v.id);
        for (int b : {0, 19, 20, 21, 150, 2047})
            EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(b), v.onDieEcc && b >= 20 ? 15 : 0) << b;
    }
    SchemeFixture fx;
    LayoutSet(fx, {{0, 15, 12}});
    fx.Construct(259);
    EXPECT_EQ(fx.Scheme()->QueryExpOnChipECCState(1000), 0);
}

TEST(QmpVariants, BadBlockZero) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.id);
        SchemeFixture fx;
        Prepare(fx, v, kTwo);
        fx.Construct(v.id);
        fx.BadBlocksSet(2, {0, 7});
        ASSERT_EQ(fx.Scan(), 0);
        if (v.block0Kept) {
            EXPECT_TRUE(fx.Host().FailReports().empty());
            EXPECT_EQ(fx.BadBlockMap()[0], 0u);
            EXPECT_EQ(fx.Physical(2, 0), 0u);
            EXPECT_EQ(fx.Physical(2, 7), 8u);
        } else {
            EXPECT_TRUE(fx.EventLogHas("Block 0 is bad on Skt2"));
            ASSERT_EQ(fx.Host().FailReports().size(), 1u);
            EXPECT_EQ(fx.Physical(2, 0), 1u);
            EXPECT_EQ(fx.Physical(2, 7), 9u);
        }
    }
}

}  // namespace
