// Deletion of a record through a records-server administrator login of its
// own, independent of any session.
#include <memory>

#include "hlnclient/HLNinterfaces.h"
#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/QELUtilities.h"

namespace {

// Option bits of deleteFilePlanComponent: the subtree and the links too.
constexpr int kDeleteWithSubtreeAndLinks = 3;

}  // namespace

int TaVNforceUnregister(GxDatastoreDVX* datastore, long id) {
  TaVNcfgInfo_t info;
  if (GetTaVNcfgInfo(datastore, info) != 0) {
    TaVNOutputTrace(1, "QELUtilities", "TaVNforceUnregister", "Failed at GetTaVNcfgInfo");
    return -1;
  }
  std::unique_ptr<HLNinterfaces> hln;
  bool logoutSent = false;
  try {
    hln = std::make_unique<HLNinterfaces>();
    hln->initialize(CString(info.ZulSURL.c_str()));
    hln->integrationLogin(_bstr_t("administrator"), _bstr_t(info.ZulPwd.c_str()),
                          _bstr_t(info.ZulDB.c_str()), _bstr_t(""), _bstr_t(QELGetLang()));
    hln->deleteFilePlanComponent(id, kDeleteWithSubtreeAndLinks);
    logoutSent = true;
    hln->logout();
    return 0;
  } catch (...) {
    // An administrator session left open on the server would outlive us
    // until it expires.
    if (hln && hln->IsLoggedIn() && !logoutSent) {
      try {
        hln->logout();
      } catch (...) {
      }
    }
    return -1;
  }
}
