#pragma once
// A real pseudo-terminal for tests of the terminal backend: tmux runs the
// program, takes keys and shows what the screen holds. Needs tmux
// (scripts/install-deps); check with tmuxAvailable() and skip otherwise.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace qelui::testing {

// Runs a shell command and returns its standard output; `status` gets its
// exit status (-1 when it did not exit normally).
inline std::string runCommand(const std::string& command, int* status = nullptr) {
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

inline std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool tmuxAvailable() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

class TmuxTerminal {
 public:
  // Starts `command` on a cols x rows terminal. Each terminal has its own
  // tmux server in `dir`: a new session on the socket of a server that is
  // still shutting down can find no server at all.
  TmuxTerminal(const std::string& dir, const std::string& command, int cols = 80, int rows = 24)
      : tmux_("tmux -S " + shellQuoted(dir + "/tmux" + std::to_string(++count_) + ".sock") +
              " -f /dev/null ") {
    runCommand(tmux_ + "new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
               " -s t " + shellQuoted(command) + " 2>&1");
  }
  ~TmuxTerminal() { runCommand(tmux_ + "kill-server 2>&1"); }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // tmux key names ("Down", "Enter", "Escape", "F10").
  void keys(const std::string& keys) { runCommand(tmux_ + "send-keys -t t " + keys); }
  // Literal text, typed as it stands.
  void text(const std::string& text) { runCommand(tmux_ + "send-keys -t t -l " + shellQuoted(text)); }
  std::string screen() { return runCommand(tmux_ + "capture-pane -p -t t 2>&1"); }
  // The screen once it shows `text`; what it shows when that never comes
  // (after about 30 s).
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
  static inline int count_ = 0;
  std::string tmux_;
};

}  // namespace qelui::testing
