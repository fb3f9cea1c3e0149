#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/ftl/UbiImage.h"

namespace {
const BBMgr_UbiImage::Config kConfig = {
    .className = "BBMgr_H4XX_UBIFS",
    .file = "BBMgr_H4XX_UBIFS",
    .dtorText = "BBMgr_H4XX_UBIFS: dtor\n",
    .templateStride = ubi::kFixedPageBytes,  // templates at a fixed stride of one 2112-byte page
    .erasedBlocksTakeHeader = true,          // erased UBI image blocks take the header
    .blankCut = false,                       // no blank cut
    .deselectedHeaderBlocks = 1,             // the header block is not programmed
    .tailDeselect = true,                    // nor the blocks after the blank ranges
};
}  // namespace

BBMgr_H4XX_UBIFS::BBMgr_H4XX_UBIFS(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_UbiImage(BBM_SCHEME_CTOR_ARGS, kConfig) {}

BadBlockMgr* BBMgr_H4XX_UBIFS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_H4XX_UBIFS>(params, 0);
}

BB_SCHEME_REGISTER("H4XX UBIFS Style", "BBMgr_H4XX_UBIFS", 260, BBMgr_H4XX_UBIFS::Construct);
