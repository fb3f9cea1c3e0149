// "Qualcomm MSM6100 EFS style" (id 9): the EFS layout engine and its
// MSM6100 form.
#include "bbm/schemes/skip_partition/BBMgr_QualcommEFS.h"

#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "lm/LM_Phapi.h"

BBMgr_QualcommEFS::BBMgr_QualcommEFS(BBM_SCHEME_CTOR_PARAMS, EfsForm form, const Texts& texts)
    : BBMgr_MPFBase(BBM_SCHEME_CTOR_ARGS, texts, kNoPartitionsYet), m_form(form) {}

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() {
    if (m_form == EfsForm::Msm6280) dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n");
}

void BBMgr_QualcommEFS::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* host = m_flashprogapi_p;
    uint32_t v = 0;
    if (host->SFValueGet(m_DevFSStart_str, &v)) m_dwDeviceFSStart = v;
    if (host->SFValueGet(m_ImgFSStart_str, &v)) m_dwImageFSStart = v;
    if (host->SFValueGet(m_BootPartSize_str, &v)) m_dwBootPartSize = v;
    if (m_dwImageFSStart > m_dwDeviceFSStart)
        Error553(__LINE__, "Device FS start is less than the Image FS start.");

    // The layout must name blocks of the device: a boot/code partition that
    // reaches past the EFS start leaves no padding, and the block before the
    // EFS in the image stands in for the blocks between the areas.
    if (m_dwDeviceFSStart >= m_dev_blocks)
        Error553(__LINE__,
                 Format("Unexpected setting for BB: %s %u is not below the device's %u "
                        "blocks",
                        m_DevFSStart_str, unsigned(m_dwDeviceFSStart), unsigned(m_dev_blocks)));
    if (m_dwBootPartSize > m_dwDeviceFSStart)
        Error553(__LINE__,
                 Format("Unexpected setting for BB: %s %u is above %s %u", m_BootPartSize_str,
                        unsigned(m_dwBootPartSize), m_DevFSStart_str, unsigned(m_dwDeviceFSStart)));
    if (m_dwImageFSStart == 0)
        Error553(__LINE__, Format("Unexpected setting for BB: %s 0", m_ImgFSStart_str));
    // Without a single bad block the EFS area must still end on the device.
    const uint32_t count = NumBlocksProgGet();
    const uint32_t first = EfsFirstLogical();
    const uint32_t efsBlocks = count > first ? count - first : 0;
    if (uint64_t(m_dwDeviceFSStart) + efsBlocks > m_dev_blocks)
        Error553(__LINE__,
                 Format("Unexpected setting for BB: %s %u leaves no room for the EFS "
                        "area's %u blocks",
                        m_DevFSStart_str, unsigned(m_dwDeviceFSStart), unsigned(efsBlocks)));
    m_dwFSPadding = m_dwDeviceFSStart - m_dwBootPartSize;

    MapsAllocate();
    for (uint32_t b = m_dwBootPartSize; b < m_dwImageFSStart; ++b) host->BlockFlagSet(1, b, 0);
    DataLeftOutPost(
        *this, m_dwBootPartSize, m_dwImageFSStart, [](uint32_t) { return true; },
        "between the boot/code partition and the file system");
}

void BBMgr_QualcommEFS::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    const uint32_t stand = m_dwImageFSStart - 1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        uint32_t v = (map != nullptr && logical < m_dev_blocks) ? map[logical] : NOT_MAPPED;
        // An EFS block left without a place names no block.
        if (v == NOT_MAPPED && map != nullptr && logical < EfsFirstLogical() &&
            stand < m_dev_blocks)
            v = map[stand];
        physical[s] = v;
    }
}

int BBMgr_QualcommEFS::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    bool end = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t dut = SocketNumChange(s + 1);
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        if (m_form == EfsForm::Msm6280) {
            if (listed > m_dwFSPadding)
                end |= SocketFail(s, Format("Reserved block array too small, need:%d blocks on "
                                            "DUT%d \n",
                                            int(listed), int(dut))
                                         .c_str());
            continue;
        }
        if (m_form == EfsForm::Msm6100 && IsListedBad(s, m_dwDeviceFSStart)) {
            end |=
                SocketFail(s, Format("Device FS Start block is bad on DUT %d.", int(dut)).c_str());
            continue;
        }
        uint32_t n = 0;
        for (uint32_t i = 0; i < listed; ++i)
            if (list[i].dwBlock <= m_dwDeviceFSStart) ++n;
        if (n > m_dwFSPadding)
            end |= SocketFail(s, Format("There are too many bad blocks before the FS start on the "
                                        "device need:%d blocks of padding on DUT%d \n",
                                        int(m_dwFSPadding), int(dut))
                                     .c_str());
    }
    if (end) return 1;
    EfsMapBlocks();
    return 0;
}

void BBMgr_QualcommEFS::EfsMapBlocks() {
    const uint32_t count = NumBlocksProgGet();
    bool end = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = NOT_MAPPED;
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        uint32_t pos = 0;
        uint64_t p = 0;
        // The boot/code partition: a run of bad blocks is passed over at once.
        for (uint32_t k = 0; k < m_dwBootPartSize && k < m_dev_blocks; ++k) {
            while (pos < listed && list[pos].dwBlock == p) {
                ++p;
                ++pos;
            }
            map[k] = p < m_dev_blocks ? uint32_t(p) : NOT_MAPPED;
            ++p;
        }
        // Between the areas the skip form goes on after the boot/code blocks
        // and drops what would reach the EFS start.
        if (m_form == EfsForm::Skip) {
            for (uint32_t k = m_dwBootPartSize; k < m_dwImageFSStart && k < m_dev_blocks; ++k) {
                while (pos < listed && list[pos].dwBlock == p && p < m_dwDeviceFSStart) {
                    ++p;
                    ++pos;
                }
                if (p >= m_dwDeviceFSStart) {
                    map[k] = NOT_MAPPED;
                    m_flashprogapi_p->BlockFlagSet(0, k, 0);
                    continue;
                }
                map[k] = uint32_t(p);
                ++p;
            }
        }
        // The EFS: the good blocks from the device EFS start on.
        p = m_dwDeviceFSStart;
        while (pos < listed && list[pos].dwBlock < p) ++pos;
        bool overrun = false;
        for (uint32_t k = EfsFirstLogical(); k < count; ++k) {
            while (pos < listed && list[pos].dwBlock == p) {
                ++p;
                ++pos;
            }
            if (p >= m_dev_blocks) {
                overrun = true;
                break;
            }
            map[k] = uint32_t(p);
            ++p;
        }
        // Bad blocks above the EFS start can push its last blocks past the
        // device: that socket cannot take the layout.
        if (overrun)
            end |= SocketFail(s, Format("Not enough blocks for the EFS area on DUT%d \n",
                                        int(SocketNumChange(s + 1)))
                                     .c_str());
    }
    (void)end;
}

BB_SCHEME_REGISTER("Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS", 9,
                   BBMgr_QualcommEFS::Construct<EfsForm::Msm6100>);
