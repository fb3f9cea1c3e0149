/*
 * Lays out the image on the device: reads a partition table from the settings, then gives each
 * socket a map from logical to physical block that steps around its bad blocks. The Initialize
 * steps read and check the partitions, take the map memory and build the mark list; MapBlocks and
 * then PlacementSettle run after a bad-block scan, since the second reads and edits the maps the
 * first has filled. All of them share the m_dwPart arrays, and m_layoutFailed carries the sockets
 * MapBlocks has failed over to PlacementSettle. Settings that cannot be laid out raise an error,
 * while a lack of good blocks fails just the socket concerned.
 */
#include "bbm/schemes/imxnfc/GmpfFrame.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "alg/include/ResultCodes.h"
#include "lm/LM_Phapi.h"

namespace {

// Adjacent string literals are joined at compile time, so entry i of each table is the complete
// setting name of partition i + 1 and the three tables cannot get out of step with one another.
#define GMPF_NAMES(kind)                                                                  \
    {                                                                                     \
        "QMP Partition 1 " kind, "QMP Partition 2 " kind, "QMP Partition 3 " kind,        \
            "QMP Partition 4 " kind, "QMP Partition 5 " kind, "QMP Partition 6 " kind,    \
            "QMP Partition 7 " kind, "QMP Partition 8 " kind, "QMP Partition 9 " kind,    \
            "QMP Partition 10 " kind, "QMP Partition 11 " kind, "QMP Partition 12 " kind, \
            "QMP Partition 13 " kind, "QMP Partition 14 " kind, "QMP Partition 15 " kind, \
            "QMP Partition 16 " kind                                                      \
    }

const char* const kStartNames[BBMgr_GmpfFrame::PARTITIONS] = GMPF_NAMES("Start");
const char* const kEndNames[BBMgr_GmpfFrame::PARTITIONS] = GMPF_NAMES("End");
const char* const kLengthNames[BBMgr_GmpfFrame::PARTITIONS] = GMPF_NAMES("Length");

#undef GMPF_NAMES

// The failure report of a socket the layout cannot serve.
constexpr auto kFailOp = AlgorithmTypes::READ;

}  // namespace

const GmpfTexts& GmpfPlainTexts() {
    // Built on the first call and kept for the life of the program, so the constructor may keep
    // its address. The designated initializers have to stay in the order in which GmpfTexts
    // declares its members.
    static const GmpfTexts texts = {
        .debugLevelName = "Debug Messages in Eventlog",
        .markOffsetName = "Bad Block Marker Offset",
        .markMasksName = "Bad Block Mark Masks",
        .endPastDevicePost =
            "Partition Table Error: Partition End Address exceeds device size %x  %d %d ",
        .startPastEndPost =
            "Partition Table Error: Partition Start address exceeds end address %x  %d %d %d",
        .startPastEndError = "Partition Start address exceeds end address.",
        .lengthPastSizePost =
            "Partition Table Error: Partition length exceeds partition size %x  %d %d %d",
        .overlapError = "Partition overlap.",
        .notEnoughGood = "Not enough good blocks in partition %d on DUT%d \n",
        .notEnough = "Not enough blocks in partition %d on DUT%d \n",
        .bbIgnored = "BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d",
        .bbMet = nullptr,
        .wrongBlock = "Wrong Block # Passed In",
        .flexmemcpyError = "Flexmemcpy Error\n",
        .widthError = "device data width specified nither 16 nor 8!?",
        .mallocFail = "Malloc is not successful.",
        .partTableHead = "Skt P StartB EndB Size BB",
        .mappedTo = "SKT:%d, Blocks mapped %d --> %d",
        .mappedNotUsed = "SKT:%d, Blocks mapped %d --> Not used",
        .lengthPastSizeError = "Partition length exceeds partition size.",
    };
    return texts;
}

BBMgr_GmpfFrame::BBMgr_GmpfFrame(BBM_SCHEME_CTOR_PARAMS, const char* fileName)
    : BBMgr_Qualcomm(BBM_SCHEME_CTOR_ARGS),
      m_fileName(fileName),
      m_texts(&GmpfPlainTexts()),
      m_bEndCheckWhileReading(false),
      m_dwPartStart{},
      m_dwPartEnd{},
      m_dwPartLength{},
      m_dwPartSize{},
      m_dwPartBadBlks{},
      m_pSpecialBBmark(nullptr),
      m_dwBlockMap{},
      m_part_length_str{},
      m_part_start_str{},
      m_part_end_str{},
      m_dwPartCount(0),
      m_dwDebugLevel(1),
      m_szMsgBuf{} {
    // Zeroes would describe a real partition made of block 0. With the sentinels, IsPartitionUsed
    // answers false until PartitionTableRead has run.
    for (uint32_t i = 0; i < PARTITIONS; ++i) {
        m_dwPartStart[i] = PART_NOT_USED;
        m_dwPartEnd[i] = NO_END;
    }
}

// Works after an Initialize that stopped half way as well, because HostGive passes over pointers
// that were never filled.
BBMgr_GmpfFrame::~BBMgr_GmpfFrame() {
    for (auto& map : m_dwBlockMap) HostGive(map);
    HostGive(m_pSpecialBBmark);
}

// ---- Shared routines ------------------------------------------------------------

void BBMgr_GmpfFrame::Post(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Longer texts are cut to fit the 512-byte buffer and still end in a zero. The buffer is a
    // member that the next post overwrites, so it must not be handed in as an argument of a text.
    std::vsnprintf(m_szMsgBuf, sizeof m_szMsgBuf, fmt, args);
    va_end(args);
    m_flashprogapi_p->EvtLogPost(m_szMsgBuf);
}

// Post takes no va_list, so the formatting is repeated here. The null test comes before va_start,
// which lets a text table switch a message off with nullptr.
void BBMgr_GmpfFrame::PostIf(const char* fmt, ...) {
    if (fmt == nullptr) return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(m_szMsgBuf, sizeof m_szMsgBuf, fmt, args);
    va_end(args);
    m_flashprogapi_p->EvtLogPost(m_szMsgBuf);
}

// Error553 does not return, so callers can use the result without testing it for null.
void* BBMgr_GmpfFrame::HostTake(uint32_t size, const char* failText) {
    void* p = m_flashprogapi_p->MemAlloc(size);
    if (p == nullptr) Error553(__LINE__, failText);
    return p;
}

// Clearing the caller's pointer makes a second call do nothing. The typed overload in the class
// clears its own pointer, because this one sees only a copy of it there.
void BBMgr_GmpfFrame::HostGive(void*& p) {
    if (p != nullptr) m_flashprogapi_p->MemFree(p);
    p = nullptr;
}

void BBMgr_GmpfFrame::Error553(uint32_t line, const char* text) const {
    ErrorRaise(host_error::kSetting, uint16_t(line), m_fileName, text);
}

// ---- Initialize steps -------------------------------------------------------------

void BBMgr_GmpfFrame::DebugLevelRead() {
    // Set again before the query so that a repeated Initialize does not start from the level of
    // the previous one.
    m_dwDebugLevel = 1;
    m_flashprogapi_p->SFValueGet(m_texts->debugLevelName, &m_dwDebugLevel);
}

void BBMgr_GmpfFrame::PartitionTableRead() {
    for (uint32_t i = 0; i < PARTITIONS; ++i) {
        m_part_start_str[i] = kStartNames[i];
        m_part_end_str[i] = kEndNames[i];
        m_part_length_str[i] = kLengthNames[i];
    }
    for (uint32_t i = 0; i < PARTITIONS; ++i) {
        uint32_t start = 0, end = 0, length = 0;
        SFValueGetPrivate(m_part_start_str[i], &start, __LINE__, m_fileName);
        SFValueGetPrivate(m_part_end_str[i], &end, __LINE__, m_fileName);
        SFValueGetPrivate(m_part_length_str[i], &length, __LINE__, m_fileName);
        m_dwPartStart[i] = start;
        m_dwPartEnd[i] = end;
        m_dwPartLength[i] = length;
        // Runs once the three values of index i are stored and before the checks, so an override
        // can rely on the partition's own entries but not on those of later indexes.
        PartitionSettingsReadMore(i);
        // End is inclusive: Start 8 and End 11 give 4 blocks. Start 10 with End 5 wraps to
        // 0xFFFFFFFC, which PartitionChecks refuses before it looks at the size; an index with
        // both values 0xFFFFFFFF gets size 1, so the size does not tell whether a partition is in
        // use.
        m_dwPartSize[i] = end - start + 1;
        // NO_END is larger than any block count and has to be exempted, or an unused partition
        // would be reported as lying past the device.
        if (m_bEndCheckWhileReading && end != NO_END && end >= m_dev_blocks)
            Error553(__LINE__, "Partition End Address exceeds device size.");
        // Checking at once is possible because PartitionChecks looks back to index i - 1 at most,
        // and that entry is already stored.
        if (!m_bEndCheckWhileReading) PartitionChecks(i);
    }
    if (m_bEndCheckWhileReading)
        for (uint32_t i = 0; i < PARTITIONS; ++i) PartitionChecks(i);
    // Holds the highest used index plus one, not a number of used entries, so loops up to it still
    // ask IsPartitionUsed.
    m_dwPartCount = 0;
    for (uint32_t i = 0; i < PARTITIONS; ++i)
        if (m_dwPartStart[i] != PART_NOT_USED) m_dwPartCount = i + 1;
}

// The order of the checks matters: the size is meaningful only after End below Start has been
// refused. A Start of 0xFFFFFFFF with a real End is caught by that same test, so a half-filled
// unused entry does not pass.
void BBMgr_GmpfFrame::PartitionChecks(uint32_t i) {
    const uint32_t start = m_dwPartStart[i], end = m_dwPartEnd[i], length = m_dwPartLength[i];
    // Without an End none of the checks applies. An entry that has a Start but no End is left to
    // PartitionWithoutEndRefuse.
    if (end == NO_END) return;
    if (end >= m_dev_blocks) {
        PostIf(m_texts->endPastDevicePost, unsigned(i), int(m_dev_blocks), int(end));
        Error553(__LINE__, "Partition End Address exceeds device size.");
    }
    if (end < start) {
        PostIf(m_texts->startPastEndPost, unsigned(i), int(m_dev_blocks), int(start), int(end));
        Error553(__LINE__, m_texts->startPastEndError);
    }
    if (m_dwPartSize[i] < length) {
        PostIf(m_texts->lengthPastSizePost, unsigned(i), int(m_dev_blocks), int(start), int(end));
        Error553(__LINE__, m_texts->lengthPastSizeError);
    }
    // Both ends are inclusive, so after an End of 7 a Start of 7 overlaps and 8 is the first
    // allowed. A predecessor without an End holds 0xFFFFFFFF, which makes this test true for
    // whatever Start follows: a gap in the table is refused here, and the partitions in use stay a
    // prefix of the indexes.
    if (i > 0 && start <= m_dwPartEnd[i - 1]) Error553(__LINE__, m_texts->overlapError);
}

void BBMgr_GmpfFrame::PartitionWithoutEndRefuse() const {
    for (uint32_t i = 0; i < PARTITIONS; ++i) {
        // Entries with neither value set are simply unused. The first entry with a Start and no
        // End raises, so at most one is named.
        if (m_dwPartStart[i] == PART_NOT_USED || m_dwPartEnd[i] != NO_END) continue;
        char text[128];
        std::snprintf(text, sizeof text,
                      "Partition Table Error: %s is 0x%X but %s is not set (0xFFFFFFFF)",
                      kStartNames[i], unsigned(m_dwPartStart[i]), kEndNames[i]);
        Error553(__LINE__, text);
    }
}

void BBMgr_GmpfFrame::BlockMapsTake() {
    for (auto& map : m_dwBlockMap) {
        // Maps from an earlier Initialize stay as they are, contents included. New ones take 4
        // bytes a block, for example 16384 bytes for 4096 blocks.
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(HostTake(4 * m_dev_blocks, m_texts->mallocFail));
        // Identity until the first scan builds the maps.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
    }
}

void BBMgr_GmpfFrame::SpecialMarkListBuild() {
    // The first list is kept; settings changed after that have no effect on it for the life of the
    // object.
    if (m_pSpecialBBmark != nullptr) return;
    uint32_t valid = 0, offset = 0, masks = 0;
    m_flashprogapi_p->SFValueGet("Special BB Mark Valid", &valid);
    m_flashprogapi_p->SFValueGet(m_texts->markOffsetName, &offset);
    m_flashprogapi_p->SFValueGet(m_texts->markMasksName, &masks);
    if (m_dev_word_size != 1 && m_dev_word_size != 2) Error553(__LINE__, m_texts->widthError);
    // The offset names a list entry: past entry 62 it would replace the end
    // code or land behind the list.
    if (valid != 0 && offset >= MARK_ENTRIES - 1)
        Error553(__LINE__, "Unexpected setting for BB: Bad Block Marker Offset");

    int16_t* list = static_cast<int16_t*>(HostTake(2 * MARK_ENTRIES, m_texts->mallocFail));
    // Entries nobody sets below must read as "ignore", and the last one has to be the end code so
    // that a walk over the list stops.
    for (uint32_t i = 0; i < MARK_ENTRIES; ++i) list[i] = SPBBMARK_IGNORE;
    list[MARK_ENTRIES - 1] = SPBBMARK_END;
    if (m_dev_word_size == 1) {
        // On an 8-bit device the default mark position is entry 5 for 512-byte pages and entry 0
        // for the others; a valid offset setting adds a position and does not replace the default.
        list[m_page_size == 512 ? 5 : 0] = SPBBMARK_LOWBYTE;
        if (valid != 0) list[offset] = SPBBMARK_LOWBYTE;
    } else {
        list[0] = SPBBMARK_WORD;
        if (m_page_size == 256) list[5] = SPBBMARK_WORD;
        if (valid != 0) {
            list[offset] = SPBBMARK_WORD;
            // Mask 1 or 2 narrows the test to one byte of the word, at the default positions as
            // well as at the offset. With offset 3, mask 2 and a 2048-word page, entries 0 and 3
            // both become SPBBMARK_HIGHBYTE; other mask values leave the whole-word code.
            if (masks == 1 || masks == 2) {
                const int16_t code = masks == 1 ? SPBBMARK_LOWBYTE : SPBBMARK_HIGHBYTE;
                list[offset] = code;
                list[0] = code;
                if (m_page_size == 256) list[5] = code;
            }
        }
    }
    // Stored last, so the member never points to a half-filled list, and the early return above
    // can take a set pointer to mean a finished one.
    m_pSpecialBBmark = list;
}

// ---- Virtual operations ---------------------------------------------------------------

void BBMgr_GmpfFrame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (logical > m_dev_blocks - 1)
        ErrorRaise(host_error::kAlgInternal, __LINE__, m_fileName, m_texts->wrongBlock);
    // A socket without a map gets the logical number back. An entry may also be NO_BLOCK, which is
    // passed on as it is, so the caller has to be ready for a number outside the device.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        physical[s] = m_dwBlockMap[s] != nullptr ? m_dwBlockMap[s][logical] : logical;
}

uint32_t BBMgr_GmpfFrame::NumBlocksProgGet() { return m_dev_blocks; }
uint32_t BBMgr_GmpfFrame::NumBlocksReadGet() { return NumBlocksProgGet(); }
bool BBMgr_GmpfFrame::HasSpecialBBmark() { return true; }
SPECIAL_BBMARK_TABLE* BBMgr_GmpfFrame::GetSpecialBBmark() { return m_pSpecialBBmark; }
uint32_t BBMgr_GmpfFrame::GetNumBlocksPreProg() { return 0; }
bool BBMgr_GmpfFrame::BBMDisturbBlankCheck() { return true; }
int BBMgr_GmpfFrame::BB_QueryStyle() { return BBMARK_TABLE; }

// The range test lets callers pass the PARTITIONS value that PartitionOf returns for "none".
bool BBMgr_GmpfFrame::IsPartitionUsed(uint32_t index) const {
    return index < PARTITIONS && m_dwPartStart[index] != PART_NOT_USED;
}

// ---- The maps ---------------------------------------------------------------------------

void BBMgr_GmpfFrame::MapBlocks() {
    // Rebuilds each map from nothing at every call, so no result of an earlier scan survives. It
    // needs a checked partition table, and the walk below relies on the bad-block lists being in
    // ascending order.
    MapBlocksStarting();
    m_layoutFailed = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;  // no maps before Initialize
        // Blocks outside the partitions keep this identity entry; the partitions overwrite their
        // own range further down.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
        for (uint32_t j = 0; j < m_dwPartCount; ++j) m_dwPartBadBlks[s][j] = 0;

        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        for (uint32_t j = 0; j < m_dwPartCount; ++j) {
            if (!IsPartitionUsed(j)) continue;
            const uint32_t start = m_dwPartStart[j];
            const uint32_t end = m_dwPartEnd[j];
            uint32_t bad = 0;
            for (uint32_t i = 0; i < listed; ++i)
                if (list[i].dwBlock >= start && list[i].dwBlock <= end) ++bad;
            m_dwPartBadBlks[s][j] = bad;

            // A partition that keeps its blocks in place only needs one good
            // block; one that skips needs room for all its bad blocks behind
            // its data, or its data would run into the next partition.
            const bool inPlace = PartitionInPlace(j);
            // With 10 blocks and a Length of 8, two bad blocks still fit and a third is too many;
            // kept in place, the same partition bears nine. PartitionChecks has refused a Length
            // above the size, so the subtraction does not wrap.
            const bool over =
                inPlace ? bad >= m_dwPartSize[j] : bad > m_dwPartSize[j] - m_dwPartLength[j];
            if (over && PartitionCapacityChecked(j)) {
                PostIf(inPlace ? m_texts->notEnoughGood : m_texts->notEnough, int(j),
                       SocketShown(s));
                m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1);
                // Remembered so that PlacementSettle does not report the same socket a second
                // time. The map is still completed for it.
                m_layoutFailed = uint8_t(m_layoutFailed | (1u << s));
            }
            if (end >= m_dev_blocks)
                ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_fileName,
                            "assert failed: endPart<m_dev_blocks");

            // k starts afresh for each partition, so entries that the previous walk ran through
            // past its own End are not lost for the next one.
            uint32_t k = 0;
            while (k < listed && list[k].dwBlock < start) ++k;
            uint32_t physical = start;
            // Traced for a skipping partition 10 to 15 with blocks 11 and 12 bad: logical 10 stays
            // at 10, 11 goes to 13, 12 to 14, 13 to 15, and 14 and 15 get NO_BLOCK.
            for (uint32_t logical = start; logical <= end; ++logical) {
                // A loop and not a single test, since the block moved to may be bad too. In place,
                // physical stands still, the next higher entry no longer matches and the loop
                // ends.
                while (k < listed && list[k].dwBlock == physical) {
                    ++k;
                    if (!inPlace) {
                        ++physical;
                    } else if (m_dwDebugLevel != 0) {
                        PostIf(m_texts->bbIgnored, SocketShown(s), int(j), int(k), int(logical),
                               int(physical), int(end));
                    }
                    if (m_dwDebugLevel != 0)
                        PostIf(m_texts->bbMet, SocketShown(s), int(j), int(k), int(logical),
                               int(physical), int(end));
                }
                // A spare logical block pushed past End would share a block
                // with the next partition's data: it names no block.
                map[logical] = physical <= end ? physical : NO_BLOCK;
                ++physical;
            }
        }
    }
}

// The overlap check leaves at most one partition for a block, so the first match is the answer.
uint32_t BBMgr_GmpfFrame::PartitionOf(uint32_t b) const {
    for (uint32_t j = 0; j < m_dwPartCount; ++j)
        if (IsPartitionUsed(j) && b >= m_dwPartStart[j] && b <= m_dwPartEnd[j]) return j;
    return PARTITIONS;
}

void BBMgr_GmpfFrame::PlacementSettle(uint32_t keptFrom) {
    // Must follow MapBlocks and comes once per scan: it replaces bad entries by NO_BLOCK, so a
    // second run would no longer see which physical block had been the cause.
    const uint16_t active = ActiveDUTMaskGet();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        // Sockets outside the job and those already failed still get their maps corrected; they
        // are merely not reported.
        const bool inJob = (active & (1u << s)) != 0 && (m_layoutFailed & (1u << s)) == 0;
        bool failed = false;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) {
            const uint32_t p = map[b];
            const bool none = p >= m_dev_blocks;
            const bool bad = !none && IsListedBad(uint32_t(s), p);
            if (!none && !bad) continue;
            const bool keptBelow = bad && b < keptFrom;
            // With keptFrom 8, a bad block 20 kept in place loses its entry, while a bad block 3
            // keeps its number. This comes before the tests that end the pass early, so it applies
            // whether or not the block has data.
            if (bad && !keptBelow) map[b] = NO_BLOCK;
            // A missing good block matters only where the host programs the logical block and the
            // image has something to put there.
            if (!inJob || failed || m_flashprogapi_p->BlockFlagGet(1, b) == 0 ||
                !ImageBlockHasData(b))
                continue;
            const uint32_t j = PartitionOf(b);
            if (keptBelow) {
                Post("Block %d is bad on DUT%d: the data of image block %d are left out there",
                     int(p), SocketShown(s), int(b));
            } else if (none && j < PARTITIONS && PartitionLeavesDataOut(j)) {
                Post(
                    "Partition %d has no good block left on DUT%d for image block %d: its data "
                    "are left out there",
                    int(j), SocketShown(s), int(b));
            } else {
                const std::string text =
                    none ? TextFormat(
                               "Not enough good blocks in partition %d on DUT%d for image "
                               "block %d",
                               int(j), SocketShown(s), int(b))
                         : TextFormat(
                               "Image block %d keeps its place, but block %d is bad on "
                               "DUT%d",
                               int(b), int(p), SocketShown(s));
                SocketFail(uint32_t(s), text.c_str(), AlgorithmTypes::PROGRAM, b);
                // One failure per socket is enough, but the loop goes on because later bad entries
                // still have to be cleared from the map.
                failed = true;
            }
        }
    }
}

void BBMgr_GmpfFrame::UnprogrammedDataName() {
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
    if (blockBytes == 0) return;
    // Rounds up so that a partly filled last block counts: 300000 bytes in blocks of 131072 give
    // 3. The 64-bit type keeps the sum from wrapping, and the cap below keeps b within the device.
    uint64_t blocks = (ImageBytesGet() + blockBytes - 1) / blockBytes;
    if (blocks > m_dev_blocks) blocks = m_dev_blocks;
    int64_t first = -1;
    // Posts the open range first..last and closes it; -1 means none is open, so calls between
    // ranges do nothing. If blocks 4 to 6 qualify, block 7 triggers one line for 4-6.
    auto name = [&](uint32_t last) {
        if (first < 0) return;
        if (uint32_t(first) == last)
            Post(
                "Image block %d carries data, but the layout programs no partition data there: "
                "it is left out",
                int(first));
        else
            Post(
                "Image blocks %d-%d carry data, but the layout programs no partition data "
                "there: they are left out",
                int(first), int(last));
        first = -1;
    };
    for (uint32_t b = 0; b < blocks; ++b) {
        if (m_flashprogapi_p->BlockFlagGet(1, b) == 0 && ImageBlockHasData(b)) {
            if (first < 0) first = b;
            continue;
        }
        if (b > 0) name(b - 1);
    }
    // A range that reaches the last image block has no later block to close it.
    if (blocks > 0) name(uint32_t(blocks - 1));
}

void BBMgr_GmpfFrame::PrintPartitionTable(int s, int partition) {
    // The heading belongs to index 0 and comes before the test for use, so a caller has to begin
    // its loop at 0.
    if (partition == 0) Post("%s", m_texts->partTableHead);
    const uint32_t j = uint32_t(partition);
    if (!IsPartitionUsed(j)) return;
    Post("%3X %1X %4d %4d %4d %4d", unsigned(SocketShown(s)), unsigned(j), int(m_dwPartStart[j]),
         int(m_dwPartEnd[j]), int(m_dwPartLength[j]), int(m_dwPartBadBlks[s][j]));
}

void BBMgr_GmpfFrame::PrintMappedBlocks(int s) {
    const uint32_t* map = m_dwBlockMap[s];
    if (map == nullptr || m_bad_blk_list[s] == nullptr) return;
    for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
        const uint32_t b = m_bad_blk_list[s][i].dwBlock;
        if (b >= m_dev_blocks) continue;
        // The bad block's number is looked up as a logical block, which tells where the data of
        // that number went. An entry of NO_BLOCK is shown as -1 by the conversion to int.
        const uint32_t m = map[b];
        if (m != b)
            PostIf(m_texts->mappedTo, SocketShown(s), int(b), int(m));
        else if (m_dwDebugLevel > 1)
            PostIf(m_texts->mappedNotUsed, SocketShown(s), int(b));
    }
}

// ---- Byte helpers ------------------------------------------------------------------------

void BBMgr_GmpfFrame::SwapEndianBuff(uint8_t* buf, uint32_t length) {
    // The bound i + 1 < length leaves the last byte of an odd length alone and copes with length
    // 0, where length - 1 would wrap.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint8_t t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

// The value 0x1234 becomes the bytes 12 34 at width 16 and the single byte 34 at width 8. dst
// therefore needs two bytes per word in the first case and one in the second.
void BBMgr_GmpfFrame::Flexmemcpy(uint8_t* dst, const uint16_t* src, uint32_t words, uint8_t width) {
    if (width == 0) width = uint8_t(m_data_width);
    if (words == 0) words = m_page_size + m_spare_size;
    if (width == 16) {
        for (uint32_t i = 0; i < words; ++i) {
            dst[2 * i] = uint8_t(src[i] >> 8);
            dst[2 * i + 1] = uint8_t(src[i]);
        }
    } else if (width == 8) {
        for (uint32_t i = 0; i < words; ++i) dst[i] = uint8_t(src[i]);
    } else {
        Error553(__LINE__, m_texts->flexmemcpyError);
    }
}
