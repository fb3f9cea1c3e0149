// BBMgr_AttributeMPF: the 256-partition skip layout with an attribute word
// per partition.
//
// The partitions come from the settings "QMP Partition <n> Start", "... End",
// "... Length" and "... Attribute" (n = 1..256, blocks, all required, also
// for partitions not in use). The layout, the gap-style flags (one flag
// update per partition, 256 in all) and the per-socket skip maps are the
// multi-partition engine's with 256 partitions and no mark list. Every
// block of the device carries an attribute: the default, or the attribute
// of the partition whose Start .. End holds it (an Attribute of 0xFFFFFFFF
// keeps the default). The schemes built on it give the attribute its
// meaning.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

// The variant of a 256-partition attribute scheme.
constexpr QmpVariant AttributeVariant(const char* className, const char* fileName) {
    return QmpVariant{
        .className = className,
        .fileName = fileName,
        .partitions = 256,
        .namePrefix = "QMP",
        .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
        .pageSizeCheck = false,
        .markList = QmpVariant::MARKS_NONE,
        .markUse = QmpVariant::USE_NEVER,
        .limitLine = "Not enough blocks in partition %d on SKT %d \n",
        .fixedMarks = nullptr,
    };
}

class BBMgr_AttributeMPF : public BBMgr_QualcommMPF {
public:
    static constexpr uint32_t ATTRIBUTE_DEFAULT = 0xFFFFFFFFu;

    BBMgr_AttributeMPF(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant, uint32_t defaultAttribute)
        : BBMgr_QualcommMPF(BBM_SCHEME_CTOR_ARGS, variant),
          m_dwPartAttribute(variant.partitions, ATTRIBUTE_DEFAULT),
          m_defaultAttribute(defaultAttribute) {}

    // The attribute of a device block (the default outside the device).
    uint32_t BlockAttribute(uint32_t block) const {
        return block < m_dwBlockAttribute.size() ? m_dwBlockAttribute[block] : m_defaultAttribute;
    }

    std::vector<uint32_t> m_dwPartAttribute;   // as set
    std::vector<uint32_t> m_dwBlockAttribute;  // per device block

protected:
    // The Attribute setting right after a partition's three.
    void PartitionSettingsReadMore(uint32_t j) override {
        const std::string name = Format("QMP Partition %u Attribute", unsigned(j + 1));
        SFValueGetPrivate(name.c_str(), &m_dwPartAttribute[j], __LINE__, m_texts.fileName);
        AttributeCheck(m_dwPartAttribute[j]);
    }
    // Refuses an attribute the scheme does not know (nothing here).
    virtual void AttributeCheck(uint32_t attribute) {}

    // The block attributes, once the layout has passed its checks. Only
    // blocks on the device get one: an End at the device size (left to the
    // map walk's check) or all ones marks no block past the device.
    void PartitionExtrasRead() override {
        m_dwBlockAttribute.assign(m_dev_blocks, m_defaultAttribute);
        for (uint32_t j = 0; j < m_num_partitions; ++j) {
            const uint32_t start = m_dwPartStart[j];
            const uint32_t end = m_dwPartEnd[j];
            const uint32_t attribute = m_dwPartAttribute[j];
            if (start >= m_dev_blocks || attribute == ATTRIBUTE_DEFAULT || start > end) continue;
            const uint32_t last = end < m_dev_blocks ? end : m_dev_blocks - 1;
            for (uint32_t b = start; b <= last; ++b) m_dwBlockAttribute[b] = attribute;
        }
    }

    const uint32_t m_defaultAttribute;
};
