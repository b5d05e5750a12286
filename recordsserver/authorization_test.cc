// Who may claim which groups, and whose configuration values a caller may
// change or read.
#include <gtest/gtest.h>

#include "recordsserver/test_client.h"

namespace hollin_test {
namespace {

class AuthorizationTest : public ::testing::Test {
 protected:
  TempDir dir;
  InProcessServer server{dir.path() + "/store.db"};
  SoapClient client{server.port()};

  long long mask(const Login& who) {
    return std::stoll(callAs(client, who, "UserController", "getUserActionMask", {}).result);
  }
  Reply cfg(const Login& who, const std::string& op, const std::vector<Arg>& args) {
    return callAs(client, who, "ConfigurationController", op, args);
  }
};

const char kRecMgr[] = "<List><Item XtGrpID=\"RECMGR\"/></List>";

TEST_F(AuthorizationTest, GroupsNamedByAPasswordLoginAreNotBelieved) {
  Login auditor = loginAccount(client, "auditor", "auditor-pw", kRecMgr);
  EXPECT_EQ(mask(auditor), 0x0A);
  // The subtree delete that the claimed group would have allowed.
  Reply del = callAs(client, auditor, "FilePlanComponentController", "deleteFilePlanComponent",
                     {std::string("101"), std::string("3")});
  EXPECT_TRUE(del.fault) << del.body;
  Login adm = loginAccount(client, "administrator", "hollin-admin");
  EXPECT_FALSE(callAs(client, adm, "FilePlanComponentController", "getFilePlanComponentById",
                      {std::string("101")}).fault);

  // The account's own groups still count, with or without a list sent.
  EXPECT_EQ(mask(loginAccount(client, "clerk", "clerk-pw")), 0xFF);
  EXPECT_EQ(mask(loginAccount(client, "clerk", "clerk-pw", "<List><Item XtGrpID=\"AUDITOR\"/></List>")), 0xFF);
  // A host with its password vouches for its users' groups.
  EXPECT_EQ(mask(loginHost(client, "QELLIB::@%@::carol", "<List><Item XtGrpID=\"QELLIB::@%@::RECMGR\"/></List>")),
            0xFF);
}

TEST_F(AuthorizationTest, AHostCannotOpenAPasswordAccount) {
  for (const char* name : {"administrator", "clerk"}) {
    Reply r = client.call("LoginManager", "integrationHostLogin",
                          {std::string(name), std::string("1"), std::string("host-pw"), std::string("HollinDS"),
                           std::string(kRecMgr), std::string("en")});
    EXPECT_TRUE(r.fault) << name;
    EXPECT_EQ(r.description, "user key \"" + std::string(name) + "\" names a password account");
  }
}

TEST_F(AuthorizationTest, EngineConfigurationWritesNeedTheAdministrator) {
  Login clerk = loginAccount(client, "clerk", "clerk-pw");  // mask 0xFF, not the administrator
  Login hostUser = loginHost(client, "QELLIB::@%@::carol", kRecMgr);
  for (const Login* who : {&clerk, &hostUser}) {
    Reply set = cfg(*who, "setEngineConfigValue", {std::string("NXEmailID"), std::string("0"), std::string("99")});
    EXPECT_EQ(set.description, "setting an engine configuration value needs the administrator");
    Reply del = cfg(*who, "deleteEngineConfigValue", {std::string("NXEmailID"), std::string("0")});
    EXPECT_EQ(del.description, "deleting an engine configuration value needs the administrator");
    // Reading stays open to every session.
    EXPECT_EQ(cfg(*who, "getEngineConfigValue", {std::string("NXEmailID"), std::string("0")}).result, "21");
  }
  Login adm = loginAccount(client, "administrator", "hollin-admin");
  EXPECT_FALSE(cfg(adm, "setEngineConfigValue", {std::string("NXEmailID"), std::string("0"), std::string("22")}).fault);
  EXPECT_EQ(cfg(clerk, "getEngineConfigValue", {std::string("NXEmailID"), std::string("0")}).result, "22");
}

TEST_F(AuthorizationTest, UserConfigurationValuesAreTheUsersOwn) {
  Login clerk = loginAccount(client, "clerk", "clerk-pw");
  std::string clerkId = callAs(client, clerk, "UserController", "getuserid", {}).result;
  EXPECT_EQ(cfg(clerk, "getUserConfigValue", {std::string("0"), std::string("DefaultFolder")}).result, "101");
  EXPECT_EQ(cfg(clerk, "getUserConfigValue", {clerkId, std::string("DefaultFolder")}).result, "101");

  Login auditor = loginAccount(client, "auditor", "auditor-pw");
  Login hostUser = loginHost(client, "QELLIB::@%@::carol", "");
  for (const Login* who : {&auditor, &hostUser}) {
    for (const std::string& id : {clerkId, std::string("999")}) {
      Reply r = cfg(*who, "getUserConfigValue", {id, std::string("DefaultFolder")});
      EXPECT_EQ(r.description, "reading another user's configuration values needs the administrator") << id;
    }
  }
  Login adm = loginAccount(client, "administrator", "hollin-admin");
  EXPECT_EQ(cfg(adm, "getUserConfigValue", {clerkId, std::string("DefaultFolder")}).result, "101");
}

}  // namespace
}  // namespace hollin_test
