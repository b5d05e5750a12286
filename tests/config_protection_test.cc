// The configuration item against ordinary users: every user reads it (the
// logon needs it), only administrators write or delete it.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hostapp/host_commands.h"
#include "tests/testing/qel_system_test.h"

namespace {

using ::testing::HasSubstr;

// Fixture for the configuration-protection tests. Its helpers read the stored record as the
// administrator and run the host command in-process.
class ConfigProtectionE2e : public QelSystemTest {
 protected:
  // The children of the stored record as the administrator reads them from
  // the server (not from this process's cache).
  static std::vector<std::string> storedChildren() {
    // Each call opens its own administrator connection. This lets a snapshot taken before alice's
    // attempts be compared with one taken after them.
    auto ds = sys().contentServer().connectAdmin();
    // The query picks the QELvalue children of the one QELconfig item keyed SystemConfig. The
    // result is owned here through the unique_ptr.
    std::unique_ptr<gxCollection> c(
        ds->query(GxString("/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue"), 7, nullptr).asCollection());
    std::vector<std::string> out;
    // Values are collected in the order the server returns them, so the equality checks in the
    // tests also compare order.
    for (long i = 0; i < c->count(); ++i) {
      auto* d = dynamic_cast<GxDDO*>(c->elementAt(i).asObject());
      out.push_back(d->getData(d->dataId(GxString("QELvalue"))).asString().str());
    }
    return out;
  }

  // Runs the host command with `input` as its standard input, for example a password and a
  // newline. Standard output is dropped, standard error is handed back through `err`, and the exit
  // status is returned.
  static int qelhost(const std::vector<std::string>& args, const std::string& input, std::string& err) {
    std::istringstream in(input);
    std::ostringstream out, errs;
    const int status = RunQelhost(args, in, out, errs);
    err = errs.str();
    return status;
  }
};

TEST_F(ConfigProtectionE2e, OrdinaryUserReadsButCannotWriteOrDeleteTheRecord) {
  const std::vector<std::string> before = storedChildren();
  // Requires the seeded record's 11 values; without them the before/after comparison would prove
  // nothing.
  ASSERT_EQ(before.size(), 11u);
  auto alice = sys().connect("alice", QelTestSystem::kAlicePw);

  TaVNcfgInfo_t evil = sys().config();
  // A changed URL on port 1 of loopback would show up as a different child if the write got
  // through.
  evil.ZulSURL = "http://127.0.0.1:1/";
  EXPECT_EQ(-1, SetTaVNcfgInfo(alice.get(), evil));
  EXPECT_EQ(-1, CleanTaVNcfgInfo(alice.get()));
  // A new item with the same key as the real record; the server has to refuse add() with an
  // access-denied exception.
  std::unique_ptr<GxDDO> second(alice->createDDO(GxString("QELconfig"), 1));
  second->setData(second->dataId(GxString("QELkey")), GxAny("SystemConfig"));
  try {
    second->add();  // a second record beside the real one would break every logon
    ADD_FAILURE() << "alice added a configuration item";
  } catch (const GxException& e) {
    EXPECT_EQ(e.exceptionId(), GX_EXC_ACCESS_DENIED);
  }
  // After all three refused attempts the stored children must match the snapshot value for value.
  EXPECT_EQ(storedChildren(), before);

  // What the logon reads, alice reads.
  std::unique_ptr<gxCollection> c(
      alice->query(GxString("/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue"), 7, nullptr).asCollection());
  EXPECT_EQ(c->count(), 11);
}

TEST_F(ConfigProtectionE2e, QelhostSetConfigIsRefusedToAliceAndAllowedToQeladmin) {
  // Writes a configuration file through the content server helper and gets back its path for the
  // command line.
  const std::string file = sys().contentServer().writeFile(
      "other.conf", "LibSer=QELLIB\nZulDB=HollinDS\nZulPwd=x\nZulSURL=http://127.0.0.1:1/\n"
                    "HostID=1\nHostPW=y\nQELPwd=z\nOutlook=QELMail\n");
  const std::vector<std::string> before = storedChildren();
  std::string err;
  // Alice's password is fed on standard input; she is refused with status 1 and the administrator
  // message.
  EXPECT_EQ(1, qelhost({"set-config", "QELLIB", "alice", file}, std::string(QelTestSystem::kAlicePw) + "\n", err));
  EXPECT_THAT(err, HasSubstr("alice is not a content-management administrator"));
  EXPECT_EQ(storedChildren(), before);

  // The administrator runs the same command; on failure the captured error text is printed.
  EXPECT_EQ(0, qelhost({"set-config", "QELLIB", "qeladmin", file},
                       std::string(GxTestServer::kQelAdminPw) + "\n", err))
      << err;
  // Stored children have the form key#@#value, so the file's ZulSURL appears among them after the
  // write.
  EXPECT_THAT(storedChildren(), ::testing::Contains("ZulSURL#@#http://127.0.0.1:1/"));
}

}  // namespace
