// qelhost and gxadmin as a person runs them: on a terminal (a pseudo-
// terminal), from a pipe, asking for help, and through bash completion.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/cli/testing/pseudo_terminal.h"
#include "shared/env/env.h"
#include "tests/testing/qel_system_test.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using qel::cli::testing::PseudoTerminal;

// An unset setting reads as the empty string.
std::string setting(const char* name) { return qel::Env::Current()->getSetting(name).value_or(""); }
std::string bin(const std::string& program) { return setting("QEL_BUILD_DIR") + "/bin/" + program; }

// Wraps s in single quotes for sh, writing each embedded quote as '\'' (close, escaped quote,
// reopen): it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Outcome {
  int status;
  std::string out, err;
};

// Runs a shell command line; standard output and error kept apart.
Outcome shell(const std::string& command, const std::string& errFile) {
  // status stays -1 when popen fails or the command does not exit normally.
  Outcome r{-1, "", ""};
  // popen captures only standard output, so standard error is redirected to errFile and read after
  // the command ends.
  FILE* p = ::popen((command + " 2>" + quoted(errFile)).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream err(errFile);
  r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return r;
}

class CliPrograms : public QelSystemTest {
 protected:
  // bin() builds program paths from QEL_BUILD_DIR, so each test needs it.
  void SetUp() override { ASSERT_FALSE(setting("QEL_BUILD_DIR").empty()) << "QEL_BUILD_DIR not set (run through ctest)"; }

  static std::string servers() { return sys().contentServer().serversFile(); }
  static std::unique_ptr<PseudoTerminal> onTerminal(const std::string& program, std::vector<std::string> args) {
    // Each program started on a terminal gets the test content server's servers file, placed
    // before the test's own arguments.
    args.insert(args.begin(), {bin(program), "--servers", servers()});
    return PseudoTerminal::spawn(args);
  }
  static Outcome piped(const std::string& program, const std::string& args, const std::string& input) {
    // The counter gives each run its own stdin file, so an earlier run's input is not reused; each
    // run is handed the one shared stderr file.
    const std::string in = sys().contentServer().writeFile("stdin-" + std::to_string(++runs_), input);
    return shell(quoted(bin(program)) + " --servers " + quoted(servers()) + " " + args + " < " + quoted(in),
                 sys().contentServer().writeFile("stderr", ""));
  }
  static inline int runs_ = 0;
};

TEST_F(CliPrograms, QelhostAsksForThePasswordOnTheTerminalWithoutEcho) {
  auto term = onTerminal("qelhost", {"show-config", "QELLIB", "qeladmin"});
  ASSERT_TRUE(term);
  // readUntil returns once the prompt is on screen, so echoes() is checked while the program waits
  // for the password.
  std::string screen = term->readUntil("Password for qeladmin on QELLIB: ");
  ASSERT_THAT(screen, HasSubstr("Password for qeladmin on QELLIB: "));
  EXPECT_FALSE(term->echoes());
  // "\r" is what Enter sends on a terminal.
  term->type(std::string(GxTestServer::kQelAdminPw) + "\r");
  screen = term->readAll();
  const int status = term->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_THAT(screen, HasSubstr("LibSer   QELLIB")) << "the password worked";
  EXPECT_THAT(screen, HasSubstr("HostPW   (set)"));
  EXPECT_THAT(screen, Not(HasSubstr(GxTestServer::kQelAdminPw))) << "nothing typed was shown";
  // Echo is back on after the program ends, so it restored the terminal settings it changed.
  EXPECT_TRUE(term->echoes());
}

TEST_F(CliPrograms, QelhostSaysWhatWasRefusedAndWhatToCheck) {
  // A wrong password ends with status 1 and a message naming the user, without showing what was
  // typed.
  auto term = onTerminal("qelhost", {"session", "QELLIB", "alice"});
  ASSERT_TRUE(term);
  ASSERT_THAT(term->readUntil("Password for alice on QELLIB: "), HasSubstr("Password for alice on QELLIB: "));
  term->type("not-her-password\r");
  const std::string screen = term->readAll();
  const int status = term->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << screen;
  EXPECT_THAT(screen, HasSubstr("qelhost: cannot log on to QELLIB as alice: "));
  EXPECT_THAT(screen, HasSubstr("(check the user name alice and the password typed for it)"));
  EXPECT_THAT(screen, Not(HasSubstr("not-her-password")));

  // An unreachable records server: its URL and the cause.
  TaVNcfgInfo_t cfg = sys().config();
  // A loopback port reported as unused, so the records-server logon cannot connect and the error
  // must name this URL.
  const std::string dead = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/";
  cfg.ZulSURL = dead.c_str();
  sys().storeConfig(cfg);
  // Alice's correct password gets qelhost past the password check to the records-server logon.
  const Outcome r = piped("qelhost", "session QELLIB alice", std::string(QelTestSystem::kAlicePw) + "\n");
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_THAT(r.err, HasSubstr("records-server logon failed: cannot reach the records server at " + dead + ": "));
  EXPECT_THAT(r.err, HasSubstr("(check ZulSURL in the configuration record on QELLIB and that the records server runs)"));
}

TEST_F(CliPrograms, FromAPipeNothingIsAsked) {
  // Standard input is a file here, so the password is read from it without a prompt on standard
  // error.
  const Outcome r = piped("qelhost", "show-config QELLIB qeladmin", std::string(GxTestServer::kQelAdminPw) + "\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_THAT(r.out, HasSubstr("LibSer   QELLIB"));
  EXPECT_EQ("", r.err) << "no prompt when standard input is not a terminal";
}

TEST_F(CliPrograms, GxadminAsksForANewPasswordTwice) {
  auto term = onTerminal("gxadmin", {"add-user", "QELLIB", "dora"});
  ASSERT_TRUE(term);
  ASSERT_THAT(term->readUntil("Password for new user dora on QELLIB: "),
              HasSubstr("Password for new user dora on QELLIB: "));
  EXPECT_FALSE(term->echoes());
  term->type("dora-pw\r");
  // The password is asked for twice, and only matching entries are stored.
  ASSERT_THAT(term->readUntil("Enter it again: "), HasSubstr("Enter it again: "));
  term->type("dora-pw\r");
  const std::string screen = term->readAll();
  const int status = term->wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_THAT(screen, Not(HasSubstr("dora-pw")));
  EXPECT_NO_THROW(sys().connect("dora", "dora-pw")) << "the password typed is dora's";

  // Typed differently the second time: nothing changes.
  term = onTerminal("gxadmin", {"set-password", "QELLIB", "dora"});
  ASSERT_TRUE(term);
  ASSERT_THAT(term->readUntil("New password for dora on QELLIB: "), HasSubstr("New password for dora on QELLIB: "));
  term->type("first\r");
  ASSERT_THAT(term->readUntil("Enter it again: "), HasSubstr("Enter it again: "));
  term->type("second\r");
  const std::string refused = term->readAll();
  // A mismatch exits 1, and the password set earlier still logs on.
  EXPECT_EQ(1, WEXITSTATUS(term->wait())) << refused;
  EXPECT_THAT(refused, HasSubstr("the two passwords typed differ"));
  EXPECT_NO_THROW(sys().connect("dora", "dora-pw"));
}

TEST_F(CliPrograms, GxadminRefusesAPasswordArgumentAndTakesAPasswordFile) {
  Outcome r = piped("gxadmin", "add-user QELLIB erin erin-pw", "");
  // A password given as an argument is a usage error with status 2, and the message does not
  // repeat it.
  EXPECT_EQ(2, r.status);
  EXPECT_THAT(r.err, HasSubstr("gxadmin: add-user takes no password argument"));
  EXPECT_THAT(r.err, HasSubstr("gxadmin add-user SERVER USER --password-file FILE   (chmod 600 FILE)"));
  EXPECT_THAT(r.err, Not(HasSubstr("erin-pw")));
  EXPECT_THROW(sys().connect("erin", "erin-pw"), GxException) << "no user made";

  const std::string file = sys().contentServer().writeFile("erin.pw", "erin-pw\n");
  ::chmod(file.c_str(), 0644);
  r = piped("gxadmin", "add-user QELLIB erin --password-file " + quoted(file), "");
  EXPECT_EQ(1, r.status);
  EXPECT_THAT(r.err, HasSubstr("chmod 600 " + file));
  ::chmod(file.c_str(), 0600);
  r = piped("gxadmin", "add-user QELLIB erin --password-file " + quoted(file), "");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NO_THROW(sys().connect("erin", "erin-pw"));
}

// Every command answers COMMAND --help from its row, and nothing runs.
TEST_F(CliPrograms, EveryCommandHasHelp) {
  const struct {
    const char* program;
    std::vector<std::string> commands;
  } programs[] = {
      {"qelhost",
       {"set-config", "show-config", "session", "audit", "xref", "unregister", "perms", "links", "show-records",
        "profile", "declare", "file", "prompt-mode"}},
      {"gxadmin",
       {"create-server", "add-user", "set-password", "add-group", "add-member", "define-item-type", "add-mime-type",
        "init-qel", "list", "set-admin", "acl", "set-acl", "checkouts", "release", "unknown-records",
        "forget-record"}},
  };
  for (const auto& p : programs) {
    const Outcome all = piped(p.program, "--help", "");
    EXPECT_EQ(0, all.status) << p.program;
    EXPECT_THAT(all.out, HasSubstr("Exit status: 0 done; 1 the command failed"));
    std::string names;
    for (const std::string& c : p.commands) names += c + "\n";
    // --commands prints one line per command with its name first; the loop keeps the text before
    // the first space of each line.
    const Outcome listed = piped(p.program, "--commands", "");
    std::string listedNames;
    for (size_t at = 0; at < listed.out.size();) {
      const size_t eol = listed.out.find('\n', at);
      const std::string line = listed.out.substr(at, eol - at);
      listedNames += line.substr(0, line.find(' ')) + "\n";
      at = eol + 1;
    }
    EXPECT_EQ(names, listedNames) << p.program << ": every command, in the order of the table";
    for (const std::string& c : p.commands) {
      SCOPED_TRACE(std::string(p.program) + " " + c);
      // The server named does not exist: help must not touch it.
      const Outcome r = piped(p.program, c + " NOSUCHSERVER x --help", "");
      EXPECT_EQ(0, r.status) << r.err;
      EXPECT_EQ("", r.err);
      EXPECT_THAT(r.out, HasSubstr(std::string("usage: ") + p.program + " [--servers FILE] " + c));
      EXPECT_THAT(r.out, HasSubstr("Exit status: "));
      // Its one-line help is the one --help lists.
      const std::string help = r.out.substr(r.out.find("\n\n") + 2, r.out.find('\n', r.out.find("\n\n") + 2) -
                                                                        r.out.find("\n\n") - 2);
      EXPECT_FALSE(help.empty());
      // The same line must appear in the program's overall --help.
      EXPECT_THAT(all.out, HasSubstr(help));
    }
  }
  const Outcome typo = piped("gxadmin", "relase QELLIB 1", "");
  EXPECT_EQ(2, typo.status);
  // An unknown command is a usage error with status 2, and the nearest command name is suggested.
  EXPECT_THAT(typo.err, HasSubstr("gxadmin: unknown command 'relase' (did you mean release?)"));
}

TEST_F(CliPrograms, BashCompletesCommandsAndServerNames) {
  // Skipped where bash is not installed.
  if (std::system("bash --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
  // Only ALPHA and gamma.2 should be offered: BETA is commented out, the blank line is skipped,
  // and gamma.2 carries leading spaces and no spaces around the equals sign.
  const std::string file = sys().contentServer().writeFile("completion.conf", "ALPHA = a.db\n# BETA = b.db\n\n  gamma.2=c.db\n");
  const std::string script = setting("QEL_SOURCE_DIR") + "/scripts/qel-completion.bash";
  // Each row's line is completed as typed. An empty '' word asks for everything at that position,
  // and the last row gives a path missing its last three characters, which completes to the full
  // file.
  const struct {
    std::string line;  // the words typed; the last is being completed
    std::string offered;
  } rows[] = {
      {"qelhost se", "set-config session"},
      {"qelhost --servers " + file + " show-config ''", "ALPHA gamma.2"},
      {"qelhost --servers " + file + " session A", "ALPHA"},
      {"qelhost --servers " + file + " session ALPHA --", "--admin --help"},
      {"qelhost --servers " + file + " session ALPHA bob ''", ""},
      {"gxadmin rel", "release"},
      {"gxadmin --servers " + file + " add-user g", "gamma.2"},
      {"gxadmin --servers " + file + " list ''", "servers users groups item-types mime-types items"},
      {"gxadmin --servers " + file + " list users ''", "ALPHA gamma.2"},
      {"gxadmin --servers " + file + " release ALPHA --", "--user --help"},
      {"gxadmin --servers " + file + " add-user ALPHA bob --password-file " + file.substr(0, file.size() - 3),
       file},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.line);
    const std::string program = r.line.substr(0, r.line.find(' '));
    // The program name is swapped for the built binary's path, and the rest of the words are kept
    // as typed.
    const std::string words = bin(program) + r.line.substr(program.size());
    // The script sources the completion file, sets COMP_WORDS from the words unquoted so ''
    // becomes an empty word, points COMP_CWORD at the last word, calls _qel_complete and prints
    // COMPREPLY joined by spaces. The inner quoted() protects the script path, and the outer one
    // the whole script.
    const std::string command = "bash -c " + quoted("source " + quoted(script) + "; COMP_WORDS=(" + words +
                                                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _qel_complete; "
                                                    "echo \"${COMPREPLY[*]}\"");
    const Outcome out = shell(command, sys().contentServer().writeFile("completion.err", ""));
    EXPECT_EQ(0, out.status) << out.err;
    // echo adds the trailing newline, so an empty COMPREPLY prints just that newline.
    EXPECT_EQ(r.offered + "\n", out.out) << out.err;
  }
}

}  // namespace
