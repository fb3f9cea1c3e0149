// Scheme 227 "Skip_SG_BBT" in whole jobs: the image skips each socket's bad
// blocks from block 0, the SG table (header and bitmap, BBT0 and BBT1, with
// the table Hamming code) lands on the two highest good blocks of every
// socket with the rest of those blocks from the image; verify and read pass.
#include "tests/e2e/wbbt_sg_bbt.h"

using namespace sim::runner;
using namespace sgbbt;

TEST(SgBbtJob, TablesOnTheTopGoodBlocksAndTheDataSkipped) { ExpectTablesAndData(0); }
