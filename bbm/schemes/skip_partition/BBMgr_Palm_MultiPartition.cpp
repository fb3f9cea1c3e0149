// "Palm MultiPartition" (id 93): three fixed partitions, each skipping its
// own bad blocks from its first block on: boot code (blocks 0 .. T - 1),
// tokens (T .. O - 1) and the OS image (O to the device's end), with T =
// "PMP: Tokens Parition Physical Block starts" and O = "PMP: OS Image
// Parition Physical Block starts". The last "PMP: BootCode Parition MaxBB"
// blocks of the boot code and the last "PMP: Tokens Parition MaxBB" blocks of
// the tokens partition are its reserve: not programmed, they absorb the
// partition's bad blocks, and a socket with more bad blocks there fails. The
// image keeps the device's block numbers; the translation is worked out at
// each call.
#include <cstdint>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_Palm_MultiPartition";
constexpr auto kFailOp = AlgorithmTypes::READ;

class BBMgr_PalmMP : public BadBlockMgr {
public:
    explicit BBMgr_PalmMP(BBM_SCHEME_CTOR_PARAMS) : BadBlockMgr(BBM_SCHEME_CTOR_ARGS) {
        dbgprintf("BBMgr_PalmMP: contruct\n");
    }
    ~BBMgr_PalmMP() override { dbgprintf("BBMgr_PalmMP: dtor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<BBMgr_PalmMP>(p); }

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override {
        const uint64_t room =
            uint64_t(m_dev_blocks) - m_blk_bad_max + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
        return room < m_img_blocks ? uint32_t(room) : m_img_blocks;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;

    uint32_t m_dwBootCodeMaxBB = 0;
    uint32_t m_dwTokensMaxBB = 0;
    uint32_t m_dwTokensPhyStartBlock = 0;
    uint32_t m_dwOSImagePhyStartBlock = 0;

private:
    void Required(const char* name, uint32_t* value, const char* missing) {
        if (!m_flashprogapi_p->SFValueGet(name, value))
            ErrorRaise(host_error::kSetting, __LINE__, kFile, missing);
    }
    bool InReserve(uint32_t k) const {
        const uint32_t t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
        return (t - m_dwBootCodeMaxBB <= k && k < t) || (o - m_dwTokensMaxBB <= k && k < o);
    }
};

void BBMgr_PalmMP::Initialize() {
    BadBlockMgr::Initialize();
    Required("PMP: BootCode Parition MaxBB", &m_dwBootCodeMaxBB,
             "Missed Special Feature 'PMP: BootCode Parition MaxBB'");
    Required("PMP: Tokens Parition MaxBB", &m_dwTokensMaxBB,
             "Missed Special Feature 'PMP: Tokens Parition MaxBB'");
    Required("PMP: Tokens Parition Physical Block starts", &m_dwTokensPhyStartBlock,
             "Missed PMP: Tokens Parition Physical Block starts'");
    Required("PMP: OS Image Parition Physical Block starts", &m_dwOSImagePhyStartBlock,
             "Missed PMP: OS Image Parition Physical Block starts'");
    const uint32_t t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
    if (m_dwBootCodeMaxBB > t)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
    // Partitions out of order or past the device would flag and place blocks
    // that are not there.
    if (t > o || o > m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected setting for BB: PMP: OS Image Parition Physical Block "
                              "starts %u must lie between PMP: Tokens Parition Physical Block "
                              "starts %u and the device's %u blocks",
                              unsigned(o), unsigned(t), unsigned(m_dev_blocks))
                       .c_str());
    if (m_dwTokensMaxBB >= o - t)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
    FlashProgAPI* host = m_flashprogapi_p;
    for (uint32_t b = t - m_dwBootCodeMaxBB; b < t; ++b) host->BlockFlagSet(1, b, 0);
    for (uint32_t b = o - m_dwTokensMaxBB; b < o; ++b) host->BlockFlagSet(1, b, 0);
    host->BlockFlagsUpdate();
    dbgprintf("BBMgr_PalmMP::Initialize ()\n");
    dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", int(m_dwBootCodeMaxBB),
              int(m_dwTokensMaxBB), int(t), int(o));
}

int BBMgr_PalmMP::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    const uint32_t t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
    bool end = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t boot = 0, tokens = 0;
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = list[i].dwBlock;
            if (b < t)
                ++boot;
            else if (b < o)
                ++tokens;
        }
        std::string text;
        if (boot > m_dwBootCodeMaxBB)
            text = TextFormat("There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                              int(boot), int(s));
        else if (tokens > m_dwTokensMaxBB)
            text = TextFormat("There are too many bad blocks#%d in tokens partition on DUT%d \n",
                              int(tokens), int(s));
        if (text.empty()) continue;
        m_flashprogapi_p->EvtLogPost(text.c_str());
        if (m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1) == 0) end = true;
    }
    return end ? 1 : 0;
}

void BBMgr_PalmMP::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (InReserve(logical)) {
        // Every reserve block names one block for all sockets: the highest
        // block that no socket lists as bad.
        uint32_t top = m_dev_blocks;
        for (uint32_t b = m_dev_blocks; b-- > 0;) {
            bool bad = false;
            for (uint32_t s = 0; s < MAX_SOCKET_NUM && !bad; ++s) bad = IsListedBad(s, b);
            if (!bad) {
                top = b;
                break;
            }
        }
        if (top >= m_dev_blocks || top < NumBlocksProgGet())
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Too many BadBlocks ERROR: Please use another chip to load!");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = top;
        return;
    }
    const uint32_t start = logical < m_dwTokensPhyStartBlock    ? 0
                           : logical < m_dwOSImagePhyStartBlock ? m_dwTokensPhyStartBlock
                                                                : m_dwOSImagePhyStartBlock;
    SkipPlace(logical, physical, start);
}

}  // namespace

BB_SCHEME_REGISTER("Palm MultiPartition", "BBMgr_Palm_MultiPartition", 93, BBMgr_PalmMP::Construct);
