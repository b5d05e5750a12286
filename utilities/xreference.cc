// Cross-references: other records added as targets of a record in the
// cross-reference view.
#include <cstdlib>
#include <string>

#include "hlnclient/HLNinterfaces.h"
#include "platform/trace/TaVNtrace.h"
#include "shared/wire/list_builder.h"
#include "utilities/QELUtilities.h"

namespace {

constexpr const char* kModule = "QELUtilities";
constexpr const char* kFunction = "TaVNxReference";

}  // namespace

// Returns 0 when the targets are added and -1 after tracing any failure; targets must hold count
// ids.
int TaVNxReference(QELsession& session, long id, int count, long* targets) {
  TaVNOutputTrace(3, kModule, kFunction, "Begins");
  if (count < 1 || targets == nullptr) {
    TaVNOutputTrace(1, kModule, kFunction, "Invalid input");
    return -1;
  }
  if (session.m_pHLN == nullptr) {
    TaVNOutputTrace(1, kModule, kFunction, "NULL QELsession");
    return -1;
  }
  try {
    CString text;
    try {
      // Its own try block gives a failed config lookup a distinct trace.
      text = session.m_pHLN->getEngineConfigValue(_bstr_t("NXCrsRefViewID"), 0);
    } catch (...) {
      TaVNOutputTrace(1, kModule, kFunction, "Unable to get NXCrsRefViewID");
      return -1;
    }
    // atol yields 0 for non-numeric text, so the check below rejects such a value too.
    const long viewId = std::atol(text.GetString());
    if (viewId <= 0) {
      TaVNOutputTrace(1, kModule, kFunction, "Invalid NXCrsRefViewID");
      return -1;
    }
    TaVNOutputTrace(2, kModule, kFunction, "Cross-Reference View ID is %ld", viewId);

    // One document however many targets, so the links are added all or
    // nothing in one call.
    hollin_wire::ListBuilder doc;
    // Each target becomes one item sharing the view id, e.g. targets {5, 9} with view 7 give two
    // items, both with FlPlnViewID 7.
    for (int i = 0; i < count; ++i) {
      pugi::xml_node item = doc.item();
      hollin_wire::setAttr(item, "FlPlnCmpntID", targets[i]);
      hollin_wire::setAttr(item, "FlPlnViewID", viewId);
    }
    session.m_pHLN->addTarget(id, _bstr_t(doc.lines("\n").c_str()));
  } catch (...) {
    // Catches exceptions from building the document as well as from addTarget.
    TaVNOutputTrace(1, kModule, kFunction, "Failed to invoke HLN call");
    return -1;
  }
  TaVNOutputTrace(3, kModule, kFunction, "Ends");
  return 0;
}
