// BBMgr_ADI_HiFFS ("ADI With HiFFS System", 163): a boot area in blocks 0-7
// and a HiFFS file system over the rest of the device.
//
//   blocks 0-7: the boot code ("BootCode SizeBlock" blocks) on the socket's
//     first good blocks; the rest of the eight is padding, not programmed.
//     More bad blocks among 1-7 than padding fail the socket.
//   block 8 up to the reserved area: the image block for block, a bad block
//     on its replacement.
//   the reserved area, the top N = m_blk_bad_max + "HiFFS Version" blocks
//     (0 copies read as 2): at its bottom the map blocks (its first good
//     blocks, one per copy), from the device's top down, passing over bad
//     blocks, the replacements of the bad blocks from block 8 up.
// Logical blocks m_dwDataBlocks = image blocks - N onwards are the map
// copies: page p of copy c is map page p (dwSequence p + c x P, P the pages
// a copy needs for its N entries), with the spare area's codes; the later
// pages of a map block are 0xFF. The image's top m_blk_bad_max blocks are
// not programmed.
#pragma once
#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_ADI_HiFFS : public BadBlockMgr {
public:
    static constexpr uint32_t kBootAreaBlocks = 8;
    static constexpr const char* m_hiffs_version_str = "HiFFS Version";

    explicit BBMgr_ADI_HiFFS(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_ADI_HiFFS() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return m_dwDataBlocks + m_dwMapCopies; }
    uint32_t NumBlocksReadGet() override { return m_dwDataBlocks + m_dwMapCopies; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}
    // The reserved-block arrays, map blocks and replacements of every
    // socket; 0, or 1 when the host asked to end at a socket's failure.
    virtual int BMPBufferGenerate();

    void BootLoaderBlockMapGenerate();
    // Spare bytes of a map page from its main area.
    void SetSpareAreaValues(const uint8_t* main, uint8_t* spare) const;
    // The 3-byte code of the first 512 main bytes, by the bus width.
    void MakeECC(const uint8_t* data, uint8_t* ecc) const;
    // The three check bytes of spare bytes 2 to 7.
    static void ECC_SpareGen(const uint8_t* spareFrom2, uint8_t* check);
    // unit 2: the bytes of every pair exchanged; 4: every group of four
    // reversed; other units leave the buffer alone.
    static void SwapEndianBuff(uint8_t* buf, uint32_t len, uint32_t unit);
    // Pages of one map copy: ceil(N / 120).
    uint32_t MapPagesPerCopy() const;

    uint32_t m_ReservedStartBlk;
    uint32_t m_dwReservedBlocks;
    uint32_t m_dwDataBlocks;
    uint32_t m_dwPageBytes;
    uint32_t m_dwRBAEntries;
    uint32_t* m_pRBA[MAX_SOCKET_NUM];
    uint8_t* m_pBlankPage;
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint32_t* m_pBootMap[MAX_SOCKET_NUM];
    uint32_t* m_pMapBlk[MAX_SOCKET_NUM];
    uint32_t m_dwBootAreaBlocks;
    uint32_t m_dwBootLoaderBlks;
    uint32_t m_dwMapCopies;

private:
    void MapPageCompose(uint32_t s, uint32_t copy, uint32_t page);
    // False when the host asked to end.
    bool SocketFail(uint32_t s, const std::string& text);
    void BuffersRelease();
};
