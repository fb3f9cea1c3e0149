// The load-module configuration block and the identification block. Both
// are data for the loader; the module itself never reads them.
#include <cstring>

#include "alg/include/BigEndian.h"
#include "lm/entry/LmEntry.h"

uint8_t lm_configuration[LM_CONFIGURATION_SIZE]
    __attribute__((section(".lm_configuration"), used, aligned(4)));
uint8_t algo_signature[ALGO_SIGNATURE_SIZE] __attribute__((section(".algo_signature"), used));

namespace {

// The key lines of the configuration text area, in the loader's order.
const char* const kConfigLines[] = {
    "OSE_LM_IDENTITY=7C0E4B19",
    "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000",
    "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000",
    "OSE_LM_POOL_SIZE=0x8000",
    "OSE_LM_SUPERVISOR_MODE=YES",
    "OSE_LM_MAIN_NAME=7C0E4B19",
    "OSE_LM_MAIN_STACK_SIZE=0x1000",
    "OSE_LM_MAIN_PRIORITY=20",
};

void BuildConfiguration() {
    uint8_t* b = lm_configuration;
    std::memset(b, 0, LM_CONFIGURATION_SIZE);
    PutBE32(b + 0, LM_CONFIGURATION_MAGIC);
    PutBE32(b + 4, LM_CONFIGURATION_TEXT_CAPACITY);
    // The block's own address: the loader's format has a 32-bit word for it,
    // which holds the low 32 bits of the address on this host.
    PutBE32(b + 20, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b)));
    std::memcpy(b + 36, "OSE load module", 15);
    size_t used = 0;
    char* text = reinterpret_cast<char*>(b + LM_CONFIGURATION_TEXT_OFFSET);
    for (const char* line : kConfigLines) {
        size_t n = std::strlen(line);
        std::memcpy(text + used, line, n);
        used += n;
        text[used++] = '\n';
    }
    PutBE32(b + 8, static_cast<uint32_t>(used));
}

// "Mmm dd yyyy" and "hh:mm:ss" of the compiler become "Month d yyyy hh:mm:ss".
size_t FormatBuildDate(char* out, const char* date, const char* time) {
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    static const char kAbbrev[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        if (std::strncmp(date, kAbbrev + 3 * m, 3) == 0) month = m;
    }
    size_t n = 0;
    for (const char* p = kMonths[month]; *p; ++p) out[n++] = *p;
    out[n++] = ' ';
    if (date[4] != ' ') out[n++] = date[4];
    out[n++] = date[5];
    out[n++] = ' ';
    std::memcpy(out + n, date + 7, 4);
    n += 4;
    out[n++] = ' ';
    std::memcpy(out + n, time, 8);
    n += 8;
    return n;
}

// The build's digest for the loader: three FNV-1a lanes over the
// configuration text and the description lines, 22 bytes as hex digits.
void PutSignature(char* out, const uint8_t* desc, size_t descLen) {
    const uint8_t* cfg = lm_configuration + LM_CONFIGURATION_TEXT_OFFSET;
    size_t cfgLen = GetBE32(lm_configuration + 8);
    uint8_t digest[24];
    for (int lane = 0; lane < 3; ++lane) {
        uint64_t h = 0xCBF29CE484222325ull ^ (0x9E3779B97F4A7C15ull * uint64_t(lane + 1));
        for (size_t i = 0; i < cfgLen; ++i) h = (h ^ cfg[i]) * 0x100000001B3ull;
        for (size_t i = 0; i < descLen; ++i) h = (h ^ desc[i]) * 0x100000001B3ull;
        for (int k = 0; k < 8; ++k) digest[lane * 8 + k] = static_cast<uint8_t>(h >> (56 - 8 * k));
    }
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < ALGO_SIGNATURE_DIGITS / 2; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0xF];
    }
}

void BuildSignature() {
    uint8_t* b = algo_signature;
    std::memset(b, 0, ALGO_SIGNATURE_SIZE);
    std::memcpy(b, "Velmora Corporation Algorithm", 29);
    char* text = reinterpret_cast<char*>(b + ALGO_SIGNATURE_TITLE_SIZE);
    size_t n = 0;
    auto put = [&](const char* s) {
        size_t len = std::strlen(s);
        std::memcpy(text + n, s, len);
        n += len;
    };
    put("OS=OSE 4.3.1\n");
    put("Compiler=Diab 4.3F\n");
    put("Builddate=");
    n += FormatBuildDate(text + n, __DATE__, __TIME__);
    put("\n");
    put("Encryption=1\n");
    size_t descLen = n;
    put("Signature=");
    PutSignature(text + n, b + ALGO_SIGNATURE_TITLE_SIZE, descLen);
}

struct BlocksInit {
    BlocksInit() {
        BuildConfiguration();
        BuildSignature();
    }
} blocksInit;

}  // namespace
