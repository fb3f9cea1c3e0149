// MonahansRelocFrame: the relocation-table layout the PXA3xx ("Monahans")
// NAND boot ROM reads, shared by every scheme that writes it.
//
// The image goes block for block: logical block b to physical block b. The
// last R blocks of the device (the pool) are never programmed from the
// image. Each listed bad block of a socket gets a relocation target, the
// c-th block that is not listed bad counting down from N - 1 (N = one past
// the highest block targets are taken from; c = the listed blocks at or
// below the bad block), and a bad logical block's data go to its target.
// The (bad block, target) pairs are written per socket into the last page of
// block 0 as the NR relocation table:
//
//   bytes 0-1     signature 0x524E ("N", "R" on an 8-bit bus)
//   bytes 2-3     n, the number of entries
//   4 + 4j        "from": the j-th listed bad block (low 16 bits)
//   6 + 4j        "to": its target (low 16 bits); 0xFFFF when the bad block
//                 lies at or above N - R, or when no target exists
//   to 4 + 4R     0xFF
//   the rest      the image's own bytes of that page, spare area included,
//                 with the scheme's code in the spare area.
//
// Every 16-bit value is stored low byte first on an 8-bit bus and as one bus
// word, high byte first in the page buffer, on a 16-bit bus.
//
// A bad block whose walk finds no target on the device (too few good blocks
// on the walk's side of the pool) has no block on that socket: nothing is
// written for it there. When the image programs that block and it carries
// data (block 0 always does: it holds the table), the socket fails alone
// after the scan; an erased image block needs no block.
//
// A scheme on the frame states its pool settings, the code it writes on the
// table page, its target walk and its extra socket checks through the
// hooks below; everything else (the checks, the buffers, the translation,
// the page data) is the frame's.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class MonahansRelocFrame : public BadBlockMgr {
public:
    // file: the source file named by the scheme's errors; className: the
    // name its debug lines carry.
    MonahansRelocFrame(BBM_SCHEME_CTOR_PARAMS, const char* file, const char* className);
    // Returns the host buffers, then writes "<class>: dtor".
    ~MonahansRelocFrame() override;

    // The geometry and settings checks, the pool taken out of the host's
    // program selection, the buffers.
    void Initialize() override;
    // The three-argument form with start block 0.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // physical[s] = the target of logical when it is a listed bad block of
    // socket s, else logical. A bad block without a target on the device,
    // and an erased image block that shares its block with another one's
    // data, get 0xFFFFFFFF (no block: left out on that socket). The start
    // block is not used.
    virtual void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                   uint32_t startBlk);
    // The smaller of m_img_blocks and m_dev_blocks - R.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    // The image page; the last page of block 0 is each socket's table page;
    // with m_bForceFillFF the 23 pages before it are left unprogrammed.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    // The targets and the table page of every socket after a scan; a socket
    // with more listed bad blocks than the pool holds fails, and so does one
    // where a bad block's target is itself a block the image is programmed
    // into (both holding data), or where a programmed bad block with data
    // has no target on the device.
    int BadBlocksReadNotify() override;

    // The event-log text of a socket failed for a bad block without a target.
    static constexpr const char* kNoTargetText =
        "No block on the device to relocate bad block %d on DUT%d \n";

    // ---- Members, in declaration order --------------------------------------
    uint32_t m_dwReservedBlocks;              // R, the pool size in blocks
    uint32_t m_dwNextReservedBlock;           // N, one past the highest block targets come from
    uint8_t m_bUpdateECC;                     // the table page carries the scheme's code
    uint8_t m_bForceFillFF;                   // the 23 pages before the table page stay erased
    uint32_t* m_pRelocTable[MAX_SOCKET_NUM];  // entry j: target of listed block j
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];      // the composed table page

    // Target value meaning "no block": fewer good blocks than needed lie on
    // the walk's side of the pool.
    static constexpr uint32_t kNoTarget = 0xFFFFFFFFu;
    // Bytes of the composed page the boot-ROM BCH code covers.
    static constexpr uint32_t kBootRomCovered = 2080;

    // The walks, over socket s's listed blocks. Down: the c-th unlisted block
    // counting down from next - 1. Up: the c-th unlisted block counting up
    // from start. kNoTarget when there is none (down) or it lies beyond
    // 32 bits (up).
    uint32_t TargetDown(int s, uint32_t c, uint32_t next) const;
    uint32_t TargetUp(int s, uint32_t c, uint32_t start) const;

protected:
    // ---- Hooks ------------------------------------------------------------
    // Right after the base Initialize, before the geometry checks.
    virtual void SettingsAfterBaseRead() {}
    // The pool size and the scheme's other settings, in their order. The
    // frame's: "MON: Number of Reserved blocks", "Spare area", "MON: Force
    // filling FF to reserved bad block tables", "MON: Next Block of Reserved
    // Area".
    virtual void PoolSettingsRead();
    // Right after "Spare area" in the frame's settings order.
    virtual void SettingsAfterSpareAreaRead() {}
    // Refuses a geometry on which the table page's code does not fit the
    // page (553). The frame's: the 6-byte codes at spare 40 + 6k.
    virtual void CodeRoomCheck();
    // The target of the bad block with c listed blocks at or below it.
    virtual uint32_t TargetOf(int s, uint32_t c) const;
    // Bad blocks from this one up show "to" 0xFFFF (32-bit unsigned).
    virtual uint32_t NoTargetFrom() const { return m_dwNextReservedBlock - m_dwReservedBlocks; }
    // Extra checks after the standard ones; nonzero = the host asked to end.
    virtual int SocketsCheck() { return 0; }
    // Writes the scheme's code into the composed table page (called only
    // when m_bUpdateECC is set, after the image bytes were copied in). The
    // frame's: the 6-byte Hamming code of each 512 bytes at spare 40 + 6k.
    virtual void TableCodeWrite(uint8_t* page);
    // A bus width other than 8 or 16 bits: a debug line (false) or error 553.
    virtual bool OtherBusWidthRaises() const { return false; }

    // ---- Helpers for the schemes ---------------------------------------------
    // The required pool size setting: missing, over the device or too large
    // for the table page raise 553 with the setting's name.
    void ReservedCountRead(const char* name);
    // 553 "Unexpected setting for BB: <what>" unless ok.
    void RoomRequire(bool ok, const char* what) const;
    // 512-byte pieces of the main area.
    uint32_t Pieces() const { return m_mainarea_sz_bytes / 512; }
    // Six code bytes at spare 40 + 6k in bus order (16-bit: 1 0 3 2 5 4),
    // or in order when inOrder is set.
    void Code6Store(uint8_t* page, uint32_t k, const uint8_t code[6], bool inOrder) const;
    // Spare bytes 16k + 8 .. 16k + 15 of every piece set to 0xFF.
    void InternalEccBytesClear(uint8_t* page) const;
    // The boot-ROM BCH code of bytes 0..2079 (of `covered`) stored reversed
    // at spare 32..61 of page (16-bit: pairs kept in bus order).
    void BootRomCodeStore(uint8_t* page, const uint8_t* covered) const;
    // The class name of the debug lines and the source file of the errors.
    const char* ClassName() const { return m_class; }
    const char* File() const { return m_file; }
    // Reads an optional setting; false and value untouched when missing.
    bool Optional(const char* name, uint32_t* value) {
        return m_flashprogapi_p->SFValueGet(name, value) != 0;
    }

private:
    void TablePageCompose(int s);
    // Fails socket s when a programmed bad block's target is another
    // programmed block of the image and both hold data (block 0 always
    // does: it carries the table); when only one of them does, the erased
    // one is left out on the socket. True when the host answered "end".
    bool TargetOverImageCheck(int s);
    // Fails socket s when a bad block the image programs, and that carries
    // data, has no target on the device. True when the host answered "end".
    bool NoTargetCheck(int s);
    void Put16(uint8_t* at, uint32_t value) const;
    uint8_t* Take(uint32_t bytes);
    void Give(void* p);

    const char* m_file;
    const char* m_class;
    // Entries of m_pRelocTable[s] that belong to the lists as they stand
    // (set by BadBlocksReadNotify; 0 until then and for a failed socket).
    uint32_t m_validEntries[MAX_SOCKET_NUM];
    // Per socket, the erased image blocks left out there (at most R).
    uint32_t* m_pLeftOut[MAX_SOCKET_NUM];
    uint32_t m_leftOutCnt[MAX_SOCKET_NUM];
};
