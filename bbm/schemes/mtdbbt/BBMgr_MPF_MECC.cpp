// BBMgr_MPF_MECC: the table frame for a NAND controller that reads a page as
// four 528-byte chunks (512 data bytes, 16 spare bytes), each protected by
// the controller's Reed-Solomon chunk code over its first 519 bytes, stored
// in spare bytes 7 to 15 of the chunk.
//
// The table fills chunk 0 (table bytes 0 to 511, header "Bbt0"/"1tbB",
// version 1, two 0xFF at 512 to 518) and, on devices with more than 2048
// blocks, chunk 1 from byte 528; chunks 2 and 3 stay erased. The header's
// code over an empty table is fixed; the scheme checks the codec against it
// before it hands out a table. The table scan recognises old main tables on
// re-programmed devices and takes their bad blocks from them; the main
// table's block is a pre-programmed block.
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "bbm/schemes/mtdbbt/BBMgr_MtdBbtFrame.h"
#include "bbm/schemes/mtdbbt/FactoryMarkScan.h"
#include "bbm/schemes/mtdbbt/MtdBbtTable.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr uint32_t kChunk = 528;
constexpr uint32_t kChunkCodeAt = 519;  // spare byte 7 of a chunk
constexpr uint32_t kCodeBytes = 9;
constexpr uint32_t kHeaderAt = 512;
constexpr uint32_t kHeaderBytes = 16;
// Table bytes from 512 on skip the 16 spare bytes of chunk 0.
constexpr uint32_t kChunk0TableBytes = 512;
constexpr uint32_t kChunk1TableBytes = kChunkCodeAt;  // 528 .. 1046

// Header, version, two 0xFF and the code of chunk 0 over an empty table.
constexpr uint8_t kMainHeader[kHeaderBytes] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF, 0xC8,
                                               0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorHeader[kHeaderBytes] = {0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF, 0xC8,
                                                 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
// "Bbt0", version 1, 0xFF: an old main table.
constexpr uint8_t kOldMain[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
// The table scan's own pages: page 0 of the last four blocks.
constexpr int kTablePages = 4;

}  // namespace

class BBMgr_MPF_MECC : public BBMgr_MtdBbtFrame {
public:
    explicit BBMgr_MPF_MECC(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_MtdBbtFrame(BBM_SCHEME_CTOR_ARGS, "BBMgr_MPF_MECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_MPF_MECC>(params, 0);
    }

    // The chunk code of the 519 bytes at page + offset into ecc[0..8].
    static void ComputeECC_V1(const uint8_t* page, uint8_t* ecc, uint32_t offset) {
        ecc::ComputeNFC_ECC_IMX25(page, ecc, int(offset));
    }

    uint32_t GetNumBlocksPreProg() override { return 1; }

    // The table pages, then the mark pages of every block: a block that the
    // old table or its mark calls bad stays bad.
    int BB_TableGetNumPages() override { return markscan::NumPages(kTablePages, m_dev_blocks); }
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override {
        if (pageIndex < kTablePages)
            return BBMgr_MtdBbtFrame::BB_TableQueryPage(pageIndex, block, page);
        return markscan::Query(pageIndex, kTablePages, m_dev_blocks, block, page) ? 1 : 0;
    }

    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override {
        if (pageIndex >= kTablePages) return MarkPageAnalyze(pageIndex, kTablePages, data);
        const uint32_t block = m_dev_blocks - 4 + uint32_t(pageIndex);
        if (m_dwDebugLevel != 0 && pageIndex == 0)
            Post("BBMgr_MPF_MECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", pageIndex,
                 unsigned(block), unsigned(m_page_size));
        if (m_dwDebugLevel > 2 && pageIndex < 10)
            Post("BBMgr_MPF_MECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X", pageIndex,
                 unsigned(block), unsigned(m_page_size));
        if (pageIndex < 0 || pageIndex >= 4) return 0;
        const uint16_t active = ActiveDUTMaskGet();
        for (uint32_t i = 0; i < MAX_SOCKET_NUM; ++i) {
            if (!(active & (1u << i)) || data[i] == nullptr) continue;
            uint8_t* page = m_pBBTPageBuf[i];
            Flexmemcpy(page, reinterpret_cast<uint8_t*>(data[i]), m_page_size + m_spare_size, 0);
            BBMgr_SwapEndian(page, 0, nullptr, 0);
            if (m_dwDebugLevel > 1)
                Post(
                    "BBMgr_MPF_MECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
                    int(i), unsigned(block), pageIndex, unsigned(m_page_size), unsigned(active),
                    unsigned(i), unsigned(page[512]), unsigned(page[513]));
            // Only a main table counts; a mirror alone is not recognised.
            if (std::memcmp(page + kHeaderAt, kOldMain, sizeof kOldMain) != 0) continue;
            if (m_dwDebugLevel != 0)
                Post("BB-Signature found in device: %d  block: %d  index: %d", int(4 - i),
                     int(block), pageIndex);
            // The table read back from the device names at most its own
            // device's blocks and never leaves the page.
            for (uint32_t k = 0; k < m_mainarea_sz_bytes && 8 * k < 2 * m_dev_blocks; ++k) {
                const uint32_t at = TableByteAt(k);
                if (at >= m_page_sz_bytes) break;
                const uint8_t v = page[at];
                if (v == 0xFF) continue;
                for (uint32_t p = 0; p < 4; ++p) {
                    if (((v >> (2 * p)) & 0x3) != 0) continue;
                    const uint32_t b = 4 * k + p;
                    if (b >= m_dev_blocks) continue;
                    if (b != block) {
                        m_pBadBlockInfo[b] = uint8_t(m_pBadBlockInfo[b] | (1u << i));
                    } else if (m_dwDebugLevel != 0) {
                        Post(
                            "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE "
                            "block.",
                            int(4 - i), int(b), pageIndex);
                        m_flashprogapi_p->BlockFlagSet(0, m_dev_blocks - 1, 1);
                        m_flashprogapi_p->BlockFlagSet(1, m_dev_blocks - 1, 1);
                        m_flashprogapi_p->BlockFlagsUpdate();
                    }
                }
            }
            m_dwBBTFoundBlock[i] = block;
            m_iBBTFoundIndex = pageIndex;
        }
        return 1;
    }

protected:
    uint32_t TablePageMinBytes() const override { return 2 * kChunk; }
    uint32_t TableByteAt(uint32_t k) const override {
        return k < kChunk0TableBytes ? k : k + kHeaderBytes;
    }
    uint32_t TableBytesRoom() const override { return kChunk0TableBytes + kChunk1TableBytes; }
    bool TableLineWhenDisabled() const override { return false; }
    void MappedLinePost(uint32_t socket, uint32_t b, uint32_t mapped) override {
        Post("SKT:%d, Blocks mapped %d --> %d", int(4 - socket), int(b), int(mapped));
    }

    // The header with the code of the empty table, then the self-check of
    // the codec against it.
    void TableSignatureWrite(uint8_t* page, bool main) override {
        std::memcpy(page + kHeaderAt, main ? kMainHeader : kMirrorHeader, kHeaderBytes);
        uint8_t e[kCodeBytes];
        ComputeECC_V1(page, e, 0);
        if (m_dwDebugLevel != 0)
            Post("ecc-SanityChk %X %X %X %X %X %X %X %X %X", e[0], e[1], e[2], e[3], e[4], e[5],
                 e[6], e[7], e[8]);
        for (uint32_t j = 0; j < kCodeBytes; ++j) {
            if (e[j] == page[kChunkCodeAt + j]) continue;
            Post("BB-TABLE ECC Calculation Error! %X %X %X ", unsigned(j),
                 unsigned(page[kChunkCodeAt + j]), unsigned(e[j]));
            ErrorRaise(host_error::kAlgInternal, __LINE__, m_className,
                       "Bbt0 Signature has wrong ECC value.");
        }
    }

    // The codes of chunks 0 and 1 over the bytes as programmed.
    void TableCodeStore(uint32_t s, uint8_t* page) override {
        uint8_t e[kCodeBytes];
        ComputeECC_V1(page, e, 0);
        std::memcpy(page + kChunkCodeAt, e, kCodeBytes);
        if (m_dwDebugLevel > 1)
            Post("ecc-tbl0Check %X %X %X %X %X %X %X %X %X", e[0], e[1], e[2], e[3], e[4], e[5],
                 e[6], e[7], e[8]);
        ComputeECC_V1(page, e, kChunk);
        std::memcpy(page + kChunk + kChunkCodeAt, e, kCodeBytes);
        if (m_dwDebugLevel != 0)
            Post("ecc-tbl1Check %X %X %X %X %X %X %X %X %X", e[0], e[1], e[2], e[3], e[4], e[5],
                 e[6], e[7], e[8]);
    }
};

BB_SCHEME_REGISTER("MPF MECC", "BBMgr_MPF_MECC", 234, BBMgr_MPF_MECC::Construct);
