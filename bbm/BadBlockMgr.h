// BadBlockMgr: the base class of every bad-block-management scheme and the
// whole contract between the NAND algorithm and a scheme.
//
// The NAND algorithm owns exactly one scheme object, chosen by the registry
// from the job setting "Bad block handling type". It tells the scheme which
// blocks are bad in which socket, asks it where each logical block of the
// image goes in each socket, how many blocks and words to program, verify and
// read, and for the data of every page. The base class carries what all
// schemes share: the device geometry, one bad-block list per socket, the
// required-good area, the standard checks after a scan, the bad-block report
// in the event log, the default page data (a pointer into the host's image
// window) and shared routines (skip walk, byte-order conversion, table copy,
// required-setting lookup, user-data size check).
//
// Widths: every "unsigned long" of the board's interface is 32 bits wide and
// appears here as uint32_t; scheme overrides use the same types.
//
// Sockets: per-socket arrays have MAX_SOCKET_NUM (4) entries. Entry s belongs
// to DUT s + 1, whose bit in every socket mask is 1 << s; messages show it as
// socket SocketNumChange(s + 1) = 4 - s.
//
// A scheme never touches the device. It reaches the host only through
// m_flashprogapi_p, and LM_Phapi only for the active-DUT mask and the
// aligned buffer.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "alg/include/ImagePageInfo.h"
#include "alg/include/ProgAPI.h"
#include "alg/include/ResultCodes.h"

// How the NAND algorithm finds factory bad blocks (result of BB_QueryStyle).
enum BBMARK_STYLE_E : int {
    BBMARK_DEFAULT = 0,    // the NAND algorithm's own mark scan
    BBMARK_PAGECHECK = 1,  // pages chosen by the scheme compared under a mask
    BBMARK_TABLE = 2,      // table pages read and analysed by the scheme
};

// Codes of a special bad-block-mark list: one signed 16-bit entry per spare
// position of a page (a byte on an 8-bit bus, a word on a 16-bit bus), from
// the first spare position, ended by the first SPBBMARK_END.
//   1/3/5 (any-of): the page counts as unmarked as soon as one such position
//   holds its erased value; 2/4/6 (must): every such position examined must
//   hold it. In image data a 16-bit word is stored high-order byte first, so
//   the low byte is the second byte of the pair and the high byte the first;
//   on an 8-bit bus 3/5 (4/6) test the byte at the position and 1/2 that byte
//   together with the next one.
enum SPECIAL_BBMARK_E : int16_t {
    SPBBMARK_IGNORE = 0,
    SPBBMARK_WORD = 1,
    SPBBMARK_WORD_MUST = 2,
    SPBBMARK_LOWBYTE = 3,
    SPBBMARK_LOWBYTE_MUST = 4,
    SPBBMARK_HIGHBYTE = 5,
    SPBBMARK_HIGHBYTE_MUST = 6,
    SPBBMARK_END = 15,
};

// One entry of a special bad-block-mark list; GetSpecialBBmark returns a
// pointer to the first entry of the list.
typedef int16_t SPECIAL_BBMARK_TABLE;

class BadBlockMgr {
public:
    // What the NAND algorithm fills and every scheme's Construct receives.
    struct BB_SCHEME_PARAMS {
        uint32_t dev_blocks;       // blocks per device
        uint32_t img_blocks;       // blocks covered by the data image
        uint32_t pages_per_blk;    // pages per block
        uint32_t blk_bad_max;      // most bad blocks a device may have
        uint32_t page_size;        // main-area words per page (bus words)
        uint32_t spare_size;       // spare-area words per page
        FlashProgAPI* flashapi_p;  // the host interface
        uint8_t data_width;        // bus width in bits (8 or 16)
        uint32_t die_avail_start;  // device size values in bytes, read only by
        uint32_t die_data_start;   //   UserDataSizeCheck
        uint32_t die_avail_end;
        uint32_t die_data_end;
        uint32_t dev_avail_size;  // whole-device user-data maximum, 0 = no limits given
    };

    // One entry of a per-socket bad-block list.
    struct BadBlkTable {
        uint32_t dwBlock;        // physical block found bad
        uint32_t dwReplacement;  // replacement chosen by a remapping scheme, else 0
    };

    // How PageDataGet returns data.
    enum DATA_MODE_E : uint32_t {
        DATA_MODE_SHARED = 0,   // entry 0 serves all sockets; null = nothing to write
        DATA_MODE_PER_SKT = 1,  // entry s serves socket entry s; null = nothing there
    };

    // Placement argument of operator new.
    enum ALIGNED_BUF_E : uint32_t {
        ALIGNED_BUF_PSHEAP = 1,  // in LM_Phapi's aligned buffer
    };

    // The questions the registry asks a scheme's query function.
    enum BB_SUPPORT_QUERY_E : uint32_t {
        BB_QUERY_NAME = 0,       // const char* display name
        BB_QUERY_UNIQUE_ID = 1,  // the id, stored as a pointer-sized integer
        BB_QUERY_FILE_NAME = 2,  // const char* source file name
        BB_QUERY_CONSTRUCT = 3,  // BBConstructFn
    };

    // A scheme's static Construct.
    typedef BadBlockMgr* (*BBConstructFn)(BB_SCHEME_PARAMS* params);
    // A scheme file's query function: stores the asked value in *out and
    // answers true, or answers false and leaves *out untouched.
    typedef bool (*BBQueryFn)(BB_SUPPORT_QUERY_E query, void** out);

    // Display names of the framework's settings.
    static constexpr const char* m_spec_func_RBA_start = "RBA area: Start block";
    static constexpr const char* m_spec_func_RBA_size = "RBA area: Number of blocks";
    static constexpr const char* m_spec_func_UBA_start = "UBA area: Start block";
    static constexpr const char* m_spec_func_BB_type = "Bad block handling type";
    static constexpr const char* m_spec_func_spare_area_type = "Spare area";
    static constexpr const char* m_spec_func_needed_good_blk_start =
        "Required good block area: Start block";
    static constexpr const char* m_spec_func_needed_good_blk_size =
        "Required good block area: Number of blocks";

    // The thirteen record fields in record order, then the scheme's default
    // bad-block-mark offset. Stores and derives the geometry; allocates nothing.
    BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                uint32_t dev_avail_size, uint32_t bbmark_offset);

    // ---- Virtual operations, in slot order --------------------------------

    // [1] Reads the framework settings and allocates the lists. A scheme that
    // changes m_blk_bad_max does so before calling this.
    virtual void Initialize();
    // [2] One physical block per socket entry.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) = 0;
    // [3] Logical blocks to program.
    virtual uint32_t NumBlocksProgGet() = 0;
    // [4] Logical blocks to read or verify.
    virtual uint32_t NumBlocksReadGet() = 0;
    // [5] m_page_size, plus m_spare_size when m_prog_spare is set.
    virtual uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) {
        return m_page_size + (m_prog_spare ? m_spare_size : 0);
    }
    // [6]
    virtual uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
        return NumWordsProgPerPageGet(block, page);
    }
    // [7] One shared pointer into the request's image window (error 40 when
    // the page is outside the image, the block counts or the window).
    virtual void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                             uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info);
    // [8] The base PageDataGet (never an override); its entry 0.
    virtual void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data,
                                 ImagePageInfo& info);
    // [9] Appends the block to the list of every socket in the mask.
    virtual int ReportBadBlock(uint16_t socketMask, uint32_t block);
    // [10] The scan's map, one byte per block with the mask of the sockets
    // where it is bad.
    virtual int ReportBackBadBlock(uint8_t* badBlockMap) { return 0; }
    // [11] Empties the lists.
    virtual void NewDevicesNotify();
    // [12] The standard checks; nonzero = the host asked to end.
    virtual int BadBlocksReadNotify();
    // [13]
    virtual void NewImageDataNotify() {}
    // [14]
    virtual uint32_t GetBadBlockMarkOffset() { return m_bbmark_offset; }
    // [15] The bad-block report in the event log.
    virtual void PostBadBlockInfo();
    // [16] A mark_bad_result answer (alg/include/ResultCodes.h).
    virtual int GetBlocksToMarkBad(int* count, uint32_t** blocks, uint8_t* sockets, int* kind) {
        return mark_bad_result::kNothing;
    }
    // [17]
    virtual void CleanUpGetBlocksToMarkBad(int* count, uint32_t** blocks) {}
    // [18]
    virtual bool FillBadBlocksWithZeros() { return false; }
    // [19]
    virtual bool EraseBadBlockBeforeFillWithZeros() { return false; }
    // [20] true: the list of GetSpecialBBmark applies.
    virtual bool HasSpecialBBmark() { return false; }
    // [21]
    virtual SPECIAL_BBMARK_TABLE* GetSpecialBBmark() { return nullptr; }
    // [22]
    virtual void ResetVariantBeforeBBScan() {}
    // [23] 0 = no pre-programmed blocks.
    virtual uint32_t GetNumBlocksPreProg() { return 0; }
    // [24] An override fills block[0..3] and answers the logical block.
    virtual int GetPreProgBlock(uint32_t index, uint32_t* block) { return -1; }
    // [25] The skip walk with a start block (SkipPlace).
    virtual void BlockNumTranslate_Skip(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                        uint32_t startBlk);
    // [26] Byte-order conversion; width 0 = bus width, length 0 = page bytes,
    // null destination = in place.
    virtual void BBMgr_SwapEndian(uint8_t* src, uint32_t length, uint8_t* dst, uint8_t width);
    // [27]
    virtual bool BBMDisturbBlankCheck() { return false; }
    // [28] Turns the 16-bit elements of a page read back from the devices
    // (as handed to BB_TableAnalyzeResult: uint16_t values in host order)
    // into device bytes: width 16 gives each element high-order byte first,
    // width 8 its low-order byte. Width 0 = bus width, length 0 = main +
    // spare words.
    virtual void BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t length, uint8_t width);
    // [29] A BBMARK_STYLE_E.
    virtual int BB_QueryStyle() { return BBMARK_DEFAULT; }
    // [30]
    virtual int BB_InitialHandleBBMark() { return 1; }
    // [31]
    virtual int BB_MarkQueryPage(int index, int block, int& page, uint16_t* compData,
                                 uint16_t* compMask) {
        return 0;
    }
    // [32] Low byte: sockets with a mark hit; high byte: sockets whose scan of
    // the block is finished.
    virtual int BB_MarkAnalyzePageResult(int index, int block, uint16_t* compResult) {
        return 0xFF00;
    }
    // [33]
    virtual int BB_MarkGetNumPages(int block) { return 0; }
    // [34] Nonzero: block and page of table page pageIndex are set.
    virtual int BB_TableQueryPage(int pageIndex, int& block, int& page) { return 0; }
    // [35] 0 = stop reading.
    virtual int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) { return 0; }
    // [36]
    virtual int BB_TableGetNumPages() { return 0; }
    // [37] true: the scheme filled the map (bit s = bad in socket entry s).
    virtual bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) { return false; }
    // [38]
    virtual int GetPIValue(uint32_t* value, uint32_t index) { return 0; }
    // [39] 0 = the device's on-chip ECC is not expected for the block.
    virtual int QueryExpOnChipECCState(int block) { return 0; }
    // [40]
    virtual bool NeedBBMStyleErase() { return false; }
    // [41] -1 = no limit.
    virtual int ErrorBitsAllowedPerPage(int block) { return -1; }
    // [42]
    virtual int ErrorBitsAllowedPerSector(int block) { return ErrorBitsAllowedPerPage(block); }
    // [43] -1 = no limit.
    virtual int TotallyErrorBitsAllowedInBlock(int block) { return -1; }
    // [44] Releases the lists.
    virtual ~BadBlockMgr();
    // [45] After a table read decided the blocks' states (BB_GetBadBlockInfo
    // answered true), the NAND algorithm also reads the devices' factory
    // marks and adds them to the scheme's map: a block with a mark is bad
    // whatever the table says. The sockets (bit s: socket entry s) in which
    // block holds pages of the scheme's own (table, list or header pages it
    // recognised by their signature or place) whose bytes at the mark's
    // place are no mark. Default: none.
    virtual uint8_t BB_OwnPagesMask(uint32_t block) { return 0; }

    // ---- Non-virtual operations --------------------------------------------

    // A required setting: the host's answer when the job has it, else error
    // 553 "Missing parameter: %s" at the caller's line and file.
    int SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);
    // 5 - n: a 1-based DUT number as the socket number shown in messages.
    static uint32_t SocketNumChange(uint32_t n) { return 5 - n; }
    // A formatted event-log or error text of at most 255 characters (a
    // longer one is cut there); the second form takes the caller's own
    // argument list.
    static std::string TextFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static std::string TextFormatV(const char* fmt, va_list args)
        __attribute__((format(printf, 1, 0)));
    // Two image blocks never share a physical block. The program walk claims,
    // per socket, the physical block of each logical block at the block's
    // first page of data (a page not all erased) before that page is
    // programmed; a physical block claimed already by another logical block
    // fails that socket alone, its report naming both logical blocks and the
    // physical one. PlacementReset starts the job's record.
    enum PlacementAnswer { kPlaced = 0, kSocketFailed = 1, kHostEnd = 2 };
    void PlacementReset();
    PlacementAnswer PlacementClaim(uint32_t socket, uint32_t logical, uint32_t physical);
    // The image size in bytes (host info 18), checked against the limits.
    uint32_t UserDataSizeCheck(uint32_t maxBytes);
    // The image's size in bytes as the host gives it (host info 18; 0 when
    // it gives none).
    uint64_t ImageBytesGet();
    // True when logical image block b carries data (a byte that is not
    // 0xFF, or bytes inside the image that the host cannot hand out); a block
    // past the image's end carries none. Each block is read once through the
    // host and remembered.
    bool ImageBlockHasData(uint32_t block);
    // Image data the scheme never places would be lost without a word: an
    // image block at or beyond NumBlocksProgGet that carries data, and that
    // the scheme does not read itself (ImageBlocksOwnReadSet), refuses the
    // job with error 41 naming the block and the count. StdNand asks it as
    // an erase, a program or a verify starts; it looks once a job (a read
    // loses nothing).
    void ImageBeyondCountCheck();
    // Image data a layout leaves out on purpose (padding behind a boot
    // image, a gap between partitions) is named, not dropped without a word:
    // the image blocks below NumBlocksProgGet whose program flag the scheme
    // cleared and that carry data go into one event-log line ("Image blocks
    // 8-15 carry data that the layout leaves out (not programmed)"). A
    // scheme that deselects blocks calls it once its flags are updated;
    // `composed` adds image blocks whose place the scheme fills with pages
    // of its own instead (a block-map block). Blocks the scheme reads itself
    // (ImageBlocksOwnReadSet) are not named.
    void ImageLeftOutPost(const std::vector<uint32_t>& composed = {});
    // The same for one socket entry whose layout leaves image blocks out on
    // its own device (an in-place block that is bad there): those of the
    // candidates that carry data go into one event-log line naming the
    // socket ("Image blocks 1,4 carry data that the layout leaves out on
    // Skt3"). Nothing for an inactive socket.
    void SocketLeftOutPost(uint32_t s, const std::vector<uint32_t>& candidates);
    // Forgets what ImageBlockHasData and ImageBeyondCountCheck noted: a new
    // job starts (StdNand's power-up).
    void ImageNotesReset() {
        m_img_data_seen.clear();
        m_img_beyond_checked = false;
    }
    // Copies the socket's listed blocks into the scratch array.
    uint32_t GetBadBlockTable(uint32_t socket, uint32_t** out);
    // Runs the destructor and gives the object's memory back to the aligned
    // buffer (it must be the buffer's most recent block).
    void DeleteObj();

    // The object is placed in LM_Phapi's aligned buffer.
    static void* operator new(std::size_t size, ALIGNED_BUF_E where);
    // Runs when a constructor raises: the block goes back to the buffer.
    static void operator delete(void* p, ALIGNED_BUF_E where);
    static void operator delete(void* p);

    // ---- Registry ----------------------------------------------------------

    // Registers one scheme; the new count, or -1 when 256 are registered.
    static int AddBBScheme(BBQueryFn query);
    // Selects the scheme whose id the setting holds (null: "Bad block handling
    // type") and constructs it.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* settingName);
    // Writes the registry to the debug output; the number of entries.
    static int GetAllBBSchemes();
    // The first registered query function of the id.
    static bool GetBBSchemeCallBack(int id, BBQueryFn* out);
    static bool BBSchemeGetName(BBQueryFn query, const char** name);
    static bool BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);

    // The answer of one registration to one query (what every scheme file's
    // query function does; see bbm/BBSchemeRegistry.h).
    static bool BBSchemeQueryAnswer(BB_SUPPORT_QUERY_E query, void** out, const char* name,
                                    uint32_t id, const char* fileName, BBConstructFn ctor);
    // Reads the id of a registration (false when its query fails).
    static bool BBSchemeGetID(BBQueryFn query, uint32_t* id);

    // Places a T in the aligned buffer and runs its constructor with the
    // thirteen fields of the record and the given default mark offset: the
    // body of nearly every scheme's Construct.
    template <class T>
    static BadBlockMgr* ConstructScheme(BB_SCHEME_PARAMS* p, uint32_t bbmarkOffset = 0) {
        return new (ALIGNED_BUF_PSHEAP)
            T(p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->page_size,
              p->spare_size, p->flashapi_p, p->data_width, p->die_avail_start, p->die_data_start,
              p->die_avail_end, p->die_data_end, p->dev_avail_size, bbmarkOffset);
    }

protected:
    // Raises through the host (never returns).
    [[noreturn]] void ErrorRaise(uint32_t code, uint16_t line, const char* file,
                                 const char* msg) const;
    // A job on the streaming controller whose pages would differ per socket
    // (`why`: "Skt2 leaves block 5 of an in-place partition unwritten") is
    // refused with 552 before anything is erased: the stream carries the same
    // page for every socket.
    [[noreturn]] void StreamRefuse(uint16_t line, const char* file, const std::string& why) const;
    // The skip walk for one socket entry: the (logical - start)-th block of
    // the socket at or after start that is not among its listed bad blocks
    // (logical itself when below start). The result may lie beyond the
    // device; callers apply their own check.
    uint64_t SkipWalk(uint32_t socket, uint32_t logical, uint32_t startBlk) const;
    // The checks of BadBlocksReadNotify; a scheme that tolerates a bad block
    // 0 passes false and keeps every other check.
    int BadBlockListCheck(bool block0Fails);
    // The skip walk in every socket entry, active or not. A walk that runs
    // past the device's end leaves that socket out of the block (no block,
    // 0xFFFFFFFF); when the socket is active and the image block carries
    // data, the socket fails alone ("Not enough good blocks on Skt%d for
    // image block %d"): an erased image block needs no good block.
    void SkipPlace(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM], uint32_t startBlk);
    // Image blocks from first on, count of them, that the scheme reads from
    // the image itself (a control block taken from the image's end): the
    // check of data beyond the scheme's count leaves them alone.
    void ImageBlocksOwnReadSet(uint32_t first, uint32_t count) {
        m_img_own_first = first;
        m_img_own_count = count;
    }
    // True when block b is among the listed bad blocks of the socket entry.
    bool IsListedBad(uint32_t socket, uint32_t block) const;
    // Fails socket entry s alone, for a condition of its own device (its bad
    // blocks, its tables): posts the text to the event log (none when text is
    // null or empty) and reports the socket to the host, which takes it out
    // of the job while the others go on. True when the host answered "end".
    bool SocketFail(uint32_t s, const char* text,
                    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::READ, uint32_t address = 0,
                    uint16_t data = 1);

public:
    // ---- Members, in declaration order --------------------------------------
    uint32_t m_dev_blocks;
    uint32_t m_img_blocks;
    uint32_t m_die_avail_start;
    uint32_t m_die_data_start;
    uint32_t m_dev_avail_size;
    uint32_t m_die_avail_end;
    uint32_t m_die_data_end;
    uint32_t m_pages_per_blk;
    uint32_t m_page_size;          // main-area words per page
    uint32_t m_page_size_2;        // the same value again
    uint32_t m_spare_size;         // spare-area words per page
    uint32_t m_full_page_size;     // m_page_size + m_spare_size
    uint32_t m_mainarea_sz_bytes;  // main-area bytes per page
    uint32_t m_spare_sz_bytes;     // spare-area bytes per page
    uint32_t m_page_sz_bytes_2;    // page bytes including the spare area
    uint32_t m_page_sz_bytes;      // the same; stride of image pages
    uint32_t m_dev_word_size;      // bytes per bus word
    uint32_t m_data_width;         // bus width in bits
    uint32_t m_prog_spare;         // nonzero: pages are programmed with their spare area
    uint32_t m_blk_bad_max;        // the lists hold m_blk_bad_max + 1 entries
    uint32_t m_needed_good_blk_start;
    uint32_t m_needed_good_blk_size;  // 0 = no required-good area
    bool m_is_initialized;
    FlashProgAPI* m_flashprogapi_p;
    BadBlkTable* m_bad_blk_list[MAX_SOCKET_NUM];  // ascending block order
    uint32_t* m_bad_blk_table;                    // scratch of m_blk_bad_max + 1 blocks
    uint32_t m_bad_blk_cnt[MAX_SOCKET_NUM];       // listed entries per socket
    uint32_t m_bad_blk_found[MAX_SOCKET_NUM];     // reported per socket, not capped
    uint32_t m_bbmark_offset;                     // 0 = the NAND algorithm's own
    uint32_t m_post_cnt;                          // PostBadBlockInfo calls since Initialize
    // Per socket, the logical block whose data each physical block holds
    // (kUnclaimed: none) in the running job.
    static constexpr uint32_t kUnclaimed = 0xFFFFFFFFu;
    std::vector<uint32_t> m_placed[MAX_SOCKET_NUM];
    // True while StdNand's power-down re-check reads the marks and tables
    // again: a rule that judges the devices as they were at power-up (fresh
    // and re-programmed devices in one gang) does not run then.
    bool m_recheck_scan = false;
    // True when the NAND algorithm streams program and verify (the Quickline
    // path), set once its Initialize has decided. The stream carries one
    // page for every socket: a scheme whose page data differ per socket
    // (a socket left out of a block, pages composed per socket) can tell so
    // at its bad-block report, before anything is erased.
    bool m_streaming = false;
    // Per image block: 0 not looked at yet, 1 erased, 2 carries data.
    std::vector<uint8_t> m_img_data_seen;
    uint32_t m_img_own_first = 0;
    uint32_t m_img_own_count = 0;
    bool m_img_beyond_checked = false;  // ImageBeyondCountCheck ran in this job
};
