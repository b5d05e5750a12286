// qelhost prompt-mode on a real terminal: tmux gives the program a
// pseudo-terminal, takes the keys and shows what the screen holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "shared/env/env.h"

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class Terminal {
 public:
  Terminal(const std::string& dir, const std::string& command)
      : tmux_("tmux -S " + quoted(dir + "/tmux.sock") + " -f /dev/null ") {
    run(tmux_ + "new-session -d -x 80 -y 24 -s t " + quoted(command) + " 2>&1");
  }
  ~Terminal() { run(tmux_ + "kill-server 2>&1"); }
  void keys(const std::string& keys) { run(tmux_ + "send-keys -t t " + keys); }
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

TEST(PromptInTerminal, ArrowKeysAndEnterChooseTheModeOnScreen) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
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
    // No QELUI and no display: standard input is a terminal, so the terminal backend is chosen.
    Terminal term(dir, "env -u QELUI -u DISPLAY -u WAYLAND_DISPLAY QELLANG=en " + *build + "/bin/qelhost prompt-mode; echo exit=$?; sleep 60");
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
