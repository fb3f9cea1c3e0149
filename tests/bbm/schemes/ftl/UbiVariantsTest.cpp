// The UBI layouts that differ from the image-header engine's first scheme:
// headers only in blank blocks with the last blank range cut at the image's
// end (282, on a 512-byte-page device: templates at its page stride), pages
// built with byte-reversed words and a 4-bit code (250), standard pages with
// an 8-bit code and each socket's boot page (253). Bytes from the layouts'
// own worked examples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/schemes/ftl/UbiImage.h"
#include "tests/bbm/schemes/ftl/UbiRef.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::SchemeFixture;
using ubiref::Bytes;
using ubiref::Entry;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

Bytes At(const uint8_t* p, size_t from, size_t n) { return Bytes(p + from, p + from + n); }

// A worked 64-byte header: 8 bytes, 8 zero bytes, the 12 bytes at 16..27,
// zeros to 60, the 4 CRC bytes.
Bytes Header(Bytes head, const Bytes& at16, const Bytes& crc) {
    head.resize(16, 0x00);
    head.insert(head.end(), at16.begin(), at16.end());
    head.resize(60, 0x00);
    head.insert(head.end(), crc.begin(), crc.end());
    return head;
}

// 512 + 16 bytes a page, 32 pages a block, 256 blocks.
void SmallPages(SchemeFixture& fx) {
    fx.geometry.dev_blocks = 256;
    fx.geometry.img_blocks = 256;
    fx.geometry.pages_per_blk = 32;
    fx.geometry.page_size = 512;
    fx.geometry.spare_size = 16;
    fx.geometry.blk_bad_max = 8;
}

}  // namespace

TEST(UbiMultiplePartitionStyle, BlankRangeCutAtTheImageEndAndBlockZeroOnTheLastBlock) {
    SchemeFixture fx;
    SmallPages(fx);
    ubiref::Image img = ubiref::MakeImage(256, {{0, 20, 0, 256, true}}, 1, 528, 528, 32);
    img.Erase(5, 0);  // an erased image block is still programmed from the image
    const Bytes t0 = ubiref::Template(img, 0, 528);
    fx.ImageSet(img.bytes);
    fx.Construct(282);
    EXPECT_EQ(fx.Host().FlagGet(1, 0), 1);
    fx.BadBlocksSet(1, {100});
    ASSERT_EQ(fx.Scan(), 0);
    EXPECT_EQ(fx.Physical(0, 0), 255u);
    EXPECT_EQ(fx.Physical(1, 0), kNone);
    EXPECT_EQ(fx.Physical(0, 21), 20u);
    EXPECT_EQ(fx.Physical(0, 255), 254u);
    EXPECT_EQ(fx.Physical(1, 100), 99u);
    EXPECT_EQ(fx.Physical(1, 101), 101u);
    EXPECT_EQ(fx.Physical(1, 255), 255u);
    fx.WindowBlocks(0, 256);
    PageData d = fx.PageGet(0, 0);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    EXPECT_EQ(Bytes(d.ForSocket(0), d.ForSocket(0) + 528), t0);
    EXPECT_EQ(d.ForSocket(1), nullptr);
    EXPECT_EQ(fx.PageGet(0, 1).ForSocket(0), nullptr);
    EXPECT_TRUE(fx.PageIs(fx.PageGet(5, 0).ForSocket(0), 5, 0));
    EXPECT_TRUE(fx.PageIs(fx.PageGet(5, 1).ForSocket(0), 5, 1));
    EXPECT_EQ(Bytes(fx.PageGet(200, 0).ForSocket(2), fx.PageGet(200, 0).ForSocket(2) + 528), t0);
    EXPECT_EQ(fx.PageGet(200, 1).ForSocket(0), nullptr);
    // Logical 1..20 are the image's data, 21 up to the image's end, 255,
    // blank blocks; the range cut there gives the device's last block to
    // logical 0.
    EXPECT_TRUE(fx.PageIs(fx.PageGet(20, 1).ForSocket(0), 20, 1));
    for (uint32_t b : {21u, 255u}) {
        SCOPED_TRACE(b);
        const uint8_t* p = fx.PageGet(b, 0).ForSocket(0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Bytes(p, p + 528), t0);
        EXPECT_EQ(fx.PageGet(b, 1).ForSocket(0), nullptr);
    }
}

TEST(UbiMultiplePartitionStyle, AnEntryAfterACutRangeIsRefused) {
    SchemeFixture fx;
    SmallPages(fx);
    fx.geometry.img_blocks = 240;  // entry 0's blank range reaches past it
    fx.ImageSet(
        ubiref::MakeImage(240, {{0, 20, 0, 250, true}, {20, 2, 250, 6, true}}, 2, 528, 528, 32)
            .bytes);
    const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(282); });
    EXPECT_EQ(e.code, 32u);
    EXPECT_EQ(e.message, "assert failed: dwSt < m_img_blocks");
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
}

TEST(UbiHumax, BuiltHeaderPageWithReversedWordsAndTheSectorCodes) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    ubiref::Image img = ubiref::MakeImage(20, {{0, 4, 0, 10, true}}, 1);
    const uint8_t seq[4] = {0x12, 0x34, 0x56, 0x78};
    std::copy(seq, seq + 4, img.Page(1, 0) + 24);
    for (uint32_t b = 5; b < 20; ++b) img.EraseBlock(b);  // the blank blocks
    fx.ImageSet(img.bytes);
    fx.Construct(250);
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 20);
    const uint8_t* p = fx.PageGet(6, 0).ForSocket(0);  // a blank block
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(At(p, 0, 64),
              Header({0x23, 0x49, 0x42, 0x55, 0x00, 0x00, 0x00, 0x01},
                     {0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78},
                     {0x10, 0x8A, 0x73, 0x48}));
    EXPECT_EQ(At(p, 64, 1984), Bytes(1984, 0xFF));
    // Sectors 1 to 3 are all 0xFF: the code of 521 bytes 0xFF.
    const Bytes ffCode = {0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0};
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(At(p, 2048 + 16 * i + 9, 7), ffCode) << i;
        EXPECT_EQ(At(p, 2048 + 16 * i, 9), Bytes(9, 0xFF)) << i;
    }
    EXPECT_EQ(At(p, 2048, 9), Bytes(9, 0xFF));
}

TEST(UbiHumax, ASecondInitializeKeepsThePagesOfTheFirst) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 20;
    ubiref::Image img = ubiref::MakeImage(20, {{0, 4, 0, 10, true}}, 1);
    img.Page(1, 0)[24] = 0x55;
    for (uint32_t b = 5; b < 20; ++b) img.EraseBlock(b);  // the blank blocks
    fx.ImageSet(img.bytes);
    fx.Construct(250);
    // The header page a blank block takes, before and after the second
    // Initialize over another image.
    auto headerPage = [&] {
        EXPECT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 20);
        const uint8_t* p = fx.PageGet(6, 0).ForSocket(0);
        return p == nullptr ? Bytes() : At(p, 0, 2112);
    };
    const Bytes first = headerPage();
    ASSERT_EQ(first.size(), 2112u);
    EXPECT_EQ(first[24], 0x55);  // the first image's sequence
    ubiref::Image other = ubiref::MakeImage(20, {{0, 4, 0, 10, true}}, 1);
    for (uint32_t b = 5; b < 20; ++b) other.EraseBlock(b);
    ASSERT_NE(other.bytes, img.bytes);
    fx.Host().ImageSet(other.bytes);
    fx.Scheme()->Initialize();
    EXPECT_EQ(headerPage(), first);
}

TEST(UbiIp8855e, StandardHeaderPageBootPagesAndBlockZero) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 25;
    // Entry 1 from block 4, entry 2 from block 20.
    ubiref::Image img =
        ubiref::MakeImage(25, {{0, 3, 0, 4, false}, {3, 5, 4, 16, true}, {8, 2, 20, 4, true}}, 3);
    const uint8_t seq[4] = {0x12, 0x34, 0x56, 0x78};
    std::copy(seq, seq + 4, img.Page(4, 0) + 24);
    for (uint32_t b = 11; b < 25; ++b) img.EraseBlock(b);  // the blank blocks
    fx.ImageSet(img.bytes);
    fx.Construct(253);
    EXPECT_EQ(fx.Host().FlagGet(1, 0), 1);
    EXPECT_EQ(fx.Host().FlagGet(1, 1), 0);   // a plain entry 0's first block stays unselected
    EXPECT_EQ(fx.Host().FlagGet(1, 24), 1);  // after the blank ranges: the host's selection
    fx.BadBlocksSet(1, {2, 10});
    ASSERT_EQ(fx.Scan(), 0);
    fx.WindowBlocks(0, 25);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(fx.Physical(s, 0), 0u);
    const PageData boot = fx.PageGet(0, 0);
    ASSERT_EQ(boot.mode, BadBlockMgr::DATA_MODE_PER_SKT);
    const Bytes head = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E, 0x0F, 0x0E, 0x00, 0x00,
                        0x33, 0x00, 0x00, 0x00, 0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
    EXPECT_EQ(At(boot.ForSocket(1), 0, 24), head);
    EXPECT_EQ(At(boot.ForSocket(1), 24, 8),
              (Bytes{0x40, 0x01, 0x00, 0x00, 0x80, 0x05, 0x00, 0x00}));
    EXPECT_EQ(At(boot.ForSocket(0), 24, 8),
              (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}));
    EXPECT_EQ(At(boot.ForSocket(0), 32, 16), Bytes(16, 0xFF));
    EXPECT_EQ(At(boot.ForSocket(0), 48, 4), (Bytes{0x00, 0x04, 0x00, 0x00}));
    EXPECT_EQ(At(boot.ForSocket(0), 52, 1996), Bytes(1996, 0xFF));
    EXPECT_EQ(At(boot.ForSocket(0), 2048, 12), Bytes(12, 0xFF));
    // Sectors 1 to 3 of the boot page are all 0xFF.
    const Bytes ffCode = {0x08, 0x75, 0x8B, 0x6F, 0x48, 0x36, 0xA6,
                          0xBC, 0x16, 0x61, 0x58, 0xDB, 0x52};
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(At(boot.ForSocket(0), 2048 + 12 + 13 * i, 13), ffCode) << i;
    EXPECT_EQ(fx.PageGet(0, 1).ForSocket(0), nullptr);

    const uint8_t* t = fx.PageGet(11, 0).ForSocket(0);  // entry 1's first blank block
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(At(t, 0, 64),
              Header({0x55, 0x42, 0x49, 0x23, 0x01, 0x00, 0x00, 0x00},
                     {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x12, 0x34, 0x56, 0x78},
                     {0xF0, 0xEF, 0x31, 0x82}));
    for (uint32_t i = 1; i < 4; ++i) EXPECT_EQ(At(t, 2048 + 12 + 13 * i, 13), ffCode) << i;
}

TEST(UbiIp8855e, OtherGeometriesAndAUbiPartitionOnTheBootBlockAreRefused) {
    {
        SchemeFixture fx;
        SmallPages(fx);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(253); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "Unexpected geometry for BB: pages of 528 bytes, 32 to a block (only 2048 + 64 "
                  "bytes, 64 to a block)");
    }
    SchemeFixture fx;
    fx.geometry.img_blocks = 25;
    fx.ImageSet(ubiref::MakeImage(25, {{0, 3, 0, 4, true}}, 1).bytes);
    const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(253); });
    EXPECT_EQ(e.code, host_error::kSetting);
    EXPECT_EQ(e.message, "Image Error: UBI partition 0 starts on the boot block 0.");
    EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
}

TEST(UbiVariants, DestructorTextsAndMemory) {
    const struct {
        uint32_t id;
        const char* text;
    } cases[] = {{260, "BBMgr_H4XX_UBIFS: dtor\n"},
                 {282, "BBMgr_UBIFSMPF: dtor\n"},
                 {250, "BBMgr_HUMAXUBI: dtor\n"},
                 {253, "BBMgr_HUMAXUBI: dtor\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        SchemeFixture fx;
        fx.geometry.img_blocks = 25;
        fx.ImageSet(ubiref::MakeImage(25, {{0, 3, 1, 4, true}}, 1).bytes);
        fx.Construct(c.id);
        fx.Scan();
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(std::string(c.text) + "BBMgr_Qualcomm: dtor\n"),
                  std::string::npos);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
}

TEST(UbiVariants, ASequenceNumberPastTheImageIsRefused) {
    for (uint32_t id : {250u, 253u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.img_blocks = 40;  // the image the host has holds only 20
        fx.ImageSet(ubiref::MakeImage(20, {{0, 25, 1, 25, false}, {25, 5, 26, 8, true}}, 2).bytes);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(id); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Image Error: UBI header points past the image (offset 3514392)");
    }
}

// On a 16-bit bus the built header pages have the bytes of every 16-bit
// word exchanged; the boot page is not.
TEST(UbiVariants, SixteenBitBusExchangesTheHeaderPagesPairs) {
    for (uint32_t id : {250u, 253u}) {
        SCOPED_TRACE(id);
        SchemeFixture fx;
        fx.geometry.data_width = 16;
        fx.geometry.page_size = 1024;
        fx.geometry.spare_size = 32;
        fx.geometry.img_blocks = 25;
        ubiref::Image img = ubiref::MakeImage(25, {{0, 3, 1, 4, false}, {3, 5, 5, 16, true}}, 2);
        uint8_t* h = img.Page(0, 0);
        for (uint32_t k = 0x200; k < 0x2F0; k += 2) std::swap(h[k], h[k + 1]);
        for (uint32_t b = 9; b < 25; ++b) img.EraseBlock(b);
        fx.ImageSet(img.bytes);
        fx.Construct(id);
        ASSERT_EQ(fx.Scan(), 0);
        fx.WindowBlocks(0, 25);
        const uint8_t* p = fx.PageGet(9, 0).ForSocket(0);  // entry 1's first blank block
        ASSERT_NE(p, nullptr);
        if (id == 250) {
            EXPECT_EQ(At(p, 0, 4), (Bytes{0x49, 0x23, 0x55, 0x42}));
        } else {
            EXPECT_EQ(At(p, 0, 4), (Bytes{0x42, 0x55, 0x23, 0x49}));
            EXPECT_EQ(At(fx.PageGet(0, 0).ForSocket(0), 0, 4), (Bytes{0x53, 0x34, 0x35, 0x33}));
        }
    }
}
