// The script file format and QELUI=script:<file>.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/ui/qelui.h"
#include "platform/ui/testing/probe_dialog.h"

namespace qelui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Probe;
using testing::probeProc;

// The script uses every step kind. "beta" selects the entry "Beta" because entries are compared
// without ASCII case. The secret "pw42" is read back masked as four stars. The menu item is grayed
// and checked only by the procedure's reply to command 40001. Flags 0x40 are the
// MB_ICONINFORMATION that the procedure passes, and "answer ok" shows up as "= 1" in the
// transcript.
const char kScript[] = R"(# every kind of step
dialog qelui_test 200
  expect title "Probe"
  expect focus 101
  type 101 "12x3"
  expect text 101 "123"
  type 103 $env:PROBE_SECRET
  expect text 103 "****"
  select 106 "beta"
  expect selection 106 "Beta"
  expect items 106 "alpha" "Beta"
  select 107 #1
  dblclick 107 "two"
  expect disabled 105
  expect enabled 102
  expect hidden 11
  check 112
  expect unchecked 111
  key tab
  expect focus 120
  focus 102
  expect menu 40001 enabled
  menu 40001
  expect menu 40001 grayed checked
  click IDOK
end
box
  expect caption "Probe"
  expect text "Saved \"all\""
  expect flags 0x40
  answer ok
end
)";

// A dialog procedure for the script: fills the lists, shows a box on OK.
INT_PTR scriptedProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // These items, the hidden control 11 and the File > Save menu give the list, visibility and menu
  // steps of kScript something to act on.
  if (m == WM_INITDIALOG) {
    SendDlgItemMessageA(h, 106, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Beta"));
    SendDlgItemMessageA(h, 106, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("alpha"));
    SendDlgItemMessageA(h, 107, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("one"));
    SendDlgItemMessageA(h, 107, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("two"));
    ShowWindow(GetDlgItem(h, 11), SW_HIDE);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 40001, "&Save");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    SetMenu(h, bar);
  }
  // After the first Save the item is grayed, so a second "menu 40001" in the script would be an
  // invalid action and a failure.
  if (m == WM_COMMAND && LOWORD(wp) == 40001) {
    EnableMenuItem(GetMenu(h), 40001, MF_GRAYED);
    CheckMenuItem(GetMenu(h), 40001, MF_CHECKED);
    return TRUE;
  }
  // The box opens before EndDialog, so it comes after the dialog's block while the dialog is still
  // open. The result is 42 only when control 103 holds exactly "pw42".
  if (m == WM_COMMAND && LOWORD(wp) == IDOK) {
    char secret[16];
    GetDlgItemTextA(h, 103, secret, sizeof secret);
    MessageBoxA(h, "Saved \"all\"", "Probe", MB_ICONINFORMATION);
    EndDialog(h, std::string(secret) == "pw42" ? 42 : 1);
    return TRUE;
  }
  // Every other message, including control 101's typing, is handled by the probe procedure.
  return probeProc(h, m, wp, lp);
}

class ScriptFileTest : public ::testing::Test {
 protected:
  // The template goes under the program's own module handle, the same handle run() passes to
  // DialogBoxParamA.
  void SetUp() override { registerDialogTemplate(GetModuleHandleA(nullptr), testing::probeTemplate(200)); }
  INT_PTR run() {
    Probe p;
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(200), nullptr, scriptedProc,
                           reinterpret_cast<LPARAM>(&p));
  }
};

// The secret reaches control 103 only through the settings overlay, so the result 42 shows that
// `$env:` was resolved. The transcript lists the box between the dialog's open and end lines, and
// it holds no typed text.
TEST_F(ScriptFileTest, EveryStepOfTheFormatAndASecretFromTheEnvironment) {
  qel::SettingsOverlay env(qel::Env::Current());
  env.set("PROBE_SECRET", std::string("pw42"));
  qel::ScopedEnv scoped(&env);
  ScriptBackend script;
  ASSERT_EQ(script.parse(kScript), "");
  ScopedBackend use(&script);
  EXPECT_EQ(run(), 42) << "the procedure read the secret typed from the environment";
  EXPECT_THAT(script.finish(), IsEmpty());
  EXPECT_THAT(script.transcript(), ElementsAre("dialog qelui_test 200 \"Probe\"",
                                               "box \"Probe\" \"Saved \\\"all\\\"\" 0x40 = 1",
                                               "end qelui_test 200 = 42"));
}

TEST_F(ScriptFileTest, ParseErrorsNameTheLine) {
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {
      {"click 1\n", "line 1: expected \"dialog MODULE ID\" or \"box\""},
      {"dialog m 1\n  click\nend\n", "line 2: unknown step click"},
      {"dialog m 1\n  type 5 \"open\nend\n", "line 2: unterminated string"},
      {"dialog m x\nend\n", "line 1: bad template id x"},
      {"\n\ndialog m 1\n  enter\n", "line 3: block without \"end\""},
      {"box\n  answer maybe\nend\n", "line 2: unknown answer maybe"},
      {"box\n  click 1\nend\n", "line 2: unknown box step click"},
      {"dialog m 1\n  expect colour 5 \"red\"\nend\n", "line 2: unknown assertion"},
      {"dialog m 1\n  select 5 beta\nend\n", "line 2: expected \"entry\" or #index"},
  };
  for (const Row& row : rows) {
    ScriptBackend script;
    EXPECT_EQ(script.parse(row.text), row.error) << row.text;
  }
}

// No ScopedBackend is used here; the QELUI setting alone picks the script backend. The file's one
// block answers the first dialog with Escape, a second dialog finds no block and ends with -1, and
// a missing file also gives -1.
TEST_F(ScriptFileTest, ChosenByTheQeluiSetting) {
  const std::string path = ::testing::TempDir() + "qelui_script_test.txt";
  {
    std::ofstream out(path);
    out << "dialog qelui_test 200\n  escape\nend\n";
  }
  qel::SettingsOverlay env(qel::Env::Current());
  env.set("QELUI", "script:" + path);
  qel::ScopedEnv scoped(&env);
  EXPECT_EQ(run(), IDCANCEL);
  EXPECT_EQ(run(), -1) << "the script has no second dialog";
  env.set("QELUI", std::string("script:/no/such/file"));
  EXPECT_EQ(run(), -1);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qelui
