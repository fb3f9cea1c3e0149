// RbaRemapFrame: the reserved-block-area (RBA) remap scheme. The top of the
// device is a reserve; every bad user block up to the table block gets a
// replacement taken from the device's last block downwards, and each
// socket's (bad block, replacement) pairs go into page 0 of the table block
// and of its duplicate as the remap table:
//
//   header        signature, consumed reserve blocks, next reserve block
//   entries       (bad block, replacement) in ascending order, one for every
//                 listed bad block below the table block, then zero-filled
//                 entries up to the socket's number of listed bad blocks
//   the rest      0x00; the spare area 0xFF with the scheme's sector code
//
// The table forms of the family differ only in the signature and how the
// values are written (RbaTableForm); the walk, the maps, the table blocks
// and the page data are the frame's. A listed bad block that gets no
// replacement is never sent to another block: when the image covers it, its
// socket fails.
#pragma once
#include <cstdint>
#include <string>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

// How a table page writes its values.
struct RbaTableForm {
    uint32_t signature;
    uint32_t valueBytes;  // 4 or 2 bytes per header value and per entry half
    bool bigEndian;       // most significant byte first
};

class RbaRemapFrame : public BadBlockMgr {
public:
    RbaRemapFrame(BBM_SCHEME_CTOR_PARAMS, const RbaTableForm& form, const char* file);
    // Returns the four maps and the four table pages.
    ~RbaRemapFrame() override;

    void Initialize() override;
    // physical[s] = entry `logical` of socket s's map.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // The user area and the two blocks above it.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // Page 0 of the table block and of its duplicate is each socket's table
    // page; every other page is the image's. Table-block pages the image
    // does not cover stay unprogrammed.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    // After a clean scan: the replacements, maps and table pages; nonzero
    // when the host answered a socket's failure with "end".
    int BadBlocksReadNotify() override;

    // Per-socket table header.
    struct BAD_BLK_INFO {
        uint32_t dwSignature;
        uint32_t dwBadBlkCnt;       // reserve blocks consumed
        uint32_t dwReDirectBlkIdx;  // next reserve block that would be handed out
    };

    // ---- Members, in declaration order --------------------------------------
    uint32_t m_usRBAStart;
    uint32_t m_usRBABlkAmount;
    uint32_t m_usUBAStartNo;
    uint32_t m_dwUserBlocks;
    uint8_t* m_pBBTPageBuf[MAX_SOCKET_NUM];
    BAD_BLK_INFO m_stBadBlkInfo[MAX_SOCKET_NUM];
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];
    uint32_t m_dwBBTBlock;
    uint32_t m_dwBBTDupBlock;

    // Map value of a block before the first scan.
    static constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

    // The replacement walk and the map of socket s; nonzero = the host asked
    // to end.
    int MapBlocks(int s);
    // The table page of socket s.
    void BMPBufferGenerate(int s);

protected:
    // The reserve size, reserve start, user blocks and table blocks. The
    // frame's: 32 blocks per full 1024, the table 32 blocks below the
    // reserve (16 with main areas over 2048 bytes), the duplicate just below
    // the reserve.
    virtual void LayoutCompute();
    // Refuses a layout the device cannot hold (553). The frame's: devices
    // of fewer than 1024 blocks.
    virtual void LayoutCheck();
    // The layout lines of the event log.
    virtual void LayoutPost();
    // The host's program flags: the table pair on, the reserve off.
    virtual void ProgramFlagsSet();
    // The walk serves listed blocks up to ServedUpTo(), with candidates
    // from the last block down to LowestCandidate(); the table page lists
    // the listed blocks below ListedBelow(). The frame's: the table block,
    // the block above the reserve's lowest, the table block.
    virtual uint32_t FirstCandidate() const { return m_dev_blocks - 1; }
    // Logical block b is written to physical block b + UserStart() unless
    // that block is listed. The frame's: 0.
    virtual uint32_t UserStart() const { return 0; }
    virtual uint32_t ServedUpTo() const { return m_dwBBTBlock; }
    virtual uint32_t LowestCandidate() const { return m_usRBAStart + 1; }
    virtual uint32_t ListedBelow() const { return m_dwBBTBlock; }
    // The consumed count before the walk, and whether each replacement adds
    // to it. The frame's: 0, and yes.
    virtual uint32_t ConsumedBeforeWalk(int s) const { return 0; }
    virtual bool ReplacementsCount() const { return true; }
    // Before the walk of socket s; nonzero = the host asked to end.
    virtual int SocketCheck(int s) { return 0; }
    // The map entries of the table block and its duplicate; nonzero = the
    // host asked to end. The frame's: the table block up past bad blocks,
    // the duplicate down, a collision failing the socket; so does a moved
    // block landing where the image is programmed into a user block.
    virtual int TablePairPlace(int s, uint32_t* map);
    // Whether the debug output lists every map entry that differs from its
    // block after the walk. The frame's: yes.
    virtual bool MapListed() const { return true; }
    // The page every socket gets on the table blocks' other pages; null:
    // the image's.
    virtual const uint8_t* TableOtherPage() const { return nullptr; }
    // Writes the table header at the page start and answers its size. The
    // frame's: signature, consumed count and next reserve block in the form.
    virtual uint32_t HeaderWrite(uint8_t* page, const BAD_BLK_INFO& info) const;
    // The byte of the main area and the unused entries around the pairs.
    virtual uint8_t FillByte() const { return 0x00; }
    // A value in the table form's width and byte order.
    void Put(uint8_t* at, uint32_t value) const;
    // The sector codes of the composed page (main area, spare area); the
    // spare area is all 0xFF on entry.
    virtual void SetSpareAreaValues(uint8_t* main, uint8_t* spare) = 0;
    // Fails socket s's bad-block check with an event-log text; nonzero =
    // the host asked to end.
    int SocketFail(int s, const std::string& text);
    // Counted listed blocks of socket s below a block.
    uint32_t ListedBelowCount(int s, uint32_t block) const;
    bool Listed(int s, uint32_t block) const;
    uint8_t* Take(uint32_t bytes);
    void Give(void* p);
    // Sectors of 512 bytes of the main area, a remainder counting as one.
    uint32_t Sectors() const { return (m_mainarea_sz_bytes + 511) / 512; }
    const char* File() const { return m_file; }

private:
    void Release();

    RbaTableForm m_form;
    const char* m_file;
    bool m_mapped[MAX_SOCKET_NUM];
};
