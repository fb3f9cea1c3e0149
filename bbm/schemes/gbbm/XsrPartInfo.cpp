#include "bbm/schemes/gbbm/XsrPartInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "alg/include/ProgAPI.h"
#include "alg/include/ResultCodes.h"
#include "bbm/schemes/gbbm/GbbmPages.h"

namespace gbbm {

namespace {

// The fixed setting names of the 31 partitions, made once.
struct NameTables {
    std::string id[kMaxPartitions], attribute[kMaxPartitions], start[kMaxPartitions],
        length[kMaxPartitions];
    NameTables() {
        for (uint32_t i = 0; i < kMaxPartitions; ++i) {
            const std::string base = "Partition " + std::to_string(i + 1) + " ";
            id[i] = base + "ID";
            attribute[i] = base + "Attribute";
            start[i] = base + "Start";
            length[i] = base + "Length";
        }
    }
};

const NameTables& Names() {
    static const NameTables names;
    return names;
}

// A required setting of the open-ended list: false when it is missing.
bool ValueOrMissing(BadBlockMgr& scheme, const char* name, uint32_t* value, const char* file) {
    try {
        scheme.SFValueGetPrivate(name, value, __LINE__, file);
    } catch (const ProgAPIError& e) {
        if (e.code != 553) throw;
        return false;
    }
    return true;
}

}  // namespace

const char* XsrPartInfo::IDName(uint32_t i) { return Names().id[i].c_str(); }
const char* XsrPartInfo::AttributeName(uint32_t i) { return Names().attribute[i].c_str(); }
const char* XsrPartInfo::StartName(uint32_t i) { return Names().start[i].c_str(); }
const char* XsrPartInfo::LengthName(uint32_t i) { return Names().length[i].c_str(); }

XsrPartInfo::XsrPartInfo()
    : m_dwDevicePartitionID{},
      m_dwDevicePartitionAttribute{},
      m_dwDevicePartitionStart{},
      m_dwDevicePartitionLength{},
      m_partition_num(0),
      m_partitions_read(0),
      m_pPartEntryBuf{} {}

void XsrPartInfo::InitializePartInfo(BadBlockMgr& scheme, Form form, const char* file) {
    Names();
    if (form == kCounted) {
        scheme.SFValueGetPrivate(m_NumOfPartEntryStr, &m_partition_num, __LINE__, file);
        if (m_partition_num > kMaxPartitions) {
            char text[96];
            std::snprintf(text, sizeof text, "Unexpected setting for BB: %s = %u (at most %u)",
                          m_NumOfPartEntryStr, unsigned(m_partition_num), unsigned(kMaxPartitions));
            scheme.m_flashprogapi_p->ErrorRaise(host_error::kSetting, __LINE__, file, text);
        }
        for (uint32_t i = 0; i < m_partition_num; ++i) {
            scheme.SFValueGetPrivate(IDName(i), &m_dwDevicePartitionID[i], __LINE__, file);
            scheme.SFValueGetPrivate(AttributeName(i), &m_dwDevicePartitionAttribute[i], __LINE__,
                                     file);
            scheme.SFValueGetPrivate(StartName(i), &m_dwDevicePartitionStart[i], __LINE__, file);
            scheme.SFValueGetPrivate(LengthName(i), &m_dwDevicePartitionLength[i], __LINE__, file);
        }
        m_partitions_read = m_partition_num;
        return;
    }
    uint32_t i = 0;
    for (; i < kMaxPartitions; ++i) {
        if (!ValueOrMissing(scheme, IDName(i), &m_dwDevicePartitionID[i], file) ||
            !ValueOrMissing(scheme, AttributeName(i), &m_dwDevicePartitionAttribute[i], file) ||
            !ValueOrMissing(scheme, StartName(i), &m_dwDevicePartitionStart[i], file) ||
            !ValueOrMissing(scheme, LengthName(i), &m_dwDevicePartitionLength[i], file)) {
            break;
        }
    }
    m_partitions_read = i;
    if (i == kMaxPartitions) return;
    char text[160];
    std::snprintf(text, sizeof text, "Partition info number is %d \n", int(i));
    scheme.m_flashprogapi_p->EvtLogPost(text);
    const uint32_t last = i == 0 ? 0 : i - 1;
    const bool any = i != 0;
    std::snprintf(text, sizeof text,
                  "Last partition info = %d, ID = %4X, Attribute = %4X, Start = %4X, m_Length = "
                  "%4X, \n",
                  int(i), unsigned(any ? m_dwDevicePartitionID[last] : 0),
                  unsigned(any ? m_dwDevicePartitionAttribute[last] : 0),
                  unsigned(any ? m_dwDevicePartitionStart[last] : 0),
                  unsigned(any ? m_dwDevicePartitionLength[last] : 0));
    scheme.m_flashprogapi_p->EvtLogPost(text);
}

void XsrPartInfo::PartEntriesBuild() {
    const uint32_t n = std::min(m_partition_num, kMaxPartitions);
    for (uint32_t i = 0; i < n; ++i) {
        m_pPartEntryBuf[i] = {m_dwDevicePartitionID[i], m_dwDevicePartitionAttribute[i],
                              m_dwDevicePartitionStart[i], m_dwDevicePartitionLength[i]};
    }
}

void XsrPartInfo::PartInfoPageWrite(uint8_t* page, uint32_t pageBytes, uint32_t n,
                                    const XsrPartiFormat& format) const {
    std::memset(page, 0xFF, pageBytes);
    if (pageBytes < kSectorBytes) return;
    std::memcpy(page, format.signature, 8);
    PutLE32(page + 8, format.version);
    PutLE32(page + 12, n);
    const uint32_t records = std::min(n, kMaxPartitions);
    uint8_t* e = page + 16;
    for (uint32_t i = 0; i < records; ++i, e += kPartEntryBytes) {
        PutLE32(e, m_pPartEntryBuf[i].dwID);
        PutLE32(e + 4, m_pPartEntryBuf[i].dwAttribute);
        PutLE32(e + 8, m_pPartEntryBuf[i].dwStart);
        PutLE32(e + 12, m_pPartEntryBuf[i].dwLength);
    }
    std::memset(e, format.fill, size_t(page + kSectorBytes - e));
}

EpiaRecord::EpiaRecord() : m_dwEPIAID(0), m_dwEPIASize(0) {
    std::memset(m_bEPIAInf, 0xFF, sizeof m_bEPIAInf);
}

void EpiaRecord::Read(BadBlockMgr& scheme, const char* file) {
    scheme.SFValueGetPrivate(m_EPIAIDStr, &m_dwEPIAID, __LINE__, file);
    scheme.SFValueGetPrivate(m_EPIASizeStr, &m_dwEPIASize, __LINE__, file);
    std::memset(m_bEPIAInf, 0xFF, sizeof m_bEPIAInf);
    const char* names[2] = {m_EPIAInf1Str, m_EPIAInf2Str};
    for (uint32_t k = 0; k < 2; ++k) {
        void* data = nullptr;
        uint32_t length = 0;
        if (scheme.m_flashprogapi_p->SFDataGet(names[k], &data, &length) == 0 || data == nullptr)
            continue;
        std::memcpy(m_bEPIAInf + k * kEpiaFieldBytes, data, std::min(length, kEpiaFieldBytes));
    }
}

void EpiaRecord::PageWrite(uint8_t* page, uint32_t pageBytes) const {
    std::memset(page, 0xFF, pageBytes);
    if (pageBytes < kSectorBytes) return;
    PutLE32(page, m_dwEPIAID);
    PutLE32(page + 4, m_dwEPIASize);
    std::memcpy(page + 8, m_bEPIAInf, 2 * kEpiaFieldBytes);
}

}  // namespace gbbm
