/*
 * Replays a script of expected dialogs and message boxes as a UI backend, checking what the
 * program shows and feeding it input. Blocks come from the chained builder methods or from parse,
 * and are claimed strictly in order: openDialog, or the first nextBoxAction of a box, takes the
 * next block, and nextAction or nextBoxAction then runs its assertions and returns its next action
 * step. closeDialog and closeBox report steps left over. The first failure sets a sticky flag that
 * aborts every later action and refuses later dialogs. finish reports blocks never reached or left
 * unfinished.
 */
#include "platform/ui/script_backend.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/ui/internal/backends.h"

namespace qelui {

namespace {

// Act steps carry a ready Action; the other kinds are resolved at replay time against the live
// dialog or box, or are assertions that yield no action. BoxText through Answer are accepted only
// in box blocks, every other kind only in dialog blocks.
enum class StepKind {
  Act,            // `action` as it stands
  TypeSetting,    // type the value of setting `text` into `id`
  SelectText,     // select entry `text` of `id`
  DblClickText,   // double-click entry `text` of `id`
  Check,          // click `id`, then expect it checked
  ExpectText, ExpectTitle, ExpectEnabled, ExpectVisible, ExpectChecked, ExpectItems, ExpectSelection,
  ExpectFocus, ExpectMenu,
  BoxText, BoxCaption, BoxFlags, Answer,
};

// Which fields matter depends on kind: id names the control, text holds expected text, a setting
// name or an entry, flag the expected enabled, visible or checked state, flag2 the expected
// checked state of a menu command, and number a menu command or box flags.
struct Step {
  StepKind kind = StepKind::Act;
  Action action;
  int id = 0;
  std::string text;
  std::vector<std::string> items;
  bool flag = true;
  bool flag2 = false;
  UINT number = 0;
  std::string origin;  // "line N" of a file, "step N of <block>" when built in code
};

// next is the replay cursor into steps; used records that a dialog or box claimed the block, and
// line is the script line of its header, 0 when built in code.
struct Block {
  bool isBox = false;
  std::string module;
  int templateId = 0;
  std::vector<Step> steps;
  size_t next = 0;
  int line = 0;
  bool used = false;
};

// Escapes quotes and backslashes and writes newlines as \n, so transcript and failure lines stay
// on one line; e.g. a"b becomes "a\"b".
std::string quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// A box has no module or id to name it, so a parsed box is told apart by its header line instead.
std::string blockName(const Block& b) {
  if (b.isBox) return b.line ? "box (line " + std::to_string(b.line) + ")" : std::string("box");
  return "dialog " + b.module + " " + std::to_string(b.templateId);
}

std::string hex(UINT v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// Matches case-insensitively with strcasecmp; the first matching entry wins, and -1 means none
// matched.
int indexOfEntry(const ControlState& c, const std::string& text) {
  for (size_t i = 0; i < c.items.size(); ++i)
    if (::strcasecmp(c.items[i].c_str(), text.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

// E.g. entries a and b give ["a" "b"]; no entries give [].
std::string joinItems(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : " ") + quote(i);
  return "[" + out + "]";
}

}  // namespace

// Shared by the builder, the parser and the backend callbacks; mu is taken by the callbacks, parse
// and the result methods.
struct ScriptBackend::Impl {
  mutable std::mutex mu;
  std::vector<Block> blocks;
  size_t nextBlock = 0;
  // Several dialogs can be open at once; each window handle keeps its own block and so its own
  // cursor.
  std::map<HWND, size_t> open;       // running dialog -> its block
  // Only one box is tracked at a time; -1 means no box is being answered. boxAnswered marks that
  // its answer was already returned.
  long boxBlock = -1;                // the block of the box being answered
  bool boxAnswered = false;
  // Sticky: nothing in this code clears it, finish included.
  bool failed = false;
  std::vector<std::string> transcript;
  std::vector<std::string> failures;
  // A Check step waiting for the state after its click.
  std::map<HWND, const Step*> pendingCheck;

  // Builder steps added before any dialog() or box() land in an implicit block with an empty
  // module and template id 0.
  Block& current() {
    if (blocks.empty()) blocks.push_back(Block{});
    return blocks.back();
  }
  void add(Step s) {
    Block& b = current();
    // Numbered from the block's current size, e.g. the third step of dialog m 101 reads "step 3 of
    // dialog m 101".
    s.origin = "step " + std::to_string(b.steps.size() + 1) + " of " + blockName(b);
    b.steps.push_back(std::move(s));
  }

  // Records the failure, makes every later callback abort, and echoes it to stderr at once.
  void fail(const std::string& what) {
    failures.push_back(what);
    failed = true;
    std::cerr << "qelui script: " << what << std::endl;
  }

  // Checks one assertion against a dialog; "" when it holds.
  static std::string check(const Step& s, const DialogState& d) {
    auto where = [&](const std::string& what) {
      return s.origin + ": dialog " + d.module + " " + std::to_string(d.templateId) + ": " +
             what;
    };
    if (s.kind == StepKind::ExpectTitle)
      return d.title == s.text ? "" : where("title is " + quote(d.title) + ", expected " + quote(s.text));
    // Searches popups depth-first, skipping separators and the popup entries themselves, so the
    // first plain item with the command id is the one checked.
    if (s.kind == StepKind::ExpectMenu) {
      std::function<const MenuItemState*(const std::vector<MenuItemState>&)> find =
          [&](const std::vector<MenuItemState>& items) -> const MenuItemState* {
        for (const MenuItemState& m : items) {
          if (m.popup) {
            if (const MenuItemState* f = find(m.items)) return f;
          } else if (!m.separator && m.id == s.number) {
            return &m;
          }
        }
        return nullptr;
      };
      const MenuItemState* m = find(d.menu);
      if (!m) return where("no menu command " + std::to_string(s.number));
      // flag means enabled, so grayed equal to flag is the mismatch: expecting enabled (true) on a
      // grayed item fails, as does a checked state other than flag2.
      if (m->grayed == s.flag || m->checked != s.flag2)
        return where("menu command " + std::to_string(s.number) + " is " + (m->grayed ? "grayed" : "enabled") +
                     (m->checked ? ", checked" : ""));
      return "";
    }
    if (s.kind == StepKind::ExpectFocus) {
      return d.focusId == s.id ? ""
                               : where("focus is on " + std::to_string(d.focusId) + ", expected " +
                                       std::to_string(s.id));
    }
    // All remaining kinds name a control, so a missing control fails before the kind is looked at.
    const ControlState* c = d.control(s.id);
    if (!c) return where("no control " + std::to_string(s.id));
    const std::string ctl = "control " + std::to_string(s.id);
    switch (s.kind) {
      case StepKind::ExpectText:
        return c->text == s.text ? "" : where(ctl + " shows " + quote(c->text) + ", expected " + quote(s.text));
      case StepKind::ExpectEnabled:
        return c->enabled == s.flag ? "" : where(ctl + (c->enabled ? " is enabled" : " is disabled"));
      case StepKind::ExpectVisible:
        return c->visible == s.flag ? "" : where(ctl + (c->visible ? " is visible" : " is hidden"));
      case StepKind::ExpectChecked:
      // Check shares this test; its flag is always true, so after its click the control must read
      // BST_CHECKED.
      case StepKind::Check:
        return (c->check == BST_CHECKED) == s.flag ? ""
                                                   : where(ctl + (c->check == BST_CHECKED ? " is checked" : " is not checked"));
      case StepKind::ExpectItems:
        return c->items == s.items ? ""
                                   : where(ctl + " holds " + joinItems(c->items) + ", expected " + joinItems(s.items));
      case StepKind::ExpectSelection: {
        // A selection outside the items reads as empty text; an empty expected text means no
        // selection is expected, i.e. selection below 0.
        const std::string sel = c->selection >= 0 && static_cast<size_t>(c->selection) < c->items.size()
                                    ? c->items[static_cast<size_t>(c->selection)]
                                    : "";
        const bool ok = s.text.empty() ? c->selection < 0 : ::strcasecmp(sel.c_str(), s.text.c_str()) == 0;
        return ok ? "" : where(ctl + " has " + (c->selection < 0 ? "no selection" : quote(sel) + " selected") +
                                   ", expected " + (s.text.empty() ? "none" : quote(s.text)));
      }
      // Kinds without a dialog assertion pass.
      default:
        return "";
    }
  }
};

ScriptBackend::ScriptBackend() : impl_(std::make_unique<Impl>()) {}
ScriptBackend::~ScriptBackend() = default;

// ---- building ----

ScriptBackend& ScriptBackend::dialog(const std::string& module, int templateId) {
  // Later builder steps attach to whichever block was appended last.
  Block b;
  b.module = module;
  b.templateId = templateId;
  impl_->blocks.push_back(std::move(b));
  return *this;
}

ScriptBackend& ScriptBackend::box() {
  Block b;
  b.isBox = true;
  impl_->blocks.push_back(std::move(b));
  return *this;
}

namespace {
Step act(Action a) {
  Step s;
  s.action = std::move(a);
  return s;
}
// flag defaults to true, which is what Check and the enabled, visible and checked expectations
// rely on when no state is given.
Step with(StepKind k, int id, std::string text = "", bool flag = true) {
  Step s;
  s.kind = k;
  s.id = id;
  s.text = std::move(text);
  s.flag = flag;
  return s;
}
}  // namespace

ScriptBackend& ScriptBackend::type(int id, const std::string& text) { impl_->add(act(Action::type(id, text))); return *this; }
// Stores only the setting name; the value is read when the step is replayed.
ScriptBackend& ScriptBackend::typeSetting(int id, const std::string& name) { impl_->add(with(StepKind::TypeSetting, id, name)); return *this; }
ScriptBackend& ScriptBackend::key(Key k) { impl_->add(act(Action::pressKey(k))); return *this; }
ScriptBackend& ScriptBackend::closeBox() { impl_->add(act(Action::close())); return *this; }
ScriptBackend& ScriptBackend::click(int id) { impl_->add(act(Action::click(id))); return *this; }
// Clicks the control, then actionDone checks that it ended up checked.
ScriptBackend& ScriptBackend::check(int id) { impl_->add(with(StepKind::Check, id)); return *this; }
// The entry text is turned into an index at replay time from the control's live items, unlike
// selectIndex, whose index is fixed now.
ScriptBackend& ScriptBackend::select(int id, const std::string& entry) { impl_->add(with(StepKind::SelectText, id, entry)); return *this; }
ScriptBackend& ScriptBackend::selectIndex(int id, int index) { impl_->add(act(Action::select(id, index))); return *this; }
ScriptBackend& ScriptBackend::doubleClick(int id, const std::string& entry) { impl_->add(with(StepKind::DblClickText, id, entry)); return *this; }
ScriptBackend& ScriptBackend::focus(int id) { impl_->add(act(Action::focus(id))); return *this; }
ScriptBackend& ScriptBackend::menu(UINT command) { impl_->add(act(Action::menu(command))); return *this; }
ScriptBackend& ScriptBackend::expectText(int id, const std::string& text) { impl_->add(with(StepKind::ExpectText, id, text)); return *this; }
ScriptBackend& ScriptBackend::expectTitle(const std::string& title) { impl_->add(with(StepKind::ExpectTitle, 0, title)); return *this; }
ScriptBackend& ScriptBackend::expectEnabled(int id, bool enabled) { impl_->add(with(StepKind::ExpectEnabled, id, "", enabled)); return *this; }
ScriptBackend& ScriptBackend::expectVisible(int id, bool visible) { impl_->add(with(StepKind::ExpectVisible, id, "", visible)); return *this; }
ScriptBackend& ScriptBackend::expectChecked(int id, bool checked) { impl_->add(with(StepKind::ExpectChecked, id, "", checked)); return *this; }
ScriptBackend& ScriptBackend::expectItems(int id, const std::vector<std::string>& items) {
  Step s = with(StepKind::ExpectItems, id);
  s.items = items;
  impl_->add(std::move(s));
  return *this;
}
ScriptBackend& ScriptBackend::expectSelection(int id, const std::string& entry) { impl_->add(with(StepKind::ExpectSelection, id, entry)); return *this; }
ScriptBackend& ScriptBackend::expectFocus(int id) { impl_->add(with(StepKind::ExpectFocus, id)); return *this; }
// enabled goes into flag and checked into flag2, matching how check compares menu items.
ScriptBackend& ScriptBackend::expectMenu(UINT command, bool enabled, bool checked) {
  Step s = with(StepKind::ExpectMenu, 0, "", enabled);
  s.number = command;
  s.flag2 = checked;
  impl_->add(std::move(s));
  return *this;
}
ScriptBackend& ScriptBackend::expectBoxText(const std::string& text) { impl_->add(with(StepKind::BoxText, 0, text)); return *this; }
ScriptBackend& ScriptBackend::expectCaption(const std::string& caption) { impl_->add(with(StepKind::BoxCaption, 0, caption)); return *this; }
ScriptBackend& ScriptBackend::expectFlags(UINT flags) {
  Step s = with(StepKind::BoxFlags, 0);
  s.number = flags;
  impl_->add(std::move(s));
  return *this;
}
// The Answer kind ends the box's step walk in nextBoxAction; the action itself is a click on the
// button id.
ScriptBackend& ScriptBackend::answer(int buttonId) {
  Step s = act(Action::click(buttonId));
  s.kind = StepKind::Answer;
  impl_->add(std::move(s));
  return *this;
}
ScriptBackend& ScriptBackend::answerKey(Key k) {
  Step s = act(Action::pressKey(k));
  s.kind = StepKind::Answer;
  impl_->add(std::move(s));
  return *this;
}
ScriptBackend& ScriptBackend::answerClose() {
  Step s = act(Action::close());
  s.kind = StepKind::Answer;
  impl_->add(std::move(s));
  return *this;
}

// ---- results ----

std::vector<std::string> ScriptBackend::transcript() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transcript;
}

std::vector<std::string> ScriptBackend::failures() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->failures;
}

// Reports blocks never claimed and, unless something already failed, claimed blocks with steps
// left; then drops every block so another script can be loaded. Failures, transcript and the
// failed flag stay, and the returned list includes earlier failures.
std::vector<std::string> ScriptBackend::finish() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (size_t i = 0; i < impl_->blocks.size(); ++i) {
    const Block& b = impl_->blocks[i];
    if (!b.used) {
      impl_->failures.push_back("script not used: " + blockName(b));
    } else if (b.next < b.steps.size() && !impl_->failed) {
      impl_->failures.push_back("script not used: " + blockName(b) + " from " + b.steps[b.next].origin);
    }
  }
  impl_->blocks.erase(impl_->blocks.begin(), impl_->blocks.end());
  impl_->nextBlock = 0;
  return impl_->failures;
}

// ---- the backend ----

bool ScriptBackend::openDialog(const DialogState& d) {
  // Refuses the dialog once the script has failed, or when the next block is a box or another
  // module or template; a mismatch is itself a failure.
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.mu);
  const std::string name = "dialog " + d.module + " " + std::to_string(d.templateId);
  if (m.failed) {
    m.transcript.push_back(name + " not shown: the script failed");
    return false;
  }
  if (m.nextBlock >= m.blocks.size() || m.blocks[m.nextBlock].isBox ||
      m.blocks[m.nextBlock].module != d.module || m.blocks[m.nextBlock].templateId != d.templateId) {
    m.fail("unexpected " + name + "; the script expects " +
           (m.nextBlock < m.blocks.size() ? blockName(m.blocks[m.nextBlock]) : std::string("nothing more")));
    m.transcript.push_back(name + " not shown: unexpected");
    return false;
  }
  m.blocks[m.nextBlock].used = true;
  // Claims the block for this window and advances nextBlock, so the following dialog or box must
  // match the block after it.
  m.open[d.hwnd] = m.nextBlock++;
  m.transcript.push_back(name + " " + quote(d.title));
  return true;
}

// Walks the steps from the block's cursor: assertions run at once and the loop goes on, and the
// first action step is returned with the cursor already past it. A failure, an unknown window or
// running out of steps yields abort.
Action ScriptBackend::nextAction(const DialogState& d) {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.mu);
  if (m.failed) return Action::abort();
  auto it = m.open.find(d.hwnd);
  if (it == m.open.end()) return Action::abort();
  Block& b = m.blocks[it->second];
  while (b.next < b.steps.size()) {
    const Step& s = b.steps[b.next++];
    const std::string at = s.origin + ": ";
    switch (s.kind) {
      case StepKind::Act:
        return s.action;
      case StepKind::TypeSetting: {
        // The setting is read now, not when the script was built; a missing setting is a failure.
        auto value = qel::Env::Current()->getSetting(s.text);
        if (!value) {
          m.fail(at + "setting " + s.text + " is not set");
          return Action::abort();
        }
        return Action::type(s.id, *value);
      }
      case StepKind::SelectText:
      case StepKind::DblClickText: {
        // The entry text is looked up in the control's current items and sent as an index.
        const ControlState* c = d.control(s.id);
        const int i = c ? indexOfEntry(*c, s.text) : -1;
        if (i < 0) {
          m.fail(at + "dialog " + d.module + " " + std::to_string(d.templateId) + ": control " +
                 std::to_string(s.id) + (c ? " has no entry " + quote(s.text) + " in " + joinItems(c->items)
                                           : std::string(" does not exist")));
          return Action::abort();
        }
        return s.kind == StepKind::SelectText ? Action::select(s.id, i) : Action::doubleClick(s.id, i);
      }
      case StepKind::Check:
        // Remembers the step per window so actionDone can test the state after the click has taken
        // effect.
        m.pendingCheck[d.hwnd] = &s;
        return Action::click(s.id);
      case StepKind::BoxText:
      case StepKind::BoxCaption:
      case StepKind::BoxFlags:
      // Box steps cannot be replayed against a dialog.
      case StepKind::Answer:
        m.fail(at + "a message-box step inside " + blockName(b));
        return Action::abort();
      // An assertion that holds consumes no action, so the loop moves to the next step.
      default: {
        std::string why = Impl::check(s, d);
        if (!why.empty()) {
          m.fail(why);
          return Action::abort();
        }
        break;
      }
    }
  }
  // Reached only when every step is used while the dialog still asks for input.
  m.fail(blockName(b) + " is still open when its script is done");
  return Action::abort();
}

// Runs after the driver carried out an action. Abort is ignored; an Invalid result fails with its
// reason. Otherwise a pending Check for this window is resolved: the control must be a radio
// button or check box, and must now be checked.
void ScriptBackend::actionDone(const DialogState& d, const Action& action, const ActionResult& result) {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.mu);
  if (action.kind == Action::Kind::Abort) return;
  const std::string name = "dialog " + d.module + " " + std::to_string(d.templateId);
  if (result.status == ActionResult::Status::Invalid) {
    m.fail(name + ": " + describe(action) + ": " + result.reason);
    return;
  }
  auto pending = m.pendingCheck.find(d.hwnd);
  if (pending != m.pendingCheck.end()) {
    const Step* s = pending->second;
    m.pendingCheck.erase(pending);
    const ControlState* c = d.control(s->id);
    if (c && !c->isRadio() && !c->isCheckBox()) {
      m.fail(name + ": control " + std::to_string(s->id) + " is neither a radio button nor a check box");
    } else if (c) {
      std::string why = Impl::check(*s, d);
      if (!why.empty()) m.fail(why);
    }
  }
}

// Leftover steps count as a failure only when nothing failed earlier, so one failure is not
// followed by a second report for the same run. The window's block and pending check are released.
void ScriptBackend::closeDialog(const DialogState& d, INT_PTR result) {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.mu);
  auto it = m.open.find(d.hwnd);
  const std::string name = "dialog " + d.module + " " + std::to_string(d.templateId);
  if (it != m.open.end()) {
    Block& b = m.blocks[it->second];
    if (!m.failed && b.next < b.steps.size())
      m.fail(name + " ended with steps left from " + b.steps[b.next].origin);
    m.open.erase(it);
  }
  m.pendingCheck.erase(d.hwnd);
  m.transcript.push_back("end " + d.module + " " + std::to_string(d.templateId) + " = " +
                         std::to_string(static_cast<long long>(result)));
}

// The first call for a box claims the next block, which must be a box block; a later call for the
// same box means the returned answer did not close it.
Action ScriptBackend::nextBoxAction(const MessageBoxState& box) {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.mu);
  if (m.failed) return Action::abort();
  const std::string name = "box " + quote(box.caption) + " " + quote(box.text);
  if (m.boxBlock < 0) {
    if (m.nextBlock >= m.blocks.size() || !m.blocks[m.nextBlock].isBox) {
      m.fail("unexpected " + name + "; the script expects " +
             (m.nextBlock < m.blocks.size() ? blockName(m.blocks[m.nextBlock]) : std::string("nothing more")));
      return Action::abort();
    }
    // boxBlock stays set across calls until closeBox, which is how a repeated call is recognised.
    m.boxBlock = static_cast<long>(m.nextBlock++);
    m.boxAnswered = false;
    m.blocks[static_cast<size_t>(m.boxBlock)].used = true;
  } else if (m.boxAnswered) {
    m.fail(name + ": the answer had no effect");
    return Action::abort();
  }
  Block& b = m.blocks[static_cast<size_t>(m.boxBlock)];
  while (b.next < b.steps.size()) {
    const Step& s = b.steps[b.next++];
    const std::string at = s.origin + ": " + name + ": ";
    switch (s.kind) {
      case StepKind::BoxText:
        if (box.text != s.text) {
          m.fail(at + "expected text " + quote(s.text));
          return Action::abort();
        }
        break;
      case StepKind::BoxCaption:
        if (box.caption != s.text) {
          m.fail(at + "expected caption " + quote(s.text));
          return Action::abort();
        }
        break;
      case StepKind::BoxFlags:
        if (box.type != s.number) {
          m.fail(at + "flags are " + hex(box.type) + ", expected " + hex(s.number));
          return Action::abort();
        }
        break;
      case StepKind::Answer:
        m.boxAnswered = true;
        return s.action;
      default:
        m.fail(at + "a dialog step inside a box block");
        return Action::abort();
    }
  }
  // Without an Answer step the box gets Enter, which MessageBoxA turns into its default button.
  m.boxAnswered = true;
  return Action::pressKey(Key::Enter);
}

// Resets the box state so the next box claims a new block; steps left after the answer fail unless
// something failed earlier.
void ScriptBackend::closeBox(const MessageBoxState& box, int result) {
  Impl& m = *impl_;
  std::lock_guard<std::mutex> lock(m.mu);
  if (m.boxBlock >= 0) {
    Block& b = m.blocks[static_cast<size_t>(m.boxBlock)];
    if (!m.failed && b.next < b.steps.size())
      m.fail("box " + quote(box.caption) + " answered with steps left from " + b.steps[b.next].origin);
  }
  m.boxBlock = -1;
  m.boxAnswered = false;
  m.transcript.push_back("box " + quote(box.caption) + " " + quote(box.text) + " " + hex(box.type) + " = " +
                         std::to_string(result));
}

// ---- the file format ----

namespace {

// quoted tells a string from a bare word, e.g. "IDOK" in quotes is never taken as an id by
// parseId.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line into words and quoted strings; false on an open quote.
bool tokenize(const std::string& line, std::vector<Token>* out, std::string* error) {
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#' && out->empty()) break;  // a comment line; "#1" later is an index
    Token t;
    if (line[i] == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) {
          char e = line[i++];
          t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          t.text += c;
        }
      }
      if (!closed) {
        *error = "unterminated string";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
    }
    out->push_back(std::move(t));
  }
  return true;
}

// Accepts the IDOK-style names, else strtol with base 0, so 500, 0x1F4 and 0764 all give 500;
// trailing characters such as 12a fail, and the range -0x8000 to 0xFFFF admits signed and unsigned
// 16-bit values.
bool parseId(const Token& t, int* id) {
  static const std::map<std::string, int> names = {{"IDOK", IDOK}, {"IDCANCEL", IDCANCEL}, {"IDYES", IDYES},
                                                   {"IDNO", IDNO}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
                                                   {"IDIGNORE", IDIGNORE}};
  if (t.quoted) return false;
  auto n = names.find(t.text);
  if (n != names.end()) {
    *id = n->second;
    return true;
  }
  char* end = nullptr;
  long v = std::strtol(t.text.c_str(), &end, 0);
  if (t.text.empty() || *end != '\0' || v < -0x8000 || v > 0xFFFF) return false;
  *id = static_cast<int>(v);
  return true;
}

// Only these fifteen keys are accepted, matched exactly against keyName.
bool parseKey(const std::string& name, Key* key) {
  for (Key k : {Key::Enter, Key::Escape, Key::Tab, Key::BackTab, Key::Up, Key::Down, Key::Left, Key::Right, Key::Home,
                Key::End, Key::PageUp, Key::PageDown, Key::Backspace, Key::Delete, Key::Space}) {
    if (name == keyName(k)) {
      *key = k;
      return true;
    }
  }
  return false;
}

}  // namespace

// Reads "dialog MODULE ID" or "box" headers, each closed by "end", with one step per line. The
// first error returns "line N: reason" and leaves the script as it was, since blocks are collected
// locally; "" means success and the blocks are appended.
std::string ScriptBackend::parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool inBlock = false;
  bool inBox = false;
  int blockLine = 0;
  std::vector<Block> parsed;
  auto add = [&](Step s) {
    // Parsed steps are located by script line, replacing the step numbering add() in Impl gives
    // built steps.
    s.origin = "line " + std::to_string(lineNo);
    parsed.back().steps.push_back(std::move(s));
  };
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<Token> t;
    std::string error;
    const std::string at = "line " + std::to_string(lineNo) + ": ";
    if (!tokenize(line, &t, &error)) return at + error;
    if (t.empty()) continue;
    const std::string& w = t[0].text;
    const size_t n = t.size();
    auto bad = [&](const std::string& why) { return at + why; };
    if (!inBlock) {
      if (w == "dialog" && n == 3) {
        Block b;
        b.module = t[1].text;
        if (!parseId(t[2], &b.templateId)) return bad("bad template id " + t[2].text);
        b.line = lineNo;
        parsed.push_back(std::move(b));
        inBlock = true;
        inBox = false;
      } else if (w == "box" && n == 1) {
        Block b;
        b.isBox = true;
        b.line = lineNo;
        parsed.push_back(std::move(b));
        inBlock = inBox = true;
      } else {
        return bad("expected \"dialog MODULE ID\" or \"box\"");
      }
      // Kept for the error when the text ends inside this block.
      blockLine = lineNo;
      continue;
    }
    // "end" with extra words is not a block end; it falls through to step parsing and fails as an
    // unknown step.
    if (w == "end" && n == 1) {
      inBlock = false;
      continue;
    }
    int id = 0;
    Step s;
    if (inBox) {
      if (w == "expect" && n == 3 && t[1].text == "text" && t[2].quoted) {
        s.kind = StepKind::BoxText;
        s.text = t[2].text;
      } else if (w == "expect" && n == 3 && t[1].text == "caption" && t[2].quoted) {
        s.kind = StepKind::BoxCaption;
        s.text = t[2].text;
      } else if (w == "expect" && n == 3 && t[1].text == "flags" && parseId(t[2], &id)) {
        s.kind = StepKind::BoxFlags;
        s.number = static_cast<UINT>(std::strtoul(t[2].text.c_str(), nullptr, 0));
      } else if (w == "answer" && n == 2) {
        // Lowercase button names are tried first, then close, then any key name accepted by
        // parseKey.
        static const std::map<std::string, int> buttons = {{"ok", IDOK}, {"cancel", IDCANCEL}, {"yes", IDYES},
                                                           {"no", IDNO}, {"abort", IDABORT}, {"retry", IDRETRY},
                                                           {"ignore", IDIGNORE}};
        s.kind = StepKind::Answer;
        Key k;
        if (auto b = buttons.find(t[1].text); b != buttons.end()) {
          s.action = Action::click(b->second);
        } else if (t[1].text == "close") {
          s.action = Action::close();
        } else if (parseKey(t[1].text, &k)) {
          s.action = Action::pressKey(k);
        } else {
          return bad("unknown answer " + t[1].text);
        }
      } else {
        return bad("unknown box step " + w);
      }
      add(std::move(s));
      continue;
    }
    // Text arguments: "quoted", or $env:NAME for the value of a setting.
    auto textArg = [&](const Token& a, bool* fromSetting) {
      *fromSetting = !a.quoted && a.text.rfind("$env:", 0) == 0;
      return *fromSetting ? a.text.substr(5) : a.text;
    };
    bool fromSetting = false;
    Key k;
    // An unquoted $env:NAME becomes a TypeSetting step for NAME once the five-character prefix is
    // stripped; quoted text is typed as it stands.
    if (w == "type" && n == 3 && parseId(t[1], &id) && (t[2].quoted || t[2].text.rfind("$env:", 0) == 0)) {
      std::string v = textArg(t[2], &fromSetting);
      if (fromSetting) {
        s = with(StepKind::TypeSetting, id, v);
      } else {
        s = act(Action::type(id, v));
      }
    } else if (w == "key" && n == 2 && parseKey(t[1].text, &k)) {
      s = act(Action::pressKey(k));
    } else if ((w == "enter" || w == "escape") && n == 1) {
      s = act(Action::pressKey(w == "enter" ? Key::Enter : Key::Escape));
    } else if (w == "close" && n == 1) {
      s = act(Action::close());
    } else if (w == "click" && n == 2 && parseId(t[1], &id)) {
      s = act(Action::click(id));
    } else if (w == "check" && n == 2 && parseId(t[1], &id)) {
      s = with(StepKind::Check, id);
    } else if (w == "focus" && n == 2 && parseId(t[1], &id)) {
      s = act(Action::focus(id));
    } else if (w == "menu" && n == 2 && parseId(t[1], &id)) {
      s = act(Action::menu(static_cast<UINT>(id)));
    } else if ((w == "select" || w == "dblclick") && n == 3 && parseId(t[1], &id)) {
      // #N selects by index through atoi, e.g. #2 gives 2; a lone # is rejected by the size check.
      if (!t[2].quoted && t[2].text.size() > 1 && t[2].text[0] == '#') {
        const int index = std::atoi(t[2].text.c_str() + 1);
        s = act(w == "select" ? Action::select(id, index) : Action::doubleClick(id, index));
      } else if (t[2].quoted) {
        s = with(w == "select" ? StepKind::SelectText : StepKind::DblClickText, id, t[2].text);
      } else {
        return bad("expected \"entry\" or #index");
      }
    } else if (w == "expect" && n >= 2) {
      const std::string& what = t[1].text;
      if (what == "title" && n == 3 && t[2].quoted) {
        s = with(StepKind::ExpectTitle, 0, t[2].text);
      } else if (what == "text" && n == 4 && parseId(t[2], &id) && t[3].quoted) {
        s = with(StepKind::ExpectText, id, t[3].text);
      } else if ((what == "enabled" || what == "disabled") && n == 3 && parseId(t[2], &id)) {
        s = with(StepKind::ExpectEnabled, id, "", what == "enabled");
      } else if ((what == "visible" || what == "hidden") && n == 3 && parseId(t[2], &id)) {
        s = with(StepKind::ExpectVisible, id, "", what == "visible");
      } else if ((what == "checked" || what == "unchecked") && n == 3 && parseId(t[2], &id)) {
        s = with(StepKind::ExpectChecked, id, "", what == "checked");
      } else if (what == "focus" && n == 3 && parseId(t[2], &id)) {
        s = with(StepKind::ExpectFocus, id);
      } else if (what == "items" && n >= 3 && parseId(t[2], &id)) {
        s = with(StepKind::ExpectItems, id);
        for (size_t i = 3; i < n; ++i) {
          if (!t[i].quoted) return bad("items are quoted strings");
          s.items.push_back(t[i].text);
        }
      } else if (what == "selection" && n == 4 && parseId(t[2], &id) && (t[3].quoted || t[3].text == "none")) {
        s = with(StepKind::ExpectSelection, id, t[3].quoted ? t[3].text : "");
      } else if (what == "menu" && (n == 4 || n == 5) && parseId(t[2], &id) &&
                 (t[3].text == "enabled" || t[3].text == "grayed") && (n == 4 || t[4].text == "checked")) {
        s = with(StepKind::ExpectMenu, 0, "", t[3].text == "enabled");
        s.number = static_cast<UINT>(id);
        s.flag2 = n == 5;
      } else {
        return bad("unknown assertion");
      }
    } else {
      return bad("unknown step " + w);
    }
    add(std::move(s));
  }
  // An unclosed block is reported at its header line, not at the end of the text.
  if (inBlock) return "line " + std::to_string(blockLine) + ": block without \"end\"";
  // Reached only after the whole text parsed, so a failed parse never adds half a script.
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (Block& b : parsed) impl_->blocks.push_back(std::move(b));
  return "";
}

// Wraps the current environment and installs this wrapper as current for as long as scope_ lives.
ScopedBackend::ScopedBackend(Backend* backend) : qel::EnvWrapper(qel::Env::Current()), backend_(backend) {
  scope_ = std::make_unique<qel::ScopedEnv>(this);
}

// Ending scope_ in the destructor body makes it end before any member or the EnvWrapper base is
// destroyed.
ScopedBackend::~ScopedBackend() { scope_.reset(); }

namespace internal {

// Reads the whole file and parses it; an unreadable file or a parse error is reported to stderr
// and gives null.
std::unique_ptr<Backend> makeScriptFileBackend(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "qelui script: cannot read " << path << std::endl;
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto script = std::make_unique<ScriptBackend>();
  std::string error = script->parse(text.str());
  if (!error.empty()) {
    std::cerr << "qelui script: " << path << ": " << error << std::endl;
    return nullptr;
  }
  // Steps left over when the program ends are a failure too.
  static ScriptBackend* last = nullptr;
  static bool registered = false;
  last = script.get();
  // At exit, finish is run and only failures new since then are printed, since fail already
  // printed the earlier ones while finish adds its own silently.
  if (!registered && (registered = true)) std::atexit([] {
    if (!last) return;
    std::vector<std::string> before = last->failures();
    for (const std::string& f : last->finish())
      if (std::find(before.begin(), before.end(), f) == before.end()) std::cerr << "qelui script: " << f << std::endl;
  });
  return script;
}

}  // namespace internal

}  // namespace qelui
