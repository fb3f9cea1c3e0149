#include "bbm/schemes/imxnfc/ImxBootSkip.h"

#include <cstring>

#include "alg/include/ResultCodes.h"

BBMgr_ImxBootSkip::BBMgr_ImxBootSkip(BBM_SCHEME_CTOR_PARAMS, const char* fileName)
    : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
      m_dwMainBytes(page_size * (data_width / 8u)),
      m_dwSpareBytes(spare_size * (data_width / 8u)),
      m_dwPageBytes(m_dwMainBytes + m_dwSpareBytes),
      m_dwBlockBytes(pages_per_blk * m_dwPageBytes),
      m_dwBlockMap{},
      m_dwTranslated{},
      m_stDpsEntry{},
      m_pWorkSpace(nullptr),
      m_file(fileName),
      m_dwBootBytes(0),
      m_dwStreamGap(16) {}

BBMgr_ImxBootSkip::~BBMgr_ImxBootSkip() {
    for (uint32_t*& map : m_dwBlockMap) {
        if (map != nullptr && m_flashprogapi_p != nullptr) m_flashprogapi_p->MemFree(map);
        map = nullptr;
    }
}

void BBMgr_ImxBootSkip::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (int k = 0; k < MAX_SOCKET_NUM; ++k)
        physical[k] = (m_dwBlockMap[k] != nullptr && logical < m_dev_blocks)
                          ? m_dwBlockMap[k][logical]
                          : NO_BLOCK;
}

void BBMgr_ImxBootSkip::MapsTake() {
    for (uint32_t*& map : m_dwBlockMap) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks * 4));
        if (map == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, m_file, "No Enough memory allocated\n");
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = NO_BLOCK;
    }
}

void BBMgr_ImxBootSkip::ReserveCheck() {
    if (uint64_t(m_blk_bad_max) + 4 < m_dev_blocks) return;
    const std::string text = TextFormat(
        "Unexpected setting for BB: %u blocks do not hold %u bad blocks and the boot blocks",
        m_dev_blocks, m_blk_bad_max);
    ErrorRaise(host_error::kSetting, __LINE__, m_file, text.c_str());
}

void BBMgr_ImxBootSkip::MapForward() {
    for (uint32_t* map : m_dwBlockMap)
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = NO_BLOCK;
    if (m_blk_bad_max >= m_dev_blocks) return;
    for (uint32_t l = 0; l < m_dev_blocks - m_blk_bad_max; ++l) {
        BBMgr_Skip::BlockNumTranslate(l, m_dwTranslated, 0);
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) m_dwBlockMap[k][l] = m_dwTranslated[k];
    }
}

void BBMgr_ImxBootSkip::MapTopReverse(uint32_t count) {
    if (count > m_dev_blocks) count = m_dev_blocks;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        for (uint32_t l = m_dev_blocks; l-- > m_dev_blocks - count;) {
            // From l down past the socket's bad blocks between the result
            // and the top of the device.
            int64_t p = l;
            int64_t high = int64_t(m_dev_blocks) - 1;
            for (;;) {
                uint32_t bad = 0;
                for (uint32_t e = 0; e < m_bad_blk_cnt[k]; ++e) {
                    const int64_t b = m_bad_blk_list[k][e].dwBlock;
                    if (b >= p && b <= high) ++bad;
                }
                if (bad == 0) break;
                high = p - 1;
                p -= bad;
            }
            m_dwBlockMap[k][l] = p >= 0 ? uint32_t(p) : NO_BLOCK;
        }
    }
}

void BBMgr_ImxBootSkip::BootBlockLoad(uint32_t bootBytes) {
    m_dwBootBytes = bootBytes;
    void* ws = nullptr;
    const uint32_t size = m_flashprogapi_p->WorkSpaceGet(&ws);
    m_pWorkSpace = static_cast<uint8_t*>(ws);
    if (m_pWorkSpace == nullptr || uint64_t(size) < uint64_t(bootBytes) * (MAX_SOCKET_NUM + 1)) {
        const std::string text = TextFormat("Work Space not large enough: %u bytes, need %u", size,
                                            bootBytes * (MAX_SOCKET_NUM + 1));
        ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, m_file, text.c_str());
    }
    uint8_t* buf = m_pWorkSpace;
    const uint64_t offset = uint64_t(m_dwPageBytes) * m_pages_per_blk * (m_dev_blocks - 4);
    if (m_dev_blocks < 4 || offset > 0xFFFFFFFFu ||
        m_flashprogapi_p->ImageBufGet(uint32_t(offset), &buf, bootBytes) != bootBytes)
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_file, "ImageBufGet Failed");
}

bool BBMgr_ImxBootSkip::SignatureFound() const {
    static const uint8_t kSig[4] = {0xB1, 0xB1, 0x0D, 0x40};
    return std::memcmp(m_pWorkSpace, kSig, 4) == 0;
}

uint32_t BBMgr_ImxBootSkip::StreamGet(const uint8_t* base, uint32_t o) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t(base[StreamAt(o + i)]) << (8 * i);
    return v;
}

void BBMgr_ImxBootSkip::StreamPut(int k, uint32_t o, uint32_t value) {
    uint8_t* base = Copy(k);
    for (uint32_t i = 0; i < 4; ++i) base[StreamAt(o + i)] = uint8_t(value >> (8 * i));
}

void BBMgr_ImxBootSkip::EntriesRead() {
    for (int j = 0; j < DPS_ENTRIES; ++j) {
        const uint32_t at = 96 + 48 * uint32_t(j);
        m_stDpsEntry[j].dwKind = StreamGet(m_pWorkSpace, at + 4);
        m_stDpsEntry[j].dwBlock = StreamGet(m_pWorkSpace, at + 8);
        if (m_stDpsEntry[j].dwKind != DPS_UNUSED && m_stDpsEntry[j].dwBlock >= m_dev_blocks) {
            const std::string text =
                TextFormat("Unexpected setting for BB: boot block entry %d names block %u of %u", j,
                           m_stDpsEntry[j].dwBlock, m_dev_blocks);
            ErrorRaise(host_error::kSetting, __LINE__, m_file, text.c_str());
        }
    }
}

void BBMgr_ImxBootSkip::CopiesReset() {
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) std::memcpy(Copy(k), m_pWorkSpace, m_dwBootBytes);
}

void BBMgr_ImxBootSkip::CopyPatch(int k) {
    const uint32_t start = m_dev_blocks - m_blk_bad_max - 4;
    StreamPut(k, 52, m_dwBlockMap[k][start]);
    StreamPut(k, 68, m_bad_blk_cnt[k]);
    for (int j = 0; j < DPS_ENTRIES; ++j) {
        if (m_stDpsEntry[j].dwKind == DPS_UNUSED) continue;
        StreamPut(k, 96 + 48 * uint32_t(j) + 8, m_dwBlockMap[k][m_stDpsEntry[j].dwBlock]);
    }
}
