// The administrator password store and its file, in a temporary QELROOT.
#include "configtool/password_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "configtool/hosts_scramble.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "shared/env/env.h"

namespace {

namespace fs = std::filesystem;

// Counts and optionally fails the files opened through the seam.
class FileEnv : public qel::SettingsOverlay {
 public:
  using qel::SettingsOverlay::SettingsOverlay;
  // Counts each open that asks for write access. When openHook is set, the hook replaces the real
  // open, so a test can fail or alter how the temporary file opens.
  int openFile(const std::string& path, int flags, mode_t mode) override {
    if (flags & (O_WRONLY | O_RDWR)) ++writes;
    if (openHook) return openHook(path, flags, mode);
    return SettingsOverlay::openFile(path, flags, mode);
  }
  // Tests reset this before an operation. A nonzero value afterwards means a save was attempted.
  int writes = 0;
  std::function<int(const std::string&, int, mode_t)> openHook;
};

// Each test gets a fresh mkdtemp directory, set as QELROOT in the overlay environment. file()
// names qelhosts.txt in that directory, which is where the tests expect the store's file.
class PasswordStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qelpwdXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    env_.set("QELROOT", dir_);
  }
  // remove_all clears the directory and everything left in it, including stray temporary files.
  void TearDown() override { fs::remove_all(dir_); }

  std::string file() const { return dir_ + "/qelhosts.txt"; }
  // Writes raw bytes. writeFile("") creates the empty file a manager needs in order to become
  // valid.
  void writeFile(const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; }
  std::string readFile() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Unscrambles the file so it can be compared with plain "name|id|password" text.
  std::string plainFile() const { return unscrambleHostsText(readFile()); }
  // Renders the list in the same "name|id|password" form the file uses, in list order.
  std::vector<std::string> entries(QELAdmPwdMgr& m) const {
    std::vector<std::string> out;
    for (const QELPwdEntry* e = m.firstEntry(); e; e = e->next)
      out.push_back(std::string(e->hostName) + "|" + std::to_string(e->hostId) + "|" + e->password);
    return out;
  }
  // Names every directory entry other than the hosts file, so tests can check that no temporary
  // file is left.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "qelhosts.txt") out.push_back(e.path().filename());
    return out;
  }

  std::string dir_;
  // env_ wraps the current environment and scope_ installs it for the test's lifetime. This
  // declaration order builds the overlay before it is installed and destroys the scope first.
  FileEnv env_{qel::Env::Current()};
  qel::ScopedEnv scope_{&env_};
};

// A phrase one character short is refused. The correct phrase with no file also stays invalid and
// creates nothing, while an existing empty file gives a valid empty store.
TEST_F(PasswordStore, PhraseAndFileDecideValidity) {
  {
    TraceCapture cap;
    QELAdmPwdMgr refused("wuzyktobanqevfighar");
    EXPECT_FALSE(refused.isManagerValid());
    EXPECT_TRUE(cap.contains(1, "QELAdmPwdMgr", "QELAdmPwdMgr", "Authentication request failed."));
  }
  {
    QELAdmPwdMgr noFile(kQELAdmPwdPhrase);
    EXPECT_FALSE(noFile.isManagerValid()) << "a missing file leaves the store invalid";
    EXPECT_EQ(noFile.addEntry("QELLIB", 1, "pw"), -1);
    QELPwdEntry* e = nullptr;
    EXPECT_EQ(noFile.getEntryByHostID(1, e), -1);
    EXPECT_FALSE(fs::exists(file()));
  }
  writeFile("");
  QELAdmPwdMgr empty(kQELAdmPwdPhrase);
  EXPECT_TRUE(empty.isManagerValid());
  EXPECT_EQ(empty.entryCount(), 0);
  EXPECT_EQ(empty.addEntry("QELLIB", 1, "secret"), 0);
  EXPECT_EQ(plainFile(), "QELLIB|1|secret");
}

// Three adds each write the file; an empty name and password are storable, and the negative id
// prints as -3. A second manager reads the entries back in insertion order.
TEST_F(PasswordStore, FileRoundTripKeepsOrderAndIsPrivate) {
  writeFile("");
  {
    QELAdmPwdMgr m(kQELAdmPwdPhrase);
    ASSERT_EQ(m.addEntry("LIB1", 1, "pw1"), 0);
    ASSERT_EQ(m.addEntry("LIB2", 9999, "p!w~2"), 0);
    ASSERT_EQ(m.addEntry("", -3, ""), 0);
  }
  EXPECT_EQ(plainFile(), "LIB1|1|pw1, LIB2|9999|p!w~2, |-3|");
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The permission bits must be exactly 0600 after the rename.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_THAT(leftovers(), ::testing::IsEmpty());

  TraceCapture cap;
  QELAdmPwdMgr again(kQELAdmPwdPhrase);
  ASSERT_TRUE(again.isManagerValid());
  EXPECT_THAT(entries(again), ::testing::ElementsAre("LIB1|1|pw1", "LIB2|9999|p!w~2", "|-3|"));
  EXPECT_TRUE(cap.contains(3, "QELAdmPwdMgr", "loadEntries", "Added entry (LIB2|9999)"));
  QELPwdEntry* e = nullptr;
  ASSERT_EQ(again.getEntryByHostName("LIB2", e), 0);
  EXPECT_EQ(e->hostId, 9999);
  // Name lookups use strcmp, so case matters.
  EXPECT_EQ(again.getEntryByHostName("lib2", e), -1) << "names compare with case";
  ASSERT_EQ(again.getEntryByHostID(1, e), 0);
  EXPECT_STREQ(e->hostName, "LIB1");
}

// Twelve entries with 11-byte names and passwords make the scrambled file longer than 191 bytes,
// and all twelve must still load in order.
TEST_F(PasswordStore, ManyEntriesBeyond191BytesStillReadBack) {
  writeFile("");
  std::vector<std::string> expected;
  {
    QELAdmPwdMgr m(kQELAdmPwdPhrase);
    for (int i = 1; i <= 12; ++i) {
      const std::string name = "LIBRARY" + std::to_string(1000 + i);
      ASSERT_EQ(m.addEntry(name.c_str(), 9000 + i, "Pass~word!1"), 0);
      expected.push_back(name + "|" + std::to_string(9000 + i) + "|Pass~word!1");
    }
  }
  EXPECT_GT(readFile().size(), 191u);
  QELAdmPwdMgr again(kQELAdmPwdPhrase);
  ASSERT_TRUE(again.isManagerValid());
  EXPECT_EQ(entries(again), expected);
}

// Each case restores the same two-entry file and opens a fresh manager. The result, the plain file
// text and whether a write-mode open happened are then checked for that case alone.
TEST_F(PasswordStore, AddEntryRules) {
  writeFile("");
  {
    QELAdmPwdMgr m(kQELAdmPwdPhrase);
    ASSERT_EQ(m.addEntry("A", 1, "a"), 0);
    ASSERT_EQ(m.addEntry("B", 2, "b"), 0);
  }
  struct Case {
    const char* why;
    const char* name;
    int id;
    const char* password;
    int result;
    const char* file;  // plain text afterwards
    bool written;
  } cases[] = {
      {"same name, id and password: nothing written", "A", 1, "a", 0, "A|1|a, B|2|b", false},
      {"same name and id, new password", "A", 1, "new", 0, "A|1|new, B|2|b", true},
      {"known name moves to a free id", "A", 3, "a", 0, "A|3|a, B|2|b", true},
      {"known name to an id another name uses", "A", 2, "a", -1, "A|1|a, B|2|b", false},
      {"new name with an id in use", "C", 2, "c", -1, "A|1|a, B|2|b", false},
      {"new name, new id: appended", "C", 3, "c", 0, "A|1|a, B|2|b, C|3|c", true},
      {"name of 12 characters is refused, not cut", "ABCDEFGHIJKL", 3, "c", -1, "A|1|a, B|2|b", false},
      {"password of 12 characters is refused", "C", 3, "abcdefghijkl", -1, "A|1|a, B|2|b", false},
      {"11 characters fit", "ABCDEFGHIJK", 3, "abcdefghijk", 0, "A|1|a, B|2|b, ABCDEFGHIJK|3|abcdefghijk",
       true},
      {"a blank would split the entry", "C D", 3, "c", -1, "A|1|a, B|2|b", false},
      {"a comma would split the entry", "C", 3, "c,d", -1, "A|1|a, B|2|b", false},
      {"a bar would split the entry", "C|D", 3, "c", -1, "A|1|a, B|2|b", false},
      {"a control character does not come back", "C", 3, "c\td", -1, "A|1|a, B|2|b", false},
      {"beyond ASCII does not come back", "C\xc3\xa9", 3, "c", -1, "A|1|a, B|2|b", false},
  };
  const std::string start = readFile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    writeFile(start);
    QELAdmPwdMgr m(kQELAdmPwdPhrase);
    ASSERT_TRUE(m.isManagerValid());
    // Reset after construction; loading opens read-only and would not count anyway.
    env_.writes = 0;
    EXPECT_EQ(m.addEntry(c.name, c.id, c.password), c.result);
    EXPECT_EQ(plainFile(), c.file);
    // written is judged by open calls, so refused cases show the file was not even opened for
    // writing.
    EXPECT_EQ(env_.writes > 0, c.written);
  }
}

// An unknown id fails without any write. Removing the last entry still saves, which leaves an
// empty but existing file.
TEST_F(PasswordStore, RemoveEntryByHostId) {
  writeFile(scrambleHostsText("A|1|a, B|2|b"));
  {
    QELAdmPwdMgr m(kQELAdmPwdPhrase);
    env_.writes = 0;
    EXPECT_EQ(m.removeEntryByHostID(7), -1);
    EXPECT_EQ(env_.writes, 0) << "an unknown id leaves the file alone";
    EXPECT_EQ(m.removeEntryByHostID(1), 0);
    EXPECT_EQ(plainFile(), "B|2|b");
    EXPECT_EQ(m.removeEntryByHostID(2), 0);
    EXPECT_EQ(m.entryCount(), 0);
  }
  EXPECT_TRUE(fs::exists(file()));
  EXPECT_EQ(fs::file_size(file()), 0u) << "removing the last entry leaves an empty file";
}

// Loading stops at the first bad token. Entries before it stay counted, but the manager is invalid
// and refuses changes.
TEST_F(PasswordStore, MalformedFileLeavesTheStoreInvalid) {
  struct Case {
    const char* why;
    std::string plain;
    size_t entriesRead;
  } cases[] = {
      {"a token without a bar, after a good one", "A|1|a, junk, B|2|b", 1},
      {"a name longer than an entry holds", "ABCDEFGHIJKLM|1|a", 0},
      {"an id beyond 32 bits", "A|99999999999|a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    writeFile(scrambleHostsText(c.plain));
    QELAdmPwdMgr m(kQELAdmPwdPhrase);
    EXPECT_FALSE(m.isManagerValid());
    EXPECT_EQ(static_cast<size_t>(m.entryCount()), c.entriesRead);
    EXPECT_EQ(m.addEntry("C", 3, "c"), -1);
  }
  // Separators: runs of commas and blanks; one bar serves as id and password.
  writeFile(scrambleHostsText(" ,A|1|a,,  B|2 "));
  QELAdmPwdMgr m(kQELAdmPwdPhrase);
  ASSERT_TRUE(m.isManagerValid());
  EXPECT_THAT(entries(m), ::testing::ElementsAre("A|1|a", "B|2|2"));
}

// Each case breaks one step of saveEntries. Adds and removes must then fail with the list and the
// old file unchanged, a level-1 saveEntries trace, and no .tmp file left.
TEST_F(PasswordStore, FailedSavesReportFailureAndKeepTheOldFile) {
  const std::string before = scrambleHostsText("A|1|a, Z|9|z");
  struct Case {
    const char* why;
    std::function<void(FileEnv&, const std::string& dir)> arm;
  } cases[] = {
      {"the temporary file cannot be created",
       [](FileEnv& env, const std::string&) {
         // Refuses only the temporary file, with EACCES; every other open goes to the real open.
         env.openHook = [](const std::string& path, int flags, mode_t mode) {
           if (path.find(".tmp") != std::string::npos) {
             errno = EACCES;
             return -1;
           }
           return ::open(path.c_str(), flags | O_CLOEXEC, mode);
         };
       }},
      {"writing the temporary file fails",
       [](FileEnv& env, const std::string&) {
         env.openHook = [](const std::string& path, int flags, mode_t mode) {
           // The temporary file is created, but the descriptor cannot write.
           if (path.find(".tmp") != std::string::npos) {
             int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
             if (fd >= 0) {
               ::close(fd);
               // The file exists after the create, but the descriptor handed back is read-only.
               // Writing then fails, and the cleanup path has a real file to remove.
               return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
             }
             return fd;
           }
           return ::open(path.c_str(), flags | O_CLOEXEC, mode);
         };
       }},
      {"the rename fails (the file became a folder)",
       [](FileEnv&, const std::string& dir) {
         // A directory at the target path, with something inside it, makes renaming a regular file
         // over it fail.
         fs::remove(dir + "/qelhosts.txt");
         fs::create_directories(dir + "/qelhosts.txt/busy");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(file());
    writeFile(before);
    QELAdmPwdMgr m(kQELAdmPwdPhrase);
    ASSERT_TRUE(m.isManagerValid());
    c.arm(env_, dir_);
    TraceCapture cap;
    EXPECT_EQ(m.addEntry("B", 2, "b"), -1);
    EXPECT_THAT(entries(m), ::testing::ElementsAre("A|1|a", "Z|9|z")) << "the list is as before";
    EXPECT_EQ(m.addEntry("A", 1, "new"), -1);
    EXPECT_EQ(m.removeEntryByHostID(1), -1);
    EXPECT_EQ(m.removeEntryByHostID(9), -1);
    EXPECT_THAT(entries(m), ::testing::ElementsAre("A|1|a", "Z|9|z"));
    EXPECT_FALSE(cap.lines("QELAdmPwdMgr", "saveEntries").empty());
    bool reported = false;
    for (const TraceLine& l : cap.lines("QELAdmPwdMgr", "saveEntries")) reported = reported || l.level == 1;
    EXPECT_TRUE(reported) << cap.dump();
    env_.openHook = nullptr;
    // In the rename case the target is a directory, so the content check applies only where a
    // regular file remains.
    if (fs::is_regular_file(file())) {
      EXPECT_EQ(readFile(), before);
    }
    for (const std::string& name : leftovers()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

// Two saves and a reload must trace neither the password text nor the first eight bytes of the
// scrambled file, while the length line is still traced.
TEST_F(PasswordStore, NeitherPasswordNorScrambledTextIsTraced) {
  writeFile("");
  TraceCapture cap;
  {
    QELAdmPwdMgr m(kQELAdmPwdPhrase);
    ASSERT_EQ(m.addEntry("QELLIB", 1, "Sesame42"), 0);
    ASSERT_EQ(m.addEntry("QELLIB", 1, "Sesame43"), 0);
  }
  QELAdmPwdMgr again(kQELAdmPwdPhrase);
  ASSERT_TRUE(again.isManagerValid());
  const std::string scrambled = readFile();
  for (const TraceLine& line : cap.lines()) {
    EXPECT_EQ(line.text.find("Sesame"), std::string::npos) << line;
    EXPECT_EQ(line.text.find(scrambled.substr(0, 8)), std::string::npos) << line;
  }
  EXPECT_TRUE(cap.contains(3, "QELAdmPwdMgr", "saveEntries", "Encrypted buffer length = 17"));
}

}  // namespace
