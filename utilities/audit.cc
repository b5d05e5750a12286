// Audit entries on the records server for a list of records.
#include "hlnclient/HLNinterfaces.h"
#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/QELUtilities.h"

namespace {

constexpr const char* kModule = "QELUtilities";
constexpr const char* kFunction = "TaVNaudit";

// The one action the system audits, its event code on the records server
// and the id of its entry text.
constexpr int kAccessAction = 3;
constexpr long kAccessEvent = 64;
constexpr unsigned kAccessText = 1300;

}  // namespace

int TaVNaudit(QELsession& session, int count, long* ids, int action) {
  TaVNOutputTrace(3, kModule, kFunction, "Begins");
  if (count < 1) return -1;
  if (ids == nullptr) {
    TaVNOutputTrace(1, kModule, kFunction, "Invalid input");
    return -1;
  }
  if (session.m_pHLN == nullptr) {
    TaVNOutputTrace(1, kModule, kFunction, "NULL QELsession");
    return -1;
  }
  for (int i = 0; i < count; ++i) {
    try {
      const _bstr_t text(QELLoadString(kAccessText));
      // Checked per record so that nothing is written for a wrong action.
      if (action != kAccessAction) {
        TaVNOutputTrace(1, kModule, kFunction, "Invalid audit action");
        return -1;
      }
      session.m_pHLN->addAuditEntry(ids[i], kAccessEvent, text);
    } catch (...) {
      TaVNOutputTrace(1, kModule, kFunction, "Failed to create audit entry for record %ld", ids[i]);
      return -1;
    }
  }
  TaVNOutputTrace(3, kModule, kFunction, "Ends");
  return 0;
}
