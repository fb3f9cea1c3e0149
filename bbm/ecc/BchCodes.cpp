// The named BCH codes and the routines the schemes call, all on the engine.
#include "bbm/ecc/BchCodes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "bbm/BBMgr_ECC.h"

namespace ecc {

namespace {

constexpr uint32_t kLsb = kBchFeedLsbFirst;
constexpr uint32_t kMsb = kBchFeedMsbFirst;
constexpr uint32_t kMx51Feed = kBchFeedWord16 | kBchFeedInvert;
constexpr uint32_t kMx51Pack = kBchPackLeft | kBchPackSwap16 | kBchPackInvert;

const BchNamedCode kCodes[] = {
    {BchCodeId::kGf13T8Sector, "GF13 t8 512B MSB", {13, 0x201B, 8, 512}},
    {BchCodeId::kMbbsBch4,
     "GF13/0x2E91 t4 512B MSB 8B",
     {13, 0x2E91, 4, 512, kMsb, kBchPackLeft, 8}},
    {BchCodeId::kSkipPartitionTable,
     "GF13 t8 515B LSB reflected",
     {13, 0x201B, 8, 515, kLsb, kBchPackReflect | kBchPackLsbFirst}},
    {BchCodeId::kPocketMory,
     "GF13 t4 (x+1) 512B MSB 7B",
     {13, 0x201B, 4, 512, kMsb, kBchPackLeft, 7, 0x3}},
    {BchCodeId::kGf14T4Sector521, "GF14/0x5803 t4 521B MSB", {14, 0x5803, 4, 521}},
    {BchCodeId::kGf13T8SectorLsb, "GF13 t8 512B LSB", {13, 0x201B, 8, 512, kLsb, kBchPackLsbFirst}},
    {BchCodeId::kIcera4,
     "GF13/0x25AF t4 528B LSB 8B",
     {13, 0x25AF, 4, 528, kLsb, kBchPackLsbFirst, 8}},
    {BchCodeId::kMtkV31, "GF13 t4 520B LSB", {13, 0x201B, 4, 520, kLsb, kBchPackLsbFirst}},
    {BchCodeId::kPxaBootRom,
     "GF15 t16 2080B LSB reflected",
     {15, 0x8003, 16, 2080, kLsb, kBchPackReflect}},
    {BchCodeId::kRba4Bcm,
     "GF13 t4 521B+4 MSB right",
     {13, 0x201B, 4, 521, kMsb, kBchPackRight, 7, 0, 4}},
    {BchCodeId::kBch18,
     "GF14/0x402B t18 1024B LSB",
     {14, 0x402B, 18, 1024, kLsb, kBchPackLsbFirst}},
    {BchCodeId::kGf13T4Msb, "GF13 t4 520B MSB", {13, 0x201B, 4, 520}},
    {BchCodeId::kSns12,
     "GF14/0x4443 t12 1033B LSB",
     {14, 0x4443, 12, 1033, kLsb, kBchPackLsbFirst}},
    {BchCodeId::kBch16, "GF14/0x7303 t16 1024B MSB", {14, 0x7303, 16, 1024}},
    {BchCodeId::kBch12, "GF13 t12 518B MSB", {13, 0x201B, 12, 518}},
    {BchCodeId::kImxT8, "GF13 t8 522B LSB", {13, 0x201B, 8, 522, kLsb, kBchPackLsbFirst}},
    {BchCodeId::kImxT16, "GF13 t16 522B LSB", {13, 0x201B, 16, 522, kLsb, kBchPackLsbFirst}},
    {BchCodeId::kImxT4, "GF13 t4 522B LSB 8B", {13, 0x201B, 4, 522, kLsb, kBchPackLsbFirst, 8}},
    {BchCodeId::kMx51T8,
     "GF13 t8 524B words inverted",
     {13, 0x201B, 8, 524, kMx51Feed, kMx51Pack, 14}},
    {BchCodeId::kMx51T4,
     "GF13 t4 520B words inverted",
     {13, 0x201B, 4, 520, kMx51Feed, kMx51Pack, 8}},
};
static_assert(sizeof kCodes / sizeof kCodes[0] == size_t(BchCodeId::kCount),
              "one table row per code id");

}  // namespace

const BchNamedCode* BchNamedCodes(size_t* count) {
    *count = size_t(BchCodeId::kCount);
    return kCodes;
}

const BchCode& BchCodeGet(BchCodeId id) {
    static std::once_flag once[size_t(BchCodeId::kCount)];
    static std::unique_ptr<BchCode> built[size_t(BchCodeId::kCount)];
    const size_t i = size_t(id);
    std::call_once(once[i], [i] { built[i].reset(new BchCode(kCodes[i].spec)); });
    return *built[i];
}

}  // namespace ecc

using ecc::BchCode;
using ecc::BchCodeGet;
using ecc::BchCodeId;

namespace {

// Start, the bytes, Finish: a message beyond the code's nominal length is
// still divided (the callers that pass one get the remainder they always got).
void EncodeAny(const BchCode& c, const uint8_t* data, size_t n, uint8_t* out) {
    BchCode::Reg reg;
    c.Start(reg);
    c.Feed(reg, data, n);
    c.Finish(reg, out);
}

const BchCode& Bch30() {
    static const BchCode c({14, 0x402B, 30, (16383 - 420) / 8, ecc::kBchFeedMsbFirst});
    return c;
}

}  // namespace

void BCH_4bits_m13(const uint8_t* data, uint8_t* check, int len, int check_len) {
    const BchCode& c = BchCodeGet(BchCodeId::kMbbsBch4);
    if (check_len > 0) std::memset(check, 0, size_t(check_len));
    const int pairs = len > 0 ? len / 2 : 0;
    uint8_t out[8];
    EncodeAny(c, data, size_t(2 * pairs), out);
    const int written = check_len > 0 ? std::min(2 * (check_len / 2), 8) : 0;
    std::memcpy(check, out, size_t(written));
}

int bch_ecc(const uint8_t* data, int data_len, uint8_t* check, int check_len, int t) {
    if (check_len < 0 || check_len > 2048 || t < 1 || t > 40) return -1;
    const int n = 4096 + 8 * check_len;
    const int k = n - 13 * t;
    if (k < 0 || data_len != k / 8) return -1;
    return BRCM_bch(data, check, 13, n, k, t, data_len, check_len);
}

void Ecc_13B_BCH(const uint8_t* data, uint8_t* check, int len) {
    constexpr int kMax = 1010;  // (8191 - 104) / 8
    if (len < 0 || len > kMax) return;
    uint8_t buf[kMax];
    std::memcpy(buf, data, size_t(len));
    for (int i = 0; i + 1 < len && i + 1 < 512; i += 2) std::swap(buf[i], buf[i + 1]);
    if (len >= 515) std::swap(buf[512], buf[514]);
    EncodeAny(BchCodeGet(BchCodeId::kSkipPartitionTable), buf, size_t(len), check);
}

void enc_reg(int len, const uint8_t* data, uint8_t* parity) {
    if (len < 0) return;
    BchCodeGet(BchCodeId::kPocketMory).Encode(data, size_t(len), parity);
}

void enc_mult(uint8_t f, uint8_t* t0, uint8_t* t1, uint8_t* t2, uint8_t* t3, uint8_t* t4,
              uint8_t* t5, uint8_t* t6) {
    const BchCode& c = BchCodeGet(BchCodeId::kPocketMory);
    BchCode::Reg reg;
    c.Start(reg);
    c.FeedBits(reg, f, 8);
    uint8_t row[7];
    c.Finish(reg, row);
    uint8_t* out[7] = {t0, t1, t2, t3, t4, t5, t6};
    for (int i = 0; i < 7; ++i) *out[i] = row[i];
}

void HumaxSectorEcc(const uint8_t* sector, uint8_t* check) {
    static const uint8_t kSpare[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const BchCode& c = BchCodeGet(BchCodeId::kGf14T4Sector521);
    BchCode::Reg reg;
    c.Start(reg);
    c.Feed(reg, sector, 512);
    c.Feed(reg, kSpare, sizeof kSpare);
    c.Finish(reg, check);
}

void CalculateECC_IP8855E(const uint8_t* reversed_sector, uint8_t* check) {
    uint8_t sector[512];
    for (int i = 0; i < 512; ++i) sector[i] = reversed_sector[511 - i];
    BchCodeGet(BchCodeId::kGf13T8SectorLsb).Encode(sector, check);
}

void ICERA_CalculateParity(const uint8_t* data, int len, uint8_t* check) {
    const BchCode& c = BchCodeGet(BchCodeId::kIcera4);
    const int64_t bytes = len > 0 ? (int64_t(len) + 3) / 4 * 4 : 0;
    const int64_t bits = std::min<int64_t>(8 * bytes, 8191 - 52);
    const size_t whole = size_t(bits / 8);
    const int rest = static_cast<int>(bits % 8);
    BchCode::Reg reg;
    c.Start(reg);
    c.Feed(reg, data, whole);
    if (rest) {
        // The first rest bits of the next byte, bit 0 first.
        uint32_t v = 0;
        for (int i = 0; i < rest; ++i) v = (v << 1) | ((data[whole] >> i) & 1u);
        c.FeedBits(reg, v, rest);
    }
    c.Finish(reg, check);
}

void make_ecc_512_4bit_v31(uint8_t* sector) {
    uint8_t out[7];
    BchCodeGet(BchCodeId::kMtkV31).Encode(sector, out);
    std::memcpy(sector + 520, out, 6);
    sector[526] = static_cast<uint8_t>((sector[526] & 0xF0u) | (out[6] & 0x0Fu));
}

void CalBootRomEcc(const uint8_t* data, uint8_t* code) {
    BchCodeGet(BchCodeId::kPxaBootRom).Encode(data, code);
}

int nand_calculate_ecc_BRCM_bch(const uint8_t* msg, uint8_t* ecc, int n, int k, int msg_bytes,
                                int ecc_bytes, int level, int field_order) {
    (void)level;
    (void)field_order;
    return BRCM_bch(msg, ecc, 14, n, k, 4, msg_bytes, ecc_bytes);
}

int RBA4BCM_CalculateECC(const uint8_t* msg, uint8_t* ecc, int n, int k, int t, int msg_bytes,
                         int ecc_bytes) {
    const int level = (t == 8 || t == 12) ? t : 4;
    return BRCM_bch(msg, ecc, 13, n, k, level, msg_bytes, ecc_bytes);
}

void Ecc_bch_1kIn_Out32Byte(uint8_t* data, uint8_t* parity) {
    BchCodeGet(BchCodeId::kBch18).Encode(data, parity);
}

void data_expand_to_bit(const uint8_t* bytes, uint8_t* bits, int count) {
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < 8; ++j) bits[8 * i + j] = (bytes[i] >> j) & 1u;
}

void data_contract_to_byte(const uint8_t* bits, uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        unsigned v = 0;
        for (int j = 0; j < 8; ++j) v |= (bits[8 * i + j] & 1u) << j;
        bytes[i] = static_cast<uint8_t>(v);
    }
}

int bch_encoder(char* code_bits, const char* msg_bits, int mode, int k, int n) {
    // Both generators are over GF(2^14) 0x402B and fed most significant
    // first; the t = 18 one is the table code's, whose feed order FeedBits
    // does not apply.
    const BchCode& c = mode == 0 ? BchCodeGet(BchCodeId::kBch18) : Bch30();
    const int r = c.CheckBits();
    if (k < 0 || n - k != r || k + r > 16383) return -1;
    BchCode::Reg reg;
    c.Start(reg);
    int i = 0;
    for (; i + 32 <= k; i += 32) {
        uint32_t v = 0;
        for (int j = 0; j < 32; ++j) v = (v << 1) | (uint32_t(msg_bits[i + j]) & 1u);
        c.FeedBits(reg, v, 32);
    }
    uint32_t v = 0;
    for (int j = i; j < k; ++j) v = (v << 1) | (uint32_t(msg_bits[j]) & 1u);
    c.FeedBits(reg, v, k - i);
    for (int j = 0; j < k; ++j) code_bits[j] = static_cast<char>(msg_bits[j] & 1);
    for (int q = 0; q < r; ++q)
        code_bits[k + q] = static_cast<char>(c.RemainderBit(reg, r - 1 - q));
    return 0;
}

int bch_encoder(char* code_bits, const char* msg_bits, int k, int n) {
    return bch_encoder(code_bits, msg_bits, 0, k, n);
}

void GenEccReConstruct(uint8_t* page) {
    uint8_t p0[32], p1[32];
    Ecc_bch_1kIn_Out32Byte(page, p0);
    Ecc_bch_1kIn_Out32Byte(page + 1024, p1);
    std::memmove(page + 1056, page + 1024, 1024);
    std::memcpy(page + 1024, p0, 32);
    std::memcpy(page + 2080, p1, 32);
}

int ecc_caculator(const uint8_t* data, int len, uint8_t* parity) {
    if (len < 0 || len > 520) return -1;
    BchCodeGet(BchCodeId::kGf13T4Msb).Encode(data, size_t(len), parity);
    return 0;
}

void CalculateECC_L5000(const uint8_t* data, int n, uint8_t* ecc) {
    if (n < 0 || n > 520) return;
    BchCodeGet(BchCodeId::kGf13T4Msb).Encode(data, size_t(n), ecc);
}

void iGenBch(const uint8_t* data, uint8_t* spare) {
    const BchCode& c = BchCodeGet(BchCodeId::kSns12);
    BchCode::Reg reg;
    c.Start(reg);
    c.Feed(reg, data, 1024);
    c.Feed(reg, spare, 9);
    c.Finish(reg, spare + 9);
}

const uint32_t* G14_12() {
    static const std::vector<uint32_t> g = [] {
        const std::vector<uint8_t>& b = BchCodeGet(BchCodeId::kSns12).Generator();
        return std::vector<uint32_t>(b.begin(), b.end());
    }();
    return g.data();
}

void ECC_Calculate_BCH16(const uint8_t* data, uint8_t* parity) {
    uint8_t out[28];
    BchCodeGet(BchCodeId::kBch16).Encode(data, out);
    for (int i = 0; i < 28; ++i) parity[i] = static_cast<uint8_t>(parity[i] | out[i]);
}

const uint8_t* BCH12::gen_poly_12b() { return BchCodeGet(BchCodeId::kBch12).Generator().data(); }

int BCH12::ToBit(uint16_t value, int bit) { return (value >> bit) & 1; }

void BCH12::encode_ecc_sector(const uint8_t* data, uint8_t* parity) {
    BchCodeGet(BchCodeId::kBch12).Encode(data, parity);
}

void BCH_8bits_m13(const uint8_t* data, uint8_t* ecc, int chunkOffset) {
    const BchCode& c = BchCodeGet(BchCodeId::kImxT8);
    if (chunkOffset == 0)
        c.Encode(data - 10, 522, ecc);
    else
        c.Encode(data, 512, ecc);
}

void ECC_Skip_MX51_14BYTE(const uint8_t* data, uint8_t* ecc) {
    BchCodeGet(BchCodeId::kMx51T8).Encode(data, ecc);
}

void ECC_Skip_iMX51_8BYTE(const uint8_t* data, uint8_t* ecc) {
    BchCodeGet(BchCodeId::kMx51T4).Encode(data, ecc);
}
