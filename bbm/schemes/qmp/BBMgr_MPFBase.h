// BBMgr_MPFBase: what every multi-partition skip engine shares.
//
// A partition is a range of device blocks Start to End (inclusive) of which
// Length logical blocks carry image data; a Start of 0xFFFFFFFF marks a
// partition not in use. Inside a partition every logical block goes to the
// next block that is good in that socket, so the bad blocks of a partition
// are absorbed by its spare blocks and never shift the data of another one.
//
// The base keeps the partition table (arrays on the ordinary heap, sized by
// the engine), the setting names, one logical-to-physical map per socket
// (host memory, every entry 0xFFFFFFFF until the first scan), and the special
// bad-block-mark list (host memory). It translates by map lookup, programs
// the whole device (NumBlocksProgGet = m_dev_blocks), runs the framework's
// checks after a scan and then MapBlocks, which counts each partition's bad
// blocks per socket, fails a socket whose partition cannot absorb them and
// walks the partition.
//
// The engines built on it (BBMgr_QualcommMPF, BBMgr_GenericMPF,
// BBMgr_QualcommMPF_21) differ in their settings, their block flags and their
// mark lists; the hooks of MapBlocks carry the differences of the walk. The
// steps below are protected so that schemes of other families can put their
// own Initialize together from them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_MPFBase : public BBMgr_Qualcomm {
public:
    static constexpr uint32_t PART_NOT_USED = 0xFFFFFFFFu;
    static constexpr uint32_t NOT_MAPPED = 0xFFFFFFFFu;

    // The texts that name a scheme built on the base.
    struct Texts {
        const char* className;  // the destructor writes "<class>: dtor\n"
        const char* fileName;   // the source file its errors name
        const char* limitLine;  // the limit line: partition index, socket number
    };

    // An empty partition table: for engines that size it from their own
    // settings (PartitionsResize) or keep none.
    static constexpr uint32_t kNoPartitionsYet = 0;

    // partitions: the size of the partition
    // table until an engine sizes it again (PartitionsResize).
    BBMgr_MPFBase(BBM_SCHEME_CTOR_PARAMS, const Texts& texts, uint32_t partitions);
    // "<class>: dtor\n"; gives the maps and the mark list back to the host.
    ~BBMgr_MPFBase() override;

    // physical[s] = the map entry of socket entry s (0xFFFFFFFF outside every
    // partition, before the first scan, or past the device).
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override;
    // The framework's checks; MapBlocks when they did not ask to end.
    int BadBlocksReadNotify() override;
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override;

    // Builds the maps of the sockets SocketMapped admits from their lists.
    void MapBlocks();
    bool IsPartitionUsed(uint32_t index) const;

    uint32_t PartitionCount() const { return m_num_partitions; }
    uint32_t MarkListLength() const { return m_markListLen; }
    const Texts& SchemeTexts() const { return m_texts; }

protected:
    // ---- Steps of an engine's Initialize ---------------------------------------

    // Sizes every per-partition array to n entries, partitions not in use.
    // Engines that keep more arrays per partition extend it.
    virtual void PartitionsResize(uint32_t n);
    // The setting names "<prefix> Partition <N> Start" (End, Length), N from
    // firstNumber for partition index 0.
    void PartitionNamesForm(const char* prefix, uint32_t firstNumber);
    // Reads the Start, End and Length settings of every partition (required,
    // also for partitions not in use), calls PartitionSettingsReadMore, sets
    // the size End - Start + 1 and raises "Partition End Address exceeds
    // device size." for an End above the device other than 0xFFFFFFFF.
    void PartitionSettingsRead();
    // Settings a scheme reads right after a partition's three (nothing here).
    virtual void PartitionSettingsReadMore(uint32_t j) {}

    // Refuses, for every partition in use, an End before its Start and a
    // Length that does not fit between Start and End together with a data
    // offset of offsetBlocks blocks. The walk maps only Start to End: data
    // outside it would be flagged for programming without a place. A Start
    // that is negative as a signed number is left to the walk's check.
    void LayoutSizeCheck(uint32_t offsetBlocks);
    // Refuses partitions in use whose ranges [Start, End] overlap, in any
    // order: their walks would place two logical blocks on one block.
    void LayoutOverlapCheck();

    // The four maps (host memory), all entries 0xFFFFFFFF; error 553 when the
    // host has no memory for them.
    void MapsAllocate();
    // A mark list of len entries, all SPBBMARK_IGNORE but the last, which is
    // SPBBMARK_END; it becomes m_pSpecialBBmark. Null when the host has no
    // memory (then there is no list).
    int16_t* MarkListTake(uint32_t len);
    // Error 553 "device data width specified niether 16 nor 8!?" unless the
    // bus is 8 or 16 bits wide.
    void BusWidthCheck();
    // Names in the event log the image blocks that carry data but whose
    // program flag the layout has cleared (a partition's gap, the blocks
    // behind its data): the last step of an engine's Initialize.
    void FlaggedOutDataPost();
    // A flagged-out block whose data a scheme names in a line of its own
    // (none here).
    virtual bool LeftOutNamedApart(uint32_t block) const { return false; }

    // ---- Hooks of MapBlocks -------------------------------------------------

    // Whether socket entry s is mapped at all (every socket here).
    virtual bool SocketMapped(uint32_t s) const { return true; }
    // Step 1 of a socket's map: its map and counters have just been cleared.
    virtual void SocketMapCleared(uint32_t s) {}
    // A partition's bad blocks of socket entry s have just been counted into
    // m_dwPartBadBlks[s][j]; runs before the limit test.
    virtual void PartitionCounted(uint32_t s, uint32_t j) {}
    // The limit test: more bad blocks than End - Start + 1 - Length (unsigned).
    virtual bool PartitionOverLimit(uint32_t s, uint32_t j) const;
    // The physical block the walk of partition j starts at (its Start).
    virtual uint32_t WalkFirstBlock(uint32_t j) const { return m_dwPartStart[j]; }
    // Places partition j of socket entry s in a way of the scheme's own
    // instead of the walk; runs right after the limit test. false here:
    // every partition is walked.
    virtual bool PartitionPlace(uint32_t s, uint32_t j) { return false; }

    // ---- Shared routines ----------------------------------------------------

    // Posts text and fails socket entry s (program failure at address 0 with
    // data 1); true when the host asked to end the operation.
    bool SocketFail(uint32_t s, const char* text);
    // Posts the limit line for partition j on socket entry s and fails it.
    void PartitionLimitFail(uint32_t s, uint32_t j);
    [[noreturn]] void Error553(uint32_t line, const std::string& text);
    // The settings number of partition index j, as the messages show it.
    uint32_t SettingNumber(uint32_t j) const { return j + m_firstNumber; }
    static std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

    const Texts m_texts;

public:
    // ---- Members, per partition index j ------------------------------------
    std::vector<uint32_t> m_dwPartStart;                    // 0xFFFFFFFF: not in use
    std::vector<uint32_t> m_dwPartEnd;                      // inclusive
    std::vector<uint32_t> m_dwPartLength;                   // logical blocks of image data
    std::vector<uint32_t> m_dwPartSize;                     // End - Start + 1 (modulo 2^32)
    std::vector<uint32_t> m_dwPartBadBlks[MAX_SOCKET_NUM];  // bad blocks in [Start, End]
    int16_t* m_pSpecialBBmark;                              // host memory; null until built
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];  // m_dev_blocks entries each; host memory
    std::vector<std::string> m_part_length_str;
    std::vector<std::string> m_part_start_str;
    std::vector<std::string> m_part_end_str;
    uint32_t m_num_partitions;

protected:
    uint32_t m_markListLen;  // entries of m_pSpecialBBmark
    uint32_t m_firstNumber;  // settings number of partition index 0
};
