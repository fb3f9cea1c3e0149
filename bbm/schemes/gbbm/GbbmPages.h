// The pages the GBBM and XSR block managers read at start-up from their
// page-control blocks: the page-control pages "ULOCKPCH" and "LOCKPCHD", the
// block-map pages of the unlocked and locked areas, and the spare bytes the
// target expects beside them. All of it is plain composition into one page
// buffer (main bytes, then spare bytes); the schemes decide which socket,
// block and page receives each page.
//
// Multi-byte values on these pages are little-endian; block numbers are
// stored as their low 16 bits.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace gbbm {

// The page kinds of one socket (the value of the kind argument of the spare
// routines). The later schemes of the family add their own kinds after these.
enum PCB_PAGE_E : uint8_t {
    PCB_PAGE_UPCB = 0,      // page-control page "ULOCKPCH"
    PCB_PAGE_PARTINFO = 1,  // partition-information page
    PCB_PAGE_LPCB = 2,      // page-control page "LOCKPCHD"
    PCB_PAGE_UBMP = 3,      // block map of the unlocked area
    PCB_PAGE_LBMP = 4,      // block map of the locked area
};
constexpr uint32_t kPcbKinds = 5;

constexpr const char kUpcbSignature[] = "ULOCKPCH";
constexpr const char kLpcbSignature[] = "LOCKPCHD";
// Bytes of the page-control record at the start of the main area.
constexpr uint32_t kPcbRecordBytes = 20;
// Entries one 512-byte map sector holds after its 4-byte header.
constexpr uint32_t kMapEntriesPerSector = 127;
constexpr uint32_t kSectorBytes = 512;
constexpr uint8_t kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};

inline void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The 20-byte page-control record: the 8-character signature, the value 1,
// the block number, eight 0x00 bytes. The rest of the main area is left as
// it stands.
void ControlRecordWrite(uint8_t* main, const char* signature, uint32_t block);

// Which bad blocks one map lists: first <= block < end.
struct MapRange {
    uint32_t first;
    uint32_t end;
};

// A block map over sectors of 512 bytes: each sector starts with the header,
// then up to 127 entries of (bad block, replacement - rbaStart), 16 bits
// each; the entries are the socket's listed blocks inside the range, in list
// order. The headers of all `sectors` sectors are written; the caller has
// filled the main area with 0xFF. Answers the number of entries; entries
// beyond what the sectors hold are not written.
uint32_t BlockMapWrite(uint8_t* main, const BadBlockMgr::BadBlkTable* list, uint32_t count,
                       MapRange range, uint32_t rbaStart, uint32_t sectors,
                       const uint8_t header[4] = kMapHeader);

// The spare bytes of a 512-byte page on an 8-bit bus (16 spare bytes): a
// three-byte page address (least significant first; none for the locked
// map), FE FF FF, the three bytes of the not-inverted sector code of the
// first 512 main bytes, 00 00, then 0xFF. The partition page keeps its
// spare bytes. pageAddress is ignored for the locked map.
void SmallPageSpareWrite(const uint8_t* main, uint8_t* spare, uint8_t kind, uint32_t pageAddress);

// Spare bytes 0-7 of a large page: FF FF FF FF FF FE FF FF (every kind).
void LargePageSpareWrite(uint8_t* spare);

// The byte-order rule of these pages: on a 16-bit bus whose host asks for
// swapped words (data flag 8 = 0) the two bytes of every 16-bit word of the
// finished page are exchanged.
void PageByteOrderApply(uint8_t* page, uint32_t bytes, uint32_t wordBytes, FlashProgAPI* host);

}  // namespace gbbm
