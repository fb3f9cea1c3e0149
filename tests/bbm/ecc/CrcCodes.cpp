// The CRCs and checksums: the catalogue check values of the public forms,
// the record vectors, and the sliced engine against a bit-at-a-time one for
// every parameter set and every length around the slice width.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbm/ecc/Checksum.h"
#include "bbm/ecc/Crc.h"
#include "tests/bbm/ecc/EccTestData.h"

#ifdef NAND_TEST_ZLIB
#include <zlib.h>
#endif

using namespace ecc;

namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Bit-at-a-time CRC straight from the parameters.
uint32_t BitCrc(const CrcSpec& s, const uint8_t* d, size_t n) {
    const uint32_t mask = s.width == 32 ? 0xFFFFFFFFu : (1u << s.width) - 1;
    uint32_t r = s.init & mask;
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) {
            if (s.reflected) {
                const uint32_t in = (d[i] >> b) & 1u;
                const uint32_t f = (r ^ in) & 1u;
                r = (r >> 1) ^ (f ? s.poly : 0);
            } else {
                const uint32_t in = (d[i] >> (7 - b)) & 1u;
                const uint32_t f = ((r >> (s.width - 1)) & 1u) ^ in;
                r = ((r << 1) ^ (f ? s.poly : 0)) & mask;
            }
        }
    return (r ^ s.xorout) & mask;
}

struct NamedCrc {
    const char* name;
    CrcSpec spec;
    uint32_t (*fn)(const uint8_t*, size_t);
    uint32_t check;  // over "123456789"
};

uint32_t C16a(const uint8_t* d, size_t n) { return Crc16_8005_4F4E(d, n); }
uint32_t C16b(const uint8_t* d, size_t n) { return Crc16_8408(d, n); }

const NamedCrc kCrcs[] = {
    {"CRC-32 (zlib)", {32, 0xEDB88320u, true, 0xFFFFFFFFu, 0xFFFFFFFFu}, Crc32Ieee, 0xCBF43926u},
    {"CRC-32 UBI", {32, 0xEDB88320u, true, 0xFFFFFFFFu, 0}, Crc32Ubi, 0xCBF43926u ^ 0xFFFFFFFFu},
    {"CRC-32/MPEG-2", {32, 0x04C11DB7u, false, 0xFFFFFFFFu, 0}, Crc32Mpeg2, 0x0376E6E7u},
    {"CRC-32/BZIP2", {32, 0x04C11DB7u, false, 0xFFFFFFFFu, 0xFFFFFFFFu}, Crc32Bzip2, 0xFC891918u},
    // CRC-16/UMTS with init 0x4F4E: no catalogue value; 0 marks "not checked".
    {"CRC-16 0x8005/0x4F4E", {16, 0x8005u, false, 0x4F4Eu, 0}, C16a, 0},
    {"CRC-16/MCRF4XX", {16, 0x8408u, true, 0xFFFFu, 0}, C16b, 0x6F91u},
    {"HCC", {32, 0x84088000u, true, 1u, 0}, CrcHcc, 0},
};

TEST(Crc, CatalogueCheckValues) {
    for (const auto& c : kCrcs) {
        SCOPED_TRACE(c.name);
        if (c.check) {
            EXPECT_EQ(c.fn(U("123456789"), 9), c.check);
        }
        EXPECT_EQ(c.fn(U("123456789"), 9), BitCrc(c.spec, U("123456789"), 9));
    }
}

TEST(Crc, SlicedEqualsBitwiseAtEveryLengthAndAlignment) {
    const auto data = ecctest::Random(300, 7);
    for (const auto& c : kCrcs) {
        SCOPED_TRACE(c.name);
        for (size_t off = 0; off < 8; ++off)
            for (size_t n : {0, 1, 3, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 291})
                ASSERT_EQ(c.fn(data.data() + off, n), BitCrc(c.spec, data.data() + off, n))
                    << "offset " << off << " length " << n;
    }
}

#ifdef NAND_TEST_ZLIB
TEST(Crc, Crc32EqualsZlib) {
    const auto d = ecctest::Random(5000, 21);
    for (size_t n : {0, 1, 5, 8, 60, 512, 2047, 5000}) {
        EXPECT_EQ(Crc32Ieee(d.data(), n), crc32(0L, d.data(), uInt(n))) << n;
        EXPECT_EQ(Crc32Ubi(d.data(), n), ~uint32_t(crc32(0L, d.data(), uInt(n)))) << n;
    }
    // zlib chains through the complemented register.
    const uLong a = crc32(0L, d.data(), 1000);
    EXPECT_EQ(~Crc32Step(~uint32_t(a), d.data() + 1000, 4000), crc32(a, d.data() + 1000, 4000));
}
#endif

// The zlib forms are computed by zlib: on random data, lengths and
// starting registers they equal the library's sliced engine with the same
// parameters.
TEST(Crc, ZlibFormsEqualTheSlicedEngine) {
    const Crc sliced({32, 0xEDB88320u, true, 0xFFFFFFFFu, 0xFFFFFFFFu});
    const auto d = ecctest::Random(70000, 33);
    uint32_t x = 2463534242u;
    for (int round = 0; round < 400; ++round) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const size_t off = x % 64, n = (x >> 6) % (d.size() - 64);
        const uint32_t reg = x * 2654435761u;
        ASSERT_EQ(Crc32Ieee(d.data() + off, n), sliced.Compute(d.data() + off, n)) << n;
        ASSERT_EQ(Crc32Ubi(d.data() + off, n), sliced.Update(0xFFFFFFFFu, d.data() + off, n)) << n;
        ASSERT_EQ(Crc32Step(reg, d.data() + off, n), sliced.Update(reg, d.data() + off, n)) << n;
    }
    // In pieces, as the table schemes chain it.
    EXPECT_EQ(Crc32Step(Crc32Step(0xFFFFFFFFu, d.data(), 1001), d.data() + 1001, 5000),
              Crc32Ubi(d.data(), 6001));
}

// Parameters that describe no CRC are refused with their reason; the
// limits themselves are CRCs.
TEST(Crc, RefusesSpecsThatDescribeNoCrc) {
    struct Case {
        CrcSpec spec;
        const char* error;  // "" for a CRC
    };
    const Case cases[] = {
        {{8, 0x07, false, 0xFF, 0xFF}, ""},
        {{8, 0xE0, true, 0, 0}, ""},
        {{32, 0x04C11DB7u, false, 0xFFFFFFFFu, 0xFFFFFFFFu}, ""},
        {{7, 0x09, false, 0, 0}, "width 7 is outside 8..32"},
        {{0, 0x1, false, 0, 0}, "width 0 is outside 8..32"},
        {{33, 0x04C11DB7u, false, 0, 0}, "width 33 is outside 8..32"},
        {{-1, 0x1, true, 0, 0}, "width -1 is outside 8..32"},
        {{16, 0x18005u, false, 0, 0}, "polynomial 0x18005 has bits above the width 16"},
        {{16, 0x8005u, false, 0x10000u, 0}, "init 0x10000 has bits above the width 16"},
        {{8, 0x07, true, 0, 0x100}, "xorout 0x100 has bits above the width 8"},
    };
    for (const Case& c : cases) {
        const Crc crc(c.spec);
        SCOPED_TRACE(testing::Message() << "width " << c.spec.width << " poly " << c.spec.poly);
        if (*c.error == 0) {
            EXPECT_TRUE(crc.Ok()) << crc.Error();
            EXPECT_EQ(crc.Compute(U("123456789"), 9), BitCrc(c.spec, U("123456789"), 9));
            continue;
        }
        EXPECT_FALSE(crc.Ok());
        EXPECT_NE(crc.Error().find(c.error), std::string::npos) << crc.Error();
        EXPECT_EQ(crc.Compute(U("123456789"), 9), 0u);
        EXPECT_EQ(crc.Update(0x1234u, U("123456789"), 9), 0u);
        EXPECT_EQ(crc.TableEntry(1), 0u);
    }
}

TEST(Crc, RecordVectors) {
    EXPECT_EQ(Crc16_8005_4F4E(U("abc"), 3), 0x6B11);
    EXPECT_EQ(Crc16_8005_4F4E(nullptr, 0), 0x4F4E);
    // The bad-block table page of a socket without bad blocks: signature
    // BA DD B1 0C, count 00 00, then the CRC low byte first.
    const uint8_t table[] = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00};
    EXPECT_EQ(Crc16_8005_4F4E(table, 6), 0xF734);
    const uint8_t table2[] = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x02, 0x00, 0x05, 0x01, 0x2C};
    EXPECT_EQ(Crc16_8005_4F4E(table2, 10), 0x29E7);

    // The status page: STAT, the count, 00 01 00 01, six 00, four 00 at 1266,
    // 0xFF elsewhere; the CRC of bytes 0..2019 is stored B8 1F (44 A9 with
    // two bad blocks).
    for (auto [count, want] : {std::pair<uint8_t, uint16_t>{0, 0x1FB8}, {2, 0xA944}}) {
        std::vector<uint8_t> st(2020, 0xFF);
        const uint8_t head[16] = {'S', 'T', 'A', 'T', 0, count, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        std::copy(head, head + 16, st.begin());
        std::fill(st.begin() + 1266, st.begin() + 1270, 0);
        EXPECT_EQ(Crc16_8005_4F4E(st.data(), st.size()), want);
    }

    EXPECT_EQ(CrcHcc(U("abc"), 3), 0x03794644u);
    EXPECT_EQ(CrcHcc(nullptr, 0), 1u);

    // The erase-counter header in its big-endian form: image sequence bytes
    // 12 34 56 78 give F0 EF 31 82; stored word-reversed (78 56 34 12 in the
    // big-endian form) they give 0x48738A10.
    uint8_t ec[60] = {0x55, 0x42, 0x49, 0x23, 0x01};
    ec[18] = 0x08;  // vid header offset 2048
    ec[22] = 0x10;  // data offset 4096
    ec[24] = 0x12, ec[25] = 0x34, ec[26] = 0x56, ec[27] = 0x78;
    EXPECT_EQ(Crc32Ubi(ec, 60), 0xF0EF3182u);
    ec[24] = 0x78, ec[25] = 0x56, ec[26] = 0x34, ec[27] = 0x12;
    EXPECT_EQ(Crc32Ubi(ec, 60), 0x48738A10u);
    EXPECT_EQ(Crc32Step(0xFFFFFFFFu, ec, 60), 0x48738A10u);
    EXPECT_EQ(Crc32Ieee(ec, 60), ~0x48738A10u);
    // Pieces chain through the register.
    EXPECT_EQ(Crc32Step(Crc32Step(0xFFFFFFFFu, ec, 13), ec + 13, 47), 0x48738A10u);
}

TEST(Crc, TablesOfTheRecords) {
    EXPECT_EQ(Crc32MsbTable(1), 0x04C11DB7u);
    EXPECT_EQ(Crc32MsbTable(2), 0x09823B6Eu);
    EXPECT_EQ(Crc32MsbTable(128), 0x690CE0EEu);
    EXPECT_EQ(Crc16_8408Table(1), 0x1189);
    EXPECT_EQ(Crc16_8408Table(128), 0x8408);
}

TEST(Crc, SeededListCheckIsMpeg2OfTheBytesBeforeTheLastFour) {
    auto d = ecctest::Random(64, 3);
    for (int i = 60; i < 64; ++i) d[i] = 0xFF;
    // The literal form: register seeded with ~bytes 0..3, the rest fed in.
    uint32_t r = ~((uint32_t(d[0]) << 24) | (d[1] << 16) | (d[2] << 8) | d[3]);
    for (size_t i = 4; i < d.size(); ++i) r = ((r << 8) | d[i]) ^ Crc32MsbTable(uint8_t(r >> 24));
    EXPECT_EQ(Crc32SeededBE(d.data(), d.size()), ~r);
    EXPECT_EQ(Crc32SeededBE(d.data(), d.size()), Crc32Mpeg2(d.data(), 60));
}

TEST(Crc, ListPageChecks) {
    // The bad-block list page of 2048 main bytes: head magic, count, entries,
    // tail magic, 0xFF to the end.
    struct P {
        std::vector<uint8_t> head;
        uint32_t want;
    } pages[] = {
        {{0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA}, 0xC56225A0u},
        {{0xCE, 0xFA, 0xAD, 0xBA, 2, 0, 0, 0, 5, 0, 0, 0, 0x2C, 1, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA},
         0xEEA53465u},
    };
    for (const P& p : pages) {
        std::vector<uint8_t> page(2048, 0xFF);
        std::copy(p.head.begin(), p.head.end(), page.begin());
        EXPECT_EQ(Crc32SeededBE(page.data(), page.size()), p.want);
    }
}

TEST(Crc, WordCheck) {
    const uint8_t one[16] = {1};
    EXPECT_EQ(crc32word(one, 16), 0x5F763071u);
    std::vector<uint8_t> t(4 * 32767, 0);
    EXPECT_EQ(crc32word(t.data(), uint32_t(t.size())), 0xEF433FF2u);
    t[0] = 1;
    EXPECT_EQ(crc32word(t.data(), uint32_t(t.size())), 0x6EC7E792u);
    t[0] = 0, t[1] = 1;   // software version 0x100
    t[8] = 1, t[12] = 2;  // entries 0, 1, 2
    EXPECT_EQ(crc32word(t.data(), uint32_t(t.size())), 0x64C2502Au);
    EXPECT_EQ(crc32word(t.data(), 6), 0xFFFFFFFFu);
    const uint32_t w[4] = {1, 0, 0, 0};
    EXPECT_EQ(Crc32WordCheck(w, 4), 0x5F763071u);
}

TEST(Checksum, Sums) {
    EXPECT_EQ(Sum32LE(ecctest::Filled(8, 0xFF).data(), 2), 0xFFFFFFFEu);
    const uint8_t w[] = {0xFF, 0xFF, 0x02, 0x00, 0x01, 0x00};
    EXPECT_EQ(Sum16LE(w, 3), 0x0002);
    uint8_t out[4];
    EXPECT_EQ(ComputeCheckSum_IMX28(ecctest::Filled(600, 0).data(), out, 16, 508), 0xFFFFFFFFu);
    EXPECT_EQ(ComputeCheckSum_IMX28(ecctest::Filled(600, 0xFF).data(), out, 16, 508), 0xFFFE05FBu);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0xFB, 0x05, 0xFE, 0xFF}));
    EXPECT_EQ(CalculateChecksumI4(ecctest::Filled(56, 0).data(), 56), 0xFFFFFFFFu);
    EXPECT_EQ(CalculateChecksumI4(ecctest::Filled(56, 0xFF).data(), 56), 0xFFFF0000u);
    EXPECT_EQ(CalculateChecksumI4(U("abcd"), 4), 0xFFFF9E9Cu);
}

}  // namespace
