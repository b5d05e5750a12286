// `cmake --install` into a scratch prefix, and that tree used as a user and a
// host application's developer use it: programs and libraries that find each
// other and their data with no setting, headers that stand on their own, and
// the example host built with find_package(QEL) and with pkg-config.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "packaging/testing/scratch.h"

namespace {

using ::testing::HasSubstr;
using namespace qel::packaging;
namespace fs = std::filesystem;

// Every test works on one installed tree shared by the whole suite: SetUpTestSuite fills the
// static members once and every test reads them.
class InstalledTree : public ::testing::Test {
 protected:
  // Runs once before the first test. A missing setting or a failed install is stored in failure_
  // instead of being asserted here, so every test then fails in SetUp with the same message.
  static void SetUpTestSuite() {
    build_ = setting("QEL_BUILD_DIR");
    source_ = setting("QEL_SOURCE_DIR");
    if (build_.empty() || source_.empty()) {
      failure_ = "QEL_BUILD_DIR and QEL_SOURCE_DIR not set (run through ctest)";
      return;
    }
    scratch_ = new Scratch("qel-install");
    // The prefix is a subfolder of the scratch folder, so it holds only what the install put
    // there, while the tests write their files and builds next to it.
    prefix_ = scratch_->path() + "/prefix";
    const Outcome r = run(std::string(QEL_CMAKE) + " --install " + shellQuoted(build_) + " --prefix " + shellQuoted(prefix_),
                          scratch_->path());
    if (r.status != 0) failure_ = "cmake --install failed:\n" + r.out + r.err;
  }
  // Removes the scratch folder together with the installed tree and every build the tests made in
  // it.
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  // failure_ is empty only when the install ran and succeeded; otherwise the test stops here.
  void SetUp() override { ASSERT_EQ("", failure_); }

  static std::string dir() { return scratch_->path(); }
  // Returns the program's path already quoted, so callers can join it into a shell line directly.
  static std::string bin(const std::string& program) { return shellQuoted(prefix_ + "/bin/" + program); }

  static inline Scratch* scratch_ = nullptr;
  static inline std::string build_, source_, prefix_, failure_;
};

TEST_F(InstalledTree, LaysOutTheUsualPlaces) {
  const char* paths[] = {
      "bin/qelhost", "bin/gxadmin", "bin/hollin-server", "bin/QELconfig",
      "lib/libQELUtilities.so", "lib/libQELHLN.so", "lib/libTaVNmailMod08.so", "lib/libqelhhctrl.so",
      "include/qel/utilities/QELUtilities.h", "include/qel/hlnclient/HLNinterfaces.h",
      "include/qel/platform/win32/bstr.h", "include/qel/shared/qel_export.h",
      "lib/cmake/QEL/QELConfig.cmake", "lib/cmake/QEL/QELConfigVersion.cmake", "lib/cmake/QEL/QELTargets.cmake",
      "lib/pkgconfig/qelutilities.pc",
      "share/qel/qelresource/en.txt", "share/qel/qelresource/de.txt",  // message catalogs
      "share/qel/help/qelchelp_en/qelhdmde.htm", "share/qel/help/qelchelp_de/index.htm",  // help pages
      "share/qel/seed/default.xml",
      "share/man/man1/qelhost.1", "share/man/man1/gxadmin.1", "share/man/man1/hollin-server.1",
      "share/man/man1/QELconfig.1",
      "share/bash-completion/completions/qelhost", "share/bash-completion/completions/gxadmin",
  };
  // Each missing path is reported on its own, so one run lists all of them.
  for (const char* path : paths) EXPECT_TRUE(fs::is_regular_file(prefix_ + "/" + path)) << path;

  // Every shared library the build makes ships, but the test-only ones.
  for (const auto& entry : fs::directory_iterator(build_ + "/lib")) {
    const std::string name = entry.path().filename();
    // Only names whose last extension is ".so" are compared. A versioned name such as libx.so.1
    // has the extension ".1" and is skipped. libqelprobe.so is built for the tests only.
    if (entry.path().extension() != ".so" || name == "libqelprobe.so") continue;
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/lib/" + name)) << name << " is built but not installed";
  }
}

TEST_F(InstalledTree, ProgramsAndLibrariesResolveInsideTheTree) {
  // The globs stay outside the quotes so the shell expands them to every installed program and
  // library. A line is reported for a library ldd cannot find or one it takes from the build
  // folder.
  EXPECT_EQ("", unresolvedLibraries(shellQuoted(prefix_) + "/bin/* " + shellQuoted(prefix_) + "/lib/*.so", build_, dir()));
}

TEST_F(InstalledTree, ProgramsAnswerHelpAndVersion) {
  const struct {
    const char* program;
    const char* help;  // a text of --help
  } rows[] = {
      {"qelhost", "usage: qelhost [--servers FILE] COMMAND ARGS..."},
      {"gxadmin", "usage: gxadmin [--servers FILE] COMMAND ARGS..."},
      {"hollin-server", "usage: hollin-server [options]"},
      {"QELconfig", "Usage: QELconfig [--help]\n       QELconfig --version\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program);
    Outcome r = run(bin(row.program) + " --version", dir());
    EXPECT_EQ(0, r.status);
    // The version line must be exactly the program name, a space, the version and a newline, with
    // nothing written to standard error.
    EXPECT_EQ(std::string(row.program) + " " QEL_TEST_VERSION "\n", r.out);
    EXPECT_EQ("", r.err);
    r = run(bin(row.program) + " --help", dir());
    EXPECT_EQ(0, r.status);
    // A program passes when its help contains its usage text and also mentions --version.
    EXPECT_THAT(r.out, HasSubstr(row.help));
    EXPECT_THAT(r.out, HasSubstr("--version"));
  }
}

// The words of `text` that start with "--" (options of a help text).
std::set<std::string> optionsIn(const std::string& text) {
  std::set<std::string> found;
  // For "a --b-c x" the first "--" is at 2. The scan stops at 7 after "b-c", so "--b-c" is kept,
  // and at becomes 5 so the next search starts at 7. A bare "--" adds nothing.
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) ++end;
    if (end > at + 2) found.insert(text.substr(at, end - at));
    // Setting at to end - 2 makes the next search in the loop start at end, past the option just
    // read.
    at = end - 2;
  }
  return found;
}

// A man page as troff writes its words: "-" escaped as "\-".
std::string manText(const std::string& path) {
  std::string text = readFile(path), out;
  for (size_t i = 0; i < text.size(); ++i) {
    // In "\-\-help" each backslash before a '-' is dropped and the '-' is copied on the next pass,
    // giving "--help" as the help text writes it.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') continue;
    out += text[i];
  }
  return out;
}

TEST_F(InstalledTree, ManPagesRenderAndDocumentEveryCommandAndOption) {
  const std::string man = prefix_ + "/share/man/man1/";
  for (const char* program : {"qelhost", "gxadmin", "hollin-server", "QELconfig"}) {
    SCOPED_TRACE(program);
    const std::string page = man + program + ".1";
    const std::string text = manText(page);
    ASSERT_FALSE(text.empty());
    EXPECT_THAT(text, HasSubstr(".TH "));
    EXPECT_THAT(text, HasSubstr("qel " QEL_TEST_VERSION));
    // groff is optional; without it only the text checks run. -ww turns on every warning and -z
    // discards the output, so any text on standard error is a warning about the page.
    if (onPath("groff")) {
      const Outcome r = run("LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z " + shellQuoted(page), dir());
      EXPECT_EQ(0, r.status);
      EXPECT_EQ("", r.err) << "groff warnings";
    }
    // Every option of --help, and every command of the command table, is in
    // the page (packaging/man/<program>.1.in).
    for (const std::string& option : optionsIn(run(bin(program) + " --help", dir()).out))
      EXPECT_THAT(text, HasSubstr(option)) << "option missing from the man page";
    // The command list comes from the program itself, so a command added to a program without a
    // man page entry fails here.
    const Outcome commands = run(bin(program) + " --commands", dir());
    if (commands.status != 0) continue;  // programs without a command table
    size_t start = 0;
    while (start < commands.out.size()) {
      // Each line of --commands starts with a command name. For "create-server NAME FILE" the name
      // ends at the first space, giving "create-server". A last line without a newline runs to the
      // end of the text.
      const size_t end = commands.out.find_first_of(" \n", start);
      const std::string command = commands.out.substr(start, end - start);
      // A command counts as documented when a .TP entry names it, either followed by its arguments
      // (.BI "name ...") or alone on its line (.B name).
      const bool listed = text.find(".TP\n.BI \"" + command + " ") != std::string::npos ||
                          text.find(".TP\n.B " + command + "\n") != std::string::npos;
      EXPECT_TRUE(listed) << command << ": command missing from the man page";
      // Moves to the next line, not the next word. When no newline is left, find returns npos,
      // npos + 1 wraps to 0, and the loop ends.
      start = commands.out.find('\n', start) + 1;
      if (start == 0) break;
    }
  }
}

// Every installed header compiles with only the installed include folder:
// none leans on a header that stayed behind in the source tree.
TEST_F(InstalledTree, PublicHeadersStandOnTheirOwn) {
  std::string unit;
  size_t headers = 0;
  for (const auto& entry : fs::recursive_directory_iterator(prefix_ + "/include/qel")) {
    if (entry.path().extension() != ".h") continue;
    // Each header is included by its path under include/qel, for example
    // "utilities/QELUtilities.h", which matches the -I folder given to the compiler.
    unit += "#include \"" + fs::relative(entry.path(), prefix_ + "/include/qel").string() + "\"\n";
    ++headers;
  }
  // A lower bound on the count, so a walk that finds few or no headers cannot pass with an almost
  // empty unit.
  ASSERT_GT(headers, 40u);
  std::ofstream(dir() + "/all_headers.cc") << unit << "int main() { return 0; }\n";
  // -fsyntax-only parses the unit without producing an object file; with -Werror, a warning in any
  // header also fails the test.
  const Outcome r = run(std::string(QEL_CXX) + " -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I " +
                            shellQuoted(prefix_ + "/include/qel") + " all_headers.cc",
                        dir());
  EXPECT_EQ(0, r.status) << r.err;
}

// The example host of examples/host against the installed tree: an id list,
// a text of the installed catalogs in the language asked for, and the servers
// that the installed gxadmin made.
void checkExampleHost(const std::string& program, const std::string& dir, const std::string& prefix) {
  // Both example tests use dir(), so whichever runs first makes the servers file and the other
  // reuses it.
  const std::string servers = dir + "/gxservers.conf";
  if (!fs::exists(servers)) {
    const Outcome made = run("GXSERVERS=" + shellQuoted(servers) + " " + shellQuoted(prefix + "/bin/gxadmin") +
                                 " create-server QELLIB " + shellQuoted(dir + "/QELLIB.db"),
                             dir);
    ASSERT_EQ(0, made.status) << made.err;
  }
  // With GXSERVERS set and QELLANG=de, the host prints German text and the server it found. The
  // second run has no GXSERVERS because run unsets it, so no server line is expected.
  Outcome r = run("GXSERVERS=" + shellQuoted(servers) + " QELLANG=de " + shellQuoted(program), dir);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("ids 3::10:20:30:\ntext Abbrechen\nserver QELLIB\n", r.out);
  r = run("QELLANG=en " + shellQuoted(program), dir);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("ids 3::10:20:30:\ntext Cancel\n", r.out);
  // The example host must load the installed libraries, never those of the build tree.
  EXPECT_EQ("", unresolvedLibraries(shellQuoted(program), setting("QEL_BUILD_DIR"), dir));
}

TEST_F(InstalledTree, ExampleHostBuildsWithFindPackage) {
  const std::string out = dir() + "/example-cmake";
  // CMAKE_PREFIX_PATH points find_package at the installed tree. Turning the package registry off
  // keeps CMake from finding a registered build tree instead.
  Outcome r = run(std::string(QEL_CMAKE) + " -S " + shellQuoted(source_ + "/examples/host") + " -B " + shellQuoted(out) +
                      " -G " + shellQuoted(QEL_GENERATOR) + " -DCMAKE_MAKE_PROGRAM=" + shellQuoted(QEL_MAKE_PROGRAM) +
                      " -DCMAKE_CXX_COMPILER=" + shellQuoted(QEL_CXX) + " -DCMAKE_PREFIX_PATH=" + shellQuoted(prefix_) +
                      " -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_CXX_FLAGS=" + shellQuoted(QEL_EXAMPLE_FLAGS),
                  dir());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // QEL_DIR records the folder whose QELConfig.cmake was used, which shows the package was found
  // in the prefix.
  EXPECT_THAT(readFile(out + "/CMakeCache.txt"), HasSubstr("QEL_DIR:PATH=" + prefix_ + "/lib/cmake/QEL"));
  r = run(std::string(QEL_CMAKE) + " --build " + shellQuoted(out), dir());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  checkExampleHost(out + "/qel-example-host", dir(), prefix_);
}

TEST_F(InstalledTree, ExampleHostBuildsWithPkgConfig) {
  if (!onPath("pkg-config")) GTEST_SKIP() << "pkg-config is not installed";
  // The export and every later command run in one shell, so pkg-config reads only the installed
  // .pc files.
  const std::string env = "export PKG_CONFIG_PATH=" + shellQuoted(prefix_ + "/lib/pkgconfig") + "; ";
  Outcome r = run(env + "pkg-config --modversion qelutilities", dir());
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(QEL_TEST_VERSION "\n", r.out);
  // The shell expands $(pkg-config ...) into the installed compile and link flags. The rpath lets
  // the program find the installed libraries without LD_LIBRARY_PATH, which run unsets.
  r = run(env + std::string(QEL_CXX) + " -std=c++17 " + shellQuoted(source_ + "/examples/host/main.cc") +
              " $(pkg-config --cflags --libs qelutilities) -Wl,-rpath," + shellQuoted(prefix_ + "/lib") +
              " " QEL_EXAMPLE_FLAGS " -o example-pc",
          dir());
  ASSERT_EQ(0, r.status) << r.err;
  checkExampleHost(dir() + "/example-pc", dir(), prefix_);
}

}  // namespace
