// The command table and the password prompts, the latter on a real
// pseudo-terminal.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shared/cli/command_table.h"
#include "shared/cli/password_prompt.h"
#include "shared/cli/testing/pseudo_terminal.h"
#include "shared/env/env.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using qel::cli::Invocation;
using qel::cli::PasswordError;
using qel::cli::testing::PseudoTerminal;

// What the handlers saw.
struct Seen {
  // One line is appended per handler call, in the form describe() gives, so an empty string means
  // no handler ran.
  std::string calls;
};

// Builds a line such as "session <QELLIB> <bob> --admin=". Positional arguments are written in
// angle brackets, then options as name=value. A flag with no value ends in "=".
std::string describe(const Invocation& inv) {
  std::string s = inv.command;
  for (const auto& a : inv.args) s += " <" + a + ">";
  for (const auto& [k, v] : inv.options) s += " " + k + "=" + v;
  return s;
}

int record(const Invocation& inv, Seen& seen) {
  seen.calls += describe(inv) + "\n";
  return 0;
}

// Records the call like record() but returns 1. This shows that dispatch hands back the handler's
// own status (the "session" rows expect 1).
int failing(const Invocation& inv, Seen& seen) {
  record(inv, seen);
  return 1;
}

// Index 0 is SERVER and is not checked. Any later argument with a non-digit throws UsageError
// before record(), so that row sees no call and exits 2.
int checksIds(const Invocation& inv, Seen& seen) {
  for (size_t i = 1; i < inv.args.size(); ++i)
    if (inv.args[i].find_first_not_of("0123456789") != std::string::npos)
      throw qel::cli::UsageError("not an id: " + inv.args[i]);
  return record(inv, seen);
}

// Each row gives, in order: name, argument synopsis, one-line help, minimum and maximum argument
// count, handler, options and an optional details text. The table is built once, on first use.
const qel::cli::CommandTable<Seen>& table() {
  static const qel::cli::CommandTable<Seen> t{
      {"tool", "[--servers FILE]", "Passwords are asked for.\n"},
      {{"show-config", "SERVER USER", "print the record", 2, 2, &record},
       {"session", "SERVER USER", "log on and look around", 2, 2, &failing, {{"--admin", ""}},
        "  --admin logs on as the administrator.\n"},
       {"unknown-records", "SERVER URL", "list unknown records", 2, 2, &record, {{"--password-file", "FILE"}}},
       {"release", "SERVER ID...", "release check-outs", 2, qel::cli::kAnyNumber, &checksIds},
       {"list", "", "list what there is", 0, 0, &record}}};
  return t;
}

// Each row gets a fresh Seen and fresh streams. Help and --commands output is expected on standard
// output, while every refusal is expected on standard error with status 2.
TEST(CommandTable, DispatchesHelpsAndRefusesFromTheRows) {
  const struct {
    std::vector<std::string> words;
    int status;
    const char* called;  // what the handler saw, "" when it did not run
    const char* out;     // a text of standard output ("" to skip)
    const char* err;     // a text of standard error ("" when it must be empty)
  } rows[] = {
      {{"show-config", "QELLIB", "alice"}, 0, "show-config <QELLIB> <alice>\n", "", ""},
      {{"session", "QELLIB", "--admin", "bob"}, 1, "session <QELLIB> <bob> --admin=\n", "", ""},
      {{"unknown-records", "S", "--password-file", "f", "U"}, 0, "unknown-records <S> <U> --password-file=f\n", "", ""},
      {{"unknown-records", "S", "U", "--password-file=f"}, 0, "unknown-records <S> <U> --password-file=f\n", "", ""},
      {{"release", "S", "1", "2", "3"}, 0, "release <S> <1> <2> <3>\n", "", ""},
      {{"list"}, 0, "list\n", "", ""},
      // Help from the rows; nothing runs.
      {{"--help"}, 0, "", "usage: tool [--servers FILE] COMMAND ARGS...", ""},
      {{"-h"}, 0, "", "  session SERVER USER [--admin]", ""},
      {{"session", "--help"}, 0, "", "usage: tool [--servers FILE] session SERVER USER [--admin]\n\nlog on and look around\n\n  --admin logs on", ""},
      {{"release", "S", "x", "-h"}, 0, "", "usage: tool [--servers FILE] release SERVER ID...\n\nrelease check-outs\n", ""},
      {{"--commands"}, 0, "", "show-config SERVER USER\nsession SERVER USER\n", ""},
      {{"--version"}, 0, "", "tool " QEL_TEST_VERSION "\n", ""},
      // Bad command lines: exit 2, the reason and a usage line on stderr.
      {{}, 2, "", "", "tool: no command\nusage: tool"},
      {{"shwo-config", "S", "U"}, 2, "", "", "unknown command 'shwo-config' (did you mean show-config?)"},
      {{"sess"}, 2, "", "", "(did you mean session?)"},
      {{"frobnicate"}, 2, "", "", "unknown command 'frobnicate'\nusage: tool [--servers FILE] COMMAND ARGS..."},
      {{"--verbose"}, 2, "", "", "unknown option '--verbose'"},
      {{"show-config", "QELLIB"}, 2, "", "",
       "tool: wrong number of arguments for show-config (it takes SERVER USER)\n"
       "usage: tool [--servers FILE] show-config SERVER USER\n"},
      {{"show-config", "A", "B", "C"}, 2, "", "", "wrong number of arguments for show-config"},
      {{"session", "S", "U", "--nope"}, 2, "", "", "wrong number of arguments for session"},
      {{"session", "S", "U", "--admin", "--admin"}, 2, "", "", "--admin given twice"},
      {{"session", "S", "U", "--admin=yes"}, 2, "", "", "--admin takes no value"},
      {{"unknown-records", "S", "U", "--password-file"}, 2, "", "", "--password-file needs FILE"},
      {{"release", "S", "1", "x"}, 2, "", "", "tool: not an id: x\nusage: tool [--servers FILE] release SERVER ID..."},
      {{"list", "x"}, 2, "", "", "wrong number of arguments for list (it takes none)"},
      {{"--help", "session"}, 2, "", "", "--help takes nothing after it"},
      {{"--version", "list"}, 2, "", "", "--version takes nothing after it"},
  };
  for (const auto& r : rows) {
    std::string line;
    for (const auto& w : r.words) line += w + " ";
    // The joined words label every failure with the row that produced it.
    SCOPED_TRACE(line);
    Seen seen;
    std::ostringstream out, err;
    const int status = table().dispatch(r.words, seen, out, err);
    EXPECT_EQ(r.status, status) << err.str();
    EXPECT_EQ(r.called, seen.calls);
    // An empty substring always matches, which is how "" skips the standard-output check.
    EXPECT_THAT(out.str(), HasSubstr(r.out));
    if (*r.err == '\0') {
      EXPECT_EQ("", err.str());
    } else {
      EXPECT_THAT(err.str(), HasSubstr(r.err));
    }
    // A failing row must also leave standard output empty, whatever its "out" column says.
    if (r.status != 0) {
      EXPECT_EQ("", out.str()) << "errors go to standard error only";
    }
  }
}

TEST(CommandTable, HelpListsEveryRowAndTheExitStatuses) {
  // All docs are rendered together. Each doc is then rendered alone through commandHelp, so both
  // layouts are checked against every row.
  const std::string help = qel::cli::programHelp(table().program(), table().docs());
  for (const auto& doc : table().docs()) {
    EXPECT_THAT(help, HasSubstr("  " + doc.synopsis())) << doc.name;
    EXPECT_THAT(help, HasSubstr(doc.help)) << doc.name;
    const std::string one = qel::cli::commandHelp(table().program(), doc);
    EXPECT_THAT(one, HasSubstr("usage: tool [--servers FILE] " + doc.synopsis() + "\n")) << doc.name;
    EXPECT_THAT(one, HasSubstr(doc.details));
    EXPECT_THAT(one, HasSubstr("Exit status: 0 done; 1 "));
  }
  EXPECT_THAT(help, HasSubstr("Passwords are asked for.\n"));
  EXPECT_THAT(help, HasSubstr("2 the command line does not fit (nothing was done)"));
  // Help texts start in one column; a synopsis too long for it has its help below.
  EXPECT_THAT(help, HasSubstr("  show-config SERVER USER        print the record\n"));
  EXPECT_THAT(help, HasSubstr("  list                           list what there is\n"));
  EXPECT_THAT(help, HasSubstr("  unknown-records SERVER URL [--password-file FILE]\n"
                              "                                 list unknown records\n"));
}

// A unique prefix wins outright. Otherwise a name counts only within an edit distance of max(1,
// length/3). "se" begins more than one name, and its distances to them (5 to "session", whose
// limit is 2) are too large, so nothing is suggested.
TEST(CommandTable, ClosestName) {
  const std::vector<std::string> names = {"show-config", "set-config", "session", "audit", "xref", "links", "list"};
  const struct {
    const char* typed;
    const char* closest;
  } rows[] = {
      {"show-confg", "show-config"},   // a letter left out
      {"shwo-config", "show-config"},  // two letters swapped count once
      {"set-confi", "set-config"},
      {"sessoin", "session"},
      {"sess", "session"},  // the only command it begins
      {"se", ""},           // begins three
      {"audti", "audit"},
      {"lnks", "links"},
      {"lst", "list"},
      {"xrf", "xref"},
      {"frobnicate", ""},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(r.closest, qel::cli::closestName(r.typed, names)) << r.typed;
  // An adjacent swap costs one edit, not two. Turning the empty string into "abc" costs one
  // insertion per letter.
  EXPECT_EQ(1u, qel::cli::editDistance("ab", "ba"));
  EXPECT_EQ(3u, qel::cli::editDistance("", "abc"));
  EXPECT_EQ(0u, qel::cli::editDistance("abc", "abc"));
}

// An environment whose descriptors are, or are not, terminals.
class TerminalSays : public qel::EnvWrapper {
 public:
  // Wraps the current environment and overrides only isTerminal, giving the same answer for every
  // descriptor.
  TerminalSays(bool terminal) : EnvWrapper(qel::Env::Current()), terminal_(terminal) {}
  bool isTerminal(int) override { return terminal_; }

 private:
  bool terminal_;
};

TEST(PasswordFromAStream, FirstLineAsScriptsGiveIt) {
  TerminalSays notTerminal(false);
  // The scope installs the wrapper as qel::Env::Current() until the test ends.
  qel::ScopedEnv scope(&notTerminal);
  // The input holds a CRLF line, a line with a space, an empty line and a last line with no
  // newline. This covers every ending askPassword must strip or accept.
  std::istringstream in("first-pw\r\nsecond pw\n\nlast");
  qel::cli::PasswordInput input{in, 0};
  EXPECT_EQ("first-pw", qel::cli::askPassword(input, "Password: "));
  // Confirmation is asked for, but the input is not a terminal, so only one line is read.
  EXPECT_EQ("second pw", qel::cli::askPassword(input, "Password: ", true)) << "no confirmation from a stream";
  EXPECT_EQ("", qel::cli::askPassword(input, "Password: "));
  EXPECT_EQ("last", qel::cli::askPassword(input, "Password: "));
  // A fifth read finds the stream ended and must throw PasswordError rather than return an empty
  // password.
  try {
    qel::cli::askPassword(input, "Password: ");
    ADD_FAILURE() << "read past the end";
  } catch (const PasswordError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no password: standard input ended"));
  }
}

TEST(PasswordFromAStream, NoDescriptorIsNeverATerminal) {
  TerminalSays terminal(true);
  qel::ScopedEnv scope(&terminal);
  std::istringstream in("pw\n");
  // Even with an environment that calls every descriptor a terminal, descriptor -1 must read from
  // the stream.
  EXPECT_EQ("pw", qel::cli::askPassword({in, -1}, "Password: "));
}

// A child on a terminal asks for a password and prints what it got.
std::unique_ptr<PseudoTerminal> asking(bool confirm) {
  // The lambda runs in a child whose standard streams are the pseudo-terminal. Its "got [...]"
  // line is how the parent sees the password read.
  return PseudoTerminal::fork([confirm] {
    const std::string pw = qel::cli::askPassword({std::cin, 0}, "Password for qeladmin on QELLIB: ", confirm);
    std::cout << "got [" << pw << "]" << std::endl;
    return 0;
  });
}

TEST(PasswordOnATerminal, PromptsWithoutEchoAndSetsTheTerminalBack) {
  auto term = asking(false);
  ASSERT_TRUE(term);
  // Checked before the child reaches the prompt, so the later false result can only come from
  // askPassword turning echo off.
  ASSERT_TRUE(term->echoes()) << "a new terminal echoes";
  std::string screen = term->readUntil("Password for qeladmin on QELLIB: ");
  ASSERT_THAT(screen, HasSubstr("Password for qeladmin on QELLIB: ")) << screen;
  EXPECT_FALSE(term->echoes()) << "echo is off at the prompt";
  // The terminal's input handling turns the typed CR into the newline that ends the line.
  term->type("s3cret pw\r");  // Enter sends CR; the terminal makes it a newline
  screen = term->readAll();
  const int status = term->wait();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
  EXPECT_THAT(screen, HasSubstr("got [s3cret pw]"));
  // Neither the prompt nor anything but the child's "got [s3cret pw]" line contains a '3'. A count
  // of one therefore shows the typed password was not echoed.
  EXPECT_EQ(1u, std::count(screen.begin(), screen.end(), '3')) << "typed once, shown only by the child:\n" << screen;
  // askPassword writes the newline that echo swallowed, and the terminal shows it as CR LF
  // directly after the prompt.
  EXPECT_THAT(screen, HasSubstr("QELLIB: \r\ngot")) << "the prompt line ends as Enter would end it";
  EXPECT_TRUE(term->echoes()) << "echo is back";
}

TEST(PasswordOnATerminal, CtrlCSetsTheTerminalBackAndEndsTheProgram) {
  auto term = asking(false);
  ASSERT_TRUE(term);
  std::string screen = term->readUntil("QELLIB: ");
  ASSERT_THAT(screen, HasSubstr("QELLIB: "));
  ASSERT_FALSE(term->echoes());
  term->type("half");
  // 0x03 is the terminal's default interrupt character, so the child gets SIGINT from the line
  // discipline, not from the test.
  term->type("\x03");
  screen = term->readAll();
  const int status = term->wait();
  // The child must die by the signal itself, not by a normal exit, and only after it has turned
  // echo back on.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status << "\n" << screen;
  EXPECT_TRUE(term->echoes()) << "echo restored after Ctrl-C";
  // With echo off, the half-typed password never reaches the screen, and the handler's line is
  // never printed.
  EXPECT_THAT(screen, Not(HasSubstr("half")));
  EXPECT_THAT(screen, Not(HasSubstr("got [")));
}

// The first row types the same password twice. The second changes one letter, and the mismatch
// must end the child with that message while echo is still restored.
TEST(PasswordOnATerminal, ANewPasswordIsTypedTwice) {
  const struct {
    const char* second;
    const char* shows;
  } rows[] = {
      {"new-pw\r", "got [new-pw]"},
      {"new-pv\r", "uncaught: the two passwords typed differ"},
  };
  for (const auto& r : rows) {
    auto term = asking(true);
    ASSERT_TRUE(term);
    ASSERT_THAT(term->readUntil("QELLIB: "), HasSubstr("QELLIB: "));
    term->type("new-pw\r");
    ASSERT_THAT(term->readUntil("Enter it again: "), HasSubstr("Enter it again: "));
    EXPECT_FALSE(term->echoes());
    term->type(r.second);
    const std::string screen = term->readAll();
    term->wait();
    EXPECT_THAT(screen, HasSubstr(r.shows)) << screen;
    EXPECT_TRUE(term->echoes());
  }
}

TEST(PasswordOnATerminal, EndOfInputAtThePromptIsNoPassword) {
  auto term = asking(false);
  ASSERT_TRUE(term);
  ASSERT_THAT(term->readUntil("QELLIB: "), HasSubstr("QELLIB: "));
  // 0x04 on an empty line is the terminal's end-of-file, so the read returns nothing and
  // askPassword must throw.
  term->type("\x04");  // Ctrl-D on an empty line
  const std::string screen = term->readAll();
  term->wait();
  EXPECT_THAT(screen, HasSubstr("uncaught: no password typed"));
  EXPECT_TRUE(term->echoes());
}

class PasswordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so each test gets its own new directory under the
    // environment's temp dir.
    std::string tmpl = qel::Env::Current()->tempDir() + "/qelcli_XXXXXX";
    ASSERT_NE(::mkdtemp(&tmpl[0]), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { ASSERT_EQ(0, std::system(("rm -rf '" + dir_ + "'").c_str())); }
  // The file is created as 0600 and then chmod'ed. open's mode is masked by the umask but chmod's
  // is not, so the file ends up with exactly the row's mode.
  std::string write(const std::string& name, const std::string& content, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(content.size()), ::write(fd, content.data(), content.size()));
    ::close(fd);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string dir_;
};

// Only the first line is used, with its CR or LF stripped. A missing newline is accepted, and an
// empty first line gives an empty password. Any group or other bit (0644, 0640, 0604) and an empty
// file are refused, each naming the path.
TEST_F(PasswordFile, OnlyItsOwnerMayReadIt) {
  const struct {
    const char* content;
    mode_t mode;
    const char* password;  // null: refused
    const char* says;
  } rows[] = {
      {"pw\nsecond line\n", 0600, "pw", ""},
      {"pw\r\n", 0400, "pw", ""},
      {"no newline", 0600, "no newline", ""},
      {"\n", 0600, "", ""},  // an empty first line is an empty password
      {"pw\n", 0644, nullptr, "must be a regular file only its owner can read (mode 0600: chmod 600 "},
      {"pw\n", 0640, nullptr, "mode 0600"},
      {"pw\n", 0604, nullptr, "mode 0600"},
      {"", 0600, nullptr, "is empty"},
  };
  int n = 0;
  for (const auto& r : rows) {
    // The counter gives every row its own file name in the shared directory.
    const std::string path = write("pw" + std::to_string(++n), r.content, r.mode);
    SCOPED_TRACE(path);
    if (r.password) {
      EXPECT_EQ(r.password, qel::cli::readPasswordFile(path));
      continue;
    }
    try {
      qel::cli::readPasswordFile(path);
      ADD_FAILURE() << "read";
    } catch (const PasswordError& e) {
      EXPECT_THAT(e.what(), HasSubstr(r.says));
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
  }
  // A directory and a path that does not exist must both be refused with the path in the message.
  for (const std::string& path : {dir_, dir_ + "/missing"}) {
    try {
      qel::cli::readPasswordFile(path);
      ADD_FAILURE() << path;
    } catch (const PasswordError& e) {
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
  }
}

}  // namespace
