// The line/column parity codes: the records' vectors, a definition-level
// reference for the common 3-byte code, the single-bit property of every
// code (each flipped data bit changes exactly the code bits its address
// names), and the 64-bit parity pass against a bit-by-bit count.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bbm/BBMgr_ECC.h"
#include "bbm/ecc/Hamming.h"
#include "tests/bbm/ecc/EccTestData.h"

using namespace ecc;
using Bytes = std::vector<uint8_t>;
using ecctest::With;

namespace {

// The address parities counted bit by bit.
BitParity NaiveParity(const Bytes& d) {
    // Bit j of odd ends up as the parity of the set bits whose address has bit j set, because
    // XORing whole addresses runs 32 such counts at once. An empty block leaves both fields at
    // their initial value.
    BitParity p;
    for (size_t i = 0; i < d.size(); ++i)
        for (int b = 0; b < 8; ++b)
            if ((d[i] >> b) & 1) {
                // The address is 8 x byte + bit, so bit 2 of byte 1 has address 10 (binary 1010)
                // and toggles bits 1 and 3 of odd.
                p.odd ^= static_cast<uint32_t>(8 * i + b);
                p.all ^= 1u;
            }
    return p;
}

TEST(BitParity, WordPassEqualsBitCountAtEveryLength) {
    const Bytes r = ecctest::Random(2200, 11);
    // The lengths lie on and beside multiples of 8 and 64, so a tail shorter than a word is
    // covered: 7 has no whole word, 65 leaves one byte over. The 2200 random bytes must stay at
    // least as long as the largest length.
    for (size_t n : {1, 3, 7, 8, 9, 63, 64, 65, 128, 255, 256, 511, 512, 513, 528, 2048, 2112}) {
        const Bytes d(r.begin(), r.begin() + n);
        const BitParity got = BitAddressParity(d.data(), n), want = NaiveParity(d);
        EXPECT_EQ(got.odd, want.odd) << n;
        EXPECT_EQ(got.all, want.all) << n;
    }
}

// The 256- and 512-byte blocks take a pass of their own: it must give what
// the general word pass gives, on random blocks and on blocks of a few bits.
TEST(BitParity, FixedStepPassEqualsTheGeneralPass) {
    // The seed also picks the kind of block: seed % 3 gives sparse for 0, mostly erased for 1 and
    // plain random for 2.
    for (uint32_t seed = 1; seed <= 300; ++seed)
        for (size_t n : {256, 512}) {
            Bytes d = ecctest::Random(n, seed);
            if (seed % 3 == 0) {
                // Sparse: one to three set bits anywhere.
                std::fill(d.begin(), d.end(), 0);
                // The loop runs seed % 4 + 1 times. The positions within one block are distinct,
                // since 40503 is odd and 8 x n is a power of two, so no toggle undoes an earlier
                // one.
                for (uint32_t k = 0; k <= seed % 4; ++k) {
                    const uint32_t bit = (seed * 2654435761u + k * 40503u) % uint32_t(8 * n);
                    d[bit / 8] ^= uint8_t(1u << (bit % 8));
                }
            } else if (seed % 3 == 1) {
                // Mostly erased with a few cleared bits.
                for (size_t i = 0; i < n; ++i) d[i] = (d[i] & 0x0F) == 0 ? d[i] : 0xFF;
            }
            // The general pass has two steps, collecting the block in the accumulator and then
            // reducing it. The all-ones mask makes the second step take in all 64 bit positions of
            // the words.
            ParityAccumulator a;
            AccumulateParity(d.data(), n, a);
            const BitParity general = ParityOfLanes(a, ~uint64_t(0));
            const BitParity got = BitAddressParity(d.data(), n);
            ASSERT_EQ(got.odd, general.odd) << n << " seed " << seed;
            ASSERT_EQ(got.all, general.all) << n << " seed " << seed;
            // The bit count is a third opinion: without it, an error common to both word passes
            // would go unseen.
            ASSERT_EQ(got.odd, NaiveParity(d).odd) << n << " seed " << seed;
        }
}

// A packed code from its terms, one bit at a time.
uint64_t TermByTerm(const HTerm* terms, int bytes, const BitParity& s0, const BitParity& s1) {
    // Decodes a term as the test understands it: bits 0..4 are the address bit j, bits 5..6 the
    // kind, bit 7 chooses the parity set and bit 8 inverts. The result is independent of how
    // HammingCode prepares its terms.
    uint64_t v = 0;
    for (int m = 0; m < bytes; ++m)
        for (int x = 0; x < 8; ++x) {
            const HTerm t = terms[8 * m + x];
            const BitParity& s = (t & 0x80) ? s1 : s0;
            const int j = t & 0x1F;
            // Kind 0 reads no parity and leaves 0 here, so such a term is a constant: 0, or 1 when
            // the inversion flag is set.
            uint32_t bit = 0;
            switch ((t >> 5) & 3) {
                case 1: bit = s.Odd(j); break;
                case 2: bit = s.Even(j); break;
                case 3: bit = s.all & 1u; break;
                default: break;
            }
            // The inversion comes after the kind is resolved, so it applies alike to odd, even,
            // whole-block and constant terms.
            if (t & 0x100) bit ^= 1u;
            // Terms are listed from the top bit of a byte down, while bytes go from the low end of
            // the value up. Term 10 has m = 1 and x = 2 and lands in bit 8 + 7 - 2 = 13.
            v |= uint64_t(bit) << (8 * m + 7 - x);
        }
    return v;
}

TEST(HammingCodeTerms, ValueEqualsTheTermsOneByOne) {
    // Codes that read every kind of term, both sets and address bits up to 31.
    HTerm wide[64];
    for (int i = 0; i < 64; ++i) {
        // 7 has no common factor with 32, so over the 64 terms j takes each value 0..31 twice, in
        // scattered order. Neighbouring terms therefore do not read neighbouring address bits.
        const int j = (i * 7) % 32;
        switch (i % 6) {
            case 0: wide[i] = HOdd(j); break;
            case 1: wide[i] = HNot(HEven(j)); break;
            case 2: wide[i] = HSet1(HOdd(j)); break;
            case 3: wide[i] = HSet1(HEven(j)); break;
            // i is 4, 10, 16 and so on here, so i % 4 alternates between 0 and 2 and the
            // whole-block parity is read from both sets.
            case 4: wide[i] = i % 4 ? HAll : HSet1(HAll); break;
            default: wide[i] = i % 5 ? HOne : HZero; break;
        }
    }
    // Eight terms make one code byte, highest bit first: HOdd(6) is bit 7 of byte 0, and HEven(11)
    // is bit 0 of byte 2.
    const HTerm small[24] = {HOdd(6), HEven(6), HOdd(5),  HEven(5),  HOdd(4),  HEven(4),
                             HOdd(3), HEven(3), HOdd(10), HEven(10), HOdd(9),  HEven(9),
                             HOdd(8), HEven(8), HOdd(7),  HEven(7),  HOdd(2),  HEven(2),
                             HOdd(1), HEven(1), HOdd(0),  HEven(0),  HOdd(11), HEven(11)};
    const HammingCode codeWide(wide, 8), codeSmall(small, 3);
    // A fixed nonzero start makes the xorshift sequence repeat on each run, so the round number in
    // a failure message is enough to reproduce it. A zero state would stay zero.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int round = 0; round < 2000; ++round) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The parities are cut straight from the random word and need not belong to a real block.
        // Only all is held to one bit, here by the mask and in s1 because a shift by 63 leaves a
        // single bit.
        const BitParity s0{uint32_t(x), uint32_t(x >> 32) & 1u};
        const BitParity s1{uint32_t(x >> 31), uint32_t(x >> 63)};
        ASSERT_EQ(codeWide.Value(s0, s1), TermByTerm(wide, 8, s0, s1)) << round;
        // Value is also called with one parity set; the empty BitParity fills the second place in
        // the reference.
        ASSERT_EQ(codeSmall.Value(s0), TermByTerm(small, 3, s0, BitParity{})) << round;
    }
}

TEST(BitParity, LanesSelectTheBitsOfTheirWordPositions) {
    const Bytes d = ecctest::Random(512, 5);
    Bytes even(512), odd(512);
    for (size_t i = 0; i < 512; ++i) {
        even[i] = d[i] & 0x55;
        odd[i] = d[i] & 0xAA;
    }
    // One accumulator serves both masks below: the choice of bit positions is made when the lanes
    // are reduced, not while the data is read.
    ParityAccumulator a;
    AccumulateParity(d.data(), 512, a);
    // A mask bit stands for one bit position in every 64-bit word. 0x55 repeated in all eight
    // bytes picks the even bits of each byte, the same data bits that the masked copy keeps.
    EXPECT_EQ(ParityOfLanes(a, 0x5555555555555555ull).odd, NaiveParity(even).odd);
    EXPECT_EQ(ParityOfLanes(a, 0xAAAAAAAAAAAAAAAAull).odd, NaiveParity(odd).odd);
}

// The common code from its definition: rp/cp parities byte by byte, then
// the SmartMedia order (LP7..LP0, LP15..LP8, CP5..CP0 LP17 LP16), inverted.
Bytes ReferenceSmartMedia(const Bytes& d) {
    // Parities come in pairs: rp[2k] covers bytes whose index has bit k clear, rp[2k + 1] those
    // with it set. cp does the same for the three bits of the position inside a byte.
    int rp[18] = {}, cp[6] = {};
    for (size_t i = 0; i < d.size(); ++i) {
        const int par = __builtin_parity(d[i]);
        // Only the byte's own parity matters to the line parities. For an odd-parity byte at index
        // 5 (binary 101), rp[1], rp[2] and rp[5] change for k = 0..2, then the even entry of each
        // higher pair.
        for (int k = 0; k < 9; ++k) rp[2 * k + ((i >> k) & 1)] ^= par;
        for (int b = 0; b < 8; ++b) {
            const int v = (d[i] >> b) & 1;
            cp[(b & 1) ? 1 : 0] ^= v;
            cp[(b & 2) ? 3 : 2] ^= v;
            cp[(b & 4) ? 5 : 4] ^= v;
        }
    }
    // In a 256-byte block index bit 8 is always clear, so rp[16] would hold the parity of the
    // whole block. Clearing the pair makes the two low bits of the third byte read 1 after the
    // inversion.
    if (d.size() == 256) rp[16] = rp[17] = 0;
    uint8_t c0 = 0, c1 = 0, c2 = 0;
    for (int k = 0; k < 8; ++k) c0 |= rp[k] << k, c1 |= rp[8 + k] << k;
    for (int k = 0; k < 6; ++k) c2 |= cp[k] << (2 + k);
    c2 |= rp[16] | (rp[17] << 1);
    // Take 512 zero bytes with bit 0 of byte 0 set: only the even member of each pair is 1, so c0,
    // c1 and c2 are 0x55 and the code is AA AA AA.
    return {uint8_t(~c0), uint8_t(~c1), uint8_t(~c2)};
}

TEST(Hamming3, EqualsTheDefinitionInBothStepsAndOrders) {
    for (uint32_t seed = 1; seed <= 20; ++seed)
        for (size_t step : {256, 512}) {
            const Bytes d = ecctest::Random(step, seed);
            const Bytes want = ReferenceSmartMedia(d);
            uint8_t sm[3], sw[3], plain[3];
            Hamming3(d.data(), step, HammingOrder::SmartMedia, true, sm);
            Hamming3(d.data(), step, HammingOrder::Swapped, true, sw);
            Hamming3(d.data(), step, HammingOrder::SmartMedia, false, plain);
            EXPECT_EQ(Bytes(sm, sm + 3), want);
            // The swapped order exchanges the two line parity bytes only; the column byte keeps
            // its place.
            EXPECT_EQ(Bytes(sw, sw + 3), (Bytes{want[1], want[0], want[2]}));
            EXPECT_EQ(Bytes(plain, plain + 3),
                      (Bytes{uint8_t(~want[0]), uint8_t(~want[1]), uint8_t(~want[2])}));
        }
}

TEST(Hamming3, PieceOneRoutinesAreTheCommonCode) {
    const Bytes d = ecctest::Random(512, 99);
    uint8_t sm[3], s[3];
    Hamming3(d.data(), 512, HammingOrder::SmartMedia, true, sm);
    EccGen3(d.data(), true);
    // EccGen3 leaves its result in the shared ecc_gen buffer rather than in an argument, so it is
    // compared before another routine can write there.
    EXPECT_EQ(Bytes(ecc_gen, ecc_gen + 3), Bytes(sm, sm + 3));
    EccGen_S(d.data(), s);
    EXPECT_EQ(Bytes(s, s + 3), Bytes(sm, sm + 3));
    Compute512_MPC8313(d.data(), s);
    EXPECT_EQ(Bytes(s, s + 3), Bytes(sm, sm + 3));
    ECC_Word32_3BYTE(d.data(), 512, s);
    // This routine gives the swapped order. The expected bytes are built from sm, which the
    // earlier checks leave unchanged.
    EXPECT_EQ(Bytes(s, s + 3), (Bytes{sm[1], sm[0], sm[2]}));
    // The expected value is at most 3, so a start of 0xEE makes the last check fail if lp is never
    // written.
    uint8_t lp = 0xEE;
    stm_ecc_gen(d.data(), 512, s, &lp);
    EXPECT_EQ(Bytes(s, s + 3), (Bytes{uint8_t(~sm[0]), uint8_t(~sm[1]), uint8_t(~sm[2])}));
    EXPECT_EQ(lp, s[2] & 3);
}

// A code under test: name, data length, code length and the routine.
struct Code {
    // The name is also the lookup key of RunCode, so it must be unique in the table and match the
    // record vectors letter for letter.
    const char* name;
    size_t n;
    size_t bytes;
    std::function<Bytes(const Bytes&)> fn;
    // A code with a pair of parities per address bit changes one of each pair, so the count is the
    // number of address bits: 512 bytes hold 4096 bits and give 12, 256 bytes give 11, 128 give
    // 10, and 3 bytes (24 bits) give 5.
    int bits_per_flip;  // code bits one data bit changes (0: not fixed)
};

// Turns a routine that writes through a pointer into one that returns its bytes. The buffer starts
// as zeros and has exactly k bytes, so k must cover what the routine writes.
Bytes Out(size_t k, const std::function<void(uint8_t*)>& f) {
    Bytes o(k);
    f(o.data());
    return o;
}
// Spells a code returned as an integer from its low byte up, dropping whatever lies above k bytes:
// 0x15000A with k = 3 becomes 0A 00 15.
Bytes Le(uint32_t v, size_t k) {
    Bytes o(k);
    for (size_t i = 0; i < k; ++i) o[i] = uint8_t(v >> (8 * i));
    return o;
}

const std::vector<Code>& Codes() {
    // Built on the first call and kept for the whole run, so the tests iterate over one table and
    // may hold references to its entries.
    static const std::vector<Code> c = {
        {"EccGen3", 512, 3,
         [](const Bytes& d) {
             // The result is copied out at once because the next entry's routine writes the same
             // ecc_gen buffer.
             EccGen3(d.data(), true);
             return Bytes(ecc_gen, ecc_gen + 3);
         },
         12},
        {"make_ecc_512", 512, 3,
         [](const Bytes& d) {
             make_ecc_512(d.data());
             return Bytes(ecc_gen, ecc_gen + 3);
         },
         12},
        {"SmartMediaEcc21", 256, 3,
         [](const Bytes& d) { return Out(3, [&](uint8_t* o) { SmartMediaEcc21(d.data(), o); }); },
         11},
        {"ECC_Monahans_2_3BByte", 512, 6,
         [](const Bytes& d) {
             return Out(6, [&](uint8_t* o) { ECC_Monahans_2_3BByte(d.data(), o); });
         },
         11},
        {"Compute512_Xil", 512, 3,
         [](const Bytes& d) { return Out(3, [&](uint8_t* o) { Compute512_Xil(d.data(), o); }); },
         0},
        {"Compute512_MPC8313", 512, 3,
         [](const Bytes& d) {
             return Out(3, [&](uint8_t* o) { Compute512_MPC8313(d.data(), o); });
         },
         12},
        {"ECC_Word32_3BYTE", 512, 3,
         [](const Bytes& d) {
             return Out(3, [&](uint8_t* o) { ECC_Word32_3BYTE(d.data(), 512, o); });
         },
         12},
        {"stm_ecc_gen", 512, 3,
         [](const Bytes& d) {
             return Out(3, [&](uint8_t* o) { stm_ecc_gen(d.data(), 512, o, nullptr); });
         },
         12},
        {"ECC_Monahans_6BYTE form 1", 512, 6,
         [](const Bytes& d) {
             return Out(6, [&](uint8_t* o) { ECC_Monahans_6BYTE(d.data(), o, 1); });
         },
         11},
        {"ECC_Monahans_6BYTE form 2", 512, 6,
         [](const Bytes& d) {
             return Out(6, [&](uint8_t* o) { ECC_Monahans_6BYTE(d.data(), o, 2); });
         },
         11},
        {"ECC_GenM", 512, 3,
         [](const Bytes& d) { return Out(3, [&](uint8_t* o) { ECC_GenM(d.data(), o); }); }, 12},
        {"GetECC4", 512, 4,
         [](const Bytes& d) { return Out(4, [&](uint8_t* o) { GetECC4(d.data(), o); }); }, 0},
        {"GetECC3 8-bit", 512, 3,
         [](const Bytes& d) { return Out(3, [&](uint8_t* o) { GetECC3(d.data(), o, 1); }); }, 12},
        {"GetECC3 16-bit", 512, 3,
         [](const Bytes& d) { return Out(3, [&](uint8_t* o) { GetECC3(d.data(), o, 2); }); }, 12},
        {"DclEccGenerate", 512, 4,
         [](const Bytes& d) { return Le(DclEccGenerate(d.data(), 512), 4); }, 0},
        {"NANDCalcSwEcc", 512, 3,
         [](const Bytes& d) { return Le(NANDCalcSwEcc(d.data(), 512), 3); }, 12},
        {"GetECCVal", 512, 4,
         [](const Bytes& d) { return Out(4, [&](uint8_t* o) { GetECCVal(d.data(), o); }); }, 12},
        {"make_ecc_256_ECC2", 256, 3,
         [](const Bytes& d) { return Out(3, [&](uint8_t* o) { make_ecc_256_ECC2(o, d.data()); }); },
         11},
        {"make_ecc_8_ECC2", 8, 2,
         [](const Bytes& d) { return Out(2, [&](uint8_t* o) { make_ecc_8_ECC2(o, d.data()); }); },
         0},
        {"ECC_Hamming_3BYTE 8-bit", 512, 3,
         [](const Bytes& d) {
             return Out(3, [&](uint8_t* o) { ECC_Hamming_3BYTE(d.data(), o, false); });
         },
         12},
        {"ECC_Hamming_3BYTE 16-bit", 512, 3,
         [](const Bytes& d) {
             return Out(3, [&](uint8_t* o) { ECC_Hamming_3BYTE(d.data(), o, true); });
         },
         12},
        {"WspChunkParity", 256, 4,
         [](const Bytes& d) { return Out(4, [&](uint8_t* o) { WspChunkParity(d.data(), o); }); },
         11},
        {"make_ecc_512byte", 512, 3,
         [](const Bytes& d) { return Le(make_ecc_512byte(d.data()), 3); }, 12},
        {"make_ecc_3byte", 3, 2, [](const Bytes& d) { return Le(make_ecc_3byte(d.data()), 2); }, 5},
        {"tools_calculate_ecc 128", 128, 3,
         [](const Bytes& d) { return Le(tools_calculate_ecc(d.data(), 128), 3); }, 10},
        {"BitAddressWord12", 512, 4,
         [](const Bytes& d) { return Le(BitAddressWord12(d.data()), 4); }, 12},
    };
    return c;
}

// Adds up the differing bits byte by byte. The length is taken from a, so b must be at least as
// long.
int BitsDiffer(const Bytes& a, const Bytes& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += __builtin_popcount(unsigned(a[i] ^ b[i]));
    return n;
}

// Erased and zero data give the code's constant, and a single flipped bit
// changes the code bits that spell its address: the same number for every
// bit, and different bits for different addresses.
TEST(HammingFamily, SingleBitFlipsChangeExactlyTheirParities) {
    for (const Code& c : Codes()) {
        SCOPED_TRACE(c.name);
        // Every address bit is set in half of the bits of an erased block.
        if ((c.n & (c.n - 1)) == 0) {
            // In a 512-byte block each address parity covers 2048 of the 4096 bits, an even
            // number, so all ones give the same parities as all zeros. The argument needs a
            // power-of-two length, which leaves the 3-byte code out.
            EXPECT_EQ(c.fn(Bytes(c.n, 0xFF)), c.fn(Bytes(c.n, 0)));
        }
        const Bytes base = ecctest::Random(c.n, 3);
        const Bytes code0 = c.fn(base);
        ASSERT_EQ(code0.size(), c.bytes);
        std::vector<Bytes> deltas;
        // Blocks above 64 bytes are sampled: a step of 37 tries 111 of 4096 bits, and being odd it
        // visits all eight positions within a byte. Shorter blocks are tried bit by bit.
        for (size_t bit = 0; bit < 8 * c.n; bit += (c.n > 64 ? 37 : 1)) {
            Bytes d = base;
            d[bit / 8] ^= uint8_t(1u << (bit % 8));
            Bytes delta = c.fn(d);
            // XOR with the code of the unflipped block removes both the base data and any constant
            // inversion, leaving only what the flip changed.
            for (size_t i = 0; i < delta.size(); ++i) delta[i] ^= code0[i];
            if (c.bits_per_flip) {
                EXPECT_EQ(BitsDiffer(delta, Bytes(c.bytes, 0)), c.bits_per_flip) << "bit " << bit;
            }
            // Were two changes equal, the code could not tell which of the two bits had flipped.
            // The comparison with all earlier changes is quadratic, which the sampling keeps
            // small.
            for (const Bytes& other : deltas) ASSERT_NE(delta, other) << "bit " << bit;
            deltas.push_back(delta);
        }
        // Two flips give the XOR of their single changes (the code is affine).
        Bytes d = base;
        // The first and last bits have addresses 0 and 8n - 1. For a power-of-two length these
        // differ in every address bit, so the two flips touch opposite members of the parity
        // pairs.
        d[0] ^= 1;
        d[c.n - 1] ^= 0x80;
        Bytes both = c.fn(d);
        Bytes a = base, b = base;
        a[0] ^= 1;
        b[c.n - 1] ^= 0x80;
        const Bytes ca = c.fn(a), cb = c.fn(b);
        // Write the code as L(x) ^ K with L linear. XORing the three codes leaves one K, and a ^ b
        // ^ base equals d, so the result must be the code of d. This holds whether or not a code
        // inverts its bits.
        for (size_t i = 0; i < both.size(); ++i)
            EXPECT_EQ(both[i], uint8_t(ca[i] ^ cb[i] ^ code0[i]));
    }
}

// One known answer: the name of an entry in Codes(), the data to feed it and the bytes it must
// return. The data length must be the one that entry works on.
struct Vector {
    const char* code;
    Bytes data;
    Bytes want;
};

Bytes RunCode(const char* name, const Bytes& d) {
    for (const Code& c : Codes())
        if (std::string(c.name) == name) return c.fn(d);
    // A misspelt name is reported as a failure instead of silently skipping its row.
    ADD_FAILURE() << "no code " << name;
    return {};
}

TEST(HammingFamily, RecordVectors) {
    const Bytes ff512(512, 0xFF), z512(512, 0), ff256(256, 0xFF), z256(256, 0);
    Bytes abc256 = ff256;
    abc256[0] = 'a', abc256[1] = 'b', abc256[2] = 'c';
    Bytes abc512z = z512;
    // The fill does not matter to the result: 0x00 and 0xFF both have even parity and an even
    // number of ones in each column group. So the first three bytes expected here equal those of
    // the letters over 0xFF in a 256-byte block.
    abc512z[0] = 'a', abc512z[1] = 'b', abc512z[2] = 'c';
    // A row can be checked by hand. For Compute512_MPC8313 with byte 1 = 0xF3, bits 2 and 3 are
    // cleared; the byte's parity stays even, so no line parity changes. The two addresses differ
    // only in their lowest bit, so both members of the first column pair flip, turning FF into F3
    // in the third byte.
    const Vector v[] = {
        {"SmartMediaEcc21", z256, {0xFF, 0xFF, 0xFF}},
        {"SmartMediaEcc21", ff256, {0xFF, 0xFF, 0xFF}},
        {"SmartMediaEcc21", abc256, {0xFF, 0xFC, 0xC3}},
        {"ECC_Monahans_2_3BByte", z512, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"ECC_Monahans_2_3BByte", abc512z, {0xFF, 0xFC, 0xC3, 0xFF, 0xFF, 0xFF}},
        {"ECC_Monahans_2_3BByte", With(512, 0, {{1, 0x01}}), {0xAA, 0xAA, 0xAB, 0xFF, 0xFF, 0xFF}},
        {"Compute512_Xil", ff512, {0xFF, 0xFF, 0xFF}},
        {"Compute512_Xil", z512, {0xFF, 0xFF, 0xFF}},
        {"Compute512_Xil", With(512, 0xFF, {{1, 0xF3}}), {0xFE, 0xEF, 0xFF}},
        {"Compute512_Xil", With(512, 0xFF, {{0, 0xFE}}), {0xFF, 0x0F, 0x00}},
        {"Compute512_Xil", With(512, 0, {{511, 0x01}}), {0x07, 0x80, 0xFF}},
        {"Compute512_MPC8313", ff512, {0xFF, 0xFF, 0xFF}},
        {"Compute512_MPC8313", z512, {0xFF, 0xFF, 0xFF}},
        {"Compute512_MPC8313", With(512, 0xFF, {{1, 0xF3}}), {0xFF, 0xFF, 0xF3}},
        {"Compute512_MPC8313", With(512, 0xFF, {{0, 0xFE}}), {0xAA, 0xAA, 0xAA}},
        {"Compute512_MPC8313", With(512, 0, {{511, 0x01}}), {0x55, 0x55, 0xA9}},
        {"ECC_Word32_3BYTE", ff512, {0xFF, 0xFF, 0xFF}},
        {"ECC_Word32_3BYTE", With(512, 0xFF, {{1, 0xFB}}), {0xAA, 0xA9, 0x9A}},
        {"ECC_Word32_3BYTE", With(512, 0xFF, {{300, 0xFE}}), {0xA6, 0x5A, 0xA9}},
        {"stm_ecc_gen", ff512, {0, 0, 0}},
        {"stm_ecc_gen", z512, {0, 0, 0}},
        {"stm_ecc_gen", With(512, 0xFF, {{3, 0xFC}}), {0x00, 0x00, 0x0C}},
        {"ECC_Monahans_6BYTE form 1", z512, {0, 0, 0, 0, 0, 0}},
        {"ECC_Monahans_6BYTE form 1", ff512, {0, 0, 0, 0, 0, 0}},
        {"ECC_Monahans_6BYTE form 1", With(512, 0, {{0, 0x01}}), {0x55, 0x55, 0x15, 0, 0, 0}},
        {"ECC_Monahans_6BYTE form 2", With(512, 0, {{1, 0x01}}), {0x55, 0x55, 0x15, 0, 0, 0}},
        {"ECC_Monahans_6BYTE form 1", With(512, 0, {{0, 0x02}}), {0xAA, 0xAA, 0x2A, 0, 0, 0}},
        {"ECC_Monahans_6BYTE form 1", With(512, 0, {{1, 0x01}}), {0x45, 0x55, 0x15, 0x04, 0, 0}},
        {"ECC_Monahans_6BYTE form 2", With(512, 0, {{0, 0x01}}), {0x45, 0x55, 0x15, 0x04, 0, 0}},
        {"ECC_Monahans_6BYTE form 1",
         With(512, 0, {{511, 0x80}}),
         {0x00, 0x00, 0x80, 0xAA, 0xAA, 0x0A}},
        {"ECC_Monahans_6BYTE form 1",
         With(512, 0, {{510, 0x01}}),
         {0x15, 0x00, 0x00, 0x50, 0x55, 0x05}},
        {"ECC_GenM", ff512, {0xFF, 0xFF, 0xFF}},
        {"ECC_GenM", z512, {0xFF, 0xFF, 0xFF}},
        {"ECC_GenM", With(512, 0, {{0, 0x01}}), {0xA9, 0xAA, 0x6A}},
        {"GetECC4", z512, {0xFF, 0xFF, 0xFF, 0xF0}},
        {"GetECC4", ff512, {0xFF, 0xFF, 0xFF, 0xF0}},
        {"GetECC4", With(512, 0, {{0, 0x01}}), {0xAA, 0xAA, 0xAA, 0xA0}},
        {"GetECC3 8-bit", z512, {0xFF, 0xFF, 0xFF}},
        {"GetECC3 8-bit", With(512, 0, {{0, 0x01}}), {0xAA, 0xAA, 0xAA}},
        {"GetECC3 8-bit", With(512, 0, {{511, 0x80}}), {0x55, 0x55, 0x55}},
        {"GetECC3 16-bit", With(512, 0, {{0, 0x01}}), {0xAA, 0xAA, 0xAA}},
        {"GetECC3 16-bit", With(512, 0, {{511, 0x80}}), {0x55, 0x55, 0x55}},
        {"NANDCalcSwEcc", ff512, {0, 0, 0}},
        {"GetECCVal", z512, {0, 0, 0, 0}},
        {"GetECCVal", ff512, {0, 0, 0, 0}},
        {"make_ecc_256_ECC2", z256, {0x7F, 0xF7, 0xFF}},
        {"make_ecc_256_ECC2", ff256, {0x7F, 0xF7, 0xFF}},
        {"make_ecc_8_ECC2", Bytes(8, 0), {0x7F, 0x7F}},
        {"make_ecc_8_ECC2", Bytes(8, 0xFF), {0x7F, 0x7F}},
        {"ECC_Hamming_3BYTE 8-bit", ff512, {0, 0, 0}},
        {"ECC_Hamming_3BYTE 8-bit", z512, {0, 0, 0}},
        {"ECC_Hamming_3BYTE 8-bit", With(512, 0, {{0, 0x01}}), {0xFF, 0x00, 0x0F}},
        {"WspChunkParity", ff256, {0, 0, 0, 0}},
        {"WspChunkParity", With(256, 0, {{0, 0x01}}), {0x00, 0x00, 0xFF, 0x07}},
        {"make_ecc_512byte", ff512, {0xFF, 0xFF, 0xFF}},
        {"make_ecc_512byte", z512, {0xFF, 0xFF, 0xFF}},
        {"make_ecc_512byte", With(512, 0, {{0, 0x01}}), {0xAA, 0xAA, 0xAA}},
        {"make_ecc_512byte", With(512, 0, {{511, 0x80}}), {0x55, 0x55, 0x55}},
        {"make_ecc_3byte", {'a', 'b', 'c'}, {0xC3, 0x00}},
        {"make_ecc_3byte", {0xFF, 0xFF, 0xFF}, {0xFF, 0x03}},
        {"tools_calculate_ecc 128", With(128, 0, {{127, 0x01}}), {0xAA, 0x2A, 0x15}},
    };
    // Example for ECC_Word32_3BYTE: index 300 is binary 100101100. Its low four bits give A5, the
    // next four 59, and bit 8 with column 0 gives 56. Inverted and with the line bytes swapped,
    // that is A6 5A A9.
    for (const Vector& x : v) EXPECT_EQ(RunCode(x.code, x.data), x.want) << x.code;
}

TEST(HammingFamily, SmallCodes) {
    const uint8_t four[4] = {0, 0, 0, 1};
    // Index 3 has both its bits set, which gives bits 1 and 3 (0x0A) in the low byte. Bit position
    // 0 gives the three even column parities, bits 0, 2 and 4 (0x15), in the third byte.
    EXPECT_EQ(tools_calculate_ecc(four, 4), 0x15000Au);

    EXPECT_EQ(NAND_m_Ecc1Calculate(Bytes(256, 0).data()), 0);
    EXPECT_EQ(NAND_m_Ecc1Calculate(Bytes(256, 0xFF).data()), 0);
    EXPECT_EQ(NAND_m_Ecc1Calculate(With(256, 0, {{0, 0x01}}).data()), 0xB000);
    // The last bit has address 255 x 8 + 7 = 2047 = 0x7FF, seen in the low eleven bits; address 0
    // in the line before leaves those bits clear.
    EXPECT_EQ(NAND_m_Ecc1Calculate(With(256, 0, {{255, 0x80}}).data()), 0x07FF);

    EXPECT_EQ(mphalnand_ECCCalculate(Bytes(528, 0).data(), 528), 0u);
    EXPECT_EQ(mphalnand_ECCCalculate(Bytes(528, 0xFF).data(), 528), 0u);
    EXPECT_EQ(mphalnand_ECCCalculate(reinterpret_cast<const uint8_t*>("abcd"), 4), 0x2Cu);
    EXPECT_EQ(mphalnand_ECCCalculate(reinterpret_cast<const uint8_t*>("abcde"), 5), 0x2Cu)
        << "a last partial group of four is left out";

    Bytes one(2048, 0);
    one[0] = 0x01;
    EXPECT_EQ(XorPositionWord(one.data(), 2048), 0x0000FFFFu);
    one[0] = 0x02;
    EXPECT_EQ(XorPositionWord(one.data(), 2048), 0x0001FFFEu);
    one[0] = 0x03;
    // With two bits set the words of the single bits combine by XOR: 0x0000FFFF ^ 0x0001FFFE =
    // 0x00010001. Each single word holds the bit position in its upper half and the complement in
    // its lower half.
    EXPECT_EQ(XorPositionWord(one.data(), 2048), 0x00010001u);
}

TEST(HammingFamily, StoredForms) {
    // The FlashFX sector bytes: bits 14..21, 6..13, columns x 4 + 3.
    uint8_t dcl[3];
    DclEcc3Bytes(Bytes(512, 0xFF).data(), dcl);
    EXPECT_EQ(Bytes(dcl, dcl + 3), (Bytes{0xFF, 0xFF, 0xFF}));
    // The random block is made twice from the same seed, so this check relies on Random being
    // repeatable.
    const uint32_t r = DclEccGenerate(ecctest::Random(512, 4).data(), 512);
    DclEcc3Bytes(ecctest::Random(512, 4).data(), dcl);
    EXPECT_EQ(dcl[0], uint8_t(r >> 14));
    // The column parities are shifted up by two and the free low bits filled with ones, so these
    // two bits are set whatever the data.
    EXPECT_EQ(dcl[2] & 3, 3);

    // The tag codes of the spare tag areas (8 bytes on 512-byte pages, 32 on
    // 2048-byte pages) in a 528-byte buffer of 0xFF: E2 E2 and C2 C2.
    struct Tag {
        Bytes area;
        uint8_t want;
    } tags[] = {
        {{0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF, 0xFF, 0xFF}, 0xE2},
        {{0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}, 0xC2},
    };
    for (const Tag& t : tags) {
        // The tag area sits at the front and the rest stays 0xFF. Bytes of 0xFF add nothing to the
        // parities, so the code of the 512 bytes depends on the tag bytes alone.
        Bytes work(528, 0xFF);
        std::copy(t.area.begin(), t.area.end(), work.begin());
        const uint32_t e = NANDCalcSwEcc(work.data(), 512);
        const uint8_t t0 = uint8_t(~e), t1 = uint8_t(~(e >> 8)), t2 = uint8_t(~(e >> 16));
        EXPECT_EQ(t0, t.want);
        // Reads bits 12..19 of the inverted code, the high nibble of t1 below the low nibble of
        // t2. The nibbles do not overlap, so the addition cannot carry. The value must equal t0,
        // which gives the doubled tag byte.
        EXPECT_EQ(uint8_t((t1 >> 4) + ((t2 << 4) & 0xF0)), t.want);
    }

    // The block-0 remap table's sector pair.
    uint8_t crc = 0;
    // Start values that differ from the first expected results, so an output left unwritten is
    // noticed.
    uint32_t word = 1;
    GenerateECCandCRC_512(Bytes(512, 0xFF).data(), &crc, &word);
    EXPECT_EQ(crc, 0x96);
    EXPECT_EQ(word, 0u);
    GenerateECCandCRC_512(Bytes(512, 0).data(), &crc, &word);
    // The parity word is 0 for erased and for zero data alike; it is the CRC that tells the two
    // blocks apart.
    EXPECT_EQ(crc, 0x68);
    EXPECT_EQ(word, 0u);
    GenerateECCandCRC_512(With(512, 0, {{3, 0x01}}).data(), &crc, &word);
    EXPECT_EQ(word, 0x0FFF0000u);
    EXPECT_EQ(crc, 0x7A);
}

TEST(HammingFamily, Parity13_8IsASingleErrorCorrectingCode) {
    // Every two distinct bytes differ in at least three of their 13 bits.
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = a + 1; b < 256; ++b) {
            // The data byte takes bits 0..7 and the parity bits 8..12, so the popcount below
            // measures the distance between whole 13-bit words.
            const unsigned ca = a | (Parity13_8(uint8_t(a)) << 8),
                           cb = b | (Parity13_8(uint8_t(b)) << 8);
            // With a distance of three, a word with one wrong bit is still at least two bits away
            // from any other valid word, so the nearest one is unique. The loop checks all 32640
            // pairs.
            ASSERT_GE(__builtin_popcount(ca ^ cb), 3) << a << " " << b;
        }
    EXPECT_EQ(Parity13_8(0), 0);
    EXPECT_EQ(Parity13_8(0x01), 0x1C);  // d0 is in parity bits 2, 3 and 4
    // The top three bits must stay clear, or the words above would be longer than 13 bits.
    for (unsigned d = 0; d < 256; ++d) EXPECT_EQ(Parity13_8(uint8_t(d)) & 0xE0, 0);
}

}  // namespace

namespace {

TEST(OddParity, InsertParityBit) {
    struct C {
        // v is the word before the call and want the word after it. Type 1 makes the number of
        // ones odd with the parity bit included; type 0 makes it even.
        uint32_t v;
        int type, bit;
        uint32_t want;
    } cases[] = {
        {0x00000000u, 1, 15, 0x00008000u},  // no other ones: set to make the count odd
        {0x00000001u, 1, 15, 0x00000001u},
        {0x00008001u, 1, 15, 0x00000001u},  // the old bit does not count
        {0x00000003u, 0, 31, 0x00000003u},  // other types: set when the count is odd
        {0x00000001u, 0, 31, 0x80000001u},
        {0x00000015u, 1, 0, 0x00000015u},  // bits 2 and 4 count: even, so bit 0 set
    };
    for (const C& c : cases) {
        // InsertParityBit changes its argument in place, so it works on a copy and the case keeps
        // the original for the message.
        uint32_t v = c.v;
        EXPECT_TRUE(InsertParityBit(v, c.type, c.bit));
        EXPECT_EQ(v, c.want) << std::hex << c.v;
    }
    uint16_t h = 0x0001;
    EXPECT_TRUE(InsertParityBit(h, 1, 15));
    EXPECT_EQ(h, 0x0001);
    // The allowed positions follow the width of the argument: 16 is refused for a 16-bit value,
    // while 31 is accepted for a 32-bit one above.
    EXPECT_FALSE(InsertParityBit(h, 1, 16));
    uint32_t w = 7;
    EXPECT_FALSE(InsertParityBit(w, 1, 32));
    EXPECT_FALSE(InsertParityBit(w, 1, -1));
    // A refused position must leave the value as it was.
    EXPECT_EQ(w, 7u);
}

}  // namespace

namespace {

// The record notation: P[i] byte parity, X the XOR of all bytes, E_k / O_k
// the line parities of index bit k clear / set, CPke / CPko the columns.
struct Notation {
    // Twelve index bits are more than the blocks here need. For an index bit that the length never
    // reaches, O stays 0 and E becomes the parity of the whole block.
    int E[12] = {}, O[12] = {}, CPe[3] = {}, CPo[3] = {};
    explicit Notation(const Bytes& d) {
        unsigned x = 0;
        for (size_t i = 0; i < d.size(); ++i) {
            x ^= d[i];
            const int p = __builtin_parity(d[i]);
            // The condition picks the array and k the entry: for index 5, O[0], E[1], O[2] and
            // then E[3] up to E[11] take the byte's parity.
            for (int k = 0; k < 12; ++k) ((i >> k) & 1 ? O : E)[k] ^= p;
        }
        auto b = [x](int k) { return int((x >> k) & 1); };
        // The XOR of all bytes keeps the parity of each of the eight bit columns, so the column
        // parities need only this one byte, not a second pass over the data.
        CPe[0] = b(0) ^ b(2) ^ b(4) ^ b(6), CPo[0] = b(1) ^ b(3) ^ b(5) ^ b(7);
        CPe[1] = b(0) ^ b(1) ^ b(4) ^ b(5), CPo[1] = b(2) ^ b(3) ^ b(6) ^ b(7);
        CPe[2] = b(0) ^ b(1) ^ b(2) ^ b(3), CPo[2] = b(4) ^ b(5) ^ b(6) ^ b(7);
    }
};

// Eight bits given from bit 0 up.
uint8_t B(std::initializer_list<int> bits) {
    uint8_t v = 0;
    int k = 0;
    // B({0, 1, 1}) gives 0x06. The mask reduces an argument to its lowest bit, and bits left out
    // at the end stay 0.
    for (int b : bits) v |= uint8_t((b & 1) << k++);
    return v;
}

TEST(HammingFamily, MediaTekCodesFollowTheirTables) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        // The shorter blocks are prefixes of the long one, each with its own Notation, because the
        // line parities depend on the length covered.
        const Bytes d512 = ecctest::Random(512, seed), d256(d512.begin(), d512.begin() + 256),
                    d8(d512.begin(), d512.begin() + 8);
        const Notation a(d512), h(d256), e(d8);
        uint8_t got[4];
        GetECCVal(d512.data(), got);
        EXPECT_EQ(Bytes(got, got + 4),
                  (Bytes{B({a.CPe[0], a.CPe[1], a.CPe[2], a.E[0], a.E[1], a.E[2], a.E[3], a.E[4]}),
                         B({a.E[5], a.E[6], a.E[7], a.E[8], 0, 0, 0, 0}),
                         B({a.CPo[0], a.CPo[1], a.CPo[2], a.O[0], a.O[1], a.O[2], a.O[3], a.O[4]}),
                         B({a.O[5], a.O[6], a.O[7], a.O[8], 0, 0, 0, 0})}));
        make_ecc_256_ECC2(got, d256.data());
        // Inverts a single 0/1 parity. The literal zeros in the lists below are not passed through
        // it, which is why a zero 256-byte block gives 7F F7 FF and not three bytes of FF.
        auto n = [](int v) { return v ^ 1; };
        EXPECT_EQ(Bytes(got, got + 3), (Bytes{B({n(h.E[1]), n(h.E[2]), n(h.E[3]), n(h.E[4]),
                                                 n(h.E[5]), n(h.E[6]), n(h.E[7]), 0}),
                                              B({n(h.O[5]), n(h.O[6]), n(h.O[7]), 0, n(h.CPe[0]),
                                                 n(h.CPe[1]), n(h.CPe[2]), n(h.E[0])}),
                                              B({n(h.CPo[0]), n(h.CPo[1]), n(h.CPo[2]), n(h.O[0]),
                                                 n(h.O[1]), n(h.O[2]), n(h.O[3]), n(h.O[4])})}));
        make_ecc_8_ECC2(got, d8.data());
        EXPECT_EQ(Bytes(got, got + 2), (Bytes{B({n(e.CPe[0]), n(e.CPe[1]), n(e.CPe[2]), n(e.E[0]),
                                                 n(e.E[1]), n(e.E[2]), n(e.E[3]), 0}),
                                              B({n(e.CPo[0]), n(e.CPo[1]), n(e.CPo[2]), n(e.O[0]),
                                                 n(e.O[1]), n(e.O[2]), n(e.O[3]), 0})}));
        // Indexes 0..7 never have bit 3 set, so this parity is always 0 and its inverted place,
        // bit 6 of the second byte, is always 1. E[3] in turn is the parity of all eight bytes.
        EXPECT_EQ(e.O[3], 0);
    }
}

TEST(HammingFamily, DclEccGenerateFollowsItsSteps) {
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const Bytes d = ecctest::Random(512, seed);
        // Starting from ones builds the inversion in: a block without odd-parity bytes leaves A
        // and N at all ones.
        uint32_t P = 0xFF, A = 0xFFFFFFFFu, N = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < d.size(); ++i) {
            P ^= column_parity_table[d[i]] >> 2;  // CP0..CP5 in bits 0..5
            // A collects the indexes of odd-parity bytes and N their complements, so bit j of A
            // follows index bit j set and bit j of N index bit j clear.
            if (__builtin_parity(d[i])) A ^= i, N ^= ~i;
        }
        uint32_t want = P & 0x3F;
        // Six column bits and thirteen pairs fill the word exactly: j = 12 lands in bits 30 and
        // 31. In 512 bytes the index bits from 9 up are never set, so their A bits stay 1.
        for (int j = 0; j <= 12; ++j)
            want |= ((N >> j) & 1u) << (6 + 2 * j) | ((A >> j) & 1u) << (7 + 2 * j);
        EXPECT_EQ(DclEccGenerate(d.data(), 512), want);
    }
}

}  // namespace
