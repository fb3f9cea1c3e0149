// The factory marks of a re-programmed device, read through the table scan.
//
// A scheme that takes a device's bad blocks from the table an earlier job
// left must still honour the marks on the device: a block that either the
// table or its mark calls bad stays bad (it is not erased, so it keeps its
// mark). After the scheme's own table pages the scan goes on over pages 0
// and 1 of every block, the pages the mark scan reads, for as long as a
// socket has a table; a socket without one gets its marks from the ordinary
// scan anyway.
//
// A page the scheme composed itself (a table page with its code) may carry
// any byte at a mark position: the scheme says what it would have put there,
// and only a different byte is a mark.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"

namespace markscan {

// The blocks that hold, per socket, pages the scheme composed itself and
// recognised in its scan (bit s: socket entry s), with the scheme's own byte
// at the mark position: what the scheme answers through BB_OwnPagesMask, so
// that the device algorithm's own mark scan does not take them for marks.
class OwnPages {
public:
    void Reset(uint32_t blocks) { m_mask.assign(blocks, 0); }
    void Note(uint32_t block, uint32_t s) {
        if (block < m_mask.size() && s < 8) m_mask[block] = uint8_t(m_mask[block] | (1u << s));
    }
    uint8_t Mask(uint32_t block) const { return block < m_mask.size() ? m_mask[block] : 0; }

private:
    std::vector<uint8_t> m_mask;
};

// Pages of a block read for its mark: 0 and 1.
constexpr uint32_t kPagesPerBlock = 2;

// Table-scan pages: the scheme's own, then the mark pages of every block.
inline int NumPages(int ownPages, uint32_t blocks) {
    return ownPages + int(kPagesPerBlock * blocks);
}

// The block and page of scan page `index` past the scheme's own pages;
// false for an index that names none.
inline bool Query(int index, int ownPages, uint32_t blocks, int& block, int& page) {
    if (index < ownPages) return false;
    const uint32_t k = uint32_t(index - ownPages);
    if (k >= kPagesPerBlock * blocks) return false;
    block = int(k / kPagesPerBlock);
    page = int(k % kPagesPerBlock);
    return true;
}

// The page as bytes from the values the scan read (one byte per value on an
// 8-bit device, two on a 16-bit one, high byte first).
inline void PageBytes(const uint16_t* values, uint32_t words, uint32_t wordBytes, uint8_t* out) {
    for (uint32_t w = 0; w < words; ++w) {
        if (wordBytes == 2) {
            out[2 * w] = uint8_t(values[w] >> 8);
            out[2 * w + 1] = uint8_t(values[w]);
        } else {
            out[w] = uint8_t(values[w]);
        }
    }
}

// Whether spare word `at` (counted from the spare area's start) holds a mark
// under `mask` (0x00FF the low byte, 0xFF00 the high byte, 0xFFFF the word).
inline bool MarkAt(const uint16_t* spare, uint32_t at, uint16_t mask) {
    return (spare[at] & mask) != mask;
}

// The verdict of a special mark list over the spare words read: an any-of
// entry calls the block bad only when every any-of entry does, a must entry
// on its own.
inline bool ListSaysBad(const int16_t* list, uint32_t entries, const uint16_t* spare,
                        uint32_t spareWords, uint32_t wordBytes) {
    bool anyOfSeen = false, anyOfAll = true, must = false;
    for (uint32_t i = 0; i < entries && i < spareWords; ++i) {
        const int code = list[i];
        if (code == SPBBMARK_END) break;
        // On an 8-bit bus every code tests the byte at the position (a word
        // that byte and the next one).
        uint16_t mask = 0x00FF;
        bool next = false;
        switch (code) {
            case SPBBMARK_WORD:
            case SPBBMARK_WORD_MUST:
                mask = wordBytes == 2 ? 0xFFFF : 0x00FF;
                next = wordBytes != 2;
                break;
            case SPBBMARK_LOWBYTE:
            case SPBBMARK_LOWBYTE_MUST: break;
            case SPBBMARK_HIGHBYTE:
            case SPBBMARK_HIGHBYTE_MUST: mask = wordBytes == 2 ? 0xFF00 : 0x00FF; break;
            default: continue;
        }
        const bool bad =
            MarkAt(spare, i, mask) || (next && i + 1 < spareWords && MarkAt(spare, i + 1, mask));
        if (code == SPBBMARK_WORD_MUST || code == SPBBMARK_LOWBYTE_MUST ||
            code == SPBBMARK_HIGHBYTE_MUST) {
            must = must || bad;
        } else {
            anyOfSeen = true;
            anyOfAll = anyOfAll && bad;
        }
    }
    return must || (anyOfSeen && anyOfAll);
}

}  // namespace markscan
