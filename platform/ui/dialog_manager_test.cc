// The dialog manager's rules, driven through the scripted backend.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/qelui.h"
#include "platform/ui/testing/probe_dialog.h"

namespace qelui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Probe;
using testing::probeProc;

// Exercises the dialog manager through a scripted backend. Each test registers templates, queues
// script entries (a dialog or message box, then keys, clicks and expectations), and only then
// opens the dialog, because the call blocks until the script ends it. It then checks the return
// value, the Probe's log of calls to its procedure, and the script's failures or transcript. The
// fixture installs one ScriptBackend for the whole test. Table-driven tests install a fresh
// backend per row, which overrides the fixture's while in scope.
const char kModule[] = "qelui_test";

// Template 200 is the shared probe template; 201 has only edit 102 and a plain push button 11, so
// it tests the no-default-button rules.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerDialogTemplate(self, testing::probeTemplate(200));
    DialogTemplate plain;  // no default button
    plain.id = 201;
    plain.caption = "Plain";
    plain.controls = {EditText(102, 4, 4, 60, 12), PushButton(11, "Apply", 4, 20, 50, 14)};
    registerDialogTemplate(self, plain);
  }

  // The Probe's address travels as the init parameter, so the Probe must outlive this call; owner
  // makes the new dialog modal over that window.
  INT_PTR run(Probe& p, int id = 200, HWND owner = nullptr) {
    return DialogBoxParamA(self, MAKEINTRESOURCE(id), owner, probeProc, reinterpret_cast<LPARAM>(&p));
  }

  // Declaration order matters: use is built after script and destroyed before it, so the backend
  // is detached before the ScriptBackend it points to goes away.
  HMODULE self = GetModuleHandleA(nullptr);
  ScriptBackend script;
  ScopedBackend use{&script};
};

// Enter, Escape and the close box, as the Windows dialog manager maps them.
TEST_F(DialogTest, KeysAndCloseBoxBecomeCommands) {
  // steps queues the user's actions, setup adjusts the Probe before the run, and result and log
  // are the expected return value and procedure calls.
  struct Row {
    const char* why;
    int templateId;
    std::function<void(ScriptBackend&)> steps;
    std::function<void(Probe&)> setup;
    INT_PTR result;
    std::vector<std::string> log;
  };
  auto none = [](Probe&) {};
  const std::vector<Row> rows = {
      {"Enter sends the default button's id", 200, [](ScriptBackend& s) { s.enter(); }, none, IDOK,
       {"init", "cmd 101 256", "cmd 1 0"}},
      {"Enter on a focused push button sends that button", 200,
       [](ScriptBackend& s) { s.focus(11).enter(); }, [](Probe& p) { p.ends.insert(11); }, 11,
       {"init", "cmd 101 256", "cmd 101 512", "cmd 11 0"}},
      {"DM_SETDEFID moves the default", 200, [](ScriptBackend& s) { s.enter(); },
       [](Probe& p) {
         p.ends.insert(11);
         // Returning -1 leaves the message to the Probe's own handling, so "init" is still logged
         // after the hook runs.
         p.hook = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
           // Moving the default to 11 during WM_INITDIALOG makes Enter send 11, which ends the
           // dialog because setup added 11 to ends.
           if (m == WM_INITDIALOG) SendMessageA(h, DM_SETDEFID, 11, 0);
           return -1;
         };
       },
       11, {"init", "cmd 101 256", "cmd 11 0"}},
      {"without a default button Enter sends IDOK", 201, [](ScriptBackend& s) { s.enter(); }, none, IDOK,
       {"init", "cmd 102 256", "cmd 1 0"}},
      {"a disabled default button takes no Enter", 200, [](ScriptBackend& s) { s.enter().escape(); },
       [](Probe& p) {
         p.hook = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
           // With OK disabled, Enter produces no command, so the Escape queued after it must end
           // the dialog.
           if (m == WM_INITDIALOG) EnableWindow(GetDlgItem(h, IDOK), FALSE);
           return -1;
         };
       },
       IDCANCEL, {"init", "cmd 101 256", "cmd 2 0"}},
      {"Escape sends IDCANCEL", 200, [](ScriptBackend& s) { s.escape(); }, none, IDCANCEL,
       {"init", "cmd 101 256", "cmd 2 0"}},
      {"an unhandled close becomes IDCANCEL", 200, [](ScriptBackend& s) { s.closeBox(); }, none, IDCANCEL,
       {"init", "cmd 101 256", "cmd 2 0"}},
      {"a handled close stays the procedure's", 200, [](ScriptBackend& s) { s.closeBox(); },
       [](Probe& p) {
         // The handled WM_CLOSE returns 77 directly, and the log shows "close" instead of a "cmd 2
         // 0".
         p.handleClose = true;
         p.closeResult = 77;
       },
       77, {"init", "cmd 101 256", "close"}},
  };
  // Each row gets its own backend so a failure or leftover step in one row cannot leak into the
  // next; finish() returns that row's failures.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptBackend s;
    ScopedBackend scoped(&s);
    s.dialog(kModule, row.templateId);
    row.steps(s);
    Probe p;
    row.setup(p);
    EXPECT_EQ(run(p, row.templateId), row.result);
    EXPECT_EQ(p.log, row.log);
    EXPECT_THAT(s.finish(), IsEmpty());
  }
}

TEST_F(DialogTest, ADialogThatIgnoresCancelIsGivenUpWhenTheScriptEnds) {
  script.dialog(kModule, 200).closeBox();
  Probe p;
  // With ends emptied, IDCANCEL no longer ends the dialog, so once the script runs out the manager
  // gives up with -1 and records a failure.
  p.ends = {};
  EXPECT_EQ(run(p), -1);
  EXPECT_THAT(p.log, ElementsAre("init", "cmd 101 256", "cmd 2 0"));
  EXPECT_THAT(script.failures(), ElementsAre("dialog qelui_test 200 is still open when its script is done"));
}

// A click first moves the focus, so the edit that loses it is told before
// the button's command; a SetFocus back from that notification keeps the
// focus, swallows the click and does not notify the edit a second time.
TEST_F(DialogTest, KillFocusRunsBeforeTheClickAndMayKeepTheFocus) {
  // Both cases start the same way; they differ only in whether the EN_KILLFOCUS handler takes the
  // focus back.
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "handler keeps the focus" : "plain click");
    ScriptBackend s;
    ScopedBackend scoped(&s);
    s.dialog(kModule, 200).focus(102).click(11).expectFocus(keep ? 102 : 11).escape();
    Probe p;
    // The hook reads keep and writes to p by reference, so it must not outlive this loop
    // iteration.
    p.hook = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
      if (m == WM_COMMAND && LOWORD(wp) == 102 && HIWORD(wp) == EN_KILLFOCUS && keep) {
        p.log.push_back("kill 102, focus back");
        SetFocus(GetDlgItem(h, 102));
        return TRUE;
      }
      return -1;
    };
    EXPECT_EQ(run(p), IDCANCEL);
    // 256 and 512 are EN_SETFOCUS and EN_KILLFOCUS: 101 has the focus after init, and focus(102)
    // moves it.
    std::vector<std::string> expected = {"init", "cmd 101 256", "cmd 101 512", "cmd 102 256"};
    if (keep) {
      expected.push_back("kill 102, focus back");
    } else {
      expected.insert(expected.end(), {"cmd 102 512", "cmd 11 0"});
    }
    expected.push_back("cmd 2 0");
    EXPECT_EQ(p.log, expected);
    EXPECT_THAT(s.finish(), IsEmpty());
  }
}

TEST_F(DialogTest, EnterLeavesTheFocusWhereItIs) {
  script.dialog(kModule, 200).type(102, "x").enter();
  Probe p;
  EXPECT_EQ(run(p), IDOK);
  // After init, typing into 102 first moves the focus (101 gets 512, 102 gets 256), then EN_CHANGE
  // (768). Enter then sends IDOK (1) with no kill-focus for 102.
  EXPECT_THAT(p.log, ElementsAre("init", "cmd 101 256", "cmd 101 512", "cmd 102 256", "cmd 102 768", "cmd 1 0"));
  EXPECT_THAT(script.finish(), IsEmpty());
}

// Tab walks the WS_TABSTOP controls that can take the focus, in template
// order, wrapping; into a radio group it lands on the checked button.
TEST_F(DialogTest, TabOrder) {
  script.dialog(kModule, 200)
      .expectFocus(101)  // the first tab stop after WM_INITDIALOG returns TRUE
      .key(Key::Tab).expectFocus(102)
      .key(Key::Tab).expectFocus(103)
      .key(Key::Tab).expectFocus(104)  // read-only still takes the focus
      .key(Key::Tab).expectFocus(106)  // 105 is disabled
      .key(Key::Tab).expectFocus(107)
      .key(Key::Tab).expectFocus(112)  // the checked radio of the group
      .key(Key::Tab).expectFocus(120)
      .key(Key::Tab).expectFocus(130)
      .key(Key::Tab).expectFocus(IDOK)
      .key(Key::Tab).expectFocus(IDCANCEL)
      .key(Key::Tab).expectFocus(11)
      .key(Key::Tab).expectFocus(101)  // wraps
      .key(Key::BackTab).expectFocus(11)
      .escape();
  Probe p;
  p.hook = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    // Checks 112 within the 111–113 group, so tabbing into the group lands on 112 instead of its
    // first button.
    if (m == WM_INITDIALOG) CheckRadioButton(h, 111, 113, 112);
    return -1;
  };
  EXPECT_EQ(run(p), IDCANCEL);
  EXPECT_THAT(script.finish(), IsEmpty());
}

// Automatic radio buttons are exclusive within their WS_GROUP group only;
// arrow keys move within the group and check what they land on.
TEST_F(DialogTest, AutoRadioGroups) {
  // 120 and 111 can both stay checked because they belong to different WS_GROUP groups; checking
  // 111 only unchecks its own group.
  script.dialog(kModule, 200)
      .check(120)
      .check(111)
      .expectChecked(120).expectChecked(111).expectChecked(112, false)
      .key(Key::Down).expectFocus(112).expectChecked(112).expectChecked(111, false).expectChecked(120)
      .key(Key::Down).expectFocus(111).expectChecked(111)  // 113 disabled: skipped; wraps
      .key(Key::Up).expectFocus(112)
      .check(130).expectChecked(130).click(130).expectChecked(130, false)
      .escape();
  Probe p;
  p.hook = [](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    // Disabling 113 makes Down from 112 skip it and wrap to 111.
    if (m == WM_INITDIALOG) EnableWindow(GetDlgItem(h, 113), FALSE);
    return -1;
  };
  EXPECT_EQ(run(p), IDCANCEL);
  EXPECT_THAT(script.finish(), IsEmpty());
}

// What a user may type where.
TEST_F(DialogTest, InputRules) {
  // The edit sequence on 102 starts from "abc": End then Backspace leaves "ab"; Home then Delete
  // leaves "b". The masked field gets 7 bytes where the two-byte sequence counts as one character,
  // so it shows six stars.
  script.dialog(kModule, 200)
      .type(101, "12a3").expectText(101, "123")  // ES_NUMBER refuses the letter
      .type(104, "new").expectText(104, "fixed")  // read-only
      .type(102, "abcdef").expectText(102, "abc")  // EM_LIMITTEXT 3
      .type(103, "s3cr\xC3\xA9t").expectText(103, "******")  // masked, one * per character
      .focus(102).key(Key::End).key(Key::Backspace).key(Key::Home).key(Key::Delete).expectText(102, "b")
      .enter();
  Probe p;
  std::string password;
  p.hook = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      SetDlgItemTextA(h, 104, "fixed");
      SendDlgItemMessageA(h, 102, EM_LIMITTEXT, 3, 0);
    }
    if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
      char buf[64];
      GetDlgItemTextA(h, 103, buf, sizeof buf);
      password = buf;
    }
    return -1;
  };
  EXPECT_EQ(run(p), IDOK);
  EXPECT_EQ(password, "s3cr\xC3\xA9t") << "the program reads the real text";
  EXPECT_THAT(script.finish(), IsEmpty());
  // The transcript must show only the mask, never any part of the typed password.
  for (const std::string& line : script.transcript()) EXPECT_EQ(line.find("s3cr"), std::string::npos) << line;
}

TEST_F(DialogTest, ActionsOnDisabledOrUnknownControlsFailLoudlyAndEndTheDialog) {
  // Each row is one bad step; the expected failure text names the dialog, the step and the reason.
  struct Row {
    std::function<void(ScriptBackend&)> step;
    const char* failure;
  } rows[] = {
      {[](ScriptBackend& s) { s.type(105, "x"); }, "dialog qelui_test 200: type 105: control 105 is disabled"},
      {[](ScriptBackend& s) { s.click(999); }, "dialog qelui_test 200: click 999: no control 999"},
      {[](ScriptBackend& s) { s.select(106, "nothing"); },
       "step 1 of dialog qelui_test 200: dialog qelui_test 200: control 106 has no entry \"nothing\" in []"},
      {[](ScriptBackend& s) { s.menu(40001); }, "dialog qelui_test 200: menu 40001: no menu command 40001"},
      {[](ScriptBackend& s) { s.expectText(102, "other"); },
       "step 1 of dialog qelui_test 200: dialog qelui_test 200: control 102 shows \"\", expected \"other\""},
  };
  for (const Row& row : rows) {
    ScriptBackend s;
    ScopedBackend scoped(&s);
    s.dialog(kModule, 200);
    row.step(s);
    s.escape();
    // A second dialog is queued to show that after a failure later dialogs open only long enough
    // to be told init and focus, then end with -1.
    s.dialog(kModule, 201).escape();
    Probe p;
    EXPECT_EQ(run(p), -1) << row.failure;
    Probe q;
    EXPECT_EQ(run(q, 201), -1) << "a later dialog ends at once";
    EXPECT_THAT(q.log, ElementsAre("init", "cmd 102 256"));
    // Beyond the step's own failure, the unused script for 201 is reported, since that dialog
    // never received its actions.
    EXPECT_THAT(s.finish(), ElementsAre(row.failure, "script not used: dialog qelui_test 201"));
  }
}

// Buffers get at most size-1 bytes and a NUL; a cut never splits a character.
TEST_F(DialogTest, TextBuffersAreCut) {
  script.dialog(kModule, 200).escape();
  Probe p;
  std::vector<std::string> seen;
  p.hook = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    if (m != WM_INITDIALOG) return -1;
    // With buffer sizes 16, 8, 5, 4 and 1, at most size-1 bytes are copied: 16 gives all 8 bytes
    // and 8 gives 7. For 5, the 4 bytes allowed would end inside the two-byte character, so the
    // cut drops back to 3. Size 4 gives 3, and size 1 gives just the NUL.
    SetDlgItemTextA(h, 102, "abc\xC3\xA4xyz");  // "abcäxyz": 8 bytes
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    for (int size : {16, 8, 5, 4, 1}) {
      UINT n = GetDlgItemTextA(h, 102, buf, size);
      seen.push_back(std::to_string(n) + ":" + buf);
    }
    seen.push_back(std::to_string(GetWindowTextLengthA(GetDlgItem(h, 102))));
    // Setting a non-NUL first byte shows that a lookup of the missing control 999 still writes an
    // empty string and returns 0.
    buf[0] = 'x';
    seen.push_back(std::to_string(GetDlgItemTextA(h, 999, buf, 16)) + ":" + buf);
    BOOL ok = FALSE;
    // " 42x" converts to 42 and counts as success, while "x" yields 0 with ok set to FALSE.
    SetDlgItemTextA(h, 101, " 42x");
    UINT v = GetDlgItemInt(h, 101, &ok, FALSE);
    seen.push_back(std::to_string(v) + (ok ? " ok" : " no"));
    SetDlgItemTextA(h, 101, "x");
    v = GetDlgItemInt(h, 101, &ok, FALSE);
    seen.push_back(std::to_string(v) + (ok ? " ok" : " no"));
    return -1;
  };
  run(p);
  EXPECT_THAT(seen, ElementsAre("8:abc\xC3\xA4xyz", "7:abc\xC3\xA4xy", "3:abc", "3:abc", "0:", "8", "0:", "42 ok",
                                "0 no"));
}

TEST_F(DialogTest, ComboAndListBoxes) {
  script.dialog(kModule, 200)
      .expectItems(106, {"alpha", "Beta", "beta", "gamma"})
      .expectSelection(106, "gamma")
      .select(106, "BETA").expectText(106, "Beta")
      .key(Key::Down).expectSelection(106, "beta")
      .doubleClick(107, "two")
      .escape();
  Probe p;
  std::vector<LRESULT> answers;
  p.hook = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    if (m != WM_INITDIALOG) return -1;
    // Adds are into a sorted, case-insensitive combo: each return value is the index where the
    // string landed. Finds and selects below then use those positions (alpha 0, Beta 1, beta 2,
    // gamma 3).
    auto cb = [&](UINT msg, WPARAM wp, const char* text) {
      return SendDlgItemMessageA(h, 106, msg, wp, reinterpret_cast<LPARAM>(text));
    };
    answers.push_back(cb(CB_ADDSTRING, 0, "gamma"));   // 0
    answers.push_back(cb(CB_ADDSTRING, 0, "Beta"));    // 0: sorted without case
    answers.push_back(cb(CB_ADDSTRING, 0, "alpha"));   // 0
    answers.push_back(cb(CB_ADDSTRING, 0, "beta"));    // 2: after the equal entry
    answers.push_back(cb(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "BETA"));  // 1
    answers.push_back(cb(CB_FINDSTRINGEXACT, 1, "beta"));  // 2: searches after the start
    answers.push_back(cb(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "bet"));   // -1: exact only
    answers.push_back(cb(CB_SELECTSTRING, static_cast<WPARAM>(-1), "GA"));       // 3: prefix without case
    answers.push_back(cb(CB_SELECTSTRING, static_cast<WPARAM>(-1), "zz"));       // -1, selection kept
    answers.push_back(cb(CB_GETCURSEL, 0, nullptr));   // 3
    answers.push_back(cb(CB_GETLBTEXTLEN, 1, nullptr));  // 4
    char text[16] = "";
    // CB_GETLBTEXT returns the copied length, 5 for "alpha".
    answers.push_back(SendDlgItemMessageA(h, 106, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text)));  // 5
    answers.push_back(std::strcmp(text, "alpha"));     // 0
    // An index out of range returns -1 and clears the selection, which the following CB_GETCURSEL
    // confirms.
    answers.push_back(cb(CB_SETCURSEL, 9, nullptr));   // -1, selection cleared
    answers.push_back(cb(CB_GETCURSEL, 0, nullptr));   // -1
    answers.push_back(cb(CB_SETCURSEL, 3, nullptr));   // 3
    answers.push_back(cb(CB_GETCOUNT, 0, nullptr));    // 4
    auto lb = [&](UINT msg, WPARAM wp, LPARAM lp) { return SendDlgItemMessageA(h, 107, msg, wp, lp); };
    lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    lb(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("three"));
    // The item data travels with "two" when "one" is deleted, so index 0 then reports 4711.
    lb(LB_SETITEMDATA, 1, 4711);
    answers.push_back(lb(LB_DELETESTRING, 0, 0));      // 2 left
    answers.push_back(lb(LB_GETITEMDATA, 0, 0));       // 4711: "two" moved up
    return -1;
  };
  EXPECT_EQ(run(p), IDCANCEL);
  EXPECT_THAT(answers, ElementsAre(0, 0, 0, 2, 1, 2, -1, 3, -1, 3, 4, 5, 0, -1, -1, 3, 4, 2, 4711));
  // In the log, 3, 1 and 4 on the combo are CBN_SETFOCUS, CBN_SELCHANGE and CBN_KILLFOCUS. On the
  // list box, 4, 1 and 2 are LBN_SETFOCUS, LBN_SELCHANGE and LBN_DBLCLK.
  EXPECT_THAT(p.log, ElementsAre("init", "cmd 101 256", "cmd 101 512", "cmd 106 3", "cmd 106 1", "cmd 106 1",
                                 "cmd 106 4", "cmd 107 4", "cmd 107 1", "cmd 107 2", "cmd 2 0"));
  EXPECT_THAT(script.finish(), IsEmpty());
}

TEST_F(DialogTest, MenusFromCodeAndFromTemplates) {
  MenuTemplate bar;
  bar.id = 300;
  // The File popup holds Open, a separator and Exit, so its item count is 3 before 40003 is
  // appended at run time.
  bar.items = {{"&File", 0, MF_POPUP, {{"&Open", 40001, 0, {}}, {"", 0, MF_SEPARATOR, {}}, {"E&xit", 40002, 0, {}}}}};
  registerMenuTemplate(self, bar);
  DialogTemplate withMenu = testing::probeTemplate(202);
  withMenu.menuId = 300;
  registerDialogTemplate(self, withMenu);

  // After the 40001 command the hook grays and checks that item, which the next expectMenu
  // verifies. The grayed 40003 then fails and ends the dialog with -1.
  script.dialog(kModule, 202)
      .expectMenu(40001, true).expectMenu(40002, true)
      .menu(40001)
      .expectMenu(40001, false, true).expectMenu(40003, false)
      .menu(40003)  // grayed: fails
      .escape();
  Probe p;
  std::vector<UINT> answers;
  p.hook = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      HMENU menu = GetMenu(h);
      HMENU file = GetSubMenu(menu, 0);
      answers.push_back(static_cast<UINT>(GetMenuItemCount(file)));  // 3
      AppendMenuA(file, MF_STRING | MF_GRAYED, 40003, "Log&off");
      answers.push_back(GetMenuState(menu, 40003, MF_BYCOMMAND));  // grayed, found through the popup
      answers.push_back(EnableMenuItem(menu, 40999, MF_GRAYED));    // no such item
      return -1;
    }
    if (m == WM_COMMAND && LOWORD(wp) == 40001) {
      answers.push_back(EnableMenuItem(GetMenu(h), 40001, MF_BYCOMMAND | MF_GRAYED));  // was enabled
      CheckMenuItem(GetMenu(h), 40001, MF_CHECKED);
      DrawMenuBar(h);
    }
    return -1;
  };
  EXPECT_EQ(run(p, 202), -1);
  EXPECT_THAT(answers, ElementsAre(3u, MF_GRAYED, static_cast<UINT>(-1), MF_ENABLED));
  EXPECT_THAT(p.log, ElementsAre("init", "cmd 101 256", "cmd 40001 0"));
  EXPECT_THAT(script.failures(), ElementsAre("dialog qelui_test 202: menu 40003: menu command 40003 is grayed"));
}

TEST_F(DialogTest, MessageBoxAnswers) {
  // A result of 0 marks a row where the answer cannot apply; such a row must leave exactly one
  // failure.
  struct Row {
    UINT type;
    std::function<void(ScriptBackend&)> answer;
    int result;
    const char* why;
  } rows[] = {
      {MB_OK, [](ScriptBackend& s) { s.answerKey(Key::Enter); }, IDOK, "Enter: the only button"},
      {MB_OK | MB_ICONERROR, [](ScriptBackend& s) { s.answerKey(Key::Escape); }, IDOK, "Escape on OK alone: IDOK"},
      {MB_OK, [](ScriptBackend& s) { s.answerClose(); }, IDOK, "close on OK alone: IDOK"},
      {MB_YESNO, [](ScriptBackend& s) { s.answerKey(Key::Enter); }, IDYES, "Enter: the first button"},
      {MB_YESNO | MB_DEFBUTTON2, [](ScriptBackend& s) { s.answerKey(Key::Enter); }, IDNO, "MB_DEFBUTTON2"},
      {MB_YESNO, [](ScriptBackend& s) { s.answer(IDNO); }, IDNO, "a button"},
      {MB_OKCANCEL, [](ScriptBackend& s) { s.answerClose(); }, IDCANCEL, "close with a Cancel button"},
      {MB_YESNO, [](ScriptBackend& s) { s.answerKey(Key::Escape); }, 0, "Escape does nothing without Cancel"},
      {MB_OK, [](ScriptBackend& s) { s.answer(IDYES); }, 0, "no such button"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptBackend s;
    ScopedBackend scoped(&s);
    s.box().expectCaption("Title").expectBoxText("Text").expectFlags(row.type);
    row.answer(s);
    EXPECT_EQ(MessageBoxA(nullptr, "Text", "Title", row.type), row.result);
    const bool failed = row.result == 0;
    EXPECT_EQ(s.finish().size(), failed ? 1u : 0u);
  }
  script.box().expectCaption("Error").answer(IDOK);
  // A null caption shows as "Error", and the flags print in hex as MB_ICONERROR 0x10 plus
  // MB_SETFOREGROUND 0x10000.
  EXPECT_EQ(MessageBoxA(nullptr, "Lost", nullptr, MB_OK | MB_ICONERROR | MB_SETFOREGROUND), IDOK);
  EXPECT_THAT(script.transcript(), ElementsAre("box \"Error\" \"Lost\" 0x10010 = 1"));
  EXPECT_THAT(script.finish(), IsEmpty());
}

// A dialog opened from a dialog runs modally on top of it; its owner is
// disabled meanwhile. A posted message is delivered before the next action.
TEST_F(DialogTest, NestedDialogsAndPostedMessages) {
  // Script entries are taken in the order the dialogs open: clicking 11 opens 201, which takes the
  // second entry, and the box raised by the posted WM_CLOSE takes the third.
  script.dialog(kModule, 200).click(11).expectText(102, "inner said 5").click(IDOK);
  script.dialog(kModule, 201).expectFocus(102).click(11);
  script.box().expectBoxText("posted close").answer(IDOK);
  Probe outer;
  Probe inner;
  // Only 11 ends the inner dialog; its hook ends it first with 5, which the outer dialog writes
  // into 102.
  inner.ends = {11};
  BOOL ownerEnabledInside = TRUE;
  inner.hook = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
    if (m == WM_COMMAND && LOWORD(wp) == 11) {
      // Sampled while the inner dialog runs, the owner must be disabled.
      ownerEnabledInside = IsWindowEnabled(GetParent(h));
      EndDialog(h, 5);
      return TRUE;
    }
    return -1;
  };
  outer.hook = [&](HWND h, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
    if (m == WM_COMMAND && LOWORD(wp) == 11 && HIWORD(wp) == BN_CLICKED) {
      INT_PTR r = run(inner, 201, h);
      SetDlgItemTextA(h, 102, ("inner said " + std::to_string(r)).c_str());
      return TRUE;
    }
    if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
      // The WM_CLOSE is posted, not sent, so it arrives before the script's next action and runs
      // the message box from inside the outer dialog.
      PostMessageA(h, WM_CLOSE, 0, 0);
      return TRUE;
    }
    if (m == WM_CLOSE) {
      MessageBoxA(h, "posted close", "Probe", MB_OK);
      EndDialog(h, 9);
      return TRUE;
    }
    return -1;
  };
  EXPECT_EQ(run(outer), 9);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_THAT(script.transcript(),
              ElementsAre("dialog qelui_test 200 \"Probe\"", "dialog qelui_test 201 \"Plain\"", "end qelui_test 201 = 5",
                          "box \"Probe\" \"posted close\" 0x0 = 1", "end qelui_test 200 = 9"));
  EXPECT_THAT(script.finish(), IsEmpty());
}

// Two modules may both have a dialog 101; run-time templates go through the
// same manager; a missing template is -1 without showing anything.
TEST_F(DialogTest, TemplatesPerModuleAndAtRunTime) {
  // The same id 101 is registered for two modules; the script names the other module without its
  // ".dll" suffix.
  HMODULE qelwin = GetModuleHandleA("qelwin.dll");
  ASSERT_NE(qelwin, nullptr);
  DialogTemplate mine = testing::probeTemplate(101);
  mine.caption = "mine";
  DialogTemplate theirs = testing::probeTemplate(101);
  theirs.caption = "theirs";
  registerDialogTemplate(self, mine);
  registerDialogTemplate(qelwin, theirs);
  script.dialog("qelwin", 101).expectTitle("theirs").escape();
  script.dialog(kModule, 101).expectTitle("mine").escape();
  script.dialog(kModule, 555).expectTitle("built").expectText(7, "field").enter();
  Probe a, b, c, d;
  EXPECT_EQ(DialogBoxParamA(qelwin, MAKEINTRESOURCE(101), nullptr, probeProc, reinterpret_cast<LPARAM>(&a)), IDCANCEL);
  // "#101" is the string form of the same numeric resource id.
  EXPECT_EQ(DialogBoxParamA(self, "#101", nullptr, probeProc, reinterpret_cast<LPARAM>(&b)), IDCANCEL);
  DialogTemplate built;
  built.id = 555;
  built.caption = "built";
  built.controls = {LText(7, "field", 1, 1, 20, 8), DefPushButton(IDOK, "OK", 1, 10, 20, 10)};
  EXPECT_EQ(DialogBoxIndirectParamA(self, &built, nullptr, probeProc, reinterpret_cast<LPARAM>(&c)), IDOK);
  // An unknown template returns -1 before any procedure call, so the Probe's log stays empty and
  // no script entry is used.
  EXPECT_EQ(DialogBoxParamA(self, MAKEINTRESOURCE(4242), nullptr, probeProc, reinterpret_cast<LPARAM>(&d)), -1);
  EXPECT_THAT(d.log, IsEmpty());
  EXPECT_THAT(script.finish(), IsEmpty());
  // Unregistering keeps the other module's template 101 from reaching later tests.
  unregisterDialogTemplate(qelwin, 101);
}

// QELUI=none: nobody answers. Boxes take their default button; dialogs get
// Escape, then the close box, then -1.
TEST(NoneBackend, CancelsThenClosesThenGivesUp) {
  // The setting override applies only while scoped is alive, so QELUI=none affects this test
  // alone.
  qel::SettingsOverlay env(qel::Env::Current());
  env.set("QELUI", std::string("none"));
  qel::ScopedEnv scoped(&env);
  HMODULE self = GetModuleHandleA(nullptr);
  registerDialogTemplate(self, testing::probeTemplate(200));
  auto runWith = [&](Probe& p) {
    return DialogBoxParamA(self, MAKEINTRESOURCE(200), nullptr, probeProc, reinterpret_cast<LPARAM>(&p));
  };
  Probe cancels;
  EXPECT_EQ(runWith(cancels), IDCANCEL);
  Probe closes;
  // With ends emptied, Escape is ignored; the close box comes next, and a handled close returns
  // closeResult.
  closes.ends = {};
  closes.handleClose = true;
  closes.closeResult = 3;
  EXPECT_EQ(runWith(closes), 3);
  EXPECT_THAT(closes.log, ElementsAre("init", "cmd 101 256", "cmd 2 0", "close"));
  Probe stubborn;
  stubborn.ends = {};
  EXPECT_EQ(runWith(stubborn), -1);
  // With no one to answer, a box returns its default button, here the second one, IDNO.
  EXPECT_EQ(MessageBoxA(nullptr, "Sure?", "Q", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Done", "Q", MB_OK), IDOK);
}

TEST(BackendChoice, BySettingAndTerminal) {
  struct FakeTerminal : qel::SettingsOverlay {
    using qel::SettingsOverlay::SettingsOverlay;
    // Reporting no terminal, with display variables cleared, leaves the none backend as the
    // automatic choice.
    bool isTerminal(int) override { return false; }
  } env(qel::Env::Current());
  qel::ScopedEnv scoped(&env);
  env.set("QELUI", std::nullopt);
  env.set("DISPLAY", std::nullopt);  // with a display the desktop backend comes first
  env.set("WAYLAND_DISPLAY", std::nullopt);
  Backend* chosen = currentBackend();
  ASSERT_NE(chosen, nullptr);
  env.set("QELUI", std::string("none"));
  // Setting QELUI to "none" returns the same backend as the automatic choice, so that choice was
  // already none.
  EXPECT_EQ(currentBackend(), chosen) << "no terminal on standard input: none";
  env.set("QELUI", std::string("no-such-backend"));
  EXPECT_EQ(currentBackend(), nullptr);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OK), 0) << "no backend can show it";
  HMODULE self = GetModuleHandleA(nullptr);
  registerDialogTemplate(self, testing::probeTemplate(200));
  Probe p;
  EXPECT_EQ(DialogBoxParamA(self, MAKEINTRESOURCE(200), nullptr, probeProc, reinterpret_cast<LPARAM>(&p)), -1);
  EXPECT_THAT(p.log, IsEmpty());
  ScriptBackend script;
  ScopedBackend use(&script);
  // Installing a backend through ScopedBackend overrides whatever QELUI selects, even the unknown
  // name set above.
  EXPECT_EQ(currentBackend(), &script) << "the seam's backend wins over QELUI";
}

}  // namespace
}  // namespace qelui
