/*
 * Helpers for the packaging tests. A Scratch object owns a temporary folder for as long as it
 * lives. run() passes a command to /bin/sh in a given folder, with standard input read from a file
 * and standard error written to a file, and removes both files afterwards. shellQuoted protects
 * each word that run() and onPath put into a shell line. unresolvedLibraries runs ldd through
 * run() and keeps only the lines that show a problem.
 */
#include "packaging/testing/scratch.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "shared/env/env.h"

namespace qel::packaging {

Scratch::Scratch(const std::string& name) {
  std::string tmpl = setting("TMPDIR");
  if (tmpl.empty()) tmpl = "/tmp";
  tmpl += "/" + name + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable copy of the name that
  // ends in a terminating zero.
  if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + tmpl);
  path_ = buf.data();
}

Scratch::~Scratch() {
  std::error_code ec;
  // The error_code form of remove_all keeps the destructor from throwing when a file cannot be
  // removed.
  std::filesystem::remove_all(path_, ec);
}

std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  // Each single quote closes the quoted text, adds an escaped quote and reopens it, so it's
  // becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Outcome run(const std::string& command, const std::string& dir, const std::string& input) {
  Outcome r;
  const std::string in = dir + "/.stdin", err = dir + "/.stderr";
  std::ofstream(in, std::ios::trunc) << input;
  // The four variables are unset so that a program must find its libraries and data by itself. The
  // parentheses make the redirections apply to every part of a compound command, such as the ldd
  // loop.
  const std::string line = "cd " + shellQuoted(dir) + " && unset LD_LIBRARY_PATH QELRESOURCEDIR QELROOT GXSERVERS && (" + command + ") <" + shellQuoted(in) +
                           " 2>" + shellQuoted(err);
  FILE* p = ::popen(line.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  // status keeps its default of -1 when popen fails, and is set to -1 when the shell did not exit
  // normally.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.err = readFile(err);
  std::remove(in.c_str());
  std::remove(err.c_str());
  return r;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string setting(const char* name) { return qel::Env::Current()->getSetting(name).value_or(""); }

bool onPath(const std::string& program) {
  return std::system(("command -v " + shellQuoted(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string unresolvedLibraries(const std::string& files, const std::string& forbidden, const std::string& dir) {
  const Outcome r = run("for f in " + files + "; do ldd \"$f\" | sed \"s|^|$f: |\"; done", dir);
  std::string problems;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(start, end - start);
    // A line is kept when ldd could not find a library or resolved one from inside the forbidden
    // folder.
    if (line.find("not found") != std::string::npos || line.find(forbidden + "/") != std::string::npos)
      problems += line + "\n";
    start = end + 1;
  }
  if (r.status != 0) problems += "ldd failed: " + r.err;
  return problems;
}

}  // namespace qel::packaging
