// The filing-mode prompt, loaded and called as a mail host does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/resource/QELResource.h"
#include "platform/ui/qelui.h"
#include "platform/win32/registry.h"
#include "shared/env/env.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using qelui::Key;
using qelui::ScriptBackend;
using Prompt = int (*)(void*);

// Module name the script matches dialogs by; the library's dialog template id is 101.
const char kModule[] = "TaVNmailMod08";
// Pattern that every record byte holds before a call, so any write outside the mode field shows
// up.
constexpr unsigned char kFill = 0xAB;

std::string text(unsigned id) { return QELLoadString(id).GetString(); }

// The host's side: the library loaded by its Windows name, a context record
// filled with a pattern, settings, a recorded desktop opener, the script.
class Host : public qel::SettingsOverlay {
 public:
  // Overlays the current environment, so settings put on this host apply only inside a ScopedEnv.
  // The UI goes to the given backend, and desktop opens are recorded instead of performed,
  // reporting success.
  explicit Host(qelui::Backend* backend) : qel::SettingsOverlay(qel::Env::Current()), backend_(backend) {}
  qelui::Backend* uiBackend() override { return backend_; }
  int openWithDesktop(const std::string& path) override {
    opened.push_back(path);
    return 0;
  }
  std::vector<std::string> opened;

 private:
  qelui::Backend* backend_;
};

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded by its Windows file name, the way a mail host loads it.
    library = LoadLibraryA("TaVNmailMod08.dll");
    ASSERT_NE(library, nullptr);
    prompt = reinterpret_cast<Prompt>(GetProcAddress(library, "TaVNModePrompt"));
    ASSERT_NE(prompt, nullptr);
    // 256 bytes covers the 180 that the prompt requires.
    std::memset(record, kFill, sizeof record);
  }
  void TearDown() override { FreeLibrary(library); }

  int32_t mode() const {
    int32_t m;
    // memcpy reads the field without assuming offset 176 is aligned for int32_t.
    std::memcpy(&m, record + 176, sizeof m);
    return m;
  }
  // Every byte but the mode field still holds the pattern.
  bool restUntouched(bool modeTouched) const {
    for (size_t i = 0; i < sizeof record; ++i) {
      // When the mode was written, bytes 176 to 179 are exempt from the check.
      if (modeTouched && i >= 176 && i < 180) continue;
      if (record[i] != kFill) return false;
    }
    return true;
  }

  HMODULE library = nullptr;
  Prompt prompt = nullptr;
  unsigned char record[256];
};

TEST_F(PromptTest, InitialisationSetsTheTextsAndStartsFromASingleRecord) {
  ScriptBackend script;
  // Dialog 101 must show catalog texts in its title and six controls, and start with 1000 checked
  // and focused; choosing 1002 and then pressing Enter closes it with 0.
  script.dialog(kModule, 101)
      .expectTitle(text(1107))
      .expectText(1005, text(1108))
      .expectText(1000, text(1109))
      .expectText(1001, text(1110))
      .expectText(1002, text(1111))
      .expectText(1, text(1001))
      .expectText(1003, text(1003))
      .expectChecked(1000).expectChecked(1001, false).expectChecked(1002, false)
      .expectFocus(1000)
      .check(1002)
      .enter();
  // The second prompt forgets the first choice.
  script.dialog(kModule, 101).expectChecked(1000).expectChecked(1002, false).escape();
  Host host(&script);
  qel::ScopedEnv scoped(&host);
  // The first call returns 0 for Enter and the second -2 for Escape; the second dialog opening
  // with 1000 checked shows that no choice survives between calls.
  EXPECT_EQ(prompt(record), 0);
  EXPECT_EQ(prompt(record), -2);
  EXPECT_THAT(script.finish(), IsEmpty());
}

// Each way out of the dialog, and what it leaves in the record.
TEST_F(PromptTest, Outcomes) {
  // Each row's user step is queued on the script before the call; a mode of -1 means no byte of
  // the record may change.
  struct Row {
    const char* why;
    std::function<void(ScriptBackend&)> user;
    int result;
    int32_t mode;  // -1: the record stays untouched
  } rows[] = {
      {"OK without touching the choices", [](ScriptBackend& s) { s.click(IDOK); }, 0, 0},
      {"Enter without touching the choices", [](ScriptBackend& s) { s.enter(); }, 0, 0},
      {"separate records", [](ScriptBackend& s) { s.check(1001).click(IDOK); }, 0, 1},
      {"both", [](ScriptBackend& s) { s.check(1002).enter(); }, 0, 2},
      {"arrow down from the first choice", [](ScriptBackend& s) { s.key(Key::Down).expectChecked(1001).enter(); }, 0,
       1},
      {"arrow up wraps to the last choice", [](ScriptBackend& s) { s.key(Key::Up).enter(); }, 0, 2},
      {"Escape", [](ScriptBackend& s) { s.check(1001).escape(); }, -2, -1},
      {"the close box", [](ScriptBackend& s) { s.closeBox(); }, -2, -1},
  };
  // Rows cover OK and Enter with the default (mode 0), explicit choices, the arrow keys (Up from
  // the first choice wraps to mode 2) and both ways of cancelling, which return -2.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Refilled for each row, because the previous row may have written the mode.
    std::memset(record, kFill, sizeof record);
    ScriptBackend script;
    script.dialog(kModule, 101);
    row.user(script);
    Host host(&script);
    qel::ScopedEnv scoped(&host);
    EXPECT_EQ(prompt(record), row.result);
    if (row.mode >= 0) {
      EXPECT_EQ(mode(), row.mode);
    }
    EXPECT_TRUE(restUntouched(row.mode >= 0));
    EXPECT_THAT(script.finish(), IsEmpty());
    // No row presses Help, so nothing may be opened on the desktop.
    EXPECT_THAT(host.opened, IsEmpty());
  }
}

TEST_F(PromptTest, ADialogThatCannotBeShownIsReportedAndLeavesTheRecord) {
  // The library's own template taken away: the dialog cannot be created.
  qelui::DialogTemplate saved;
  // The template is kept and restored afterwards so that later tests in the process find it again.
  ASSERT_TRUE(qelui::findDialogTemplate(library, MAKEINTRESOURCE(101), &saved));
  qelui::unregisterDialogTemplate(library, 101);
  ScriptBackend script;
  // The failure is reported in a box with text 3072 under the dialog's caption, text 1107.
  script.box().expectBoxText(text(3072)).expectCaption(text(1107))
      .expectFlags(MB_ICONINFORMATION | MB_SETFOREGROUND).answer(IDOK);
  {
    Host host(&script);
    qel::ScopedEnv scoped(&host);
    EXPECT_EQ(prompt(record), -1);
  }
  qelui::registerDialogTemplate(library, saved);
  EXPECT_TRUE(restUntouched(false));
  EXPECT_THAT(script.finish(), IsEmpty());

  // A script that gives up on the dialog: it ends with -1, reported the same way.
  ScriptBackend giveUp;
  giveUp.dialog(kModule, 101).click(4711);
  giveUp.box().expectBoxText(text(3072));
  {
    Host host(&giveUp);
    qel::ScopedEnv scoped(&host);
    EXPECT_EQ(prompt(record), -1);
  }
  EXPECT_TRUE(restUntouched(false));
  // The transcript records the dialog ending with -1 and then the same report box.
  EXPECT_THAT(giveUp.transcript(), ElementsAre("dialog TaVNmailMod08 101 \"" + text(1107) + "\"",
                                               "end TaVNmailMod08 101 = -1",
                                               "box \"" + text(1107) + "\" \"" + text(3072) + "\" 0x10040 = 0"));
}

TEST_F(PromptTest, ANullContextShowsNothing) {
  ScriptBackend script;
  Host host(&script);
  qel::ScopedEnv scoped(&host);
  // A null context returns before any UI call, so the transcript stays empty.
  EXPECT_EQ(prompt(nullptr), -1);
  EXPECT_THAT(script.transcript(), IsEmpty());
  EXPECT_THAT(script.finish(), IsEmpty());
}

TEST_F(PromptTest, ExportsOnlyThePrompt) {
  char path[PATH_MAX];
  ASSERT_GT(GetModuleFileNameA(library, path, sizeof path), 0u);
  // nm -D lists the dynamic symbols of the loaded file; its error output is discarded.
  FILE* nm = ::popen(("nm -D --defined-only " + std::string(path) + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::vector<std::string> functions;
  char line[512];
  while (std::fgets(line, sizeof line, nm)) {
    char type = 0;
    char name[400];
    // The address column is skipped; types T and W are defined code and weak symbols, and %399s
    // keeps the name within its 400-byte buffer.
    if (std::sscanf(line, "%*s %c %399s", &type, name) == 2 && (type == 'T' || type == 'W')) functions.push_back(name);
  }
  ::pclose(nm);
  // Exactly one exported function may remain.
  EXPECT_THAT(functions, ElementsAre("TaVNModePrompt"));
}

// Help opens the prompt's topic in the help folder under QELROOT (or the
// current folder) and leaves the dialog open.
class PromptHelpTest : public PromptTest {
 protected:
  void SetUp() override {
    PromptTest::SetUp();
    // mkdtemp creates a unique folder; the help page goes under
    // help/qelchelp_<language>/qelhdmde.htm below it.
    char tmpl[] = "/tmp/qelmodeXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    lang = QELGetLang().GetString();
    ::mkdir((root + "/help").c_str(), 0700);
    ::mkdir((root + "/help/qelchelp_" + lang).c_str(), 0700);
    std::ofstream(root + "/help/qelchelp_" + lang + "/qelhdmde.htm") << "<html></html>";
  }
  void TearDown() override {
    // Removes the whole temporary tree.
    std::system(("rm -rf " + root).c_str());
    PromptTest::TearDown();
  }
  std::string root;
  std::string lang;
};

TEST_F(PromptHelpTest, HelpPathFromQelroot) {
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // A qelroot of nullopt leaves QELROOT unset. The process works in root, so the unset value and
  // the two-character value both resolve to root's help, and a trailing separator is not doubled:
  // root and root + "/" open the same path.
  struct Row {
    std::optional<std::string> qelroot;
    std::string opened;
    const char* why;
  } rows[] = {
      {root, root + "/help/qelchelp_" + lang + "/qelhdmde.htm", "a separator is put between"},
      {root + "/", root + "/help/qelchelp_" + lang + "/qelhdmde.htm", "no second separator"},
      {std::nullopt, root + "/help/qelchelp_" + lang + "/qelhdmde.htm", "unset: the current folder's help"},
      {std::string("ab"), root + "/help/qelchelp_" + lang + "/qelhdmde.htm", "2 characters: relative too"},
  };
  ASSERT_EQ(::chdir(root.c_str()), 0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ScriptBackend script;
    // Enter would press the focused Help button again: OK is clicked.
    script.dialog(kModule, 101).click(1003).expectFocus(1003).check(1001).click(1003).click(IDOK);
    Host host(&script);
    host.set("QELROOT", row.qelroot);
    qel::ScopedEnv scoped(&host);
    EXPECT_EQ(prompt(record), 0);
    EXPECT_EQ(mode(), 1) << "the dialog stayed open after help";
    EXPECT_THAT(host.opened, ElementsAre(row.opened, row.opened));
    EXPECT_THAT(script.finish(), IsEmpty());
  }
  // Restores the working folder for later tests.
  ASSERT_EQ(::chdir(cwd), 0);
}

// Run in a fresh process (the binding is made once per process): a help
// control that cannot be loaded is not tried again.
TEST_F(PromptHelpTest, AFailedBindingIsNotRetried) {
  // The threadsafe style re-runs the binary for the child, giving it a fresh process in which the
  // binding has not yet been made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The registry entry of the help control's in-process server; pointing it at a library that does
  // not exist makes the first binding fail.
  const std::string key = "HKCR\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
  // Both prompts are cancelled after Help. The child exits with 0 only if both calls returned -2,
  // nothing was opened and the script ran to its end.
  EXPECT_EXIT(
      {
        ScriptBackend script;
        script.dialog(kModule, 101).click(1003).escape();
        script.dialog(kModule, 101).click(1003).escape();
        Host host(&script);
        host.set("QELROOT", root);
        qel::ScopedEnv scoped(&host);
        qelRegistrySetString(key, nullptr, "libno-such-help.so");
        const int first = prompt(record);
        qelRegistryReload();  // the working control is registered again
        const int second = prompt(record);
        const bool ok = first == -2 && second == -2 && host.opened.empty() && script.finish().empty();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
