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

#include "platform/ui/testing/tmux_terminal.h"
#include "tests/configtool_test_support.h"

namespace configtool_test {
namespace {

using qelui::testing::runCommand;
using qelui::testing::shellQuoted;
using qelui::testing::TmuxTerminal;

// Joins QEL_BUILD_DIR from the current environment's settings, or "." when it is unset, with
// "/bin/QELconfig". For example, a build directory of "/b" gives "/b/bin/QELconfig".
std::string program() {
  const auto build = qel::Env::Current()->getSetting("QEL_BUILD_DIR");
  return (build ? *build : std::string(".")) + "/bin/QELconfig";
}

// A plain substring search, used on whole captured screens and on command output.
bool has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

class ConfigToolProcess : public ConfigToolE2e {};

TEST_F(ConfigToolProcess, HelpSaysWhatItIsAndHowToChooseTheBackend) {
  // Starts at -1, so a runCommand that never stores a status fails the check against 0.
  int status = -1;
  const std::string help = runCommand(shellQuoted(program()) + " --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(has(help, "Usage: QELconfig [--help]")) << help;
  for (const char* backend : {"QELUI=tty", "QELUI=gui", "QELUI=script:<file>", "QELUI=none"})
    EXPECT_TRUE(has(help, backend)) << backend;
  // "2>&1" merges standard error into the captured text, so the refusal message is seen on either
  // stream. Exit status 2 marks the refused argument.
  const std::string refused = runCommand(shellQuoted(program()) + " --servers x 2>&1", &status);
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(has(refused, "takes no arguments")) << refused;
}

TEST_F(ConfigToolProcess, WholeRunInTheTerminal) {
  // The whole run needs tmux to drive a real pseudo-terminal, so the test is skipped rather than
  // failed without it.
  if (!qelui::testing::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
  // No QELUI: standard input is a terminal, so the terminal backend is chosen.
  const std::string command = "env -u QELUI QELLANG=en QELROOT=" + shellQuoted(root_) +
                              " GXSERVERS=" + shellQuoted(sys().contentServer().serversFile()) + " " +
                              shellQuoted(program()) + "; echo exit=$?; sleep 60";
  // The trailing "echo exit=$?; sleep 60" keeps the pane open after the program ends, so its exit
  // status stays readable on a 100 by 30 screen.
  TmuxTerminal term(root_, command, 100, 30);
  std::string screen = term.waitFor("Ready.");
  ASSERT_TRUE(has(screen, "QEL Configuration Tool")) << screen;
  EXPECT_TRUE(has(screen, "[ Hollin Server... ]")) << screen;
  EXPECT_TRUE(has(screen, "[ Reset All Configurations ]")) << screen;

  // F10 opens the menu; the wait for "Logon..." and "Exit" shows it is drawn before Enter picks
  // the highlighted entry.
  term.keys("F10");
  screen = term.waitFor("Logon...");
  EXPECT_TRUE(has(screen, "Exit")) << screen;
  term.keys("Enter");
  screen = term.waitFor("User ID");
  EXPECT_TRUE(has(screen, "qeladmin")) << screen;
  EXPECT_TRUE(has(screen, "QELLIB")) << screen;
  // Tab moves from the prefilled user field to the password field before the password is typed.
  term.keys("Tab");
  term.text(kAdminPw);
  // Waits until the mask characters appear, and only then checks that the plain password is
  // absent.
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
  // The unscrambled password file must hold one line: host name, id 1 and password joined by '|'.
  EXPECT_EQ(hostsFile(), std::string("QELLIB|1|") + kAdminPw) << "the logon reached both servers";
}

}  // namespace
}  // namespace configtool_test
