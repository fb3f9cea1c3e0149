// StdNand: the NAND flash algorithm, the one object the device file builds
// and the host drives.
//
// It owns the FPGA NAND controller driver and the bad-block scheme, holds the
// device geometry and every job setting the device operations need, and
// carries the per-socket state of a power cycle (bad-block maps, bit-error
// budgets, switched-off sockets). Every operation works on all active sockets
// at once: one command stream goes to every socket, each socket may get its
// own address bytes, and the FPGA compares each socket's output with the
// expected value.
//
// Conventions shared by the device operations:
// - socket masks: bit i stands for DUT i + 1; entry i of every per-socket
//   array belongs to DUT i + 1; users see it as socket 4 - i;
// - failure-report addresses are (block << 12) | page;
// - an operation's device blocks come from BlockNumTranslate; a socket whose
//   translation names no block on the device gets kNoBlock and takes no part
//   in that block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "alg/include/DevTables.h"
#include "alg/include/FlashAlg64.h"
#include "alg/include/ImagePageInfo.h"
#include "bbm/BadBlockMgr.h"
#include "nand/NANDAPI.h"

// The one-time-programmable area of a device: a compiled-in record of the
// device file (this device has none).
struct NAND_OTP_Sector {
    BE32 sector;  // image sector number of this OTP page
    BE32 block;   // device block
    BE32 page;    // page within that block
    BE32 column;  // byte (or word) offset at which the access starts
};
struct NAND_OTP_Info {
    BE32 num_sectors;         // entries in the sector table
    uint8_t entry_len;        // entry command bytes that follow (at most 14)
    uint8_t entry_cmds[14];   // sent with the command latch before every OTP access
    uint8_t flags;            // OTP_FLAG_*
    uint8_t read_confirm;     // command byte
    uint8_t program_confirm;  // command byte
    uint8_t rsvd[14];
    const NAND_OTP_Sector* sectors;  // the OTP sector table

    static constexpr uint8_t OTP_FLAG_READ_CONFIRM = 0x01;     // after the address
    static constexpr uint8_t OTP_FLAG_PROGRAM_CONFIRM = 0x02;  // after the data
};

// Option bits of the DEVPARMS words reserved1 to reserved4.
namespace nand_opt {
// reserved1
constexpr uint32_t R1_MARK_OFFSET_GIVEN = 0x8000;  // bits 0-14 are the mark offset
constexpr uint32_t R1_MARK_OFFSET_MASK = 0x7FFF;
// reserved2
constexpr uint32_t R2_LARGE_PAGE_READ = 0x11;  // either bit: 0x00 + address + 0x30
constexpr uint32_t R2_TWO_BYTE_READ = 0x01;
constexpr uint32_t R2_MASK_IRQ_DATA = 0x10;          // interrupts off around 8-bit bursts
constexpr uint32_t R2_MASK_IRQ_ADDR = 0x100;         // interrupts off around address cycles
constexpr uint32_t R2_RECHECK_PROG = 0x1000;         // program result checked again at once
constexpr uint32_t R2_CE_PULSE_AFTER_CMD = 0x10000;  // CE pulsed after the first command byte
constexpr uint32_t R2_CE_PULSE_PAGECHECK = 0x20000;  // CE pulsed before each page-check ID check
constexpr uint32_t R2_READY_BIT_GIVEN = 0x00800000;  // ready bit = 1 << bits 20-22
constexpr uint32_t R2_ID_MANUF_MASK = 0x01000000;    // manufacturer byte compared under 0xFF00
// reserved3
constexpr uint32_t R3_RESET_BEFORE_PROG = 0x1;
constexpr uint32_t R3_RESET_SAFETY_ID = 0x2;
constexpr uint32_t R3_RESET_BEFORE_READ = 0x4;
constexpr uint32_t R3_RESET_AFTER_ERASE = 0x8;
constexpr uint32_t R3_RESET_AFTER_VERIFY = 0x10;
constexpr uint32_t R3_FF_BEFORE_DUT_STATE = 0x20;
constexpr uint32_t R3_RESET_BEFORE_MARK = 0x40;
constexpr uint32_t R3_BUSY_DELAY_MASK = 0xF00;  // n: 50 * (2^n - 1) microseconds
constexpr uint32_t R3_BUSY_DELAY_SHIFT = 8;
// reserved4
constexpr uint32_t R4_ERASE_USING_BBM = 0x1;
constexpr uint32_t R4_REPEAT_STATUS_CMD = 0x2;
constexpr uint32_t R4_FORCE_STD_PATH = 0x4;
constexpr uint32_t R4_MARK_LAST_PAGE = 0x10;
constexpr uint32_t R4_MARK_LAST_PAGE_BUT_ONE = 0x20;
constexpr uint32_t R4_MARK_PAGE0 = 0x40;
constexpr uint32_t R4_MARK_PAGE1 = 0x2000;
constexpr uint32_t R4_MARK_PAGES = 0x2070;
constexpr uint32_t R4_MARK_ZERO_IS_BAD = 0x80;  // only a 0x00 mark means bad
constexpr uint32_t R4_DIES_MASK = 0xF00;        // number of dies - 1
constexpr uint32_t R4_DIES_SHIFT = 8;
constexpr uint32_t R4_DIE_RELATIVE_BLOCKS = 0x1000;
constexpr uint32_t R4_MASK_IRQ_VERIFY_READ = 0x40000000;
constexpr uint32_t R4_VIH_BEFORE_VCC = 0x80000000;
}  // namespace nand_opt

class StdNandBlankWindow;

class StdNand : public FlashAlg64 {
public:
    // A socket whose translated block lies on no die of the device.
    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
    static constexpr uint32_t kNoDie = 0xFFFFFFFFu;
    // Mark-list entries of the table used for 16-bit small-page devices.
    static constexpr int kSmallPageMarkEntries = 33;

    // ---- Factories: place the object in LM_Phapi's aligned buffer ----------
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                              StdNandParams* params, bool use8BitBBMark);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                              StdNandParamsPins* params, uint32_t dieAvailStart,
                              uint32_t dieDataStart, uint32_t dieAvailEnd, uint32_t dieDataEnd,
                              uint32_t devAvailSize, bool use8BitBBMark);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                              StdNandParamsPins* params, NAND_OTP_Info* otp, uint32_t dieAvailStart,
                              uint32_t dieDataStart, uint32_t dieAvailEnd, uint32_t dieDataEnd,
                              uint32_t devAvailSize, bool use8BitBBMark);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects,
                              StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                              uint32_t dieAvailStart, uint32_t dieDataStart, uint32_t dieAvailEnd,
                              uint32_t dieDataEnd, uint32_t devAvailSize, bool use8BitBBMark);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups,
                              StdNandParamsPins* params, NAND_OTP_Info* otp, NandDieInfo* dies,
                              DEVPARMS_64* parms64, AlgorithmTypes::ALGO_TYPE_E algoType,
                              uint64_t dieAvailStart, uint64_t dieDataStart, uint64_t dieAvailEnd,
                              uint64_t dieDataEnd, uint64_t devAvailSize, bool use8BitBBMark);

    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParams* params,
            bool use8BitBBMark);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
            uint32_t dieAvailStart, uint32_t dieDataStart, uint32_t dieAvailEnd,
            uint32_t dieDataEnd, uint32_t devAvailSize, bool use8BitBBMark);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
            NAND_OTP_Info* otp, uint32_t dieAvailStart, uint32_t dieDataStart, uint32_t dieAvailEnd,
            uint32_t dieDataEnd, uint32_t devAvailSize, bool use8BitBBMark);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sects, StdNandParamsPins* params,
            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t dieAvailStart, uint32_t dieDataStart,
            uint32_t dieAvailEnd, uint32_t dieDataEnd, uint32_t devAvailSize, bool use8BitBBMark);
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64,
            AlgorithmTypes::ALGO_TYPE_E algoType, uint64_t dieAvailStart, uint64_t dieDataStart,
            uint64_t dieAvailEnd, uint64_t dieDataEnd, uint64_t devAvailSize, bool use8BitBBMark);

    // Placement into a block the factory took; a null block skips the
    // constructor.
    static void* operator new(std::size_t size, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete(void* p) noexcept { ::operator delete(p); }

    // ---- The image-paging table --------------------------------------------
    ~StdNand() override;
    int VerifySecProt() override;
    unsigned char IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) override;
    int ReadSecProt() override;
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int Read(ImagePageInfo& info) override;
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;

    // Operations StdNand adds, in slot order.
    virtual int IDCheckNoDieSwitch(const char* failText);
    virtual void SetUpPrePowerUp();
    virtual void SetUpPostPowerUp();
    virtual int ProgStatusCheck();
    virtual int GetProgResult(uint32_t blk, uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page);
    virtual int EraseBlock(uint32_t blk, uint32_t devBlk[MAX_SOCKET_NUM],
                           uint32_t other[MAX_SOCKET_NUM]);
    virtual int ProgramBlock_Std(ImagePageInfo& info, uint32_t blk,
                                 uint32_t devBlk[MAX_SOCKET_NUM]);
    virtual int ProgramBlock_SM(ImagePageInfo& info, uint32_t blk, uint32_t devBlk[MAX_SOCKET_NUM]);
    virtual int VerifyBlock_Std(ImagePageInfo& info, uint32_t blk, uint32_t devBlk[MAX_SOCKET_NUM]);
    virtual int VerifyBlock_SM(ImagePageInfo& info, uint32_t blk, uint32_t devBlk[MAX_SOCKET_NUM]);
    virtual int PreProgVeriBlocks();
    // The image size the host gives (its info text 18); all ones when it
    // gives none or 0.
    uint64_t HostImageBytes();
    // The scheme's data for page p of block blk, less the host's padding: a
    // page the host serves past the data file's end (erased bytes, so that
    // the blocks a scheme composes are walked whatever the image's length)
    // holds no data of its own and is left alone. Pages the scheme composes
    // in its own buffers stay.
    // Claims this block's physical block on each active socket whose data of
    // the page is not all erased (once per socket and block); a socket whose
    // physical block holds another image block already fails alone. Nonzero
    // when the host ended the operation.
    int PlacementClaimPage(uint32_t blk, const uint32_t* devBlk, BadBlockMgr::DATA_MODE_E mode,
                           uint8_t* const data[MAX_SOCKET_NUM], uint32_t words, uint8_t& claimed);
    void PageDataOfJob(uint32_t blk, uint32_t p, BadBlockMgr::DATA_MODE_E& mode,
                       uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info);
    virtual int PreProgVeriBlocksFlagRestore();
    virtual int BlankCheckOTP();
    virtual int ProgramOTP(ImagePageInfo& info);
    virtual int VerifyOTP(ImagePageInfo& info);
    virtual int ReadOTP(ImagePageInfo& info);
    virtual int BlockNumTranslate(uint32_t blk, uint32_t phys[MAX_SOCKET_NUM],
                                  uint32_t devBlk[MAX_SOCKET_NUM], uint32_t dies[MAX_SOCKET_NUM]);
    virtual int MisCompare(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                           uint16_t data);
    virtual int CheckDieExist(uint32_t die, const uint32_t dies[MAX_SOCKET_NUM]);
    virtual int SwitchToDie(uint32_t die, const uint32_t dies[MAX_SOCKET_NUM]);
    virtual uint32_t GetBBMarkPages(uint32_t blk);
    virtual uint32_t GetRealBBMarkPage(uint32_t blk, uint32_t index);

    // ---- The MHAlgorithm / FlashAlg table ------------------------------------
    void Initialize() override;
    AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet() override;
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int Protect() override;
    int Erase() override;
    int BlankCheck() override;
    using FlashAlg64::EraseBlock;

    // ---- Erase, blank check and the Quickline stream ------------------------
    int EraseFullDevice();
    // Per device block below n, the sockets in which the scheme places a
    // logical block the host flags for erasing (bit i: DUT i + 1).
    std::vector<uint8_t> ErasePlacementMasks(uint32_t n);
    int EraseUsingBBM();
    int BlankCheck_Std();
    int BlankCheck_SM();
    // (PV_QL, the streamed program or verify, is declared with Program.)
    int QL_Seek(uint64_t offset, int& fillLevel, int& requiredLevel, int& notUsed,
                uint32_t& bramPos);
    int CreatePseudoImagePageInfo(ImagePageInfo& info, int blk, int page);
    void DestroyPseudoImagePageInfo(ImagePageInfo& info);
    // The one command sequence of the four OTP operations (op PROGRAM,
    // VERIFY, READ or BLANKCHECK; info is not used by the blank check).
    int OTPAccess(AlgorithmTypes::DEV_OP_E op, ImagePageInfo* info);

    // ---- Construction and set-up --------------------------------------------
    void CtorInit();
    void InitAPIParams(NAND_API_PARMS* p);

    // ---- Device primitives -----------------------------------------------------
    int SetDutsState(uint32_t wantedMask);
    void DisableAllDutsExcept(int dut, bool wasOn[MAX_SOCKET_NUM]);
    void EnableDutsExcept(int dut, const bool wasOn[MAX_SOCKET_NUM]);
    static uint16_t GetSocketEnumFromWord(uint16_t socket);
    int BlkAddSet(uint8_t cmd, bool waitRepeat, uint32_t blk, const uint32_t devBlk[MAX_SOCKET_NUM],
                  uint32_t page, int32_t polls, bool noColumn = false);
    int BlkAddSet(uint8_t cmd, bool waitRepeat, uint32_t blk, uint32_t page, int32_t polls,
                  bool noColumn = false);
    static uint32_t DeviceAddrCompute(uint32_t blk, uint32_t page) { return (blk << 12) | page; }
    int ResetDevice();
    int ResetDie();
    int BusyWait(int32_t polls, AlgorithmTypes::DEV_OP_E op, uint32_t address, bool report);
    void PageProgramGang(const uint8_t* data, uint32_t words);
    int PageProgramDut(int dut, uint32_t blk, const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page,
                       const uint8_t* data, uint32_t words);

    // ---- Identifier check --------------------------------------------------------
    int IDCheckLoop(int passes);

    // ---- Power cycle and bad-block scan ------------------------------------------
    int BadBlockMemUpdate(uint8_t* map);

    // ---- Bad-block marks ----------------------------------------------------------
    uint16_t SpecialBBmarkCompare(const SPECIAL_BBMARK_TABLE* table);
    void CheckImageBadBlkmark(uint32_t words, uint8_t* data[MAX_SOCKET_NUM],
                              BadBlockMgr::DATA_MODE_E mode, uint32_t blk, uint32_t page,
                              const SPECIAL_BBMARK_TABLE* table);
    void AddNewBadBlocksToTable(uint8_t* map);
    bool IsBlockBad(int dut, uint32_t blk);
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    uint8_t QueryExpOnChipECCState(uint32_t blk);
    void SetChipECC(uint8_t state);

    // Number of dies of the device, 1 to 16.
    uint32_t NumDies() const;

    // ---- The block walk of the image operations ------------------------------------
    // What a walk asks the host before a block: the pending event, then the
    // block's flag (program); the flag first, so that a block left out is
    // never asked for the event (verify, blank check, the scheme's erase);
    // or the event only (read).
    enum class WalkAsk { EventThenFlag, FlagThenEvent, EventOnly };
    struct BlockWalkSteps {
        WalkAsk ask = WalkAsk::EventThenFlag;
        uint32_t flagKind = 1;  // 1 program, verify and blank check; 0 erase
        // After the host's questions, before the translation: false leaves
        // the block out.
        std::function<bool(uint32_t blk)> select;
        // Right after the translation.
        std::function<void()> translated;
        // One die of the block, selected, with each socket's device block
        // and physical block: a nonzero result ends the walk with it.
        std::function<int(uint32_t blk, uint32_t devBlk[MAX_SOCKET_NUM],
                          uint32_t phys[MAX_SOCKET_NUM])>
            perDie;
        // After the dies of a translated block.
        std::function<void()> blockDone;
    };
    // Walks the logical blocks begin to end - 1; 0, 1 for a host stop, or
    // the first nonzero result of perDie.
    int BlockWalk(uint32_t begin, uint32_t end, const BlockWalkSteps& steps);
    // The steps both blank checks share (the sockets the scheme writes in a
    // block land in sockets).
    void BlankWalkSteps(BlockWalkSteps& walk, StdNandBlankWindow& window, uint8_t& sockets);

    // ---- Program (standard and state-machine paths) ------------------------------
    int Program_Std(ImagePageInfo& info);
    int Program_SM(ImagePageInfo& info);
    // Which sockets have data for a page: 0xFF all of them, 0 none, else the
    // active sockets that have.
    uint8_t CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uint8_t* const data[MAX_SOCKET_NUM]);
    // One write cycle per word position, each socket taking its own buffer's word.
    void PageProgramSet(uint8_t* const data[MAX_SOCKET_NUM], uint32_t words);
    // The streaming path of accelerated FPGAs that carry it (program and verify).
    int PV_QL(ImagePageInfo& info, AlgorithmTypes::DEV_OP_E op);
    // The walk of one streamed request (alg/stdnand_quickline.cpp).
    class QlWalk;

    // ---- Free-page skipping ----------------------------------------------------------
    int CheckBlockFreePages(ImagePageInfo& info, uint32_t blk);
    bool PageSkippedAsFree(uint32_t blk, uint32_t page) const;

    // ---- Verify and read ---------------------------------------------------------------
    int Verify_Std(ImagePageInfo& info);
    int Verify_SM(ImagePageInfo& info);
    int PageVerifyGang(uint32_t blk, uint32_t page, uint8_t* data, uint32_t words);
    int PageVerifySet(uint32_t blk, uint32_t page, uint8_t* const data[MAX_SOCKET_NUM],
                      uint32_t words);
    void GenerateDevAddr(const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page, uint32_t addr[5]);
    // The read command of one page: 0 ready for data output, 2 busy or stopped.
    // Without confirm the second 0x30 of the verify is left out (blank check).
    int PageReadCommand(uint32_t blk, const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page,
                        bool confirmAgain, bool maskIrq = false);
    // Words compared on a page the scheme gives words for: with the device's
    // own ECC expected the spare area is left out.
    uint32_t VerifyWords(uint32_t blk, uint32_t words);

    // ---- Bit-error allowances ------------------------------------------------------------
    uint16_t ProcessVerifyBitFail(uint32_t blk, uint32_t page, uint16_t failMask,
                                  const int errBits[MAX_SOCKET_NUM]);
    // The page budget of a block (and, on the accelerated paths, the block budgets).
    void SetPageErrorBudget(uint32_t blk);
    void SetBlockErrorBudgets(uint32_t blk);

    // ---- Module-life data ----------------------------------------------------------
    // Set when Initialize found a reason not to use Quickline.
    static bool bDisable_QL;
    // The mark list used for 16-bit devices with main areas under 1,024 words.
    static SPECIAL_BBMARK_TABLE default_BBmark_16bitsmallpage[kSmallPageMarkEntries];
    // The socket-adapter codes of the programmer's known NAND adapters.
    static const uint32_t kKnownNandAdapters[26];
    static constexpr uint32_t kAdapterFixedSE = 0x0417;  // its SE pin must be 0xA9
    static const uint32_t kAdaptersWithoutPin179[2];

    // ---- Members, in declaration order ------------------------------------------
    BadBlockMgr* m_bb_mgr_p;
    NANDHardwareAPI* m_nand_api_p;
    uint32_t m_AleStyle;
    uint32_t m_DevBlocks;
    uint32_t m_ImgBlocks;
    uint32_t m_BlkBadMax;
    uint64_t m_DieAvailStart;
    uint64_t m_DieDataStart;
    uint64_t m_DevAvailSize;
    uint64_t m_DieAvailEnd;
    uint64_t m_DieDataEnd;
    uint64_t m_HostBlockOffset;
    uint64_t m_QLImageOffset;
    NAND_OTP_Info* m_otp_info_p;
    uint32_t m_PagesPerBlk;
    uint32_t m_PageSize;
    uint32_t m_SpareSize;
    uint32_t m_FullPageSize;
    uint32_t m_FullPageBytes;
    uint32_t m_read_timeout;
    uint32_t m_reset_timeout;
    uint32_t m_WaitStates;
    uint32_t m_BlkPageErrorBitsAllowed;
    uint32_t m_PageErrorBitsAllowed;
    int32_t m_pdwErrorBitsAllowLeftInBlock[MAX_SOCKET_NUM];
    uint32_t m_ErrorBitsAllowedPerChip;
    int32_t m_pErrorBitsAllowLeftPerChip[MAX_SOCKET_NUM];
    uint32_t m_BitErrorCount[4][MAX_SOCKET_NUM];
    PIN_NAME_E m_pinCE;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;
    PIN_NAME_E m_pinSE;
    const char* m_BBTypeSettingName;
    uint16_t m_DefaultBBMarkCompMask;
    uint16_t m_ReadyBitMask;
    uint8_t m_DataWidth;
    uint32_t m_BadBlkmarkOffset;
    uint16_t m_BBMarkCompMask;
    uint8_t m_VerifyDivisor;
    bool m_bUse8BitBadBlockMarking;
    bool m_bKnownNandAdapter;
    bool m_bCheckBBMarkInDataFile;
    bool m_bInitialized;
    bool m_bVerifyAfterProg;
    bool m_bResetBeforeProgram;
    bool m_bResetBeforeRead;
    bool m_bForceOTPBlankCheck;
    bool m_bReadDone;
    bool m_bProgramPassed;
    uint64_t m_HostImageBytes = ~uint64_t(0);  // the image size of the running operation
    uint8_t* m_PrimaryBadBlockInfo_p;
    uint8_t* m_SecondaryBadBlockInfo_p;
    uint32_t m_ReadPort[MAX_SOCKET_NUM];  // bus addresses of the per-socket read ports
    int32_t m_MarkBadResult;
    int32_t* m_pMarkBadCount;
    uint32_t** m_pMarkBadList;
    uint8_t* m_pMarkBadPageData;
    int32_t m_MarkBadPages;
    uint8_t* m_pInitialBadBlockInfo;
    // Per device block, the sockets in which the job programmed a page the
    // scheme composed in a buffer of its own (a table, a header, a page with
    // its code): what such a block holds at a mark position is the scheme's,
    // so the power-down re-check does not take it for a new bad block.
    std::vector<uint8_t> m_SchemePagesBlocks;
    void SchemePagesNote(const ImagePageInfo& info, const uint32_t* devBlk,
                         BadBlockMgr::DATA_MODE_E mode, uint8_t* const data[MAX_SOCKET_NUM]);
    uint32_t m_DisabledDutMask;
    NandDieInfo* m_die_info_p;
    uint8_t m_FirstOpFlags;
    uint32_t m_BBHandlingType;
    bool m_bFill00ToInitialBB;
    uint8_t* m_pPageFreeStatus;
    uint16_t* m_pBlockLastFreeSpaceBgnPage;
    bool m_bSkipFreePages;
    bool m_bSkipLastFreeSpace;
    uint32_t m_uSdelayBusyPoll;
    BBMARK_STYLE_E m_BBMarkStyle;
    uint32_t m_BadBlockDetection;
    uint8_t* m_pPreProgBlocks;
    bool m_bHardwareECC;
    bool m_bNoSafetyIDCheck;
    int32_t m_NumExtraIDs;
    uint16_t m_ExtraID[10];
    uint32_t m_BadBlockFlagType;
    uint32_t m_SpecialBBFlag;
    // The one-die table Initialize builds when the device file gives none
    // (released with the object).
    NandDieInfo* m_OwnDieInfo_p;
    // The highest logical block the free-page analysis has looked at; back
    // to 0 whenever the free-page maps are cleared.
    uint32_t m_FreePageMark = 0;
    // Sockets whose last page program on the standard path has not had its
    // status checked yet (bit i: DUT i + 1).
    uint32_t m_ProgPendingMask = 0;

protected:
    // ---- Bus helpers over the controller's ports and the compare registers ----
    void CmdWrite(uint8_t cmd);
    uint16_t GangRead();
    void GangWrite(uint16_t value);
    void CompDataSet(uint16_t value);
    uint16_t CompDataGet();
    void CompMaskSet(uint16_t value);
    uint16_t CompMaskGet();
    void CEHigh();
    void CELow();
    void CEPulse();
    static void Spin(uint32_t iterations);
    // Fills the address cycles of one access: the bytes of cycle k for socket
    // s in bytes[k][s]; returns the number of cycles (0 for an unknown style).
    int AddrCyclesBuild(const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page, uint32_t column,
                        bool noColumn, uint8_t bytes[6][MAX_SOCKET_NUM]);
    void AddrCyclesSend(const uint8_t bytes[6][MAX_SOCKET_NUM], int count);
    // The page read of the table and page-check scans: 0 ok, 1 failed.
    int ScanPageRead(uint32_t blk, const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page,
                     bool tableStyle);
    // Waits for a block erase started last (erase budget) and reports a failure.
    int EraseWait(uint32_t blk);
    // A job setting by display name; false when the job does not have it.
    bool SettingGet(const char* name, uint32_t& value);
    uint32_t ProgramTimeout() const;
    // Raises through the host with the source file name of this unit.
    void Raise(uint32_t code, unsigned short line, const char* msg);
    // The steps of Initialize, in their order.
    bool BadBlockMapsAlloc();
    void ControllerDriverCreate();
    void MarkSettingsRead();
    void BusyPollDelaySet();
    void ControllerSetUp();
    void SchemeConstruct();
    void BitErrorSettingsRead();
    void JobKindSettingsRead();
    void ReadPortsAndReadyBitSet();
    void VerifySettingsRead();
    void MarkBadPageAlloc();
    void FreePageSkippingSetUp();
    void MarkStyleRead();
    void DiesSetUp();
    void PreProgBlocksSetUp();
    void SafetySettingsRead();
    void QuicklineUsabilityDecide();
    void ExtraIdsRead();
    // The three parts of BadBlockMemUpdate.
    void ScanTableStyle();
    void ScanPageCheckStyle(uint32_t& hits);
    // fill: zeros go into the mark pages of the blocks found bad when the
    // job asks for it (false: the scan only reads).
    int ScanDefaultStyle(uint8_t* map, uint32_t& hits, uint32_t dataFlag, bool fill = true);
    // The program status poll of the standard path: compare registers for
    // ready, write-protect and fail, command 0x70, up to the program budget
    // of polls. Returns the mask of the sockets that failed (0 when none).
    uint8_t ProgStatusPoll(bool busyDelay);
    // Reports a program failure of the sockets in mask: 0 go on, 6 stop.
    int ProgFailReport(uint8_t mask, uint32_t blk, uint32_t page, uint32_t address);
    // Sockets whose bit-error counts exceed the page, block or chip budget,
    // judged without booking anything (bit i: DUT i + 1).
    uint16_t BitErrorsOverBudget(const int counts[MAX_SOCKET_NUM]) const;
    // Takes a page's image pointer and word count from the scheme with the
    // count held to one device page.
    uint32_t PageWordsGet(uint32_t blk, uint32_t page);
    // Host flag of a logical block for programming, verify and blank check.
    bool ProgramFlagGet(uint32_t blk);
    // The block bound of verify: the read count for host operation 13.
    uint32_t VerifyEndBlock(const ImagePageInfo& info);

private:
    void CtorCommon(DEVPARMS* parms, StdNandParamsPins* params, NAND_OTP_Info* otp,
                    NandDieInfo* dies, uint64_t dieAvailStart, uint64_t dieDataStart,
                    uint64_t dieAvailEnd, uint64_t dieDataEnd, uint64_t devAvailSize,
                    bool use8BitBBMark, bool checkFixedSE);
};

// The source file name errors of StdNand carry.
constexpr const char* kStdNandFile = "stdnand";
