// The SMP layouts with and without the OMAP boot partition (ids 120 and 149,
// both "Skip with Partition style"): at most 16 partitions, no special
// bad-block-mark list, and neither the blocks outside the partitions nor the
// tail of partition 1 are flagged. With the boot partition, partition 1
// holds copies of image block 0 in its first good blocks: all of them but
// one, so the partition absorbs one bad block and its last block stays
// unprogrammed when it has none.
//
// The blocks outside the partitions keep the host's flags but have no place
// on any socket: image data there is refused before any flag changes.
// Without the boot copies, partition 1's blocks after its data are
// programmed too; one that a socket's bad blocks push past the partition's
// last block takes no block there, and fails that socket when it carries
// data. The event log names the image data the layouts leave out.
#pragma once
#include <cstdint>

#include "bbm/schemes/skip_partition/BBMgr_SkipMPF.h"

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SkipMPF {
public:
    BBMgr_SkipMPF_No_OMAP(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The framework's checks, the maps, and then partition 1's logical
    // blocks whose place lies beyond its last block take no block: without
    // a tail flag they would be programmed over the next partition's data.
    // A socket that would so lose a block with data fails.
    int BadBlocksReadNotify() override;

    // Bytes of a page: main, spare, both.
    const uint32_t m_dwMainBytes;
    const uint32_t m_dwSpareBytes;
    const uint32_t m_dwPageBytes;

protected:
    // Refuses a count of 0 (the layout starts with partition 1) and image
    // data outside every partition (those blocks keep the host's flags and
    // have no place on any socket); the tails of partitions 2 and up, one
    // update.
    void BlocksFlag() override;
    // Partition 1's flags and length before its tail would be flagged
    // (nothing here).
    virtual void BootPartitionFlag() {}
    void OutsideDataRefuse();
};

class BBMgr_SkipMPF_OMAP : public BBMgr_SkipMPF_No_OMAP {
public:
    BBMgr_SkipMPF_OMAP(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Partition 1's copies of image block 0 come per socket: a streaming
    // job is refused at the bad-block report, before the erase.
    int BadBlocksReadNotify() override;
    // Logical blocks up to partition 1's last block: the same page of the
    // copy of image block 0, in every socket; others from the image.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

    // The host's work space holding image block 0 with its spare areas.
    uint8_t* m_pBootBlockBuf = nullptr;

protected:
    // Image block 0 into the work space, before anything else is set up.
    void SpecialSettingsRead() override;
    // Blocks Start to End - 1 of partition 1 programmed, End not; its length
    // becomes its size less one. The event log names the image blocks of
    // partition 1 after block 0 that carry data: the copies take their place.
    void BootPartitionFlag() override;
    bool LeftOutNamedApart(uint32_t block) const override;
};
