#pragma once
// A dialog procedure for the dialog-layer tests that records what it is
// sent and can be given extra behaviour per test.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/templates.h"

namespace qelui::testing {

struct Probe {
  std::vector<std::string> log;  // "init", "cmd <id> <code>", "close"
  // Buttons whose BN_CLICKED ends the dialog with their id.
  std::set<int> ends = {IDOK, IDCANCEL};
  bool handleClose = false;      // WM_CLOSE ends the dialog with closeResult
  INT_PTR closeResult = 0;
  // Runs first for every message; a result >= 0 is returned as is.
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> hook;
};

inline std::map<HWND, Probe*>& probes() {
  static std::map<HWND, Probe*> p;
  return p;
}

inline INT_PTR probeProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) probes()[h] = reinterpret_cast<Probe*>(lp);
  auto it = probes().find(h);
  if (it == probes().end()) return FALSE;
  Probe* p = it->second;
  if (msg == WM_DESTROY) probes().erase(it);
  if (p->hook) {
    INT_PTR r = p->hook(h, msg, wp, lp);
    if (r >= 0) return r;
  }
  switch (msg) {
    case WM_INITDIALOG:
      p->log.push_back("init");
      return TRUE;
    case WM_COMMAND:
      p->log.push_back("cmd " + std::to_string(LOWORD(wp)) + " " + std::to_string(HIWORD(wp)));
      if (HIWORD(wp) == BN_CLICKED && p->ends.count(LOWORD(wp))) EndDialog(h, LOWORD(wp));
      return TRUE;
    case WM_CLOSE:
      if (!p->handleClose) return FALSE;
      p->log.push_back("close");
      EndDialog(h, p->closeResult);
      return TRUE;
    default:
      return FALSE;
  }
}

// Dialog 200 of the calling module: every kind of control.
//   100 label, 101 digits-only edit, 102 edit, 103 password edit,
//   104 read-only edit, 105 disabled edit, 106 sorted drop-down list,
//   107 notifying list box, 110 group box, 111..113 radio group (113 without
//   tab stop), 120..121 second radio group, 130 check box,
//   1 OK (default), 2 Cancel, 11 Apply.
inline DialogTemplate probeTemplate(int id = 200) {
  DialogTemplate t;
  t.id = id;
  t.caption = "Probe";
  t.cx = 200;
  t.cy = 160;
  t.controls = {
      LText(100, "Name:", 4, 4, 40, 10),
      EditText(101, 50, 4, 60, 12, ES_NUMBER | WS_BORDER | WS_TABSTOP),
      EditText(102, 50, 18, 60, 12),
      EditText(103, 50, 32, 60, 12, ES_PASSWORD | WS_BORDER | WS_TABSTOP),
      EditText(104, 50, 46, 60, 12, ES_READONLY | WS_BORDER | WS_TABSTOP),
      EditText(105, 50, 60, 60, 12, WS_DISABLED | WS_BORDER | WS_TABSTOP),
      ComboBox(106, 120, 4, 70, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
      ListBox(107, 120, 20, 70, 40),
      GroupBox(110, "Choice", 4, 76, 100, 50),
      AutoRadioButton(111, "One", 8, 86, 80, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
      AutoRadioButton(112, "Two", 8, 98, 80, 10, BS_AUTORADIOBUTTON),
      AutoRadioButton(113, "Three", 8, 110, 80, 10, BS_AUTORADIOBUTTON),
      AutoRadioButton(120, "Left", 120, 86, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
      AutoRadioButton(121, "Right", 120, 98, 60, 10, BS_AUTORADIOBUTTON),
      AutoCheckBox(130, "Remember", 120, 112, 60, 10, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP),
      DefPushButton(IDOK, "OK", 20, 140, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
      PushButton(IDCANCEL, "Cancel", 80, 140, 50, 14),
      PushButton(11, "Apply", 140, 140, 50, 14),
  };
  return t;
}

}  // namespace qelui::testing
