// The partition-information record ("XSRPARTI") and the EPIA record that the
// GBBM v2.2 and XSR schemes write beside their page-control pages, the job
// settings they come from and the two ways of reading the partition list.
//
//   XSRPARTI_PAGE, one 512-byte sector:
//     0   8   signature, ASCII, no terminator ("XSRPARTI")
//     8   4   version word, little-endian (0x00011000)
//     12  4   partition count n, little-endian
//     16  16n n XSR_PART_ENTRY records (ID, attribute, start, length, each
//             32-bit little-endian), partition 1 first
//     then    0xFF to the end of the page buffer
//   EPIA_PAGE, one 512-byte sector:
//     0   4   "EPIAID", 4 "EPIASize" (little-endian), 8 the first 252 bytes
//     of "EPIAInf1", 260 the first 252 bytes of "EPIAInf2", then 0xFF.
//
// The writing scheme chooses the block and page, composes the spare bytes
// and applies the byte-order rule of its control pages; the items in which
// its record differs (signature, version, count, units, fill after the
// records) are given to PartInfoPageWrite.
//
// The helpers read settings through the scheme's host interface; their
// objects live inside the scheme object and hold no host memory.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace gbbm {

constexpr uint32_t kMaxPartitions = 31;
constexpr uint32_t kPartEntryBytes = 16;
constexpr uint32_t kEpiaFieldBytes = 252;

// One partition record as the scheme holds it (native words).
struct XSR_PART_ENTRY {
    uint32_t dwID;
    uint32_t dwAttribute;
    uint32_t dwStart;
    uint32_t dwLength;
};

// How a scheme's partition record differs from the standard one.
struct XsrPartiFormat {
    char signature[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
    uint32_t version = 0x00011000;
    uint8_t fill = 0xFF;  // the bytes after the last record
};

class XsrPartInfo {
public:
    // Counted: "NumOfPartEntry" and then that many partitions, all required.
    // Open-ended: partitions 1, 2, ... until the first missing setting.
    enum Form { kCounted, kOpenEnded };

    XsrPartInfo();

    // Reads the partition settings in the given form; `file` names the
    // calling source in raised errors. The scheme's Initialize calls it first.
    //   Counted: a missing setting is error 553 "Missing parameter: %s"; a
    //   count above 31 is refused with 553 before anything is read.
    //   Open-ended: the list ends at the first missing setting of a
    //   partition (the error raised for it is caught, its operation goes
    //   on); the partitions read wholly before it count, and the event log
    //   gets "Partition info number is %d \n" and "Last partition info =
    //   ..." with the count and the last whole partition (zeros when none).
    //   After partition 31 the count is 31 and nothing is posted.
    void InitializePartInfo(BadBlockMgr& scheme, Form form, const char* file);

    // m_pPartEntryBuf[0 .. m_partition_num) from the setting arrays.
    void PartEntriesBuild();

    // The partition record in page (pageBytes long): the whole page set to
    // 0xFF, then the record with count n, records 0 .. min(n, 31) - 1 of
    // m_pPartEntryBuf, and the fill up to byte 511.
    void PartInfoPageWrite(uint8_t* page, uint32_t pageBytes, uint32_t n,
                           const XsrPartiFormat& format = XsrPartiFormat()) const;

    // The setting names of partition i (0-based): "Partition <i+1> ID", ...
    static const char* IDName(uint32_t i);
    static const char* AttributeName(uint32_t i);
    static const char* StartName(uint32_t i);
    static const char* LengthName(uint32_t i);
    static constexpr const char* m_NumOfPartEntryStr = "NumOfPartEntry";

    uint32_t m_dwDevicePartitionID[kMaxPartitions];
    uint32_t m_dwDevicePartitionAttribute[kMaxPartitions];
    uint32_t m_dwDevicePartitionStart[kMaxPartitions];
    uint32_t m_dwDevicePartitionLength[kMaxPartitions];
    // The count written into the record (the open-ended form's schemes set
    // it from m_partitions_read by their own rule).
    uint32_t m_partition_num;
    // Open-ended form: the partitions read wholly.
    uint32_t m_partitions_read;
    XSR_PART_ENTRY m_pPartEntryBuf[kMaxPartitions];
};

class EpiaRecord {
public:
    EpiaRecord();

    // "EPIAID" and "EPIASize" (required), then "EPIAInf1" and "EPIAInf2":
    // m_bEPIAInf all 0xFF, then up to 252 bytes of each, never more than
    // the setting holds (a missing or shorter setting leaves 0xFF).
    void Read(BadBlockMgr& scheme, const char* file);

    // The EPIA record in page (pageBytes long), the rest of it 0xFF.
    void PageWrite(uint8_t* page, uint32_t pageBytes) const;

    static constexpr const char* m_EPIAIDStr = "EPIAID";
    static constexpr const char* m_EPIASizeStr = "EPIASize";
    static constexpr const char* m_EPIAInf1Str = "EPIAInf1";
    static constexpr const char* m_EPIAInf2Str = "EPIAInf2";

    uint32_t m_dwEPIAID;
    uint32_t m_dwEPIASize;
    uint8_t m_bEPIAInf[512];
};

}  // namespace gbbm
