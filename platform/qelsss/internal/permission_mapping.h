#pragma once
// The records server's permission list turned into item access-control
// entries (README.md gives the table).
#include <optional>
#include <string>
#include <vector>

#include "platform/gx/gx_access_control_dvx.h"

namespace qelsss {

// The library-server qualifier between a server name and a group name.
inline constexpr char kQualifier[] = "::@%@::";
// The records server's group of every user.
inline constexpr char kEveryoneGroup[] = "DVXPUBLC";

// Item rights of a records-server action mask.
long rightsOfMask(long mask);

// Adds the entries of one permission-list document (`<List><Item UsrGrpNm=
// FlPlnCmpntActnMsk=.../>...</List>`) to `entries`, for content-management
// server `libServer`: groups qualified with another server are left out.
// False (entries unchanged) when the text is not such a document or an
// entry lacks either attribute.
bool addPermissionList(const std::string& xml, const std::string& libServer, std::vector<GxAclEntryDVX>& entries);

// The entries in the store's form: one per principal (rights merged), none
// without rights, ordered by kind and principal (letter case ignored). When
// nothing is left, one entry for everyone without rights, so that the item
// stays closed to all but administrators.
std::vector<GxAclEntryDVX> normalized(const std::vector<GxAclEntryDVX>& entries);

}  // namespace qelsss
