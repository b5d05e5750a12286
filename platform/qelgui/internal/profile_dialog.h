#pragma once
// The record profile dialog: a template built at run time for the record
// types the server has (one field slot per attribute column of the widest
// type), run modally on platform/ui. Module "QELGui", template 200; the
// control ids below are what scripts drive.
#include <string>

#include "platform/qelgui/QELGui.h"
#include "platform/qelgui/internal/profile_model.h"

namespace qelgui {

constexpr int kProfileDialogId = 200;

enum ProfileControl : int {
  kTypeLabel = 1000,
  kType = 1001,         // drop-down list of the record types
  kLocationLabel = 1002,
  kLocation = 1003,     // read-only: the chosen folder's path
  kFoldersLabel = 1004,
  kFolders = 1005,      // the folders where one is: select = choose, double-click = open
  kUp = 1006,           // to the folder above
  kAttributes = 1007,   // group box
  kStatus = 1008,       // a note on the attributes (pre-filling failed)
  kLinksGroup = 1009,
  kViewLabel = 1010,
  kView = 1011,         // drop-down list of the link kinds
  kTargetLabel = 1012,
  kTarget = 1013,       // digits: the record to link to
  kAdd = 1014,
  kRemove = 1015,
  kLinks = 1016,        // the links chosen
  kFieldLabel = 1100,   // + column position in the record type
  kField = 1200,        // + column position in the record type
};

struct ProfileRequest {
  const char* host = nullptr;
  HLNinterfaces* facade = nullptr;
  HWND parent = nullptr;
  ZuLProfileCallback callback = nullptr;
  long proposedType = 0;
};

struct ProfileResult {
  long type = 0;
  long parent = 0;
  std::string attributes;
  std::string links;
};

// Runs the dialog over a loaded model. IDOK with `result` filled, IDCANCEL,
// or -1 when no backend could show it.
INT_PTR runProfileDialog(ProfileModel& model, const ProfileRequest& request, ProfileResult& result);

}  // namespace qelgui
