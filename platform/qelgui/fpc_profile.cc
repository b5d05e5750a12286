// ZuL_ShowFPCProfile: the record profile dialog.
#include <string>

#include "platform/qelgui/QELGui.h"
#include "platform/qelgui/internal/profile_dialog.h"
#include "platform/qelgui/internal/profile_model.h"
#include "platform/trace/TaVNtrace.h"

namespace {

// The values 0, 1 and 2 are the result codes the header gives for the profile. Each failure is
// traced at level 1, and the success line at level 3.
constexpr const char* kModule = "QELGui";
constexpr const char* kFunction = "ZuL_ShowFPCProfile";
constexpr long kCompleted = 0;
constexpr long kCancelled = 1;
constexpr long kFailed = 2;

long showProfile(const char* host, HLNinterfaces* facade, HWND parent, ZuLProfileCallback callback, long* recordType,
                 long* parentId, _bstr_t& attributes, _bstr_t& links) {
  // Only the three pointers can be null; attributes and links are references. Nothing is written
  // to any output on this path.
  if (facade == nullptr || recordType == nullptr || parentId == nullptr) {
    TaVNOutputTrace(1, kModule, kFunction, "Invalid input");
    return kFailed;
  }
  qelgui::ProfileModel model(facade);
  std::string error;
  if (!model.load(error)) {
    TaVNOutputTrace(1, kModule, kFunction, "Unable to read the record definitions: %s", error.c_str());
    return kFailed;
  }
  // The dialog always points at one type to begin with, so a server with no record definition is
  // refused here.
  if (model.recordTypes().empty()) {
    TaVNOutputTrace(1, kModule, kFunction, "The records server has no record definition");
    return kFailed;
  }
  qelgui::ProfileRequest request;
  request.host = host;
  request.facade = facade;
  request.parent = parent;
  request.callback = callback;
  // The caller's *recordType is only a proposal going in. The dialog falls back to the first type
  // when no definition has this id.
  request.proposedType = *recordType;
  qelgui::ProfileResult result;
  const INT_PTR rc = qelgui::runProfileDialog(model, request, result);
  if (rc == IDCANCEL) return kCancelled;
  // Any other code is a failure. This includes -1, which the dialog returns when it could not be
  // created or when it ended on a caught exception.
  if (rc != IDOK) {
    TaVNOutputTrace(1, kModule, kFunction, "The dialog could not be shown (%ld)", static_cast<long>(rc));
    return kFailed;
  }
  *recordType = result.type;
  *parentId = result.parent;
  // The outputs are written only after IDOK, so a cancel or a failure leaves the caller's values
  // as they were.
  attributes = _bstr_t(result.attributes);
  links = _bstr_t(result.links);
  TaVNOutputTrace(3, kModule, kFunction, "Record type %ld in folder %ld", result.type, result.parent);
  return kCompleted;
}

}  // namespace

long ZuL_ShowFPCProfile(const char* host, HLNinterfaces* facade, HWND parent, ZuLProfileCallback callback,
                        long /*reserved1*/, long /*reserved2*/, long* recordType, long* parentId, _bstr_t& attributes,
                        _bstr_t& links) {
  // This keeps the export's promise that no exception leaves it; anything that escapes becomes
  // code 2.
  try {
    return showProfile(host, facade, parent, callback, recordType, parentId, attributes, links);
  } catch (...) {
    TaVNOutputTrace(1, kModule, kFunction, "caught a critical error!");
    return kFailed;
  }
}
