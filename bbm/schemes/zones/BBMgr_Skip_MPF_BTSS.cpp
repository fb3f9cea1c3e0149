// "Skip MPF BTSS" (id 237): the sixteen-partition skip layout with
// range-style flags (only block 0 and the data of every partition in use are
// programmed), and four composed pages at the head of logical block 0 of
// every device: pages 0, 1 and 2 carry the device's bad-block table, page 3
// its status page. Every partition also has a required "QMP Partition <n>
// Attribute" setting, which is read and kept.
//
// Table page: BA DD B1 0C, the count n of the socket's listed bad blocks
// (16 bits, most significant byte first), the blocks (low 16 bits each,
// ascending), then the CRC-16 of everything before it, low byte first.
// Status page: "STAT", n, 00 01 00 01, zeros at bytes 10 to 15 and 1266 to
// 1269, the CRC-16 of bytes 0 to 2019 at byte 2020, low byte first. In both,
// spare bytes 4 + 14k hold the 13 BCH check bytes of main bytes 512k to
// 512k + 511 (k = 0..3); every other byte is 0xFF. The two pages of each
// socket live in the host's work space.
#include <algorithm>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodeParams.h"
#include "bbm/ecc/Crc.h"
#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"

namespace {

const QmpVariant kVariant = ZoneVariant({
    .className = "BBMgr_MPF_BTTS",
    .fileName = "BBMgr_Skip_MPF_BTSS",
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
    .markList = false,
});

constexpr uint32_t kPartitions = 16;
constexpr uint32_t kSectors = 4;
constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kCheckAt = 4;  // spare offset of sector 0's check bytes
constexpr uint32_t kCheckStride = 14;
constexpr uint32_t kWorkSpaceMin = 0x4200;
// Status page fields.
constexpr uint32_t kStatusZeros2 = 1266;
constexpr uint32_t kStatusCrcAt = 2020;

inline void PutBE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

class BBMgr_MPF_BTTS : public BBMgr_ZoneMPF {
public:
    BBMgr_MPF_BTTS(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_ZoneMPF(BBM_SCHEME_CTOR_ARGS, variant), m_dwPartAttribute(kPartitions, 0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_MPF_BTTS>(params, kVariant);
    }

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

    std::vector<uint32_t> m_dwPartAttribute;  // read and kept

protected:
    void PartitionSettingsReadMore(uint32_t j) override {
        const std::string name = Format("QMP Partition %u Attribute", unsigned(j + 1));
        SFValueGetPrivate(name.c_str(), &m_dwPartAttribute[j], __LINE__, m_texts.fileName);
    }

private:
    uint8_t* TablePage(uint32_t s) const { return m_workSpace + 2 * m_page_sz_bytes_2 * s; }
    uint8_t* StatusPage(uint32_t s) const { return TablePage(s) + m_page_sz_bytes_2; }
    void PagesCompose();
    void ChecksWrite(uint8_t* page) const;

    uint8_t* m_workSpace = nullptr;  // the host's, not owned
    uint32_t m_workSpaceSize = 0;
    codeparams m_bch{};
};

void BBMgr_MPF_BTTS::Initialize() {
    BadBlockMgr::Initialize();
    // The pages' fixed offsets need four 512-byte sectors with their check
    // bytes in the spare area, and the table must fit in the first sector.
    const uint32_t tableBytes = 8 + 2 * (m_blk_bad_max + 1);
    if (m_mainarea_sz_bytes < kSectors * kSectorBytes ||
        m_spare_sz_bytes < kCheckAt + kCheckStride * (kSectors - 1) + kBchBuiltInCheckBytes ||
        tableBytes > kSectorBytes)
        Error553(__LINE__, Format("Unexpected setting for BB: a page of %u main and %u spare "
                                  "bytes with up to %u bad blocks cannot carry the bad block "
                                  "table pages",
                                  unsigned(m_mainarea_sz_bytes), unsigned(m_spare_sz_bytes),
                                  unsigned(m_blk_bad_max)));
    PartitionSettingsRead();
    RangeLayoutCheck();
    LayoutSizeCheck(0);
    LayoutOverlapCheck();
    void* ws = nullptr;
    m_workSpaceSize = m_flashprogapi_p->WorkSpaceGet(&ws);
    m_workSpace = static_cast<uint8_t*>(ws);
    const uint32_t needed = std::max(kWorkSpaceMin, 8 * m_page_sz_bytes_2);
    if (m_workSpace == nullptr || m_workSpaceSize < needed)
        ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, m_texts.fileName,
                   "Work Space not large enough, check Database !!!");
    RangeBlocksFlag();
    ImageLeftOutPost();
    MapsAllocate();
    initialize_BCH(&m_bch);
}

int BBMgr_MPF_BTTS::BadBlocksReadNotify() {
    const int result = BBMgr_MPFBase::BadBlocksReadNotify();
    PagesCompose();
    return result;
}

void BBMgr_MPF_BTTS::ChecksWrite(uint8_t* page) const {
    uint8_t* spare = page + m_mainarea_sz_bytes;
    for (uint32_t k = 0; k < kSectors; ++k)
        bch_compute_checks(&m_bch, page + kSectorBytes * k, spare + kCheckAt + kCheckStride * k);
}

void BBMgr_MPF_BTTS::PagesCompose() {
    if (m_workSpace == nullptr) return;
    std::memset(m_workSpace, 0xFF, m_workSpaceSize);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t n = m_bad_blk_list[s] != nullptr ? m_bad_blk_cnt[s] : 0;
        uint8_t* table = TablePage(s);
        uint8_t* status = StatusPage(s);
        static const uint8_t kSignature[4] = {0xBA, 0xDD, 0xB1, 0x0C};
        std::memcpy(table, kSignature, 4);
        PutBE16(table + 4, n);
        for (uint32_t i = 0; i < n; ++i) PutBE16(table + 6 + 2 * i, m_bad_blk_list[s][i].dwBlock);
        std::memcpy(status, "STAT", 4);
        PutBE16(status + 4, n);
        static const uint8_t kStatusWord[4] = {0x00, 0x01, 0x00, 0x01};
        std::memcpy(status + 6, kStatusWord, 4);
        std::memset(status + 10, 0x00, 6);
        std::memset(status + kStatusZeros2, 0x00, 4);
        PutLE16(table + 6 + 2 * n, ecc::Crc16_8005_4F4E(table, 6 + 2 * n));
        PutLE16(status + kStatusCrcAt, ecc::Crc16_8005_4F4E(status, kStatusCrcAt));
        ChecksWrite(table);
        ChecksWrite(status);
    }
}

void BBMgr_MPF_BTTS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                 uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block != 0 || page > 3 || m_workSpace == nullptr) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = page < 3 ? TablePage(s) : StatusPage(s);
}

}  // namespace

BB_SCHEME_REGISTER("Skip MPF BTSS", "BBMgr_Skip_MPF_BTSS", 237, BBMgr_MPF_BTTS::Construct);
