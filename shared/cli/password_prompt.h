#pragma once
// Passwords for command-line programs, never from the command line:
//
//  - standard input is a terminal: a prompt naming what the password is for
//    is written to the terminal, the password is read from it with echo
//    turned off, and the terminal is set back as it was, also when the
//    program is stopped there by Ctrl-C, Ctrl-\, a hang-up or SIGTERM;
//  - otherwise: the first line of standard input, so that scripts can pipe
//    passwords in (a trailing CR is dropped);
//  - or a password file that only its owner may read.
//
// Whether standard input is a terminal is asked through the environment
// seam (Env::isTerminal); the terminal itself is /dev/tty, else the
// descriptor given.
#include <istream>
#include <stdexcept>
#include <string>

namespace qel::cli {

// No password could be had; what() says why and what to do.
class PasswordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where a program reads its passwords.
struct PasswordInput {
  std::istream& in;  // read when `fd` is not a terminal
  int fd = -1;       // the descriptor behind `in`; -1: `in` is never a terminal (tests)
};

// The password for what `prompt` names ("Password for qeladmin on QELLIB: ").
// On a terminal it asks there; with `confirm` (a new password) it asks a
// second time ("Retype it: ") and throws when the two differ. From a stream it
// reads the next line of `input.in`, without prompting and without
// confirmation. Throws PasswordError when the input ends before a line (or,
// on a terminal, before a password was typed) or a typed password is longer
// than 4096 bytes.
// Threading: one prompt at a time per process (the terminal's saved state
// is process-wide for the signal handlers).
std::string askPassword(const PasswordInput& input, const std::string& prompt, bool confirm = false);

// The first line of `path` (a trailing CR dropped). The file must be a
// regular file with no permission for group or others (mode 0600 or
// stricter); otherwise, or when it cannot be read or is empty, throws
// PasswordError naming the file and what to change. Opened through the
// environment seam.
std::string readPasswordFile(const std::string& path);

}  // namespace qel::cli
