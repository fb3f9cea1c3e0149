// "Skip Bad Blocks for MLC" and the MLC page-skipping engine it shares with
// the other MLC skip schemes.
#include "bbm/schemes/skip/BBMgr_Skip_MLC.h"

#include <cstring>

#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"

namespace {
// Gives null page data to every socket for chosen image pages, on top of the placement inherited
// from the skip core. PageDataGet lets the base fill the page, then asks the scheme's PageLeftOut,
// which decides from a fixed page table or, through MLCBlankPageRule, from the image bytes. The
// fixed-page schemes hold just a pointer and a count, so their tables must outlive the scheme
// objects, as the two static ones here do.
const char* const kFile = "BBMgr_Skip_MLC";
}

const uint32_t kMLCPagesOfSkipMLC[6] = {2, 3, 4, 5, 126, 127};
const uint32_t kMLCPagesOfSkipMLC2[8] = {4, 5, 6, 7, 8, 9, 126, 127};

// A page size of 0 still allocates one byte, so the fill and the delete[] work on a real buffer.
MLCBlankPageRule::MLCBlankPageRule(uint32_t pageBytes)
    : m_pBlankPage(new uint8_t[pageBytes == 0 ? 1 : pageBytes]), m_pageBytes(pageBytes) {
    std::memset(m_pBlankPage, 0xFF, pageBytes == 0 ? 1 : pageBytes);
}

MLCBlankPageRule::~MLCBlankPageRule() {
    delete[] m_pBlankPage;
    m_pBlankPage = nullptr;
}

bool MLCBlankPageRule::Apply(FlashProgAPI* api, uint32_t blk, uint32_t page,
                             uint8_t* data[MAX_SOCKET_NUM]) const {
    // A host that names no current operation is not programming.
    const uint32_t* op = api != nullptr ? api->CurOpGet() : nullptr;
    if (op == nullptr || *op != kOpProgram) return false;
    if (data[0] == nullptr || std::memcmp(data[0], m_pBlankPage, m_pageBytes) != 0) return false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", int(blk), int(page));
    return true;
}

void BBMgr_SkipMLCBase::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                    uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    // The rule below nulls all four entries together, so shared mode also fits a page left out.
    // The base call must come first, because a rule may look at the bytes it delivers.
    mode = DATA_MODE_SHARED;
    if (PageLeftOut(blk, page, data))
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
}

void BBMgr_SkipMLCFixedPages::Initialize() {
    BBMgr_SkipMLCBase::Initialize();
    DataPagesLeftOutPost(*this, 0, std::vector<uint32_t>(m_pages, m_pages + m_count),
                         "the scheme leaves these pages of logical block 0 unprogrammed");
}

// With the table of BBMgr_Skip_MLC, block 0 page 126 is left out while block 1 page 126 is
// programmed.
bool BBMgr_SkipMLCFixedPages::PageLeftOut(uint32_t blk, uint32_t page, uint8_t**) {
    if (blk != 0) return false;
    for (std::size_t i = 0; i < m_count; ++i)
        if (m_pages[i] == page) return true;
    return false;
}

BBMgr_Skip_MLC::BBMgr_Skip_MLC(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipMLCFixedPages(BBM_SCHEME_CTOR_ARGS, kFile, kMLCPagesOfSkipMLC,
                              sizeof kMLCPagesOfSkipMLC / sizeof kMLCPagesOfSkipMLC[0]) {}

BadBlockMgr* BBMgr_Skip_MLC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MLC>(params, 0);
}

BBMgr_Skip_MLC::~BBMgr_Skip_MLC() { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }

BB_SCHEME_REGISTER("Skip Bad Blocks for MLC", kFile, 98, BBMgr_Skip_MLC::Construct);
