// The scheme base class: geometry, per-socket bad-block lists, the standard
// checks after a scan, the bad-block report, the default page data and the
// shared helpers.
#include "bbm/BadBlockMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"

namespace {

const char* const kFile = "BadBlockMgr";

// Event-log pieces of the bad-block report are at most this long.
constexpr std::size_t kEvtLogPieceMax = 85;

const char* SpareAreaWord(uint32_t value) {
    switch (value) {
        case 0: return "unused";
        case 1: return "enabled";
        case 2: return "ecc";
        case 3: return "ecc linux";
        case 4: return "update ecc field";
        case 5: return "ecc imx31";
        default: return "unkonw option";
    }
}

}  // namespace

BadBlockMgr::BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                         FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                         uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                         uint32_t dev_avail_size, uint32_t bbmark_offset)
    : m_dev_blocks(dev_blocks),
      m_img_blocks(img_blocks),
      m_die_avail_start(die_avail_start),
      m_die_data_start(die_data_start),
      m_dev_avail_size(dev_avail_size),
      m_die_avail_end(die_avail_end),
      m_die_data_end(die_data_end),
      m_pages_per_blk(pages_per_blk),
      m_page_size(page_size),
      m_page_size_2(page_size),
      m_spare_size(spare_size),
      m_full_page_size(page_size + spare_size),
      m_mainarea_sz_bytes((page_size * data_width) / 8),
      m_spare_sz_bytes((spare_size * data_width) / 8),
      m_page_sz_bytes_2((data_width / 8u) * (page_size + spare_size)),
      m_page_sz_bytes((data_width / 8u) * (page_size + spare_size)),
      m_dev_word_size(data_width / 8u),
      m_data_width(data_width),
      m_prog_spare(0),
      m_blk_bad_max(blk_bad_max),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_is_initialized(false),
      m_flashprogapi_p(flashapi_p),
      m_bad_blk_list{},
      m_bad_blk_table(nullptr),
      m_bad_blk_cnt{},
      m_bad_blk_found{},
      m_bbmark_offset(bbmark_offset),
      m_post_cnt(0) {}

BadBlockMgr::~BadBlockMgr() {
    dbgprintf("BadBlockMgr: dtor\n");
    for (auto& list : m_bad_blk_list) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_bad_blk_table;
    m_bad_blk_table = nullptr;
    // Nothing may reach a scheme that is gone.
    if (LM_Phapi::m_BBMgr_p == this) LM_Phapi::m_BBMgr_p = nullptr;
}

void BadBlockMgr::ErrorRaise(uint32_t code, uint16_t line, const char* file,
                             const char* msg) const {
    if (m_flashprogapi_p != nullptr) m_flashprogapi_p->ErrorRaise(code, line, file, msg);
    ExcErrorMsg(code, line, file, msg);
}

void BadBlockMgr::StreamRefuse(uint16_t line, const char* file, const std::string& why) const {
    const std::string text = "QL not compatible with this BBM: " + why +
                             ", and the stream carries the same page for every socket (set "
                             "\"Disable Quickline\" = 1)";
    ErrorRaise(host_error::kAlgInternal, line, file, text.c_str());
}

void BadBlockMgr::Initialize() {
    uint32_t start = 0;
    uint32_t size = 0;
    m_flashprogapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &start);
    m_flashprogapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &size);
    m_needed_good_blk_start = start;
    m_needed_good_blk_size = size;
    // Summed wide, so that a pair of huge values cannot wrap past the check.
    if (uint64_t(start) + size > m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "NeededGoodBlock area exceeds device size.");

    m_prog_spare = 1;

    uint32_t spare = 0;
    if (m_flashprogapi_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
        std::string text = std::string("Spare Area settings = ") + SpareAreaWord(spare);
        m_flashprogapi_p->EvtLogPost(text.c_str());
        dbgprintf(
            "Please note spare area will normally programmed even set as DISABLED unless "
            "BBM has other handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // A second Initialize gets fresh lists rather than leaking the old ones.
    for (auto& list : m_bad_blk_list) {
        delete[] list;
        list = nullptr;
    }
    delete[] m_bad_blk_table;
    m_bad_blk_table = nullptr;
    const std::size_t entries = std::size_t(m_blk_bad_max) + 1;
    for (auto& list : m_bad_blk_list) list = new BadBlkTable[entries]();
    m_bad_blk_table = new uint32_t[entries]();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_bad_blk_cnt[s] = 0;
        m_bad_blk_found[s] = 0;
    }

    m_post_cnt = 0;
    ImageNotesReset();
    m_is_initialized = true;
    LM_PhapiEnsureInit();
    LM_Phapi::m_BBMgr_p = this;
}

void BadBlockMgr::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                              uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    const uint64_t offset = (uint64_t(block) * m_pages_per_blk + page) * uint64_t(m_page_sz_bytes);
    const uint64_t length = uint64_t(m_img_blocks) * m_pages_per_blk * uint64_t(m_page_sz_bytes);
    const bool inCounts = block < NumBlocksProgGet() || block < NumBlocksReadGet();
    if (!(offset < length) || !inCounts || !(page < m_pages_per_blk))
        ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");

    // The page's place in the window, modulo 2^32 as the host's low offset
    // word is. Everything is checked as numbers before a pointer is formed:
    // a page before the window wraps to a huge place and fails the same test
    // as a page past its end.
    const uint64_t rel = uint32_t(uint32_t(offset) - info.offset_lo);
    if (info.beg_data_p == nullptr || info.end_data_p == nullptr ||
        info.end_data_p < info.beg_data_p)
        ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
    const uint64_t window = uint64_t(info.end_data_p - info.beg_data_p) + 1;
    if (rel + m_page_sz_bytes > window) ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");

    uint8_t* address = info.beg_data_p + rel;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = address;
}

void BadBlockMgr::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                                  ImagePageInfo& info) {
    DATA_MODE_E mode;
    uint8_t* entries[MAX_SOCKET_NUM] = {};
    BadBlockMgr::PageDataGet(block, page, mode, entries, info);
    data = entries[0];
}

int BadBlockMgr::ReportBadBlock(uint16_t socketMask, uint32_t block) {
    if (!m_is_initialized)
        ErrorRaise(host_error::kInternalCheck, __LINE__, kFile, "not intialized");
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(socketMask & (1u << s))) continue;
        if (m_bad_blk_cnt[s] <= m_blk_bad_max) {
            m_bad_blk_list[s][m_bad_blk_cnt[s]].dwBlock = block;
            m_bad_blk_cnt[s]++;
        }
        m_bad_blk_found[s]++;
    }
    return 0;
}

void BadBlockMgr::NewDevicesNotify() {
    if (!m_is_initialized)
        ErrorRaise(host_error::kInternalCheck, __LINE__, kFile, "not intialized");
    const std::size_t entries = std::size_t(m_blk_bad_max) + 1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        std::memset(m_bad_blk_list[s], 0, entries * sizeof(BadBlkTable));
        m_bad_blk_cnt[s] = 0;
        m_bad_blk_found[s] = 0;
    }
}

int BadBlockMgr::BadBlocksReadNotify() { return BadBlockListCheck(true); }

int BadBlockMgr::BadBlockListCheck(bool block0Fails) {
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const int shown = int(SocketNumChange(uint32_t(s) + 1));
        char text[100];
        text[0] = '\0';
        if (m_bad_blk_cnt[s] > m_blk_bad_max) {
            std::snprintf(text, sizeof text, "To many bad blocks on Skt%d, need:%d blocks", shown,
                          int(m_bad_blk_cnt[s] + 1));
            m_bad_blk_cnt[s] = m_blk_bad_max;
        } else {
            const uint64_t areaEnd = uint64_t(m_needed_good_blk_start) + m_needed_good_blk_size;
            for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
                const uint32_t b = m_bad_blk_list[s][i].dwBlock;
                if (b == 0) {
                    if (!block0Fails) continue;
                    std::snprintf(text, sizeof text, "Block 0 is bad on Skt%d", shown);
                    break;
                }
                if (b >= m_needed_good_blk_start && b < areaEnd) {
                    std::snprintf(text, sizeof text,
                                  "Bad block in Required good block area on Skt%d", shown);
                    break;
                }
            }
        }
        if (text[0] != '\0') {
            m_flashprogapi_p->EvtLogPost(text);
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0)
                result = 1;
        }
    }
    return result;
}

void BadBlockMgr::PostBadBlockInfo() {
    m_post_cnt++;
    const unsigned short active = ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        char item[64];
        std::snprintf(item, sizeof item,
                      "Skt%d bad blocks= ", int(SocketNumChange(uint32_t(s) + 1)));
        std::string text = item;
        if (active & (1u << s)) {
            std::snprintf(item, sizeof item, "<%2d>", int(m_bad_blk_found[s]));
            text += item;
            if (m_bad_blk_found[s] > m_bad_blk_cnt[s]) {
                std::snprintf(item, sizeof item, " found(only %2d listed)", int(m_bad_blk_cnt[s]));
                text += item;
            }
        } else {
            text += "<disabled> ";
        }
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            std::snprintf(item, sizeof item, " %d,", int(m_bad_blk_list[s][i].dwBlock));
            if (text.size() + std::strlen(item) > kEvtLogPieceMax) {
                m_flashprogapi_p->EvtLogPost(text.c_str());
                text.clear();
            }
            text += item;
        }
        m_flashprogapi_p->EvtLogPost(text.c_str());
    }
}

bool BadBlockMgr::IsListedBad(uint32_t socket, uint32_t block) const {
    if (socket >= MAX_SOCKET_NUM || m_bad_blk_list[socket] == nullptr) return false;
    for (uint32_t i = 0; i < m_bad_blk_cnt[socket]; ++i)
        if (m_bad_blk_list[socket][i].dwBlock == block) return true;
    return false;
}

bool BadBlockMgr::SocketFail(uint32_t s, const char* text, AlgorithmTypes::DEV_OP_E op,
                             uint32_t address, uint16_t data) {
    if (s >= MAX_SOCKET_NUM) return false;
    if (text != nullptr && text[0] != '\0') m_flashprogapi_p->EvtLogPost(text);
    return m_flashprogapi_p->DUTFailReport(op, uint8_t(1u << s), address, data) == 0;
}

void BadBlockMgr::PlacementReset() {
    for (auto& placed : m_placed) placed.clear();
}

BadBlockMgr::PlacementAnswer BadBlockMgr::PlacementClaim(uint32_t socket, uint32_t logical,
                                                         uint32_t physical) {
    if (socket >= MAX_SOCKET_NUM || physical >= m_dev_blocks) return kPlaced;
    std::vector<uint32_t>& placed = m_placed[socket];
    if (placed.size() != m_dev_blocks) placed.assign(m_dev_blocks, kUnclaimed);
    const uint32_t owner = placed[physical];
    if (owner == kUnclaimed || owner == logical) {
        placed[physical] = logical;
        return kPlaced;
    }
    const std::string text = TextFormat(
        "Socket %u: logical blocks %u and %u both translate to physical block %u; two image "
        "blocks cannot share one block\n",
        unsigned(SocketNumChange(socket + 1)), unsigned(owner), unsigned(logical),
        unsigned(physical));
    return SocketFail(socket, text.c_str(), AlgorithmTypes::PROGRAM, physical,
                      static_cast<uint16_t>(logical))
               ? kHostEnd
               : kSocketFailed;
}

uint64_t BadBlockMgr::SkipWalk(uint32_t socket, uint32_t logical, uint32_t startBlk) const {
    // Wide arithmetic: the walk can neither wrap nor loop.
    uint64_t physical = logical;
    const BadBlkTable* list = m_bad_blk_list[socket];
    if (list == nullptr) return physical;
    uint64_t lo = startBlk;
    uint64_t n;
    do {
        n = 0;
        for (uint32_t i = 0; i < m_bad_blk_cnt[socket]; ++i) {
            const uint64_t b = list[i].dwBlock;
            if (lo <= b && b <= physical) ++n;
        }
        lo = physical + 1;
        physical += n;
    } while (n != 0);
    return physical;
}

void BadBlockMgr::SkipPlace(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                            uint32_t startBlk) {
    const unsigned short active = ActiveDUTMaskGet();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = SkipWalk(s, logical, startBlk);
        if (p < m_dev_blocks) {
            physical[s] = uint32_t(p);
            continue;
        }
        // No good block left on this socket: it takes no part in the block,
        // and fails when the block has data to place.
        physical[s] = 0xFFFFFFFFu;
        if ((active & (1u << s)) && ImageBlockHasData(logical)) {
            const std::string text =
                TextFormat("Not enough good blocks on Skt%d for image block %d",
                           int(SocketNumChange(s + 1)), int(logical));
            SocketFail(s, text.c_str(), AlgorithmTypes::PROGRAM, logical);
        }
    }
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                         uint32_t startBlk) {
    SkipPlace(logical, physical, startBlk);
}

uint64_t BadBlockMgr::ImageBytesGet() {
    const char* info = m_flashprogapi_p->InfoStrGet(18);
    if (info == nullptr) return 0;
    return std::strtoull(info, nullptr, 10);
}

bool BadBlockMgr::ImageBlockHasData(uint32_t block) {
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
    if (blockBytes == 0) return false;
    const uint64_t image = ImageBytesGet();
    const uint64_t offset = uint64_t(block) * blockBytes;
    if (offset >= image || offset > 0xFFFFFFFFu) return false;
    if (m_img_data_seen.size() <= block) m_img_data_seen.resize(size_t(block) + 1, 0);
    if (m_img_data_seen[block] != 0) return m_img_data_seen[block] == 2;
    // A page at a time: no block-sized buffer is needed.
    std::vector<uint8_t> page(m_page_sz_bytes);
    bool data = false;
    for (uint32_t p = 0; p < m_pages_per_blk && !data; ++p) {
        uint8_t* into = page.data();
        const uint64_t at = offset + uint64_t(p) * m_page_sz_bytes;
        if (at >= image) break;
        const uint32_t n = m_flashprogapi_p->ImageBufGet(uint32_t(at), &into, m_page_sz_bytes);
        // Bytes the host says the image has but cannot hand out count as data.
        if (n == 0) {
            data = true;
            break;
        }
        for (uint32_t i = 0; i < n && i < page.size(); ++i) {
            if (page[i] != 0xFF) {
                data = true;
                break;
            }
        }
    }
    m_img_data_seen[block] = data ? 2 : 1;
    return data;
}

void BadBlockMgr::ImageBeyondCountCheck() {
    if (m_img_beyond_checked) return;
    m_img_beyond_checked = true;
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
    if (blockBytes == 0) return;
    const uint64_t blocks = (ImageBytesGet() + blockBytes - 1) / blockBytes;
    const uint32_t count = NumBlocksProgGet();
    for (uint64_t b = count; b < blocks && b < 0xFFFFFFFFu; ++b) {
        if (b >= m_img_own_first && b - m_img_own_first < m_img_own_count) continue;
        if (!ImageBlockHasData(uint32_t(b))) continue;
        const std::string text =
            TextFormat("Image block %u carries data, but the scheme places only %u image blocks",
                       unsigned(b), unsigned(count));
        ErrorRaise(host_error::kUserDataTooLarge, __LINE__, kFile, text.c_str());
    }
}

void BadBlockMgr::ImageLeftOutPost(const std::vector<uint32_t>& composed) {
    LayoutLeftOutPost(*this, NumBlocksProgGet(), [&](uint32_t b) {
        // Blocks the scheme reads itself are not data to place.
        if (b >= m_img_own_first && b - m_img_own_first < m_img_own_count) return false;
        return std::find(composed.begin(), composed.end(), b) != composed.end() ||
               m_flashprogapi_p->BlockFlagGet(1, b) == 0;
    });
}

void BadBlockMgr::SocketLeftOutPost(uint32_t s, const std::vector<uint32_t>& candidates) {
    if (s >= MAX_SOCKET_NUM || !(ActiveDUTMaskGet() & (1u << s))) return;
    LayoutLeftOutPost(*this, candidates, int(s));
}

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t length, uint8_t* dst, uint8_t width) {
    // Without a source there is nothing to convert, in place or not.
    if (src == nullptr) ErrorRaise(host_error::kSetting, __LINE__, kFile, "wrong parameters 1\n");
    if (dst == nullptr) dst = src;
    if (width == 0) width = uint8_t(m_dev_word_size * 8);
    if (length == 0) length = m_page_sz_bytes;
    switch (width) {
        case 8:
            if (dst != src) std::memmove(dst, src, length);
            break;
        case 16:
            if (length % 2 != 0)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "wrong parameters A\n");
            for (uint32_t i = 0; i < length; i += 2) {
                const uint8_t a = src[i], b = src[i + 1];
                dst[i] = b;
                dst[i + 1] = a;
            }
            break;
        case 32:
            if (length % 4 != 0)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "wrong parameters A\n");
            for (uint32_t i = 0; i < length; i += 4) {
                const uint8_t a = src[i], b = src[i + 1], c = src[i + 2], d = src[i + 3];
                dst[i] = d;
                dst[i + 1] = c;
                dst[i + 2] = b;
                dst[i + 3] = a;
            }
            break;
        default: ErrorRaise(host_error::kSetting, __LINE__, kFile, "wrong parameters 2\n");
    }
}

void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t length, uint8_t width) {
    if (width == 0) width = uint8_t(m_dev_word_size * 8);
    if (length == 0) length = m_page_size + m_spare_size;
    if ((width != 8 && width != 16) || dst == nullptr || src == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "BBTable_Flexmemcpy Error\n");
    for (uint32_t i = 0; i < length; ++i) {
        uint16_t element;
        std::memcpy(&element, src + 2 * std::size_t(i), sizeof element);
        if (width == 16) {
            dst[2 * std::size_t(i)] = uint8_t(element >> 8);
            dst[2 * std::size_t(i) + 1] = uint8_t(element);
        } else {
            dst[i] = uint8_t(element);
        }
    }
}

std::string BadBlockMgr::TextFormatV(const char* fmt, va_list args) {
    char text[256] = "";
    std::vsnprintf(text, sizeof text, fmt, args);
    return text;
}

std::string BadBlockMgr::TextFormat(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = TextFormatV(fmt, args);
    va_end(args);
    return text;
}

int BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line,
                                   const char* file) {
    const int found = m_flashprogapi_p->SFValueGet(name, value);
    if (!found) {
        const std::string text = std::string("Missing parameter: ") + (name ? name : "");
        ErrorRaise(host_error::kSetting, line, file, text.c_str());
    }
    return found;
}

uint32_t BadBlockMgr::UserDataSizeCheck(uint32_t maxBytes) {
    const char* info = m_flashprogapi_p->InfoStrGet(18);
    // An absent or non-numeric size counts as an empty image; a size beyond
    // 32 bits counts as the largest one (it must not wrap to a small size
    // that passes the checks).
    uint32_t image = 0;
    if (info != nullptr) {
        const unsigned long long parsed = std::strtoull(info, nullptr, 10);
        image = parsed > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(parsed);
    }
    auto fail = [this](uint16_t line, const char* what, uint32_t provided, uint32_t max) {
        char text[200];
        std::snprintf(text, sizeof text, "%s (%d bytes provided, %d bytes max)", what,
                      int(provided), int(max));
        ErrorRaise(host_error::kUserDataTooLarge, line, kFile, text);
    };
    if (m_dev_avail_size == 0) {
        if (image > maxBytes)
            fail(__LINE__, "User data image size exceeds maximum available size", image, maxBytes);
    } else {
        const uint32_t dieData = m_die_data_end - m_die_data_start;
        const uint32_t dieMax = m_die_avail_end - m_die_avail_start;
        if (image > m_dev_avail_size)
            fail(__LINE__,
                 "Whole user data image size exceeds whole maximum available size on the devic",
                 image, m_dev_avail_size);
        if (dieData > dieMax)
            fail(__LINE__,
                 "User data image size for the Die exceeds maximum available size on the Die",
                 dieData, dieMax);
        if (dieMax > maxBytes)
            fail(__LINE__,
                 "User data image size exceeds maximum available size on the Die for the "
                 "requirement of the BadBlockScheme",
                 dieMax, maxBytes);
    }
    return image;
}

uint32_t BadBlockMgr::GetBadBlockTable(uint32_t socket, uint32_t** out) {
    if (out == nullptr)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "assert failed: pBBTable != NULL");
    if (socket >= MAX_SOCKET_NUM)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                    "assert failed: nDUT < MAX_SOCKET_NUM");
    if (m_bad_blk_table == nullptr || m_bad_blk_list[socket] == nullptr) {
        *out = m_bad_blk_table;
        return 0;
    }
    std::memset(m_bad_blk_table, 0, (std::size_t(m_blk_bad_max) + 1) * sizeof(uint32_t));
    const uint32_t count = m_bad_blk_cnt[socket];
    for (uint32_t i = 0; i < count; ++i) m_bad_blk_table[i] = m_bad_blk_list[socket][i].dwBlock;
    *out = m_bad_blk_table;
    return count;
}

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E where) {
    // Whole 8-byte units keep the block after this one aligned for objects
    // that hold pointers.
    const std::size_t rounded = (size + 7) & ~std::size_t(7);
    void* p = LM_Phapi::AlignedBufGet(static_cast<unsigned int>(rounded));
    // Without a host to raise through the buffer answers null: no object
    // may be built there.
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E where) {
    if (p != nullptr) LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::operator delete(void* p) {
    if (p != nullptr) LM_Phapi::AlignedBufFree(p);
}

void BadBlockMgr::DeleteObj() {
    // The start of the whole object, whatever class it was built as.
    void* block = dynamic_cast<void*>(this);
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(block);
}
