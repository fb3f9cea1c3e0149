// BBMgr_MixedStyleMPF ("Mixed style Multiple Partition", id 156): up to 16
// partitions, each with a style:
//   0 "None"        the data in place, a socket's bad blocks left unwritten;
//   1 "skip bb"     the data from the first block upwards, skipping bad blocks;
//   2 "BB map skip" the top Length blocks, placed from End downwards skipping
//                   bad blocks, with map pages;
//   3 "BB map none" as style 0, with map pages.
// The first pages of every block of a map partition carry the socket's
// bad-block map: two bits per device block (11 good, 00 bad) in 528-byte
// sectors of 512 map bytes, the signature "Bbt0" (in the block numbered last
// on the device) or "1tbB" in bytes 514..517 of the first sector, and ten
// bytes of Reed-Solomon parity over GF(2^10) in bytes 518..527. With a map
// partition the scheme reads the map back at every scan in place of the mark
// scan. While the host programs or verifies separately, logical block 0 and
// the highest map block are exchanged, so the top map block is written and
// checked first; where each block's data land does not change. Those pages
// come straight from the image: an image that ends before the map block's
// last page is refused at Initialize.
//
// The event log names the image blocks with data outside every partition's
// data and, per socket, those an in-place style leaves unwritten. The
// streaming controller carries one page for every socket: a job with map
// pages or with such a block is refused at the bad-block report, before the
// erase.
//
// Settings (all optional), n = 1..16: "QMP Partition <n> Start", "... End",
// "... Length" (blocks), "... Attribute" (bits 0..6 style, bit 7 no padding,
// bits 16..31 most bad blocks), "... Style" and "... maxBB" (given, they take
// the place of the Attribute's fields).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    static constexpr uint32_t kParts = 16;
    static constexpr uint32_t kNotSet = 0xFFFFFFFFu;
    static constexpr uint32_t kSector = 528;

    explicit BBMgr_MixedStyleMPF(BBM_SCHEME_CTOR_PARAMS);
    ~BBMgr_MixedStyleMPF() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override {
        return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    bool BBMDisturbBlankCheck() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override;
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override;
    int BB_TableGetNumPages() override { return int(m_BBTablepages); }
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override;

    // The downward skip walk of style 2: in each socket the (top - logical)-th
    // good block below top; error 40 for an active socket that walks off the
    // device.
    virtual void Skip_Rev(uint32_t logical, uint32_t out[MAX_SOCKET_NUM], uint32_t top);

    // The lowest partition in use whose data hold logical block b; 16 for none.
    uint32_t FindPartition(uint32_t b) const;
    bool IsPartitionUsed(uint32_t i) const {
        return m_dwPartStart[i] != kNotSet && m_dwPartLength[i] != 0 &&
               m_dwPartLength[i] != kNotSet;
    }
    // The lowest partition in use with map pages; 16 for none.
    uint32_t MapPartition() const;

    uint32_t m_dwPartImageStart[kParts];
    uint32_t m_dwPartStart[kParts];
    uint32_t m_dwPartEnd[kParts];
    uint32_t m_dwPartLength[kParts];
    uint32_t m_dwPartStyle[kParts];
    uint32_t m_dwPartMaxBB[kParts];
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint32_t m_BBTablepages = 0;
    uint32_t m_BBTablepagesPerBlock = 0;
    int32_t m_BBTablepageValid[MAX_SOCKET_NUM];
    uint8_t* m_BadBlockInfo_p = nullptr;
    uint32_t m_bbmarkLocation = 0;
    uint16_t m_bbmarkmask = 0;
    uint32_t m_dwBBMapBlock = kNotSet;
    uint8_t* m_pImagePageBuf = nullptr;

private:
    bool m_noPadding[kParts];
    // The device block of logical block b in partition i, before skipping.
    uint32_t DeviceBlock(uint32_t i, uint32_t b) const {
        return b - m_dwPartImageStart[i] + m_dwPartStart[i];
    }
    // Program (3) or separate verify (10): logical 0 and the map block trade places.
    bool Exchanging() const;
    void PartitionSettingsRead(uint32_t i);
    void MapPageCompose(uint32_t s, uint32_t page, uint32_t e);
    // Refuses an image that ends before the highest map block's last page.
    void MapBlockInImageCheck();
    // The in-place blocks socket entry s leaves unwritten, and the refusal
    // of a streaming job that would need per-socket pages.
    void PerSocketPagesCheck(uint32_t s);
    [[noreturn]] void Refuse(uint16_t line, const std::string& text) const;
};
