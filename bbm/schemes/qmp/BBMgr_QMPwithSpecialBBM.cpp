// "QMP with Special BB Mark": the multi-partition engine with its own way of
// finding factory bad blocks. Instead of the standard mark scan it asks for
// the page-check style: on a run of pages of every block, a run of bytes in
// the main area must read as erased. The sockets in which a block's mark
// bytes are not erased are collected per block and handed back as the scan's
// result. Partitions, flags, maps, limit and mark list are the engine's.
#include <cstring>
#include <new>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"
#include "lm/LM_Phapi.h"

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    BBMgr_QMP_spBBM(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                    uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                    FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                    uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                    uint32_t dev_avail_size, uint32_t bbmark_offset, const QmpVariant& variant)
        : BBMgr_QualcommMPF(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size,
                            spare_size, flashapi_p, data_width, die_avail_start, die_data_start,
                            die_avail_end, die_data_end, dev_avail_size, bbmark_offset, variant),
          m_BBTable(nullptr),
          m_wBBMPageStart(0),
          m_wBBMPages(2),
          m_wBBMMainLoc(0),
          m_wBBMMainBytes(uint16_t(m_dev_word_size)) {
        dbgprintf("BBMgr_QMP_spBBM construct\n");
    }

    ~BBMgr_QMP_spBBM() override {
        dbgprintf("BBMgr_QMP_spBBM Destruct()\n");
        delete[] m_BBTable;
        m_BBTable = nullptr;
    }

    void Initialize() override {
        dbgprintf("BBMgr_QMP_spBBM Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
        if (m_BBTable == nullptr) {
            m_BBTable = new (std::nothrow) uint8_t[m_dev_blocks];
            if (m_BBTable == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__,
                           "Not Enough Available Memory., NULL == m_BBTable\n", "");
            std::memset(m_BBTable, 0, m_dev_blocks);
        }

        // Each limit uses the values already settled; a value out of range is
        // ignored and the default stays.
        uint32_t value = 0;
        m_wBBMPageStart = 0;
        if (m_flashprogapi_p->SFValueGet("BBM location Page within Block", &value) &&
            value < m_pages_per_blk)
            m_wBBMPageStart = uint16_t(value);
        m_wBBMPages = 2;
        if (m_flashprogapi_p->SFValueGet("BBM location Pages", &value) &&
            value <= m_pages_per_blk - m_wBBMPageStart)
            m_wBBMPages = uint16_t(value);
        m_wBBMMainLoc = 0;
        if (m_flashprogapi_p->SFValueGet("BBM location in Main Area", &value) &&
            value < m_page_size_2)
            m_wBBMMainLoc = uint16_t(value);
        m_wBBMMainBytes = uint16_t(m_dev_word_size);
        if (m_flashprogapi_p->SFValueGet("BBM bytes in Main Area", &value) &&
            uint64_t(value) <= uint64_t(m_page_size_2 - m_wBBMMainLoc) * m_dev_word_size)
            m_wBBMMainBytes = uint16_t(value);

        char text[160];
        m_flashprogapi_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
        std::snprintf(text, sizeof text,
                      "BB location in Main Area: #%d(byte or word, depends on device, 0 based), "
                      "takes #%d bytes\n",
                      int(m_wBBMMainLoc), int(m_wBBMMainBytes));
        m_flashprogapi_p->EvtLogPost(text);
        std::snprintf(text, sizeof text, "In page #%d to #%d, (0 based) of each block\n",
                      int(m_wBBMPageStart), int(m_wBBMPageStart) + int(m_wBBMPages) - 1);
        m_flashprogapi_p->EvtLogPost(text);
        m_flashprogapi_p->EvtLogPost("----------------------------------------------\n");
    }

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }

    int BB_InitialHandleBBMark() override {
        if (m_BBTable != nullptr) std::memset(m_BBTable, 0, m_dev_blocks);
        return 1;
    }

    int BB_MarkGetNumPages(int) override { return m_wBBMPages; }

    // Compare against erased: nothing is compared but the mark bytes.
    int BB_MarkQueryPage(int index, int, int& page, uint16_t* compData,
                         uint16_t* compMask) override {
        page = index + m_wBBMPageStart;
        for (uint32_t i = 0; i < m_page_size; ++i) {
            compData[i] = 0xFFFF;
            compMask[i] = 0xFFFF;
        }
        if (m_dev_word_size == 1) {
            for (uint32_t i = 0; i < m_wBBMMainBytes; ++i) compMask[m_wBBMMainLoc + i] = 0xFF00;
        } else if (m_dev_word_size == 2) {
            // Whole words; an odd last byte compares the low-order byte only.
            for (uint32_t i = 0; i < m_wBBMMainBytes; i += 2)
                compMask[m_wBBMMainLoc + i / 2] = (i + 1 == m_wBBMMainBytes) ? 0xFF00 : 0x0000;
        } else {
            ErrorRaise(host_error::kSetting, __LINE__, "DEVICE WIDTH not supported!\n", "");
        }
        return 1;
    }

    // The low byte: the sockets in which this page's mark bytes are not
    // erased. The high byte stays 0, so the scan of a block never ends early.
    int BB_MarkAnalyzePageResult(int, int block, uint16_t* compResult) override {
        uint32_t bits = 0;
        if (m_dev_word_size == 1) {
            for (uint32_t i = 0; i < m_wBBMMainBytes; ++i) bits |= compResult[m_wBBMMainLoc + i];
        } else if (m_dev_word_size == 2) {
            for (uint32_t i = 0; i < m_wBBMMainBytes; i += 2)
                bits |= compResult[m_wBBMMainLoc + i / 2];
        } else {
            ErrorRaise(host_error::kSetting, __LINE__, "DEVICE WIDTH not supported!\n", "");
        }
        bits &= 0x0F;
        if (m_BBTable != nullptr && block >= 0 && uint32_t(block) < m_dev_blocks)
            m_BBTable[block] = uint8_t(m_BBTable[block] | bits);
        return int(bits);
    }

    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override {
        if (m_BBTable == nullptr || badBlockInfo == nullptr) return false;
        std::memcpy(badBlockInfo, m_BBTable, m_dev_blocks);
        return true;
    }

    uint8_t* m_BBTable;        // per block, the sockets in which its mark was found
    uint16_t m_wBBMPageStart;  // first page checked
    uint16_t m_wBBMPages;      // pages checked per block
    uint16_t m_wBBMMainLoc;    // mark position: a byte (8-bit) or word (16-bit) index
    uint16_t m_wBBMMainBytes;  // mark bytes
};

namespace {

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_QMP_spBBM>(params, kQmpEngineVariant);
}

}  // namespace

BB_SCHEME_REGISTER("QMP with Special BB Mark", "BBMgr_QMPwithSpecialBBM", 219, Construct);
