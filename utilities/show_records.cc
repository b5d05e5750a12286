// TaVNshowRecords: the records in the display of libQELGui.
#include <string>

#include "platform/qelgui/QELGui.h"
#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/QELUtilities.h"
#include "utilities/export_guard.h"
#include "utilities/user_identity.h"

namespace {
constexpr const char* kFunction = "TaVNshowRecords";
}  // namespace

int TaVNshowRecords(GxDatastoreDVX* datastore, int count, long* ids) {
  // A negative count or a null id array is refused before any configuration is read. A count of
  // zero with a non-null array goes on to the display.
  if (count < 0 || ids == nullptr) return -1;
  // A connector failure here means the caller's datastore could not name its
  // user or server.
  return qelutil::guardAll({kFunction}, -1, nullptr, [&] {
    TaVNcfgInfo_t info;
    if (GetTaVNcfgInfo(datastore, info) != 0) {
      TaVNOutputTrace(1, qelutil::kModule, kFunction, "Failed at GetTaVNcfgInfo");
      return -1;
    }
    const GxString userId = datastore->getUserId();
    const std::string userKey = qelutil::userKeyFor(info, userId);
    const std::string groupList = qelutil::groupListFor(datastore, info, userId, kFunction);
    // Uses ZulURL rather than the ZulSURL that logon opens, and also passes the LibSer setting.
    const long rc = QEL_ShowHtml(info.ZulURL.c_str(), count, ids, userKey.c_str(), groupList.c_str(),
                                 info.HostPW.c_str(), info.ZulDB.c_str(), info.LibSer.c_str(),
                                 QELGetLang().GetString());
    // A display failure is only traced. The function still returns 0, so -1 means bad arguments, a
    // configuration failure, or a failed guarded block.
    if (rc != 0) TaVNOutputTrace(1, qelutil::kModule, kFunction, "QEL_ShowHtml failed, rc=%ld", rc);
    return 0;
  });
}
