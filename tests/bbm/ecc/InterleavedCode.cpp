// The two-stream interleaved 16-byte code of 512-byte sectors of 16-bit words.
#include <gtest/gtest.h>

#include <array>

#include "bbm/BBMgr_ECC.h"
#include "tests/bbm/ecc/EccTestData.h"

using namespace ecctest;
using Code16 = std::array<uint8_t, 16>;

namespace {

Code16 Yaffs(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Code16 out;
    out.fill(0x11);
    yaffs_ECCCalculate(a.data(), b.data(), out.data());
    return out;
}

Code16 Imi6b(const std::vector<uint8_t>& words) {
    Code16 out;
    out.fill(0x11);
    EccGen_IMI6B(words.data(), out.data());
    return out;
}

Code16 With8Erased(std::array<uint8_t, 6> mid) {
    Code16 c;
    c.fill(0xFF);
    for (int i = 0; i < 6; ++i) c[8 + i] = mid[i];
    return c;
}

}  // namespace

TEST(StreamSplit, WordBitsGoToTheirStreams) {
    // Word = byte 2i + 256 x byte 2i+1; even stream takes bits 15,13..1,
    // odd stream bits 14,12..0, each as bits 7..0.
    struct Case {
        uint8_t lo, hi, even, odd;
    };
    const Case cases[] = {
        {0x01, 0x00, 0x00, 0x01},  // word bit 0  -> odd bit 0
        {0x02, 0x00, 0x01, 0x00},  // word bit 1  -> even bit 0
        {0x00, 0x80, 0x80, 0x00},  // word bit 15 -> even bit 7
        {0x00, 0x40, 0x00, 0x80},  // word bit 14 -> odd bit 7
        {0x00, 0x01, 0x00, 0x10},  // word bit 8  -> odd bit 4
        {0xAA, 0xAA, 0xFF, 0x00}, {0x55, 0x55, 0x00, 0xFF}, {0x0F, 0xF0, 0xC3, 0xC3},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> words(512, 0);
        words[2 * 37] = c.lo;
        words[2 * 37 + 1] = c.hi;
        std::vector<uint8_t> even(256, 0xEE), odd(256, 0xEE);
        stream_split(words.data(), even.data(), odd.data());
        EXPECT_EQ(even[37], c.even) << std::hex << int(c.lo) << " " << int(c.hi);
        EXPECT_EQ(odd[37], c.odd) << std::hex << int(c.lo) << " " << int(c.hi);
        EXPECT_EQ(even[36], 0);
        EXPECT_EQ(odd[38], 0);
    }
}

TEST(StreamSplit, EveryWordSplitsAndRejoins) {
    for (unsigned block = 0; block < 256; ++block) {
        std::vector<uint8_t> words(512);
        for (unsigned i = 0; i < 256; ++i) {
            const unsigned w = block * 256 + i;
            words[2 * i] = static_cast<uint8_t>(w);
            words[2 * i + 1] = static_cast<uint8_t>(w >> 8);
        }
        uint8_t even[256], odd[256];
        stream_split(words.data(), even, odd);
        for (unsigned i = 0; i < 256; ++i) {
            unsigned w = 0;
            for (int n = 0; n < 8; ++n)
                w |= (((even[i] >> n) & 1u) << (2 * n + 1)) | (((odd[i] >> n) & 1u) << (2 * n));
            ASSERT_EQ(w, block * 256 + i);
        }
    }
}

TEST(InterleavedCode, Vectors) {
    EXPECT_EQ(Yaffs(Bytes(256), Bytes(256)), With8Erased({0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Yaffs(Fox(256), Bytes(256)), With8Erased({0x80, 0x82, 0x8A, 0x2A, 0x00, 0x0A}));
    EXPECT_EQ(Imi6b(Fox(512)), With8Erased({0x90, 0xD3, 0x61, 0x95, 0x00, 0x31}));
    EXPECT_EQ(Imi6b(Bytes(512)), With8Erased({0, 0, 0, 0, 0, 0}));
}

TEST(InterleavedCode, StreamsTakeAlternateBits) {
    // Stream A owns bits 7,5,3,1 of bytes 8..13, stream B bits 6,4,2,0 (byte
    // 12 has only four code bits). A flipped data bit in one stream changes
    // 11 bits of that stream (8 line parities, 3 column parities) and none of
    // the other stream's.
    const auto base_a = Random(256, 1), base_b = Random(256, 2);
    const Code16 ref = Yaffs(base_a, base_b);
    for (int stream = 0; stream < 2; ++stream) {
        const uint8_t own = stream == 0 ? 0xAA : 0x55;
        for (int i = 0; i < 256; i += 5) {
            for (int b = 0; b < 8; ++b) {
                auto a = base_a, bb = base_b;
                (stream == 0 ? a : bb)[i] ^= static_cast<uint8_t>(1u << b);
                const Code16 got = Yaffs(a, bb);
                int own_bits = 0;
                for (int n = 0; n < 16; ++n) {
                    const uint8_t d = got[n] ^ ref[n];
                    ASSERT_EQ(d & ~own, 0) << "stream " << stream << " byte " << i << " bit " << b;
                    own_bits += Popcount(d);
                }
                ASSERT_EQ(own_bits, 11) << "stream " << stream << " byte " << i << " bit " << b;
                ASSERT_EQ(got[12] & 0xF0, 0);
            }
        }
    }
}

TEST(InterleavedCode, WordBitsReachTheRightStream) {
    // Data bit 15 of word 0 is bit 7 of even-stream byte 0, which flips the
    // stream-A column parities CP1, CP3, CP5 (bits 3, 5, 7 of the entry).
    auto words = Bytes(512);
    words[1] = 0x80;
    const Code16 got = Imi6b(words);
    const Code16 want = Yaffs(Bytes(256, {{0, 0x80}}), Bytes(256));
    EXPECT_EQ(got, want);
    words[1] = 0x40;  // bit 14 -> odd stream byte 0 bit 7
    EXPECT_EQ(Imi6b(words), Yaffs(Bytes(256), Bytes(256, {{0, 0x80}})));
}
