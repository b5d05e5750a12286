#pragma once
// Test helper: a child process on a new pseudo-terminal (forkpty), as a
// person at a terminal would run it. The test reads what the child writes to
// its terminal, types into it and looks at the terminal's modes.
//
// Reads give up after a generous limit so that a broken program fails the
// test instead of hanging it; no test asserts on time.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel::cli::testing {

class PseudoTerminal {
 public:
  // Runs the program `argv[0]` (a path) with `argv` on a new terminal.
  // REQUIRES: argv not empty. Returns null when forkpty fails.
  static std::unique_ptr<PseudoTerminal> spawn(const std::vector<std::string>& argv);
  // Runs `body` in a forked child whose standard streams are the new
  // terminal; the child exits with what `body` returns (1 when it throws).
  // REQUIRES: the calling process runs no other threads.
  static std::unique_ptr<PseudoTerminal> fork(const std::function<int()>& body);
  // Kills a child still running and reaps it.
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Reads until everything read so far holds `text`, the child closed the
  // terminal, or 60 s passed; returns everything read so far.
  std::string readUntil(const std::string& text);
  // Reads until the child closed the terminal; returns everything read.
  std::string readAll();
  // Sends `keys` as typed (a "\x03" is Ctrl-C when the terminal says so).
  void type(const std::string& keys);
  // Whether the terminal echoes what is typed (its ECHO mode, as the child
  // left it).
  bool echoes() const;
  // Waits for the child; returns its wait status (WIFEXITED...).
  int wait();

 private:
  PseudoTerminal(pid_t pid, int master) : pid_(pid), master_(master) {}
  // Appends what is there within `ms`; false when the child closed the terminal.
  bool readSome(int ms);

  pid_t pid_;
  int master_;
  bool closed_ = false;
  bool reaped_ = false;
  int status_ = 0;
  std::string output_;
};

}  // namespace qel::cli::testing
