// The MediaTek spare layouts: which spare bytes each layout writes, the
// codes it puts there (the codec library's, with their vectors), the sum,
// and the small-page layout.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/mediatek/MtkSpare.h"

namespace {

using mtk::SpareFamily;

// A page of main + spare bytes whose main area is a pattern and whose
// spare bytes are 0xA5 (so every byte a layout writes shows).
std::vector<uint8_t> Page(uint32_t main, uint32_t spare) {
    std::vector<uint8_t> p(main + spare, 0xA5);
    for (uint32_t i = 0; i < main; ++i) p[i] = uint8_t(i * 37 + (i >> 8));
    return p;
}

std::set<uint32_t> Changed(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                           uint32_t main) {
    std::set<uint32_t> out;
    for (size_t i = main; i < before.size(); ++i)
        if (before[i] != after[i]) out.insert(uint32_t(i - main));
    return out;
}

std::set<uint32_t> Range(std::initializer_list<std::pair<uint32_t, uint32_t>> spans) {
    std::set<uint32_t> out;
    for (auto [a, b] : spans)
        for (uint32_t i = a; i <= b; ++i) out.insert(i);
    return out;
}

}  // namespace

TEST(MtkSpareCodes, VectorsOfTheThreeCodes) {
    for (uint8_t fill : {0x00, 0xFF}) {
        std::vector<uint8_t> d(512, fill);
        uint8_t c4[4], c3[3], c2[2];
        ecc::GetECCVal(d.data(), c4);
        EXPECT_EQ(std::vector<uint8_t>(c4, c4 + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
        ecc::make_ecc_256_ECC2(c3, d.data());
        EXPECT_EQ(std::vector<uint8_t>(c3, c3 + 3), (std::vector<uint8_t>{0x7F, 0xF7, 0xFF}));
        ecc::make_ecc_8_ECC2(c2, d.data());
        EXPECT_EQ(std::vector<uint8_t>(c2, c2 + 2), (std::vector<uint8_t>{0x7F, 0x7F}));
    }
}

// Which spare bytes a layout changes on a 2 KB page.
TEST(MtkSpareLayouts, BytesEachLayoutWrites) {
    struct Case {
        const char* what;
        bool ver2;
        bool fs;
        SpareFamily family;
        std::set<uint32_t> bytes;
    };
    const Case cases[] = {
        {"version 1, not a file-system page", false, false, SpareFamily::Classic,
         Range({{44, 59}, {62, 63}})},
        {"version 1, file-system page of File Trans / FDM 4.5", false, true, SpareFamily::Classic,
         Range({{4, 11}, {24, 27}})},
        {"version 1, file-system page of WCT", false, true, SpareFamily::Wct,
         Range({{4, 11}, {24, 27}, {40, 43}, {56, 59}})},
        {"Ver2, not a file-system page", true, false, SpareFamily::Classic,
         Range({{8, 13}, {24, 29}, {40, 45}, {56, 61}})},
        {"Ver2, file-system page of WCT", true, true, SpareFamily::Wct,
         Range({{8, 15}, {24, 31}, {40, 47}, {56, 63}})},
        {"Ver2, file-system page of FDM 4.5", true, true, SpareFamily::Classic,
         Range({{8, 15}, {24, 31}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> before = Page(2048, 64);
        std::vector<uint8_t> p = before;
        if (c.ver2) {
            mtk::SetSpareAreaValues_Ver2(p.data(), 2048, p.data() + 2048, c.fs, c.family);
        } else {
            mtk::SetSpareAreaValues(p.data(), 2048, p.data() + 2048, c.fs, 0x12345678, c.family);
        }
        EXPECT_EQ(Changed(before, p, 2048), c.bytes);
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 2048, p.begin()));
    }
}

// The fields: codes of the right sectors, the sum over the spare words in
// front of it, the little-endian value, the 8-byte code of the bytes in
// front of each Ver2 sector code.
TEST(MtkSpareLayouts, FieldsHoldTheirCodes) {
    std::vector<uint8_t> p = Page(2048, 64);
    mtk::SetSpareAreaValues(p.data(), 2048, p.data() + 2048, false, 0, SpareFamily::Classic);
    const uint8_t* spare = p.data() + 2048;
    for (int i = 0; i < 4; ++i) {
        uint8_t c[4];
        ecc::GetECCVal(p.data() + 512 * i, c);
        EXPECT_EQ(0, std::memcmp(spare + 44 + 4 * i, c, 4)) << "sector " << i;
    }
    uint32_t sum = 0;
    for (int w = 0; w < 31; ++w) sum += spare[2 * w] | (spare[2 * w + 1] << 8);
    EXPECT_EQ(spare[62], uint8_t(sum));
    EXPECT_EQ(spare[63], uint8_t(sum >> 8));

    p = Page(2048, 64);
    spare = p.data() + 2048;
    mtk::SetSpareAreaValues(p.data(), 2048, p.data() + 2048, true, 0x11, SpareFamily::Classic);
    EXPECT_EQ(std::vector<uint8_t>(spare + 4, spare + 8), (std::vector<uint8_t>{0x11, 0, 0, 0}));

    p = Page(2048, 64);
    spare = p.data() + 2048;
    mtk::SetSpareAreaValues_Ver2(p.data(), 2048, p.data() + 2048, true, SpareFamily::Wct);
    for (int i = 0; i < 4; ++i) {
        const int d = 8 + 16 * i;
        uint8_t c3[3], c2[2];
        ecc::make_ecc_256_ECC2(c3, p.data() + 512 * i + 256);
        EXPECT_EQ(0, std::memcmp(spare + d + 3, c3, 3)) << "sector " << i;
        ecc::make_ecc_8_ECC2(c2, spare + d - 8);
        EXPECT_EQ(0, std::memcmp(spare + d + 6, c2, 2)) << "sector " << i;
    }
}

// Any main size but 2048 is laid out as a 512-byte page with 16 spare bytes.
TEST(MtkSpareLayouts, SmallPageLayout) {
    struct Case {
        const char* what;
        bool fs;
        SpareFamily family;
        bool writeValue;
        std::set<uint32_t> bytes;
    };
    const Case cases[] = {
        {"not a file-system page", false, SpareFamily::Classic, true, Range({{8, 11}, {14, 15}})},
        {"file-system page", true, SpareFamily::Classic, true, Range({{0, 3}, {12, 15}})},
        {"WCT file-system page without its value", true, SpareFamily::Wct, false, Range({{0, 3}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> before = Page(512, 16);
        std::vector<uint8_t> p = before;
        mtk::SetSpareAreaValues(p.data(), 512, p.data() + 512, c.fs, 0x01020304, c.family,
                                c.writeValue);
        EXPECT_EQ(Changed(before, p, 512), c.bytes);
    }
    const std::vector<uint8_t> before = Page(512, 16);
    std::vector<uint8_t> p = before;
    mtk::SetSpareAreaValues_Ver2(p.data(), 512, p.data() + 512, true, SpareFamily::Classic);
    EXPECT_EQ(Changed(before, p, 512), Range({{8, 15}}));
}
