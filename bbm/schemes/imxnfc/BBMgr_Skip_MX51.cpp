// The i.MX51 boot-block skip scheme for 4096 + 224-byte pages: the i.MX31
// layout (skip from block 0, the boot block patched per socket on the four
// highest good blocks) with 538-byte chunks protected by the controller's
// 8-bit BCH code, a few more header words, and a bad-block table page
// ("BADT") in the block the boot block names.
#include <cstring>
#include <string>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/imxnfc/ImxBootSkip.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_Skip_MX51";
constexpr auto kFailOp = AlgorithmTypes::READ;
// Bytes of the boot block: four pages of 4096 + 224 bytes.
constexpr uint32_t kBootBytes = 17280;
constexpr uint32_t kChunk = 538;
constexpr uint32_t kChunkData = 524;
// Entries of the table page's list that fit below its parity.
constexpr uint32_t kListMax = (kChunkData - 8) / 4;
constexpr int kSpecialEntries = 200;

}  // namespace

class BBMgr_Skip_MX51 : public BBMgr_ImxBootSkip {
public:
    BBMgr_Skip_MX51(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_ImxBootSkip(BBM_SCHEME_CTOR_ARGS, kFile),
          m_pSpecialBBmark(nullptr),
          m_dwBADTBlock(NO_BLOCK),
          m_pSktPageBuf{} {
        m_dwStreamGap = kChunk - 512;
        dbgprintf("page pattern: %d + %d\n", int(m_dwMainBytes), int(m_dwSpareBytes));
        uint32_t value = 0;
        if (m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &value) &&
            (value == 0 || value == 2 || value == 3)) {
            if (m_page_size != 4096)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "Invalid setting for \"BB Marker Offset\"");
            m_bbmark_offset = value == 0 ? 0 : value == 2 ? 96 : 183;
        }
    }

    ~BBMgr_Skip_MX51() override {
        dbgprintf("BBMgr_Skip_MX51: dtor\n");
        if (m_flashprogapi_p == nullptr) return;
        for (uint8_t*& p : m_pSktPageBuf) {
            if (p != nullptr) m_flashprogapi_p->MemFree(p);
            p = nullptr;
        }
        if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
        m_pSpecialBBmark = nullptr;
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_MX51>(params, 0);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_dwMainBytes != 4096 || m_dwSpareBytes != 224) {
            dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, nullptr);
        }
        ReserveCheck();
        MapsTake();
        for (uint32_t b = m_dev_blocks - m_blk_bad_max - 3; b + 4 < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 0);
        for (uint32_t b = m_dev_blocks - 3; b < m_dev_blocks; ++b)
            m_flashprogapi_p->BlockFlagSet(1, b, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
        BootBlockLoad(kBootBytes);
        if (!SignatureFound()) {
            m_flashprogapi_p->EvtLogPost("Wrong DPS Signature in data file");
            dbgprintf("Wrong DPS Signature.\n");
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, nullptr);
        }
        EntriesRead();
        m_dwBADTBlock = NO_BLOCK;
        for (int j = 1; j < DPS_ENTRIES; ++j)
            if (m_stDpsEntry[j].dwBlock == 0 && m_stDpsEntry[j - 1].dwBlock != 0)
                m_dwBADTBlock = m_stDpsEntry[j - 1].dwBlock;
        SpecialMarksBuild();
        for (uint8_t*& p : m_pSktPageBuf) {
            if (p == nullptr) p = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_dwPageBytes));
            if (p == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "No Enough memory allocated\n");
        }
    }

    void NewDevicesNotify() override {
        BadBlockMgr::NewDevicesNotify();
        CopiesReset();
    }

    int BadBlocksReadNotify() override {
        const int r = BadBlockMgr::BadBlocksReadNotify();
        if (r != 0) return r;
        MapForward();
        MapTopReverse(4);
        static const uint8_t kTag[4] = {0x02, 0x00, 0x00, 0xCB};
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            uint8_t* copy = Copy(k);
            std::memcpy(copy + 40, kTag, 4);
            StreamPut(k, 56, 1);
            StreamPut(k, 60, 1);
            CopyPatch(k);
            for (uint32_t c = 0; c < 2; ++c)
                ::ECC_Skip_MX51_14BYTE(copy + kChunk * c, copy + kChunk * c + kChunkData);
        }
        // The table page lists a socket's bad blocks below its parity: a
        // socket whose list does not fit cannot take the layout.
        int stop = 0;
        const uint16_t active = ActiveDUTMaskGet();
        for (int k = 0; k < MAX_SOCKET_NUM && m_dwBADTBlock != NO_BLOCK; ++k) {
            if (!(active & (1u << k)) || m_bad_blk_cnt[k] <= kListMax) continue;
            const std::string text =
                TextFormat("Too many bad blocks (%u) for the BBT page on Skt%u", m_bad_blk_cnt[k],
                           SocketNumChange(uint32_t(k) + 1));
            m_flashprogapi_p->EvtLogPost(text.c_str());
            if (m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << k), 0, 1) == 0) stop = 1;
        }
        return stop;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block >= m_dev_blocks - 4 && block < m_dev_blocks) {
            if (page < 4) {
                mode = DATA_MODE_PER_SKT;
                for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = Copy(k) + page * m_dwPageBytes;
            }
            return;
        }
        if (block != m_dwBADTBlock || page != 0) return;
        uint8_t* image = data[0];
        mode = DATA_MODE_PER_SKT;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = nullptr;
        static const uint8_t kBadt[4] = {0x42, 0x41, 0x44, 0x54};
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
            uint8_t* buf = m_pSktPageBuf[k];
            std::memcpy(buf, image, m_dwPageBytes);
            data[k] = buf;
            const uint32_t count = m_bad_blk_cnt[k];
            if (count == 0) continue;
            if (std::memcmp(buf, kBadt, 4) != 0) {
                const std::string text = TextFormat("BBT Signature is not correct in SKT%u",
                                                    SocketNumChange(uint32_t(k) + 1));
                m_flashprogapi_p->EvtLogPost(text.c_str());
                if (m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << k), 0, 1) == 0) return;
            }
            PutLE32(buf + 4, count);
            for (uint32_t e = 0; e < count && e < kListMax; ++e)
                PutLE32(buf + 8 + 4 * e, m_bad_blk_list[k][e].dwBlock);
            ::ECC_Skip_MX51_14BYTE(buf, buf + kChunkData);
        }
    }

    bool HasSpecialBBmark() override { return true; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;
    uint32_t m_dwBADTBlock;  // logical block of the table page; none: no table page
    uint8_t* m_pSktPageBuf[MAX_SOCKET_NUM];

private:
    static void PutLE32(uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
    }

    void SpecialMarksBuild() {
        if (m_pSpecialBBmark != nullptr) return;
        uint32_t valid = 0, offset = 0;
        m_flashprogapi_p->SFValueGet("Special BB Mark Valid", &valid);
        m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &offset);
        int16_t code = SPBBMARK_IGNORE;
        uint32_t smallPage = 0;
        if (m_data_width == 8) {
            code = SPBBMARK_LOWBYTE, smallPage = 512;
        } else if (m_data_width == 16) {
            code = SPBBMARK_WORD, smallPage = 256;
        } else {
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "device data width specified neither 16 nor 8!?");
        }
        // The entry of the offset must leave the list's end in place.
        if (valid != 0 && offset >= kSpecialEntries - 1)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: Bad Block Marker Offset");
        m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(
            m_flashprogapi_p->MemAlloc(kSpecialEntries * sizeof(SPECIAL_BBMARK_TABLE)));
        if (m_pSpecialBBmark == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "No Enough memory allocated\n");
        for (int i = 0; i < kSpecialEntries; ++i) m_pSpecialBBmark[i] = SPBBMARK_IGNORE;
        m_pSpecialBBmark[kSpecialEntries - 1] = SPBBMARK_END;
        m_pSpecialBBmark[0] = code;
        if (m_page_size == smallPage) m_pSpecialBBmark[5] = code;
        if (valid != 0) m_pSpecialBBmark[offset] = code;
    }
};

BB_SCHEME_REGISTER("Skip_MX51", "BBMgr_Skip_MX51", 177, BBMgr_Skip_MX51::Construct);
