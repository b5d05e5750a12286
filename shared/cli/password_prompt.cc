#include "shared/cli/password_prompt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/env/env.h"

namespace qel::cli {

namespace {

constexpr size_t kMaxPassword = 4096;

// The terminal being prompted on, for the signal handlers: they must put
// echo back before the process dies, or the user's shell stays blind.
int g_fd = -1;
struct termios g_saved;
struct sigaction g_previous[NSIG];
volatile sig_atomic_t g_signal = 0;
const int kSignals[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

extern "C" void restoreAndResend(int sig) {
  g_signal = sig;
  if (g_fd >= 0) {
    ::tcsetattr(g_fd, TCSAFLUSH, &g_saved);
    const ssize_t ignored = ::write(g_fd, "\n", 1);
    (void)ignored;
  }
  // The previous disposition (normally: terminate) takes the signal again
  // once this handler returns.
  ::sigaction(sig, &g_previous[sig], nullptr);
  ::raise(sig);
}

std::string errnoText(int e) { return std::strerror(e); }

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a prompt that cannot be shown does not stop the read
    done += static_cast<size_t>(n);
  }
}

// Echo off on `fd` while alive; the signals that end a program set it back.
class NoEcho {
 public:
  explicit NoEcho(int fd) {
    struct termios t;
    if (::tcgetattr(fd, &t) != 0)
      throw PasswordError("cannot use the terminal for the password: " + errnoText(errno));
    g_saved = t;
    g_signal = 0;
    g_fd = fd;
    for (int sig : kSignals) {
      struct sigaction now {};
      ::sigaction(sig, nullptr, &g_previous[sig]);
      if (g_previous[sig].sa_handler == SIG_IGN) continue;  // stays ignored, as the caller wanted
      now.sa_handler = restoreAndResend;
      sigemptyset(&now.sa_mask);
      ::sigaction(sig, &now, nullptr);
    }
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    ::tcsetattr(fd, TCSAFLUSH, &t);
  }
  ~NoEcho() {
    ::tcsetattr(g_fd, TCSAFLUSH, &g_saved);
    for (int sig : kSignals)
      if (g_previous[sig].sa_handler != SIG_IGN) ::sigaction(sig, &g_previous[sig], nullptr);
    g_fd = -1;
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;
};

// One line typed at the terminal, without its newline.
std::string typedLine(int fd) {
  std::string line;
  bool tooLong = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      if (g_signal != 0) throw PasswordError("interrupted at the password prompt");
      continue;
    }
    if (n < 0) throw PasswordError("cannot read the password from the terminal: " + errnoText(errno));
    if (n == 0) {
      if (line.empty()) throw PasswordError("no password typed (input ended at the prompt)");
      break;
    }
    if (c == '\n') break;
    if (line.size() < kMaxPassword) line += c;
    else tooLong = true;
  }
  if (tooLong) throw PasswordError("the password typed is longer than 4096 bytes");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

class Terminal {
 public:
  explicit Terminal(int stdinFd) {
    // The controlling terminal, as a login prompt uses it: the prompt then
    // shows even when standard output and error go to files.
    tty_ = Env::Current()->openFile("/dev/tty", O_RDWR | O_NOCTTY);
    in_ = tty_ >= 0 ? tty_ : stdinFd;
    out_ = tty_ >= 0 ? tty_ : STDERR_FILENO;
  }
  ~Terminal() {
    if (tty_ >= 0) ::close(tty_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  std::string ask(const std::string& prompt) {
    NoEcho quiet(in_);
    writeAll(out_, prompt);
    std::string line;
    try {
      line = typedLine(in_);
    } catch (...) {
      writeAll(out_, "\n");
      throw;
    }
    writeAll(out_, "\n");  // the user's Enter was not echoed
    return line;
  }

 private:
  int tty_ = -1, in_ = -1, out_ = -1;
};

}  // namespace

std::string askPassword(const PasswordInput& input, const std::string& prompt, bool confirm) {
  if (input.fd >= 0 && Env::Current()->isTerminal(input.fd)) {
    Terminal terminal(input.fd);
    const std::string password = terminal.ask(prompt);
    if (confirm && terminal.ask("Enter it again: ") != password)
      throw PasswordError("the two passwords typed differ");
    return password;
  }
  std::string line;
  if (!std::getline(input.in, line))
    throw PasswordError(
        "no password: standard input ended before its first line (pipe the password in, or run on a "
        "terminal to be asked for it)");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string readPasswordFile(const std::string& path) {
  const int fd = Env::Current()->openFile(path, O_RDONLY | O_NOCTTY);
  if (fd < 0) throw PasswordError("cannot open password file " + path + ": " + errnoText(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
    ::close(fd);
    throw PasswordError("password file " + path +
                        " must be a regular file only its owner can read (mode 0600: chmod 600 " + path + ")");
  }
  std::string content;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    content.append(buf, static_cast<size_t>(n));
    if (content.size() > 65536) break;  // one line is all that is wanted
  }
  const int readErrno = errno;
  ::close(fd);
  if (n < 0) throw PasswordError("cannot read password file " + path + ": " + errnoText(readErrno));
  if (content.empty()) throw PasswordError("password file " + path + " is empty (its first line is the password)");
  std::string line = content.substr(0, content.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace qel::cli
