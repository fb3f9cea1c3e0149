// The block walk every image operation shares: the logical blocks of a
// request, each asked of the host (pending event, per-block flag),
// translated by the scheme into one device block per socket, and handed to
// the operation once per die that some socket needs.
#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"

int StdNand::BlockWalk(uint32_t begin, uint32_t end, const BlockWalkSteps& steps) {
    const uint32_t dies = NumDies();
    int r = op_result::kOk;
    for (uint32_t b = begin; b < end && r == op_result::kOk; ++b) {
        const bool flagFirst = steps.ask == WalkAsk::FlagThenEvent;
        const bool askFlag = steps.ask != WalkAsk::EventOnly;
        auto flagged = [&] {
            return m_flashapi_p->BlockFlagGet(steps.flagKind,
                                              static_cast<uint32_t>(b + m_HostBlockOffset)) != 0;
        };
        if (flagFirst && !flagged()) continue;
        if (m_flashapi_p->SysEvtPendingGet() != 0) {
            r = op_result::kHostStop;
            break;
        }
        if (askFlag && !flagFirst && !flagged()) continue;
        if (steps.select && !steps.select(b)) continue;
        uint32_t phys[MAX_SOCKET_NUM] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        uint32_t devBlk[MAX_SOCKET_NUM], die[MAX_SOCKET_NUM];
        BlockNumTranslate(b, phys, devBlk, die);
        if (steps.translated) steps.translated();
        for (uint32_t d = 0; d < dies && r == op_result::kOk; ++d) {
            if (!CheckDieExist(d, die) || !SwitchToDie(d, die)) continue;
            r = steps.perDie(b, devBlk, phys);
        }
        if (steps.blockDone) steps.blockDone();
    }
    return r;
}
