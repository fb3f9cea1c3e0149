// StdNand::Initialize: the controller driver, every device-wide job setting
// and the bad-block scheme of the job.
#include <cstdio>
#include <cstring>
#include <string>

#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"

namespace {
// Recodes one entry of a mark list for a compare mask: the all-must codes to
// the must code of the mask, the any-of codes to the any-of code.
int16_t RecodeForMask(int16_t code, uint32_t mask) {
    const bool must = code == SPBBMARK_WORD_MUST || code == SPBBMARK_LOWBYTE_MUST ||
                      code == SPBBMARK_HIGHBYTE_MUST;
    const bool anyOf =
        code == SPBBMARK_WORD || code == SPBBMARK_LOWBYTE || code == SPBBMARK_HIGHBYTE;
    if (!must && !anyOf) return code;
    switch (mask) {
        case 0x0000: return must ? SPBBMARK_WORD_MUST : SPBBMARK_WORD;
        case 0xFF00: return must ? SPBBMARK_LOWBYTE_MUST : SPBBMARK_LOWBYTE;
        case 0x00FF: return must ? SPBBMARK_HIGHBYTE_MUST : SPBBMARK_HIGHBYTE;
        default: return code;
    }
}
}  // namespace

void StdNand::Initialize() {
    dbgprintf("*******StdNand was built at %s_%s*******************\n", __DATE__, __TIME__);
    if (!BadBlockMapsAlloc()) return;
    // The bases: host addresses, the DEVPARMS overrides.
    FlashAlg::Initialize();
    ControllerDriverCreate();
    MarkSettingsRead();
    BusyPollDelaySet();
    ControllerSetUp();
    SchemeConstruct();
    BitErrorSettingsRead();
    JobKindSettingsRead();
    ReadPortsAndReadyBitSet();
    VerifySettingsRead();
    MarkBadPageAlloc();
    FreePageSkippingSetUp();
    MarkStyleRead();
    DiesSetUp();
    PreProgBlocksSetUp();
    SafetySettingsRead();
    QuicklineUsabilityDecide();
    m_bb_mgr_p->m_streaming = IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr) != 0;
    ExtraIdsRead();
}

// The power-up and power-down bad-block maps, once; false without a host.
bool StdNand::BadBlockMapsAlloc() {
    if (!m_PrimaryBadBlockInfo_p && m_flashapi_p) {
        m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_DevBlocks));
        if (!m_PrimaryBadBlockInfo_p)
            Raise(host_error::kSetting, __LINE__, "No enough memory m_PrimaryBadBlockInfo_p");
    }
    if (!m_SecondaryBadBlockInfo_p && m_flashapi_p) {
        m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_DevBlocks));
        if (!m_SecondaryBadBlockInfo_p)
            Raise(host_error::kSetting, __LINE__, "No enough memory m_SecondaryBadBlockInfo_p");
    }
    if (!m_flashapi_p) {
        Raise(host_error::kInternalCheck, __LINE__, "assert failed: m_flashapi_p!=NULL");
        return false;
    }
    return true;
}

// The controller driver, once.
void StdNand::ControllerDriverCreate() {
    if (m_nand_api_p) return;
    m_nand_api_p = NANDHardwareAPI::CreateObj();
    if (m_nand_api_p->Initialize(m_flashapi_p, m_bKnownNandAdapter) != 0)
        Raise(host_error::kAlgInternal, __LINE__, "NandAPI initialize failed");
}

// Bad-block limit, mark position and mark mask.
void StdNand::MarkSettingsRead() {
    char text[160];
    uint32_t v = 0;
    if (SettingGet("BB: max allowed", v) && v < m_DevBlocks) m_BlkBadMax = v;
    const bool smallPage16 = m_DataWidth == 16 && m_PageSize < 1024;
    if (SettingGet("BB: mark position", v) && v < m_SpareSize) {
        if (smallPage16) {
            // The list has 32 positions before its end code.
            if (v >= kSmallPageMarkEntries - 1) {
                std::snprintf(text, sizeof text, "Unexpected setting for %s", "BB: mark position");
                Raise(host_error::kSetting, __LINE__, text);
            }
            for (int i = 0; i < kSmallPageMarkEntries - 1; ++i)
                default_BBmark_16bitsmallpage[i] = 0;
            default_BBmark_16bitsmallpage[kSmallPageMarkEntries - 1] = SPBBMARK_END;
            default_BBmark_16bitsmallpage[v] = SPBBMARK_WORD_MUST;
        }
        m_BadBlkmarkOffset = v;
    }
    m_BBMarkCompMask = m_DefaultBBMarkCompMask;
    if (SettingGet("BB: mark mask", v) && v != 0xFFFF && m_DataWidth > 8 &&
        !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = static_cast<uint16_t>(v);
        if (smallPage16) {
            for (int i = 0; i < kSmallPageMarkEntries - 1; ++i)
                default_BBmark_16bitsmallpage[i] =
                    RecodeForMask(default_BBmark_16bitsmallpage[i], m_BBMarkCompMask);
        }
    }
    dbgprintf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n",
              (int)m_BlkBadMax, (int)m_BadBlkmarkOffset, (unsigned)m_BBMarkCompMask);
}

// Delay before the state machine's first busy poll.
void StdNand::BusyPollDelaySet() {
    const uint32_t r3 = m_devparms_p->reserved3;
    const uint32_t n = (r3 & nand_opt::R3_BUSY_DELAY_MASK) >> nand_opt::R3_BUSY_DELAY_SHIFT;
    m_uSdelayBusyPoll = n ? 50u * ((1u << n) - 1u) : 0;
    dbgprintf("m_uSdelayBusyPoll = #%d(uS)\n", (int)m_uSdelayBusyPoll);
}

// The state machine's parameters and the control pins.
void StdNand::ControllerSetUp() {
    if (m_nand_api_p->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_nand_api_p->SetFPGADefaults();
        m_nand_api_p->SM_InitNandParameters(&parms);
    }
    m_nand_api_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
}

// The job's bad-block scheme, once: constructed, asked its mark offset,
// initialised and told of the image.
void StdNand::SchemeConstruct() {
    BadBlockMgr::GetAllBBSchemes();
    if (!m_bb_mgr_p) {
        BadBlockMgr::BB_SCHEME_PARAMS sp{};
        sp.dev_blocks = m_DevBlocks;
        sp.img_blocks = m_ImgBlocks;
        sp.pages_per_blk = m_PagesPerBlk;
        sp.blk_bad_max = m_BlkBadMax;
        sp.page_size = m_PageSize;
        sp.spare_size = m_SpareSize;
        sp.flashapi_p = m_flashapi_p;
        sp.data_width = m_devparms_p->data_width;
        sp.die_avail_start = static_cast<uint32_t>(m_DieAvailStart);
        sp.die_data_start = static_cast<uint32_t>(m_DieDataStart);
        sp.die_avail_end = static_cast<uint32_t>(m_DieAvailEnd);
        sp.die_data_end = static_cast<uint32_t>(m_DieDataEnd);
        sp.dev_avail_size = static_cast<uint32_t>(m_DevAvailSize);
        BadBlockMgr* bb = BadBlockMgr::Construct(&sp, m_BBTypeSettingName);
        if (bb) {
            m_bb_mgr_p = bb;
            const uint32_t off = bb->GetBadBlockMarkOffset();
            if (off) m_BadBlkmarkOffset = off & 0xFF;
            bb->Initialize();
            bb->NewImageDataNotify();
            m_bInitialized = true;
        }
    }
    if (!m_bInitialized) Raise(host_error::kSetting, __LINE__, "Initialization failed");
}

// Marks in the data file and the bit-error allowances.
void StdNand::BitErrorSettingsRead() {
    char text[160];
    uint32_t v = 0;
    m_bCheckBBMarkInDataFile = true;
    if (SettingGet("Check BB Marker In DataFile", v)) m_bCheckBBMarkInDataFile = v != 0;
    m_PageErrorBitsAllowed = m_BlkPageErrorBitsAllowed = 0;
    if (SettingGet("Error bits allowed in one page", v)) {
        m_PageErrorBitsAllowed = m_BlkPageErrorBitsAllowed = v;
        std::snprintf(text, sizeof text, "Error bits allowed in one page=#%d", (int)v);
        Post2EvtLog(text);
    }
    m_ErrorBitsAllowedPerChip = 0x0FFFFFFF;
    if (SettingGet("Error bits allowed per chip", v) && v != 0) {
        m_ErrorBitsAllowedPerChip = v;
        std::snprintf(text, sizeof text, "Error bits allowed per chip=#%d", (int)v);
        Post2EvtLog(text);
    }
    const uint16_t fpga = m_nand_api_p->m_FPGAVersion;
    if (m_PageErrorBitsAllowed > 14 && fpga >= 0xF000 && fpga != 0xF116 && fpga != 0xF117)
        Raise(host_error::kSetting, __LINE__, "Error bits allowed per page exceeds maximum of 14");
    if (m_PageErrorBitsAllowed > 254) {
        if (m_nand_api_p->m_ErrBitsPerSector == 0)
            Raise(host_error::kSetting, __LINE__,
                  "Error bits allowed per page exceeds maximum of 254");
        else
            Post2EvtLog("We don't check SF <Error bits allowed in one page>");
    }
}

// OTP blank check, the scheme id, the special bad-block flag and the zero
// fill of factory bad blocks.
void StdNand::JobKindSettingsRead() {
    uint32_t v = 0;
    m_bForceOTPBlankCheck = false;
    if (SettingGet("Force OTP Blank Check", v) && v != 0) {
        m_bForceOTPBlankCheck = true;
        dbgprintf("Force OTP Blank Check Enabled \n");
    }
    m_BBHandlingType = 1;
    SettingGet("Bad block handling type", m_BBHandlingType);
    if (m_BBHandlingType == 0)
        dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
    m_BadBlockFlagType = 0;
    SettingGet("Bad Block Flag Type", m_BadBlockFlagType);
    if (m_BadBlockFlagType != 0 && !SettingGet("Special BB flag", m_SpecialBBFlag))
        Raise(host_error::kAlgInternal, __LINE__, "Cannot find Special BB mark");
    m_bFill00ToInitialBB = false;
    v = 0;
    if (SettingGet("Fill00 to Initial BB", v) && v != 0) {
        if (m_flashapi_p->JobTypeGet() != 1)
            Raise(host_error::kSetting, __LINE__,
                  "\"Fill00 to Initial BB\" can only be used in Program Job");
        m_bFill00ToInitialBB = true;
        dbgprintf(
            "For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }
}

// The per-socket read ports and the device's ready bit.
void StdNand::ReadPortsAndReadyBitSet() {
    const uint32_t r2 = m_devparms_p->reserved2;
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        m_ReadPort[i] = m_flashapi_p->RegAddrGet(REG_ID_DUT1_READ + i);
    m_ReadyBitMask = 0x40;
    if (r2 & nand_opt::R2_READY_BIT_GIVEN) {
        m_ReadyBitMask = static_cast<uint16_t>(1u << ((r2 >> 20) & 7));
        dbgprintf("Ready Bit status is 0x%X\n", (unsigned)m_ReadyBitMask);
    }
}

// "Verify After Programming" and "Verify Level", each posted as it is read.
void StdNand::VerifySettingsRead() {
    char text[160];
    uint32_t v = 0;
    const char* kVap = "Verify After Programming";
    if (SettingGet(kVap, v)) {
        std::snprintf(text, sizeof text, "%s=%d", kVap, (int)v);
        Post2EvtLog(text);
        if (v == 0) {
            m_bVerifyAfterProg = false;
        } else if (v == 1) {
            m_bVerifyAfterProg = true;
        } else {
            std::snprintf(text, sizeof text, "Unexpected setting for %s", kVap);
            Raise(host_error::kSetting, __LINE__, text);
        }
    }
    const char* kVl = "Verify Level";
    m_VerifyDivisor = 1;
    if (SettingGet(kVl, v)) {
        std::snprintf(text, sizeof text, "%s=%d", kVl, (int)v);
        Post2EvtLog(text);
        switch (v) {
            case 10: m_VerifyDivisor = 10; break;
            case 25: m_VerifyDivisor = 4; break;
            case 50: m_VerifyDivisor = 2; break;
            case 100: m_VerifyDivisor = 1; break;
            default:
                std::snprintf(text, sizeof text, "Unexpected setting for %s", kVl);
                Raise(host_error::kSetting, __LINE__, text);
        }
    }
}

// The page written into blocks the scheme marks bad.
void StdNand::MarkBadPageAlloc() {
    if (!m_pMarkBadPageData) {
        m_pMarkBadPageData = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_FullPageBytes));
        if (!m_pMarkBadPageData)
            Raise(host_error::kSetting, __LINE__, "No enough memory m_pMarkBadPageData");
    }
    if (m_pMarkBadPageData) std::memset(m_pMarkBadPageData, 0xFF, m_FullPageBytes);
}

// Free-page skipping and its maps.
void StdNand::FreePageSkippingSetUp() {
    uint32_t v = 0;
    m_bSkipFreePages = SettingGet("Skip Free Pages", v) && v != 0;
    m_bSkipLastFreeSpace = SettingGet("Skip Last Free Space", v) && v != 0;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        if (m_bSkipFreePages)
            dbgprintf(
                "Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
        if (m_bSkipLastFreeSpace)
            dbgprintf(
                "Within a block, The last Free spaces which all pages are filled with all 0xFF "
                "will skip programming\n");
        const uint32_t statusBytes = (m_ImgBlocks * m_PagesPerBlk + 7) / 8;
        if (!m_pPageFreeStatus) {
            m_pPageFreeStatus = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(statusBytes));
            if (!m_pPageFreeStatus)
                Raise(host_error::kSetting, __LINE__, "No enough space for m_pPageFreeStatus");
        }
        if (!m_pBlockLastFreeSpaceBgnPage) {
            m_pBlockLastFreeSpaceBgnPage =
                static_cast<uint16_t*>(m_flashapi_p->MemAlloc(2 * m_ImgBlocks));
            if (!m_pBlockLastFreeSpaceBgnPage)
                Raise(host_error::kSetting, __LINE__,
                      "No enough space for m_pBlockLastFreeSpaceBgnPage");
        }
        std::memset(m_pPageFreeStatus, 0, statusBytes);
        std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, 2 * m_ImgBlocks);
        m_FreePageMark = 0;  // the analysis starts again with the new maps
    }
}

// The scheme's mark style, when the job asks for it.
void StdNand::MarkStyleRead() {
    const uint32_t r4 = m_devparms_p->reserved4;
    m_BBMarkStyle = BBMARK_DEFAULT;
    m_BadBlockDetection = 0;
    SettingGet("bad block detection", m_BadBlockDetection);
    if (m_BadBlockDetection != 0) {
        const int style = m_bb_mgr_p->BB_QueryStyle();
        m_BBMarkStyle = static_cast<BBMARK_STYLE_E>(style);
        Post2EvtLog(
            "WARNNING! Use BBM specified BB mark style, this should normally only be for "
            "RE-PROGRAMMING!\n");
        Post2EvtLog("Please NOT insert programmed chips and blank chips together!\n");
        switch (style) {
            case BBMARK_DEFAULT:
                Post2EvtLog("BBM Use BBMARK_DEFAULT BB mark style\n");
                if (r4 & nand_opt::R4_MARK_ZERO_IS_BAD)
                    Post2EvtLog("value 0x00 of BB mark means bad block, otherwise good block\n");
                break;
            case BBMARK_PAGECHECK: Post2EvtLog("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
            case BBMARK_TABLE: Post2EvtLog("BBM Use BBMARK_TABLE BB mark style\n"); break;
            default: Raise(host_error::kSetting, __LINE__, "Error: Unknown BB MARK STYLE");
        }
    }
}

// The die table (one die of the whole device when the device file gives
// none).
void StdNand::DiesSetUp() {
    const uint32_t r4 = m_devparms_p->reserved4;
    const uint32_t dies = NumDies();
    if (!m_die_info_p) {
        if (dies > 1)
            Raise(host_error::kSetting, __LINE__, "Error: No die info while die numbers > 1");
        m_OwnDieInfo_p = new NandDieInfo[2]();
        m_OwnDieInfo_p[0].die_device_id = uint16_t(m_devparms_p->device_id);
        m_OwnDieInfo_p[0].die_pin_ce = static_cast<uint32_t>(m_pinCE);
        m_OwnDieInfo_p[0].first_block = 0;
        m_OwnDieInfo_p[0].last_block = m_DevBlocks ? m_DevBlocks - 1 : 0;
        m_die_info_p = m_OwnDieInfo_p;
    }
    dbgprintf("bad block detection is #%d\n", (int)m_BadBlockDetection);
    dbgprintf("StdNand::Initialize DieNumber = #%d\n", (int)dies);
    if (r4 & nand_opt::R4_DIE_RELATIVE_BLOCKS)
        dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (r4 & nand_opt::R4_FORCE_STD_PATH) dbgprintf("Force TARQ to use std mode\n");
    if ((m_FullPageSize * (m_DataWidth / 8)) % 4 != 0)
        dbgprintf("Warnning, pagesize = #%dB not 4bytes aligned!\n",
                  (int)(m_FullPageSize * (m_DataWidth / 8)));
}

// The record of the scheme's pre-programmed blocks.
void StdNand::PreProgBlocksSetUp() {
    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        dbgprintf(
            "BBMDisturbBlankCheck return true, Please note it might not work properly while "
            "multi-die supportted!\n");
    const uint32_t preProg = m_bb_mgr_p->GetNumBlocksPreProg();
    if (preProg > 0) {
        if (m_pPreProgBlocks) m_flashapi_p->MemFree(m_pPreProgBlocks);
        m_pPreProgBlocks = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(preProg + 5));
        if (!m_pPreProgBlocks)
            Raise(host_error::kSetting, __LINE__, "No enough memory m_pPreProgBlocks");
        std::memset(m_pPreProgBlocks, 0, preProg + 5);
        dbgprintf("#%d blocks needs to be pre-programmed!\n", (int)preProg);
    }
}

// The failure-address note, the safety identifier check and the device's
// own ECC.
void StdNand::SafetySettingsRead() {
    uint32_t v = 0;
    Post2EvtLog("While an addressed error report, The address is formatted as:\n");
    Post2EvtLog("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");
    m_bNoSafetyIDCheck = SettingGet("forcely close safety ID check", v) && v != 0;
    if (m_bNoSafetyIDCheck)
        Post2EvtLog(
            "safety ID check(what is designed to make sure the chip is properly working "
            "while detect BB) had been forcely closed, NOT recommend!\n");
    m_bHardwareECC = SettingGet("Hardware ECC", v) && v == 1;
}

// Reasons not to use Quickline.
void StdNand::QuicklineUsabilityDecide() {
    uint32_t v = 0;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        bDisable_QL = true;
        Post2EvtLog("Disable QL as Skip Free Pages enabled.\n");
    }
    const uint32_t progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    for (uint32_t b = 0; b < progBlocks; ++b) {
        if (m_flashapi_p->BlockFlagGet(1, static_cast<uint32_t>(b + m_HostBlockOffset)) != 0 &&
            QueryExpOnChipECCState(b) != 0) {
            bDisable_QL = true;
            Post2EvtLog("Disable QL as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (NumDies() > 1) {
        bDisable_QL = true;
        Post2EvtLog("Disable QL as Multi-Dies not supported yet\n");
    }
    if (SettingGet("Disable Quickline", v) && v != 0) {
        bDisable_QL = true;
        Post2EvtLog("Disable QL as special feature disabled it\n");
    }
    if (IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr)) {
        Post2EvtLog("WARNNING: Quickline can't fully support checking BB mark within data file\n");
        Post2EvtLog("Quickline can be disabled via speical feature [Disable Quickline]\n");
    }
}

// The extra identifier bytes the identifier check compares.
void StdNand::ExtraIdsRead() {
    char text[160];
    uint32_t v = 0;
    m_NumExtraIDs = 0;
    if (SettingGet("extra ID: check extra IDs", v) && v >= 1 && v <= 10)
        m_NumExtraIDs = static_cast<int32_t>(v);
    std::string line;
    for (int i = 1; i <= m_NumExtraIDs; ++i) {
        m_ExtraID[i - 1] = 0xFFFF;
        char name[48];
        std::snprintf(name, sizeof name, "extra ID: %dth ID value", i);
        if (SettingGet(name, v)) m_ExtraID[i - 1] = static_cast<uint16_t>(v);
    }
    if (m_NumExtraIDs > 0) {
        std::snprintf(text, sizeof text, "check #%d extra IDs: ", (int)m_NumExtraIDs);
        line = text;
        for (int i = 0; i < m_NumExtraIDs; ++i) {
            std::snprintf(text, sizeof text, "_0x%X", (unsigned)m_ExtraID[i]);
            line += text;
        }
        Post2EvtLog(line.c_str());
    }
}
