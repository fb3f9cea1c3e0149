/*
 * Adds the i.MX boot area to the partition frame: it composes a DBBT header page and list page per
 * socket from the bad-block lists, checks the FCB in the image, builds the chip-ID page, and reads
 * DBBT pages back from a device. Initialize reads the settings and takes the buffers;
 * BadBlocksReadNotify then builds the maps and DBBT pages for the devices at hand, and PageDataGet
 * hands them out in place of image data. The chip-ID page depends on the programming flag, which
 * is set when the FCB check has matched and cleared at the next scan. On the way back, the BB_
 * methods go through the same pages by index and collect the listed blocks in m_pBBTableInfo, one
 * bit per socket. What differs between schemes comes from the variant.
 */
#include "bbm/schemes/imxnfc/ImxBootArea.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "alg/include/ResultCodes.h"
#include "bbm/schemes/imxnfc/ImxCodes.h"
#include "lm/LM_Phapi.h"

namespace {

#define GMPF_ATTR_NAMES                                                                            \
    {                                                                                              \
        "QMP Partition 1 Attribute", "QMP Partition 2 Attribute", "QMP Partition 3 Attribute",     \
            "QMP Partition 4 Attribute", "QMP Partition 5 Attribute", "QMP Partition 6 Attribute", \
            "QMP Partition 7 Attribute", "QMP Partition 8 Attribute", "QMP Partition 9 Attribute", \
            "QMP Partition 10 Attribute", "QMP Partition 11 Attribute",                            \
            "QMP Partition 12 Attribute", "QMP Partition 13 Attribute",                            \
            "QMP Partition 14 Attribute", "QMP Partition 15 Attribute",                            \
            "QMP Partition 16 Attribute"                                                           \
    }
const char* const kAttributeNames[BBMgr_GmpfFrame::PARTITIONS] = GMPF_ATTR_NAMES;
#undef GMPF_ATTR_NAMES

constexpr auto kFailOp = AlgorithmTypes::READ;

// Entries a list page holds: 32-bit entries from byte 18 to the end of the
// first chunk's data (byte 521).
constexpr uint32_t kListMax = (522 - 18) / 4;

// The known answer of the BCH-8 code: a 512-byte chunk of 0x00 with 0xFF at
// offset 463 (the last chunk of a zero 2048 + 64 page whose bad-block-mark
// byte is erased).
constexpr uint32_t kSelfTestAt = 463;
constexpr uint8_t kSelfTestEcc[imxcodes::kBch8EccBytes] = {0x92, 0x2A, 0xBD, 0x77, 0x36, 0x7E, 0xE7,
                                                           0xBD, 0x28, 0x20, 0x22, 0x28, 0x92};

// Written byte by byte, so neither the host's byte order nor the alignment of p matters:
// 0x12345678 is stored as 78 56 34 12.
void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Each byte is widened before the shift; shifting a promoted int by 24 could run into its sign
// bit.
uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsDbbtSignature(const uint8_t* p) {
    return p[0] == 'D' && p[1] == 'B' && p[2] == 'B' && p[3] == 'T';
}

}  // namespace

const BBMgr_ImxBootArea::Texts& BBMgr_ImxBootArea::PlainTexts() {
    // One shared table for the life of the program, to which m_t may point. Entries posted through
    // PostIf may be null in a variant's own table, and createTook is tested where it is used.
    static const Texts texts = {
        .fwStartName = "iMX FW Starting Block #",
        .lastPartName = "iMX DBBT last partition included in DBBT",
        .mallocFail = "Malloc is not successful.",
        .loading = "%s::Initialize: loading %d bytes from offset %08X\n",
        .dbbtSigIncorrect = "Image: DBBT signature incorrect",
        .chipIdEnabled = "iMX28 - Enabled CHIP_ID Block: %d",
        .checkSum = "CheckSum32 : %4x %2x %2x %2x %2x ",
        .partity =
            "Partity : %4x %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x  %2x %2x %2x %2x",
        .createTook = "%s::CreateDBBTPage() took %04ld ms\n",
        .eccSigError = "DBBT->ECC Signature error!",
        .dbbtPageAdded =
            "DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  "
            "%2X%2X%2X%2X %2X ",
        .eccGenError = "DBBT->ECC Generation error!",
        .bbIgnoredPage = "PageDataGet-Device bad block igored DUT %x block: %x",
        .fcbMatched = "FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.",
        .fcbMismatch = "FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!",
        .fcbVerified = "FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.",
        .chipId = "CHIP-ID - blk: %d %d %x %x %x",
        .chipIdRelocated = "CHIP-ID - Blk:%d P:%d - Relocated to offset %d  %2X %2X %2X %2X",
        .cid =
            "CID B:%d P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X "
            "%2X%2X%2X%2X  %2X%2X%2X%2X %2X ",
        .tableQuery = "TableQuery  pI, bchkI, pchkI  %d %d %d",
        .searchingIndex = "Searching DBBT pageindex:#%d MaxBlk#:%d Psize:%X",
        .searchingBlocks = "Searching DBBT pageindex:#%d MaxBlk#:%x Psize:%X",
        .dutData = "Dut:%d Indx:%d, p_size:%x Active_dut:%x dut:%x, Adr:%x data: %x %x %x %x",
        .sigFound = "DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x",
        .searchingTable =
            "Searching DBBT table-      Dut %d  indx: %d  count: %x adr:0x0 BB Count: %x %x "
            "%x %x ",
        .tableFound = "DBBT-Table found in Dut: %d  indx: %d  BB Count: %x",
        .tablesHere = "  Tables here: DUT:  %x %x BB-cnt %d   BB-Blk#: %d %d",
        .mixed = "Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x",
    };
    return texts;
}

BBMgr_ImxBootArea::BBMgr_ImxBootArea(BBM_SCHEME_CTOR_PARAMS, const Variant& variant)
    : BBMgr_GmpfFrame(BBM_SCHEME_CTOR_ARGS, variant.fileName),
      m_variant(variant),
      m_t(variant.texts != nullptr ? variant.texts : &PlainTexts()),
      m_dwPartAttribute{},
      m_part_attribute_str{},
      m_pSktPageBuf{},
      m_pDBBTHeaderBuf{},
      m_pDBBTListBuf{},
      m_pImageDBBTPage(nullptr),
      m_iDBBTFound(-1),
      m_pBBTableInfo(nullptr),
      m_dwDBBTCount{},
      m_bDBBTListFound{},
      m_bDBBTHeaderHere{},
      m_dwFWStartBlock(8),
      m_dwFCBCopies(4),
      m_dwDBBTCreate(0),
      m_dwDBBTCopies(4),
      m_dwDBBTStartPage(256),
      m_dwDBBTLastPartition(0),
      m_dwDBBTLastBlock(0),
      m_dwChipIDProgramming(0),
      m_dwChipIDBlock(4096),
      m_bSignature{},
      m_dwDBBTFirstBlock(4),
      m_dwDBBTHeaderPage(0),
      m_bCodecReady(false),
      programming(false),
      once(false) {
    // The frame's constructor has already chosen its plain texts; a variant with its own frame
    // texts replaces them here, before anything is posted.
    if (m_variant.frameTexts != nullptr) m_texts = m_variant.frameTexts;
    if (m_variant.ctorText != nullptr) m_flashprogapi_p->EvtLogPost(m_variant.ctorText);
    // 0xFF in the first bytes means "no signature" to ChipIdPage, so the zeroes of the initializer
    // list must not remain.
    std::memset(m_bSignature, 0xFF, sizeof m_bSignature);
}

BBMgr_ImxBootArea::~BBMgr_ImxBootArea() {
    // Runs before the frame's destructor, so its HostGive, its message buffer and the host
    // interface can still be used here.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        HostGive(m_pSktPageBuf[s]);
        HostGive(m_pDBBTHeaderBuf[s]);
        HostGive(m_pDBBTListBuf[s]);
    }
    HostGive(m_pImageDBBTPage);
    HostGive(m_pBBTableInfo);
    // The code's tables live in the codec library; the mask shows what a
    // complete Initialize built (0x65), 0x40 (0x00 for the i.MX6 DBBT) when
    // the code was never made ready.
    uint32_t mask = m_bCodecReady ? 0x65 : (m_variant.dbbt != DBBT_IMX28 ? 0x00 : 0x40);
    // Comes last so that it overrides both of the values chosen above.
    if (m_variant.dtorZero) mask = 0;
    Post(m_variant.dtorText, unsigned(mask));
}

// ---- Initialize -----------------------------------------------------------------------

void BBMgr_ImxBootArea::Initialize() {
    // The order carries dependencies: SignatureRead adjusts a value that BootSettingsRead sets,
    // the startup text shows both, BootLayoutCheck has to pass before the image page is loaded,
    // and the partition table has to be read before the last DBBT block can be looked up.
    DebugLevelRead();
    BootSettingsRead();
    SignatureRead();
    Post(m_variant.startupText, __DATE__, __TIME__, int(m_dwFWStartBlock), unsigned(m_dwFCBCopies),
         unsigned(m_dwDBBTCopies), unsigned(m_dwDBBTCreate), int(m_dwChipIDProgramming),
         int(m_dwChipIDBlock), int(m_dwDebugLevel));
    dbgprintf("\n");
    // The qualified name calls the base implementation directly instead of coming back to this
    // override.
    BadBlockMgr::Initialize();
    dbgprintf("\n");

    // The result is only stored here. DbbtHeaderBuild raises an error if it is false, so a scheme
    // that creates no DBBT still initializes.
    m_bCodecReady = EccSelfTest();

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Buffers of an earlier Initialize are used again, so repeated calls do not take more
        // memory.
        if (m_pSktPageBuf[s] == nullptr)
            m_pSktPageBuf[s] = static_cast<uint8_t*>(HostTake(m_page_sz_bytes, m_t->mallocFail));
        if (m_pDBBTHeaderBuf[s] == nullptr)
            m_pDBBTHeaderBuf[s] = static_cast<uint8_t*>(HostTake(m_page_sz_bytes, m_t->mallocFail));
        if (m_pDBBTListBuf[s] == nullptr)
            m_pDBBTListBuf[s] = static_cast<uint8_t*>(HostTake(m_page_sz_bytes, m_t->mallocFail));
    }
    if (m_pImageDBBTPage == nullptr)
        m_pImageDBBTPage = static_cast<uint8_t*>(HostTake(m_page_sz_bytes, m_t->mallocFail));
    // Without DBBT creation nothing is loaded into this page, and it stays zero.
    std::memset(m_pImageDBBTPage, 0x00, m_page_sz_bytes);

    BootLayoutCheck();
    if (m_dwDBBTCreate != 0) ImageDbbtPageLoad();

    if (m_pBBTableInfo == nullptr)
        m_pBBTableInfo = static_cast<uint8_t*>(HostTake(m_dev_blocks, m_t->mallocFail));
    // One byte per block of the device; bit s says that socket s has listed the block.
    std::memset(m_pBBTableInfo, 0, m_dev_blocks);

    PartitionTableRead();
    // Has to come before the End values are used, here and later in MapBlocks, which walks each
    // partition up to its End.
    PartitionWithoutEndRefuse();
    m_dwDBBTLastBlock = 0;
    // The setting names a partition 1..16; a larger value names none.
    if (m_dwDBBTLastPartition > PARTITIONS)
        Error553(__LINE__, "Unexpected setting for BB: iMX DBBT last partition included in DBBT");
    // The setting counts from 1, so 3 takes the End of index 2. 0 leaves the last block at 0,
    // which DbbtCount reads as "no limit"; a partition that is not in use gives 0xFFFFFFFF, and
    // then no bad block is left out either.
    if (m_dwDBBTLastPartition != 0) m_dwDBBTLastBlock = m_dwPartEnd[m_dwDBBTLastPartition - 1];

    BlockMapsTake();
    SpecialMarkListBuild();
    // The host's flags change only once every setting has passed.
    ChipIdFlagSet();
}

void BBMgr_ImxBootArea::BootSettingsRead() {
    // Each value gets its default before its query, so a second Initialize does not inherit
    // settings of the first. A default of 0 in the variant stands for the usual value, such as 8
    // for the firmware block.
    FlashProgAPI* api = m_flashprogapi_p;
    m_dwFWStartBlock = m_variant.fwStartDefault != 0 ? m_variant.fwStartDefault : 8;
    m_dwDBBTCreate = 0;
    m_dwFCBCopies = m_variant.fcbCopiesDefault != 0 ? m_variant.fcbCopiesDefault : 4;
    m_dwDBBTCopies = m_variant.dbbtCopiesDefault != 0 ? m_variant.dbbtCopiesDefault : 4;
    m_dwDBBTStartPage = 256;
    m_dwDBBTLastPartition = 0;
    m_dwChipIDProgramming = 0;
    m_dwChipIDBlock = 4096;
    api->SFValueGet(m_t->fwStartName, &m_dwFWStartBlock);
    api->SFValueGet("iMX DBBT Create?", &m_dwDBBTCreate);
    api->SFValueGet("iMX FCB Copies", &m_dwFCBCopies);
    api->SFValueGet("iMX DBBT Copies (if enabled)", &m_dwDBBTCopies);
    if (m_variant.dbbtStartPage) api->SFValueGet("iMX DBBT Starting Page #", &m_dwDBBTStartPage);
    // Placed between the queries so that a derived scheme's settings are asked for after the
    // starting page and before the last partition.
    BootSettingsReadMore();
    api->SFValueGet(m_t->lastPartName, &m_dwDBBTLastPartition);
    api->SFValueGet("ChipID-Programming", &m_dwChipIDProgramming);
    api->SFValueGet("ChipID-Sector", &m_dwChipIDBlock);
    m_dwDBBTLastBlock = 0;
}

void BBMgr_ImxBootArea::SignatureRead() {
    // Each way out that finds no signature leaves all 32 bytes at 0xFF.
    std::memset(m_bSignature, 0xFF, sizeof m_bSignature);
    void* data = nullptr;
    uint32_t length = 0;
    if (m_flashprogapi_p->SFDataGet("SIGNATURE", &data, &length) == 0 || data == nullptr) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // A signature shorter than its 32 bytes counts as none.
    if (length >= sizeof m_bSignature) {
        if (p[0] != 0xFF)
            Post("BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x", int(m_dwChipIDBlock),
                 p[0], p[1], p[2], p[30]);
        std::memcpy(m_bSignature, p, sizeof m_bSignature);
        // Must run after BootSettingsRead, which would overwrite the 2. A setting of 0 stays 0: a
        // signature alone does not switch chip-ID programming on.
        if (m_dwChipIDProgramming != 0) m_dwChipIDProgramming = 2;
    }
    // The data was handed over by SFDataGet and is given back here, also when it was too short to
    // be used.
    m_flashprogapi_p->MemFree(data);
}

void BBMgr_ImxBootArea::BootLayoutCheck() {
    // Where the DBBT pages go: page 0 (and 4) of the blocks between the FCB
    // copies and the firmware, or, with a starting page, that page (and the
    // one four later) of the blocks from the starting page's block on.
    m_dwDBBTFirstBlock = m_dwFCBCopies;
    m_dwDBBTHeaderPage = 0;
    if (m_variant.dbbtStartPage) {
        // Splits the device page number: with 64 pages per block, page 256 is block 4 page 0, and
        // page 300 is block 4 page 44, with its list on page 48.
        m_dwDBBTFirstBlock = m_dwDBBTStartPage / m_pages_per_blk;
        m_dwDBBTHeaderPage = m_dwDBBTStartPage % m_pages_per_blk;
        // The pages must lie behind the FCB copies and before the firmware,
        // with the list page inside the block.
        if (m_dwDBBTCreate != 0 &&
            (m_dwDBBTFirstBlock < m_dwFCBCopies || m_dwDBBTFirstBlock >= m_dwFWStartBlock ||
             m_dwDBBTHeaderPage + 4 >= m_pages_per_blk))
            Error553(__LINE__, "Unexpected setting for BB: iMX DBBT Starting Page #");
    }
    // The composed pages need room for every chunk and its parity.
    if ((m_dwDBBTCreate != 0 || m_dwChipIDProgramming != 0) && !PageLayoutFits())
        Error553(__LINE__, m_variant.layoutTooSmall != nullptr
                               ? m_variant.layoutTooSmall
                               : "Unexpected setting for BB: the page is too small for the i.MX "
                                 "BCH-8 page layout");
}

void BBMgr_ImxBootArea::ImageDbbtPageLoad() {
    // With 4 copies, 64 pages per block and 2112 bytes per page, the page lies at 256 * 2112 =
    // 540672. Computed in 64 bits, so that an offset too large for the 32-bit image interface is
    // noticed and refused instead of wrapping to a wrong page.
    const uint64_t page = m_variant.dbbtStartPage ? uint64_t(m_dwDBBTStartPage)
                                                  : uint64_t(m_dwFCBCopies) * m_pages_per_blk;
    const uint64_t offset64 = page * m_page_sz_bytes;
    const uint32_t offset = uint32_t(offset64);
    dbgprintf(m_t->loading, m_variant.className, int(m_page_sz_bytes), unsigned(offset));
    // A local copy of the pointer is passed because the call takes its address; the member, which
    // owns the memory, keeps its value.
    uint8_t* buf = m_pImageDBBTPage;
    if (offset64 > 0xFFFFFFFFu ||
        m_flashprogapi_p->ImageBufGet(offset, &buf, m_page_sz_bytes) != m_page_sz_bytes)
        Error553(__LINE__, "ImageBufGet failed");
    // A page that is not a DBBT is refused now, since DbbtHeaderBuild uses it as the template for
    // each socket's header.
    if (!IsDbbtSignature(m_pImageDBBTPage + SigAt())) Error553(__LINE__, m_t->dbbtSigIncorrect);
}

void BBMgr_ImxBootArea::ChipIdFlagSet() {
    if (m_dwChipIDProgramming != 0) {
        // This is the flag by which the frame asks whether the host programs a block. Setting it
        // brings the chip-ID block into the job even if the image alone would not.
        m_flashprogapi_p->BlockFlagSet(1, m_dwChipIDBlock, 1);
        PostIf(m_t->chipIdEnabled, int(m_dwChipIDBlock));
    }
    m_flashprogapi_p->BlockFlagsUpdate();
}

void BBMgr_ImxBootArea::PartitionSettingsReadMore(uint32_t i) {
    // Called from PartitionTableRead once per index; without attributes in the variant the name
    // and value entries keep their initial zeroes.
    if (!m_variant.partitionAttribute) return;
    m_part_attribute_str[i] = kAttributeNames[i];
    SFValueGetPrivate(m_part_attribute_str[i], &m_dwPartAttribute[i], __LINE__, m_fileName);
}

// ---- The frame's hooks -----------------------------------------------------------------

bool BBMgr_ImxBootArea::PartitionInPlace(uint32_t j) const {
    // The second partition stays in place only while DBBT pages are created, because PageDataGet
    // picks those pages by their logical block number.
    return j == 0 || (j == 1 && m_dwDBBTCreate != 0);
}

// Starts a new scan: FcbCheck has to find the FCB again before a chip-ID page is composed, and the
// first header built is logged once more.
void BBMgr_ImxBootArea::MapBlocksStarting() {
    programming = false;
    once = false;
}

// The chip-ID block may lie behind the blocks of the array: with the default 4096 on a 2048-block
// device the count becomes 4097. NumBlocksReadGet calls this override and so gives the same
// number.
uint32_t BBMgr_ImxBootArea::NumBlocksProgGet() {
    if (m_dwChipIDProgramming != 0 && m_dwChipIDBlock >= m_dev_blocks) return m_dwChipIDBlock + 1;
    return m_dev_blocks;
}

int BBMgr_ImxBootArea::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    // If the base reports a failure, the maps and pages are left as they were.
    if (r != 0) return r;
    // The order counts: PlacementSettle edits the maps made here, and MapBlocks clears the flag
    // that CreateDBBTPage uses to log its first header.
    MapBlocks();
    // The boot area leaves its bad blocks unwritten; from the firmware on a
    // bad block kept in place takes no data.
    PlacementSettle(m_dwFWStartBlock);
    CreateDBBTPage();
    if (m_dwDebugLevel > 1) {
        const uint16_t active = ActiveDUTMaskGet();
        // Counts down because SocketShown turns the index round: the highest index has the lowest
        // shown number, so the tables appear in ascending order.
        for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) {
            if (!(active & (1u << s))) continue;
            for (uint32_t j = 0; j < m_dwPartCount; ++j) PrintPartitionTable(s, int(j));
        }
        for (int s = MAX_SOCKET_NUM - 1; s >= 0; --s) PrintMappedBlocks(s);
    }
    return 0;
}

// ---- Codes ---------------------------------------------------------------------------------

void BBMgr_ImxBootArea::ComputeCheckSum_IMX28(uint8_t* data, uint8_t* out, int start, int count) {
    const uint32_t value = imxcodes::CheckSum(data, out, start, count);
    if (m_dwDebugLevel > 1) PostIf(m_t->checkSum, unsigned(value), out[0], out[1], out[2], out[3]);
    if (m_dwDebugLevel > 2) {
        // Rows start 10 bytes apart but show 16 parities, so neighbours overlap by six. The last
        // row is not shortened: with count 508 it starts at 500 and reads through 515, so data has
        // to reach that far behind start.
        for (int offset = 0; offset < count; offset += 10) {
            const uint8_t* d = data + start + offset;
            uint8_t p[16];
            for (int i = 0; i < 16; ++i) p[i] = imxcodes::FcbParity(d[i]);
            PostIf(m_t->partity, 0u, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9],
                   p[10], p[11], p[12], p[13], p[14], p[15]);
        }
    }
}

bool BBMgr_ImxBootArea::PageLayoutFits() const {
    // Zero chunks is ruled out first, since the index of the last chunk would make no sense. If
    // the last chunk's parity ends inside the page, there is room for the earlier ones too.
    return PageChunks() != 0 &&
           EccOffset(PageChunks() - 1) + imxcodes::kBch8EccBytes <= m_page_sz_bytes;
}

// Relies on PageLayoutFits having passed; BootLayoutCheck asks for that whenever DBBT pages or a
// chip-ID page are to be made.
const uint8_t* BBMgr_ImxBootArea::LastChunkEcc(const uint8_t* page) const {
    return page + EccOffset(PageChunks() - 1);
}

void BBMgr_ImxBootArea::PageEccWrite(uint8_t* page) {
    const uint32_t n = PageChunks();
    for (uint32_t j = 0; j < n; ++j) {
        // Chunk 0 covers the first 522 bytes, the 10 leading ones included. Data of chunk 1 starts
        // at 10 + 525 = 535, which leaves 13 bytes for parity in between, and chunk 2 at 1060 =
        // 535 + 512 + 13. Call this after the last change to the data and before any byte swap, or
        // the parity will not match.
        const uint8_t* msg = j == 0 ? page : page + 10 + 525 * j;
        imxcodes::Bch8Chunk(msg, j == 0 ? 522 : 512, page + EccOffset(j));
    }
}

// Runs the encoder on one fixed chunk and compares all parity bytes, which shows a broken encoder
// without depending on what the image holds.
bool BBMgr_ImxBootArea::EccSelfTest() {
    uint8_t chunk[512] = {};
    chunk[kSelfTestAt] = 0xFF;
    uint8_t ecc[imxcodes::kBch8EccBytes];
    imxcodes::Bch8Chunk(chunk, sizeof chunk, ecc);
    return std::memcmp(ecc, kSelfTestEcc, sizeof ecc) == 0;
}

// ---- DBBT pages -------------------------------------------------------------------------------

uint32_t BBMgr_ImxBootArea::DbbtCount(int s) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    if (list == nullptr) return 0;
    // 0 means that no last partition was set, so the whole list counts.
    if (m_dwDBBTLastBlock == 0) return m_bad_blk_cnt[s];
    uint32_t count = 0;
    // With a last block of 99 and bad blocks 5, 50 and 120 the count is 2. DbbtListBuild then
    // copies that many entries from the front of the list, so the two agree only while the list is
    // in ascending order.
    for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
        if (list[i].dwBlock <= m_dwDBBTLastBlock) ++count;
    return count;
}

void BBMgr_ImxBootArea::CreateDBBTPage() {
    if (m_dwDBBTCreate == 0) return;
    const clock_t began = clock();
    // Pages are made for all sockets, active or not; one without a list gets a count of 0.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t count = DbbtCount(s);
        if (count > kListMax) {
            // The list page holds its entries in the first chunk only.
            Post("DBBT list of %d bad blocks does not fit the list page on DUT%d", int(count),
                 SocketShown(s));
            m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1);
            // The socket has been failed, but its pages are still built. The cut to 126 entries
            // keeps DbbtListBuild from writing over the parity behind the first chunk.
            count = kListMax;
        }
        DbbtHeaderBuild(s, count);
        DbbtListBuild(s, count);
    }
    const long ms = long((clock() - began) * 1000 / CLOCKS_PER_SEC);
    if (m_t->createTook != nullptr) dbgprintf(m_t->createTook, m_variant.className, ms);
}

void BBMgr_ImxBootArea::DbbtHeaderBuild(int s, uint32_t count) {
    uint8_t* h = m_pDBBTHeaderBuf[s];
    // A fresh copy of the image page each time, because the previous scan's header has this
    // device's numbers in it and may be byte-swapped.
    std::memcpy(h, m_pImageDBBTPage, m_page_sz_bytes);
    if (!IsDbbtSignature(h + 14))
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_fileName, m_t->eccSigError);
    if (m_variant.dbbt == DBBT_IMX28) {
        PutLE32(h + 22, count);
        // The number of 2048-byte units the entries take, at least 1: the most the list can hold,
        // 126 entries or 504 bytes, gives 0 + 1.
        PutLE32(h + 26, (4 * count) / 2048 + 1);
        // Sums the 508 bytes from 14 to 521 into bytes 10 to 13, so it has to follow the two
        // fields just written.
        ComputeCheckSum_IMX28(h, h + 10, 14, 508);
    } else {
        // This layout carries no checksum: the four bytes that hold it in the other branch are
        // cleared.
        std::memset(h + 10, 0x00, 4);
        h[18] = 0x00;
        h[19] = 0x00;
        h[20] = 0x00;
        h[21] = 0x01;
        const uint32_t main = m_mainarea_sz_bytes;
        // Rounds up without a minimum: no bad blocks give 0 and 126 entries on a 2048-byte main
        // area give 1. The test for 0 guards the division.
        PutLE32(h + 26, main == 0 ? 0 : (4 * count + main - 1) / main);
    }
    // Needs the final contents of all fields, whichever branch filled them.
    PageEccWrite(h);
    const uint8_t* e = LastChunkEcc(h);
    // The line appears for the first socket built after a scan and not again until
    // MapBlocksStarting clears the flag.
    if (!once) {
        once = true;
        PostIf(m_t->dbbtPageAdded, 0, h[10], h[11], h[12], h[13], e[0], e[1], e[2], e[3], e[4],
               e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12]);
    }
    // The code is checked on its own known-answer chunk (the image's DBBT
    // page need not give that chunk).
    if (!m_bCodecReady)
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_fileName, m_t->eccGenError);
    // Last of all, since offsets and parity above are in plain byte order. From here on the buffer
    // holds bus order and is ready to be handed out.
    if (m_dev_word_size == 2) SwapEndianBuff(h, m_page_sz_bytes);
}

void BBMgr_ImxBootArea::DbbtListBuild(int s, uint32_t count) {
    uint8_t* l = m_pDBBTListBuf[s];
    const BadBlkTable* list = m_bad_blk_list[s];
    if (m_variant.dbbt == DBBT_IMX6) {
        std::memset(l, 0xFF, m_page_sz_bytes);
        // BB_TableAnalyzeResult accepts an erased list page behind a valid header as a list of
        // zero entries.
        if (count == 0) return;  // erased, without parity
    } else {
        std::memset(l, 0x00, m_page_sz_bytes);
        // The first ten bytes stay erased except byte 0, which is set to 0x00 below.
        std::memset(l, 0xFF, 10);
        // The bad-block-mark position stays erased.
        for (uint32_t i = 0; i < m_dev_word_size; ++i) l[m_mainarea_sz_bytes + i] = 0xFF;
    }
    // The read-back takes a list page with another first byte for no list, unless the variant
    // leaves this byte free.
    l[0] = 0x00;
    PutLE32(l + 10, 0);
    PutLE32(l + 14, count);
    // Entry i is at 18 + 4 * i, so the last possible one, 125, fills bytes 518 to 521 and ends
    // with the first chunk. A socket without a list has count 0, so the null pointer is not read.
    for (uint32_t i = 0; i < count; ++i) PutLE32(l + 18 + 4 * i, list[i].dwBlock);
    PageEccWrite(l);
    if (m_dev_word_size == 2) SwapEndianBuff(l, m_page_sz_bytes);
}

// ---- Page data ------------------------------------------------------------------------------

void BBMgr_ImxBootArea::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                    uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    // The chip-ID block may lie outside the device, so its data is taken straight from the image
    // window and the base class is not asked.
    if (block == m_dwChipIDBlock) {
        const uint64_t window =
            info.beg_data_p == nullptr ? 0 : uint64_t(info.end_data_p - info.beg_data_p) + 1;
        if (window > m_page_sz_bytes)
            ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_fileName,
                        "assert failed: img_page_sz <= m_page_sz_bytes");
        if (info.num_sectors != 1)
            ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_fileName,
                        "assert failed: img_page_info.num_sectors == 1");
        // The shared default; where a chip-ID page is due, ChipIdPage replaces it for the active
        // sockets.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = info.beg_data_p;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    // The boot area is tested first, so a chip-ID block below the firmware start is treated as a
    // boot block and gets no composed page. Otherwise the page needs the programming flag, which
    // means that the FCB in block 0 must have been requested and matched earlier in the same job.
    if (block < m_dwFWStartBlock) {
        BootAreaPage(block, page, mode, data);
    } else if (block == m_dwChipIDBlock && page == 0 && programming && m_dwChipIDProgramming != 0) {
        ChipIdPage(block, page, mode, data, info);
    }
}

void BBMgr_ImxBootArea::BootAreaPage(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM]) {
    if (block < m_dwFCBCopies) {
        if (page == 0 && (block == 0 || m_variant.fcbEveryCopy)) FcbCheck(block, page, data[0]);
    }
    if (m_dwDBBTCreate != 0 && block >= m_dwDBBTFirstBlock &&
        (page == m_dwDBBTHeaderPage || page == m_dwDBBTHeaderPage + 4)) {
        // The two pages go into all blocks from the first DBBT block up to the firmware, so these
        // carry identical copies, different for each socket.
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            data[s] = page == m_dwDBBTHeaderPage ? m_pDBBTHeaderBuf[s] : m_pDBBTListBuf[s];
    }
    // Has to follow the DBBT assignment above: the null pointer tells that this socket gets no
    // data for a bad block, and the other order would put a page back in.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bad_blk_list[s];
        if (list == nullptr) continue;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            if (list[i].dwBlock != block) continue;
            mode = DATA_MODE_PER_SKT;
            data[s] = nullptr;
            if (m_dwDebugLevel != 0 && page == 0)
                PostIf(m_t->bbIgnoredPage, unsigned(SocketShown(s)), unsigned(block));
        }
    }
}

void BBMgr_ImxBootArea::FcbCheck(uint32_t block, uint32_t page, const uint8_t* d) {
    // The FCB, its checksum and its parity bytes end at byte 1035.
    if (d == nullptr || m_page_sz_bytes < 1036) return;
    uint8_t c[4];
    ComputeCheckSum_IMX28(const_cast<uint8_t*>(d), c, 16, 508);
    // A checksum that does not match ends the check without an error, and programming stays false,
    // so no chip-ID page is composed. Only a block that passes is held to its parity bytes.
    if (std::memcmp(c, d + 12, 4) != 0) return;
    programming = true;
    PostIf(m_t->fcbMatched, int(block), int(page), unsigned(m_page_sz_bytes), c[0], c[1], c[2],
           c[3]);
    // Bytes 12 to 523 hold the checksum and the 508 bytes it covers; the parity of byte 12 + i is
    // at 524 + i. For i = 511 that is 1035, the reason for the minimum page size above.
    for (uint32_t i = 0; i < 512; ++i) {
        const uint8_t p = imxcodes::FcbParity(d[12 + i]);
        if (p != d[524 + i]) {
            PostIf(m_t->fcbMismatch, int(block), int(page), unsigned(m_page_sz_bytes), d[524 + i],
                   p);
            // With a matching checksum the block is taken for an FCB, so one wrong parity byte
            // stops the job instead of being passed over.
            ErrorRaise(host_error::kAlgInternal, __LINE__, m_fileName, "FCB ECC error in Image!");
        }
    }
    PostIf(m_t->fcbVerified, int(block), int(page), unsigned(m_page_sz_bytes));
}

void BBMgr_ImxBootArea::ChipIdPage(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                   uint8_t* data[MAX_SOCKET_NUM], const ImagePageInfo& info) {
    // The third value of the text: the third signature byte.
    PostIf(m_t->chipId, int(block), int(m_dwChipIDProgramming), m_bSignature[0], m_bSignature[1],
           m_bSignature[2]);
    mode = DATA_MODE_PER_SKT;
    const uint8_t* image = info.beg_data_p;
    // end_data_p points to the last byte, not behind it, hence the + 1.
    const uint64_t window = image == nullptr ? 0 : uint64_t(info.end_data_p - image) + 1;
    const uint32_t have = uint32_t(std::min<uint64_t>(window, m_page_sz_bytes));
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // A window shorter than the page gives erased bytes behind it.
        if (have != 0) std::memcpy(m_pSktPageBuf[s], image, have);
        // With no image data have is 0 and the whole page becomes erased; the copy above is then
        // skipped, so no null pointer reaches memcpy.
        std::memset(m_pSktPageBuf[s] + have, 0xFF, m_page_sz_bytes - have);
    }
    const uint16_t active = ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Inactive sockets keep the image pointer that PageDataGet gave them.
        if (!(active & (1u << s))) continue;
        uint8_t* b = m_pSktPageBuf[s];
        // One of the first two bytes differing from 0xFF is enough for a signature to count. It
        // then replaces the first 32 bytes of the image page; otherwise the image's own bytes are
        // used.
        if (m_bSignature[0] != 0xFF || m_bSignature[1] != 0xFF)
            std::memcpy(b, m_bSignature, sizeof m_bSignature);
        bool blank = true;
        for (int i = 0; i < 32; ++i) blank = blank && b[i] == 0xFF;
        // A page whose first 32 bytes are all 0xFF is left without parity, so an erased page stays
        // erased.
        if (!blank) {
            PostIf(m_t->chipIdRelocated, int(block), int(page), 10, b[0], b[1], b[2], b[3]);
            // Source and target overlap in bytes 10 to 31, which is why memcpy would not do. The
            // identification moves behind the 10 leading bytes, which are erased next, and only
            // then is the parity computed over the new arrangement.
            std::memmove(b + 10, b, 32);
            std::memset(b, 0xFF, 10);
            PageEccWrite(b);
            const uint8_t* e = LastChunkEcc(b);
            PostIf(m_t->cid, int(block), int(page), b[10], b[11], b[12], b[13], b[14], b[15], b[16],
                   b[17], b[18], b[19], b[20], b[21], e[0], e[1], e[2], e[3], e[4], e[5], e[6],
                   e[7], e[8], e[9], e[10], e[11], e[12]);
        }
        // Also done for a blank page, as the image data behind the first 32 bytes has to be in bus
        // order too.
        if (m_dev_word_size == 2) SwapEndianBuff(b, m_page_sz_bytes);
        data[s] = b;
    }
}

// ---- DBBT read-back ----------------------------------------------------------------------------

int BBMgr_ImxBootArea::BB_InitialHandleBBMark() {
    // Starts at -1, so the first header found makes it 0; it counts headers over all sockets and
    // copies, less one.
    m_iDBBTFound = -1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_dwDBBTCount[s] = 0;
        m_bDBBTListFound[s] = false;
        m_bDBBTHeaderHere[s] = false;
    }
    if (m_pBBTableInfo != nullptr) std::memset(m_pBBTableInfo, 0, m_dev_blocks);
    return 1;
}

// The header and list page of every block that carries DBBT pages; none
// when the scheme writes no DBBT (the image's own pages there describe
// another device).
int BBMgr_ImxBootArea::BB_TableGetNumPages() {
    if (m_dwDBBTCreate == 0) return 0;
    // The firmware start may lie beyond a small device, so the end is limited to the blocks that
    // exist. Blocks 4 to 7 give 8 pages, a header and a list for each.
    const uint32_t last = std::min(m_dwFWStartBlock, m_dev_blocks);
    if (m_dwDBBTFirstBlock >= last) return 0;
    return int(2 * (last - m_dwDBBTFirstBlock));
}

// Even indexes are headers and odd ones the list four pages later: with blocks from 4 and header
// page 0, index 5 is block 6 page 4. For an index out of range block and page are not touched.
int BBMgr_ImxBootArea::BB_TableQueryPage(int index, int& block, int& page) {
    if (index < 0 || index >= BB_TableGetNumPages()) return 0;
    block = int(m_dwDBBTFirstBlock + uint32_t(index) / 2);
    page = int(m_dwDBBTHeaderPage + (index % 2 == 0 ? 0 : 4));
    if (m_dwDebugLevel >= m_variant.tableQueryLevel) PostIf(m_t->tableQuery, index, block, page);
    return 1;
}

int BBMgr_ImxBootArea::BB_TableAnalyzeResult(int index, uint16_t* data[MAX_SOCKET_NUM]) {
    const int pages = BB_TableGetNumPages();
    if (m_dwDebugLevel != 0 && index == 0)
        PostIf(m_t->searchingIndex, index, pages, unsigned(m_page_size));
    if (m_dwDebugLevel > 2 && index < 10)
        PostIf(m_t->searchingBlocks, index, unsigned(m_dev_blocks), unsigned(m_page_size));
    // The range test also covers a scheme without DBBT creation, for which the number of pages is
    // 0.
    if (index < 0 || index >= pages || m_pBBTableInfo == nullptr) return 0;
    const uint16_t active = ActiveDUTMaskGet();
    const bool header = index % 2 == 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || data[s] == nullptr) continue;
        // The per-socket page buffer is shared with ChipIdPage; its contents are scratch and last
        // only until the next use.
        uint8_t* b = m_pSktPageBuf[s];
        Flexmemcpy(b, data[s], m_page_size + m_spare_size, 0);
        BBMgr_SwapEndian(b, 0, nullptr, 0);
        const uint32_t sig = SigAt();
        if (m_dwDebugLevel > 1)
            PostIf(m_t->dutData, SocketShown(s), index, unsigned(m_page_size), unsigned(active),
                   unsigned(s), unsigned(sig), b[sig], b[sig + 1], b[sig + 2], b[sig + 3]);
        if (header) {
            // Set anew by each header page, so a list is believed only behind the header of its
            // own block. That requires the indexes to be analyzed in ascending order.
            m_bDBBTHeaderHere[s] = IsDbbtSignature(b + sig);
            if (m_bDBBTHeaderHere[s]) {
                ++m_iDBBTFound;
                // The header's count field (the i.MX28 layout's, 8 bytes on).
                const uint32_t countAt = sig == 14 ? 22 : sig + 4;
                if (m_dwDebugLevel != 0 && index < 5)
                    PostIf(m_t->sigFound, SocketShown(s), index, unsigned(countAt),
                           unsigned(sig == 14 ? GetLE32(b + countAt) : b[countAt]));
            }
            continue;
        }
        // A list page counts only behind its header, once per socket. A
        // socket without bad blocks may have its list page erased.
        if (!m_bDBBTHeaderHere[s] || m_bDBBTListFound[s]) continue;
        const uint32_t at = ListCountAt();
        bool erased = true;
        // Looks at everything up to the first entry: with the count at byte 14 that is bytes 0 to
        // 21. A count field of 0xFF alone is not enough for an erased page.
        for (uint32_t i = 0; i < at + 8 && erased; ++i) erased = b[i] == 0xFF;
        const uint32_t c = erased ? 0 : GetLE32(b + at);
        // A rejected page does not end the search: m_bDBBTListFound stays false and the copy in
        // the next block gets its turn. The limit on c keeps the entry loop inside the first
        // chunk.
        if (!erased && ((!m_variant.listByte0Free && b[0] != 0x00) || c > kListMax)) continue;
        if (m_dwDebugLevel > 1)
            PostIf(m_t->searchingTable, SocketShown(s), index, unsigned(c), b[at], b[at + 1],
                   b[at + 2], b[at + 3]);
        PostIf(m_t->tableFound, SocketShown(s), index, unsigned(c));
        // The first acceptable copy wins, and later copies of this socket are skipped.
        m_bDBBTListFound[s] = true;
        m_dwDBBTCount[s] = c;
        for (uint32_t i = 0; i < c; ++i) {
            const uint32_t blk = GetLE32(b + at + 4 + 4 * i);
            // Block 37 listed by socket index 2 sets bit value 4 in byte 37. Entries beyond the
            // device are dropped, since they would write past the table.
            if (blk < m_dev_blocks) m_pBBTableInfo[blk] = uint8_t(m_pBBTableInfo[blk] | (1u << s));
            if (m_dwDebugLevel >= m_variant.tablesHereLevel)
                PostIf(m_t->tablesHere, unsigned(SocketShown(s)), unsigned(i), int(c), int(blk),
                       b[at + 4 + 4 * i]);
        }
    }
    return 1;
}

bool BBMgr_ImxBootArea::BB_GetBadBlockInfo(uint8_t* info) {
    if (info == nullptr || m_pBBTableInfo == nullptr) return false;
    const uint16_t active = ActiveDUTMaskGet();
    bool any = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) && m_bDBBTListFound[s]) any = true;
    // If no active socket has a table, the devices are all treated as fresh: nothing is failed and
    // info is not written.
    if (!any) return false;
    // The rule judges the devices as they were at power-up, not what this
    // job wrote (the power-down re-check).
    for (int s = 0; s < MAX_SOCKET_NUM && !m_recheck_scan; ++s) {
        if (!(active & (1u << s)) || m_bDBBTListFound[s]) continue;
        PostIf(m_t->mixed, unsigned(SocketShown(s)), 1u << s, unsigned(m_iDBBTFound));
        m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0x4242, 1);
    }
    // info has to hold one byte per block of the device. Bit s in each keeps the meaning it has in
    // m_pBBTableInfo.
    std::memcpy(info, m_pBBTableInfo, m_dev_blocks);
    return true;
}
