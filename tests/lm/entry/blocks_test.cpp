// The load-module configuration block and the identification block, byte
// for byte as the loader reads them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "alg/include/BigEndian.h"
#include "lm/entry/LmEntry.h"

namespace {

// The length is passed explicitly, so zero bytes stay in the string and a comparison covers
// padding as well as text. A failed check then prints both strings.
std::string Bytes(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

}  // namespace

TEST(LoadModuleBlocks, ConfigurationHeaderWordsAreBigEndian) {
    const uint8_t* b = lm_configuration;
    // 4164 is 68 header bytes plus 4096 bytes of text. A wrong size ends the test here, before the
    // reads at fixed offsets below.
    ASSERT_EQ(sizeof(lm_configuration), 4164u);
    struct Word {
        size_t offset;
        uint8_t bytes[4];
    };
    // Offset 20 is left out because that word holds the block's own address, which differs from
    // one build or run to another; it is compared separately below.
    const Word words[] = {
        {0, {0x2B, 0xAD, 0x4A, 0xDA}},  // magic
        {4, {0x00, 0x00, 0x10, 0x00}},  // capacity of the text area
        {8, {0x00, 0x00, 0x01, 0x0E}},  // text used: 270 bytes
        {12, {0, 0, 0, 0}},
        {16, {0, 0, 0, 0}},
        {24, {0, 0, 0, 0}},
        {28, {0, 0, 0, 0}},
        {32, {0, 0, 0, 0}},
    };
    for (const auto& w : words) {
        SCOPED_TRACE(w.offset);
        EXPECT_EQ(Bytes(b + w.offset, 4), Bytes(w.bytes, 4));
    }
    // The block's own address, as the loader's 32-bit word holds it.
    EXPECT_EQ(GetBE32(b + 20), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b)));
    // The name has 15 characters and 17 zeros fill its 32-byte field, so the header ends at 36 +
    // 32 = 68, where the text area begins.
    EXPECT_EQ(Bytes(b + 36, 32), std::string("OSE load module") + std::string(17, '\0'));
}

TEST(LoadModuleBlocks, ConfigurationTextHoldsTheKeyLinesInOrderThenZeros) {
    const uint8_t* text = lm_configuration + 68;
    const std::string expected =
        "OSE_LM_IDENTITY=7C0E4B19\n"
        "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
        "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
        "OSE_LM_POOL_SIZE=0x8000\n"
        "OSE_LM_SUPERVISOR_MODE=YES\n"
        "OSE_LM_MAIN_NAME=7C0E4B19\n"
        "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
        "OSE_LM_MAIN_PRIORITY=20\n";
    ASSERT_EQ(expected.size(), 270u);
    EXPECT_EQ(Bytes(text, expected.size()), expected);
    // 270 is the 0x10E stored in the header's word at offset 8. A longer key line needs both
    // numbers changed together.
    EXPECT_TRUE(AllZero(text + 270, 4096 - 270));
    EXPECT_EQ(68u + 4096u, sizeof(lm_configuration));
}

TEST(LoadModuleBlocks, IdentificationBlockLayout) {
    const uint8_t* b = algo_signature;
    ASSERT_EQ(sizeof(algo_signature), 1040u);
    EXPECT_EQ(Bytes(b, 40), std::string("Velmora Corporation Algorithm") + std::string(11, '\0'));

    // This constructor stops at the first zero byte, so the block must keep at least one zero
    // after its text.
    std::string text(reinterpret_cast<const char*>(b + 40));
    const std::string head = "OS=OSE 4.3.1\nCompiler=Diab 4.3F\nBuilddate=";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    size_t dateEnd = text.find('\n', head.size());
    ASSERT_NE(dateEnd, std::string::npos);
    std::string date = text.substr(head.size(), dateEnd - head.size());
    // "July 18 2019 15:12:08": a full month name, the day, the year, the time.
    const char* const months[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};
    bool monthOk = false;
    for (const char* m : months) {
        // The space is part of the comparison, so "May" matches only as a whole word and not as
        // the start of a longer one.
        if (date.compare(0, std::strlen(m) + 1, std::string(m) + " ") == 0) monthOk = true;
    }
    EXPECT_TRUE(monthOk) << date;
    size_t sp = date.find(' ');
    std::string rest = date.substr(sp + 1);  // "18 2019 15:12:08" or "5 2019 ..."
    size_t daySp = rest.find(' ');
    ASSERT_TRUE(daySp == 1 || daySp == 2) << date;
    EXPECT_NE(rest[0], '0');
    std::string yearTime = rest.substr(daySp + 1);
    // Four year digits, a space and eight characters of time make 13, as in "2019 15:12:08". The
    // fixed indexes below depend on this length.
    ASSERT_EQ(yearTime.size(), 13u) << date;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12})
        EXPECT_TRUE(std::isdigit(yearTime[i])) << date;
    EXPECT_EQ(yearTime[4], ' ');
    EXPECT_EQ(yearTime[7], ':');
    EXPECT_EQ(yearTime[10], ':');

    const std::string tail = text.substr(dateEnd + 1);
    const std::string enc = "Encryption=1\nSignature=";
    ASSERT_EQ(tail.compare(0, enc.size(), enc), 0) << tail;
    std::string sig = tail.substr(enc.size());
    // The text ran up to the first zero, so exactly 44 characters also proves that nothing, not
    // even a line feed, follows the signature.
    ASSERT_EQ(sig.size(), 44u) << "no line feed after the signature, then zeros";
    for (char c : sig) EXPECT_TRUE(std::isdigit(c) || (c >= 'A' && c <= 'F')) << sig;

    // The terminating zero is not counted in the text size, so the zero check starts on the
    // terminator itself.
    size_t used = 40 + text.size();
    EXPECT_TRUE(AllZero(b + used, sizeof(algo_signature) - used));
}
