// The scheme fixture is defined inline in its header (the support library is
// linked into every test program, also those without the scheme layers), so
// this unit only checks that the header stands on its own.
#include "tests/support/SchemeFixture.h"
