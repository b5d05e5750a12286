/*
 * Builds the working user's key and group list from the library server name; looking up the groups
 * needs a separate qeladmin logon.
 */
#include "utilities/user_identity.h"

#include <memory>

#include "platform/trace/TaVNtrace.h"
#include "shared/text/text.h"
#include "utilities/export_guard.h"

namespace qelutil {

std::string userKeyFor(const TaVNcfgInfo_t& info, const GxString& userId) {
  // E.g. LibSer "LS1" and user "alice" give "LS1::@%@::alice".
  return std::string(info.LibSer.c_str()) + kQualifier + userId.c_str();
}

std::string groupListFor(GxDatastoreDVX* datastore, const TaVNcfgInfo_t& info, const GxString& userId,
                         const char* function) {
  GxString* groups = nullptr;
  int count = 0;
  {
    // This block scope ends the qeladmin connection before the list is built.
    GxDatastoreDVX admin;
    GxString errorText;
    if (DVXlogon(&admin, datastore->getDatastoreName().c_str(), "qeladmin", info.QELPwd.c_str(),
                 errorText) == -1) {
      TaVNOutputTrace(1, kModule, function, "Unable to logon as qeladmin: %s", errorText.c_str());
    } else {
      count = GetDVXgroup4user(&admin, userId.c_str(), groups);
    }
  }
  // Freed with delete[] on every exit; it stays null with count 0 when the logon fails.
  std::unique_ptr<GxString[]> owned(groups);

  // When count is 0 the result is just "<List></List>".
  std::string list = "<List>";
  for (int i = 0; i < count; ++i) {
    // A library server or group name holding a quote or an ampersand must
    // not break the group list.
    list += "<Item XtGrpID=\"";
    list += qel::xmlEscape(info.LibSer.str());
    list += kQualifier;
    list += qel::xmlEscape(groups[i].str());
    list += "\"/>";
  }
  list += "</List>";
  return list;
}

}  // namespace qelutil
