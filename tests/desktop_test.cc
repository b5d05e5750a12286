// The programs' dialogs on a desktop, as a person meets them: each program
// runs with no QELUI on a private X server (so the desktop backend is its
// default), its window is found by title, real key presses (xdotool) work
// it, a screenshot shows its labels, and the program ends with the same
// outcome as on the other backends.
//
// One row per dialog. A row names the command, the window title, the texts
// that must be on screen, the keys with what the window must show after
// them, and the program's output and exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "platform/ui/testing/desktop.h"
#include "shared/env/env.h"
#include "tests/testing/qel_test_system.h"

namespace {

using qelui::testing::ShownWidget;

struct Key {
  // xdotool key names ("Down", "Tab space"); afterwards the window shows
  // widget `kind` `id` with `flag` ("" kind: nothing to wait for).
  Key(std::string k, std::string kd = "", int i = 0, std::string f = "")
      : keys(std::move(k)), kind(std::move(kd)), id(i), flag(std::move(f)) {}
  std::string keys;
  std::string kind;
  int id;
  std::string flag;
};

struct Row {
  std::string name;        // of the screenshots under artifacts/gui
  std::string command;     // run by sh in the build's bin folder, with DISPLAY set and QELUI unset
  std::string title;
  std::vector<std::string> labels;
  std::vector<Key> keys;
  std::string output;      // a line of standard output
  int exitCode = 0;
};

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls until `ready` holds (a program starting, a frame drawn); false when it never does.
bool waitUntil(const std::function<bool()>& ready) {
  for (int i = 0; i < 600; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

class Program {
 public:
  Program(const std::string& command, const std::string& dir) : out_(dir + "/out"), err_(dir + "/err") {
    pid_ = ::fork();
    if (pid_ == 0) {
      const std::string full = command + " >" + shellQuote(out_) + " 2>" + shellQuote(err_) + " </dev/null";
      ::execl("/bin/sh", "sh", "-c", full.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the program ended by itself; -1 when it does not end.
  int wait() {
    int status = 0;
    if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string output() const { return slurp(out_); }
  std::string errors() const { return slurp(err_); }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string out_, err_;
};

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new qelui::testing::Xvfb; }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (!xvfb_->ok()) GTEST_SKIP() << "no X server: " << xvfb_->whyNot();
    qel::Env* env = qel::Env::Current();
    build_ = env->getSetting("QEL_BUILD_DIR").value_or("");
    ASSERT_FALSE(build_.empty());
    std::string tmpl = env->tempDir() + "/qeldesktopXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/lsan.supp") << qelui::testing::toolkitLeakSuppressions();
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + shellQuote(dir_)).c_str());
  }

  // The environment a row's program runs in: the desktop is the default.
  std::string environment(const std::string& display) const {
    return "env -u QELUI -u WAYLAND_DISPLAY DISPLAY=" + display + " QELLANG=en NO_AT_BRIDGE=1 QELUI_GTK_WIDGETS=" +
           shellQuote(widgets()) + " LSAN_OPTIONS=suppressions=" + shellQuote(dir_ + "/lsan.supp") + " ";
  }
  std::string widgets() const { return dir_ + "/widgets"; }
  std::string xdotool(const std::string& args) const {
    return "DISPLAY=" + xvfb_->display() + " xdotool " + args + " >/dev/null 2>&1";
  }

  void runRow(const Row& row) {
    SCOPED_TRACE(row.name);
    if (std::system("xdotool --version >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "xdotool is not installed (scripts/install-deps)";
    std::remove(widgets().c_str());
    Program program("cd " + shellQuote(build_ + "/bin") + " && " + environment(xvfb_->display()) + row.command, dir_);
    std::vector<ShownWidget> shown;
    const bool opened = waitUntil([&] {
      shown = qelui::testing::readWidgetFile(widgets());
      return qelui::testing::findShown(shown, "window", row.title) != nullptr;
    });
    ASSERT_TRUE(opened) << "no window \"" << row.title << "\"; the program said: " << program.errors()
                      << "\nthe screen shows:\n" << slurp(widgets());

    // The labels, looked for on the screen where the window says they are.
    std::unique_ptr<qelui::testing::Screenshot> shot;
    auto labelsDrawn = [&] {
      shown = qelui::testing::readWidgetFile(widgets());
      shot = std::make_unique<qelui::testing::Screenshot>(xvfb_->display());
      for (const std::string& text : row.labels) {
        const ShownWidget* l = qelui::testing::findShown(shown, "label", text);
        if (!l || !shot->ok() || shot->ink(l->x, l->y, l->width, l->height) <= 10) return false;
      }
      return true;
    };
    const bool drawn = waitUntil(labelsDrawn);
    ASSERT_TRUE(shot && shot->ok());
    EXPECT_EQ(shot->save(qelui::testing::artifactDir() + "/" + row.name + ".png"), "");
    for (const std::string& text : row.labels) {
      const ShownWidget* l = qelui::testing::findShown(shown, "label", text);
      EXPECT_NE(l, nullptr) << "label \"" << text << "\" is not on screen";
      if (l) {
        EXPECT_GT(shot->ink(l->x, l->y, l->width, l->height), 10) << "label \"" << text << "\" has no ink";
      }
    }
    EXPECT_TRUE(drawn);

    // Real key presses to the focused window.
    ASSERT_EQ(std::system(xdotool("search --sync --name " + shellQuote("^" + row.title + "$") +
                                  " windowfocus --sync").c_str()),
              0);
    for (size_t i = 0; i < row.keys.size(); ++i) {
      const Key& k = row.keys[i];
      SCOPED_TRACE("keys " + k.keys);
      ASSERT_EQ(std::system(xdotool("key --delay 50 " + k.keys).c_str()), 0);
      if (k.kind.empty()) continue;
      const bool seen = waitUntil([&] {
        shown = qelui::testing::readWidgetFile(widgets());
        const ShownWidget* w = qelui::testing::findShown(shown, k.kind, k.id);
        return w && w->has(k.flag);
      });
      EXPECT_TRUE(seen) << k.kind << " " << k.id << " is not " << k.flag << " after " << k.keys;
      // Kept for a person to look at once the theme's transitions are over.
      auto after = std::make_unique<qelui::testing::Screenshot>(xvfb_->display());
      waitUntil([&] {
        auto next = std::make_unique<qelui::testing::Screenshot>(xvfb_->display());
        const bool still = next->samePixels(*after);
        after = std::move(next);
        return still;
      });
      after->save(qelui::testing::artifactDir() + "/" + row.name + "-" + std::to_string(i + 1) + ".png");
    }
    EXPECT_EQ(program.wait(), row.exitCode) << program.errors();
    EXPECT_NE(program.output().find(row.output), std::string::npos)
        << "output: " << program.output() << "\nerrors: " << program.errors();
  }

  static qelui::testing::Xvfb* xvfb_;
  std::string build_, dir_;
};

qelui::testing::Xvfb* DesktopTest::xvfb_ = nullptr;

// The filing-mode prompt (qelhost prompt-mode loads it as a mail host does).
TEST_F(DesktopTest, DialogsOpenTakeKeysAndEndAsOnTheOtherBackends) {
  const std::string prompt = "./qelhost prompt-mode";
  const std::vector<std::string> promptLabels = {"File e-mail and attachments as", "A single record",
                                                 "Separate records", "Both single and separate records", "OK",
                                                 "Help"};
  const std::vector<Row> rows = {
      {"filing_mode_down_enter", prompt, "QEL - Filing Mode", promptLabels,
       {{"Down", "radio", 1001, "checked"}, {"Return"}}, "mode 1", 0},
      {"filing_mode_up_enter", prompt, "QEL - Filing Mode", promptLabels,
       {{"Up", "radio", 1002, "checked"}, {"Return"}}, "mode 2", 0},
      {"filing_mode_tab_space", prompt, "QEL - Filing Mode", promptLabels,
       {{"Tab", "button", 1, "focus"}, {"space"}}, "mode 0", 0},
      {"filing_mode_escape", prompt, "QEL - Filing Mode", promptLabels, {{"Escape"}}, "cancelled", 0},
  };
  for (const Row& row : rows) runRow(row);
}

// The record profile dialog (qelhost profile, through a user's session on
// real servers) and the configuration program's main window (left through
// its menu).
TEST_F(DesktopTest, ProfileDialogAndConfigurationProgram) {
  QelTestSystem system;
  // The password is piped to qelhost inside one shell, which the row's
  // environment then reaches as a whole.
  const std::string profile =
      "sh -c " + shellQuote("printf '%s\\n' " + shellQuote(QelTestSystem::kAlicePw) + " | ./qelhost --servers " +
                            shellQuote(system.contentServer().serversFile()) + " profile " +
                            QelTestSystem::kLibSer + " alice");
  const std::string config = "QELROOT=" + shellQuote(dir_) + " ./QELconfig";
  const std::vector<Row> rows = {
      {"profile_escape", profile, "Record profile - 127.0.0.1", {"Record type:", "Location:", "Document author"}, {{"Escape"}}, "cancelled", 0},
      {"config_menu_exit", config, "QEL Configuration Tool", {"Hollin Server...", " Ready."},
       {{"F10"}, {"Up"}, {"Return"}}, "", 0},
  };
  for (const Row& row : rows) runRow(row);
}

// A display that names no running server: the program falls back to the
// default it had without one (no terminal: nobody answers, Cancel).
TEST_F(DesktopTest, AnUnreachableDisplayFallsBackToTheOtherBackends) {
  Program program("cd " + shellQuote(build_ + "/bin") + " && " + environment(":4242") + "./qelhost prompt-mode", dir_);
  EXPECT_EQ(program.wait(), 0) << program.errors();
  EXPECT_EQ(program.output(), "cancelled\n");
}

}  // namespace
