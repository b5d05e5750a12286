#pragma once
// What the packaging tests share: a scratch folder removed afterwards, and
// commands run as a user runs them (a shell, standard input from a text)
// without LD_LIBRARY_PATH, QELRESOURCEDIR, QELROOT or GXSERVERS from the
// test's environment: an installed program finds its libraries and data by
// itself, and a command sets GXSERVERS where it needs one.
#include <string>

namespace qel::packaging {

struct Outcome {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A fresh folder under $TMPDIR (default /tmp), removed with its contents by
// the destructor. Throws std::runtime_error when it cannot be made.
class Scratch {
 public:
  explicit Scratch(const std::string& name);
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// `s` quoted for the shell.
std::string shellQuoted(const std::string& s);
// Runs `command` with /bin/sh in the folder `dir`, `input` on its standard
// input; standard output and error kept apart.
Outcome run(const std::string& command, const std::string& dir, const std::string& input = "");
// The whole file, "" when it cannot be read.
std::string readFile(const std::string& path);
// A setting of the test's environment (QEL_BUILD_DIR, QEL_SOURCE_DIR), "" when unset.
std::string setting(const char* name);
// True when `program` is on PATH.
bool onPath(const std::string& program);
// Problems of the ELF files `files` (a shell word list) as `ldd` resolves
// them: a library not found, or one taken from `forbidden` (the build tree),
// one line each; "" when there are none.
std::string unresolvedLibraries(const std::string& files, const std::string& forbidden, const std::string& dir);

}  // namespace qel::packaging
