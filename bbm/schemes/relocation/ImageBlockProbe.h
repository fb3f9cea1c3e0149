// ImageBlockProbe: tells whether a block of the host's image holds data, that
// is any byte other than 0xFF in its pages (spare bytes included). A block
// past the image's end reads as erased. The schemes of this folder ask it
// before they fail a socket for a block that would share its physical block
// with another one, or land on a bad block: an erased image block may be
// dropped harmlessly, a block with data may not.
#pragma once
#include <algorithm>
#include <cstdint>

#include "alg/include/ProgAPI.h"

class ImageBlockProbe {
public:
    // blockBytes: one image block (pages with their spare bytes).
    ImageBlockProbe(FlashProgAPI* host, uint32_t blockBytes) : m_host(host), m_bytes(blockBytes) {}
    ~ImageBlockProbe() {
        if (m_buf != nullptr) m_host->MemFree(m_buf);
    }
    ImageBlockProbe(const ImageBlockProbe&) = delete;
    ImageBlockProbe& operator=(const ImageBlockProbe&) = delete;

    // False only when the block's bytes could be read and are all 0xFF (or
    // lie past the image's end); true when the host has no memory for them,
    // so that a doubtful block is never dropped.
    bool HoldsData(uint32_t block) {
        const uint64_t at = uint64_t(block) * m_bytes;
        if (at > 0xFFFFFFFFu) return false;  // beyond any image the host holds
        if (m_buf == nullptr) m_buf = static_cast<uint8_t*>(m_host->MemAlloc(m_bytes));
        if (m_buf == nullptr) return true;
        uint8_t* to = m_buf;
        const uint32_t got = std::min(m_host->ImageBufGet(uint32_t(at), &to, m_bytes), m_bytes);
        return std::any_of(m_buf, m_buf + got, [](uint8_t b) { return b != 0xFF; });
    }

private:
    FlashProgAPI* m_host;
    uint32_t m_bytes;
    uint8_t* m_buf = nullptr;
};
