#pragma once
// The working user's records-server identity as the logon builds it: the
// user key and the group list. Shared by TaVNlogon and TaVNshowRecords.
// Internal to the library; nothing here is exported.
#include <string>

#include "platform/gx/gxbase.h"
#include "utilities/QELUtilities.h"

namespace qelutil {

// Qualifies a content-management name with its library server.
constexpr const char* kQualifier = "::@%@::";

// "<LibSer>::@%@::<userId>".
std::string userKeyFor(const TaVNcfgInfo_t& info, const GxString& userId);

// The groups of `userId`, as the group list the records server takes:
// "<List>" + one <Item XtGrpID="<LibSer>::@%@::<group>"/> per group + "</List>".
// Looked up through a connection of its own as "qeladmin" (QELPwd) on the
// server of `datastore`, since the working user may not list groups; when
// that logon fails, traces level 1 "Unable to logon as qeladmin: %s" under
// `function` and answers the empty list. May throw GxException (reading the
// datastore's name) and std::bad_alloc.
std::string groupListFor(GxDatastoreDVX* datastore, const TaVNcfgInfo_t& info, const GxString& userId,
                         const char* function);

}  // namespace qelutil
