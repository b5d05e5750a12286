#pragma once
// A backend that acts as a user from a script: for tests (the C++ API
// below) and automation (QELUI=script:<file>, format in platform/ui/README.md).
//
// A script is a list of blocks in the order the dialogs and message boxes
// open (a dialog opened from inside another comes after the outer one's
// block). A dialog block names the module and template id it expects and
// lists actions and assertions; a box block lists assertions and the answer.
//
// Failures are loud: an unexpected dialog or box, an action the manager
// finds invalid (unknown, hidden or disabled control, grayed menu command),
// a failed assertion, a dialog still open when its steps are done, or an
// answer that does nothing. Each is recorded, written to standard error,
// and ends the current dialog with -1 (a box with 0); after the first one
// every later dialog ends with -1 at once, so nothing waits.
//
// The transcript lists, in order, each dialog opened and ended (with its
// result) and each box (caption, text, flags, answer). It never holds typed
// text; password edits show masked to the script and its assertions.
//
// Thread-safe; building a script while dialogs run is not supported.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "shared/env/env.h"

namespace qelui {

class QELUI_API ScriptBackend : public Backend {
 public:
  ScriptBackend();
  ~ScriptBackend() override;

  // Parses a script text (the file format) and appends its blocks. Returns
  // "" or the first error ("line N: ...").
  std::string parse(const std::string& text);

  // ---- building: each call adds to the block begun last ----
  ScriptBackend& dialog(const std::string& module, int templateId);
  ScriptBackend& box();

  // Dialog actions. Controls are named by id; list entries by their text
  // (compared without ASCII case) or by index.
  ScriptBackend& type(int id, const std::string& text);
  // Types the value of a setting (through the environment seam), so a
  // secret never sits in a script. A missing setting is a failure.
  ScriptBackend& typeSetting(int id, const std::string& settingName);
  ScriptBackend& key(Key key);
  ScriptBackend& enter() { return key(Key::Enter); }
  ScriptBackend& escape() { return key(Key::Escape); }
  ScriptBackend& closeBox();  // the dialog's close box (WM_CLOSE)
  ScriptBackend& click(int id);
  // Clicks a radio button or check box and asserts that it is checked then.
  ScriptBackend& check(int id);
  ScriptBackend& select(int id, const std::string& entry);
  ScriptBackend& selectIndex(int id, int index);
  ScriptBackend& doubleClick(int id, const std::string& entry);
  ScriptBackend& focus(int id);
  ScriptBackend& menu(UINT command);

  // Dialog assertions, on the state at that point of the script.
  ScriptBackend& expectText(int id, const std::string& text);
  ScriptBackend& expectTitle(const std::string& title);
  ScriptBackend& expectEnabled(int id, bool enabled = true);
  ScriptBackend& expectVisible(int id, bool visible = true);
  ScriptBackend& expectChecked(int id, bool checked = true);
  ScriptBackend& expectItems(int id, const std::vector<std::string>& items);
  // "" expects no selection.
  ScriptBackend& expectSelection(int id, const std::string& entry);
  // 0 expects no control to have the focus.
  ScriptBackend& expectFocus(int id);
  ScriptBackend& expectMenu(UINT command, bool enabled, bool checked = false);

  // Box assertions and the answer (a button id, or Enter / Escape / close).
  // A box block without an answer is answered with Enter.
  ScriptBackend& expectBoxText(const std::string& text);
  ScriptBackend& expectCaption(const std::string& caption);
  ScriptBackend& expectFlags(UINT flags);
  ScriptBackend& answer(int buttonId);
  ScriptBackend& answerKey(Key key);
  ScriptBackend& answerClose();

  // ---- results ----
  std::vector<std::string> transcript() const;
  std::vector<std::string> failures() const;
  // Records a failure for each block or step not used, and returns all
  // failures (empty: the script ran as written).
  std::vector<std::string> finish();

  // Backend
  bool openDialog(const DialogState& dialog) override;
  Action nextAction(const DialogState& dialog) override;
  void actionDone(const DialogState& dialog, const Action& action, const ActionResult& result) override;
  void closeDialog(const DialogState& dialog, INT_PTR result) override;
  Action nextBoxAction(const MessageBoxState& box) override;
  void closeBox(const MessageBoxState& box, int result) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes `backend` the dialog backend of the process until destroyed, through
// the environment seam (an EnvWrapper over the env current at construction).
class QELUI_API ScopedBackend : public qel::EnvWrapper {
 public:
  // REQUIRES: backend alive until this object is destroyed.
  explicit ScopedBackend(Backend* backend);
  ~ScopedBackend() override;
  Backend* uiBackend() override { return backend_; }

 private:
  Backend* backend_;
  std::unique_ptr<qel::ScopedEnv> scope_;
};

}  // namespace qelui
