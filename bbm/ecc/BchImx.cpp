// The i.MX BCH codecs on the engine.
#include "bbm/ecc/BchImx.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "alg/include/ProgAPI.h"
#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "lm/LM_Phapi.h"
#include "lm/ModuleStatics.h"

namespace {

// A chunk of any length through a code's feed order and packing.
void EncodeAny(const ecc::BchCode& c, const uint8_t* data, size_t n, uint8_t* out) {
    ecc::BchCode::Reg reg;
    c.Start(reg);
    c.Feed(reg, data, n);
    c.Finish(reg, out);
}

}  // namespace

BCH_ECC_IMX::BCH_ECC_IMX(FlashProgAPI* api) : m_api_p(api) {}
BCH_ECC_IMX::~BCH_ECC_IMX() = default;

void BCH_ECC_IMX::BCHx_ECCx(const unsigned char* data, unsigned int nbytes, unsigned int ecclen,
                            unsigned char* ecc) {
    // The code's 13 t parity bits fix the length: t = 8 gives 104 bits or 13 bytes, t = 16 gives
    // 208 bits or 26 bytes, so ecclen alone selects the code.
    if (ecclen != 13 && ecclen != 26) {
        if (m_api_p)
            m_api_p->ErrorRaise(host_error::kSetting, __LINE__, "BCH_ECC_iMX", "init_bch failed!.");
        return;
    }
    const ecc::BchCode& c =
        ecc::BchCodeGet(ecclen == 13 ? ecc::BchCodeId::kImxT8 : ecc::BchCodeId::kImxT16);
    EncodeAny(c, data, nbytes, ecc);
}

BCH_IMX_6_28::BCH_IMX_6_28(const bch_imx_cntl* cntl, FlashProgAPI* api)
    : m_iFieldBits(cntl->word[0]), m_iMaxErrors(cntl->word[1]), m_api_p(api) {}

BCH_IMX_6_28::~BCH_IMX_6_28() { release_buffer_bch_imx6_28(); }

int BCH_IMX_6_28::init_bch_imx6_28() {
    // A code word has at most 2^13 - 1 = 8191 bits, of which 13 t are parity. For t = 16 that
    // leaves 7983 bits, so 997 whole data bytes.
    const int max_bytes = m_iFieldBits == 13 ? (8191 - 13 * m_iMaxErrors) / 8 : 0;
    std::unique_ptr<ecc::BchCode> c(new ecc::BchCode(
        {13, 0x201B, m_iMaxErrors, max_bytes, ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst}));
    if (m_iFieldBits != 13 || !c->Ok()) {
        const std::string why = m_iFieldBits != 13 ? "BCH: only GF(2^13) is held" : c->Error();
        if (m_api_p) m_api_p->ErrorRaise(host_error::kSetting, __LINE__, "BCHimx6_28", why.c_str());
        return 0;
    }
    // The member changes only after the checks, so a failed build leaves a code that was already
    // held in place.
    m_code = std::move(c);
    return 1;
}

void BCH_IMX_6_28::BCH_16bits_m13(const unsigned char* data, unsigned char* ecc, int flag) {
    // The code is built on first use and again after a release. When the build fails, ecc is left
    // unwritten.
    if (!m_code && init_bch_imx6_28() != 1) return;
    // With flag 0 the ten bytes in front of data must be readable, since the chunk starts at data
    // - 10.
    if (flag == 0)
        EncodeAny(*m_code, data - 10, 522, ecc);
    else
        EncodeAny(*m_code, data, 512, ecc);
}

void BCH_IMX_6_28::release_buffer_bch_imx6_28() { m_code.reset(); }

// ---- The encoder with stored generators --------------------------------------

int genpol[561];
// 560 = 14 x 40 is the parity length of the largest code, GF(2^14) with t = 40. genpol has one
// entry more for the leading coefficient.
int rmd[560];
int msg_swap[8192];
int size_genpol;

namespace {

void ResetStringEncoder() {
    std::memset(genpol, 0, sizeof genpol);
    std::memset(rmd, 0, sizeof rmd);
    std::memset(msg_swap, 0, sizeof msg_swap);
    size_genpol = 0;
}
ModuleStaticReset g_resetStringEncoder(&ResetStringEncoder);

// g(x) of field f (0, 1) and even t, derived once.
const std::vector<uint8_t>& StoredGenerator(int field, int t) {
    // The lock covers both the empty test and the derivation, so each generator is derived by one
    // thread. The returned reference stays valid because a filled slot is not changed again.
    static std::mutex lock;
    static std::vector<uint8_t> gens[2][20];
    std::lock_guard<std::mutex> hold(lock);
    // Even t from 2 to 40 maps to slots 0 to 19. The caller must have checked t and field, as
    // nothing is checked here.
    std::vector<uint8_t>& g = gens[field][t / 2 - 1];
    if (g.empty()) {
        if (field == 0)
            ecc::BchGenerator(13, 0x201B, t, 0, &g, nullptr);
        else
            ecc::BchGenerator(14, 0x402B, t, 0, &g, nullptr);
    }
    return g;
}

}  // namespace

void read_swap_inv_data(int nbits, int t, int field, const unsigned char* data) {
    if (t < 2 || t > 40 || (t & 1)) {
        dbgprintf(
            "Usage error: <max errors> can be "
            "2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32,34,36,38,40\n");
        size_genpol = 0;
        return;
    }
    if (field != 0 && field != 1) {
        dbgprintf("Only GF13 or GF14 is supported\n");
        size_genpol = 0;
        return;
    }
    if (nbits < 0 || nbits > int(sizeof msg_swap / sizeof msg_swap[0])) {
        size_genpol = 0;
        return;
    }
    // All rejections come before this point, so a refused request changes size_genpol and leaves
    // genpol and msg_swap as they were.
    const std::vector<uint8_t>& g = StoredGenerator(field, t);
    // Entries past the new degree keep what an earlier, longer generator left there, so
    // size_genpol marks how much of genpol counts.
    for (size_t i = 0; i < g.size(); ++i) genpol[i] = g[i];
    size_genpol = static_cast<int>(g.size());
    for (int n = 0; n < nbits; ++n) msg_swap[n] = (data[n / 8] >> (n % 8)) & 1;
}

void pol_div_xnk(int k, int nk, const int* g, const int* msg) {
    if (nk < 1 || nk > int(sizeof rmd / sizeof rmd[0]) || k < 0 || k > 8192) return;
    for (int j = 0; j < nk; ++j) rmd[j] = 0;
    for (int i = 0; i < k; ++i) {
        // The message bit meets the top coefficient, which multiplies the message by x^nk, so no
        // zero bits have to follow it. With g = x^3 + x + 1 and the single bit 1, rmd becomes 1,
        // 1, 0, which is x + 1 = x^3 mod g.
        const int f = (msg[i] & 1) ^ rmd[nk - 1];
        // Running downwards lets each entry read its lower neighbour before that is overwritten.
        // g[nk] is not read but taken as 1.
        for (int j = nk - 1; j >= 1; --j) rmd[j] = rmd[j - 1] ^ (f ? (g[j] & 1) : 0);
        rmd[0] = f ? (g[0] & 1) : 0;
    }
}

void swap_inv_write_data(int t, int nk, const int* r, unsigned char* out) {
    (void)t;
    if (nk < 1 || nk > 560) return;
    // Whole 32-bit words are cleared first, because the loop below only sets bits: nk = 52 gives 8
    // bytes, nk = 252 gives 32.
    const int bytes = (nk + 31) / 32 * 4;
    std::memset(out, 0, size_t(bytes));
    for (int n = 0; n < nk; ++n)
        if (r[nk - 1 - n] & 1)
            out[n / 8] = static_cast<unsigned char>(out[n / 8] | (1u << (n % 8)));
}

void CalcBCH4ECC7(int nbits, const unsigned char* data, unsigned char* ecc) {
    if (nbits < 0 || nbits > 8192) return;
    const ecc::BchCode& c = ecc::BchCodeGet(ecc::BchCodeId::kImxT4);
    ecc::BchCode::Reg reg;
    c.Start(reg);
    c.Feed(reg, data, size_t(nbits / 8));
    if (const int rest = nbits % 8) {
        uint32_t v = 0;
        // Bit 0 of the last byte is sent first and so ends up highest in v: three bits of 0x01
        // give v = 4. Bits above the rest are ignored.
        for (int i = 0; i < rest; ++i) v = (v << 1) | ((data[nbits / 8] >> i) & 1u);
        c.FeedBits(reg, v, rest);
    }
    c.Finish(reg, ecc);
}
