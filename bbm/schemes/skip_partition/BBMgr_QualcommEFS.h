// BBMgr_QualcommEFS: a boot/code partition at block 0 and an embedded file
// system (EFS) area at a fixed device block, whatever the bad blocks below it.
//
// The image holds the boot/code partition from image block 0 ("EFS:
// Boot/Code Partition Size" blocks, default 900) and the EFS from image block
// "EFS: Image Start block" (default 1023); the image blocks between the two
// are not programmed. In each socket the boot/code blocks go to the good
// blocks from block 0 on, the padding between the boot/code size and "EFS:
// Device Start block" (default 1023) absorbing their bad blocks, and the EFS
// goes to the good blocks from the device EFS start on.
//
// Three schemes share this class and differ in their checks after a scan and
// in the blocks between the areas (EfsForm):
//   - the MSM6100 form fails a socket whose EFS start block is bad or whose
//     bad blocks up to the EFS start exceed the padding;
//   - the MSM6280 form fails a socket whose bad blocks anywhere exceed the
//     padding, and skips a bad EFS start block;
//   - the skip form counts like the MSM6100 form without the start-block test
//     and also places the image blocks between the areas after the boot/code
//     blocks, dropping those that would reach the EFS start.
// The maps (one per socket, host memory) are the multi-partition base's; the
// class keeps no partition table.
#pragma once
#include <cstdint>

#include "bbm/schemes/qmp/BBMgr_MPFBase.h"

enum class EfsForm : uint8_t { Msm6100, Msm6280, Skip };

class BBMgr_QualcommEFS : public BBMgr_MPFBase {
public:
    BBMgr_QualcommEFS(BBM_SCHEME_CTOR_PARAMS, EfsForm form, const Texts& texts);
    // The MSM6280 form writes its own line before the MSM6100 one.
    ~BBMgr_QualcommEFS() override;

    template <EfsForm F>
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The framework's settings, then the three EFS settings (optional), the
    // checks, the maps and the flags of the blocks between the areas.
    void Initialize() override;
    // The map entry; an unmapped entry below the EFS takes the socket's entry
    // of the block before the EFS in the image.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    // The skip scheme's: the smaller of the image and m_dev_blocks - m_blk_bad_max.
    uint32_t NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet(); }
    // The framework's checks, the form's checks, then the maps.
    int BadBlocksReadNotify() override;

    // The first logical block of the EFS area.
    uint32_t EfsFirstLogical() const {
        return m_dwImageFSStart > m_dwBootPartSize ? m_dwImageFSStart : m_dwBootPartSize;
    }

    uint32_t m_dwImageFSStart = 1023;
    uint32_t m_dwDeviceFSStart = 1023;
    uint32_t m_dwFSPadding = 0;
    uint32_t m_dwBootPartSize = 900;
    const char* const m_DevFSStart_str = "EFS: Device Start block";
    const char* const m_ImgFSStart_str = "EFS: Image Start block";
    const char* const m_BootPartSize_str = "EFS: Boot/Code Partition Size";

protected:
    void EfsMapBlocks();
    const EfsForm m_form;
};

template <EfsForm F>
BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* p) {
    // The MSM6280 form keeps the MSM6100 class name and names its own file.
    static constexpr Texts kMsm6100 = {
        .className = "BBMgr_QualcommEFS", .fileName = "BBMgr_QualcommEFS", .limitLine = ""};
    static constexpr Texts kMsm6280 = {
        .className = "BBMgr_QualcommEFS", .fileName = "BBMgr_Qualcomm6280EFS", .limitLine = ""};
    static constexpr Texts kSkip = {
        .className = "BBMgr_QualcommSkipEFS", .fileName = "BBMgr_QualcommSkipEFS", .limitLine = ""};
    static const Texts texts = F == EfsForm::Msm6100   ? kMsm6100
                               : F == EfsForm::Msm6280 ? kMsm6280
                                                       : kSkip;
    return new (ALIGNED_BUF_PSHEAP) BBMgr_QualcommEFS(
        p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->page_size, p->spare_size,
        p->flashapi_p, p->data_width, p->die_avail_start, p->die_data_start, p->die_avail_end,
        p->die_data_end, p->dev_avail_size, 0, F, texts);
}
