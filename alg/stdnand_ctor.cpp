// StdNand: construction, the factories, the constructor tail, destruction and
// the small operations of the object itself.
#include <cstdio>
#include <cstring>
#include <new>

#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"
#include "lm/ModuleStatics.h"

// While true, IsSupported answers 0 to the ALG_QUICKLINE query, whatever the driver can do.
bool StdNand::bDisable_QL = false;
SPECIAL_BBMARK_TABLE StdNand::default_BBmark_16bitsmallpage[StdNand::kSmallPageMarkEntries] = {
    2, 0, 0, 0, 0, 0, 15};

// The programmer's known NAND socket adapters (the adapter code of DEVPARMS).
const uint32_t StdNand::kKnownNandAdapters[26] = {
    0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407, 0x0408, 0x0409,
    0x040A, 0x040B, 0x040C, 0x040D, 0x040E, 0x040F, 0x0410, 0x0411, 0x0412,
    0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A};
// Adapters on which the power sequence leaves pin 179 alone.
const uint32_t StdNand::kAdaptersWithoutPin179[2] = {0x0418, 0x0419};

namespace {
// Brings the class-wide state back to its starting values, because statics outlive any one StdNand
// object. The table is cleared first so that no entry of a changed table survives; entry 6 is
// written by index, so the table needs at least 7 entries.
void ResetStdNandStatics() {
    StdNand::bDisable_QL = false;
    for (int i = 0; i < StdNand::kSmallPageMarkEntries; ++i)
        StdNand::default_BBmark_16bitsmallpage[i] = 0;
    StdNand::default_BBmark_16bitsmallpage[0] = SPBBMARK_WORD_MUST;
    StdNand::default_BBmark_16bitsmallpage[6] = SPBBMARK_END;
}
// Hands the function over while the module's statics are being constructed; nothing else here
// calls it.
ModuleStaticReset g_resetStdNand(ResetStdNandStatics);

// The five size values of the 32-bit forms fill the low halves.
inline uint64_t Low(uint32_t v) { return v; }
}  // namespace

// ---- Factories ---------------------------------------------------------------

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                            StdNandParams* params, bool use8BitBBMark) {
    // The object is built in place in the aligned buffer, not on the heap, so the pointer returned
    // must not be given to a plain delete. The other factories work the same way.
    void* place = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    return new (place) StdNand(parms, pins, sects, params, use8BitBBMark);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                            StdNandParamsPins* params, uint32_t dieAvailStart,
                            uint32_t dieDataStart, uint32_t dieAvailEnd, uint32_t dieDataEnd,
                            uint32_t devAvailSize, bool use8BitBBMark) {
    void* place = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    return new (place) StdNand(parms, pins, sects, params, dieAvailStart, dieDataStart, dieAvailEnd,
                               dieDataEnd, devAvailSize, use8BitBBMark);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                            StdNandParamsPins* params, NAND_OTP_Info* otp, uint32_t dieAvailStart,
                            uint32_t dieDataStart, uint32_t dieAvailEnd, uint32_t dieDataEnd,
                            uint32_t devAvailSize, bool use8BitBBMark) {
    void* place = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    return new (place) StdNand(parms, pins, sects, params, otp, dieAvailStart, dieDataStart,
                               dieAvailEnd, dieDataEnd, devAvailSize, use8BitBBMark);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                            StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                            uint32_t dieAvailStart, uint32_t dieDataStart, uint32_t dieAvailEnd,
                            uint32_t dieDataEnd, uint32_t devAvailSize, bool use8BitBBMark) {
    void* place = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    return new (place) StdNand(parms, pins, sects, params, otp, dies, dieAvailStart, dieDataStart,
                               dieAvailEnd, dieDataEnd, devAvailSize, use8BitBBMark);
}

// The only form with full 64-bit sizes, sector groups in place of sectors, and an algorithm type
// chosen by the caller.
StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                            StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                            DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E algoType,
                            uint64_t dieAvailStart, uint64_t dieDataStart, uint64_t dieAvailEnd,
                            uint64_t dieDataEnd, uint64_t devAvailSize, bool use8BitBBMark) {
    void* place = LM_Phapi::AlignedBufGet(sizeof(StdNand));
    return new (place)
        StdNand(parms, pins, groups, params, otp, dies, parms64, algoType, dieAvailStart,
                dieDataStart, dieAvailEnd, dieDataEnd, devAvailSize, use8BitBBMark);
}

// ---- Constructors ----------------------------------------------------------------

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
                 bool use8BitBBMark)
    : FlashAlg64(parms, pins, sects) {
    // The older record carries geometry and timeouts only.
    StdNandParamsPins full{};
    // Without a record every geometry value and timeout stays 0.
    if (params) {
        full.blocks_per_device = params->blocks_per_device;
        full.image_blocks = params->image_blocks;
        full.pages_per_block = params->pages_per_block;
        full.max_bad_blocks = params->max_bad_blocks;
        full.main_words = params->main_words;
        full.spare_words = params->spare_words;
        full.ale_style = params->ale_style;
        full.read_timeout = params->read_timeout;
        full.reset_timeout = params->reset_timeout;
    }
    // The older record names no pins. CE has to be in place before CtorCommon copies it; the
    // remaining pins are written over the copied zeros afterwards.
    full.pin_ce = 8;
    // The fixed-SE check is switched off here, since m_pinSE is still 0 at that point and gets its
    // value only below.
    CtorCommon(parms, &full, nullptr, nullptr, 0, 0, 0, 0, 0, use8BitBBMark, false);
    // The flag is worked out by CtorInit inside CtorCommon, so it cannot be tested any earlier.
    // The fixed pin numbers apply to the listed adapters only; on any other the pins are unknown
    // and an error is raised.
    if (m_bKnownNandAdapter) {
        m_pinWE = static_cast<PIN_NAME_E>(0xA6);
        m_pinOE = static_cast<PIN_NAME_E>(0xA7);
        m_pinALE = static_cast<PIN_NAME_E>(0xA5);
        m_pinCLE = static_cast<PIN_NAME_E>(0xA4);
        m_pinSE = static_cast<PIN_NAME_E>(0xA9);
    } else {
        Raise(host_error::kAlgInternal, __LINE__,
              "Obsolete ctor used; please use Parameterset with Pins");
    }
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                 uint32_t dieAvailStart, uint32_t dieDataStart, uint32_t dieAvailEnd,
                 uint32_t dieDataEnd, uint32_t devAvailSize, bool use8BitBBMark)
    : FlashAlg64(parms, pins, sects) {
    CtorCommon(parms, params, nullptr, nullptr, Low(dieAvailStart), Low(dieDataStart),
               Low(dieAvailEnd), Low(dieDataEnd), Low(devAvailSize), use8BitBBMark, true);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, uint32_t dieAvailStart, uint32_t dieDataStart,
                 uint32_t dieAvailEnd, uint32_t dieDataEnd, uint32_t devAvailSize,
                 bool use8BitBBMark)
    : FlashAlg64(parms, pins, sects) {
    CtorCommon(parms, params, otp, nullptr, Low(dieAvailStart), Low(dieDataStart), Low(dieAvailEnd),
               Low(dieDataEnd), Low(devAvailSize), use8BitBBMark, true);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t dieAvailStart,
                 uint32_t dieDataStart, uint32_t dieAvailEnd, uint32_t dieDataEnd,
                 uint32_t devAvailSize, bool use8BitBBMark)
    : FlashAlg64(parms, pins, sects) {
    CtorCommon(parms, params, otp, dies, Low(dieAvailStart), Low(dieDataStart), Low(dieAvailEnd),
               Low(dieDataEnd), Low(devAvailSize), use8BitBBMark, true);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
                 AlgorithmTypes::ALGO_TYPE_E algoType, uint64_t dieAvailStart,
                 uint64_t dieDataStart, uint64_t dieAvailEnd, uint64_t dieDataEnd,
                 uint64_t devAvailSize, bool use8BitBBMark)
    : FlashAlg64(parms, pins, nullptr) {
    // The base class was given no sector table; the groups and the 64-bit record are kept as
    // pointers and must outlive the object.
    m_devsectorgroups_p = groups;
    m_devparms64_p = parms64;
    CtorCommon(parms, params, otp, dies, dieAvailStart, dieDataStart, dieAvailEnd, dieDataEnd,
               devAvailSize, use8BitBBMark, true);
    // Has to follow CtorCommon, which stores ALGO_STDNAND in the same member. Only the low 16 bits
    // of the caller's type are kept, so the buffer flag is added again.
    m_algo_type = static_cast<AlgorithmTypes::ALGO_TYPE_E>((algoType & 0xFFFFu) |
                                                           AlgorithmTypes::ALGO_IN_ALIGNED_BUF);
}

// The common tail of all constructors. Values are copied out of params, which may go away
// afterwards, but otp and dies are kept as pointers and must stay valid as long as the object uses
// them.
void StdNand::CtorCommon(DEVPARMS* parms, StdNandParamsPins* params, NAND_OTP_Info* otp,
                         NandDieInfo* dies, uint64_t dieAvailStart, uint64_t dieDataStart,
                         uint64_t dieAvailEnd, uint64_t dieDataEnd, uint64_t devAvailSize,
                         bool use8BitBBMark, bool checkFixedSE) {
    m_algo_type = AlgorithmTypes::ALGO_STDNAND;
    m_api_type = PROG_API_FLASH;

    // Neither object exists yet. Null is what the destructor, BlankCheck and IsSupported test for.
    m_bb_mgr_p = nullptr;
    m_nand_api_p = nullptr;
    // A null params is replaced by an all-zero record, so the copies below need no checks of their
    // own.
    StdNandParamsPins none{};
    const StdNandParamsPins& p = params ? *params : none;
    m_DevBlocks = p.blocks_per_device;
    m_ImgBlocks = p.image_blocks;
    m_PagesPerBlk = p.pages_per_block;
    m_BlkBadMax = p.max_bad_blocks;
    m_PageSize = p.main_words;
    m_SpareSize = p.spare_words;
    m_AleStyle = p.ale_style;
    m_read_timeout = p.read_timeout;
    m_reset_timeout = p.reset_timeout;
    m_pinWE = static_cast<PIN_NAME_E>(uint32_t(p.pin_we));
    m_pinOE = static_cast<PIN_NAME_E>(uint32_t(p.pin_oe));
    m_pinALE = static_cast<PIN_NAME_E>(uint32_t(p.pin_ale));
    m_pinCLE = static_cast<PIN_NAME_E>(uint32_t(p.pin_cle));
    m_pinCE = static_cast<PIN_NAME_E>(uint32_t(p.pin_ce));
    m_pinSE = static_cast<PIN_NAME_E>(uint32_t(p.pin_se));
    // The compiled-in word cannot carry a host pointer: no name of its own.
    m_BBTypeSettingName = nullptr;
    m_HostBlockOffset = uint32_t(p.host_block_offset);
    // The wait states sit in bits 8 to 15 of the word: 0x0300 gives 3.
    m_WaitStates = (uint32_t(p.sm_wait_states_word) >> 8) & 0xFF;

    m_DieAvailStart = dieAvailStart;
    m_DieDataStart = dieDataStart;
    m_DieAvailEnd = dieAvailEnd;
    m_DieDataEnd = dieDataEnd;
    m_DevAvailSize = devAvailSize;
    m_otp_info_p = otp;
    m_die_info_p = dies;
    // Kept apart from m_die_info_p so that the destructor can tell a table of its own, which it
    // deletes, from the caller's, which it leaves alone.
    m_OwnDieInfo_p = nullptr;

    m_DataWidth = parms ? parms->data_width : 8;
    // BlankCheck_SM divides the pages per block by this, so 1 means every page is checked.
    m_VerifyDivisor = 1;
    m_bUse8BitBadBlockMarking = use8BitBBMark;
    m_bKnownNandAdapter = false;
    m_bInitialized = false;
    m_bVerifyAfterProg = false;
    m_bProgramPassed = false;
    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;

    // Everything else starts defined.
    m_QLImageOffset = ~uint64_t(0);
    m_PageErrorBitsAllowed = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // All ones means no limit until SetBlockErrorBudgets runs. The chip budget is compared
        // signed, so it starts from a large positive number instead; -1 there would fail every
        // count.
        m_pdwErrorBitsAllowLeftInBlock[s] = -1;
        m_pErrorBitsAllowLeftPerChip[s] = 0x0FFFFFFF;
        m_ReadPort[s] = 0;
        for (int e = 0; e < 4; ++e) m_BitErrorCount[e][s] = 0;
    }
    m_ReadyBitMask = 0x40;
    m_BBMarkCompMask = 0;
    m_bCheckBBMarkInDataFile = true;
    m_bForceOTPBlankCheck = false;
    m_MarkBadResult = mark_bad_result::kNothing;
    m_pMarkBadPageData = nullptr;
    m_MarkBadPages = 0;
    m_DisabledDutMask = 0;
    m_FirstOpFlags = 0xFF;
    m_bSkipFreePages = false;
    m_bSkipLastFreeSpace = false;
    m_bHardwareECC = false;
    for (uint16_t& id : m_ExtraID) id = 0xFFFF;
    m_BadBlockFlagType = 0;
    m_SpecialBBFlag = 0;

    // Must come after the geometry, the data width and the marking flag are stored, because the
    // mark offset, the compare mask and the full page sizes are derived from them.
    CtorInit();

    if (checkFixedSE && parms && uint32_t(parms->adapter_code) == kAdapterFixedSE &&
        static_cast<uint32_t>(m_pinSE) != 0xA9) {
        Raise(host_error::kAlgInternal, __LINE__, "m_pinSE must be A9 on adapter K417");
    }
}

// Sets what follows from the device record and the values CtorCommon has stored, and allocates the
// two mark-bad arrays. A second call would lose the arrays of the first.
void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    m_algo_type =
        static_cast<AlgorithmTypes::ALGO_TYPE_E>(m_algo_type | AlgorithmTypes::ALGO_IN_ALIGNED_BUF);

    m_BBHandlingType = 0;
    m_bFill00ToInitialBB = false;
    // The pointers cleared in this block are released by the destructor, so they must be null even
    // if nothing is ever allocated for them.
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_uSdelayBusyPoll = 0;
    m_BBMarkStyle = BBMARK_DEFAULT;
    m_BadBlockDetection = 0;
    m_pPreProgBlocks = nullptr;
    m_bNoSafetyIDCheck = false;
    m_bReadDone = false;
    m_pInitialBadBlockInfo = nullptr;
    m_NumExtraIDs = 0;

    // Without a device record both option words count as 0, which selects the default mark
    // position and no extra resets.
    const uint32_t r1 = m_devparms_p ? uint32_t(m_devparms_p->reserved1) : 0;
    const uint32_t r3 = m_devparms_p ? uint32_t(m_devparms_p->reserved3) : 0;
    // An offset given in the option word wins over the defaults. Otherwise an 8-bit device gets 5,
    // a 16-bit device 2 with 8-bit marking and 0 without. The mask depends on the width alone,
    // 0xFF00 for 8 bits and 0 for 16, and both blank checks load it before comparing.
    if (r1 & nand_opt::R1_MARK_OFFSET_GIVEN) {
        m_BadBlkmarkOffset = r1 & nand_opt::R1_MARK_OFFSET_MASK;
        m_DefaultBBMarkCompMask = (m_DataWidth == 8) ? 0xFF00 : 0;
    } else if (m_DataWidth == 8) {
        m_BadBlkmarkOffset = 5;
        m_DefaultBBMarkCompMask = 0xFF00;
    } else if (m_bUse8BitBadBlockMarking) {
        m_BadBlkmarkOffset = 2;
        m_DefaultBBMarkCompMask = 0;
    } else {
        m_BadBlkmarkOffset = 0;
        m_DefaultBBMarkCompMask = 0;
    }

    m_bResetBeforeProgram = (r3 & nand_opt::R3_RESET_BEFORE_PROG) != 0;
    m_bResetBeforeRead = (r3 & nand_opt::R3_RESET_BEFORE_READ) != 0;

    m_bKnownNandAdapter = false;
    if (m_devparms_p) {
        const uint32_t code = m_devparms_p->adapter_code;
        for (uint32_t known : kKnownNandAdapters) {
            if (known == code) m_bKnownNandAdapter = true;
        }
    }

    m_PrimaryBadBlockInfo_p = nullptr;
    m_SecondaryBadBlockInfo_p = nullptr;
    // With a page budget of 0 any bit error fails the page until SetPageErrorBudget has run.
    m_BlkPageErrorBitsAllowed = 0;
    m_PageErrorBitsAllowed = 0;
    m_ErrorBitsAllowedPerChip = 0x0FFFFFFF;

    // The trailing parentheses zero both arrays, so each socket starts with a count of 0 and a
    // null list. They come from new[] and must go back through delete[], not the host's MemFree.
    m_pMarkBadCount = new int32_t[MAX_SOCKET_NUM]();
    m_pMarkBadList = new uint32_t*[MAX_SOCKET_NUM]();

    // The first is in words, the second in bytes: 1024 main and 32 spare words on a 16-bit device
    // give 1056 words and 2112 bytes.
    m_FullPageSize = m_PageSize + m_SpareSize;
    m_FullPageBytes = m_FullPageSize * (m_DataWidth / 8);
}

StdNand::~StdNand() {
    dbgprintf("StdNand dtor\n");
    // The scheme was placed after the driver in the last-in-first-out
    // buffer, so it goes first.
    if (m_bb_mgr_p) {
        // Released through DeleteObj rather than delete, as the scheme lives in the shared buffer
        // and not on the heap.
        m_bb_mgr_p->DeleteObj();
        m_bb_mgr_p = nullptr;
    }
    if (m_nand_api_p) {
        m_nand_api_p->DeleteObj();
        m_nand_api_p = nullptr;
    }
    FlashProgAPI* api = m_flashapi_p;
    // For memory that belongs to the host. The pointer is taken by reference, so the member itself
    // becomes null; null members are skipped.
    auto give = [api](auto*& p) {
        if (p && api) api->MemFree(p);
        p = nullptr;
    };
    give(m_PrimaryBadBlockInfo_p);
    give(m_SecondaryBadBlockInfo_p);
    give(m_pMarkBadPageData);
    give(m_pPageFreeStatus);
    give(m_pBlockLastFreeSpaceBgnPage);
    give(m_pPreProgBlocks);
    delete[] m_pMarkBadList;
    m_pMarkBadList = nullptr;
    delete[] m_pMarkBadCount;
    m_pMarkBadCount = nullptr;
    // Allocated with new[], unlike the buffers above; delete[] accepts null, so no test is needed.
    delete[] m_pInitialBadBlockInfo;
    m_pInitialBadBlockInfo = nullptr;
    if (m_OwnDieInfo_p) {
        // m_die_info_p may point at the object's own table. It is cleared before the delete so
        // that it does not dangle; a table from the caller stays untouched.
        if (m_die_info_p == m_OwnDieInfo_p) m_die_info_p = nullptr;
        delete[] m_OwnDieInfo_p;
        m_OwnDieInfo_p = nullptr;
    }
    // The record belongs to the caller, so only the pointer is dropped.
    m_otp_info_p = nullptr;
}

// ---- Small operations -------------------------------------------------------------

AlgorithmTypes::ALGO_TYPE_E StdNand::AlgoTypeGet() {
    // Strips the buffer flag and anything else above bit 15, so callers can compare the result
    // with the plain type values.
    return static_cast<AlgorithmTypes::ALGO_TYPE_E>(m_algo_type & 0xFFFFu);
}

// No query returns an object: out is set to null whatever is asked. Queries other than the two
// tested here are answered with 0.
unsigned char StdNand::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out) *out = nullptr;
    if (query == AlgorithmTypes::ALG_SUPPORTED) return 1;
    if (query == AlgorithmTypes::ALG_QUICKLINE) {
        if (!m_nand_api_p) {
            Raise(host_error::kAlgInternal, __LINE__, nullptr);
            // Raise can come back when there is no host, so the function has to leave here before
            // the null driver is used below.
            return 0;
        }
        if (bDisable_QL) return 0;
        return m_nand_api_p->IsQLSupported() ? 1 : 0;
    }
    return 0;
}

// Clears the caller's structure first, so fields not set here are 0, and so is the whole structure
// when the ALE style is rejected.
void StdNand::InitAPIParams(NAND_API_PARMS* p) {
    std::memset(p, 0, sizeof(*p));
    // Guards the index into the eight-entry table below. Style 0 gives 3 address bytes and style 3
    // gives 5.
    if (m_AleStyle > 7) {
        Raise(host_error::kAlgInternal, __LINE__, "m_AleStyle invalid");
        return;
    }
    static const uint8_t kAddrBytes[8] = {3, 4, 4, 5, 4, 5, 5, 5};
    // The driver is told the page length in words including the spare area, not the main area
    // alone.
    p->PageSize = m_FullPageSize;
    p->NumAddrBytes = kAddrBytes[m_AleStyle];
    p->DataWidth = m_DataWidth;
    p->WaitStates = m_WaitStates;
    p->TwoByteReadCmd = (uint32_t(m_devparms_p->reserved2) & nand_opt::R2_LARGE_PAGE_READ) != 0;
    p->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

// Sends no protect command: it only selects die 0 again and reports success. VerifySecProt and
// ReadSecProt do likewise.
int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::VerifySecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0, nullptr);
    return 0;
}

uint32_t StdNand::NumDies() const {
    const uint32_t r4 = m_devparms_p ? uint32_t(m_devparms_p->reserved4) : 0;
    // The field holds the number of dies less one: 0 means one die, 3 means four. Without a device
    // record the answer is 1.
    return ((r4 & nand_opt::R4_DIES_MASK) >> nand_opt::R4_DIES_SHIFT) + 1;
}

// Adds the common file name, so callers pass only their line and an optional text. Code after a
// call must cope with its returning.
void StdNand::Raise(uint32_t code, unsigned short line, const char* msg) {
    LM_Phapi::ExceptionThrow(code, line, kStdNandFile, msg);
}

// True only if there is a host and it reports the setting as found. Without a host value is left
// untouched, so use it only after a true result.
bool StdNand::SettingGet(const char* name, uint32_t& value) {
    return m_flashapi_p && m_flashapi_p->SFValueGet(name, &value) != 0;
}

// Read from the device record at each call, whereas the read and reset timeouts were copied from
// params at construction. The device record must therefore be present.
uint32_t StdNand::ProgramTimeout() const { return m_devparms_p->program_timeout; }
