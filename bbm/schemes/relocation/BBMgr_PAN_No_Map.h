// The PAN boot-area layouts without a table: the image goes into a boot area
// at the start of the device whose size N and reserve R follow from the page
// geometry. Bad blocks of the usable part (below N - R) are replaced by
// blocks taken from the top of the area downwards; nothing records this on
// the device, the target finds its data by the same rule:
//
//   the e-th listed bad block of the socket (its list is ascending, so the
//   usable part's bad blocks come first) starts from candidate N - 1 - e,
//   then the list is walked from its end and the candidate moves down by one
//   for each listed block inside the area at or above it.
//
// Every other block of the area maps to itself. The two twins differ in
// which bad blocks they count against their limit and in their texts.
#pragma once
#include <cstdint>
#include <memory>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgrPAN_NoMapFrame : public BadBlockMgr {
public:
    // What tells the twins apart.
    struct Variant {
        const char* file;         // source file named by the errors
        const char* dtorLine;     // debug line of the destructor
        const char* tooManyText;  // event-log text: socket, count
        bool countInAreaOnly;     // count only the listed blocks below N
        uint16_t tableErrorLine;  // geometry not in the table
    };

    // Looks the geometry up (error 40 when it is not in the table) and makes
    // the four maps, each the identity until the first scan.
    BBMgrPAN_NoMapFrame(BBM_SCHEME_CTOR_PARAMS, const Variant& variant);
    ~BBMgrPAN_NoMapFrame() override;

    // The framework's settings and the blocks from N - R up taken out of the
    // host's program selection (without a flags update).
    void Initialize() override;
    // physical[s] = the socket's map entry.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // The smaller of m_img_blocks and N - R.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // The count check and the maps of every socket.
    int BadBlocksReadNotify() override;

    uint32_t BootBlocks() const { return m_dwBootBlocks; }
    uint32_t ReserveBlocks() const { return m_dwReserveBlocks; }

protected:
    // Reads the scheme's limit A into m_dwAllowedBad (R when it reads none).
    virtual void AllowedBadRead() {}

    // The limit A the count is held against.
    uint32_t m_dwAllowedBad;

private:
    // The map of socket s; a socket whose reserve runs out fails alone unless
    // it already failed its count. Nonzero when the host answered "end".
    int SocketMapBuild(int s, bool failed);

    const Variant& m_variant;
    uint32_t m_dwBootBlocks;     // N
    uint32_t m_dwReserveBlocks;  // R
    std::unique_ptr<uint32_t[]> m_pMap[MAX_SOCKET_NUM];
};
