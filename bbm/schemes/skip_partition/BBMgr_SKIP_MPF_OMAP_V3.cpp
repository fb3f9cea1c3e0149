// "SKIP MPF OMAP V3" (id 334): up to 256 partitions, every one skipping its
// bad blocks; a partition's Attribute 4 asks for the device's on-chip ECC
// on its blocks (any other value: off).
#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip_partition/BBMgr_AttributeMPF.h"

namespace {

const QmpVariant kVariant = AttributeVariant("BBMgr_Skip_MPF_OMAP_V3", "BBMgr_SKIP_MPF_OMAP_V3");

constexpr uint32_t kOnChipEcc = 4;
// The attribute of a block no partition names: on-chip ECC off.
constexpr uint32_t kDefaultAttribute = 1;

class BBMgr_Skip_MPF_OMAP_V3 : public BBMgr_AttributeMPF {
public:
    BBMgr_Skip_MPF_OMAP_V3(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_AttributeMPF(BBM_SCHEME_CTOR_ARGS, variant, kDefaultAttribute) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_Skip_MPF_OMAP_V3>(params, kVariant);
    }

    int QueryExpOnChipECCState(int block) override {
        return block >= 0 && BlockAttribute(uint32_t(block)) == kOnChipEcc ? 15 : 0;
    }
};

}  // namespace

BB_SCHEME_REGISTER("SKIP MPF OMAP V3", "BBMgr_SKIP_MPF_OMAP_V3", 334,
                   BBMgr_Skip_MPF_OMAP_V3::Construct);
