// What a composite scheme needs to build other registered schemes as its
// inner schemes: the construction record of its own geometry (to hand on,
// changed where an inner scheme sees a window of the device), and the build
// of the scheme registered under an id through the registry.
#pragma once
#include "bbm/BadBlockMgr.h"

// The thirteen record fields from the scheme's own members.
BadBlockMgr::BB_SCHEME_PARAMS BBSchemeParamsOf(const BadBlockMgr& scheme);

// The scheme registered under id, built with the record. Posts "Bad blocking
// scheme = <name>" to the event log. Errors (553, naming `file`): no scheme
// of that id, "Unsupported  ID=0x<id in upper-case hexadecimal>"; one whose
// name or construct function cannot be asked, "Error, BBM not contructed".
BadBlockMgr* BBInnerSchemeConstruct(BadBlockMgr::BB_SCHEME_PARAMS* params, int id,
                                    const char* file);
