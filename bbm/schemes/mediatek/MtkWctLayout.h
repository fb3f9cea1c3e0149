// What the files of the WCT schemes share: the partition attribute bits, the
// partition list's tags and the FOTA header text, and the debug output the
// revision leaves out.
#pragma once
#include <cstdint>

namespace mtk::wct {

constexpr uint32_t kAttrTable = 0x01;       // the first block carries a block table (ENFB)
constexpr uint32_t kAttrReserved = 0x02;    // tagged RESB
constexpr uint32_t kAttrFileSystem = 0x04;  // ex-header layout: the first file-system partition
constexpr uint32_t kAttrEntryZero = 0x08;   // also named in list entry 0
constexpr uint32_t kAttrUImage = 0x10;
constexpr uint32_t kAttrTablePage1 = 0x20;  // the block table starts on page 1
constexpr uint32_t kAttrRotate = 0x40;      // revision: the first placement moves to the end
constexpr uint32_t kAttrBImage = 0x80;      // revision: the B-image closing the code area

inline constexpr char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";  // 31 characters
inline constexpr uint8_t kTagENFB[4] = {0x45, 0x4E, 0x46, 0x42};
inline constexpr uint8_t kTagRESB[4] = {0x52, 0x45, 0x53, 0x42};

}  // namespace mtk::wct

// The revision writes no debug output.
#define WCT_TRACE(...)                       \
    do {                                     \
        if (!m_v306) dbgprintf(__VA_ARGS__); \
    } while (0)
