// StdNand bit-error allowances of verify: a socket fails a page only when
// its bit errors exceed the page budget, what is left of the block budget or
// what is left of the device's budget (and, with the controller's per-sector
// records, the per-sector allowance).
//
// Budgets per socket: the page budget is the smaller of the scheme's and the
// setting's allowance; the block budget (all ones = no limit) is compared
// unsigned; the chip budget is compared signed and may go below 0.
#include <algorithm>
#include <cstdio>

#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"

namespace {
// Every limit is inclusive: with 5 left in the block, 5 errors pass and 6 fail. Read unsigned, a
// block budget of -1 is 0xFFFFFFFF and admits any count, while a chip budget of -3, compared
// signed, refuses even a count of 0.
bool Within(const StdNand& n, int s, int e) {
    const uint32_t ue = static_cast<uint32_t>(e);
    return n.m_BlkPageErrorBitsAllowed >= ue &&
           static_cast<uint32_t>(n.m_pdwErrorBitsAllowLeftInBlock[s]) >= ue &&
           n.m_pErrorBitsAllowLeftPerChip[s] >= e;
}
}  // namespace

// Writes only the per-block figure. The setting's own value stays as it is, so a strict block does
// not tighten the blocks after it.
void StdNand::SetPageErrorBudget(uint32_t blk) {
    const uint32_t scheme = static_cast<uint32_t>(m_bb_mgr_p->ErrorBitsAllowedPerPage(int(blk)));
    m_BlkPageErrorBitsAllowed = std::min(scheme, m_PageErrorBitsAllowed);
}

// Overwrites whatever ProcessVerifyBitFail has booked for the previous block, so it has to run
// before the first page of a block is judged. The chip budgets are not refilled here.
void StdNand::SetBlockErrorBudgets(uint32_t blk) {
    const int32_t budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(int(blk));
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_pdwErrorBitsAllowLeftInBlock[s] = budget;
}

// Judges without booking: the budgets stay as they are. With a page budget of 4 and ample other
// budgets, counts of 0, 3, 0, 9 give 0x8. Sockets without errors are skipped, so a chip budget
// already below 0 does not report them.
uint16_t StdNand::BitErrorsOverBudget(const int counts[MAX_SOCKET_NUM]) const {
    uint16_t over = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (counts[s] > 0 && !Within(*this, s, counts[s]))
            over = static_cast<uint16_t>(over | (1u << s));
    return over;
}

// Counts come from the caller through errBits, in which case failMask is not used and the result
// starts at 0, or from the controller, in which case failMask is the starting point and bits are
// cleared from it. Budgets are charged as a side effect, so a page must be passed in once only.
uint16_t StdNand::ProcessVerifyBitFail(uint32_t blk, uint32_t page, uint16_t failMask,
                                       const int errBits[MAX_SOCKET_NUM]) {
    unsigned char perSector[NANDHardwareAPI::MAX_BITERR_SECTORS][4] = {};
    const bool records = m_nand_api_p->HasBitErrRecordRAM();
    const uint32_t bytesPerWord = m_DataWidth / 8u;
    const uint32_t mainBytes = m_PageSize * bytesPerWord;
    uint16_t result;
    int e[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    bool examine[MAX_SOCKET_NUM] = {false, false, false, false};
    if (errBits) {
        result = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            examine[s] = errBits[s] > 0;
            e[s] = errBits[s];
        }
    } else {
        const uint32_t status =
            m_nand_api_p->GetBitErrStatus(perSector, static_cast<unsigned short>(mainBytes),
                                          static_cast<unsigned short>(m_SpareSize * bytesPerWord));
        // Without counted bit errors there is nothing to forgive or to charge, so the machine's
        // verdict stands.
        if (status == 0) return failMask;
        result = failMask;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            // A socket the machine failed for another reason (bits 4-7) is
            // never forgiven.
            examine[s] = ((failMask >> s) & 1) && !((failMask >> (s + 4)) & 1);
            // The layout of the status depends on the record RAM: one byte per socket with it, one
            // nibble without. A status of 0x0302 means 2 errors in socket 0 and 3 in socket 1 with
            // records, but 2 in socket 0 and 3 in socket 2 without.
            e[s] = records ? int((status >> (8 * s)) & 0xFF) : int((status >> (4 * s)) & 0xF);
        }
    }

    char text[200];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!examine[s]) continue;
        const int n = e[s];
        // Messages number the sockets the other way round: index 0 is shown as Skt4, index 3 as
        // Skt1.
        const int shown = 4 - s;
        const uint32_t un = static_cast<uint32_t>(n);
        int32_t& left = m_pdwErrorBitsAllowLeftInBlock[s];
        int32_t& chip = m_pErrorBitsAllowLeftPerChip[s];
        if (Within(*this, s, n)) {
            result = static_cast<uint16_t>(result & ~(1u << s));
            dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", (int)blk, (int)page,
                      shown, n);
        } else {
            result = static_cast<uint16_t>(result | (1u << s));
            if (m_BlkPageErrorBitsAllowed < un) {
                std::snprintf(text, sizeof text,
                              "Verify blk %d page %d - fail Skt%d (%d bit-errors) - "
                              "PageErrorBitsAllowed %d\n",
                              (int)blk, (int)page, shown, n, (int)m_PageErrorBitsAllowed);
                m_flashapi_p->EvtLogPost(text);
            }
            if (static_cast<uint32_t>(left) < un) {
                std::snprintf(text, sizeof text,
                              "Verify blk %d page %d - fail Skt%d (%d bit-errors) - "
                              "m_pdwErrorBitsAllowLeftInBlock left #%d\n",
                              (int)blk, (int)page, shown, n, (int)left);
                m_flashapi_p->EvtLogPost(text);
            }
            if (chip < n) {
                std::snprintf(text, sizeof text,
                              "Verify blk %d page %d - fail Skt%d (%d bit-errors) - "
                              "m_pErrorBitsAllowLeftPerChip left #%d\n",
                              (int)blk, (int)page, shown, n, (int)chip);
                m_flashapi_p->EvtLogPost(text);
            }
        }
        // Booking, pass or fail.
        if (static_cast<uint32_t>(left) >= un) {
            left = static_cast<int32_t>(static_cast<uint32_t>(left) - un);
        } else {
            std::snprintf(text, sizeof text,
                          "Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors "
                          "left allowed in this block)\n",
                          (int)blk, (int)page, shown, n, (int)left);
            m_flashapi_p->EvtLogPost(text);
            left = 0;
        }
        // Unlike the block budget this one keeps its debt: 2 left minus 5 errors gives -3.
        chip = static_cast<int32_t>(static_cast<uint32_t>(chip) - un);
        if (n >= 1 && n <= 4) m_BitErrorCount[n - 1][s] += 1;
    }

    const int allowance = m_nand_api_p->m_ErrBitsPerSector;
    if (records && allowance > 0) {
        // A 2048-byte main area has 4 sectors; the cap keeps j inside perSector.
        const uint32_t sectors =
            std::min<uint32_t>(mainBytes / 512u, NANDHardwareAPI::MAX_BITERR_SECTORS);
        // Covers all sockets, also those forgiven above, so a page within its budgets still fails
        // when its errors crowd into one sector. With counts from errBits the records are all zero
        // and this loop changes nothing.
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            for (uint32_t j = 0; j < sectors; ++j) {
                if (perSector[j][s] <= allowance) continue;
                result = static_cast<uint16_t>(result | (1u << s));
                std::snprintf(text, sizeof text,
                              "Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)- "
                              "ErrBitsAllowedPerSector %d\n",
                              (int)blk, (int)page, (int)j, 4 - s, (int)perSector[j][s], allowance);
                m_flashapi_p->EvtLogPost(text);
                break;
            }
        }
    }
    return result;
}
