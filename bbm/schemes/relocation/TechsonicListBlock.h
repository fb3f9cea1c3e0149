// The bad-block list block of the "Techsonic" Mode4 and Mode5 layouts.
//
// The target reads each device's bad blocks from a list page in its first
// good block and finds the image in the good blocks after it: image block L
// lands on good block number L + k + 1 (k = the optional setting "device
// blocks offset"), bad blocks skipped as in the plain skip scheme. With
// k = 0 one logical block at the end of the logical range carries the list
// page in every page and translates to the socket's first good block; with
// k != 0 there is no list block.
//
// The two layouts differ in the list page's header (their Layout) and in how
// the number of blocks to program is formed. Both flag the list block
// for erase and program, so it is written even where the image holds no
// data for it.
//
// A socket whose good blocks end before the highest image block with data
// that the host programs (one good block more than the reserve leaves is
// needed when the image fills the room) fails alone after the scan; blocks
// whose walk passes the device's end translate to no block (erased image
// blocks need none), and the other sockets go on.
#pragma once
#include <cstdint>

#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_TechsonicList : public BBMgr_Skip {
public:
    // The layout's differences: the 13-character signature that starts the
    // list page, the width of its count c + 1 (1 or 2 bytes, low byte
    // first), and whether Initialize flags block NumBlocksProgGet() - 1 even
    // without a list block; fileName and rangeLine: the source file and line
    // named by error 40 of PageDataGet.
    struct Layout {
        const char* signature;
        uint32_t countBytes;
        bool flagsLastBlockAlways;
        const char* fileName;
        uint16_t rangeLine;
    };
    BBMgr_TechsonicList(BBM_SCHEME_CTOR_PARAMS, const Layout& layout)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          m_pPageBuf{},
          m_dwBlockOffset(0),
          m_layout(layout) {}
    ~BBMgr_TechsonicList() override;

    static constexpr const char* m_spec_func_offset = "device blocks offset";

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // min(m_img_blocks, n) with n = m_dev_blocks - k - m_blk_bad_max.
    uint32_t NumBlocksReadGet() override;
    // Text of a socket whose image runs past its last good block.
    static constexpr const char* kNoRoomText = "Not enough good blocks on Skt%d for image block %d";
    // Physical block of a walk past the device.
    static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    // The list page of a socket entry (null before Initialize).
    const uint8_t* ListPage(int socket) const { return m_pPageBuf[socket]; }
    // True when there is a list block, and its logical number.
    bool ListBlock(uint32_t* logical);

    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];  // one list page per socket entry
    uint32_t m_dwBlockOffset;             // k

protected:
    // n = m_dev_blocks - k - m_blk_bad_max.
    uint32_t Room() const { return m_dev_blocks - m_dwBlockOffset - m_blk_bad_max; }

private:
    // The signature, 0x00, 0xFF 0xFF, the count, 0x00 0x00.
    void ListHeaderWrite(uint8_t* page, uint32_t count) const;
    // Bytes of the header (the list's first byte).
    uint32_t ListStart() const { return 16 + m_layout.countBytes + 2; }
    // Fails each socket whose highest programmed image block with data has
    // no good block; nonzero when the host answered "end".
    int RoomCheck();

    Layout m_layout;
};
