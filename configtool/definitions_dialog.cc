// The records-server definitions dialog 105: the five engine configuration
// values that tie records to content-management items.
#include "configtool/config_tool.h"
#include "configtool/internal/dialog_util.h"
#include "configtool/records_connection.h"
#include "configtool/resource_ids.h"

using qelconfig::itemText;
using qelconfig::setLabel;
using qelconfig::text;
using qelconfig::trace;

namespace {

// Trace tag for every line this dialog writes.
constexpr const char* kInfo = "eRInfoDlgProc";

// One engine configuration value: its key, its edit box, the global that mirrors it, and its trace
// texts. The value and saved texts are printf formats that take the value.
struct Definition {
  const char* key;
  int box;
  CString* member;
  const char* calling;
  const char* value;
  const char* failure;
  const char* saved;
};

// In the order they are read and written.
const Definition kDefinitions[] = {
    {"NXDocumentID", IDC_DEF_DOCUMENT, &g_strNXDocId, "calling pHLNConn->getEngineConfigValue(NXDocumentID)...",
     "NX document ID = %s", "Could not get NX document ID from HLN server.", "g_strNXDocId = %s"},
    {"NXEmailID", IDC_DEF_EMAIL, &g_strNXEmailId, "calling pHLNConn->getEngineConfigValue(NXEmailID)...",
     "NX email ID = %s", "Could not get NX email ID from HLN server.", "g_strNXEmailId = %s"},
    {"NXSprsdViewID", IDC_DEF_SUPERSEDES, &g_strNXSprsdViewId,
     "calling pHLNConn->getEngineConfigValue(NXSprsdViewID)...", "NX supersede view ID = %s",
     "Could not get NX supersede view ID from HLN server.", "g_strNXSprsdViewId = %s"},
    {"NXCrsRefViewID", IDC_DEF_CROSSREF, &g_strNXCrsRefViewId,
     "calling pHLNConn->getEngineConfigValue(NXCrsRefViewID)...", "NX cross-reference view ID = %s",
     "Could not get NX cross-reference view ID from HLN server.", "g_strNXCrsRefViewId = %s"},
    {"NXVersionViewID", IDC_DEF_VERSIONS, &g_strNXVersionViewId,
     "calling pHLNConn->getEngineConfigValue(NXVersionViewID)...", "NX version view ID = %s",
     "Could not get NX version view ID from HLN server.", "g_strNXVersionViewId = %s"},
};

HLNinterfaces& connection() {
  // Throws the same const char* type as the facade, so the same handlers catch it. Because it runs
  // inside each call's lambda, a missing connection fails every value separately.
  if (pHLNConn == nullptr) throw "HLNinterfaces has not been logged in";
  return *pHLNConn;
}

void initDefinitions(HWND dialog) {
  trace(3, kInfo, "init.");
  setLabel(dialog, IDC_DEF_DOCUMENT_LABEL, 1127);
  setLabel(dialog, IDC_DEF_EMAIL_LABEL, 1128);
  setLabel(dialog, IDC_DEF_CROSSREF_LABEL, 1129);
  setLabel(dialog, IDC_DEF_SUPERSEDES_LABEL, 1130);
  setLabel(dialog, IDC_DEF_VERSIONS_LABEL, 1131);
  setLabel(dialog, IDOK, 1004);
  setLabel(dialog, IDCANCEL, 1002);
  SetWindowTextA(dialog, (text(1116) + " - " + text(1122)).c_str());
  for (const Definition& d : kDefinitions) {
    trace(3, kInfo, "%s", d.calling);
    // Each value is read on its own: a failure leaves that global and its box unchanged, and the
    // next key is still read.
    try {
      *d.member = withRecordsSession([&] { return connection().getEngineConfigValue(_bstr_t(d.key), 0); });
      trace(2, kInfo, d.value, d.member->GetString());
      SetDlgItemTextA(dialog, d.box, d.member->GetString());
    } catch (const char* message) {
      trace(2, kInfo, "%s", d.failure);
      trace(2, kInfo, "error string = %s", message);
    }
  }
  trace(3, kInfo, "end init.");
}

void saveDefinitions(HWND dialog) {
  trace(3, kInfo, "hit OK.");
  trace(3, kInfo, "grab values from controls.");
  // All five globals take the typed values before any write. After a refused write, they therefore
  // hold what was typed, not what the server kept.
  for (const Definition& d : kDefinitions) *d.member = itemText(dialog, d.box);
  for (const Definition& d : kDefinitions) trace(3, kInfo, d.saved, d.member->GetString());
  trace(3, kInfo, "calling pHLNConn->setEngineConfigValue() for each value.");
  INT_PTR result = 1;
  try {
    // Writes in table order. The first refusal skips the rest, while earlier writes stay on the
    // server.
    for (const Definition& d : kDefinitions) {
      withRecordsSession(
          [&] { connection().setEngineConfigValue(_bstr_t(d.key), 0, _bstr_t(d.member->GetString())); });
    }
  } catch (const char* message) {
    trace(1, kInfo, "exception thrown while trying to set engine config values");
    trace(1, kInfo, "error string = %s", message);
    // A refused write is a failed section, not a completed one.
    result = -1;
  }
  // Ends with 1 after all writes succeed, or -1 after a refusal, as the tool's dialog contract
  // expects.
  EndDialog(dialog, result);
  trace(3, kInfo, "end OK.");
}

}  // namespace

INT_PTR eRInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  return qelconfig::okCancelDialog(dialog, message, wParam, initDefinitions, saveDefinitions);
}
