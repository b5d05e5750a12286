/*
 * Runs a child, an exec'd program or a forked function, on a fresh pseudo-terminal and keeps the
 * master side. Reads poll the master in 100 ms slices into one growing output buffer until a text
 * appears, the child's side closes or 60 seconds pass. The destructor kills and reaps a child that
 * wait has not reaped.
 */
#include "shared/cli/testing/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>

namespace qel::cli::testing {

namespace {

constexpr auto kGiveUp = std::chrono::seconds(60);

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::spawn(const std::vector<std::string>& argv) {
  // Built before the fork: the child only execs.
  std::vector<char*> args;
  // Pointers into the caller's strings, which stay alive through the fork; execv needs the null
  // terminator pushed next.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int master = -1;
  // The child gets the new terminal as its controlling terminal and standard streams; the parent
  // gets the master descriptor.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return nullptr;
  if (pid == 0) {
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(pid, master));
}

std::unique_ptr<PseudoTerminal> PseudoTerminal::fork(const std::function<int()>& body) {
  int master = -1;
  // Flushes stdio first so that buffered output is not written a second time by the child's copy.
  std::fflush(nullptr);
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // Stays 1 when body throws; the message then goes to the terminal, where the test reads it.
    int status = 1;
    try {
      status = body();
    } catch (const std::exception& e) {
      std::fprintf(stdout, "uncaught: %s\n", e.what());
    } catch (...) {
      std::fprintf(stdout, "uncaught exception\n");
    }
    std::fflush(nullptr);
    ::_exit(status);
  }
  return std::unique_ptr<PseudoTerminal>(new PseudoTerminal(pid, master));
}

PseudoTerminal::~PseudoTerminal() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  ::close(master_);
}

bool PseudoTerminal::readSome(int ms) {
  if (closed_) return false;
  struct pollfd p = {master_, POLLIN, 0};
  const int ready = ::poll(&p, 1, ms);
  // A timeout or an interrupted poll means nothing yet, not a closed terminal, so the caller keeps
  // looping.
  if (ready < 0 && errno == EINTR) return true;
  if (ready <= 0) return true;
  char buf[4096];
  const ssize_t n = ::read(master_, buf, sizeof buf);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {  // EIO: every descriptor of the child's side is closed
    closed_ = true;
    return false;
  }
  output_.append(buf, static_cast<size_t>(n));
  return true;
}

std::string PseudoTerminal::readUntil(const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + kGiveUp;
  while (output_.find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
    if (!readSome(100)) break;
  return output_;
}

std::string PseudoTerminal::readAll() {
  const auto end = std::chrono::steady_clock::now() + kGiveUp;
  while (std::chrono::steady_clock::now() < end)
    if (!readSome(100)) break;
  return output_;
}

void PseudoTerminal::type(const std::string& keys) {
  size_t done = 0;
  while (done < keys.size()) {
    const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool PseudoTerminal::echoes() const {
  // The master reports the terminal's modes, which the child sets on its side.
  struct termios t;
  if (::tcgetattr(master_, &t) != 0) return false;
  return (t.c_lflag & ECHO) != 0;
}

int PseudoTerminal::wait() {
  if (!reaped_) {
    // Retries only on EINTR; status_ keeps the wait status, so later calls return it without
    // waiting again.
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  return status_;
}

}  // namespace qel::cli::testing
