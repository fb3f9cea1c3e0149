// BBMgr_GmpfFrame: the partition frame of the i.MX boot-area schemes.
//
// The image is laid out in up to 16 partitions, "QMP Partition 1 Start" to
// "QMP Partition 16 Length" (Start 0xFFFFFFFF: not in use; partitions in use
// form a prefix of the indexes, in ascending block order without overlap).
// Every logical block has one physical block per socket: itself outside the
// partitions and in the partitions that keep their blocks in place (always
// the first; the boot-area schemes say whether the second does too), the
// next good block inside the partitions that skip. A spare logical block
// that a partition's bad blocks push past its End names no block (it would
// share a block with the next partition's data); once a scheme has placed
// its blocks, PlacementSettle decides what a block without a good block
// means for its socket (an erased one needs none). The frame also builds
// the 64-entry special bad-block-mark list from the mark settings and
// formats the scheme's event-log texts.
//
// The frame holds no boot-block knowledge; the schemes built on it add their
// settings, pages and table read-back and call the steps below from their
// own Initialize and BadBlocksReadNotify.
#pragma once
#include <cstdint>

#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

// The setting names and texts of the frame. Some schemes have tab
// characters in them where others have blanks; a null text is not posted.
struct GmpfTexts {
    const char* debugLevelName;     // "Debug Messages in Eventlog"
    const char* markOffsetName;     // "Bad Block Marker Offset"
    const char* markMasksName;      // "Bad Block Mark Masks"
    const char* endPastDevicePost;  // posted before "Partition End Address exceeds ..."
    const char* startPastEndPost;
    const char* startPastEndError;
    const char* lengthPastSizePost;
    const char* overlapError;
    const char* notEnoughGood;  // capacity of a partition that keeps its blocks
    const char* notEnough;      // ... of one that skips
    const char* bbIgnored;      // a bad block kept in place
    const char* bbMet;          // every listed bad block the walk meets
    const char* wrongBlock;
    const char* flexmemcpyError;
    const char* widthError;
    const char* mallocFail;
    const char* partTableHead;
    const char* mappedTo;
    const char* mappedNotUsed;
    const char* lengthPastSizeError;  // "Partition length exceeds partition size."
};

// The texts as most schemes of the family have them.
const GmpfTexts& GmpfPlainTexts();

class BBMgr_GmpfFrame : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t PARTITIONS = 16;
    static constexpr uint32_t PART_NOT_USED = 0xFFFFFFFFu;
    static constexpr uint32_t NO_END = 0xFFFFFFFFu;
    // A map entry that names no block of the device.
    static constexpr uint32_t NO_BLOCK = 0xFFFFFFFFu;
    // Entries of the special bad-block-mark list (the last is the end code).
    static constexpr uint32_t MARK_ENTRIES = 64;

    // fileName: the source file the frame's errors name.
    BBMgr_GmpfFrame(BBM_SCHEME_CTOR_PARAMS, const char* fileName);
    // Gives the maps and the mark list back to the host.
    ~BBMgr_GmpfFrame() override;

    // Map look-up; a logical block beyond the device raises 552
    // "Wrong Block # Passed In".
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    bool HasSpecialBBmark() override;
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override;
    uint32_t GetNumBlocksPreProg() override;
    bool BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;

    // Builds the four maps from the bad-block lists; fails a socket whose
    // partition cannot take its bad blocks.
    void MapBlocks();
    bool IsPartitionUsed(uint32_t index) const;
    // The debug tables of the partitions and of the moved bad blocks.
    void PrintPartitionTable(int s, int partition);
    void PrintMappedBlocks(int s);
    // Exchanges the two bytes of every pair, in place.
    static void SwapEndianBuff(uint8_t* buf, uint32_t length);
    // A page as the NAND algorithm read it (one 16-bit value per bus word)
    // into device bytes: width 16 gives every value high byte first, width 8
    // its low byte. width 0 = the bus width, words 0 = main + spare words;
    // another width raises 553 "Flexmemcpy Error\n".
    void Flexmemcpy(uint8_t* dst, const uint16_t* src, uint32_t words, uint8_t width);

protected:
    // ---- Steps of a scheme's Initialize -------------------------------------
    // "Debug Messages in Eventlog" (default 1).
    void DebugLevelRead();
    // The 48 (or more) required partition settings and the four checks, then
    // the count of partitions in use.
    void PartitionTableRead();
    // Settings a scheme reads right after a partition's Start, End and Length.
    virtual void PartitionSettingsReadMore(uint32_t i) {}
    // The four checks of partition index i (the first that fails raises 553).
    void PartitionChecks(uint32_t i);
    // The four block maps (host memory).
    void BlockMapsTake();
    // The special bad-block-mark list, once.
    void SpecialMarkListBuild();

    // ---- Hooks of MapBlocks --------------------------------------------------
    // Whether partition j keeps every block in place (bad ones included).
    virtual bool PartitionInPlace(uint32_t j) const { return j == 0; }
    // Runs first, before any map is built (the boot schemes clear their scan
    // flags here).
    virtual void MapBlocksStarting() {}
    // Whether a socket fails when partition j cannot take its bad blocks.
    virtual bool PartitionCapacityChecked(uint32_t j) const { return true; }
    // Whether partition j takes whatever its bad blocks leave: a logical
    // block pushed past its End is left out by the layout (the event log
    // names it) instead of failing the socket.
    virtual bool PartitionLeavesDataOut(uint32_t j) const { return false; }

    // ---- After the scheme has placed every logical block ---------------------
    // Per socket, the logical blocks the map gives no good block: one pushed
    // past its partition's End (no block), and one kept in place on a block
    // the socket has bad (from keptFrom on; below it the scheme leaves its
    // bad blocks unwritten itself). A bad block kept in place gets no block
    // (it is never programmed). When the host programs the logical block
    // and the image block carries data, an active socket fails alone,
    // naming the block, unless its partition leaves such blocks out
    // (PartitionLeavesDataOut), which the event log says; a bad block below
    // keptFrom whose image block carries data is named in the event log.
    // An erased image block needs no good block.
    void PlacementSettle(uint32_t keptFrom);
    // For a scheme whose program flags leave out every block that holds no
    // partition's data: the event log names the image blocks that carry data
    // but are not programmed (a range a line).
    void UnprogrammedDataName();
    // The partition index that holds block b; PARTITIONS for none.
    uint32_t PartitionOf(uint32_t b) const;

    // ---- Shared routines -----------------------------------------------------
    // Formats into m_szMsgBuf and posts it to the event log.
    void Post(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The same for a text from a table; a null text is not posted.
    void PostIf(const char* fmt, ...);
    // Host memory of size bytes; 553 with failText when the host has none.
    void* HostTake(uint32_t size, const char* failText);
    void HostGive(void*& p);
    template <class T>
    void HostGive(T*& p) {
        void* v = p;
        HostGive(v);
        p = nullptr;
    }
    [[noreturn]] void Error553(uint32_t line, const char* text) const;
    // Refuses a partition in use (a Start set) whose End is not set: the
    // maps walk each partition to its End.
    void PartitionWithoutEndRefuse() const;
    // 4 - s: the socket number a text shows for socket entry s.
    static int SocketShown(int s) { return int(SocketNumChange(uint32_t(s) + 1)); }
    const char* const m_fileName;
    // The texts in use (GmpfPlainTexts unless a scheme sets others).
    const GmpfTexts* m_texts;
    // The partition table's End-past-the-device check runs as each index is
    // read (without its event-log text), the other checks once all are read.
    bool m_bEndCheckWhileReading;

public:
    // ---- Members, in declaration order -----------------------------------------
    uint32_t m_dwPartStart[PARTITIONS];
    uint32_t m_dwPartEnd[PARTITIONS];
    uint32_t m_dwPartLength[PARTITIONS];
    uint32_t m_dwPartSize[PARTITIONS];  // End - Start + 1, modulo 2^32
    uint32_t m_dwPartBadBlks[MAX_SOCKET_NUM][PARTITIONS];
    int16_t* m_pSpecialBBmark;               // MARK_ENTRIES entries, host memory
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];  // m_dev_blocks entries each, host memory
    const char* m_part_length_str[PARTITIONS];
    const char* m_part_start_str[PARTITIONS];
    const char* m_part_end_str[PARTITIONS];
    uint32_t m_dwPartCount;   // 1 + the highest index in use; 0 = none
    uint32_t m_dwDebugLevel;  // "Debug Messages in Eventlog"
    char m_szMsgBuf[512];
    // The sockets (bit s) the layout of this scan has failed already
    // (cleared as MapBlocks starts): PlacementSettle fails none of them again.
    uint8_t m_layoutFailed = 0;
};
