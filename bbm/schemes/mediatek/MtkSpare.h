// The spare areas of the pages a MediaTek scheme composes itself: the codes
// over the main area that the target's NAND driver checks, in the two
// layouts of the family (version 1 and Ver2).
//
// A page is one byte buffer: the main area, then the spare area. A page
// with a 2048-byte main area has a 64-byte spare layout; any other main size
// is laid out as a 512-byte page with 16 spare bytes. The codes are the
// codec library's (GetECCVal, make_ecc_256_ECC2, make_ecc_8_ECC2, Sum16LE).
#pragma once
#include <cstdint>

namespace mtk {

// Which schemes' file-system pages the layout is for: the File Trans and
// FDM 4.5 schemes (Classic) or the WCT schemes (Wct). Pages that are not
// file-system pages are the same for both.
enum class SpareFamily { Classic, Wct };

// Main bytes of the large-page layout.
constexpr uint32_t kLargePageMain = 2048;

// Spare bytes the layout of a page of this main size writes into.
inline uint32_t SpareLayoutBytes(uint32_t mainBytes) {
    return mainBytes == kLargePageMain ? 64u : 16u;
}
// Main bytes the layout reads.
inline uint32_t MainLayoutBytes(uint32_t mainBytes) {
    return mainBytes == kLargePageMain ? kLargePageMain : 512u;
}

// Version 1: a 4-byte code per 512 bytes and, on pages that are not
// file-system pages, the 16-bit sum of the spare words; on file-system pages
// the 32-bit little-endian value instead (when writeValue). Spare bytes the
// layout does not name keep what the buffer holds.
void SetSpareAreaValues(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, bool fsPage,
                        uint32_t value, SpareFamily family, bool writeValue = true);

// Ver2: per 512-byte sector two 3-byte codes of its halves and, on
// file-system pages, a 2-byte code of the 8 spare bytes in front of them.
// Classic file-system pages of a large page code sectors 0 and 1 only.
void SetSpareAreaValues_Ver2(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, bool fsPage,
                             SpareFamily family);

}  // namespace mtk
