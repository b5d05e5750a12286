/*
 * Builds and runs the modal record profile dialog over a ProfileModel. ProfileDialog sizes an
 * in-memory template to the largest attribute count of any record type, shows it with
 * DialogBoxIndirectParamA, and lets a static procedure route each message to the instance.
 * Choosing a type refills the field slots, hands the fields to the profile callback and relists
 * the folders open to that type; path_ and chosen_ drive the folder list, the Up button and the
 * location line. OK checks the fields, the placement and the links before filling the
 * ProfileResult.
 */
#include "platform/qelgui/internal/profile_dialog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "platform/qelgui/internal/texts.h"
#include "platform/resource/QELResource.h"
#include "platform/ui/templates.h"
#include "platform/win32/dynload.h"

namespace qelgui {
namespace {

// Measures first with a null buffer, then formats into a string of that length plus room for the
// terminator. The second pass uses its own va_list copy because the first one was consumed. A
// negative count gives "".
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  va_end(args);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

// Reads a control's text with one extra byte for the terminator, then trims to the count actually
// copied. A missing control yields "".
std::string itemText(HWND h, int id) {
  const int length = GetWindowTextLengthA(GetDlgItem(h, id));
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  const UINT n = GetDlgItemTextA(h, id, text.data(), static_cast<int>(text.size()));
  text.resize(n);
  return text;
}

// "YYYY-MM-DD" or "YYYY-MM-DDThh:mm:ss", a day that exists.
bool isDate(const std::string& v) {
  // The shape is checked first: '-' at positions 4 and 7, 'T' at 10, ':' at 13 and 16, and digits
  // everywhere else. So std::stoi below only ever parses digits.
  if (v.size() != 10 && v.size() != 19) return false;
  for (size_t i = 0; i < v.size(); ++i) {
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0' ? (v[i] < '0' || v[i] > '9') : v[i] != expected) return false;
  }
  auto number = [&](size_t from, size_t count) { return std::stoi(v.substr(from, count)); };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // Gregorian leap rule. For year 1900, 1900 % 100 == 0 and 1900 % 400 == 300, so February keeps
  // 28 days; for 2000 it gets 29.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  // The date-only form stops here. The long form also needs hour < 24 and minute and second < 60.
  return v.size() == 10 || (number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60);
}

bool isWholeNumber(const std::string& v) {
  // An optional '-' must be followed by at least one digit, so both "" and "-" fail. The
  // 19-character cap counts the sign.
  size_t i = (!v.empty() && v[0] == '-') ? 1 : 0;
  if (i == v.size()) return false;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return false;
  }
  return v.size() <= 19;
}

// Geometry in dialog units.
constexpr short kWidth = 316;
// 16: two terminal lines per row of fields.
constexpr short kRowPitch = 16;
constexpr short kAttrTop = 92;

struct Layout {
  int slots;
  int rows;
  short statusY, linksY, buttonsY, height;
};

// For 5 slots: rows = 3, group height = 14 + 3 * 16 = 62, statusY = 92 + 62 + 2 = 156, linksY =
// 168, buttonsY = 222 and height = 242. A count of 0 still gets one slot.
Layout layoutFor(int slots) {
  Layout l;
  l.slots = std::max(slots, 1);
  l.rows = (l.slots + 1) / 2;
  const short groupHeight = static_cast<short>(14 + l.rows * kRowPitch);
  l.statusY = static_cast<short>(kAttrTop + groupHeight + 2);
  l.linksY = static_cast<short>(l.statusY + 12);
  l.buttonsY = static_cast<short>(l.linksY + 54);
  l.height = static_cast<short>(l.buttonsY + 20);
  return l;
}

// Slots go two per row: even slots at x 12 and odd ones at x 162, each a 58-wide label followed by
// an 84-wide edit. For example, slot 3 lies at y 92 + 11 + 1 * 16 = 119. Label and edit ids are
// kFieldLabel + i and kField + i.
qelui::DialogTemplate buildTemplate(const Texts& t, const std::string& title, int slots) {
  using namespace qelui;
  const Layout l = layoutFor(slots);
  DialogTemplate d;
  d.id = kProfileDialogId;
  d.caption = title;
  d.cx = kWidth;
  d.cy = l.height;
  auto& c = d.controls;
  c.push_back(LText(kTypeLabel, t.dlgType, 6, 8, 64, 8));
  c.push_back(ComboBox(kType, 74, 6, 236, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP));
  c.push_back(LText(kLocationLabel, t.dlgLocation, 6, 22, 64, 8));
  c.push_back(EditText(kLocation, 74, 20, 236, 12, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP));
  c.push_back(LText(kFoldersLabel, t.dlgFolders, 6, 36, 200, 8));
  c.push_back(ListBox(kFolders, 6, 46, 252, 40, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP));
  c.push_back(PushButton(kUp, t.dlgUp, 264, 46, 46, 14));
  c.push_back(GroupBox(kAttributes, t.dlgAttributes, 6, kAttrTop, 304, static_cast<short>(14 + l.rows * kRowPitch)));
  for (int i = 0; i < l.slots; ++i) {
    const short x = (i % 2 == 0) ? 12 : 162;
    const short y = static_cast<short>(kAttrTop + 11 + (i / 2) * kRowPitch);
    c.push_back(LText(kFieldLabel + i, "", x, static_cast<short>(y + 2), 58, 8));
    c.push_back(EditText(kField + i, static_cast<short>(x + 60), y, 84, 11, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP));
  }
  c.push_back(LText(kStatus, "", 6, l.statusY, 304, 8));
  c.push_back(GroupBox(kLinksGroup, t.dlgLinks, 6, l.linksY, 304, 50));
  c.push_back(LText(kViewLabel, t.dlgView, 12, static_cast<short>(l.linksY + 11), 26, 8));
  c.push_back(ComboBox(kView, 40, static_cast<short>(l.linksY + 11), 96, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP));
  c.push_back(LText(kTargetLabel, t.dlgTarget, 142, static_cast<short>(l.linksY + 11), 40, 8));
  c.push_back(EditText(kTarget, 184, static_cast<short>(l.linksY + 11), 36, 11, ES_NUMBER | WS_BORDER | WS_TABSTOP));
  c.push_back(PushButton(kAdd, t.dlgAdd, 224, static_cast<short>(l.linksY + 10), 40, 13));
  c.push_back(PushButton(kRemove, t.dlgRemove, 268, static_cast<short>(l.linksY + 10), 40, 13));
  c.push_back(ListBox(kLinks, 12, static_cast<short>(l.linksY + 26), 296, 16, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP));
  c.push_back(DefPushButton(IDOK, t.dlgOk, 196, l.buttonsY, 54, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP));
  c.push_back(PushButton(IDCANCEL, t.dlgCancel, 256, l.buttonsY, 54, 14));
  return d;
}

class ProfileDialog {
 public:
  ProfileDialog(ProfileModel& model, const ProfileRequest& request, ProfileResult& result)
      : model_(model), request_(request), result_(result), t_(textsFor(QELGetLang().str())) {
    // slots_ is the largest attribute count of any type, so one fixed template has a slot for each
    // column of whichever type is chosen later.
    for (const Definition& d : model_.recordTypes()) slots_ = std::max(slots_, static_cast<int>(d.attributes.size()));
  }

  INT_PTR run() {
    std::string title = t_.dlgTitle;
    if (request_.host != nullptr && *request_.host != '\0') title += std::string(" - ") + request_.host;
    const qelui::DialogTemplate tmpl = buildTemplate(t_, title, slots_);
    HMODULE self = nullptr;
    // The dialog is created from the module that holds this code. The address of runProfileDialog
    // finds that module without changing its reference count.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&runProfileDialog), &self);
    // Blocks until EndDialog and returns the code given there: IDOK, IDCANCEL, or -1 from proc.
    // this travels as lParam so that WM_INITDIALOG can register the instance.
    return DialogBoxIndirectParamA(self, &tmpl, request_.parent, &ProfileDialog::proc, reinterpret_cast<LPARAM>(this));
  }

 private:
  static INT_PTR proc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    // Maps each dialog window on this thread to its instance. Messages that arrive before
    // WM_INITDIALOG find no entry and get default handling.
    static thread_local std::map<HWND, ProfileDialog*> dialogs;
    if (message == WM_INITDIALOG) dialogs[h] = reinterpret_cast<ProfileDialog*>(lParam);
    auto it = dialogs.find(h);
    if (it == dialogs.end()) return FALSE;
    ProfileDialog* self = it->second;
    // The entry is dropped at WM_DESTROY, so a later window that gets the same handle never
    // reaches this instance, which ends with run.
    if (message == WM_DESTROY) {
      dialogs.erase(it);
      return FALSE;
    }
    // Nothing may escape into the dialog layer; a failure ends the dialog.
    try {
      return self->handle(h, message, wParam);
    } catch (...) {
      // Ending with -1 makes runProfileDialog return -1, which ZuL_ShowFPCProfile reports as a
      // failure.
      EndDialog(h, -1);
      return TRUE;
    }
  }

  INT_PTR handle(HWND h, UINT message, WPARAM wParam) {
    if (message == WM_INITDIALOG) {
      init(h);
      return TRUE;
    }
    // Every WM_COMMAND is reported as handled, even an id with no case below; all other messages
    // get default handling.
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    switch (id) {
      case kType:
        if (code == CBN_SELCHANGE) chooseType(h);
        break;
      case kFolders:
        if (code == LBN_SELCHANGE) selectFolder(h);
        // A single click chooses a folder without opening it; a double click opens it as well.
        if (code == LBN_DBLCLK) openFolder(h);
        break;
      case kUp:
        if (code == BN_CLICKED) up(h);
        break;
      case kAdd:
        if (code == BN_CLICKED) addLink(h);
        break;
      case kRemove:
        if (code == BN_CLICKED) removeLink(h);
        break;
      case IDOK:
        if (code == BN_CLICKED) ok(h);
        break;
      case IDCANCEL:
        if (code == BN_CLICKED) EndDialog(h, IDCANCEL);
        break;
      default:
        break;
    }
    return TRUE;
  }

  void init(HWND h) {
    SetForegroundWindow(h);
    const auto& types = model_.recordTypes();
    size_t initial = 0;
    for (size_t i = 0; i < types.size(); ++i) {
      SendDlgItemMessageA(h, kType, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(types[i].name.c_str()));
      // The combo lists types in model order, so combo index i means recordTypes()[i]. If no id
      // matches the proposal, initial stays 0 and the first type is shown.
      if (types[i].id == request_.proposedType) initial = i;
    }
    SendDlgItemMessageA(h, kType, CB_SETCURSEL, initial, 0);

    for (const LinkView& v : model_.linkViews()) {
      SendDlgItemMessageA(h, kView, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(viewLabel(v.viewId)));
    }
    // With no link views the whole link row is disabled, since no link could be made.
    if (model_.linkViews().empty()) {
      for (int id : {kView, kTarget, kAdd, kRemove, kLinks}) EnableWindow(GetDlgItem(h, id), FALSE);
    } else {
      SendDlgItemMessageA(h, kView, CB_SETCURSEL, 0, 0);
    }

    // The chain runs root first. chosen_ takes the whole chain and path_ drops its last folder, so
    // the list opens at the default folder's parent with that folder selected. A failed lookup
    // leaves no proposal.
    if (std::optional<long> folder = model_.defaultFolder()) {
      std::vector<Folder> chain;
      std::string ignored;
      if (model_.folderPath(*folder, chain, ignored)) {
        chosen_ = chain;
        chain.pop_back();
        path_ = chain;
      }
    }
    // type_ must be set before applyType, which reads it. Passing no values starts every field
    // blank, for the callback to fill.
    type_ = &types[initial];
    applyType(h, {});
    // A default folder where this type cannot go is no proposal.
    if (!chosen_.empty() && std::none_of(children_.begin(), children_.end(),
                                         [&](const Folder& f) { return f.id == chosen_.back().id; })) {
      chosen_.clear();
      path_.clear();
      // An empty path_ means the root, so the folders are listed again from there without a
      // selection.
      refreshFolders(h);
    }
  }

  // Returns "" for a view id that is not in the model; otherwise the label comes from t_.
  const char* viewLabel(long viewId) const {
    for (const LinkView& v : model_.linkViews()) {
      if (v.viewId != viewId) continue;
      switch (v.kind) {
        case LinkKind::Version: return t_.linkVersion;
        case LinkKind::Supersede: return t_.linkSupersede;
        case LinkKind::CrossReference: return t_.linkCrossRef;
      }
    }
    return "";
  }

  // The values of the fields shown now, by column.
  std::map<std::string, std::string> fieldValues(HWND h) const {
    std::map<std::string, std::string> values;
    // Slot i holds attribute i of type_. So this must run while type_ still names the type whose
    // fields are on screen.
    for (size_t i = 0; i < type_->attributes.size(); ++i) {
      values[type_->attributes[i].column] = itemText(h, kField + static_cast<int>(i));
    }
    return values;
  }

  void chooseType(HWND h) {
    const LRESULT index = SendDlgItemMessageA(h, kType, CB_GETCURSEL, 0, 0);
    // A negative index means nothing is selected.
    if (index < 0 || static_cast<size_t>(index) >= model_.recordTypes().size()) return;
    const Definition* next = &model_.recordTypes()[static_cast<size_t>(index)];
    // Choosing the type already shown keeps the fields and folders as they are.
    if (next == type_) return;
    // Values typed so far stay where the new type has the same column.
    std::map<std::string, std::string> carried = fieldValues(h);
    // type_ changes only after the old fields are read, because fieldValues reads them by the old
    // type's columns.
    type_ = next;
    applyType(h, carried);
  }

  void applyType(HWND h, const std::map<std::string, std::string>& values) {
    const auto& attrs = type_->attributes;
    for (int i = 0; i < slots_; ++i) {
      const bool used = static_cast<size_t>(i) < attrs.size();
      ShowWindow(GetDlgItem(h, kFieldLabel + i), used ? SW_SHOW : SW_HIDE);
      ShowWindow(GetDlgItem(h, kField + i), used ? SW_SHOW : SW_HIDE);
      if (!used) {
        // An unused slot is emptied, so a later type that uses it starts blank unless a value is
        // carried over.
        SetDlgItemTextA(h, kField + i, "");
        continue;
      }
      const AttributeDef& a = attrs[static_cast<size_t>(i)];
      // System columns are filled by the integration when the record is filed.
      const std::string label = a.label + (a.required && !a.system ? " *" : "");
      SetDlgItemTextA(h, kFieldLabel + i, label.c_str());
      // System columns are read-only, and ok skips them when validating.
      SendDlgItemMessageA(h, kField + i, EM_SETREADONLY, a.system ? TRUE : FALSE, 0);
      // A limit of 0 lifts EM_LIMITTEXT to the control's maximum, which matches maxLength 0
      // meaning no limit.
      SendDlgItemMessageA(h, kField + i, EM_LIMITTEXT, a.maxLength > 0 ? static_cast<WPARAM>(a.maxLength) : 0, 0);
      auto v = values.find(a.column);
      SetDlgItemTextA(h, kField + i, v == values.end() ? "" : v->second.c_str());
    }
    // The callback sees the carried values. The folders are fetched again because the folders on
    // offer depend on the type.
    prefill(h);
    refreshFolders(h);
  }

  // Hands the attribute document to the profile callback; its answer
  // refreshes the fields when it completed the document.
  void prefill(HWND h) {
    SetDlgItemTextA(h, kStatus, "");
    if (request_.callback == nullptr) return;
    _bstr_t doc(ProfileModel::attributeDocument(*type_, fieldValues(h)));
    // Starts as a failure, so a throw and any non-zero answer both show the status message and
    // leave the fields as they were.
    long rc = 1;
    try {
      rc = request_.callback(request_.host != nullptr ? request_.host : "", request_.facade, doc);
    } catch (...) {
      rc = 1;
    }
    std::map<std::string, std::string> filled;
    if (rc != 0 || !ProfileModel::readAttributeDocument(doc.str(), filled)) {
      SetDlgItemTextA(h, kStatus, t_.msgPrefillFailed);
      return;
    }
    // Only columns present in the answer are overwritten; any others keep what was typed or
    // carried.
    for (size_t i = 0; i < type_->attributes.size(); ++i) {
      auto v = filled.find(type_->attributes[i].column);
      if (v != filled.end()) SetDlgItemTextA(h, kField + static_cast<int>(i), v->second.c_str());
    }
  }

  // Folder id 0 stands for the root when no folder is open.
  long currentFolder() const { return path_.empty() ? 0 : path_.back().id; }

  void refreshFolders(HWND h) {
    std::string error;
    // On a server error the list goes empty and the status line shows the error, replacing any
    // message prefill left there.
    if (!model_.childFolders(currentFolder(), type_->id, children_, error)) {
      children_.clear();
      SetDlgItemTextA(h, kStatus, format(t_.msgServerFailed, error.c_str()).c_str());
    }
    SendDlgItemMessageA(h, kFolders, LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < children_.size(); ++i) {
      SendDlgItemMessageA(h, kFolders, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(children_[i].name.c_str()));
      // The chosen folder is selected again when it is among the folders just listed.
      if (!chosen_.empty() && chosen_.back().id == children_[i].id) {
        SendDlgItemMessageA(h, kFolders, LB_SETCURSEL, i, 0);
      }
    }
    EnableWindow(GetDlgItem(h, kUp), path_.empty() ? FALSE : TRUE);
    showLocation(h);
  }

  void showLocation(HWND h) {
    std::string text;
    // A chosen chain of folders A then B shows as "A / B".
    for (const Folder& f : chosen_) text += (text.empty() ? "" : " / ") + f.name;
    SetDlgItemTextA(h, kLocation, chosen_.empty() ? t_.dlgNoLocation : text.c_str());
  }

  const Folder* selectedChild(HWND h) const {
    const LRESULT index = SendDlgItemMessageA(h, kFolders, LB_GETCURSEL, 0, 0);
    // Rejects the negative value for no selection, and any index beyond the folders now listed.
    if (index < 0 || static_cast<size_t>(index) >= children_.size()) return nullptr;
    return &children_[static_cast<size_t>(index)];
  }

  void selectFolder(HWND h) {
    if (const Folder* child = selectedChild(h)) {
      // A click chooses the child, together with its ancestors, without changing which folder is
      // open.
      chosen_ = path_;
      chosen_.push_back(*child);
      showLocation(h);
    }
  }

  void openFolder(HWND h) {
    if (const Folder* child = selectedChild(h)) {
      // Opening a folder also makes it the choice, until one of its children is clicked.
      path_.push_back(*child);
      chosen_ = path_;
      refreshFolders(h);
    }
  }

  void up(HWND h) {
    if (path_.empty()) return;
    // Going up chooses the folder now open. At the root chosen_ becomes empty, so OK will ask for
    // a location again.
    path_.pop_back();
    chosen_ = path_;
    refreshFolders(h);
  }

  void warn(HWND h, const std::string& text, int focus = 0) {
    MessageBoxA(h, text.c_str(), t_.dlgTitle, MB_OK | MB_ICONWARNING);
    if (focus != 0) SetFocus(GetDlgItem(h, focus));
  }

  std::string linkText(const Link& l) const {
    // The entry reads as the view label, the target id and the target name, as filled in by
    // findTarget.
    return std::string(viewLabel(l.viewId)) + " " + std::to_string(l.targetId) + " " + l.targetName;
  }

  void showLinks(HWND h) {
    SendDlgItemMessageA(h, kLinks, LB_RESETCONTENT, 0, 0);
    for (const Link& l : links_) {
      SendDlgItemMessageA(h, kLinks, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(linkText(l).c_str()));
    }
  }

  // Says why a record of the chosen type cannot have `link`; "" when it can.
  std::string linkProblem(const Link& link) {
    // The target's definition is checked locally first, then the relationship on the server. A
    // server failure also counts as a problem, so the link is refused.
    if (!model_.isRecordDefinition(link.targetDefinition)) return format(t_.msgTargetNotRecord, link.targetId);
    bool allowed = false;
    std::string error;
    if (!model_.linkAllowed(link.viewId, type_->id, link.targetDefinition, allowed, error)) {
      return format(t_.msgServerFailed, error.c_str());
    }
    if (!allowed) return format(t_.msgNoRelationship, viewLabel(link.viewId), type_->name.c_str(), link.targetId);
    return "";
  }

  void addLink(HWND h) {
    const LRESULT view = SendDlgItemMessageA(h, kView, CB_GETCURSEL, 0, 0);
    if (view < 0 || static_cast<size_t>(view) >= model_.linkViews().size()) return;
    BOOL number = FALSE;
    // The field is read as unsigned; text that is empty or not a number, as well as 0, is refused
    // with a warning.
    const long target = static_cast<long>(GetDlgItemInt(h, kTarget, &number, FALSE));
    if (!number || target <= 0) return warn(h, t_.msgTargetId, kTarget);
    const long viewId = model_.linkViews()[static_cast<size_t>(view)].viewId;
    for (const Link& l : links_) {
      // The same target is refused twice in one view, but it may appear once under each view.
      if (l.viewId == viewId && l.targetId == target) return warn(h, t_.msgLinkTwice, kTarget);
    }
    Link link;
    std::string error;
    // findTarget fills the Link's target definition and name, which linkProblem and linkText rely
    // on.
    if (!model_.findTarget(viewId, target, link, error)) return warn(h, format(t_.msgUnknownTarget, target) + "\n" + error, kTarget);
    if (std::string problem = linkProblem(link); !problem.empty()) return warn(h, problem, kTarget);
    links_.push_back(link);
    showLinks(h);
    SetDlgItemTextA(h, kTarget, "");
  }

  void removeLink(HWND h) {
    const LRESULT index = SendDlgItemMessageA(h, kLinks, LB_GETCURSEL, 0, 0);
    if (index < 0 || static_cast<size_t>(index) >= links_.size()) return;
    // showLinks adds links_ in order, and the list index is used here as the vector position.
    links_.erase(links_.begin() + index);
    showLinks(h);
  }

  void ok(HWND h) {
    // The order is: a folder must be chosen, then every non-system field must be valid, then the
    // server must allow the placement, then each link must be allowed.
    if (chosen_.empty()) return warn(h, t_.msgChooseLocation, kFolders);
    const std::map<std::string, std::string> values = fieldValues(h);
    for (size_t i = 0; i < type_->attributes.size(); ++i) {
      const AttributeDef& a = type_->attributes[i];
      if (a.system) continue;
      // at() always finds the column, because fieldValues has a key for every attribute of type_.
      const std::string& v = values.at(a.column);
      const int field = kField + static_cast<int>(i);
      if (a.required && v.empty()) return warn(h, format(t_.msgRequired, a.label.c_str()), field);
      // Number and date formats are checked only on non-empty values, so an optional field may
      // stay blank.
      if (!v.empty() && a.type == "int" && !isWholeNumber(v)) return warn(h, format(t_.msgNotNumber, a.label.c_str()), field);
      if (!v.empty() && a.type == "date" && !isDate(v)) return warn(h, format(t_.msgNotDate, a.label.c_str()), field);
    }
    bool allowed = false;
    std::string error;
    // The list can also hold folders under which allowed folders lie, so the chosen folder itself
    // is checked against the server here.
    if (!model_.mayPlaceHere(chosen_.back().id, type_->id, allowed, error)) {
      return warn(h, std::string(t_.msgPlacementUnknown) + "\n" + error, kFolders);
    }
    if (!allowed) {
      return warn(h, format(t_.msgNotHere, type_->name.c_str(), chosen_.back().name.c_str()), kFolders);
    }
    // The type may have changed since a link was added.
    for (const Link& l : links_) {
      if (std::string problem = linkProblem(l); !problem.empty()) return warn(h, problem, kLinks);
    }
    // The result is written only when every check has passed, just before ending with IDOK.
    result_.type = type_->id;
    result_.parent = chosen_.back().id;
    result_.attributes = ProfileModel::attributeDocument(*type_, values);
    result_.links = ProfileModel::linksDocument(links_);
    EndDialog(h, IDOK);
  }

  // model_, request_ and result_ refer to the caller's objects, which runProfileDialog keeps alive
  // for the whole modal run.
  ProfileModel& model_;
  const ProfileRequest& request_;
  ProfileResult& result_;
  const Texts& t_;
  int slots_ = 0;
  // type_ points into model_.recordTypes(), so that list must not change while the dialog runs.
  const Definition* type_ = nullptr;
  std::vector<Folder> path_;      // the folder whose children are listed, root first; empty: the root
  std::vector<Folder> children_;  // listed now
  std::vector<Folder> chosen_;    // the chosen folder with its ancestors; empty: none
  std::vector<Link> links_;
};

}  // namespace

INT_PTR runProfileDialog(ProfileModel& model, const ProfileRequest& request, ProfileResult& result) {
  ProfileDialog dialog(model, request, result);
  return dialog.run();
}

}  // namespace qelgui
