// BBMgr_PantechH9_Skip ("Pantech Bad Block Management"): three image areas
// at fixed places, each skipping its own bad blocks upwards from its first
// block: boot and DMSS code from block 0, data 1 from block 384, data 2 from
// block 1024. The first eight pages of logical block 0 are replaced in every
// socket by the system block of the target's flash file system: a version
// text, three partition records and one bad-block table per area listing
// the bad blocks its placement skipped.
//
// The system block is composed as 16 KiB of little-endian words (0xFF where
// nothing is written) and written as eight pages of four 528-byte sectors:
// 512 composed bytes and 8 spare bytes, each group of four reversed (so the
// words are big-endian on the device), then the six-symbol Reed-Solomon
// parity of those 520 bytes (ecc::ecc_gen_ecc). The scheme is laid out for
// this system's device (2048 blocks of 64 pages of 2048 + 64 bytes).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_PantechH9_Skip : public BadBlockMgr {
public:
    // Setting names (a missing one counts as size 0).
    static constexpr const char* m_sBootDMSSSize = "Pantech_Skip: Boot and DMSS Size (in blocks)";
    static constexpr const char* m_sData1Size = "Pantech_Skip: Data 1 Size (in blocks)";
    static constexpr const char* m_sData2Size = "Pantech_Skip: Data 2 Size (in blocks)";
    // The tag of a bad-block table (8 bytes, no terminator) and the version
    // text (with its terminator).
    static constexpr const char* m_nand_nfs_id = "OKNFS1S0";
    static constexpr const char* m_OKNFS_SYS_VER = "OKNFS_SYS_FAT_100S";

    static constexpr uint32_t kData1Start = 384;
    static constexpr uint32_t kData2Start = 1024;
    static constexpr uint32_t kBootMax = 384, kData1Max = 640, kData2Max = 1023;
    // The device the layout is made for.
    static constexpr uint32_t kDevBlocks = 2048;
    static constexpr uint32_t kPageBytes = 2112;
    // The system block: eight pages, composed and as written.
    static constexpr uint32_t kSysPages = 8;
    static constexpr uint32_t kComposedPage = 2048;
    static constexpr uint32_t kSysBlockBytes = kSysPages * kComposedPage;  // 16384
    static constexpr uint32_t kSysImageBytes = kSysPages * kPageBytes;     // 16896
    static constexpr uint32_t kSector = 528;
    static constexpr uint32_t kSectorData = 512;
    static constexpr uint32_t kSectorCoded = 520;
    // Composed offsets.
    static constexpr uint32_t kVersionAt = 0;
    static constexpr uint32_t kVersionAgainAt = 15872;
    static constexpr uint32_t kWordsAt = 512;
    static constexpr uint32_t kRecordAt[3] = {528, 692, 856};
    static constexpr uint32_t kTableAt = 2560;
    static constexpr uint32_t kTableBytes = 2048;
    static constexpr uint32_t kTableCountAt = 8;
    static constexpr uint32_t kTableEntriesAt = 12;
    static constexpr uint32_t kTableTagAgainAt = 2040;
    static constexpr uint32_t kTableEntriesMax = (kTableTagAgainAt - kTableEntriesAt) / 4;  // 507
    // Bytes of composed pages 0 and 1 that go to the spare of sector 0.
    static constexpr uint32_t kMovedAt = 2000;
    static constexpr uint32_t kNotMapped = 0xFFFFFFFFu;

    explicit BBMgr_PantechH9_Skip(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_PantechH9_Skip() override;

    void Initialize() override;
    // The socket maps; a logical block without a place is error 553.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // The smaller of m_img_blocks and m_dev_blocks - m_blk_bad_max.
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    // Pages 0 to 7 of logical block 0: each socket's system block; all
    // others the image's.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    // The standard checks; when they let the job go on, every socket's map
    // and system block from its new list.
    int BadBlocksReadNotify() override;

    // True when a failing socket's report made the host end the job.
    bool BMPBufferGenerate();
    void init_system_block(int s);
    void fill_h9_system_parameters(int s);
    // False when an area of socket s runs past the next area's first block.
    bool MapBlocks(int s);
    void gen_nand_system_block_image(int s);
    // Appends block x 16 to table p of the system block being built.
    void add_bad_block(int partition, int block);
    // The area of a physical block: 2 from 1024 on, 1 from 384 on, else 0.
    static int getLogicalPartion(int block);
    // The parity of one written sector's 520 bytes into dst[0..7].
    static void shm_gen_ecc520(const uint8_t* src, uint8_t* dst);
    static uint32_t SwapEndian(uint32_t v);

    // ---- Members, in declaration order (the field tables of the code live
    // in the codec library) -------------------------------------------------
    uint32_t m_dwAreaLimit[3];
    uint32_t m_dwBootDMSSSize;
    uint32_t m_dwData1Size;
    uint32_t m_dwData2Size;
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];     // m_dev_blocks entries (host memory)
    uint8_t* m_pSysBlock[MAX_SOCKET_NUM];       // kSysBlockBytes (host memory)
    uint8_t* m_pSysBlockImage[MAX_SOCKET_NUM];  // kSysImageBytes (host memory)
    uint8_t* m_pCurSysBlock;

private:
    uint32_t SizeSetting(const char* name, uint32_t largest, const char* tooLarge);
    // The placement walk of one area: logical blocks [first, end) from
    // physical block `phys` on; answers the next physical block.
    uint32_t AreaPlace(int s, uint32_t first, uint32_t end, uint32_t phys, uint32_t& pos);
    void DebugDump(int s, const uint8_t* page) const;
};
