// Records-server session: logon of a working user or the administrator, and
// logoff.
#include <memory>
#include <string>

#include "hlnclient/HLNinterfaces.h"
#include "platform/resource/QELResource.h"
#include "utilities/QELUtilities.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/export_guard.h"
#include "utilities/user_identity.h"

namespace {

using qelutil::guardAll;
using qelutil::groupListFor;
using qelutil::kModule;
using qelutil::userKeyFor;

// Initialises a new facade on `url`; null (traced under `function`) when
// that fails.
std::unique_ptr<HLNinterfaces> initializedFacade(const GxString& url, const char* function) {
  // The facade is owned by a unique_ptr from the moment it is created, so if initialize does not
  // return normally it is destroyed rather than left behind.
  return guardAll({function}, std::unique_ptr<HLNinterfaces>(), "Failed to initialize HLNinterfaces",
                  [&] {
                    auto hln = std::make_unique<HLNinterfaces>();
                    hln->initialize(CString(url.c_str()));
                    return hln;
                  });
}

}  // namespace

// A session holds no facade until a logon succeeds, and TaVNlogoff tests this pointer for null.
QELsession::QELsession() : m_pHLN(nullptr) {}

// Only the pointer is copied, so both sessions then refer to one facade. TaVNlogoff deletes that
// facade and clears only the session it is given.
QELsession& QELsession::operator=(const QELsession& other) {
  m_pHLN = other.m_pHLN;
  return *this;
}

int TaVNlogon(GxDatastoreDVX* datastore, QELsession& session) {
  TaVNOutputTrace(3, kModule, "TaVNlogon", "Begins");
  // Cleared first so that every failure path below leaves the session without a facade, which
  // TaVNlogoff then refuses with -1.
  session.m_pHLN = nullptr;
  // A connector failure here means the caller's datastore could not name its
  // user or server; anything else is memory running out while building texts.
  const int rc = guardAll({"TaVNlogon"}, -1, nullptr, [&] {
    TaVNcfgInfo_t info;
    if (GetTaVNcfgInfo(datastore, info) != 0) {
      TaVNOutputTrace(1, kModule, "TaVNlogon", "Failed at GetTaVNcfgInfo");
      return -1;
    }

    const GxString userId = datastore->getUserId();
    const std::string userKey = userKeyFor(info, userId);
    const std::string groupList = groupListFor(datastore, info, userId, "TaVNlogon");

    TaVNOutputTrace(2, kModule, "TaVNlogon", "Logging in HLN with user:  %s", userKey.c_str());
    TaVNOutputTrace(2, kModule, "TaVNlogon", "Logging in HLN with group: %s", groupList.c_str());

    std::unique_ptr<HLNinterfaces> hln = initializedFacade(info.ZulSURL, "TaVNlogon");
    if (!hln) return -1;
    // The login is guarded on its own so that its failure is traced with its own message. On that
    // path hln still owns the facade and frees it on return.
    const int login = guardAll({"TaVNlogon"}, -1, "Failed to login HLN", [&] {
      // Logs in as the datastore's user with the configured host id and host password, passing the
      // group list and the current language.
      hln->integrationHostLogin(_bstr_t(userKey), static_cast<long>(info.HostID),
                                _bstr_t(info.HostPW.c_str()), _bstr_t(info.ZulDB.c_str()),
                                _bstr_t(groupList), _bstr_t(QELGetLang()));
      return 0;
    });
    if (login != 0) return -1;
    // Ownership passes to the session only after both initialize and login have succeeded. From
    // here on, TaVNlogoff is what frees it.
    session.m_pHLN = hln.release();
    return 0;
  });
  // The "Ends" trace is written only on success.
  if (rc != 0) return rc;
  TaVNOutputTrace(3, kModule, "TaVNlogon", "Ends");
  return 0;
}

int TaVNAdminLogon(GxDatastoreDVX* datastore, QELsession& session) {
  session.m_pHLN = nullptr;
  return guardAll({"TaVNAdminLogon"}, -1, nullptr, [&] {
    TaVNcfgInfo_t info;
    if (GetTaVNcfgInfo(datastore, info) != 0) {
      TaVNOutputTrace(1, kModule, "TaVNAdminLogon", "Failed at GetTaVNcfgInfo");
      return -1;
    }
    std::unique_ptr<HLNinterfaces> hln = initializedFacade(info.ZulSURL, "TaVNAdminLogon");
    if (!hln) return -1;
    const int login = guardAll({"TaVNAdminLogon"}, -1, "Failed to login HLN", [&] {
      // The administrator logs on by fixed name with the configured ZulPwd and an empty group
      // list, instead of the host login TaVNlogon uses.
      hln->integrationLogin(_bstr_t("administrator"), _bstr_t(info.ZulPwd.c_str()),
                            _bstr_t(info.ZulDB.c_str()), _bstr_t(""), _bstr_t(QELGetLang()));
      return 0;
    });
    if (login != 0) return -1;
    session.m_pHLN = hln.release();
    return 0;
  });
}

int TaVNlogoff(QELsession& session) {
  TaVNOutputTrace(3, kModule, "TaVNlogoff", "Begins");
  // A second logoff, or a logoff after a failed logon, arrives here because both leave the pointer
  // null.
  if (session.m_pHLN == nullptr) {
    TaVNOutputTrace(1, kModule, "TaVNlogoff", "NULL QELsession");
    return -1;
  }
  // The session ends here whatever the server thinks of it.
  guardAll({"TaVNlogoff"}, 0, "Failed to logoff HLN", [&] {
    session.m_pHLN->logout();
    return 0;
  });
  // The facade is deleted even when logout failed. Nulling the pointer makes a repeated logoff
  // return -1 instead of deleting again.
  delete session.m_pHLN;
  session.m_pHLN = nullptr;
  TaVNOutputTrace(3, kModule, "TaVNlogoff", "Ends");
  return 0;
}
