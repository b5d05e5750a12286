// gxadmin's recovery and access-control commands on a store left half done
// by declarations that were killed between their steps, against the real
// records server.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hlnclient/HLNinterfaces.h"
#include "shared/env/env.h"
#include "tests/testing/qel_system_test.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The tool's exit code, or -1 when the build folder is unknown, popen fails or the process did not
// exit normally; the tests use 0 for success, 1 for a failed operation and 2 for bad arguments.
struct ToolRun {
  int status;
  std::string out;  // stdout and stderr
};

// Runs the built gxadmin tool against the test system's servers, with `item` making items over an
// administrator connection opened per test and `newRecord`/`deleteRecord` changing the records
// server directly, so each test can leave a store half done and check what gxadmin reports and
// repairs.
class GxadminRecoveryE2e : public QelSystemTest {
 protected:
  // gxadmin --servers <the test server's file> ARGS (shell words), stdin
  // from a file holding `input`.
  static ToolRun gxadmin(const std::string& args, const std::string& input = "") {
    // Without QEL_BUILD_DIR the run returns status -1 with the reason in `out`, so a status
    // assertion fails and prints why.
    const std::optional<std::string> build = qel::Env::Current()->getSetting("QEL_BUILD_DIR");
    if (!build) return {-1, "QEL_BUILD_DIR not set (run through ctest)"};
    // Each run writes its input to its own file, named stdin-1, stdin-2 and so on from `runs_`,
    // even when `input` is empty.
    const std::string in = sys().contentServer().writeFile("stdin-" + std::to_string(++runs_), input);
    // `args` goes in unquoted so callers can pass several shell words; any path or URL in it must
    // be quoted by the caller, as `urlArgs` does.
    const std::string cmd = "'" + *build + "/bin/gxadmin' --servers '" +
                            sys().contentServer().serversFile() + "' " + args + " < '" + in + "' 2>&1";
    ToolRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = pclose(p);
    // pclose gives a wait status: the exit code when the tool exited, otherwise -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  }

  // A record on the records server, made as its administrator.
  static long newRecord(const std::string& key) {
    HLNinterfaces hln{CString(sys().recordsServer().url().c_str())};
    hln.integrationLogin(_bstr_t("administrator"), _bstr_t(QelTestSystem::kZulPwd), _bstr_t("HollinDS"),
                         _bstr_t(""), _bstr_t(""));
    const std::string doc = "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\">" + key +
                            "</Item><Item FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Item></List>";
    // The returned id is what the tests put into record id lists such as "1::<id>:".
    const long id = hln.addFilePlanComponent(20, _bstr_t(doc.c_str()), 101);
    hln.logout();
    return id;
  }
  static void deleteRecord(long id) {
    HLNinterfaces hln{CString(sys().recordsServer().url().c_str())};
    hln.integrationLogin(_bstr_t("administrator"), _bstr_t(QelTestSystem::kZulPwd), _bstr_t("HollinDS"),
                         _bstr_t(""), _bstr_t(""));
    hln.deleteFilePlanComponent(id, 3);
    hln.logout();
  }

  // An item stored by qeladmin with record attributes `rec` / `recId` set
  // (recId null: none); checked out by qeladmin when `checkedOut`.
  std::unique_ptr<GxDDO> item(const char* type, const char* rec, const char* recId, bool checkedOut) {
    std::unique_ptr<GxDDO> d(admin_->createDDO(type, 1));
    // Mail items keep these attributes under a "Mail." prefix, so eRecordID becomes
    // Mail.eRecordID; every other type uses the bare names.
    const std::string prefix = std::string(type) == "QELMail" ? "Mail." : "";
    // With no `recId` neither attribute is set, whatever `rec` holds, and the item stays
    // undeclared.
    if (recId) {
      d->setData(d->dataId((prefix + "eRecord").c_str()), GxAny(rec));
      d->setData(d->dataId((prefix + "eRecordID").c_str()), GxAny(recId));
    }
    d->add();
    // Checking out after the add leaves the item locked by qeladmin, like a declaration killed
    // after its check-out.
    if (checkedOut) admin_->checkOut(d.get());
    return d;
  }
  std::string value(GxDDO* d, const char* attr) {
    // Retrieved first so the value shows what gxadmin, a separate process, changed since the item
    // was made.
    d->retrieve();
    GxAny v = d->getData(d->dataId(attr));
    // A null attribute reads as "(null)", so a removed eRecordID can be compared as a string.
    return v.isNull() ? "(null)" : v.asString().str();
  }
  std::string urlArgs() const {
    // The URL is one quoted shell word; the data source and user follow as plain words.
    return "'" + sys().recordsServer().url() + "' HollinDS administrator";
  }

  void SetUp() override { admin_ = sys().contentServer().connectAdmin(); }

  std::unique_ptr<GxDatastoreDVX> admin_;
  // Shared by every test of the fixture, so no two runs share a stdin file name.
  static inline int runs_ = 0;
};

TEST_F(GxadminRecoveryE2e, HalfDoneDeclarationsAreListedAndRepaired) {
  const long live = newRecord("QELLIB::@%@::live");
  const long gone = newRecord("QELLIB::@%@::gone");
  deleteRecord(gone);
  // Id lists are the count, "::", then each id followed by ":"; with live 7 and gone 8, `liveId`
  // is "1::7:" and `both` is "2::7:8:".
  const std::string liveId = "1::" + std::to_string(live) + ":";
  const std::string goneId = "1::" + std::to_string(gone) + ":";
  const std::string both = "2::" + std::to_string(live) + ":" + std::to_string(gone) + ":";

  // Killed after the check-out: checked out, no record id.
  auto checkedOut = item("QELDocument", nullptr, nullptr, true);
  // Killed after the record id was committed: declared, still checked out.
  auto declared = item("QELDocument", "yes", liveId.c_str(), true);
  // Killed after the record was deleted again, before its id came off.
  auto orphan = item("QELDocument", "yes", goneId.c_str(), true);
  // Not checked out, so it shows the "Mail." attributes are scanned even when no lock is involved.
  auto mail = item("QELMail", "yes", goneId.c_str(), false);
  // Declared twice, the second record since deleted; re-evaluated entries.
  auto twice = item("QELDocument", "yes", both.c_str(), false);
  GxAccessControlDVX(admin_.get()).setEntries(twice.get(), {{GX_ACL_EVERYONE, "", GX_RIGHT_READ}});
  // A value not in id-list form, which unknown-records reports as unreadable rather than unknown.
  auto garbled = item("QELDocument", "yes", "not a list", false);
  const std::string C = checkedOut->getItemId().str(), D = declared->getItemId().str(),
                    O = orphan->getItemId().str(), M = mail->getItemId().str(), T = twice->getItemId().str(),
                    G = garbled->getItemId().str();

  ToolRun r = gxadmin("checkouts QELLIB");
  ASSERT_EQ(r.status, 0) << r.out;
  // Only the three checked-out items are listed, in creation order; mail, twice and garbled never
  // were.
  EXPECT_EQ(r.out, C + " QELDocument qeladmin\n" + D + " QELDocument qeladmin\n" + O + " QELDocument qeladmin\n");
  r = gxadmin("release QELLIB --user QELADMIN");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr(C + " released (was checked out by qeladmin)\n"));
  EXPECT_EQ(gxadmin("checkouts QELLIB").out, "");
  auto alice = sys().connect("alice", QelTestSystem::kAlicePw);
  // Alice checking the item out and back in shows the released lock is really gone.
  std::unique_ptr<GxDDO> hers(alice->createDDOFromPid(checkedOut->getPidString()));
  alice->checkOut(hers.get());  // usable again
  alice->checkIn(hers.get());
  EXPECT_EQ(gxadmin("release QELLIB " + C).out, C + " was not checked out\n");

  // The records server password is read from stdin, one line.
  const std::string pw = std::string(QelTestSystem::kZulPwd) + "\n";
  r = gxadmin("unknown-records QELLIB " + urlArgs(), pw);
  ASSERT_EQ(r.status, 0) << r.out;
  // Each line gives item id, type, attribute=value, "unknown" and the missing record number; twice
  // is listed for its gone record only.
  EXPECT_THAT(r.out, HasSubstr(O + " QELDocument eRecordID=" + goneId + " unknown " + std::to_string(gone) + "\n"));
  EXPECT_THAT(r.out, HasSubstr(M + " QELMail Mail.eRecordID=" + goneId + " unknown " + std::to_string(gone) + "\n"));
  EXPECT_THAT(r.out, HasSubstr(T + " QELDocument eRecordID=" + both + " unknown " + std::to_string(gone) + "\n"));
  EXPECT_THAT(r.out, HasSubstr(G + " QELDocument eRecordID=not a list unreadable id list\n"));
  // Declared's only record still exists, so it must not be listed.
  EXPECT_THAT(r.out, Not(HasSubstr("\n" + D + " ")));
  // Orphan, mail, twice and garbled make the four.
  EXPECT_THAT(r.out, HasSubstr("4 item(s) to repair\n"));

  // The repairs, as README.md tells them.
  for (const std::string& id : {O, M}) {
    // Removing the gone record empties these items' lists, so they become undeclared.
    r = gxadmin("forget-record QELLIB " + id + " " + std::to_string(gone));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "item " + id + " is no longer declared\n");
  }
  EXPECT_EQ(value(orphan.get(), "eRecord"), "no");
  EXPECT_EQ(value(orphan.get(), "eRecordID"), "(null)");
  EXPECT_EQ(value(mail.get(), "Mail.eRecord"), "no");
  r = gxadmin("forget-record QELLIB " + T + " " + std::to_string(gone));
  // Twice loses only the gone record: its list shrinks to `liveId` and eRecord stays "yes".
  EXPECT_EQ(r.out, "item " + T + " keeps " + liveId + "\n");
  EXPECT_EQ(value(twice.get(), "eRecordID"), liveId);
  EXPECT_EQ(value(twice.get(), "eRecord"), "yes");
  // Declared does not carry the gone record, so the command fails with status 1 and changes
  // nothing.
  r = gxadmin("forget-record QELLIB " + D + " " + std::to_string(gone));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("does not carry record"));
  // Record 0 clears garbled's unreadable list.
  EXPECT_EQ(gxadmin("forget-record QELLIB " + G + " 0").status, 0);
  EXPECT_EQ(value(garbled.get(), "eRecordID"), "(null)");

  r = gxadmin("unknown-records QELLIB " + urlArgs(), pw);
  EXPECT_EQ(r.out, "0 item(s) to repair\n");
}

TEST_F(GxadminRecoveryE2e, RecordsServerPasswordAndFailures) {
  const std::string file = sys().contentServer().writeFile("zulpw", std::string(QelTestSystem::kZulPwd) + "\n");
  // Mode 0600 is accepted; the same file at 0644 is refused with status 1.
  chmod(file.c_str(), 0600);
  ToolRun r = gxadmin("unknown-records QELLIB " + urlArgs() + " --password-file '" + file + "'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("item(s) to repair\n"));

  chmod(file.c_str(), 0644);
  r = gxadmin("unknown-records QELLIB " + urlArgs() + " --password-file '" + file + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("mode 0600"));

  // A wrong password stops with status 1 before any count is printed.
  r = gxadmin("unknown-records QELLIB " + urlArgs(), "wrong\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("records server: "));
  EXPECT_THAT(r.out, Not(HasSubstr("to repair")));

  // A server that does not answer lists nothing as unknown.
  auto d = item("QELDocument", "yes", "1::5:", false);
  // A loopback port with nothing listening: the command fails with status 1 and reports record 5
  // not as unknown.
  const std::string dead = "'http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/' HollinDS administrator";
  r = gxadmin("unknown-records QELLIB " + dead, std::string(QelTestSystem::kZulPwd) + "\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, Not(HasSubstr("unknown 5")));

  // No password on stdin and no password file is a usage error, as is a URL without data source
  // and user.
  EXPECT_EQ(gxadmin("unknown-records QELLIB " + urlArgs()).status, 2) << "no password on stdin";
  EXPECT_EQ(gxadmin("unknown-records QELLIB http://x/").status, 2);
}

TEST_F(GxadminRecoveryE2e, AccessControlCommands) {
  auto d = item("QELDocument", nullptr, nullptr, false);
  const std::string id = d->getItemId().str();
  EXPECT_EQ(gxadmin("acl QELLIB " + id).out, "(no entries: open to every user)\n");
  // Entries name a user, a group or everyone, with rights letters after "="; "-" grants none.
  ToolRun r = gxadmin("set-acl QELLIB " + id + " user:alice=re group:Finance=rdc everyone=-");
  ASSERT_EQ(r.status, 0) << r.out;
  // acl prints the entries in the order set-acl was given them.
  EXPECT_EQ(gxadmin("acl QELLIB " + id).out, "user:alice=re\ngroup:Finance=rdc\neveryone=-\n");
  auto bob = sys().connect("bob", QelTestSystem::kBobPw);
  // With everyone=- bob's read must throw access denied; reaching the next line fails the test.
  try {
    delete bob->createDDOFromPid(d->getPidString());
    ADD_FAILURE() << "bob read a closed item";
  } catch (const GxException& e) {
    EXPECT_EQ(e.exceptionId(), GX_EXC_ACCESS_DENIED);
  }

  for (const char* bad : {"user:alice=rx", "alice=r", "user:=r", "group:Finance"})
    EXPECT_EQ(gxadmin("set-acl QELLIB " + id + " " + bad).status, 2) << bad;
  r = gxadmin("set-acl QELLIB " + id + " group:NoSuchGroup=r");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("unknown group 'NoSuchGroup'"));
  EXPECT_EQ(gxadmin("acl QELLIB 999999").status, 1);
  // The refused calls left the earlier entries as they were.
  EXPECT_EQ(gxadmin("acl QELLIB " + id).out, "user:alice=re\ngroup:Finance=rdc\neveryone=-\n");

  ASSERT_EQ(gxadmin("set-admin QELLIB bob yes").status, 0);
  // Reconnected so bob's session carries the new administrator setting; the read then passes
  // despite everyone=-.
  bob = sys().connect("bob", QelTestSystem::kBobPw);
  delete bob->createDDOFromPid(d->getPidString());  // administrators pass
  ASSERT_EQ(gxadmin("set-admin QELLIB bob no").status, 0);
  // Only "yes" and "no" are accepted.
  EXPECT_EQ(gxadmin("set-admin QELLIB bob maybe").status, 2);

  // set-acl with no entries clears the list, leaving the item open to every user.
  ASSERT_EQ(gxadmin("set-acl QELLIB " + id).status, 0);
  EXPECT_EQ(gxadmin("acl QELLIB " + id).out, "(no entries: open to every user)\n");
}

}  // namespace
