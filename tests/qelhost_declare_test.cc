// qelhost declare and qelhost file against both servers, the profile
// answered by a profile file; eight qelhost processes filing at once.
#include <signal.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hlnclient/HLNinterfaces.h"
#include "hostapp/host_commands.h"
#include "platform/gx/gx_store_admin_dvx.h"
#include "tests/testing/qel_system_test.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Result of one in-process qelhost run: the exit status and everything written to standard output
// and standard error.
struct Outcome {
  int status;
  std::string out, err;
};

// Raises SIGINT once the output holds `after` lines starting with "declared":
// a user pressing Ctrl-C in the middle of a batch.
class InterruptingBuf : public std::stringbuf {
 public:
  // A positive `after` arms the buffer; check() sets it to 0 after raising, so the signal is
  // raised at most once per buffer.
  explicit InterruptingBuf(int after) : after_(after) {}
  // Flushing the stream also triggers the check, so a line that arrives through a flush rather
  // than xsputn still counts.
  int sync() override {
    check();
    return 0;
  }
  // The text is stored first and checked afterwards, so the line that completes the count is
  // already in str() when SIGINT is raised.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize r = std::stringbuf::xsputn(s, n);
    check();
    return r;
  }

 private:
  void check() {
    const std::string t = str();
    int lines = 0;
    // Counts result lines whose status field is "declared"; the first search also matches at
    // position 0, and later searches need the preceding newline so only line starts count.
    for (size_t p = t.find("declared\t"); p != std::string::npos; p = t.find("\ndeclared\t", p + 1)) ++lines;
    // The trailing-newline test waits for the counted line to be complete before interrupting;
    // `lines >= after_` with `after_ > 0` implies `t` is non-empty, so back() has a character to
    // read.
    if (after_ > 0 && lines >= after_ && t.back() == '\n') {
      after_ = 0;
      ::raise(SIGINT);
    }
  }
  int after_;
};

// Each test gets its own filing directory with a working profile; the helpers run qelhost
// in-process and inspect the content server, the records server and the records database directly.
class QelhostDeclare : public QelSystemTest {
 protected:
  void SetUp() override {
    // counter_ is shared by every test in the process, so each test's directory (filing-1,
    // filing-2, ...) is new and files from earlier tests never reach it.
    dir_ = sys().contentServer().dir() + "/filing-" + std::to_string(++counter_);
    fs::create_directories(dir_);
    // The profile has a comment line, record type 20, file-plan location 101 and one attribute
    // whose value contains a space; DeclaresItemsAsOneRecordAndPrintsItsId checks that the author
    // and parent 101 reach the record.
    writeText(dir_ + "/profile", "# the clerk's usual place\ntype 20\nlocation 101\nattr DocAuthor A. Clerk\n");
  }

  static void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // When `out` is given, standard output goes there and the returned `out` field stays empty, so
  // callers read the stream they passed in.
  Outcome qelhost(std::vector<std::string> args, std::ostream* out = nullptr) {
    // Every run names the content server's servers file before the command words, so tests pass
    // only the command and its arguments.
    args.insert(args.begin(), {"--servers", sys().contentServer().serversFile()});
    // The password is read from standard input, one line with its newline.
    std::istringstream in(std::string(QelTestSystem::kAlicePw) + "\n");
    std::ostringstream o, e;
    const int status = RunQelhost(args, in, out ? *out : o, e);
    return {status, o.str(), e.str()};
  }

  // Creates and stores a fresh item as alice and returns its PID string; the item has no record id
  // until something declares it.
  std::string newItem(const char* type = "QELDocument") {
    auto alice = sys().connect("alice", QelTestSystem::kAlicePw);
    std::unique_ptr<GxDDO> d(alice->createDDO(type, 1));
    d->add();
    return d->getPidString().c_str();
  }

  // Returns the value of the first attribute whose name ends in "eRecordID": "(null)" when it is
  // set but null, "(none)" when the item type has no such attribute. After declaration into record
  // 42 it reads "1::42:".
  static std::string recordIdsOf(const std::string& pid) {
    auto admin = sys().contentServer().connectAdmin();
    std::unique_ptr<GxDDO> d(admin->createDDOFromPid(GxString(pid.c_str())));
    // Attribute indices start at 1 and run up to dataCount() inclusive.
    for (unsigned short i = 1; i <= d->dataCount(); ++i) {
      const std::string name = d->getDataName(i).c_str();
      // The size check keeps compare() from starting before the beginning of a name shorter than
      // the nine-character suffix.
      if (name.size() >= 9 && name.compare(name.size() - 9, 9, "eRecordID") == 0)
        return d->isNull(i) ? "(null)" : static_cast<GxString>(d->getData(i)).c_str();
    }
    return "(none)";
  }

  // Runs a one-value query on the records database and returns it, or -1 if the database cannot be
  // opened, the statement cannot be prepared or it yields no row.
  static long countOf(const char* sql) {
    sqlite3* db = nullptr;
    long n = -1;
    // Opened read-only beside the running records server; the busy timeout waits up to ten seconds
    // for a lock held by a concurrent writer instead of failing at once.
    if (sqlite3_open_v2(sys().recordsDbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 10000);
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int64(st, 0);
      // Finalizing a null statement is a no-op in SQLite, so this is also reached when preparation
      // failed.
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
  }
  // Each declaration adds rows to `component`, so tests compare this count before and after a run.
  static long records() { return countOf("SELECT count(*) FROM component"); }

  // The tab-separated result lines.
  static std::vector<std::vector<std::string>> rows(const std::string& out) {
    // Splits on newlines, then on tabs: "declared\t/p/a.txt\tPID\t42" gives four fields, a line
    // without tabs gives one field and an empty line gives an empty row.
    std::vector<std::vector<std::string>> r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
      r.push_back(f);
    }
    return r;
  }

  std::string dir_;
  static inline int counter_ = 0;
};

// Two items declared in one call share one record; both carry its id, and the records server,
// queried as administrator, holds the profile's author and file-plan parent.
TEST_F(QelhostDeclare, DeclaresItemsAsOneRecordAndPrintsItsId) {
  const std::string a = newItem(), b = newItem();
  const Outcome o = qelhost({"declare", "QELLIB", "alice", a, b, "--profile", dir_ + "/profile"});
  ASSERT_EQ(0, o.status) << o.err;
  long id = 0;
  // The declare command prints "record <id>" on standard output; sscanf returns 1 only if the
  // number was found there.
  ASSERT_EQ(1, std::sscanf(o.out.c_str(), "record %ld", &id)) << o.out;
  EXPECT_EQ("1::" + std::to_string(id) + ":", recordIdsOf(a));
  EXPECT_EQ("1::" + std::to_string(id) + ":", recordIdsOf(b));
  HLNinterfaces hln(CString(sys().recordsServer().url().c_str()));
  hln.integrationLogin("administrator", QelTestSystem::kZulPwd, QelTestSystem::kZulDB, "", "");
  EXPECT_EQ("A. Clerk", std::string(hln.getFilePlanComponentField(id, "DocAuthor", false).GetString()));
  EXPECT_EQ("101", std::string(hln.getFilePlanComponentField(id, "FlPlnCmpntParentID", false).GetString()));
  hln.logout();
}

TEST_F(QelhostDeclare, FailuresSayWhyAndChangeNothing) {
  const std::string a = newItem();
  const long before = records();
  // Each bad profile must exit with 1, give its reason on standard error and leave the item
  // undeclared; the local table hides the rows() helper within this test.
  const struct {
    const char* why;
    const char* profile;
    const char* says;
  } rows[] = {
      {"top level is the administrator's", "type 20\nlocation 0\n", "the declaration failed"},
      {"unknown column", "type 20\nlocation 101\nattr Nope x\n", "profile: record type 20 has no column Nope"},
      {"system column", "type 20\nlocation 101\nattr XtRecID x\n", "no column XtRecID that may be typed"},
      {"no location", "type 20\n", "no location"},
      {"bad key", "location 101\ncolour red\n", "unknown key colour"},
  };
  for (const auto& r : rows) {
    writeText(dir_ + "/bad", r.profile);
    const Outcome o = qelhost({"declare", "QELLIB", "alice", a, "--profile", dir_ + "/bad"});
    EXPECT_EQ(1, o.status) << r.why;
    EXPECT_THAT(o.err, HasSubstr(r.says)) << r.why;
    EXPECT_EQ("(null)", recordIdsOf(a)) << r.why;
  }
  // No failed attempt left a record behind in the records database.
  EXPECT_EQ(before, records());
  const Outcome unknown = qelhost({"declare", "QELLIB", "alice", "PID:QELLIB:QELDocument:99999", "--profile",
                                   dir_ + "/profile"});
  EXPECT_EQ(1, unknown.status);
  EXPECT_THAT(unknown.err, HasSubstr("no item PID:QELLIB:QELDocument:99999"));
}

// Filing a folder makes one item per visible file, choosing the item type from the file, declares
// each item and journals it; a second run with the same journal declares nothing new.
TEST_F(QelhostDeclare, FilesAFolderByTypeAndResumesWithoutFilingTwice) {
  fs::create_directories(dir_ + "/in");
  writeText(dir_ + "/in/a-report.txt", "report");
  writeText(dir_ + "/in/b-mail.eml", "From: x\n\nhello");
  writeText(dir_ + "/in/c-scan.pdf", "%PDF-1.4");
  writeText(dir_ + "/in/.hidden", "not filed");
  const std::string journal = dir_ + "/journal";
  const long before = records();
  const Outcome o = qelhost({"file", "QELLIB", "alice", dir_ + "/in", "--profile", dir_ + "/profile", "--journal", journal});
  ASSERT_EQ(0, o.status) << o.err;
  const auto r = rows(o.out);
  // Four files are written but the dot-file is not filed, so three rows.
  ASSERT_EQ(3u, r.size()) << o.out;
  std::map<std::string, std::string> pidOf, recordOf;
  for (const auto& f : r) {
    ASSERT_EQ(4u, f.size());
    EXPECT_EQ("declared", f[0]);
    // pidOf is keyed by bare file name for the type checks below, recordOf by full path because
    // the second run prints full paths.
    pidOf[fs::path(f[1]).filename()] = f[2];
    recordOf[f[1]] = f[3];
    EXPECT_EQ("1::" + f[3] + ":", recordIdsOf(f[2])) << f[1];
  }
  EXPECT_THAT(pidOf["b-mail.eml"], HasSubstr(":QELMail:"));
  EXPECT_THAT(pidOf["a-report.txt"], HasSubstr(":QELDocument:"));
  EXPECT_THAT(o.err, HasSubstr("filed: 3 declared, 0 filed before, 0 failed"));
  // Three files, three records: the batch gives each file its own record, unlike the declare
  // command.
  EXPECT_EQ(before + 3, records());

  // Again: everything was filed before.
  const Outcome again = qelhost({"file", "QELLIB", "alice", dir_ + "/in", "--profile", dir_ + "/profile", "--journal", journal});
  EXPECT_EQ(0, again.status);
  for (const auto& f : rows(again.out)) {
    EXPECT_EQ("skipped", f[0]);
    EXPECT_EQ(recordOf[f[1]], f[3]);
  }
  EXPECT_EQ(before + 3, records());
}

// The journal claims both files were only created: x's item was declared, but the journal never
// recorded it; y's item exists but was never declared.
TEST_F(QelhostDeclare, AKilledRunResumesFromItsJournal) {
  // Killed after the declaration of x, before its journal line; and after
  // the creation of y, before its declaration.
  writeText(dir_ + "/x.txt", "x");
  writeText(dir_ + "/y.txt", "y");
  const std::string x = newItem(), y = newItem();
  const Outcome declared = qelhost({"declare", "QELLIB", "alice", x, "--profile", dir_ + "/profile"});
  ASSERT_EQ(0, declared.status);
  // Strips the "record " prefix (7 characters) and the trailing newline: "record 42\n" has size
  // 10, so substr(7, 2) gives "42".
  const std::string xRecord = declared.out.substr(7, declared.out.size() - 8);
  const std::string journal = dir_ + "/journal";
  // Journal lines are tab-separated: "created", the file path, the PID of the item made for it.
  writeText(journal, "created\t" + dir_ + "/x.txt\t" + x + "\ncreated\t" + dir_ + "/y.txt\t" + y + "\n");
  const long before = records();
  const Outcome o = qelhost({"file", "QELLIB", "alice", dir_ + "/x.txt", dir_ + "/y.txt", "--profile",
                             dir_ + "/profile", "--journal", journal});
  ASSERT_EQ(0, o.status) << o.err;
  const auto r = rows(o.out);
  ASSERT_EQ(2u, r.size());
  // x's existing record is reported rather than a new declaration being made.
  EXPECT_EQ((std::vector<std::string>{"declared", dir_ + "/x.txt", x, xRecord}), r[0]);
  EXPECT_EQ(y, r[1][2]) << "the item created before is declared, no new one";
  // Only y gains a record.
  EXPECT_EQ(before + 1, records()) << "x is not declared twice";
}

// Declaring under location 0 fails for all three files; a later run with the good profile is
// interrupted after one file, and a third run files the remaining two, reusing the items the first
// run made.
TEST_F(QelhostDeclare, FailedFilesAreFiledByTheNextRunAndCtrlCStopsBetweenFiles) {
  for (const char* f : {"1.txt", "2.txt", "3.txt"}) writeText(dir_ + "/" + f, f);
  const std::vector<std::string> files = {dir_ + "/1.txt", dir_ + "/2.txt", dir_ + "/3.txt"};
  const std::string journal = dir_ + "/journal";
  writeText(dir_ + "/bad", "type 20\nlocation 0\n");
  std::vector<std::string> args = {"file", "QELLIB", "alice"};
  args.insert(args.end(), files.begin(), files.end());
  // The argument list ends with "--profile" so that withProfile only appends the profile path.
  args.insert(args.end(), {"--journal", journal, "--profile"});

  auto withProfile = [&](const std::string& p) {
    auto a = args;
    a.push_back(p);
    return a;
  };
  const Outcome failed = qelhost(withProfile(dir_ + "/bad"));
  EXPECT_EQ(1, failed.status);
  const auto f = rows(failed.out);
  ASSERT_EQ(3u, f.size());
  for (const auto& row : f) EXPECT_EQ("failed", row[0]);
  EXPECT_THAT(failed.err, HasSubstr("0 declared, 0 filed before, 3 failed"));

  // Ctrl-C after the first declaration: the rest is not reached.
  InterruptingBuf buf(1);
  // qelhost writes its result lines into the interrupting buffer, so SIGINT arrives while the
  // batch is running.
  std::ostream out(&buf);
  const Outcome stopped = qelhost(withProfile(dir_ + "/profile"), &out);
  // 130 is 128 plus SIGINT's number 2, the exit status expected for a run stopped by Ctrl-C.
  EXPECT_EQ(130, stopped.status);
  EXPECT_THAT(stopped.err, HasSubstr("1 declared, 0 filed before, 0 failed, 2 not reached"));
  // stopped.out is empty because output went to `out`, so the rows are read from the buffer.
  ASSERT_EQ(1u, rows(buf.str()).size());
  EXPECT_EQ("declared", rows(buf.str())[0][0]);

  const long before = records();
  const Outcome rest = qelhost(withProfile(dir_ + "/profile"));
  EXPECT_EQ(0, rest.status) << rest.err;
  EXPECT_THAT(rest.err, HasSubstr("2 declared, 1 filed before, 0 failed"));
  EXPECT_EQ(before + 2, records());
  // The items made by the failed run were declared, not made again.
  GxStoreAdminDVX admin(sys().contentServer().serversFile(), QelTestSystem::kLibSer);
  // Counting items titled after the three files shows that neither the interrupted nor the final
  // run made a second item for a file.
  long items = 0;
  for (const std::string& line : admin.listItems("QELDocument"))
    if (line.find("Title=1.txt") != std::string::npos || line.find("Title=2.txt") != std::string::npos ||
        line.find("Title=3.txt") != std::string::npos)
      ++items;
  EXPECT_EQ(3, items) << "one item per file";
}

TEST_F(QelhostDeclare, EightHostProcessesFileAtOnceAndNoneIsLost) {
  // The qelhost executable is expected in the same directory as the records server program.
  const fs::path qelhostProgram = fs::path(HollinServerProcess::defaultProgram()).parent_path() / "qelhost";
  constexpr int kProcesses = 8, kFiles = 15;
  const long before = records();
  std::vector<FILE*> children;
  for (int p = 0; p < kProcesses; ++p) {
    const std::string folder = dir_ + "/host" + std::to_string(p);
    fs::create_directories(folder + "/in");
    // Each file holds its folder's path, so no two host folders have identical contents.
    for (int i = 0; i < kFiles; ++i) writeText(folder + "/in/f" + std::to_string(i) + ".txt", folder);
    const std::string cmd = "'" + qelhostProgram.string() + "' --servers '" + sys().contentServer().serversFile() +
                            "' file QELLIB alice '" + folder + "/in' --profile '" + dir_ + "/profile' --journal '" +
                            folder + "/journal' >'" + folder + "/out' 2>'" + folder + "/err'";
    // popen returns without waiting, so all eight processes run at once; "w" makes the password
    // written next the child's standard input.
    FILE* child = ::popen(cmd.c_str(), "w");
    ASSERT_NE(nullptr, child);
    std::fprintf(child, "%s\n", QelTestSystem::kAlicePw);
    std::fflush(child);
    children.push_back(child);
  }
  // pclose closes the child's input and waits for it; 0 means the process exited normally with
  // status 0.
  for (FILE* c : children) EXPECT_EQ(0, ::pclose(c));

  long declared = 0;
  std::set<std::string> recordIds;
  for (int p = 0; p < kProcesses; ++p) {
    const std::string folder = dir_ + "/host" + std::to_string(p);
    // Attaches each process's standard error to any failure reported for its folder.
    SCOPED_TRACE(readText(folder + "/err"));
    const auto r = rows(readText(folder + "/out"));
    EXPECT_EQ(static_cast<size_t>(kFiles), r.size());
    for (const auto& row : r) {
      // Complete, or (a failure) fully undone: the item carries no id.
      if (row[0] == "declared") {
        ++declared;
        EXPECT_EQ("1::" + row[3] + ":", recordIdsOf(row[2]));
        // insert() returns false in `.second` when the id was already seen, i.e. two files got the
        // same record.
        EXPECT_TRUE(recordIds.insert(row[3]).second) << "one record per file";
      } else {
        EXPECT_EQ("failed", row[0]);
      }
    }
  }
  // Each declared row accounts for exactly one new record, so failed attempts left none behind.
  EXPECT_EQ(before + declared, records()) << "no record left behind, none lost";
  EXPECT_EQ(kProcesses * kFiles, declared) << "nothing stops a declaration here";
  // No item is left checked out after all processes finished.
  EXPECT_TRUE(GxStoreAdminDVX(sys().contentServer().serversFile(), QelTestSystem::kLibSer).listCheckOuts().empty());
}

}  // namespace
