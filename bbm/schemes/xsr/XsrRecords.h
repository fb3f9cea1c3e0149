// The partition records of the XSR schemes: how many records the page
// carries and the unit of their start and length.
//
// "Partition Table Format start size" (read again for every record at every
// page generation): 0 takes start and length as they are; any other value
// says they are bytes, and each is divided by the main bytes of one block
// (remainder dropped).
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/gbbm/XsrPartInfo.h"

namespace xsr {

constexpr const char* kPartitionUnitStr = "Partition Table Format start size";

// One record for the partitions read that start above block 0, plus one:
// the count the partition-page schemes write, kept to the 31 records the
// page holds. The record after the partitions read carries what the arrays
// hold at its index (zeros, or what a partly given partition set there).
uint32_t CountWithLeadRecord(const gbbm::XsrPartInfo& info);

// Records 0 .. info.m_partition_num - 1 (at most 31) from the setting arrays,
// converted by the unit setting (required; error 553 when missing).
void RecordsBuild(BadBlockMgr& scheme, gbbm::XsrPartInfo& info, uint32_t blockMainBytes,
                  const char* file);

}  // namespace xsr
