/*
 * Prepares a job for the multi-partition skip engine: it checks the operator's partition table,
 * has the host skip the blocks that carry no partition data, and lists the spare positions where a
 * bad-block mark is looked for. Initialize drives all of it, and each step relies on fields
 * settled by the ones before. The flag step subtracts block numbers without testing them again, so
 * it depends on the layout check having passed. The variant given at construction selects the flag
 * rule, the kind of mark list and whether the page size is checked.
 */
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

#include <cstdio>
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

// fixedMarks can stay null here because MarkListBuild dereferences it only for MARKS_FIXED. The
// header's extern declaration gives this const object external linkage, so other schemes can pass
// it to ConstructAs.
const QmpVariant kQmpEngineVariant = {
    .className = "BBMgr_QualcommMPF",
    .fileName = "BBMgr_QualcommMPF",
    .partitions = 16,
    .namePrefix = "QMP",
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = true,
    .markList = QmpVariant::MARKS_SPARE_BYTES,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .fixedMarks = nullptr,
};

// m_dwPartGap gets one zero entry per partition of the variant, and BlocksFlag then writes it by
// partition index.
BBMgr_QualcommMPF::BBMgr_QualcommMPF(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
    : BBMgr_MPFBase(BBM_SCHEME_CTOR_ARGS,
                    Texts{.className = variant.className,
                          .fileName = variant.fileName,
                          .limitLine = variant.limitLine},
                    variant.partitions),
      m_variant(variant),
      m_dwPartGap(variant.partitions, 0) {}

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructAs<BBMgr_QualcommMPF>(params, kQmpEngineVariant);
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    PartitionSettingsRead();
    LayoutCheck();
    // LayoutCheck has already called DataStart by now, so an override of DataStart that depends on
    // settings read here sees them only from BlocksFlag on.
    PartitionExtrasRead();
    BlocksFlag();
    MapsAllocate();
    if (m_variant.pageSizeCheck) PageSizeCheck();
    MarkListBuild();
    FlaggedOutDataPost();
}

void BBMgr_QualcommMPF::PartitionSettingsRead() {
    PartitionNamesForm(m_variant.namePrefix, 1);
    // The qualified name is needed: an unqualified call would find this method again and recurse
    // without end.
    BBMgr_MPFBase::PartitionSettingsRead();
}

// The flag step and the map walk rely on the partitions in use being 1 to k
// in ascending order, each holding its data and not reaching into the next,
// with all data inside the device. A layout that breaks these rules would
// make the gap counts wrap (flag runs over the whole 32-bit block range) or
// place two partitions' data on the same blocks, so it is refused before any
// flag is set. An End equal to the device size (or all ones) on the last
// partition in use is left to the map walk's own check.
void BBMgr_QualcommMPF::LayoutCheck() {
    const uint32_t n = m_num_partitions;
    // The value n means that no unused partition has been met yet. With partitions 1 and 3 in use
    // and 2 not, index 1 is noted here and index 2 is then refused.
    uint32_t firstUnused = n;
    for (uint32_t j = 0; j < n; ++j) {
        if (!IsPartitionUsed(j)) {
            if (firstUnused == n) firstUnused = j;
            continue;
        }
        const uint64_t start = m_dwPartStart[j];
        // Held in 64 bits so that end + 1 cannot wrap: an End of 0xFFFFFFFF gives 0x100000000, not
        // 0.
        const uint64_t end = m_dwPartEnd[j];
        const uint64_t length = m_dwPartLength[j];
        if (firstUnused < j)
            Error553(__LINE__, Format("Partition layout refused: partition %u is in use after "
                                      "partition %u, which is not in use",
                                      j + 1, firstUnused + 1));
        // End = Start - 1 still passes, as a partition of size 0; the next test then admits only
        // Length 0.
        if (end + 1 < start)
            Error553(__LINE__, Format("Partition layout refused: partition %u ends (End %u) "
                                      "before its Start %u",
                                      j + 1, unsigned(end), unsigned(start)));
        // The subtraction cannot go below zero after the test above. Start 10 and End 19 give a
        // size of 10, so Length 10 passes and 11 is refused.
        if (length > end + 1 - start)
            Error553(__LINE__, Format("Partition layout refused: partition %u Length %u exceeds "
                                      "its size End - Start + 1 = %u",
                                      j + 1, unsigned(length), unsigned(end + 1 - start)));
        // Goes through DataStart so that a scheme which moves the data inside its partition is
        // checked at the real place. Data ending exactly at the last device block pass.
        if (uint64_t(DataStart(j)) + length > m_dev_blocks)
            Error553(__LINE__,
                     Format("Partition layout refused: the data of partition %u "
                            "(Start %u, Length %u) end beyond the device's %u blocks",
                            j + 1, unsigned(start), unsigned(length), unsigned(m_dev_blocks)));
        // End is inclusive, so after a partition ending at 9 a Start of 9 is refused and 10
        // passes. Comparing with the direct neighbour is enough, since the partitions in use are
        // consecutive and each must start above the one before.
        if (j > 0 && start <= m_dwPartEnd[j - 1])
            Error553(__LINE__, Format("Partition layout refused: partition %u (Start %u) "
                                      "overlaps partition %u (Start %u, End %u)",
                                      j + 1, unsigned(start), j, unsigned(m_dwPartStart[j - 1]),
                                      unsigned(m_dwPartEnd[j - 1])));
    }
}

// With a count of 0 nothing is flagged, so a caller may pass a fromHigh that has wrapped, as
// DataStart(0) - 1 does when the first partition starts at block 0.
void BBMgr_QualcommMPF::FlagRun(uint32_t fromHigh, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) m_flashprogapi_p->BlockFlagSet(1, fromHigh - i, 0);
}

// Works from the last partition down, flagging the blocks between the data of neighbours, which
// include the spare blocks of the lower one. Example with 100 device blocks, partition 1 at Start
// 0 Length 10 and partition 2 at Start 20 Length 30: index 2 is unused and flags 99 to 50, index 1
// flags 19 to 10, and index 0 has a gap of 0.
void BBMgr_QualcommMPF::BlocksFlag() {
    const uint32_t n = m_num_partitions;
    const bool withTail = m_variant.flagRule == QmpVariant::FLAG_GAPS_AND_TAIL;
    for (uint32_t j = n; j-- > 0;) {
        const bool used = IsPartitionUsed(j);
        // With the whole table in use there is no unused entry behind the last partition to flag
        // the device's tail, so it is done here. This run is not counted in m_dwPartGap.
        if (withTail && used && j == n - 1) {
            const uint32_t dataEnd = DataEnd(j);
            if (dataEnd != m_dev_blocks) FlagRun(m_dev_blocks - 1, m_dev_blocks - dataEnd);
        }
        uint32_t gap = 0;
        if (used && j > 0) {
            gap = DataStart(j) - DataEnd(j - 1);
            FlagRun(DataStart(j) - 1, gap);
        } else if (used) {
            gap = DataStart(0);
            // The first unused entry after the data takes the tail of the device as its gap; later
            // unused entries record 0.
            FlagRun(DataStart(0) - 1, gap);
        } else if (j > 0 && IsPartitionUsed(j - 1)) {
            const uint32_t dataEnd = DataEnd(j - 1);
            gap = m_dev_blocks - dataEnd;
            FlagRun(m_dev_blocks - 1, gap);
        }
        m_dwPartGap[j] = gap;
        if (withTail) m_flashprogapi_p->BlockFlagsUpdate();
    }
}

void BBMgr_QualcommMPF::PageSizeCheck() {
    // m_page_size counts device words, so 1024 words on a 16-bit bus make 2048 bytes.
    const uint32_t mainBytes = m_dev_word_size * m_page_size;
    if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096 && mainBytes != 8192)
        Error553(__LINE__, "Page Size is not supported");
}

void BBMgr_QualcommMPF::MarkListBuild() {
    if (m_variant.markList == QmpVariant::MARKS_NONE || m_pSpecialBBmark != nullptr) return;
    BusWidthCheck();
    const bool byteBus = m_dev_word_size == 1;

    if (m_variant.markList == QmpVariant::MARKS_FIXED) {
        const QmpFixedMarks& f = *m_variant.fixedMarks;
        int16_t* list = MarkListTake(f.room);
        if (list == nullptr) return;
        // Written before the marks and the end code, so either of them wins if it falls on the
        // last entry.
        list[f.room - 1] = SPBBMARK_IGNORE;
        for (uint32_t i = 0; i < f.count; ++i) {
            if (byteBus)
                list[f.pos8[i]] = SPBBMARK_LOWBYTE;
            else
                list[f.pos16[i]] = SPBBMARK_WORD;
        }
        list[byteBus ? f.end8 : f.end16] = SPBBMARK_END;
        return;
    }

    // The list's length, in entries.
    const uint32_t mainBytes = m_dev_word_size * m_page_size;
    uint32_t len = 0;
    switch (m_variant.markList) {
        case QmpVariant::MARKS_SPARE_BYTES: len = m_dev_word_size * m_spare_size; break;
        case QmpVariant::MARKS_SPARE_BYTES_3:
            // Defined for these main areas only; other pages get no list.
            if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096) return;
            len = m_dev_word_size * m_spare_size;
            break;
        case QmpVariant::MARKS_64: len = 64; break;
        case QmpVariant::MARKS_BY_MAIN_AREA:
            if (mainBytes == 512)
                len = 16;
            else if (mainBytes == 2048)
                len = 64;
            else if (mainBytes == 4096)
                len = 224;
            else
                return;  // not defined for other main areas: no list
            break;
        default: return;
    }

    // With valid at 0 the offset and the masks have no effect; the masks also count only on a
    // 16-bit bus.
    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashprogapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &offset);
    m_flashprogapi_p->SFValueGet("Bad Block Mark Masks", &masks);

    // Positions that would overwrite the end code or lie past the list are
    // refused: the mark check would otherwise run past the list.
    const bool smallPage = byteBus ? m_page_size == 512 : m_page_size == 256;
    if (uint64_t(0) + 1 >= len || (smallPage && uint64_t(5) + 1 >= len))
        Error553(__LINE__, Format("Special bad block mark list of %u entries is too short for "
                                  "its mark positions",
                                  unsigned(len)));
    // The last entry is kept for the end code: in a list of 16 entries offset 14 passes and 15 is
    // refused. The 64-bit sum keeps an offset of 0xFFFFFFFF from wrapping to 0 and slipping
    // through.
    if (valid != 0 && uint64_t(offset) + 1 >= len)
        Error553(__LINE__, Format("Bad Block Marker Offset %u lies outside the special bad "
                                  "block mark list of %u entries",
                                  unsigned(offset), unsigned(len)));

    int16_t* list = MarkListTake(len);
    if (list == nullptr) return;

    if (byteBus) {
        list[0] = SPBBMARK_LOWBYTE;
        if (smallPage) list[5] = SPBBMARK_LOWBYTE;
        if (valid != 0) list[offset] = SPBBMARK_LOWBYTE;
    } else {
        list[0] = SPBBMARK_WORD;
        if (smallPage) list[5] = SPBBMARK_WORD;
        if (valid != 0) {
            list[offset] = SPBBMARK_WORD;
            // The mask choice applies to the default positions as well as to the configured one.
            // With masks 2, offset 2 and a 1024-word page, entries 0 and 2 both become
            // SPBBMARK_HIGHBYTE; masks other than 1 and 2 keep the whole word.
            int16_t code = SPBBMARK_WORD;
            if (masks == 1) code = SPBBMARK_LOWBYTE;
            if (masks == 2) code = SPBBMARK_HIGHBYTE;
            list[offset] = code;
            list[0] = code;
            if (smallPage) list[5] = code;
        }
    }
}

// The answer follows the variant and page size alone; a page of exactly 512 words gives false
// under USE_ABOVE_512_WORDS.
bool BBMgr_QualcommMPF::HasSpecialBBmark() {
    switch (m_variant.markUse) {
        case QmpVariant::USE_ALWAYS: return true;
        case QmpVariant::USE_ABOVE_512_WORDS: return m_page_size > 512;
        default: return false;
    }
}

// Once LayoutCheck has passed, no used partition follows an unused one, so this is the number of
// all partitions in use.
uint32_t BBMgr_QualcommMPF::LeadingPartitionsUsed() const {
    uint32_t k = 0;
    while (k < m_num_partitions && IsPartitionUsed(k)) ++k;
    return k;
}

BB_SCHEME_REGISTER("Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", 26,
                   BBMgr_QualcommMPF::Construct);
