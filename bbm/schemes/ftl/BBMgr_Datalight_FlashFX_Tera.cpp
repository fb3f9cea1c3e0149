/*
 * Rewrites the spare area of header pages for a registered bad block scheme, leaving the other
 * pages as the base class delivers them. The registry entry creates the object through Construct.
 * SettingsAfterSerialRead then loads the offset of the sector codes, which GeometryCheck tests
 * against the spare size and PageDataGet uses for writing, so the setting has to be read before
 * either of them runs.
 */
#include "bbm/schemes/ftl/BBMgr_Datalight_FlashFX_Tera.h"

#include <cstdio>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Datalight FlashFX Tera", "BBMgr_Datalight_FlashFX_Tera", 263,
                   BBMgr_Datalight_FlashFX_Tera::Construct);

namespace {
const char kFile[] = "BBMgr_Datalight_FlashFX_Tera";
}  // namespace

BBMgr_Datalight_FlashFX_Tera::BBMgr_Datalight_FlashFX_Tera(
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
    uint32_t page_size, uint32_t spare_size, FlashProgAPI* flashapi_p, uint8_t data_width,
    uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
    uint32_t die_data_end, uint32_t dev_avail_size, uint32_t bbmark_offset)
    : FlashFxHeaderFrame(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                         flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                         die_data_end, dev_avail_size, bbmark_offset),
      m_ECCStoreFrom_Byte(0) {
    m_dwMaxFactor = 20;
    m_dwHeaderFromTop = 1;
    m_bHeaderOnTop = true;
    m_pszFile = kFile;
    // Every socket starts with its current and its next header block on the last device block,
    // dev_blocks - 1.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        m_HeaderPhyBlock[s] = m_HeaderPhyBlockNext[s] = dev_blocks - 1;
}

BadBlockMgr* BBMgr_Datalight_FlashFX_Tera::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Datalight_FlashFX_Tera>(params);
}

BBMgr_Datalight_FlashFX_Tera::~BBMgr_Datalight_FlashFX_Tera() {
    dbgprintf("BBMgr_Datalight_FlashFX_Tera: dtor\n");
}

void BBMgr_Datalight_FlashFX_Tera::SettingsAfterSerialRead() {
    uint32_t v = 0;
    if (!m_flashprogapi_p->SFValueGet("ECC store from", &v))
        ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, kFile,
                   "<<ECC store from>> missed, check Database !!!");
    m_ECCStoreFrom_Byte = v;
    dbgprintf("m_ECCStoreFrom_Byte = %x\n", unsigned(m_ECCStoreFrom_Byte));
}

void BBMgr_Datalight_FlashFX_Tera::GeometryCheck() {
    const uint32_t main = m_mainarea_sz_bytes;
    if (main != 512 && main != 2048)
        ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, kFile, nullptr);
    // The tag code's fixed bytes and the sector codes lie inside the spare area.
    const uint64_t codesEnd = uint64_t(m_ECCStoreFrom_Byte) + (main >> 9) * 3;
    // Three code bytes per 512-byte sector: a 2048-byte page needs 12, so with 64 spare bytes the
    // offset may be at most 52. The 64-bit sum cannot wrap for a huge setting. 46 and 13 are one
    // past the highest fixed byte that PageDataGet writes, 45 and 12.
    if (codesEnd > m_spare_sz_bytes || (main == 2048 ? 46u : 13u) > m_spare_sz_bytes) {
        char text[112];
        std::snprintf(text, sizeof text,
                      "Unexpected setting for BB: ECC store from %u: the sector codes end past the "
                      "spare area of %u bytes",
                      unsigned(m_ECCStoreFrom_Byte), unsigned(m_spare_sz_bytes));
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    }
}

void BBMgr_Datalight_FlashFX_Tera::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                               uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    FlashFxHeaderFrame::PageDataGet(blk, page, mode, data, info);
    if (!IsHeaderPage(blk, page)) return;
    const uint32_t main = m_mainarea_sz_bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* buf = data[s];
        // The same swap call stands before and after the edits, so any new step that touches buf
        // belongs between the two.
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        uint8_t* spare = buf + main;
        if (!flashfx::SpareTagWrite(spare, main))
            ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, kFile, nullptr);
        // These bytes are set after the tag write, so they replace whatever it left at these
        // positions.
        if (main == 2048) {
            spare[0] = 0xFF;
            spare[44] = spare[45] = 0xC2;
        } else {
            spare[5] = 0xFF;
            spare[11] = spare[12] = 0xC2;
        }
        // Runs after the tag and the fixed bytes; where the code range covers one of them, the
        // code wins.
        flashfx::SectorEccsWrite(buf, main, spare, m_ECCStoreFrom_Byte);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
    }
}
