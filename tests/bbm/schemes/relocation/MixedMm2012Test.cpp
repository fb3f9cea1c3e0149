// "BBM Mixed MM2012" (287) at scheme level: the block map (boot blocks, the
// RAW area, the RSC and ARM DSP windows), the boot header pages, the
// partition-table page of every socket byte for byte and where the pages go,
// the sockets that fail alone, and the configurations refused at Initialize.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/bbm/schemes/relocation/MixedMm2012Layout.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::RaisedBy;
using testsupport::SchemeFixture;

namespace {

using mm2012::Entry;
constexpr uint32_t kNone = mm2012::kNone;

void Build(SchemeFixture& fx, const std::vector<Entry>& entries = mm2012::StandardEntries(),
           uint32_t version = 2, uint32_t reserved = 16, uint32_t imgBlocks = 300) {
    fx.geometry.img_blocks = imgBlocks;
    mm2012::Settings([&fx](const std::string& n, uint32_t v) { fx.Set(n, v); }, entries, reserved,
                     version);
    fx.Construct(287);
}

// The fixture's pattern image of `blocks` blocks with the given blocks erased.
void ImageWithErased(SchemeFixture& fx, uint32_t blocks, const std::set<uint32_t>& erased) {
    const uint64_t bb = fx.geometry.BlockBytes();
    std::vector<uint8_t> img(size_t(blocks * bb));
    for (uint64_t o = 0; o < img.size(); ++o)
        img[size_t(o)] = erased.count(uint32_t(o / bb)) ? 0xFF : fx.ImageByte(o);
    fx.ImageSet(std::move(img));
}

std::vector<uint8_t> Bytes(const uint8_t* p) {
    return p ? std::vector<uint8_t>(p, p + mm2012::kPageBytes) : std::vector<uint8_t>();
}

}  // namespace

// Socket 0: none; 1: block 2, 11 (RAW 12..14) and 350; 2: two bad blocks in the
// RSC window and one in the ARM DSP window; 3: blocks 1, 2 and 3 (failed).
// The image blocks that the moved areas place twice are erased (so nothing
// is left out).
TEST(MixedMm2012Layout, MapsPagesAndTheSocketThatFails) {
    const std::set<uint32_t> bad[4] = {{}, {2, 11, 350}, {101, 103, 205}, {1, 2, 3}};
    SchemeFixture fx;
    ImageWithErased(fx, 300, {11, 12, 13, 14, 123, 124, 125, 126, 279, 280});
    Build(fx);
    for (int s = 0; s < 4; ++s) fx.BadBlocksSet(s, bad[s]);
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_TRUE(fx.EventLogHas("All three bootloader block are bad. Bad device \n"));
    ASSERT_EQ(fx.Host().FailReports().size(), 1u);
    EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 3);
    EXPECT_EQ(fx.Scheme()->NumBlocksProgGet(), 300u);

    // The map, worked by hand.
    for (uint32_t l = 0; l < 2048; ++l) {
        SCOPED_TRACE(l);
        EXPECT_EQ(fx.Physical(0, l), l);
        EXPECT_EQ(fx.Physical(3, l), kNone);  // failed: nothing written there
    }
    EXPECT_EQ(fx.Physical(1, 2), kNone);
    EXPECT_EQ(fx.Physical(1, 1), 1u);
    EXPECT_EQ(fx.Physical(1, 10), 12u);
    EXPECT_EQ(fx.Physical(1, 11), 13u);
    EXPECT_EQ(fx.Physical(1, 12), 14u);
    EXPECT_EQ(fx.Physical(1, 13), 13u);    // outside every area: identity
    EXPECT_EQ(fx.Physical(1, 350), 350u);  // bad, but outside every window and the image
    const uint32_t rsc[] = {100, 102, 104, 105};
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(fx.Physical(2, 100 + k), rsc[k]);
    EXPECT_EQ(fx.Physical(2, 124), 126u);
    EXPECT_EQ(fx.Physical(2, 125), 125u);
    EXPECT_EQ(fx.Physical(2, 204), 204u);
    EXPECT_EQ(fx.Physical(2, 205), 206u);
    EXPECT_EQ(fx.Physical(2, 279), 280u);

    fx.WindowBlocks(0, 300);
    const std::vector<Entry> e = mm2012::StandardEntries();
    // Boot copies: page 0 the header (words 1..3 = 0x1000, 10 pages, block 1
    // for copy 0), pages 1.. the image's pages 0..62; nothing on a socket
    // whose boot block is bad.
    for (uint32_t b = 1; b <= 3; ++b) {
        const testsupport::PageData h = fx.PageGet(b, 0);
        ASSERT_EQ(h.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        EXPECT_EQ(Bytes(h.data[0]), mm2012::BootPage(e[b - 1], 2, 0x1000));
        EXPECT_EQ(h.data[1] == nullptr, b == 2);
        const testsupport::PageData d = fx.PageGet(b, 5);
        EXPECT_TRUE(fx.PageIs(d.data[0], b, 4));
    }
    const std::vector<uint8_t> boot0 = mm2012::BootPage(e[0], 2, 0x1000);
    EXPECT_EQ(boot0[4], 0x00);
    EXPECT_EQ(boot0[5], 0x10);
    EXPECT_EQ(boot0[8], 10);
    EXPECT_EQ(boot0[12], 1);

    // The partition-table page: last page of block 0 and page 0 of the RAW
    // area's first logical block; nothing else of either.
    for (uint32_t at : {0u, 10u}) {
        const testsupport::PageData t = fx.PageGet(at, at == 0 ? 63 : 0);
        ASSERT_EQ(t.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < 3; ++s) {
            SCOPED_TRACE(s);
            const uint32_t raw = s == 1 ? 12 : 10;
            EXPECT_EQ(Bytes(t.data[s]), mm2012::TablePage(
                                            e, [&](uint32_t l) { return fx.Physical(s, l); }, raw));
        }
        EXPECT_EQ(fx.PageGet(at, 1).ForSocket(0), nullptr);
    }
    // Inside the windows the image page, also for the RAW block if it lay
    // there; elsewhere the image.
    EXPECT_TRUE(fx.PageIs(fx.PageGet(125, 0).ForSocket(2), 125, 0));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(11, 0).ForSocket(2), 11, 0));
    EXPECT_EQ(fx.Scheme()->BBMDisturbBlankCheck(), true);
}

// Per socket, before anything is programmed: an area moved by a bad block
// onto the blocks after it (which keep their place), or a block outside
// every area on its own bad block, fails that socket alone when both blocks
// (or the one) hold data; erased blocks share or are dropped harmlessly.
TEST(MixedMm2012Layout, BlocksPlacedTwiceOrOntoABadBlockFailTheirSocket) {
    using Placed = std::vector<std::pair<uint32_t, uint32_t>>;  // logical, physical
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        std::set<uint32_t> erased;
        std::string text;  // empty: the socket passes
        Placed placed;     // on socket entry 1 when it passes
    };
    const Case cases[] = {
        {"the RAW area moved onto blocks 13 and 14",
         {11},
         {},
         "Logical blocks 11 and 13 would both be programmed into physical block 13 on DUT3 \n",
         {}},
        {"the RAW area moved onto erased blocks",
         {11},
         {13, 14},
         "",
         {{10, 12}, {11, 13}, {12, 14}, {13, kNone}, {14, kNone}}},
        {"the RSC window moved onto block 125",
         {101},
         {},
         "Logical blocks 124 and 125 would both be programmed into physical block 125 on DUT3 \n",
         {}},
        {"the ARM DSP window moved onto block 280",
         {205},
         {},
         "Logical blocks 279 and 280 would both be programmed into physical block 280 on DUT3 \n",
         {}},
        {"the ARM DSP window moved onto an erased block",
         {205},
         {279},
         "",
         {{279, kNone}, {280, 280}}},
        {"both erased", {205}, {279, 280}, "", {{279, 280}, {280, 280}}},
        {"a bad block with data outside every area",
         {150},
         {},
         "Logical block 150 holds data, but its block 150 is bad on DUT3 \n",
         {}},
        {"an erased bad block outside every area", {150}, {150}, "", {{150, kNone}}},
        {"a bad block past the image", {350}, {}, "", {{350, 350}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        ImageWithErased(fx, 300, c.erased);
        Build(fx);
        fx.BadBlocksSet(1, c.bad);
        fx.BadBlocksSet(2, {400});
        ASSERT_EQ(fx.Scan(), 0);
        const auto& reports = fx.Host().FailReports();
        if (c.text.empty()) {
            EXPECT_TRUE(reports.empty());
            for (const auto& [l, p] : c.placed) EXPECT_EQ(fx.Physical(1, l), p) << l;
            continue;
        }
        EXPECT_TRUE(fx.EventLogHas(c.text));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].dutMask, 1u << 1);
    }
}

TEST(MixedMm2012Layout, BootHeaderVersionsAndTheReservedBlocks) {
    for (uint32_t version : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(version);
        SchemeFixture fx;
        Build(fx, mm2012::StandardEntries(), version, 16, 2048);
        // The last 16 blocks are never programmed.
        EXPECT_EQ(fx.Host().BlockFlagGet(1, 2031), 1);
        EXPECT_EQ(fx.Host().BlockFlagGet(1, 2032), 0);
        if (version == 3) {
            const ProgAPIError err = RaisedBy([&] { fx.Scan(); });
            EXPECT_EQ(err.code, host_error::kSetting);
            EXPECT_EQ(err.message, "Not valid bootloader header version \n");
            continue;
        }
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 4);
        const std::vector<Entry> e = mm2012::StandardEntries();
        for (uint32_t b = 1; b <= 3; ++b)
            EXPECT_EQ(Bytes(fx.PageGet(b, 0).data[0]), mm2012::BootPage(e[b - 1], version, 0x1000));
    }
}

// More bad blocks than R fail the socket alone, and so do too many in the
// RAW area or a window (the socket's own bad blocks leave the area without
// room): each with its text, the job going on for the others.
TEST(MixedMm2012Layout, BadBlockLimits) {
    auto run = [](uint32_t from, uint32_t count, uint32_t step = 1) {
        std::set<uint32_t> s;
        for (uint32_t k = 0; k < count; ++k) s.insert(from + step * k);
        return s;
    };
    struct Case {
        const char* what;
        std::set<uint32_t> bad;
        uint32_t reserved;
        std::function<void(std::vector<Entry>&)> edit;
        uint32_t code;
        std::string text;
    };
    const Case cases[] = {
        {"17 bad blocks", run(400, 17), 16, nullptr, 0,
         "Found too many bad blocks: 17, on DUT2, max allowed is 16 \n"},
        {"the RAW area reaching RSC partition 0", run(12, 6, 3), 16,
         [](std::vector<Entry>& e) { e[4].startBlk = 30; }, 0,
         "Too many bad blocks in RAW Persitence Partition\n"},
        {"RSC partition 0's end pushed to 125", run(100, 22), 40, nullptr, 0,
         "Too many bad blocks in RSC Partition\n"},
        {"RSC partition 0's end on 124", run(100, 21), 40, nullptr, 0, ""},
        {"ARM DSP instance 0's second part pushed to 280", run(200, 40), 40,
         [](std::vector<Entry>& e) { e[7].startBlk = 239; }, 0,
         "Too many bad blocks in ARM DSP instance 0 Partition\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entry> e = mm2012::StandardEntries();
        if (c.edit) c.edit(e);
        SchemeFixture fx;
        Build(fx, e, 2, c.reserved, 4);
        fx.BadBlocksSet(2, c.bad);
        const ProgAPIError err = RaisedBy([&] { EXPECT_EQ(fx.Scan(), 0); });
        EXPECT_EQ(err.code, c.code) << err.message;
        if (c.code != 0) {
            EXPECT_EQ(err.message, c.text);
        }
        if (c.code == 0 && !c.text.empty()) {
            EXPECT_TRUE(fx.EventLogHas(c.text));
            ASSERT_EQ(fx.Host().FailReports().size(), 1u);
            EXPECT_EQ(fx.Host().FailReports()[0].dutMask, 1u << 2);
            // The failed socket keeps no block; the others their layout.
            EXPECT_EQ(fx.Physical(2, 103), 0xFFFFFFFFu);
            EXPECT_EQ(fx.Physical(0, 103), 103u);
        }
        if (c.code == 0 && c.text.empty()) {
            EXPECT_TRUE(fx.Host().FailReports().empty());
            EXPECT_EQ(fx.Physical(2, 103), 124u);
        }
    }
}

TEST(MixedMm2012Refusals, SettingsAndGeometry) {
    // An edit of the layout, or of the host's settings after the layout's.
    using Layout = std::function<void(std::vector<Entry>&)>;
    using Host = std::function<void(SchemeFixture&)>;
    struct Case {
        const char* what;
        Layout layout;
        Host host;
        std::string text;
    };
    const Case cases[] = {
        {"a fourth boot copy",
         [](std::vector<Entry>& e) {
             e.push_back({0x23000000, 4, 0, 10});
         },
         nullptr, "Unexpected setting for BB: MM2012 Partition 9 Attribute"},
        {"two boot copies", [](std::vector<Entry>& e) { e.erase(e.begin() + 2); }, nullptr,
         "Unexpected setting for BB: MM2012 Partition Attribute: three boot-loader copies"},
        {"a third ARM DSP instance",
         [](std::vector<Entry>& e) {
             e.push_back({0xA2000000, 300, 0, 10});
         },
         nullptr, "Unexpected setting for BB: MM2012 Partition 9 Attribute"},
        {"no RAW area", [](std::vector<Entry>& e) { e.erase(e.begin() + 3); }, nullptr,
         "Unexpected setting for BB: MM2012 Partition Attribute: one RAW persistence area"},
        {"two RAW areas",
         [](std::vector<Entry>& e) {
             e.push_back({0x30000000, 20, 0, 0});
         },
         nullptr, "Unexpected setting for BB: MM2012 Partition 9 Attribute"},
        {"RSC partition 1 without its companion",
         [](std::vector<Entry>& e) {
             e.push_back({0x41000000, 130, 0, 10});
         },
         nullptr, "Unexpected setting for BB: MM2012 Partition Attribute: RSC partition 1"},
        {"RSC index 0 twice",
         [](std::vector<Entry>& e) {
             e.push_back({0x40000000, 130, 0, 10});
         },
         nullptr, "Unexpected setting for BB: MM2012 Partition 9 Attribute"},
        {"no ARM DSP instance", [](std::vector<Entry>& e) { e.erase(e.begin() + 6, e.end()); },
         nullptr,
         "Unexpected setting for BB: MM2012 Partition Attribute: at least one RSC partition and "
         "ARM DSP instance"},
        {"RSC start beyond the device", [](std::vector<Entry>& e) { e[4].startBlk = 2049; },
         nullptr, "Partition RSC start block over the device size\n"},
        {"boot copy beyond the device", [](std::vector<Entry>& e) { e[1].startBlk = 5000; },
         nullptr, "Partition start block over the device size\n"},
        {"RAW start beyond the device", [](std::vector<Entry>& e) { e[3].startBlk = 2049; },
         nullptr, "Partition RAW start block over the device size\n"},
        {"an RSC window past the device end", [](std::vector<Entry>& e) { e[4].startBlk = 2030; },
         nullptr, "Unexpected setting for BB: MM2012 Partition 5 StartBlk"},
        {"an RSC partition larger than its window",
         [](std::vector<Entry>& e) { e[4].sizeByte = 25 * 131072 + 1; }, nullptr,
         "Unexpected setting for BB: MM2012 Partition 5 SizeByte"},
        {"an ARM DSP second part past the window",
         [](std::vector<Entry>& e) { e[7].startBlk = 280; }, nullptr,
         "Unexpected setting for BB: MM2012 Partition 8 SizeByte"},
        {"no reserved-blocks setting", nullptr,
         [](SchemeFixture& fx) { fx.Host().SettingRemove("MON: Number of Reserved blocks"); },
         "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"R beyond the device", nullptr,
         [](SchemeFixture& fx) { fx.Set("MON: Number of Reserved blocks", 2049); },
         "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"R without room for the table", nullptr,
         [](SchemeFixture& fx) { fx.Set("MON: Number of Reserved blocks", 511); },
         "No Enough space for the BB table\n"},
        {"no checksum", nullptr,
         [](SchemeFixture& fx) { fx.Host().SettingRemove("ARMDSP Checksum 0 "); },
         "Missing parameter: ARMDSP Checksum 0 "},
        {"an attribute missing", nullptr,
         [](SchemeFixture& fx) { fx.Host().SettingRemove("MM2012 Partition 200 Attribute"); },
         "Missing parameter: MM2012 Partition 200 Attribute"},
        {"a small-page device", nullptr,
         [](SchemeFixture& fx) {
             fx.geometry.page_size = 512;
             fx.geometry.spare_size = 16;
         },
         "Only Large page devices supportted by this BBM now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        fx.geometry.img_blocks = 4;
        std::vector<Entry> e = mm2012::StandardEntries();
        if (c.layout) c.layout(e);
        mm2012::Settings([&fx](const std::string& n, uint32_t v) { fx.Set(n, v); }, e);
        if (c.host) c.host(fx);
        const ProgAPIError err = RaisedBy([&] { fx.Construct(287); });
        EXPECT_EQ(err.code, host_error::kSetting);
        EXPECT_EQ(err.message, c.text);
    }
}
