// BBMgr_MtdBbtFrame: the multi-partition table-scheme frame of the Linux
// MTD-style schemes.
//
// A device is divided into up to 16 partitions ("QMP Partition 1 Start" to
// "QMP Partition 16 Length"); they must be partitions 1 to N without gaps,
// each above the one before. Bad blocks are skipped inside each partition.
// When "BBT Enabled" is 0 the last partition in use is the table partition:
// page 0 of logical block m_dev_blocks - 1 carries, per socket, the main
// bad-block table ("Bbt0") and page 0 of logical block m_dev_blocks - 2 the
// mirror ("1tbB"), and only the top Length blocks of that partition are
// programmed. The table partition is placed from its End downwards: its
// top logical block (the main table, when the partition ends at the last
// block) goes to the highest good block at or below End, the next one (the
// mirror) to the next good block below, and so on, so a bad block among
// the top blocks never puts two tables into one block or a table into a
// bad block.
//
// The frame reads old tables back through the table scan (page 0 of the top
// four blocks), checks that a gang does not mix fresh and re-programmed
// devices, publishes a 64-entry special bad-block-mark list built from
// settings, and writes the partition and mapping lists to the event log.
//
// A scheme is the frame configured: its class name, where its table page
// carries signature and version, whether the page starts from the image,
// its code per 512-byte chunk, and its table analysis.
#pragma once
#include <cstdint>

#include "bbm/schemes/qmp/BBMgr_MPFBase.h"

class BBMgr_MtdBbtFrame : public BBMgr_MPFBase {
public:
    static constexpr uint32_t PARTITIONS = 16;
    // Entries of the special mark list; the last holds the end code.
    static constexpr uint32_t MARK_ENTRIES = 64;

    // className: the scheme's class, in front of " was built on" and in the
    // errors' source file name.
    BBMgr_MtdBbtFrame(BBM_SCHEME_CTOR_PARAMS, const char* className);
    // Gives the table pages and the read-back map back to the host.
    ~BBMgr_MtdBbtFrame() override;

    void Initialize() override;
    // Error 552 "Wrong Block # Passed In" beyond the device; else the maps.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The image page; page 0 of the two table blocks composed per socket when
    // "BBT Enabled" is 0.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    // The framework's checks, the maps, then the partition and mapping lists.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    // The main table's block.
    int GetPreProgBlock(uint32_t index, uint32_t* block) override;
    int BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    // Page 0 of blocks m_dev_blocks - 4 .. m_dev_blocks - 1.
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override;
    // Nothing is recognised: the scan stops after the first page.
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override { return 0; }
    int BB_TableGetNumPages() override { return 4; }
    // The bad blocks of the old tables, after the mixed-gang check.
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override;

    // Lists of the event log.
    void PrintPartitionTable(uint32_t socket, uint32_t partition);
    void PrintMappedBlocks(uint32_t socket);
    // Exchanges the two bytes of every 16-bit pair below length.
    static void SwapEndianBuff(uint8_t* buffer, uint32_t length);
    // BBTable_Flexmemcpy with this frame's error text.
    void Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t length, uint8_t width);

    // The table partition's index, or -1 when no tables are written.
    int TablePartition() const;

protected:
    // ---- What a scheme configures ------------------------------------------

    // The smallest page (bytes with spare) on which the scheme's fixed table
    // positions fit; Initialize refuses a smaller page.
    virtual uint32_t TablePageMinBytes() const = 0;
    // Step one of a table page: 0xFF over the page (or the image's page).
    virtual void TablePagePrepare(uint8_t* page, const uint8_t* imagePage);
    // Signature and version of the main table (main) or of the mirror.
    virtual void TableSignatureWrite(uint8_t* page, bool main) = 0;
    // Whether a bad block added to a table is named in the event log.
    virtual bool TableAddLineWanted() const { return m_dwDebugLevel > 1; }
    // Whether the page is swapped in 16-bit pairs before its code.
    virtual bool TableSwapWanted() { return m_dev_word_size * 8 == 16; }
    // The scheme's code over each 512-byte chunk (socket entry s).
    virtual void TableCodeStore(uint32_t s, uint8_t* page) {}
    // Whether BadBlocksReadNotify writes the partition and mapping lists.
    virtual bool DiagnosticListsWanted() const { return true; }
    // Step one of Initialize: "BBT Enabled" and the debug level, then the
    // banner line.
    virtual void SettingsRead();
    // The page offset of table byte k (block 4k to 4k + 3).
    virtual uint32_t TableByteAt(uint32_t k) const { return k; }
    // The table bytes the page has room for; Initialize refuses a device
    // whose table needs more.
    virtual uint32_t TableBytesRoom() const { return m_page_sz_bytes; }
    // Whether page 0 of a table block names itself in the event log when
    // "BBT Enabled" is not 0.
    virtual bool TableLineWhenDisabled() const { return true; }
    // The mapping line of listed bad block b of a socket, mapped to `mapped`.
    virtual void MappedLinePost(uint32_t socket, uint32_t b, uint32_t mapped);

    // ---- Hooks of the partition walk ---------------------------------------
    void SocketMapCleared(uint32_t s) override;
    bool PartitionPlace(uint32_t s, uint32_t j) override;

    // A 3-byte code of page[offset] .. page[offset + 511].
    typedef void (*ChunkCode3Fn)(const uint8_t* page, uint8_t ecc[3], uint32_t offset);
    // The code of each 512-byte chunk in chunk order, each computed before it
    // is stored at codeAt + 3j (a code stored inside a later chunk is part of
    // that chunk's data), with the line "ecc-tbl0Check" per chunk at debug
    // levels above 0.
    void ChunkCodes3Store(uint8_t* page, uint32_t codeAt, ChunkCode3Fn code);
    // The text into m_szMsgBuf and onto the event log.
    void Post(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void Malloc553(uint32_t line);
    // One page of 0xFF per socket and the read-back map, once.
    void BuffersAllocate();
    // Reads and checks the partitions: the frame's four checks per partition.
    void PartitionsReadCheck();
    void PartitionSettingsReadMore(uint32_t j) override;
    void BlocksFlag();
    // The mark settings, checked before anything is set on the host.
    void MarkSettingsRead();
    void MarkListBuild();
    // Fails socket entry s for the table partition j.
    void TablePartitionFail(uint32_t s, uint32_t j);
    // Scan page `index` past the scheme's ownPages table pages (FactoryMarkScan.h):
    // on every socket whose old table was read, a block the special mark list
    // calls bad is bad; 0 (the scan ends) when no socket has a table.
    int MarkPageAnalyze(int index, int ownPages, uint16_t* data[MAX_SOCKET_NUM]);

    const char* m_className;
    uint32_t m_markValid;
    uint32_t m_markOffset;
    uint32_t m_markMasks;

public:
    // ---- Members of the frame ------------------------------------------------
    uint8_t* m_pBBTPageBuf[MAX_SOCKET_NUM];      // one table page per socket (host memory)
    int32_t m_iBBTFoundIndex;                    // table page index of an old table; -1 = none
    uint8_t* m_pBadBlockInfo;                    // per block the sockets whose old table has it bad
    uint32_t m_dwBBTFoundBlock[MAX_SOCKET_NUM];  // block of an old table; 0 = none
    uint32_t m_dwPartCount;                      // 1 + the last partition in use
    uint32_t m_dwBBTEnabled;                     // "BBT Enabled": 0 = write the tables
    uint32_t m_dwDebugLevel;                     // "Debug Messages in Eventlog", default 1
    char m_szMsgBuf[100];
};
