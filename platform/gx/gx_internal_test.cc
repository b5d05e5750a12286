// Internals: password hashing and the user store, the query parser and the
// servers file.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/gx/gx_exception.h"
#include "platform/gx/internal/query_parser.h"
#include "platform/gx/internal/servers_file.h"
#include "platform/gx/internal/sha256.h"
#include "platform/gx/internal/store.h"
#include "shared/crypto/random_fault.h"
#include "shared/env/env.h"

using namespace gx_internal;

namespace {

// The hash vectors live with the shared implementation (crypto_test); here
// only what the connector adds: its exception, and the user store's format.

TEST(GxHashTest, RandomBytesPassThrough) {
  // randomBytes returns exactly the count asked for, and two draws differing shows the bytes come
  // from the random source rather than a fixed value.
  EXPECT_EQ(randomBytes(16).size(), 16u);
  EXPECT_NE(randomBytes(16), randomBytes(16));
}

// For each errno the script makes the next draw fail; randomBytes must turn that into
// GX_EXC_STORAGE whose description is "no random bytes: " followed by the strerror text.
TEST(GxHashTest, RandomSourceFailureIsAStorageException) {
  for (int error : {EIO, ENOSYS}) {
    qel::crypto::testing::RandomScript script({qel::crypto::testing::RandomStep{error}});
    try {
      randomBytes(16);
      ADD_FAILURE() << "no throw for errno " << error;
    } catch (const GxException& e) {
      EXPECT_EQ(e.exceptionId(), GX_EXC_STORAGE);
      EXPECT_EQ(std::string(e.description()),
                std::string("no random bytes: ") + std::strerror(error));
    }
  }
}

// A user store in memory with the current schema.
class GxUserStoreTest : public ::testing::Test {
 protected:
  // Every test gets a new in-memory store with the schema created, so no users carry over between
  // tests.
  void SetUp() override {
    db_ = openStore(":memory:", false);
    createSchema(*db_);
  }

  // Writes a users row directly with SQL, bypassing storePassword, so a test can set the salt,
  // hash and iteration count to exact values.
  void insertUser(const std::string& name, const std::string& salt, const std::string& hash,
                  int64_t iterations) {
    Stmt s(*db_, "INSERT INTO users(name, salt, hash, iterations) VALUES(?, ?, ?, ?)");
    s.bind(1, name).bindBlob(2, salt).bindBlob(3, hash).bind(4, iterations);
    s.run();
  }

  // Turns each pair of hex digits into one byte; the loop needs i + 1 < size, so a trailing odd
  // digit is dropped.
  static std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
  }

  std::unique_ptr<Connection> db_;
};

// Rows as earlier versions wrote them (salt, hash and count as stored; the
// hashes computed independently) must keep logging on.
TEST_F(GxUserStoreTest, StoredHashesStayReadable) {
  // The salt is the 16 bytes 0, 1, ..., 15.
  std::string salt;
  for (int i = 0; i < 16; ++i) salt.push_back(static_cast<char>(i));
  insertUser("qeladmin", salt,
             unhex("53378d3fcc6738cabff36def8e8b959b094a5261bfebd9351ef44548a2ef77dc"), 10000);
  // A row with another count and length is verified by what it says.
  insertUser("short", salt, unhex("00e24ded87dff6fc4077059c61255a00affc00ae"), 3);
  // Each row gives the name and password tried and the name verifyPassword should return; an empty
  // string means refused, whether for a wrong or empty password or an unknown user.
  struct Row {
    const char* user;
    const char* password;
    const char* expected;
  } rows[] = {
      {"qeladmin", "QEL-pw 1", "qeladmin"},
      {"QELADMIN", "QEL-pw 1", "qeladmin"},  // names are case-blind; the stored one comes back
      {"qeladmin", "QEL-pw 2", ""},
      {"qeladmin", "", ""},
      {"short", "QEL-pw 1", "short"},
      {"short", "QEL-pw 2", ""},
      {"nobody", "QEL-pw 1", ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(verifyPassword(*db_, r.user, r.password), r.expected) << r.user << "/" << r.password;
}

// For every new user storePassword writes a fresh 16-byte salt, 10000 iterations and a 32-byte
// PBKDF2-SHA256 hash of the password under that salt, and the salts of two users differ.
TEST_F(GxUserStoreTest, StorePasswordWritesSaltHashAndCount) {
  storePassword(*db_, "alice", "first", true);
  storePassword(*db_, "bob", "first", true);
  // ORDER BY name returns the two users in name order; columns 1, 2 and 3 are salt, hash and
  // iteration count.
  Stmt s(*db_, "SELECT name, salt, hash, iterations FROM users ORDER BY name");
  std::string salts[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(s.step());
    salts[i] = s.blob(1);
    EXPECT_EQ(salts[i].size(), 16u);
    EXPECT_EQ(s.i64(3), 10000);
    EXPECT_EQ(s.blob(2), qel::crypto::pbkdf2Sha256("first", salts[i], 10000, 32)) << s.text(0);
  }
  EXPECT_NE(salts[0], salts[1]);
  EXPECT_EQ(verifyPassword(*db_, "alice", "first"), "alice");

  // With false the existing user's password is replaced: the old one stops working and the other
  // user is untouched.
  storePassword(*db_, "alice", "second", false);
  EXPECT_EQ(verifyPassword(*db_, "alice", "first"), "");
  EXPECT_EQ(verifyPassword(*db_, "alice", "second"), "alice");
  EXPECT_EQ(verifyPassword(*db_, "bob", "first"), "bob");
}

// Both draws fail, so neither creating a user nor changing a password may leave a trace: the old
// password still logs on and the would-be new user cannot.
TEST_F(GxUserStoreTest, NoRandomSourceWritesNothing) {
  storePassword(*db_, "alice", "first", true);
  {
    // One failing step for each of the two storePassword calls below.
    qel::crypto::testing::RandomScript script({{EIO}, {EIO}});
    for (bool create : {true, false}) {
      try {
        storePassword(*db_, create ? "carol" : "alice", "second", create);
        ADD_FAILURE() << "no throw, create " << create;
      } catch (const GxException& e) {
        EXPECT_EQ(e.exceptionId(), GX_EXC_STORAGE);
      }
    }
  }
  EXPECT_EQ(verifyPassword(*db_, "alice", "first"), "alice");
  EXPECT_EQ(verifyPassword(*db_, "carol", "second"), "");
}

// The accepted shape is a slash, a type name or *, one predicate comparing an attribute with = or
// LIKE (in any letter case) against a quoted value, and an optional /child; the attribute may
// contain a dot and the value may be empty.
TEST(GxQueryParserTest, AcceptsTheSubset) {
  ParsedQuery q = parseQuery("/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue");
  EXPECT_FALSE(q.anyType);
  EXPECT_EQ(q.type, "QELconfig");
  EXPECT_EQ(q.attr, "QELkey");
  EXPECT_FALSE(q.like);
  EXPECT_EQ(q.value, "SystemConfig");
  EXPECT_EQ(q.child, "QELvalue");

  q = parseQuery("/*[@eRecordID LIKE \"%:42:%\"]");
  EXPECT_TRUE(q.anyType);
  EXPECT_TRUE(q.like);
  EXPECT_EQ(q.value, "%:42:%");
  EXPECT_EQ(q.child, "");

  q = parseQuery("/Doc[@Doc.eRecordID like \"\"]");
  EXPECT_EQ(q.attr, "Doc.eRecordID");
  EXPECT_TRUE(q.like);
  EXPECT_EQ(q.value, "");
}

// Every form outside the subset must give GX_EXC_BAD_QUERY with "unsupported query" in its
// description, including an empty string.
TEST(GxQueryParserTest, RejectsEverythingElse) {
  const char* bad[] = {
      "",
      "Doc[@a=\"v\"]",            // no leading slash
      "/Doc",                      // no predicate
      "/Doc[@a=\"v\"",             // no closing bracket
      "/Doc[a=\"v\"]",             // no @
      "/Doc[@a=v]",                // unquoted value
      "/Doc[@a=\"v]",              // unterminated value
      "/Doc[@a != \"v\"]",         // operator not supported
      "/Doc[@a LIKEx \"v\"]",      // not the keyword
      "/Doc[@a=\"v\"] and more",   // trailing text
      "/*[@a=\"v\"]/Child",        // child of any type
      "/Doc[@a=\"v\"]/",           // empty child
      "/Doc[@a=\"v\"][@b=\"w\"]",  // two predicates
      "/Doc[@a=\"v\" or @b=\"w\"]",
      "//Doc[@a=\"v\"]",
      "/Doc;DROP[@a=\"v\"]",
  };
  for (const char* text : bad) {
    try {
      parseQuery(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const GxException& e) {
      EXPECT_EQ(e.exceptionId(), GX_EXC_BAD_QUERY) << text;
      EXPECT_NE(std::string(e.description()).find("unsupported query"), std::string::npos) << text;
    }
  }
}

// Each test gets its own directory from mkdtemp; write always replaces s.conf there, and TearDown
// removes only that file and the directory.
class ServersFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so tmpl holds the created path afterwards.
    char tmpl[] = "/tmp/gx_sf_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    unlink((dir_ + "/s.conf").c_str());
    rmdir(dir_.c_str());
  }
  std::string write(const std::string& text) {
    std::ofstream(dir_ + "/s.conf") << text;
    return dir_ + "/s.conf";
  }
  std::string dir_;
};

TEST_F(ServersFileTest, ParsesEntriesCommentsAndRelativePaths) {
  // The text mixes a comment line, a blank line, an absolute path, an indented entry with uneven
  // spaces around '=' and a trailing comment; the relative path is resolved against the file's own
  // directory.
  std::string f = write("# servers\n\nDEMO = /abs/demo.db\n  other_1 =rel/o.db   # comment\n");
  std::vector<ServerEntry> e = readServersFile(f);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].name, "DEMO");
  EXPECT_EQ(e[0].path, "/abs/demo.db");
  EXPECT_EQ(e[1].name, "other_1");
  EXPECT_EQ(e[1].path, dir_ + "/rel/o.db");
  // findServer matches names in any letter case and returns the spelling stored in the file; an
  // unknown name gives GX_EXC_UNKNOWN_SERVER.
  EXPECT_EQ(findServer(f, "demo").name, "DEMO");
  try {
    findServer(f, "nope");
    FAIL();
  } catch (const GxException& ex) {
    EXPECT_EQ(ex.exceptionId(), GX_EXC_UNKNOWN_SERVER);
  }
}

// A missing file reads as no servers, while a line without '=', without a name, without a path or
// with a space in the name gives GX_EXC_SERVERS_FILE.
TEST_F(ServersFileTest, MissingFileIsEmptyMalformedFileThrows) {
  EXPECT_TRUE(readServersFile(dir_ + "/absent.conf").empty());
  for (const char* text : {"DEMO /x.db\n", "= /x.db\n", "DEMO =\n", "bad name = /x.db\n"}) {
    std::string f = write(text);
    try {
      readServersFile(f);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const GxException& ex) {
      EXPECT_EQ(ex.exceptionId(), GX_EXC_SERVERS_FILE) << text;
    }
  }
}

}  // namespace

namespace {

// The overlay, installed for this scope, lets the test set and unset settings: a non-empty
// GXSERVERS wins, otherwise QELROOT plus "/gxservers.conf" with a trailing slash not doubled, and
// with neither set the file sits at the root.
TEST(GxServersFilePathTest, GxserversThenQelrootThenSystemDirectory) {
  qel::SettingsOverlay settings(qel::Env::Current());
  qel::ScopedEnv scope(&settings);
  settings.set("GXSERVERS", std::string("/x/s.conf"));
  settings.set("QELROOT", std::string("/opt/qel"));
  EXPECT_EQ(serversFilePath(), "/x/s.conf");
  settings.set("GXSERVERS", std::nullopt);
  EXPECT_EQ(serversFilePath(), "/opt/qel/gxservers.conf");
  settings.set("QELROOT", std::string("/opt/qel/"));
  EXPECT_EQ(serversFilePath(), "/opt/qel/gxservers.conf");
  settings.set("GXSERVERS", std::string(""));  // empty counts as unset
  EXPECT_EQ(serversFilePath(), "/opt/qel/gxservers.conf");
  settings.set("GXSERVERS", std::nullopt);
  settings.set("QELROOT", std::nullopt);
  EXPECT_EQ(serversFilePath(), "/gxservers.conf");
}

}  // namespace
