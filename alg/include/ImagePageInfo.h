// The host's description of one request's image data.
//
// The field order is the host's record; the two data pointers are native
// pointers on this host (they are 32-bit words on the board).
#pragma once
#include <cstdint>

struct ImagePageInfo {
    uint8_t* beg_data_p;    // first byte of the buffer window
    uint8_t* end_data_p;    // last byte of the window (inclusive)
    uint32_t offset_lo;     // low 32 bits of the image byte offset of beg_data_p
    uint32_t start_sector;  // first sector (logical block) of the request
    uint32_t num_sectors;   // number of sectors (logical blocks)
    uint8_t host_rsvd1;
    uint8_t host_rsvd2;
    uint16_t host_rsvd3;
    uint16_t host_rsvd4;
    uint8_t host_rsvd5;
    uint32_t offset_hi;   // high 32 bits of the image byte offset of beg_data_p
    uint32_t image_mode;  // request kind; IMAGE_MODE_QUICKLINE may be streamed
    uint64_t offset64;    // image byte offset of beg_data_p; all ones: not given

    static constexpr uint32_t IMAGE_MODE_NORMAL = 1;
    static constexpr uint32_t IMAGE_MODE_QUICKLINE = 4;
    static constexpr uint64_t OFFSET64_NOT_GIVEN = ~uint64_t(0);

    // The image byte offset of beg_data_p: offset64 when given, else hi:lo.
    uint64_t ImageOffset() const {
        return offset64 != OFFSET64_NOT_GIVEN ? offset64 : (uint64_t(offset_hi) << 32) | offset_lo;
    }
};
