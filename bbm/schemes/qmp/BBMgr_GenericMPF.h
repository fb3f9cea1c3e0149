// BBMgr_GenericMPF: the generic multi-partition engine ("Generic Multiple
// Partition").
//
// Up to 16 partitions, given as "QMP Partition 1 Start" to "QMP Partition 16
// Length"; partitions may come in any order, need not be contiguous, and a
// partition not in use may sit between partitions in use. The engine takes
// every block of the device out of programming, verifying and blank checking
// and then puts back exactly the data blocks Start to Start + Length - 1 of
// each partition in use, whatever flag the host had given them. Its special
// bad-block-mark list is a fixed nine-entry list (spare positions 0 and 5),
// handed to the NAND algorithm only for pages of at most 512 main-area words.
//
// Schemes that build on it derive from the class with the fourteen
// constructor arguments; an Initialize of their own calls this one first.
// The steps of Initialize are protected for subclasses that put theirs
// together differently.
#pragma once
#include "bbm/schemes/qmp/BBMgr_MPFBase.h"

class BBMgr_GenericMPF : public BBMgr_MPFBase {
public:
    static constexpr uint32_t PARTITIONS = 16;

    explicit BBMgr_GenericMPF(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Settings, range and layout checks, block flags, maps and mark list.
    void Initialize() override;
    // true for pages of at most 512 main-area words.
    bool HasSpecialBBmark() override;

protected:
    // The steps of Initialize, in order.
    void BuildLinePost();  // "Generic Multiple Partition was built on %s %s"
    void PartitionSettingsRead();
    // The Start and Start + Length range checks of the partitions in use,
    // then the layout checks: nothing has been written when one refuses.
    void LayoutCheck();
    void BlocksFlag();     // all blocks off, the data blocks back on, one update
    void MarkListBuild();  // the fixed nine-entry list, once
};
