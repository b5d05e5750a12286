// qelhost prompt-mode on a real terminal: tmux gives the program a
// pseudo-terminal, takes the keys and shows what the screen holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ui/testing/tmux_terminal.h"
#include "shared/env/env.h"

namespace {

using qelui::testing::TmuxTerminal;

bool has(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

TEST(PromptInTerminal, ArrowKeysAndEnterChooseTheModeOnScreen) {
  if (!qelui::testing::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
  const auto build = qel::Env::Current()->getSetting("QEL_BUILD_DIR");
  ASSERT_TRUE(build.has_value());
  char tmpl[] = "/tmp/qelttyXXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  struct Row {
    const char* keys;
    const char* chosenLine;  // the radio line marked after the first key, "" to skip
    const char* output;
  } rows[] = {
      {"Down", "(*) Separate records", "mode 1"},
      {"Up", "(*) Both single and separate records", "mode 2"},
      {"Escape", "", "cancelled"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    // No QELUI: standard input is a terminal, so the terminal backend is chosen.
    TmuxTerminal term(dir, "env -u QELUI QELLANG=en " + *build + "/bin/qelhost prompt-mode; echo exit=$?; sleep 60");
    std::string screen = term.waitFor("QEL - Filing Mode");
    ASSERT_TRUE(has(screen, "QEL - Filing Mode")) << screen;
    EXPECT_TRUE(has(screen, "File e-mail and attachments as")) << screen;
    EXPECT_TRUE(has(screen, "(*) A single record")) << screen;
    EXPECT_TRUE(has(screen, "( ) Separate records")) << screen;
    EXPECT_TRUE(has(screen, "( ) Both single and separate records")) << screen;
    EXPECT_TRUE(has(screen, "< OK >")) << screen;
    EXPECT_TRUE(has(screen, "[ Help ]")) << screen;
    term.keys(row.keys);
    if (*row.chosenLine) {
      screen = term.waitFor(row.chosenLine);
      EXPECT_TRUE(has(screen, row.chosenLine)) << screen;
      EXPECT_TRUE(has(screen, "( ) A single record")) << screen;
      term.keys("Enter");
    }
    screen = term.waitFor("exit=");
    EXPECT_TRUE(has(screen, row.output)) << screen;
    EXPECT_TRUE(has(screen, "exit=0")) << screen;
    EXPECT_FALSE(has(screen, "QEL - Filing Mode")) << "the dialog is gone from the screen\n" << screen;
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
