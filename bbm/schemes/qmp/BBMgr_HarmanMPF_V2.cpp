// "Harman Multiple Partition V2 style": the Harman multi-partition layout with
// a valid page count for the data of partitions 5 to k (k = the leading
// partitions in use): the pages of a partition's last data block beyond its
// count are left unprogrammed. Reads still return their image data.
#include <cstdio>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

namespace {

const char* const kFile = "BBMgr_HarmanMPF_V2";

const QmpVariant kVariant = {
    .className = "BBMgr_HarmanMPF_V2",
    .fileName = kFile,
    .partitions = 16,
    .namePrefix = "QMP",  // setting names
    .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
    .pageSizeCheck = false,  // no page-size check
    .markList = QmpVariant::MARKS_64,
    .markUse = QmpVariant::USE_ALWAYS,
    .limitLine = "Not enough blocks in partition %d on DUT%d \n",
    .fixedMarks = nullptr,
};

// Partitions below this index never have a valid page count.
constexpr uint32_t kFirstCounted = 4;

}  // namespace

class BBMgr_HarmanMPF_V2 : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;

    // Page data of the image, or none for the pages behind a partition's
    // valid page count.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        mode = DATA_MODE_SHARED;
        for (uint32_t j = kFirstCounted; j < m_dwPartUsedCnt; ++j) {
            const uint32_t length = m_dwPartLength[j];
            const uint32_t lastData = m_dwPartStart[j] + length - 1;
            const uint32_t lastValid = m_dwPartValidPageCnt[j] - (length - 1) * m_pages_per_blk;
            if (block == lastData && page > lastValid && page < m_pages_per_blk) {
                for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
                return;
            }
        }
        CheckPageInImage(block, page, info);
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    std::vector<uint32_t> m_dwPartValidPageCnt = std::vector<uint32_t>(16, 0);
    uint32_t m_dwPartUsedCnt = 0;
    std::vector<std::string> m_part_validpagecnt_str = std::vector<std::string>(16);

protected:
    // The valid page counts of partitions 5 to k, required when k > 4.
    void PartitionExtrasRead() override {
        m_dwPartUsedCnt = LeadingPartitionsUsed();
        for (uint32_t j = kFirstCounted; j < m_dwPartUsedCnt; ++j) {
            char name[64];
            std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", j + 1);
            m_part_validpagecnt_str[j] = name;
            uint32_t value = 0;
            SFValueGetPrivate(name, &value, __LINE__, kFile);
            m_dwPartValidPageCnt[j] = value;
        }
    }

private:
    // The page checks of the image page data, reported with this file's name.
    void CheckPageInImage(uint32_t block, uint32_t page, const ImagePageInfo& info) {
        const uint64_t offset =
            (uint64_t(block) * m_pages_per_blk + page) * uint64_t(m_page_sz_bytes);
        const uint64_t length =
            uint64_t(m_img_blocks) * m_pages_per_blk * uint64_t(m_page_sz_bytes);
        const bool inCounts = block < NumBlocksProgGet() || block < NumBlocksReadGet();
        if (!(offset < length) || !inCounts || !(page < m_pages_per_blk))
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
        if (info.beg_data_p == nullptr || info.end_data_p == nullptr ||
            info.end_data_p < info.beg_data_p)
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
        const uint64_t rel = uint32_t(uint32_t(offset) - info.offset_lo);
        const uint64_t window = uint64_t(info.end_data_p - info.beg_data_p) + 1;
        if (rel + m_page_sz_bytes > window)
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
    }
};

namespace {

BadBlockMgr* Construct(BadBlockMgr::BB_SCHEME_PARAMS* params) {
    return BBMgr_QualcommMPF::ConstructAs<BBMgr_HarmanMPF_V2>(params, kVariant);
}

}  // namespace

BB_SCHEME_REGISTER("Harman Multiple Partition V2 style", "BBMgr_HarmanMPF_V2", 221, Construct);
