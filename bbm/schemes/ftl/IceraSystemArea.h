// IceraSystemArea: the ICERA system area that the target's boot ROM and
// file system read, for the two schemes that build it ("BBM ICERA" with a
// 2-byte code per 528-byte fragment, "BBM ICERA 4bit ECC" with a 4-bit BCH
// code); they differ only in the check bytes of the pages and a fifth
// boot-copy field of the header.
//
// Layout (H, B, K, F, M from the "ICERA: ..." settings):
//   blocks 0 .. H - 1   header copies, placed one to one; page 0 a header
//                       recording where the boot-code copies landed on the
//                       socket, page 1 the socket's bad-block bitmap; up to
//                       M of them may be bad (nothing is written there);
//   blocks H .. F - 1   K copies of B boot-code blocks placed by skipping bad
//                       blocks from H, then spare blocks;
//   from F on           up to five file-system partitions, each placed by
//                       skipping bad blocks from its own start, the blocks up
//                       to the next partition being its spare.
// Both header pages carry their check bytes in the spare area, one group per
// 528-byte fragment at spare byte 8 + 16 i. At power-up the bitmap pages are
// read back (table style) so that bad blocks recorded by an earlier job are
// known; the bitmap counts only when every copy passes its check (on every
// socket that stays in the job).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class IceraSystemArea : public BadBlockMgr {
public:
    static constexpr uint32_t kPartitions = 5;
    static constexpr uint32_t kFragmentBytes = 528;

    // className names the scheme in its debug texts, file in its errors;
    // lastBootBlockField: the header also records the last block of the
    // fourth boot-code copy (bytes 56 to 59); checkBytes: the bytes of one
    // fragment's check at spare 8 + 16 i.
    IceraSystemArea(BBM_SCHEME_CTOR_PARAMS, const char* className, const char* file,
                    bool lastBootBlockField, uint32_t checkBytes);
    ~IceraSystemArea() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // min(m_img_blocks, m_dev_blocks - m_blk_bad_max)
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[MAX_SOCKET_NUM]) override;
    int BB_TableGetNumPages() override;
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override;

    // The first partition in use holding blk among its data blocks, -1 none.
    int FindFSPartition(int blk) const;
    // The header's check word of len bytes.
    uint32_t CalculateChecksumI4(const uint8_t* data, int len) const;

    // ---- Members, in declaration order -------------------------------------
    uint32_t m_usRBAStartNo = 0;     // m_dev_blocks - m_blk_bad_max (not used further)
    uint32_t m_usRBABlkAmount = 0;   // m_blk_bad_max (not used further)
    uint32_t m_usUBAStartNo = 0;     // 0 (not used further)
    uint32_t m_dwLogicalBlocks = 0;  // (not used further)
    // The last header copy whose bitmap passed its check at the scan, -1 none.
    int32_t m_iBBTablePage = -1;
    // One byte per device block, bit s = bad on socket entry s, as read back.
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_dwNumHeaderCpy = 4;                  // H
    uint32_t m_dwMaxBBallowedWithinHeaderArea = 0;  // M
    uint32_t m_dwBootCodeBlocks = 1;                // B
    uint32_t m_dwBootCodeCopies = 4;                // K
    uint32_t m_dwImageFSStartBlock = 16;            // F
    uint32_t m_dwFSPartStart[kPartitions] = {};
    uint32_t m_dwFSPartBlocks[kPartitions] = {};
    uint32_t m_dwFSPartBBMax[kPartitions] = {};
    uint32_t m_dwBootCodePadBlocks = 0;  // F - (H + B x K)
    uint8_t* m_pHeaderPageBuf[MAX_SOCKET_NUM] = {};
    uint8_t* m_pBBMapPageBuf[MAX_SOCKET_NUM] = {};
    uint8_t* m_pEccPageBuf[MAX_SOCKET_NUM] = {};

protected:
    // Writes the check bytes of every fragment of a page held as the device
    // holds it.
    virtual void PageCheckBytesWrite(uint8_t* page) = 0;
    // Whether the check bytes of a bitmap page read back (as the device
    // holds it; the page may be changed) are right; posts the scheme's own
    // texts on a mismatch.
    virtual bool PageCheckBytesPass(int index, uint32_t socket, uint8_t* page) = 0;

    bool PartitionInUse(uint32_t i) const;
    uint32_t Fragments() const { return m_page_sz_bytes / kFragmentBytes; }
    // Spare offset (from the page start) of fragment i's check bytes.
    uint32_t CheckOffset(uint32_t i) const { return m_mainarea_sz_bytes + 8 + 16 * i; }
    const char* ClassName() const { return m_className; }
    const char* FileName() const { return m_file; }
    bool WideBus() const { return m_data_width == 16; }
    // Error 553 with the text, naming the scheme's source file.
    [[noreturn]] void Refuse(uint16_t line, const char* text) const;

private:
    void SettingsRead();
    void PartitionsSet(uint32_t n);
    void HeaderPageBuild(uint32_t block, const uint8_t* image, uint8_t* const out[MAX_SOCKET_NUM]);
    void BitmapPageBuild(uint32_t socket, uint8_t* out);
    // ORs the bitmap of a page read back from socket s into the bad-block
    // information.
    void BitmapTake(uint32_t s, uint16_t* read);
    // Marks block bad on every socket whose first page of it, as read, carries
    // a factory mark.
    void FactoryMarksTake(uint32_t block, uint16_t* data[MAX_SOCKET_NUM]);

    const char* m_className;
    const char* m_file;
    // The job's "bad block detection": with 1 the bitmaps give the bad blocks
    // (with the factory marks of every block, read as table pages after the
    // bitmaps), so a socket whose bitmap page fails its check fails alone
    // while the others' bitmaps count; otherwise any failing page sends the
    // whole scan back to the marks.
    uint32_t m_detection = 0;
    bool m_lastBootBlockField;
    uint32_t m_checkBytes;
};
