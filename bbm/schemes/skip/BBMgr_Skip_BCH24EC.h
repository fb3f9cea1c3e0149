// BBMgr_Skip_BCH24EC: the skip engine under its own class; it adds nothing
// (the spare area is programmed as the image holds it).
#pragma once
#include "bbm/schemes/skip/BBMgr_Skip.h"

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_BCH24EC() override;
};
