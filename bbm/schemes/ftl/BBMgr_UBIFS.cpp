#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/ftl/UbiImage.h"

namespace {
const BBMgr_UbiImage::Config kConfig = {
    .className = "BBMgr_UBIFSMPF",
    .file = "BBMgr_UBIFS",
    .dtorText = "BBMgr_UBIFSMPF: dtor\n",
    .templateStride = 0,              // templates at the device's page stride
    .erasedBlocksTakeHeader = false,  // image blocks always come from the image
    .blankCut = true,                 // the last blank range is cut at the image's end
    .deselectedHeaderBlocks = 1,
    .tailDeselect = true,
};
}  // namespace

BBMgr_UBIFSMPF::BBMgr_UBIFSMPF(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_UbiImage(BBM_SCHEME_CTOR_ARGS, kConfig) {}

BadBlockMgr* BBMgr_UBIFSMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_UBIFSMPF>(params, 0);
}

BB_SCHEME_REGISTER("UBIFS Multiple Partition Style", "BBMgr_UBIFS", 282, BBMgr_UBIFSMPF::Construct);
