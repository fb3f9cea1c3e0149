// "Three Region With BBT and ECC": a 1,024-block device of 2048 + 128-byte
// pages in three regions. The BOOT region (blocks 0..31) keeps its blocks in
// place and leaves a bad one unwritten; the Program Region (32 on, N blocks)
// keeps good blocks in place and replaces a bad one by a good block counted
// down from the top of the device; logical blocks 1002 and 1003, skip-mapped
// upward from block 1002, carry each socket's table page in pages 0 and 1.
//
// The table page: signature 96 96 00 00, the number of remap pairs at 16,
// up to 20 pairs (bad block's and replacement's target addresses) from 28,
// a word per BOOT block from 188 (00 BA DB AD when bad), and two sectors of
// 1,024 bytes each followed by its 28 bytes of BCH-16 parity.
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

// Name passed to ErrorRaise as the place of a refused setting.
const char kFile[] = "BBMgr_Three_Region_With_BBT_ECC";
constexpr auto kFailOp = AlgorithmTypes::READ;

constexpr uint32_t kBlocks = 1024;
// Blocks 1002 to 1023 are 22 blocks: two for the tables and one spare for each of up to 20 bad
// blocks. A bad block in that range uses up a spare itself, so replacements counted down from the
// top and table blocks skipped upward cannot meet while a socket keeps to this limit.
constexpr uint32_t kBadMax = 20;
constexpr uint32_t kPage = 2048 + 128;
constexpr uint32_t kBootBlocks = 32;
constexpr uint32_t kTableBlock = 1002;
// With this default the region covers blocks 32 to 974, and blocks 975 to 1001 map to themselves
// without data.
constexpr uint32_t kProgDefault = 943;
// The target address of a block: base plus 131,072 main bytes per block.
constexpr uint32_t kAddrBase = 0xA4000000u;
constexpr uint32_t kBlockMainBytes = 131072;

constexpr uint32_t kCount = 16;
constexpr uint32_t kPairs = 28;
constexpr uint32_t kBootWords = 188;
constexpr uint32_t kSector1 = 1052;
constexpr uint32_t kParity0 = 1024;
constexpr uint32_t kParity1 = 2084;
constexpr uint32_t kParityBytes = 28;

// Stores the low byte first whatever the host's byte order: 0xA4400000, the address of block 32,
// becomes 00 00 40 A4.
void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Initialize allocates a page buffer and a block map per socket, ResetVariantBeforeBBScan blanks
// both, and BadBlocksReadNotify fills them from the bad-block lists. PageDataGet and
// BlockNumTranslate only read them, so they depend on those three having run in that order.
class BBMgr_ThreeRegionWithBBTECC : public BadBlockMgr {
public:
    explicit BBMgr_ThreeRegionWithBBTECC(BBM_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
          m_dwProgRegionBlocks(kProgDefault),
          m_pPageBuf{},
          m_dwBlockMap{} {
        dbgprintf("BBMgr_ThreeRegionWithBBTECC: Ctor\n");
    }

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_ThreeRegionWithBBTECC>(params, 0);
    }

    ~BBMgr_ThreeRegionWithBBTECC() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            Give(m_pPageBuf[s]);
            Give(m_dwBlockMap[s]);
        }
        dbgprintf("BBMgr_ThreeRegionWithBBTECC: dtor\n");
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_page_size != 2048 || m_spare_size != 128 || m_dev_word_size != 1)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Current only support 2048+128 8bit.");
        if (m_dev_blocks != kBlocks || m_blk_bad_max != kBadMax)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Current only support 2048+128 8bit.");
        // Existing buffers are kept, so a repeated Initialize allocates nothing twice. A failed
        // allocation is not reported here; ResetVariantBeforeBBScan catches the null pointer.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (m_pPageBuf[s] == nullptr)
                m_pPageBuf[s] = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(kPage));
            if (m_dwBlockMap[s] == nullptr)
                m_dwBlockMap[s] =
                    static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(kBlocks * sizeof(uint32_t)));
        }
        m_dwProgRegionBlocks = kProgDefault;
        uint32_t v = 0;
        // Without the setting the default stands. The largest accepted value is 970, which ends
        // the region at block 1001; 0 gives an empty region.
        if (m_flashprogapi_p->SFValueGet("The Number Of Block in Program Region", &v) != 0)
            m_dwProgRegionBlocks = v;
        // The Program Region must end below the table blocks.
        if (m_dwProgRegionBlocks > kTableBlock - kBootBlocks)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Unexpected setting for BB: The Number Of Block in Program Region");
        m_flashprogapi_p->BlockFlagSet(1, kTableBlock, 1);
        m_flashprogapi_p->BlockFlagSet(1, kTableBlock + 1, 1);
        m_flashprogapi_p->BlockFlagsUpdate();
    }

    void ResetVariantBeforeBBScan() override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* t = m_pPageBuf[s];
            if (t == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "Malloc is not successful.");
            std::memset(t, 0xFF, kPage);
            const uint8_t sig[4] = {0x96, 0x96, 0x00, 0x00};
            std::memcpy(t, sig, 4);
            // Bytes 20 to 315 take in the 20 pairs (28 to 187) and the 32 BOOT words (188 to 315),
            // so unused pairs and good BOOT blocks read as zero. The count at 16 stays 0xFF until
            // BadBlocksReadNotify stores it.
            std::memset(t + 20, 0, 316 - 20);
            // ECC_Calculate ORs its result into these bytes, so parity left from an earlier device
            // would mix with the new one.
            std::memset(t + kParity0, 0, kParityBytes);
            std::memset(t + kParity1, 0, kParityBytes);
            if (m_dwBlockMap[s] == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "Malloc is not successful.");
            std::memset(m_dwBlockMap[s], 0xFF, kBlocks * sizeof(uint32_t));
        }
    }

    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            physical[s] = m_dwBlockMap[s] != nullptr && logical < kBlocks ? m_dwBlockMap[s][logical]
                                                                          : 0xFFFFFFFFu;
    }
    uint32_t NumBlocksProgGet() override {
        // MapBlocks places logical blocks up to 1003 only, so an image of 1,024 blocks is cut to
        // 1,004.
        return m_img_blocks < m_dev_blocks - m_blk_bad_max ? m_img_blocks
                                                           : m_dev_blocks - m_blk_bad_max;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // Checks all sockets before building anything, so a refusal by the host returns 1 with no map
    // or table made. Otherwise failed sockets are skipped, their maps still 0xFFFFFFFF, and the
    // others go on. The page buffers must be freshly reset, since old pairs are not cleared here.
    int BadBlocksReadNotify() override {
        bool refused = false;
        bool failed[MAX_SOCKET_NUM] = {};
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint32_t k = SocketNumChange(uint32_t(s + 1));
            std::string text;
            if (m_bad_blk_cnt[s] > m_blk_bad_max) {
                text = TextFormat("Too many bad blocks on Skt%d, need:%d blocks", int(k),
                                  int(m_bad_blk_cnt[s] + 1));
                m_bad_blk_cnt[s] = m_blk_bad_max;
            } else {
                uint32_t run = 0;
                // Eight bad blocks in a row fail the socket wherever the run starts, 4 to 11 as
                // well as 0 to 7. Stopping at 8 keeps a later good block from resetting the count.
                for (uint32_t b = 0; b < kBootBlocks && run < 8; ++b)
                    run = IsListedBad(uint32_t(s), b) ? run + 1 : 0;
                if (run >= 8)
                    text = TextFormat(
                        "BOOT region haven't got 1 or more normal block in each 8 blocks on Skt%d",
                        int(k));
            }
            if (text.empty()) continue;
            failed[s] = true;
            m_flashprogapi_p->EvtLogPost(text.c_str());
            if (m_flashprogapi_p->DUTFailReport(kFailOp, uint16_t(1u << s), 0, 1) == 0)
                refused = true;
        }
        if (refused) return 1;
        const uint32_t n = m_dwProgRegionBlocks;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (failed[s]) continue;
            // The map must exist first, because each pair's second address is read from it.
            MapBlocks(s);
            uint8_t* t = m_pPageBuf[s];
            uint32_t a = 0;
            const BadBlkTable* list = m_bad_blk_list[s];
            for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i) {
                const uint32_t b = list[i].dwBlock;
                if (b < kBootBlocks) {
                    const uint8_t word[4] = {0x00, 0xBA, 0xDB, 0xAD};
                    std::memcpy(t + kBootWords + 4 * b, word, 4);
                } else if ((b < kBootBlocks + n || (b >= kTableBlock && b < kBlocks - kBadMax)) &&
                           a < kBadMax) {
                    // Bad block 40 replaced by block 1023 gives 0xA4500000 and 0xABFE0000. The
                    // limit on a matters because a 21st pair would start at byte 188, on the BOOT
                    // words.
                    PutLe32(t + kPairs + 8 * a, kAddrBase + b * kBlockMainBytes);
                    PutLe32(t + kPairs + 8 * a + 4,
                            kAddrBase + m_dwBlockMap[s][b] * kBlockMainBytes);
                    ++a;
                }
            }
            PutLe32(t + kCount, a);
            // Parity comes last because sector 0 holds the signature, count, pairs and BOOT words;
            // a later change to them would no longer match it.
            ECC_Calculate(t, t + kParity0);
            ECC_Calculate(t + kSector1, t + kParity1);
        }
        return 0;
    }

    // One socket's logical-to-physical map of logical blocks 0..1003.
    void MapBlocks(int s) {
        uint32_t* map = m_dwBlockMap[s];
        const uint32_t n = m_dwProgRegionBlocks, last = m_dev_blocks - m_blk_bad_max;
        const auto badIn = [&](uint32_t lo, uint32_t hi) {  // bad blocks in lo..hi
            uint32_t c = 0;
            for (uint32_t b = lo; b <= hi && b < m_dev_blocks; ++b)
                c += IsListedBad(uint32_t(s), b);
            return c;
        };
        uint32_t nth = 0;
        for (uint32_t i = 0; i < last; ++i) {
            if (i < kBootBlocks || (i >= kBootBlocks + n && i < kTableBlock)) {
                map[i] = i;
            } else if (i < kBootBlocks + n) {
                if (!IsListedBad(uint32_t(s), i)) {
                    map[i] = i;
                    continue;
                }
                // The nth bad block of the region takes the nth good block from the top, so no two
                // share a replacement.
                ++nth;
                uint32_t c = m_dev_blocks - nth, h = m_dev_blocks - 1;
                // Each round counts the bad blocks in the newly covered range and moves c down by
                // that number, until a range has none. With 1023 bad and 1022 good, the first
                // replacement starts at 1023, counts one and settles on 1022.
                for (uint32_t k = 1; k != 0;) {
                    k = badIn(c, h);
                    h = c - 1;
                    c -= k;
                }
                map[i] = c;
            } else {
                uint32_t c = i, l = kTableBlock;
                // The same walk upward. If 1002 is the only bad block here, logical 1002 goes to
                // 1003, and logical 1003 counts one bad block in 1002 to 1003 and goes to 1004.
                for (uint32_t k = 1; k != 0;) {
                    k = badIn(l, c);
                    l = c + 1;
                    c += k;
                }
                map[i] = c;
            }
        }
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        if (block < kBootBlocks) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            uint8_t* image = data[0];
            bool skip = false;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                const bool bad = IsListedBad(uint32_t(s), block);
                skip = skip || bad;
                // A null pointer leaves the bad BOOT block unwritten on its socket. That needs the
                // per-socket mode, as one shared pointer could not differ between sockets.
                data[s] = bad ? nullptr : image;
            }
            if (skip)
                mode = DATA_MODE_PER_SKT;
            else
                data[0] = image;
            return;
        }
        if (block < kBootBlocks + m_dwProgRegionBlocks) {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
            return;
        }
        if (block >= kTableBlock && page < 2) {
            mode = DATA_MODE_PER_SKT;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPageBuf[s];
            return;
        }
        // The blocks between the Program Region and the table blocks, and the table blocks' pages
        // from 2 on, get no data.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    }

    // The BCH-16 parity of a 1,024-byte sector ORed into its 28 cleared bytes.
    static void ECC_Calculate(const uint8_t* data, uint8_t* parity) {
        ::ECC_Calculate_BCH16(data, parity);
    }

    uint32_t m_dwProgRegionBlocks;
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];

private:
    template <class T>
    void Give(T*& p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
};

BB_SCHEME_REGISTER("Three Region With BBT and ECC", "BBMgr_Three_Region_With_BBT_ECC", 336,
                   BBMgr_ThreeRegionWithBBTECC::Construct);
