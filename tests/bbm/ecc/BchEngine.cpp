// The BCH engine: its table form against the bit-serial reference for every
// named code and every feed order and packing, messages fed in pieces, the
// codes it refuses, and the shift-register forms the layouts describe.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alg/include/ProgAPI.h"
#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodeParams.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/BchImx.h"
#include "sim/host/SimHost.h"
#include "tests/bbm/ecc/EccTestData.h"
#include "alg/include/ResultCodes.h"

using namespace ecctest;
using ecc::BchCode;
using ecc::BchSpec;
using Buf = std::vector<uint8_t>;

namespace {

// Labels a failing case with the full spec, so that one combination out of a long sweep can be
// rebuilt from the message alone. snprintf cuts the text at the buffer size rather than running
// past it.
std::string Name(const BchSpec& s) {
    char b[160];
    snprintf(b, sizeof b, "m %d poly %X t %d bytes %d feed %u pack %u check %d extra %X tail %d",
             s.m, s.poly, s.t, s.data_bytes, s.feed, s.pack, s.check_bytes, s.extra_factor,
             s.tail_zero_bits);
    return b;
}

// Table form and reference over the first n bytes of data.
void ExpectSame(const BchCode& c, const Buf& data, size_t n) {
    // Both buffers have one spare byte at the end, and 0xEE fills everything beforehand. A byte
    // that one encoder leaves unwritten and the other sets therefore shows up as a difference.
    Buf fast(size_t(c.CheckBytes()) + 1, 0xEE), ref(size_t(c.CheckBytes()) + 1, 0xEE);
    // ASSERT in a helper leaves the helper but not the calling test, so a sweep goes on with its
    // next case after a refusal here.
    ASSERT_TRUE(c.Encode(data.data(), n, fast.data()));
    ASSERT_TRUE(ecc::BchReferenceEncode(c.Spec(), data.data(), n, ref.data()));
    EXPECT_EQ(fast, ref) << Name(c.Spec()) << " n " << n;
    // The comparison above takes in the spare byte too, but it would pass if both encoders overran
    // with the same value. Pinning it to 0xEE closes that gap for both.
    EXPECT_EQ(fast.back(), 0xEE);
}

}  // namespace

TEST(BchEngine, EveryNamedCodeEqualsTheReferenceOnRandomData) {
    size_t count = 0;
    const ecc::BchNamedCode* codes = ecc::BchNamedCodes(&count);
    // The table has to hold as many rows as the enum has ids, and the check of id against i in the
    // loop holds it to enum order. A new code put in the wrong place fails here before any parity
    // is compared.
    ASSERT_EQ(count, size_t(ecc::BchCodeId::kCount));
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(codes[i].name);
        EXPECT_EQ(codes[i].id, ecc::BchCodeId(i));
        const BchCode& c = ecc::BchCodeGet(codes[i].id);
        ASSERT_TRUE(c.Ok()) << c.Error();
        const size_t len = size_t(codes[i].spec.data_bytes);
        // The seed does two jobs: 100 * i + seed gives each code its own data, and seed * 3
        // shortens the message by 3, 6 and 9 bytes. The subtraction is unsigned, so a named code
        // needs at least 9 data bytes or the length would wrap.
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            const Buf d = Random(len, uint32_t(100 * i + seed));
            ExpectSame(c, d, len);
            ExpectSame(c, d, len - seed * 3);  // shorter messages as well
        }
    }
}

// Every feed order and packing, over fields from GF(2^5) to GF(2^16), with
// generators of every remainder width class (below 8, 64 and above).
TEST(BchEngine, EveryFeedAndPackingEqualsTheReference) {
    // The first row fills its code to the last bit: 2 bytes are 16 bits, plus 10 check bits and 5
    // tail bits make 31 = 2^5 - 1. In the 43-bit row, 14 x 3 = 42 and the extra factor x + 1 adds
    // one more degree.
    const BchSpec fields[] = {
        {5, 0x25, 2, 2, 0, 0, 0, 0, 5},        // r = 10 in a 31-bit code
        {13, 0x201B, 8, 100},                  // r = 104
        {14, 0x402B, 3, 77, 0, 0, 0, 0x3, 3},  // r = 43, extra factor, tail bits
        {16, 0x1100B, 5, 60},                  // r = 80
        {14, 0x402B, 40, 300},                 // r = 560
    };
    std::mt19937 gen(7);
    for (BchSpec s : fields) {
        // Feed is a set of flag bits. The values 3 and 7, where both low bits are set, are left
        // out of the sweep, and 8 is among the specs refused further down.
        for (uint32_t feed : {0u, 1u, 2u, 4u, 5u, 6u}) {
            // Runs through all 32 combinations of the five low packing bits; the refusal test
            // covers a bit beyond them, 64.
            for (uint32_t pack = 0; pack < 32; ++pack) {
                s.feed = feed;
                s.pack = pack;
                std::vector<uint8_t> g;
                // The generator is needed first because the size of the check field follows from
                // its degree. It comes back as one byte per coefficient, so the degree is the size
                // less one.
                ASSERT_TRUE(ecc::BchGenerator(s.m, s.poly, s.t, s.extra_factor, &g, nullptr));
                const int r = int(g.size()) - 1;
                // Rounds the check bits up to whole bytes and then to an even count, since a
                // packing that swaps 16-bit units refuses an odd field. Odd pack values add two
                // bytes so that padding is exercised. For r = 43 that is 6 bytes, or 8 with
                // padding; for r = 104 it is 14 or 16.
                s.check_bytes =
                    ((r + 7) / 8 + 1) / 2 * 2 + 2 * int(pack & 1);  // even, some padding
                const BchCode c(s);
                ASSERT_TRUE(c.Ok()) << Name(s) << ": " << c.Error();
                Buf d(size_t(s.data_bytes));
                for (auto& b : d) b = uint8_t(gen());
                ExpectSame(c, d, d.size());
                // One byte less turns the even lengths odd and the odd one even, so the feeds that
                // work on 16-bit units also meet a message that ends in half a unit.
                ExpectSame(c, d, d.size() - 1);
            }
        }
    }
}

TEST(BchEngine, PiecesGiveTheBytesOfOneCall) {
    const BchSpec specs[] = {
        {13, 0x201B, 8, 1000, ecc::kBchFeedMsbFirst, ecc::kBchPackLeft, 0, 0, 7},
        {14, 0x402B, 18, 1000, ecc::kBchFeedLsbFirst | ecc::kBchFeedInvert, ecc::kBchPackLsbFirst},
        {13, 0x201B, 4, 1000, ecc::kBchFeedWord16, ecc::kBchPackRight | ecc::kBchPackReflect, 8},
    };
    std::mt19937 gen(3);
    for (const BchSpec& s : specs) {
        const BchCode c(s);
        ASSERT_TRUE(c.Ok());
        const Buf d = Random(1000, 9);
        Buf whole(size_t(c.CheckBytes())), parts(size_t(c.CheckBytes()));
        // The call without a length encodes the full 1000 data bytes of the spec and accounts for
        // its tail zero bits itself. This is the answer that the pieces have to reach.
        c.Encode(d.data(), whole.data());
        // The generator runs on from round to round, so each round cuts the same message at
        // different places.
        for (int round = 0; round < 5; ++round) {
            BchCode::Reg reg;
            c.Start(reg);
            size_t at = 0;
            while (at < d.size()) {
                size_t n = std::min<size_t>(gen() % 40 + 1, d.size() - at);
                // A 16-bit feed must not have a pair split between two calls, so pieces are cut to
                // even sizes. A piece of 1 becomes 0 and is raised to 2 below; that stays inside
                // the data because 1000 is even and every earlier piece was even too.
                if (s.feed & ecc::kBchFeedWord16) n &= ~size_t(1);
                if (n == 0) n = 2;
                c.Feed(reg, d.data() + at, n);
                at += n;
            }
            // A caller who feeds in pieces supplies the tail zero bits before Finish. They go in
            // as groups of at most three, so 7 bits become 3, 3 and 1, which also tests bit counts
            // below a byte. Without them the register would stop 7 steps short of the one-call
            // result.
            for (int z = s.tail_zero_bits; z > 0; z -= 3) c.FeedBits(reg, 0, z < 3 ? z : 3);
            c.Finish(reg, parts.data());
            EXPECT_EQ(parts, whole) << Name(s) << " round " << round;
        }
    }
}

TEST(BchEngine, RefusesSpecsThatStateNoCode) {
    struct Bad {
        BchSpec spec;
        const char* says;
    };
    // Rows are built to break one rule while keeping the others. For example, 0x2001 has degree 13
    // and a constant term, so the test for a primitive polynomial is what must catch it, and 1011
    // bytes with 104 check bits come to 8192, one bit over. A null text marks the row that must be
    // accepted, so that the limits are not drawn too tight.
    const Bad bad[] = {
        {{4, 0x13, 1, 1}, "m = 4"},
        {{17, 0x20009, 1, 1}, "m = 17"},
        {{13, 0x201B, 0, 512}, "t = 0"},
        {{13, 0x201B, -2, 512}, "t = -2"},
        {{13, 0x201B, 8, 1011}, "exceeds the code length"},                 // 8088 + 104 > 8191
        {{13, 0x201B, 4, 1017, 0, 0, 0, 0, 4}, "exceeds the code length"},  // 8140 + 52
        {{15, 0x8003, 16, 2080, 0, 0, 0, 0x3, 0}, nullptr},    // fits: 16640 + 241 <= 32767
        {{13, 0x2001, 4, 512}, "not a primitive polynomial"},  // x^13 + 1
        {{14, 0x201B, 4, 512}, "degree 14"},
        {{13, 0x201A, 4, 512}, "constant term"},
        {{13, 0x201B, 8, 512, 0, 0, 12}, "cannot hold"},
        {{13, 0x201B, 4, 512, 0, ecc::kBchPackSwap16, 7}, "even number"},
        {{13, 0x201B, 4, 512, 8}, "feed order"},
        {{13, 0x201B, 4, 512, 0, 64}, "packing"},
        {{16, 0x1100B, 100, 10}, "exceeds 1024 check bits"},
        {{13, 0x201B, 4096, 10}, "too large"},
        {{13, 0x201B, 4, -1}, "negative"},
    };
    const Buf data(4096, 0x5A);
    for (const Bad& b : bad) {
        const BchCode c(b.spec);
        if (!b.says) {
            EXPECT_TRUE(c.Ok()) << c.Error();
            continue;
        }
        SCOPED_TRACE(Name(b.spec));
        EXPECT_FALSE(c.Ok());
        EXPECT_NE(c.Error().find(b.says), std::string::npos) << c.Error();
        Buf out(64, 0xEE);
        EXPECT_FALSE(c.Encode(data.data(), out.data()));
        std::string why;
        // The reference is given length 0, so the refusal has to come from the spec and not from
        // the message. It must give the same words as the table form, which holds both to one set
        // of rules.
        EXPECT_FALSE(ecc::BchReferenceEncode(b.spec, data.data(), 0, out.data(), &why));
        EXPECT_EQ(why, c.Error());
        EXPECT_EQ(out, Buf(64, 0xEE)) << "a refused code writes nothing";
    }
    // A message longer than the code's data bytes is refused too.
    const BchCode c({13, 0x201B, 8, 512});
    // Here the spec itself is good, with 8 x 13 = 104 check bits in 13 bytes, and just the length
    // of 513 is at fault. The output must stay untouched in this case as well.
    Buf out(13, 0xEE);
    EXPECT_FALSE(c.Encode(data.data(), 513, out.data()));
    EXPECT_EQ(out, Buf(13, 0xEE));
}

// The literal shift-register form of the reflected sector code: the
// reversed sector shifted right 4096 times, the 13 reflected generator bytes
// XORed in at bytes 499..511 whenever a one falls out.
TEST(BchEngine, ReflectedSectorRegisterForm) {
    // These are the low 104 coefficients of the generator, lowest degree first from the top bit of
    // each byte: 0xC4 = 11000100 says 1 + x + x^5. The x^104 term is not stored, as it stands for
    // the bit that has just fallen out.
    const uint8_t kG[13] = {0xC4, 0xDF, 0x23, 0xA3, 0x82, 0xE1, 0xC8,
                            0x30, 0xDE, 0x07, 0x28, 0x9F, 0xA8};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const Buf rev = Random(512, seed);
        Buf buf = rev;
        // One step per data bit, 512 x 8 = 4096. After the last step all the data has left the
        // buffer and bytes 499..511 hold the remainder.
        for (int step = 0; step < 4096; ++step) {
            // The outgoing bit has to be read before the shift destroys it. The byte loop then
            // runs downward from 511, so that each byte borrows the low bit of a neighbour that
            // has not been shifted yet.
            const int out = buf[511] & 1;
            for (int j = 511; j > 0; --j)
                buf[size_t(j)] = uint8_t((buf[size_t(j)] >> 1) | (buf[size_t(j - 1)] << 7));
            buf[0] >>= 1;
            if (out)
                for (int i = 0; i < 13; ++i) buf[size_t(499 + i)] ^= kG[i];
        }
        Buf want(13), got(13);
        // The register is read out from its far end, byte 511 first, to match the byte order of
        // the routine.
        for (int q = 0; q < 13; ++q) want[size_t(q)] = buf[size_t(511 - q)];
        CalculateECC_IP8855E(rev.data(), got.data());
        EXPECT_EQ(got, want) << seed;
    }
}

// The 52-bit register of the 0x25AF code, shifted toward bit 0, stored as
// two little-endian words.
TEST(BchEngine, IceraRegisterForm) {
    for (int len : {528, 520, 13, 2000}) {
        // Four spare bytes follow the message because the code runs over whole 32-bit words: a
        // length of 13 is rounded up to 16, and the three extra bytes are read and encoded too.
        const Buf d = Random(size_t(len) + 4, uint32_t(len));
        const int bytes = (len + 3) / 4 * 4;
        // A 52-bit parity leaves 8191 - 52 = 8139 message bits. Of the lengths here just 2000
        // bytes, or 16000 bits, reach that limit, and the bits beyond it do not enter the
        // register.
        const int bits = std::min(8 * bytes, 8139);
        uint64_t reg = 0;
        for (int n = 0; n < bits; ++n) {
            const uint64_t f = (reg ^ (d[size_t(n / 8)] >> (n % 8))) & 1u;
            reg >>= 1;
            // The mask is the generator 0x1000061B19E2E9 without its x^52 term, mirrored across 52
            // bits: the low digits 2E9 turn into the leading 974. The mirroring goes with a
            // register that shifts toward bit 0.
            if (f) reg ^= 0x974798D860000ull;
        }
        Buf want(8), got(8);
        for (int i = 0; i < 8; ++i) want[size_t(i)] = uint8_t(reg >> (8 * i));
        ICERA_CalculateParity(d.data(), len, got.data());
        EXPECT_EQ(got, want) << len;
    }
}

// The bit-serial encoder with stored generators against the table form, for
// every t of both fields.
TEST(BchEngine, StoredGeneratorEncoderEqualsTheTableForm) {
    const Buf d = Random(512, 77);
    for (int field = 0; field < 2; ++field) {
        const int m = 13 + field;
        for (int t = 2; t <= 40; t += 2) {
            SCOPED_TRACE("m " + std::to_string(m) + " t " + std::to_string(t));
            // These three calls share global state and work in this order only: the first loads
            // genpol, size_genpol and msg_swap, the division leaves its remainder in rmd, and the
            // writer packs rmd into bytes.
            read_swap_inv_data(4096, t, field, d.data());
            ASSERT_EQ(size_genpol, m * t + 1);
            pol_div_xnk(4096, m * t, genpol, msg_swap);
            // The parity is stored in whole 32-bit words: 26 bits take 4 bytes and 104 bits take
            // 16. The engine's code gets the same size, so the padding bytes are compared as well.
            const int n = (m * t + 31) / 32 * 4;
            Buf a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            swap_inv_write_data(t, m * t, rmd, a.data());
            const BchCode c({m, field ? 0x402Bu : 0x201Bu, t, 512, ecc::kBchFeedLsbFirst,
                             ecc::kBchPackLsbFirst, n});
            c.Encode(d.data(), b.data());
            EXPECT_EQ(a, b);
        }
    }
    // size_genpol still holds 14 x 40 + 1 = 561 from the last round above, so reading 0 shows that
    // the rejected call cleared it and left no old generator to divide by.
    read_swap_inv_data(4096, 5, 0, d.data());
    EXPECT_EQ(size_genpol, 0) << "odd t is rejected";
    read_swap_inv_data(4096, 4, 2, d.data());
    EXPECT_EQ(size_genpol, 0) << "a third field is rejected";
    read_swap_inv_data(8193, 4, 0, d.data());
    EXPECT_EQ(size_genpol, 0) << "more bits than the message store holds";
}

// The one-bit-per-byte BCH-18 form gives the packed form's parity.
TEST(BchEngine, BitArrayEncoderEqualsThePackedForm) {
    const Buf d = Random(1024, 18);
    std::vector<uint8_t> bits(8192);
    data_expand_to_bit(d.data(), bits.data(), 1024);
    std::vector<char> msg(bits.begin(), bits.end()), code(8448, 0);
    // The code word has 8192 message bits and 252 = 18 x 14 parity bits, 8444 in all. The array
    // has 8448 entries so that it packs into 1056 whole bytes; its last four keep their initial 0
    // and fill up the final parity byte.
    ASSERT_EQ(bch_encoder(code.data(), msg.data(), 8192, 8444), 0);
    Buf packed(1056), parity(32);
    data_contract_to_byte(reinterpret_cast<const uint8_t*>(code.data()), packed.data(), 1056);
    EXPECT_EQ(Buf(packed.begin(), packed.begin() + 1024), d);
    Buf copy = d;
    Ecc_bch_1kIn_Out32Byte(copy.data(), parity.data());
    EXPECT_EQ(Buf(packed.begin() + 1024, packed.end()), parity);
    // The routine takes a pointer it could write through, so the test hands it a copy and checks
    // that the data comes back unchanged.
    EXPECT_EQ(copy, d);
    // t = 30: n - k must be 420.
    std::vector<char> code30(8192 + 420);
    // The flag picks the generator and with it the one parity length that fits: 1 wants 420 = 30 x
    // 14 bits and 0 wants 252. A length that belongs to the other generator, or is one bit short,
    // gives -1.
    EXPECT_EQ(bch_encoder(code30.data(), msg.data(), 1, 8192, 8192 + 420), 0);
    EXPECT_EQ(bch_encoder(code30.data(), msg.data(), 1, 8192, 8192 + 252), -1);
    EXPECT_EQ(bch_encoder(code.data(), msg.data(), 0, 8192, 8192 + 251), -1);

    // The protected page: parity of each half behind it.
    Buf page = Random(2112, 5), want = page;
    // The page is rebuilt in place. The second half moves up 32 bytes to make room for the first
    // parity, and since its old and new places overlap, a wrong copy order would damage it; the
    // saved page in want shows this. The last 64 input bytes are overwritten.
    GenEccReConstruct(page.data());
    Buf p0(32), p1(32);
    Ecc_bch_1kIn_Out32Byte(want.data(), p0.data());
    Ecc_bch_1kIn_Out32Byte(want.data() + 1024, p1.data());
    EXPECT_EQ(Buf(page.begin(), page.begin() + 1024), Buf(want.begin(), want.begin() + 1024));
    EXPECT_EQ(Buf(page.begin() + 1024, page.begin() + 1056), p0);
    EXPECT_EQ(Buf(page.begin() + 1056, page.begin() + 2080),
              Buf(want.begin() + 1024, want.begin() + 2048));
    EXPECT_EQ(Buf(page.begin() + 2080, page.end()), p1);
}

// The byte-table walk of a record that carries its own copy of the table
// gives the engine's bytes.
TEST(BchEngine, CodeParamsTableWalkEqualsTheEngine) {
    codeparams rec;
    initialize_BCH(&rec);
    // The table has 256 rows of 13 bytes, one for each byte value. Copying the record copies just
    // the pointer, so the copy is pointed at the vector, which has to live as long as the copy is
    // in use.
    const std::vector<uint8_t> lut(rec.encode_lut, rec.encode_lut + 256 * 13);
    codeparams copy = rec;
    copy.encode_lut = lut.data();
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const Buf d = Random(512, seed);
        Buf a(13), b(13);
        bch_compute_checks(&rec, d.data(), a.data());
        bch_compute_checks(&copy, d.data(), b.data());
        EXPECT_EQ(a, b);
    }
}

TEST(BchEngine, ImxCodecRefusesOtherEccLengthsThroughTheHost) {
    sim::SimHost host;
    BCH_ECC_IMX codec(&host);
    const Buf d(512, 0);
    Buf ecc(32, 0xEE);
    try {
        // The codec takes 13 and 26 check bytes elsewhere in these tests; 14 has to raise through
        // the host. ADD_FAILURE is reached only if the call returns normally.
        codec.BCHx_ECCx(d.data(), 512, 14, ecc.data());
        ADD_FAILURE() << "no error raised";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "init_bch failed!.");
        EXPECT_EQ(e.file, "BCH_ECC_iMX");
    }
    EXPECT_EQ(ecc, Buf(32, 0xEE));

    // Compared with the working record of the vector tests, the second entry 16 and the matching
    // 208 = 13 x 16 are both zero here, so initialisation has to raise.
    bch_imx_cntl cntl{{13, 0, 8, 15, 8191, 8191, 0, 16, 10}};  // t = 0
    BCH_IMX_6_28 bad(&cntl, &host);
    EXPECT_THROW(bad.init_bch_imx6_28(), ProgAPIError);
}

// Lengths the layouts never pass: nothing written, nothing read past the
// buffer.
TEST(BchEngine, NamedRoutinesWriteNothingForLengthsOutsideTheirCode) {
    const Buf d(2048, 0x33);
    Buf out(16, 0xEE);
    // None of these calls may write, so they share one output buffer and a single check after them
    // covers all of them. CalcBCH4ECC7 counts its length in bits, the others in bytes.
    Ecc_13B_BCH(d.data(), out.data(), 1011);
    Ecc_13B_BCH(d.data(), out.data(), -1);
    enc_reg(513, d.data(), out.data());
    CalculateECC_L5000(d.data(), 521, out.data());
    CalcBCH4ECC7(8193, d.data(), out.data());
    EXPECT_EQ(out, Buf(16, 0xEE));
    EXPECT_EQ(bch_ecc(d.data(), 511, out.data(), 13, 8), -1);
    EXPECT_EQ(out, Buf(16, 0xEE));
    // BCH_4bits_m13 with a 7-byte field clears all seven, writes three pairs.
    Buf full(8), short7(7, 0xEE);
    BCH_4bits_m13(d.data(), full.data(), 512, 8);
    BCH_4bits_m13(d.data(), short7.data(), 513, 7);
    // The run with 513 bytes has to give the first six bytes of the 512-byte run, so an odd last
    // data byte does not enter the code.
    EXPECT_EQ(Buf(short7.begin(), short7.begin() + 6), Buf(full.begin(), full.begin() + 6));
    EXPECT_EQ(short7[6], 0);
}

// The 32-bit word form of the i.MX codec: every 4-byte group reversed, each
// group read big-endian and bit-reversed, a 32-bit step through four tables
// of remainders held left-justified in 32-bit words, the register stored
// big-endian and every byte bit-reversed. It gives the engine's bytes.
TEST(BchEngine, ImxWordFormEqualsTheEngine) {
    for (int t : {8, 16}) {
        std::vector<uint8_t> g;
        ASSERT_TRUE(ecc::BchGenerator(13, 0x201B, t, 0, &g, nullptr));
        const int r = int(g.size()) - 1, w = (r + 31) / 32, nbytes = (r + 7) / 8;
        // x^(r + q) mod g for q = 0..31, left-justified.
        std::vector<std::vector<uint32_t>> xq(32, std::vector<uint32_t>(size_t(w), 0));
        // The low part of the generator equals x^r mod g. Coefficient c lands r - 1 - c places
        // from the left: with r = 104, c = 103 is the top bit of word 0, and c = 0 is bit 24 of
        // word 3.
        for (int c = 0; c < r; ++c)
            if (g[size_t(c)]) xq[0][size_t((r - 1 - c) / 32)] |= 1u << (31 - (r - 1 - c) % 32);
        for (int q = 1; q < 32; ++q) {
            std::vector<uint32_t> v = xq[size_t(q - 1)];
            // Each remainder is the previous one times x. The top bit has to be saved before the
            // shift, since a one leaving there is x^r and is folded back in by XORing the first
            // remainder.
            const bool top = v[0] >> 31;
            for (int k = 0; k < w; ++k)
                v[size_t(k)] = (v[size_t(k)] << 1) | (k + 1 < w ? v[size_t(k + 1)] >> 31 : 0);
            if (top)
                for (int k = 0; k < w; ++k) v[size_t(k)] ^= xq[0][size_t(k)];
            xq[size_t(q)] = v;
        }
        // Four tables, one for each byte position in the 32-bit step, with w words per entry. An
        // entry is the XOR of the remainders for the set bits of its index, which works because
        // the division is linear.
        std::vector<uint32_t> tab(size_t(4) * 256 * size_t(w), 0);
        for (int b = 0; b < 4; ++b)
            for (int i = 0; i < 256; ++i)
                for (int bit = 0; bit < 8; ++bit)
                    if ((i >> bit) & 1)
                        for (int k = 0; k < w; ++k)
                            tab[(size_t(b) * 256 + size_t(i)) * size_t(w) + size_t(k)] ^=
                                xq[size_t(8 * b + bit)][size_t(k)];
        for (size_t len : {512u, 524u, 100u}) {
            const Buf d = Random(len, uint32_t(len + t));
            std::vector<uint32_t> reg(size_t(w), 0);
            for (size_t at = 0; at < len; at += 4) {
                // Loading with d[at] as the low byte and then reversing all 32 bits puts bit 0 of
                // the first byte at bit 31. That is the highest power, so the bits enter in the
                // order of a byte-wise feed that starts at bit 0.
                const uint32_t e = (uint32_t(d[at + 3]) << 24) | (uint32_t(d[at + 2]) << 16) |
                                   (uint32_t(d[at + 1]) << 8) | d[at];
                uint32_t x = 0;
                for (int bit = 0; bit < 32; ++bit) x |= ((e >> bit) & 1u) << (31 - bit);
                // The top register word leaves in this step, so it joins the data before the
                // lookup. The other words move up one place below, and the four table entries
                // bring the 32 departing bits back in reduced form.
                x ^= reg[0];
                std::vector<uint32_t> next(size_t(w), 0);
                for (int k = 0; k < w; ++k) {
                    uint32_t v = k + 1 < w ? reg[size_t(k + 1)] : 0;
                    for (int b = 0; b < 4; ++b)
                        v ^= tab[(size_t(b) * 256 + ((x >> (8 * b)) & 0xFFu)) * size_t(w) +
                                 size_t(k)];
                    next[size_t(k)] = v;
                }
                reg = next;
            }
            Buf want(static_cast<size_t>(nbytes)), got(static_cast<size_t>(nbytes));
            for (int i = 0; i < nbytes; ++i) {
                // Takes the register bytes from the top down: i = 5 is word 1 shifted right by 16.
                // The bit reversal that follows matches the output order of the codec.
                const uint8_t b = uint8_t(reg[size_t(i / 4)] >> (24 - 8 * (i % 4)));
                uint8_t rev = 0;
                for (int bit = 0; bit < 8; ++bit)
                    rev = uint8_t(rev | (((b >> bit) & 1) << (7 - bit)));
                want[size_t(i)] = rev;
            }
            BCH_ECC_IMX codec(nullptr);
            codec.BCHx_ECCx(d.data(), unsigned(len), unsigned(nbytes), got.data());
            EXPECT_EQ(got, want) << "t " << t << " len " << len;
        }
    }
}
