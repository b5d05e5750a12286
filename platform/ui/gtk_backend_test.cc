// The desktop backend on a private X server: the same scripts give the same
// outcomes as on the scripted backend alone, the windows show what the
// manager holds, and dialog units follow the template's font.
#include "platform/ui/gtk_backend.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "platform/ui/qelui.h"
#include "platform/ui/testing/desktop.h"
#include "platform/ui/testing/probe_dialog.h"

namespace qelui {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Probe;
using testing::probeProc;
using testing::ShownWidget;

// The module name that scripts give in their dialog lines for this test's own executable; script
// steps are matched to a dialog by this name and a template id.
const char kModule[] = "qelui_gtk_test";

// Acts through a script and lets the test look at the screen before each step.
class Observer : public Backend {
 public:
  explicit Observer(ScriptBackend* script) : script_(script) {}
  // Called with the dialog's state before the script is asked for its next step, so the hook sees
  // the screen as it was left by the previous step; an unset hook is skipped.
  std::function<void(const DialogState&)> onDialog;
  std::function<void(const MessageBoxState&)> onBox;

  // Every call goes straight to the script; only the two question calls add a hook, so the script
  // alone decides what happens.
  bool openDialog(const DialogState& d) override { return script_->openDialog(d); }
  Action nextAction(const DialogState& d) override {
    if (onDialog) onDialog(d);
    return script_->nextAction(d);
  }
  void actionDone(const DialogState& d, const Action& a, const ActionResult& r) override { script_->actionDone(d, a, r); }
  void closeDialog(const DialogState& d, INT_PTR r) override { script_->closeDialog(d, r); }
  Action nextBoxAction(const MessageBoxState& b) override {
    if (onBox) onBox(b);
    return script_->nextBoxAction(b);
  }
  void closeBox(const MessageBoxState& b, int r) override { script_->closeBox(b, r); }

 private:
  // Not owned: the script must outlive the observer and the backend that uses it.
  ScriptBackend* script_;
};

class GuiTest : public ::testing::Test {
 protected:
  // One X server serves every test in the suite; each test's SetUp skips when it could not start.
  static void SetUpTestSuite() { xvfb_ = new testing::Xvfb; }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }

  void SetUp() override {
    if (!xvfb_->ok()) GTEST_SKIP() << "no X server for the desktop backend: " << xvfb_->whyNot();
    // The process id in the name keeps concurrent runs of this binary from writing the same widget
    // file.
    widgetFile_ = env_.tempDir() + "/qelui_gtk_test_" + std::to_string(::getpid()) + ".widgets";
    env_.set("DISPLAY", xvfb_->display());
    env_.set("QELUI_GTK_WIDGETS", widgetFile_);
    // Installs env_ as the current environment from here on; TearDown resets it before removing
    // the widget file.
    scope_ = std::make_unique<qel::ScopedEnv>(&env_);
    registerDialogTemplate(self_, testing::probeTemplate(200));
    MenuTemplate bar;
    bar.id = 300;
    // A File popup holding Open (40001), a separator and Exit (40002); at WM_INITDIALOG the
    // Scenario appends a grayed Logoff (40003) to it.
    bar.items = {{"&File", 0, MF_POPUP, {{"&Open", 40001, 0, {}}, {"", 0, MF_SEPARATOR, {}}, {"E&xit", 40002, 0, {}}}}};
    registerMenuTemplate(self_, bar);
    // Template 202 is the probe dialog again, with menu bar 300 attached.
    DialogTemplate withMenu = testing::probeTemplate(202);
    withMenu.menuId = 300;
    registerDialogTemplate(self_, withMenu);
  }
  void TearDown() override {
    scope_.reset();
    std::remove(widgetFile_.c_str());
  }

  // The probe reaches probeProc through the init parameter; the return value is whatever ends the
  // dialog.
  INT_PTR run(Probe& p, int id) {
    return DialogBoxParamA(self_, MAKEINTRESOURCE(id), nullptr, probeProc, reinterpret_cast<LPARAM>(&p));
  }

  static testing::Xvfb* xvfb_;
  // The settings this test changes, built on the environment that is current when the fixture is
  // made.
  qel::SettingsOverlay env_{qel::Env::Current()};
  std::unique_ptr<qel::ScopedEnv> scope_;
  std::string widgetFile_;
  // The running executable, under which SetUp registers the templates and run() looks them up.
  HMODULE self_ = GetModuleHandleA(nullptr);
};

testing::Xvfb* GuiTest::xvfb_ = nullptr;

// A probe whose procedure fills the combo and list, answers Apply with a
// message box, and keeps the focus in the digits edit while it is empty.
struct Scenario {
  Probe probe;
  std::vector<std::string> boxAnswers;
  explicit Scenario(bool keepFocus) {
    // Ends the dialog on OK, on Cancel and on the Exit menu command.
    probe.ends = {IDOK, IDCANCEL, 40002};
    probe.hook = [this, keepFocus](HWND h, UINT m, WPARAM wp, LPARAM) -> INT_PTR {
      if (m == WM_INITDIALOG) {
        // Added out of order; the combo row expects alpha, beta, gamma.
        for (const char* s : {"gamma", "alpha", "beta"})
          SendDlgItemMessageA(h, 106, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        for (const char* s : {"one", "two", "three"})
          SendDlgItemMessageA(h, 107, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        // On template 200 the dialog has no menu, so GetMenu gives null, GetSubMenu gives null and
        // AppendMenuA returns FALSE without effect; only template 202 gets the grayed entry.
        AppendMenuA(GetSubMenu(GetMenu(h), 0), MF_STRING | MF_GRAYED, 40003, "Log&off");
      }
      // Control 11 is Apply: each click opens one box and records its answer as a number, so the
      // row that clicks four times expects four boxes.
      if (m == WM_COMMAND && LOWORD(wp) == 11 && HIWORD(wp) == BN_CLICKED) {
        boxAnswers.push_back(std::to_string(
            MessageBoxA(h, "Apply the changes?", "Probe", MB_YESNOCANCEL | MB_ICONQUESTION)));
      }
      // With keepFocus, leaving the digits edit while it is empty pulls the focus back, which is
      // what the swallowed-click row depends on.
      if (keepFocus && m == WM_COMMAND && LOWORD(wp) == 101 && HIWORD(wp) == EN_KILLFOCUS &&
          GetWindowTextLengthA(GetDlgItem(h, 101)) == 0) {
        SetFocus(GetDlgItem(h, 101));
      }
      return -1;
    };
  }
};

// What one run yields; the desktop run's values are compared with the scripted run's.
struct Outcome {
  INT_PTR result;
  std::vector<std::string> log, boxes, transcript, failures;
};

TEST_F(GuiTest, TheSameScriptGivesTheSameOutcomeOnRealWindows) {
  // One case: its reason, the template, whether the kill-focus handler holds the focus, the script
  // text and the dialog's expected result.
  struct Row {
    const char* why;
    int templateId;
    bool keepFocus;
    std::string script;
    INT_PTR result;
  };
  // Each script opens with this header, naming the module and template the following steps apply
  // to.
  const std::string dialog200 = std::string("dialog ") + kModule + " 200\n";
  const std::string dialog202 = std::string("dialog ") + kModule + " 202\n";
  // For example, typing "12a3" into the digits-only edit leaves "123", six masked letters show six
  // stars and one backspace leaves five, and the read-only edit keeps its empty text.
  const std::vector<Row> rows = {
      {"typing goes through the manager: digits only, masking, read-only, keys", 200, false,
       dialog200 +
           "  type 101 \"12a3\"\n  expect text 101 \"123\"\n"
           "  type 102 \"h\xc3\xa9llo w\xc3\xb6rld\"\n"
           "  type 103 \"secret\"\n  expect text 103 \"******\"\n  key backspace\n  expect text 103 \"*****\"\n"
           "  key tab\n  expect focus 104\n  type 104 \"x\"\n  expect text 104 \"\"\n"
           "  focus 102\n  key home\n  key delete\n  key end\n  key backspace\n"
           "  enter\nend\n",
       IDOK},
      {"radio groups, arrows, a check box and the tab order", 200, false,
       dialog200 +
           "  check 112\n  key down\n  expect checked 113\n  expect unchecked 112\n"
           "  key tab\n  expect focus 120\n  key down\n  expect checked 121\n"
           "  check 130\n  expect checked 130\n  key space\n  expect unchecked 130\n"
           "  key backtab\n  escape\nend\n",
       IDCANCEL},
      {"combo and list entries, a double click, the close box", 200, false,
       dialog200 +
           "  expect items 106 \"alpha\" \"beta\" \"gamma\"\n"
           "  select 106 \"beta\"\n  expect text 106 \"beta\"\n  key down\n  expect selection 106 \"gamma\"\n"
           "  select 106 \"gamma\"\n"
           "  select 107 \"two\"\n  dblclick 107 \"three\"\n  expect selection 107 \"three\"\n"
           "  close\nend\n",
       IDCANCEL},
      {"message boxes from a button: a button, Escape, the close box, Enter", 200, false,
       dialog200 + "  click 11\n  click 11\n  click 11\n  click 11\n  click IDOK\nend\n" +
           "box\n  expect caption \"Probe\"\n  expect text \"Apply the changes?\"\n  answer no\nend\n"
           "box\n  answer escape\nend\nbox\n  answer close\nend\nbox\nend\n",
       IDOK},
      {"a click after a kill-focus handler kept the focus is swallowed", 200, true,
       dialog200 + "  focus 101\n  click IDOK\n  expect focus 101\n  type 101 \"5\"\n  click IDOK\nend\n", IDOK},
      {"menu commands; a grayed one shows grayed", 202, false,
       dialog202 + "  expect menu 40003 grayed\n  menu 40001\n  menu 40002\nend\n", 40002},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Each run gets its own script and Scenario, so nothing from the scripted run carries into the
    // desktop run.
    auto runOn = [&](bool gui) {
      ScriptBackend script;
      EXPECT_EQ(script.parse(row.script), "");
      // The desktop backend takes the script as the source of its actions and carries them out on
      // real windows.
      std::unique_ptr<Backend> desktop = gui ? makeGtkBackend(&script) : nullptr;
      if (gui) {
        EXPECT_NE(desktop, nullptr);
      }
      // Installs the chosen backend for DialogBoxParamA until the end of this run.
      ScopedBackend use(gui ? desktop.get() : static_cast<Backend*>(&script));
      Scenario s(row.keepFocus);
      Outcome o;
      o.result = run(s.probe, row.templateId);
      o.log = s.probe.log;
      o.boxes = s.boxAnswers;
      o.transcript = script.transcript();
      o.failures = script.finish();
      return o;
    };
    // The scripted backend alone sets the reference; the desktop run must match it in result,
    // messages, box answers and transcript.
    const Outcome scripted = runOn(false);
    const Outcome desktop = runOn(true);
    EXPECT_THAT(scripted.failures, IsEmpty());
    EXPECT_THAT(desktop.failures, IsEmpty());
    EXPECT_EQ(scripted.result, row.result);
    EXPECT_EQ(desktop.result, row.result);
    EXPECT_EQ(desktop.log, scripted.log) << "the procedure saw the same messages";
    EXPECT_EQ(desktop.boxes, scripted.boxes);
    EXPECT_EQ(desktop.transcript, scripted.transcript);
  }
}

// What a person sees: the labels, states and the masked password on screen.
TEST_F(GuiTest, TheWindowShowsWhatTheManagerHolds) {
  ScriptBackend script;
  // Five steps: type the password, check radio 112, type into edit 102, click Apply (which opens
  // the box) and press Escape.
  script.dialog(kModule, 200)
      .type(103, "secret")
      .check(112)
      .type(102, "visible text")
      .click(11)
      .escape();
  // The box that Apply opens is answered with Cancel.
  script.box().answer(IDCANCEL);
  Observer observer(&script);
  std::vector<ShownWidget> atEnd, inBox;
  std::unique_ptr<testing::Screenshot> dialogShot, boxShot;
  int step = 0;
  observer.onDialog = [&](const DialogState&) {
    // The counter counts questions: the first four ask for type, check, type and click, so the
    // fifth comes just before Escape.
    if (++step == 5) {  // before Escape: everything typed and checked
      atEnd = testing::readWidgetFile(widgetFile_);
      dialogShot = std::make_unique<testing::Screenshot>(xvfb_->display());
    }
  };
  observer.onBox = [&](const MessageBoxState&) {
    inBox = testing::readWidgetFile(widgetFile_);
    boxShot = std::make_unique<testing::Screenshot>(xvfb_->display());
  };
  // The observer sits between the desktop backend and the script, so the hooks run on real
  // windows.
  auto desktop = makeGtkBackend(&observer);
  ASSERT_NE(desktop, nullptr);
  ScopedBackend use(desktop.get());
  Scenario s(false);
  EXPECT_EQ(run(s.probe, 200), IDCANCEL);
  EXPECT_THAT(script.finish(), IsEmpty());
  ASSERT_TRUE(dialogShot && dialogShot->ok());
  ASSERT_TRUE(boxShot && boxShot->ok());
  // save returns an empty string on success; the images are kept as artifacts for a person to
  // inspect.
  EXPECT_EQ(dialogShot->save(testing::artifactDir() + "/probe_dialog.png"), "");
  EXPECT_EQ(boxShot->save(testing::artifactDir() + "/probe_box.png"), "");

  ASSERT_NE(testing::findShown(atEnd, "window", "Probe"), nullptr);
  for (const char* text : {"Name:", "Choice", "One", "Two", "Three", "Left", "Right", "Remember", "OK", "Cancel",
                           "Apply"}) {
    SCOPED_TRACE(text);
    const ShownWidget* label = testing::findShown(atEnd, "label", text);
    ASSERT_NE(label, nullptr);
    // More than 10 of ink over the label's rectangle means the text was drawn, not only listed in
    // the widget file.
    EXPECT_GT(dialogShot->ink(label->x, label->y, label->width, label->height), 10) << "drawn on the screen";
  }
  const ShownWidget* password = testing::findShown(atEnd, "entry", 103);
  ASSERT_NE(password, nullptr);
  // Six stars for the six letters of "secret".
  EXPECT_EQ(password->text, "******");
  EXPECT_EQ(testing::findShown(atEnd, "", "secret"), nullptr) << "the password is nowhere";
  ASSERT_NE(testing::findShown(atEnd, "entry", 102), nullptr);
  EXPECT_EQ(testing::findShown(atEnd, "entry", 102)->text, "visible text");
  // Focus is on Apply because it was clicked last, not on the edit typed into before.
  EXPECT_TRUE(testing::findShown(atEnd, "button", 11)->has("focus")) << "the click moved the focus to Apply";
  EXPECT_FALSE(testing::findShown(atEnd, "entry", 102)->has("focus"));
  EXPECT_TRUE(testing::findShown(atEnd, "radio", 112)->has("checked"));
  EXPECT_FALSE(testing::findShown(atEnd, "radio", 111)->has("checked"));
  EXPECT_TRUE(testing::findShown(atEnd, "entry", 105)->has("disabled"));
  EXPECT_TRUE(testing::findShown(atEnd, "button", IDOK)->has("default"));
  // The combo got items but no selection, so it shows nothing.
  EXPECT_EQ(testing::findShown(atEnd, "combo", 106)->text, "");

  ASSERT_NE(testing::findShown(inBox, "window", "Probe"), nullptr);
  for (const char* text : {"Apply the changes?", "Yes", "No", "Cancel"}) {
    SCOPED_TRACE(text);
    const ShownWidget* label = testing::findShown(inBox, "label", text);
    ASSERT_NE(label, nullptr);
    EXPECT_GT(boxShot->ink(label->x, label->y, label->width, label->height), 10);
  }
  // The box's default button is Yes, and the focus starts there.
  EXPECT_TRUE(testing::findShown(inBox, "button", IDYES)->has("focus")) << "the default button has the focus";
}

// Dialog units are pixels of the template's font: twice the points, about
// twice the pixels; within a dialog, sizes keep the template's proportions.
TEST_F(GuiTest, DialogUnitsFollowTheTemplatesFont) {
  auto measure = [&](int points) {
    DialogTemplate t;
    // Ids 708 and 716 keep the two measured templates apart.
    t.id = 700 + points;
    t.caption = "Units";
    t.pointSize = points;
    t.fontName = "DejaVu Sans";
    t.cx = 200;
    t.cy = 100;
    // The edit is 100 units wide and each button 50; the buttons' left edges sit at 10 and 70, 60
    // units apart, in the same row.
    t.controls = {EditText(101, 10, 10, 100, 12), DefPushButton(IDOK, "OK", 10, 40, 50, 14),
                  PushButton(IDCANCEL, "Cancel", 70, 40, 50, 14)};
    ScriptBackend script;
    script.dialog(kModule, t.id).escape();
    Observer observer(&script);
    std::vector<ShownWidget> shown;
    observer.onDialog = [&](const DialogState&) { shown = testing::readWidgetFile(widgetFile_); };
    auto desktop = makeGtkBackend(&observer);
    ScopedBackend use(desktop.get());
    Probe p;
    // The template is passed directly, so it needs no registration.
    EXPECT_EQ(DialogBoxIndirectParamA(self_, &t, nullptr, probeProc, reinterpret_cast<LPARAM>(&p)), IDCANCEL);
    EXPECT_THAT(script.finish(), IsEmpty());
    return shown;
  };
  const std::vector<ShownWidget> small = measure(8), large = measure(16);
  for (const auto* shown : {&small, &large}) {
    const ShownWidget* edit = testing::findShown(*shown, "entry", 101);
    const ShownWidget* ok = testing::findShown(*shown, "button", IDOK);
    const ShownWidget* cancel = testing::findShown(*shown, "button", IDCANCEL);
    ASSERT_TRUE(edit && ok && cancel);
    // For example, an OK button 75 pixels wide needs an edit of 148 to 152; the 2-pixel tolerance
    // covers rounding.
    EXPECT_NEAR(edit->width, 2 * ok->width, 2) << "100 and 50 units across";
    // With OK 75 pixels wide, Cancel's left edge must be 90 pixels, within 2, to the right of
    // OK's.
    EXPECT_NEAR(cancel->x - ok->x, ok->width * 60 / 50, 2) << "60 units between their left edges";
    EXPECT_EQ(ok->y, cancel->y);
  }
  const double ratio = double(testing::findShown(large, "entry", 101)->width) / testing::findShown(small, "entry", 101)->width;
  // Twice the point size should roughly double the width; 0.3 allows for font metrics that do not
  // scale exactly.
  EXPECT_NEAR(ratio, 2.0, 0.3) << "16 points against 8";
}

// QELUI picks the desktop when a display is set, and QELUI=gui:script:FILE
// drives it from a script file.
TEST_F(GuiTest, ChosenByDisplayAndDrivenFromAScriptFile) {
  // Reports no terminal, so without a display the choice cannot fall to the terminal backend.
  struct NoTerminal : qel::SettingsOverlay {
    using qel::SettingsOverlay::SettingsOverlay;
    bool isTerminal(int) override { return false; }
  } env(qel::Env::Current());
  qel::ScopedEnv scoped(&env);
  // With QELUI unset and DISPLAY set, the default choice is taken as the reference.
  env.set("QELUI", std::nullopt);
  Backend* chosen = currentBackend();
  env.set("QELUI", std::string("gui"));
  EXPECT_EQ(currentBackend(), chosen) << "a display is set: gui";
  env.set("QELUI", std::string("none"));
  EXPECT_NE(currentBackend(), chosen);
  env.set("QELUI", std::nullopt);
  env.set("DISPLAY", std::nullopt);
  // The lambda sets QELUI back to unset before returning, so both arguments see QELUI unset
  // whichever order they are evaluated in.
  EXPECT_EQ(currentBackend(), [&] {
    env.set("QELUI", std::string("none"));
    Backend* none = currentBackend();
    env.set("QELUI", std::nullopt);
    return none;
  }()) << "no display, no terminal: none";
  // The display is back for the script-file run below.
  env.set("DISPLAY", xvfb_->display());

  const std::string file = widgetFile_ + ".script";
  // Checking radio 111 and pressing down moves the check to 112; Enter ends with IDOK.
  std::ofstream(file) << "dialog " << kModule << " 200\n  check 111\n  key down\n  expect checked 112\n  enter\nend\n";
  env.set("QELUI", "gui:script:" + file);
  Probe p;
  EXPECT_EQ(run(p, 200), IDOK);
  // Focus starts in edit 101 (EN_SETFOCUS, 256) and leaves it for the radio (EN_KILLFOCUS, 512);
  // the two radio clicks and OK follow with code 0.
  EXPECT_THAT(p.log, ElementsAre("init", "cmd 101 256", "cmd 101 512", "cmd 111 0", "cmd 112 0", "cmd 1 0"));
  std::remove(file.c_str());
}

}  // namespace
}  // namespace qelui
