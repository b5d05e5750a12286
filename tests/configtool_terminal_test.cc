// QELconfig as a process: its help text, and a whole run in the terminal
// backend on a real pseudo-terminal (tmux types the keys and shows the
// screen), against the suite's servers.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/configtool_test_support.h"

namespace configtool_test {
namespace {

std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  return out;
}

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string program() {
  const auto build = qel::Env::Current()->getSetting("QEL_BUILD_DIR");
  return (build ? *build : std::string(".")) + "/bin/QELconfig";
}

class Terminal {
 public:
  Terminal(const std::string& dir, const std::string& command)
      : tmux_("tmux -S " + shellQuoted(dir + "/tmux.sock") + " -f /dev/null ") {
    run(tmux_ + "new-session -d -x 100 -y 30 -s t " + shellQuoted(command) + " 2>&1");
  }
  ~Terminal() { run(tmux_ + "kill-server 2>&1"); }
  void keys(const std::string& keys) { run(tmux_ + "send-keys -t t " + keys); }
  void text(const std::string& text) { run(tmux_ + "send-keys -t t -l " + shellQuoted(text)); }
  std::string screen() { return run(tmux_ + "capture-pane -p -t t 2>&1"); }
  // The screen once it shows `text`; what it shows when that never comes.
  std::string waitFor(const std::string& text) {
    std::string s;
    for (int i = 0; i < 1500; ++i) {
      s = screen();
      if (s.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return s;
  }

 private:
  std::string tmux_;
};

bool has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

class ConfigToolProcess : public ConfigToolE2e {};

TEST_F(ConfigToolProcess, HelpSaysWhatItIsAndHowToChooseTheBackend) {
  int status = -1;
  const std::string help = run(shellQuoted(program()) + " --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has(help, "Usage: QELconfig [--help]")) << help;
  for (const char* backend : {"QELUI=tty", "QELUI=gui", "QELUI=script:<file>", "QELUI=none"})
    EXPECT_TRUE(has(help, backend)) << backend;
  const std::string refused = run(shellQuoted(program()) + " --servers x 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(has(refused, "takes no arguments")) << refused;
}

TEST_F(ConfigToolProcess, WholeRunInTheTerminal) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
  // No QELUI: standard input is a terminal, so the terminal backend is chosen.
  const std::string command = "env -u QELUI QELLANG=en QELROOT=" + shellQuoted(root_) +
                              " GXSERVERS=" + shellQuoted(sys().contentServer().serversFile()) + " " +
                              shellQuoted(program()) + "; echo exit=$?; sleep 60";
  Terminal term(root_, command);
  std::string screen = term.waitFor("Ready.");
  ASSERT_TRUE(has(screen, "QEL Configuration Tool")) << screen;
  EXPECT_TRUE(has(screen, "[ Hollin Server... ]")) << screen;
  EXPECT_TRUE(has(screen, "[ Reset All Configurations ]")) << screen;

  term.keys("F10");
  screen = term.waitFor("Logon...");
  EXPECT_TRUE(has(screen, "Exit")) << screen;
  term.keys("Enter");
  screen = term.waitFor("User ID");
  EXPECT_TRUE(has(screen, "qeladmin")) << screen;
  EXPECT_TRUE(has(screen, "QELLIB")) << screen;
  term.keys("Tab");
  term.text(kAdminPw);
  screen = term.waitFor("********");
  EXPECT_FALSE(has(screen, kAdminPw)) << "the password is masked\n" << screen;
  term.keys("Enter");
  screen = term.waitFor("Logged on.");
  ASSERT_TRUE(has(screen, "Logged on.")) << screen;
  EXPECT_FALSE(has(screen, "User ID")) << "the logon dialog is gone\n" << screen;

  // Exit is the menu's last command: Up wraps round to it.
  term.keys("F10");
  term.waitFor("Logoff");
  term.keys("Up");
  term.keys("Enter");
  screen = term.waitFor("exit=");
  EXPECT_TRUE(has(screen, "exit=0")) << screen;
  EXPECT_FALSE(has(screen, "QEL Configuration Tool")) << "the screen was restored\n" << screen;
  EXPECT_EQ(hostsFile(), std::string("QELLIB|1|") + kAdminPw) << "the logon reached both servers";
}

}  // namespace
}  // namespace configtool_test
