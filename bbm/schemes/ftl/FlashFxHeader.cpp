/*
 * Picks header and replacement blocks from the top of a NAND device and serializes those choices,
 * per socket, into a header that is programmed with the image. Initialize must run first: it sizes
 * the reserved area, allocates the buffers and sets the program flags. After a bad-block scan,
 * BadBlocksReadNotify chooses the blocks and then calls BMPBufferGenerate. BlockNumTranslate and
 * PageDataGet answer from the results, so the bad-block lists, header block numbers and header
 * buffers tie the steps together. The flashfx functions write little-endian fields and spare-area
 * tags and codes.
 */
#include "bbm/schemes/ftl/FlashFxHeader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "lm/LM_Phapi.h"

namespace flashfx {

namespace {

// Stores byte by byte, so neither host byte order nor alignment matters; bits above 15 are
// dropped.
void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

const uint8_t kTag[4] = {0x42, 0x64, 0xD9, 0x12};

}  // namespace

bool SpareTagWrite(uint8_t* spare, uint32_t mainBytes) {
    if (mainBytes == 2048) {
        spare[1] = 0x0F;
        std::memcpy(spare + 2, kTag, 4);
        return true;
    }
    if (mainBytes == 512) {
        std::memcpy(spare, kTag, 4);
        spare[4] = 0x0F;
        return true;
    }
    // For an unsupported size the spare bytes are left untouched.
    return false;
}

void SectorEccsWrite(const uint8_t* main, uint32_t mainBytes, uint8_t* spare, uint32_t from) {
    // Only whole 512-byte sectors get a code. With 2048 main bytes and from = 40, the codes start
    // at spare bytes 40, 43, 46 and 49.
    for (uint32_t j = 0; j < mainBytes / 512; ++j) {
        const uint32_t e = ecc::NANDCalcSwEcc(main + 512 * j, 512);
        uint8_t* out = spare + from + 3 * j;
        out[0] = uint8_t(~e);
        out[1] = uint8_t(~(e >> 8));
        out[2] = uint8_t(~(e >> 16));
    }
}

void TagEccGet(const uint8_t* tagArea, uint32_t bytes, uint8_t out[2]) {
    uint8_t work[528];
    // The ECC routine is run over 512 bytes, so the short tag area is padded with 0xFF; the
    // padding is part of the code's input. The caller must keep bytes within the size of work.
    std::memset(work, 0xFF, sizeof work);
    std::memcpy(work, tagArea, bytes);
    const uint32_t e = ecc::NANDCalcSwEcc(work, 512);
    const uint8_t t0 = uint8_t(~e), t1 = uint8_t(~(e >> 8)), t2 = uint8_t(~(e >> 16));
    out[0] = t0;
    // Keeps the upper nibble of t1 and the lower nibble of t2 and drops the other two: t1 = 0xA5
    // and t2 = 0x3C give 0xCA.
    out[1] = uint8_t((t1 >> 4) + ((t2 << 4) & 0xF0));
}

}  // namespace flashfx

FlashFxHeaderFrame::FlashFxHeaderFrame(uint32_t dev_blocks, uint32_t img_blocks,
                                       uint32_t pages_per_blk, uint32_t blk_bad_max,
                                       uint32_t page_size, uint32_t spare_size,
                                       FlashProgAPI* flashapi_p, uint8_t data_width,
                                       uint32_t die_avail_start, uint32_t die_data_start,
                                       uint32_t die_avail_end, uint32_t die_data_end,
                                       uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset),
      m_dwHeaderTableBytes(0),
      m_pHeaderBuf{},
      m_pPageBuf{},
      m_ReservedAreaBlocks(0),
      m_dwSerialNumber(0) {
    // Until a scan has run, translation uses the top two blocks, which is what the default search
    // finds on a socket without bad blocks there.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_HeaderPhyBlock[s] = dev_blocks - 2;
        m_HeaderPhyBlockNext[s] = dev_blocks - 1;
    }
}

FlashFxHeaderFrame::~FlashFxHeaderFrame() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        delete[] m_pHeaderBuf[s];
        delete[] m_pPageBuf[s];
        m_pHeaderBuf[s] = m_pPageBuf[s] = nullptr;
    }
}

void FlashFxHeaderFrame::Initialize() {
    const char* file = m_pszFile;
    // The 64-bit product cannot overflow before the shift. With 4096 blocks and factor 24 the
    // maximum is 96, which gives 98 reserved blocks.
    uint32_t max = uint32_t((uint64_t(m_dev_blocks) * m_dwMaxFactor) >> 10);
    uint32_t v = 0;
    if (m_flashprogapi_p->SFValueGet("BB: max allowed", &v) && v < m_dev_blocks) max = v;
    m_blk_bad_max = max;
    m_ReservedAreaBlocks = max + 2;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", unsigned(m_blk_bad_max),
              unsigned(m_ReservedAreaBlocks));
    uint32_t serial = 0;
    if (m_flashprogapi_p->SFValueGet("Serial Number", &serial))
        m_dwSerialNumber = serial;
    else
        m_dwSerialNumber = 0;
    SettingsAfterSerialRead();
    dbgprintf("Serial Number = 0x%X\n", unsigned(m_dwSerialNumber));

    // The reserved area lies on the device and the header block in the image.
    if (m_ReservedAreaBlocks > m_dev_blocks || m_img_blocks < m_dwHeaderFromTop ||
        m_img_blocks > m_dev_blocks) {
        // An image shorter than m_dwHeaderFromTop would make the unsigned subtraction in
        // HeaderLogicalBlock wrap around.
        char text[112];
        std::snprintf(text, sizeof text,
                      "Unexpected setting for BB: max allowed: %u reserved blocks on a device of "
                      "%u blocks, image of %u blocks",
                      unsigned(m_ReservedAreaBlocks), unsigned(m_dev_blocks),
                      unsigned(m_img_blocks));
        ErrorRaise(host_error::kSetting, __LINE__, file, text);
    }
    GeometryCheck();
    BadBlockMgr::Initialize();

    m_dwHeaderTableBytes = m_ReservedAreaBlocks * 4 + 48;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A second Initialize takes buffers for its own header size.
        delete[] m_pHeaderBuf[s];
        delete[] m_pPageBuf[s];
        // The extra page keeps PageDataGet inside the buffer, because it copies a full main area
        // even for the last, partly filled slice. With 500 reserved blocks the table is exactly
        // 2048 bytes, so on 2048-byte pages page 1 also counts as a header page and is read
        // entirely from this 0xFF tail.
        m_pHeaderBuf[s] = new (std::nothrow) uint8_t[m_dwHeaderTableBytes + m_page_sz_bytes];
        m_pPageBuf[s] = new (std::nothrow) uint8_t[m_page_sz_bytes];
        if (m_pHeaderBuf[s] == nullptr || m_pPageBuf[s] == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, file, "NO enough memory gotten\n");
        std::memset(m_pHeaderBuf[s], 0xFF, m_dwHeaderTableBytes + m_page_sz_bytes);
        std::memset(m_pPageBuf[s], 0xFF, m_page_sz_bytes);
    }

    char text[320];
    if (m_img_blocks < m_dev_blocks) {
        std::snprintf(text, sizeof text,
                      "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips "
                      "has #%d blocks, Please note the block#%dth within your data file have to be "
                      "empty, otherwise this BBM CANNOT work properly!\n",
                      int(m_img_blocks), int(m_dev_blocks), int(HeaderLogicalBlock()));
        m_flashprogapi_p->EvtLogPost(text);
    }
    std::snprintf(
        text, sizeof text,
        "Please note the blocks from #%d to #%d of data file will be truncated as this is "
        "bad block reserved area!\n",
        int(m_dev_blocks - m_blk_bad_max), int(m_dev_blocks - 1));
    m_flashprogapi_p->EvtLogPost(text);
    // Clears the flags of the top m_blk_bad_max image blocks so that their physical blocks can
    // serve as replacements. The two lowest reserved blocks keep their flags, and ReplacementsFind
    // consults those before using them.
    for (uint32_t i = 0; i < m_blk_bad_max; ++i) {
        const uint32_t h = m_dev_blocks - 1 - i;
        if (h < m_img_blocks && h != HeaderLogicalBlock()) m_flashprogapi_p->BlockFlagSet(1, h, 0);
    }
    m_flashprogapi_p->BlockFlagSet(1, HeaderLogicalBlock(), 1);
    m_flashprogapi_p->BlockFlagsUpdate();
    m_flashprogapi_p->EvtLogPost(
        "Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

void FlashFxHeaderFrame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (logical == HeaderLogicalBlock()) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = m_HeaderPhyBlock[s];
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n",
                  int(physical[0]), int(physical[1]), int(physical[2]), int(physical[3]));
        return;
    }
    // A block that is not listed maps to itself. The dwReplacement values are the ones
    // ReplacementsFind stored, or 0xFFFFFFFF on a failed socket.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        physical[s] = logical;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            if (m_bad_blk_list[s][i].dwBlock == logical) {
                physical[s] = m_bad_blk_list[s][i].dwReplacement;
                break;
            }
        }
    }
}

void FlashFxHeaderFrame::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (!IsHeaderPage(blk, page)) return;
    // Saved before the loop, which overwrites data[0]; otherwise later sockets would copy socket
    // 0's composed page.
    const uint8_t* image = data[0];
    mode = DATA_MODE_PER_SKT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // The whole image page goes in first and the header slice then covers its main area, so
        // the spare bytes still come from the image.
        std::memcpy(m_pPageBuf[s], image, m_page_sz_bytes);
        std::memcpy(m_pPageBuf[s], m_pHeaderBuf[s] + uint64_t(page) * m_mainarea_sz_bytes,
                    m_mainarea_sz_bytes);
        data[s] = m_pPageBuf[s];
    }
}

bool FlashFxHeaderFrame::SocketFail(uint32_t s, const char* text) {
    m_flashprogapi_p->EvtLogPost(text);
    // The socket is passed as a bit mask, for example 0x04 for socket 2.
    return m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
}

bool FlashFxHeaderFrame::HeaderBlocksFind(uint32_t s, bool* ended) {
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t cnt = m_bad_blk_cnt[s];
    const int64_t low = int64_t(m_dev_blocks) - m_blk_bad_max;
    char text[64];
    auto fail = [&](const char* what) {
        std::snprintf(text, sizeof text, "FAILED to found %s at dut%d", what, int(s));
        if (!SocketFail(s, text)) *ended = true;
        return false;
    };
    if (m_bHeaderOnTop) {
        // The highest good block, then the highest good block below it: one
        // walk down the list each.
        auto highestGood = [&](uint32_t from, bool* moved) {
            // One downward walk is enough only if the list is in ascending order. With 4093 and
            // 4095 bad, starting at 4095 gives 4094, and starting at 4093 gives 4092.
            uint32_t x = from;
            for (uint32_t i = cnt; i > 0; --i)
                if (list[i - 1].dwBlock == x) {
                    --x;
                    *moved = true;
                }
            return x;
        };
        bool moved = false;
        const uint32_t top = highestGood(m_dev_blocks - 1, &moved);
        m_HeaderPhyBlock[s] = top;
        // The limit applies only when a bad block was stepped over, so a maximum of 0 still
        // accepts the top two blocks. The first block must lie strictly above low to leave room
        // for the second.
        if (moved && int64_t(top) <= low) return fail("m_HeaderPhyBlockNext");
        moved = false;
        const uint32_t next = highestGood(top - 1, &moved);
        m_HeaderPhyBlockNext[s] = next;
        if (moved && int64_t(next) < low) return fail("m_HeaderPhyBlock");
        return true;
    }
    // Passes over the list in list order, each stepping down at every entry
    // equal to the current block, until a pass matches nothing.
    auto search = [&](uint32_t from, bool strict, bool* failed) {
        // Repeating the passes makes the result independent of list order. With 4094 and 4095
        // listed in that order, the first pass reaches 4094, the second 4093, and the third
        // matches nothing.
        uint32_t x = from;
        for (;;) {
            bool matched = false;
            for (uint32_t i = 0; i < cnt; ++i)
                if (list[i].dwBlock == x) {
                    --x;
                    matched = true;
                }
            if (!matched) break;
            if (strict ? int64_t(x) > low : int64_t(x) >= low) continue;
            *failed = true;
            break;
        }
        return x;
    };
    bool failed = false;
    const uint32_t next = search(m_dev_blocks - 1, true, &failed);
    m_HeaderPhyBlockNext[s] = next;
    if (failed) return fail("m_HeaderPhyBlockNext");
    const uint32_t phy = search(next - 1, false, &failed);
    m_HeaderPhyBlock[s] = phy;
    if (failed) return fail("m_HeaderPhyBlock");
    return true;
}

bool FlashFxHeaderFrame::ReplacementsFind(uint32_t s, bool* ended) {
    BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t cnt = m_bad_blk_cnt[s];
    const uint32_t next = m_HeaderPhyBlockNext[s], phy = m_HeaderPhyBlock[s];
    const int64_t reservedStart = int64_t(m_dev_blocks) - m_ReservedAreaBlocks;
    uint32_t previous = m_dev_blocks;
    for (uint32_t i = 0; i < cnt; ++i) {
        const uint32_t b = list[i].dwBlock;
        // With 4096 blocks and a maximum of 96, blocks from 4001 up keep their own number, while
        // 4000 still gets a replacement.
        if (int64_t(b) > int64_t(m_dev_blocks) - m_blk_bad_max) {
            list[i].dwReplacement = b;
            continue;
        }
        // Starting below the previous replacement keeps two bad blocks from sharing one.
        uint32_t c = previous - 1;
        // A step down can land on a block tested earlier in the round, so rounds repeat until one
        // changes nothing. With header blocks 4095 and 4094 and block 4093 bad, the first
        // candidate ends at 4092.
        for (;;) {
            const uint32_t before = c;
            if (c == next) --c;
            if (c == phy) --c;
            for (uint32_t j = cnt; j > 0; --j)
                if (list[j - 1].dwBlock == c) --c;
            if (c == before || c == 0) break;
        }
        list[i].dwReplacement = c;
        previous = c;
        // A replacement must be recorded in the remap table and must not be
        // a block that also receives its own image block.
        const bool ownBlockProgrammed = c < m_img_blocks && c != HeaderLogicalBlock() &&
                                        m_flashprogapi_p->BlockFlagGet(1, c) != 0;
        // A block below reservedStart has no remap entry. The header logical block's number is
        // exempt from the flag test because its data goes to the header block instead.
        if (int64_t(c) < reservedStart || ownBlockProgrammed) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "Replacement block %d of bad block %d holds image data at dut%d", int(c),
                          int(b), int(s));
            if (!SocketFail(s, text)) *ended = true;
            return false;
        }
    }
    return true;
}

int FlashFxHeaderFrame::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        bool ended = false;
        // A failed socket takes no further part: its header is not built.
        if (!HeaderBlocksFind(s, &ended) || !ReplacementsFind(s, &ended)) {
            // This number lies outside the device, so the entry lambda in BMPBufferGenerate skips
            // it.
            m_HeaderPhyBlock[s] = 0xFFFFFFFFu;
            for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
                m_bad_blk_list[s][i].dwReplacement = 0xFFFFFFFFu;
        }
        // Returns before any header is built; a failed socket alone does not stop the others.
        if (ended) return 1;
    }
    return BMPBufferGenerate();
}

int FlashFxHeaderFrame::BMPBufferGenerate() {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* h = m_pHeaderBuf[s];
        if (h == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, m_pszFile, "NO enough memory gotten\n");
        // Wipes the previous scan's entries, leaving every remap entry free until it is set below.
        std::memset(h, 0xFF, m_dwHeaderTableBytes);
        std::memcpy(h, "dBBM5.00", 8);
        flashfx::PutLE32(h + 8, m_dwSerialNumber);
        flashfx::PutLE32(h + 12, 12);
        flashfx::PutLE16(h + 16, m_pages_per_blk);
        // Finds the smallest e with 2^e at least the main size: 9 for 512, 11 for 2048. The bound
        // of 31 keeps the shift valid.
        uint32_t e = 1;
        while (e < 31 && (1u << e) < m_mainarea_sz_bytes) ++e;
        h[18] = uint8_t(e);
        h[19] = 0;
        flashfx::PutLE16(h + 20, m_ReservedAreaBlocks);
        flashfx::PutLE16(h + 22, 0);
        flashfx::PutLE32(h + 24, m_dev_blocks - m_ReservedAreaBlocks);
        flashfx::PutLE32(h + 28, m_ReservedAreaBlocks);
        flashfx::PutLE32(h + 32, 1);
        flashfx::PutLE32(h + 36, m_HeaderPhyBlockNext[s] & 0x00FFFFFFu);
        flashfx::PutLE32(h + 40, 0);
        flashfx::PutLE32(h + 44, 0);
        // Entry k (1 .. reserved blocks) describes block m_dev_blocks - k.
        auto entry = [&](uint32_t block, uint32_t value) {
            // Block 4095 of 4096 has k = 1 and lands at offset 48. The range test keeps writes
            // inside the table.
            const uint64_t k = uint64_t(m_dev_blocks) - block;
            if (block < m_dev_blocks && k >= 1 && k <= m_ReservedAreaBlocks)
                flashfx::PutLE32(h + 44 + 4 * k, value);
        };
        // The entry belongs to the replacement and holds the bad block's number: bad block 10
        // replaced by 4092 stores 10 at offset 60.
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            entry(m_bad_blk_list[s][i].dwReplacement, m_bad_blk_list[s][i].dwBlock & 0x0FFFFFFFu);
        entry(m_HeaderPhyBlock[s], 0x10000000u + m_HeaderPhyBlock[s]);
        entry(m_HeaderPhyBlockNext[s], 0x10000000u + m_HeaderPhyBlockNext[s]);
        // Must follow the last entry and precede the byte swap, since the CRC covers the finished
        // table in little-endian order.
        flashfx::PutLE32(h + 44, ecc::Crc32Ieee(h, m_dwHeaderTableBytes));
        BBMgr_SwapEndian(h, m_dwHeaderTableBytes, nullptr, 0);
    }
    return 0;
}
