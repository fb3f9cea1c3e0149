#include "bbm/schemes/ftl/IceraSystemArea.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "alg/include/BigEndian.h"
#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Checksum.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr auto kLimitFailOp = AlgorithmTypes::READ;
// The header fields and the range of the check word lie in bytes 0 to 59.
constexpr uint32_t kHeaderBytes = 60;
constexpr uint32_t kCheckWordFrom = 4;
constexpr uint32_t kCheckWordBytes = 56;
const char* const kOrdinal[IceraSystemArea::kPartitions] = {"1st", "2nd", "3rd", "4th", "5th"};

// A logical block number past 32 bits names no block: the walk refuses it.
uint32_t LogicalOf(uint64_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n); }

}  // namespace

IceraSystemArea::IceraSystemArea(BBM_SCHEME_CTOR_PARAMS, const char* className, const char* file,
                                 bool lastBootBlockField, uint32_t checkBytes)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
      m_className(className),
      m_file(file),
      m_lastBootBlockField(lastBootBlockField),
      m_checkBytes(checkBytes) {}

IceraSystemArea::~IceraSystemArea() {
    dbgprintf("%s: dtor\n", m_className);
    FlashProgAPI* host = m_flashprogapi_p;
    if (host != nullptr) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            host->MemFree(m_pHeaderPageBuf[s]);
            host->MemFree(m_pBBMapPageBuf[s]);
            host->MemFree(m_pEccPageBuf[s]);
        }
        host->MemFree(m_BadBlockInfo_p);
    }
}

void IceraSystemArea::Refuse(uint16_t line, const char* text) const {
    ErrorRaise(host_error::kSetting, line, m_file, text);
}

void IceraSystemArea::SettingsRead() {
    FlashProgAPI* host = m_flashprogapi_p;
    auto get = [host](const char* name, uint32_t& into) {
        uint32_t v = 0;
        if (host->SFValueGet(name, &v) == 0) return;
        into = v;
    };
    m_dwNumHeaderCpy = 4;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    get("ICERA: Header Copies", m_dwNumHeaderCpy);
    get("ICERA: Boot Code Blocks", m_dwBootCodeBlocks);
    get("ICERA: Boot Code Copies", m_dwBootCodeCopies);
    get("ICERA: Filesystem Start Block", m_dwImageFSStartBlock);
    get("ICERA: Max BB in Header Area", m_dwMaxBBallowedWithinHeaderArea);
    m_detection = 0;
    get("bad block detection", m_detection);
    if (m_dwMaxBBallowedWithinHeaderArea >= m_dwNumHeaderCpy - 1)
        Refuse(__LINE__, "Too many BB allowed in header area!");
}

void IceraSystemArea::PartitionsSet(uint32_t n) {
    FlashProgAPI* host = m_flashprogapi_p;
    for (uint32_t i = 0; i < kPartitions; ++i) {
        uint32_t v = 0;
        if (i == 0) {
            m_dwFSPartStart[i] = m_dwImageFSStartBlock;
        } else {
            m_dwFSPartStart[i] = n;
            const std::string name =
                TextFormat("ICERA: Filesystem %s Partition Start Block", kOrdinal[i]);
            if (host->SFValueGet(name.c_str(), &v) != 0 && m_dwFSPartStart[i - 1] < v && v < n)
                m_dwFSPartStart[i] = v;
        }
        const uint32_t room = n - m_dwFSPartStart[i];
        m_dwFSPartBlocks[i] = room;
        const std::string name = TextFormat("ICERA: Filesystem %s Partition Blocks", kOrdinal[i]);
        if (host->SFValueGet(name.c_str(), &v) != 0 && v != 0 && v < room) m_dwFSPartBlocks[i] = v;
    }
    for (uint32_t i = 0; i < kPartitions; ++i) m_dwFSPartBBMax[i] = m_blk_bad_max;
    for (uint32_t i = 0; i < kPartitions; ++i) {
        if (!PartitionInUse(i)) continue;
        for (uint32_t k = 0; k < kPartitions; ++k) {
            if (!(m_dwFSPartStart[k] < n && m_dwFSPartStart[k] > m_dwFSPartStart[i])) continue;
            const int64_t spare =
                int64_t(m_dwFSPartStart[k]) - (int64_t(m_dwFSPartStart[i]) + m_dwFSPartBlocks[i]);
            if (spare < 0) {
                dbgprintf(
                    "ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, "
                    "bb max = #%d\n",
                    int(i), int(m_dwFSPartStart[i]), int(m_dwFSPartBlocks[i]), int(spare));
                dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", int(k),
                          int(m_dwFSPartStart[k]));
                Refuse(__LINE__, "FS partition settings overlapped!");
            }
            m_dwFSPartBBMax[i] = uint32_t(spare);
            break;
        }
    }
}

void IceraSystemArea::Initialize() {
    dbgprintf("%s::Initialize ()\n", m_className);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n",
              int(m_mainarea_sz_bytes), int(m_spare_sz_bytes), int(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    FlashProgAPI* host = m_flashprogapi_p;

    // The pages hold at least one fragment with its check bytes, and the
    // bitmap page's main area one bit per device block.
    const uint32_t fragments = Fragments();
    if (fragments == 0 || uint64_t(CheckOffset(fragments - 1)) + m_checkBytes > m_page_sz_bytes)
        Refuse(__LINE__,
               TextFormat("Unexpected geometry for BB: %u-byte pages hold no %u-byte fragments "
                          "with their check bytes at spare byte 8 + 16 i",
                          unsigned(m_page_sz_bytes), unsigned(kFragmentBytes))
                   .c_str());
    if ((uint64_t(m_dev_blocks) + 7) / 8 > m_mainarea_sz_bytes)
        Refuse(__LINE__, TextFormat("Unexpected geometry for BB: the bitmap of %u blocks does not "
                                    "fit a %u-byte main area",
                                    unsigned(m_dev_blocks), unsigned(m_mainarea_sz_bytes))
                             .c_str());

    SettingsRead();
    const uint32_t n = NumBlocksProgGet();
    PartitionsSet(n);

    const uint32_t H = m_dwNumHeaderCpy, F = m_dwImageFSStartBlock;
    const uint64_t bootEnd = uint64_t(H) + uint64_t(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (F < bootEnd) Refuse(__LINE__, "Filesystem start block error");
    // The spare blocks of the boot-code area are flagged block by block: the
    // area ends on the device.
    if (F > m_dev_blocks)
        Refuse(__LINE__, TextFormat("Unexpected setting for BB: ICERA: Filesystem Start Block %u "
                                    "lies beyond the device's %u blocks",
                                    unsigned(F), unsigned(m_dev_blocks))
                             .c_str());
    // The header records the first block of four boot-code copies (and, with
    // the fifth field, the last block of the fourth) whatever the copy count:
    // those blocks lie on the device, or the header page could not be built
    // once the devices are erased.
    const uint64_t B = m_dwBootCodeBlocks;
    const uint64_t recorded = m_lastBootBlockField ? (B == 0 ? H : H + 4 * B - 1) : H + 3 * B;
    if (recorded >= m_dev_blocks)
        Refuse(__LINE__, TextFormat("Unexpected setting for BB: ICERA: Boot Code Blocks %u puts "
                                    "the fourth boot-code copy past the device's %u blocks",
                                    unsigned(m_dwBootCodeBlocks), unsigned(m_dev_blocks))
                             .c_str());
    m_dwBootCodePadBlocks = uint32_t(F - bootEnd);

    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint8_t** buf : {&m_pHeaderPageBuf[s], &m_pBBMapPageBuf[s], &m_pEccPageBuf[s]}) {
            if (*buf == nullptr) *buf = static_cast<uint8_t*>(host->MemAlloc(m_page_sz_bytes));
            if (*buf == nullptr) Refuse(__LINE__, "No enough memory for the header pages");
        }
    }

    for (uint32_t b = F - m_dwBootCodePadBlocks; b < F; ++b) host->BlockFlagSet(1, b, 0);
    for (uint32_t b = F; b < n; ++b)
        if (FindFSPartition(int(b)) == -1) host->BlockFlagSet(1, b, 0);

    m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
    m_usRBABlkAmount = m_blk_bad_max;
    m_usUBAStartNo = 0;
    m_dwLogicalBlocks = m_usRBAStartNo > 0 ? m_img_blocks - m_blk_bad_max : m_img_blocks;
    if (m_img_blocks > m_dev_blocks) Refuse(__LINE__, "Image blks exceed device blks");
    host->BlockFlagsUpdate();
    ImageLeftOutPost();

    if (m_BadBlockInfo_p == nullptr)
        m_BadBlockInfo_p = static_cast<uint8_t*>(host->MemAlloc(m_dev_blocks));
    if (m_BadBlockInfo_p == nullptr)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_file,
                    "assert failed: m_BadBlockInfo_p");

    dbgprintf("%s:\n", m_className);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", int(H),
              int(m_dwMaxBBallowedWithinHeaderArea));
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
              int(m_dwBootCodeBlocks), int(m_dwBootCodeCopies), int(F));
    for (uint32_t i = 0; i < kPartitions; ++i) {
        if (!PartitionInUse(i)) continue;
        dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                  int(i), int(m_dwFSPartStart[i]), int(m_dwFSPartBlocks[i]),
                  int(m_dwFSPartBBMax[i]));
    }
}

bool IceraSystemArea::PartitionInUse(uint32_t i) const {
    const uint32_t n = std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
    return m_dwFSPartStart[i] < n && m_dwFSPartBlocks[i] != 0;
}

int IceraSystemArea::FindFSPartition(int blk) const {
    if (blk < 0) return -1;
    for (uint32_t i = 0; i < kPartitions; ++i) {
        if (!PartitionInUse(i)) continue;
        const uint64_t start = m_dwFSPartStart[i];
        if (start <= uint64_t(blk) && uint64_t(blk) < start + m_dwFSPartBlocks[i]) return int(i);
    }
    return -1;
}

uint32_t IceraSystemArea::CalculateChecksumI4(const uint8_t* data, int len) const {
    return ecc::CalculateChecksumI4(data, len > 0 ? uint32_t(len) : 0);
}

void IceraSystemArea::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    if (logical < m_dwNumHeaderCpy) return;
    if (logical < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logical, physical, m_dwNumHeaderCpy);
        return;
    }
    const int i = logical <= 0x7FFFFFFFu ? FindFSPartition(int(logical)) : -1;
    BlockNumTranslate_Skip(logical, physical, i >= 0 ? m_dwFSPartStart[i] : m_dwImageFSStartBlock);
}

uint32_t IceraSystemArea::NumBlocksProgGet() {
    return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

uint32_t IceraSystemArea::NumBlocksReadGet() { return NumBlocksProgGet(); }

void IceraSystemArea::HeaderPageBuild(uint32_t block, const uint8_t* image,
                                      uint8_t* const out[MAX_SOCKET_NUM]) {
    const uint32_t H = m_dwNumHeaderCpy, B = m_dwBootCodeBlocks;
    // The first block of each of the four boot-code copies, and the last
    // block of the fourth where the header records it.
    uint32_t boot[5][MAX_SOCKET_NUM];
    const uint32_t fields = m_lastBootBlockField ? 5 : 4;
    for (uint32_t j = 0; j < 4; ++j)
        BlockNumTranslate_Skip(LogicalOf(uint64_t(H) + uint64_t(j) * B), boot[j], H);
    if (m_lastBootBlockField) {
        const uint64_t last = uint64_t(H) + 4 * uint64_t(B);
        BlockNumTranslate_Skip(LogicalOf(last == 0 ? 0 : last - 1), boot[4], H);
    }
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* p = out[s];
        std::memcpy(p, image, m_page_sz_bytes);
        // On a 16-bit bus the fields are composed on the bytes of every word
        // exchanged back, and the page is exchanged again afterwards.
        if (WideBus()) BBMgr_SwapEndian(p, kHeaderBytes, nullptr, 16);
        PutLE32(p + 16, m_dev_blocks);
        p[20] = uint8_t(block);
        p[21] = p[22] = p[23] = 0;
        for (uint32_t j = 0; j < 4; ++j) PutLE32(p + 24 + 4 * j, boot[j][s]);
        if (fields == 5) PutLE32(p + 56, boot[4][s]);
        PutLE32(p, CalculateChecksumI4(p + kCheckWordFrom, int(kCheckWordBytes)));
        if (WideBus()) BBMgr_SwapEndian(p, kHeaderBytes, nullptr, 16);
    }
}

void IceraSystemArea::BitmapPageBuild(uint32_t socket, uint8_t* out) {
    std::memset(out, 0x00, m_mainarea_sz_bytes);
    std::memset(out + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    for (uint32_t i = 0; i < m_bad_blk_cnt[socket]; ++i) {
        const uint32_t b = m_bad_blk_list[socket][i].dwBlock;
        if (b < m_dev_blocks) out[b / 8] = uint8_t(out[b / 8] | (1u << (b % 8)));
    }
    if (WideBus()) BBMgr_SwapEndian(out, m_page_sz_bytes, nullptr, 16);
}

void IceraSystemArea::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                  uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block >= m_dwNumHeaderCpy) return;
    if (page == 0 || page == 1) {
        uint8_t** built = page == 0 ? m_pHeaderPageBuf : m_pBBMapPageBuf;
        if (page == 0)
            HeaderPageBuild(block, data[0], built);
        else
            for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) BitmapPageBuild(s, built[s]);
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* ecc = m_pEccPageBuf[s];
            std::memcpy(ecc, built[s], m_page_sz_bytes);
            PageCheckBytesWrite(ecc);
            data[s] = ecc;
        }
        mode = DATA_MODE_PER_SKT;
    }
    // Nothing is programmed into a header block that is bad on a socket.
    if (m_dwMaxBBallowedWithinHeaderArea != 0) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!IsListedBad(s, block)) continue;
            mode = DATA_MODE_PER_SKT;
            data[s] = nullptr;
        }
    }
}

int IceraSystemArea::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    FlashProgAPI* host = m_flashprogapi_p;
    const uint32_t H = m_dwNumHeaderCpy, F = m_dwImageFSStartBlock;
    auto fail = [&](uint32_t s, const std::string& text) {
        host->EvtLogPost(text.c_str());
        if (host->DUTFailReport(kLimitFailOp, uint8_t(1u << s), 0, 1) == 0) result = 1;
    };
    for (uint32_t s = 0; s < MAX_SOCKET_NUM && result == 0; ++s) {
        uint32_t hdr = 0, boot = 0, part[kPartitions] = {};
        for (uint32_t e = 0; e < m_bad_blk_cnt[s]; ++e) {
            const uint64_t x = m_bad_blk_list[s][e].dwBlock;
            if (x < H) ++hdr;
            if (x >= H && x < F) ++boot;
            for (uint32_t i = 0; i < kPartitions; ++i) {
                if (!PartitionInUse(i)) continue;
                const uint64_t start = m_dwFSPartStart[i];
                if (x >= start && x < start + m_dwFSPartBlocks[i] + m_dwFSPartBBMax[i]) ++part[i];
            }
        }
        const int dut = int(SocketNumChange(s + 1));
        if (hdr > m_dwMaxBBallowedWithinHeaderArea) {
            fail(s, TextFormat("There are too many bad blocks(%d) within header copy area on "
                               "DUT%d, only #%d BB allowed\n",
                               int(hdr), dut, int(m_dwMaxBBallowedWithinHeaderArea)));
            continue;
        }
        if (boot > m_dwBootCodePadBlocks) {
            fail(s, TextFormat("There are too many bad blocks(%d) within boot code copy area on "
                               "DUT%d, only #%d BB allowed\n",
                               int(boot), dut, int(m_dwBootCodePadBlocks)));
            continue;
        }
        for (uint32_t i = 0; i < kPartitions && result == 0; ++i) {
            if (!PartitionInUse(i)) continue;
            if (int32_t(part[i]) > int32_t(m_dwFSPartBBMax[i]))
                fail(s, TextFormat("There are too many bad blocks(%d) within FS partition(%d) on "
                                   "DUT%d, only #%d BB allowed\n",
                                   int(part[i]), int(i), dut, int(m_dwFSPartBBMax[i])));
        }
    }
    return result;
}

bool IceraSystemArea::BBMDisturbBlankCheck() { return m_dwMaxBBallowedWithinHeaderArea != 0; }

int IceraSystemArea::BB_QueryStyle() { return BBMARK_TABLE; }

int IceraSystemArea::BB_InitialHandleBBMark() {
    m_iBBTablePage = -1;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int IceraSystemArea::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || uint32_t(index) >= uint32_t(BB_TableGetNumPages())) return 0;
    if (uint32_t(index) >= m_dwNumHeaderCpy) {
        // With the bitmaps alone giving the bad blocks, every block's first
        // page is read as well: a factory mark the bitmap does not record
        // still makes the block bad.
        block = int(uint32_t(index) - m_dwNumHeaderCpy);
        page = 0;
        return 1;
    }
    block = index;
    page = 1;
    return 1;
}

int IceraSystemArea::BB_TableAnalyzeResult(int index, uint16_t* data[MAX_SOCKET_NUM]) {
    if (index < 0 || m_BadBlockInfo_p == nullptr) return 0;
    if (uint32_t(index) >= m_dwNumHeaderCpy) {
        if (uint32_t(index) >= uint32_t(BB_TableGetNumPages())) return 0;
        FactoryMarksTake(uint32_t(index) - m_dwNumHeaderCpy, data);
        return 1;
    }
    const unsigned short active = ActiveDUTMaskGet();
    uint32_t passed = 0, failed = 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || data[s] == nullptr) continue;
        uint8_t* page = m_pEccPageBuf[s];
        std::memset(page, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(page, reinterpret_cast<uint8_t*>(data[s]), m_page_size + m_spare_size,
                           0);
        if (!PageCheckBytesPass(index, s, page)) {
            if (m_detection != 1) return 0;
            failed |= 1u << s;
            continue;
        }
        passed |= 1u << s;
        BitmapTake(s, data[s]);
    }
    if (failed != 0) {
        // No socket's copy passes: there is no bitmap to read (blank devices).
        if (passed == 0) return 0;
        // A socket whose own copy fails (a bad header copy, a changed page)
        // fails alone; the bitmaps of the others count.
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(failed & (1u << s))) continue;
            const std::string text = TextFormat(
                "The bad-block bitmap of header copy %d does not pass its check on "
                "DUT%d\n",
                index, int(SocketNumChange(s + 1)));
            SocketFail(s, text.c_str(), AlgorithmTypes::BBSCAN);
        }
    }
    m_iBBTablePage = index;
    return 1;
}

void IceraSystemArea::BitmapTake(uint32_t s, uint16_t* read) {
    // The bitmap as composed: the bytes of a 16-bit bus's words exchanged
    // back. Bits past the device's last block are not taken.
    uint8_t* page = m_pEccPageBuf[s];
    BBTable_Flexmemcpy(page, reinterpret_cast<uint8_t*>(read), m_page_size + m_spare_size, 0);
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    for (uint32_t j = 0; j < m_mainarea_sz_bytes && uint64_t(j) * 8 < m_dev_blocks; ++j) {
        if (page[j] == 0) continue;
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t b = 8 * j + k;
            if ((page[j] >> k) & 1u && b < m_dev_blocks)
                m_BadBlockInfo_p[b] = uint8_t(m_BadBlockInfo_p[b] | (1u << s));
        }
    }
}

int IceraSystemArea::BB_TableGetNumPages() {
    return int(m_detection == 1 ? m_dwNumHeaderCpy + m_dev_blocks : m_dwNumHeaderCpy);
}

void IceraSystemArea::FactoryMarksTake(uint32_t block, uint16_t* data[MAX_SOCKET_NUM]) {
    // The factory mark: the first spare byte of the block's first page.
    const unsigned short active = ActiveDUTMaskGet();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || data[s] == nullptr || block >= m_dev_blocks) continue;
        uint8_t* page = m_pEccPageBuf[s];
        std::memset(page, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(page, reinterpret_cast<uint8_t*>(data[s]), m_page_size + m_spare_size,
                           0);
        if (page[m_mainarea_sz_bytes] != 0xFF)
            m_BadBlockInfo_p[block] = uint8_t(m_BadBlockInfo_p[block] | (1u << s));
    }
}

bool IceraSystemArea::BB_GetBadBlockInfo(uint8_t* badBlockInfo) {
    // Only a bitmap that was read counts: without header copies nothing was.
    if (badBlockInfo == nullptr || m_BadBlockInfo_p == nullptr || m_dwNumHeaderCpy == 0 ||
        int64_t(m_iBBTablePage) != int64_t(m_dwNumHeaderCpy) - 1)
        return false;
    std::memcpy(badBlockInfo, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}
