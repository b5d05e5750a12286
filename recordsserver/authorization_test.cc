// Who may claim which groups, and whose configuration values a caller may
// change or read.
#include <gtest/gtest.h>

#include "recordsserver/test_client.h"

namespace hollin_test {
namespace {

// Members are initialized in declaration order: dir must exist before server opens its store, and
// the server must be up before the client reads its port.
class AuthorizationTest : public ::testing::Test {
 protected:
  TempDir dir;
  InProcessServer server{dir.path() + "/store.db"};
  SoapClient client{server.port()};

  long long mask(const Login& who) {
    // std::stoll throws if the reply's result is not a number, which fails the test with an
    // exception.
    return std::stoll(callAs(client, who, "UserController", "getUserActionMask", {}).result);
  }
  Reply cfg(const Login& who, const std::string& op, const std::vector<Arg>& args) {
    return callAs(client, who, "ConfigurationController", op, args);
  }
};

// A group list that claims membership of RECMGR, sent along with a login.
const char kRecMgr[] = "<List><Item XtGrpID=\"RECMGR\"/></List>";

TEST_F(AuthorizationTest, GroupsNamedByAPasswordLoginAreNotBelieved) {
  Login auditor = loginAccount(client, "auditor", "auditor-pw", kRecMgr);
  // The claimed RECMGR must leave the auditor at 0x0A; the password login ignores the list.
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
  // A claim neither adds to nor removes from an account's own groups: the clerk stays at 0xFF with
  // the AUDITOR list.
  EXPECT_EQ(mask(loginAccount(client, "clerk", "clerk-pw", "<List><Item XtGrpID=\"AUDITOR\"/></List>")), 0xFF);
  // A host with its password vouches for its users' groups.
  EXPECT_EQ(mask(loginHost(client, "QELLIB::@%@::carol", "<List><Item XtGrpID=\"QELLIB::@%@::RECMGR\"/></List>")),
            0xFF);
}

TEST_F(AuthorizationTest, AHostCannotOpenAPasswordAccount) {
  // Both password accounts must be refused under their own names, with the exact description.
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
    // A clerk with mask 0xFF is refused like a host user, so the check is on the administrator,
    // not on mask bits.
    Reply set = cfg(*who, "setEngineConfigValue", {std::string("NXEmailID"), std::string("0"), std::string("99")});
    EXPECT_EQ(set.description, "setting an engine configuration value needs the administrator");
    Reply del = cfg(*who, "deleteEngineConfigValue", {std::string("NXEmailID"), std::string("0")});
    EXPECT_EQ(del.description, "deleting an engine configuration value needs the administrator");
    // Reading stays open to every session.
    EXPECT_EQ(cfg(*who, "getEngineConfigValue", {std::string("NXEmailID"), std::string("0")}).result, "21");
  }
  Login adm = loginAccount(client, "administrator", "hollin-admin");
  // Only the administrator's write is accepted.
  EXPECT_FALSE(cfg(adm, "setEngineConfigValue", {std::string("NXEmailID"), std::string("0"), std::string("22")}).fault);
  // The clerk then reads 22, so the write took effect and reading needs no rights.
  EXPECT_EQ(cfg(clerk, "getEngineConfigValue", {std::string("NXEmailID"), std::string("0")}).result, "22");
}

TEST_F(AuthorizationTest, UserConfigurationValuesAreTheUsersOwn) {
  Login clerk = loginAccount(client, "clerk", "clerk-pw");
  std::string clerkId = callAs(client, clerk, "UserController", "getuserid", {}).result;
  // Id "0" stands for the caller, so both reads return the clerk's own value.
  EXPECT_EQ(cfg(clerk, "getUserConfigValue", {std::string("0"), std::string("DefaultFolder")}).result, "101");
  EXPECT_EQ(cfg(clerk, "getUserConfigValue", {clerkId, std::string("DefaultFolder")}).result, "101");

  Login auditor = loginAccount(client, "auditor", "auditor-pw");
  Login hostUser = loginHost(client, "QELLIB::@%@::carol", "");
  for (const Login* who : {&auditor, &hostUser}) {
    // An existing user and the nonexistent id 999 get the same refusal, so the answer does not
    // reveal whether an id exists.
    for (const std::string& id : {clerkId, std::string("999")}) {
      Reply r = cfg(*who, "getUserConfigValue", {id, std::string("DefaultFolder")});
      EXPECT_EQ(r.description, "reading another user's configuration values needs the administrator") << id;
    }
  }
  Login adm = loginAccount(client, "administrator", "hollin-admin");
  // The administrator may read another user's value.
  EXPECT_EQ(cfg(adm, "getUserConfigValue", {clerkId, std::string("DefaultFolder")}).result, "101");
}


// Users whose masks hold some bits and lack others, on a folder of their
// own: each operation must ask for its own bit, not a neighbour's.
const char kPartialMasks[] = R"(
  <GroupRule group="DECLARER" mask="0x1A"/>
  <GroupRule group="PLACER" mask="0x03"/>
  <GroupRule group="FILER" mask="0x13"/>
  <GroupRule group="LINKER" mask="0x42"/>
  <GroupRule group="DELETER" mask="0x22"/>
  <Component id="110" definition="11" parent="100" name="Partial">
    <Attr column="FlPlnCmpntTtl">Partial</Attr>
    <Permission group="DECLARER" type="1" policy="1" mask="0x1A"/>
    <Permission group="PLACER" type="1" policy="1" mask="0x03"/>
    <Permission group="FILER" type="1" policy="1" mask="0x13"/>
    <Permission group="LINKER" type="1" policy="1" mask="0x42"/>
    <Permission group="DELETER" type="1" policy="1" mask="0x22"/>
  </Component>
)";

// Only the seed is set; every other server option keeps its default.
hollin::ServerOptions seededWith(const std::string& seed) {
  hollin::ServerOptions o;
  o.seed = seed;
  return o;
}

class PartialMaskTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The server is seeded with the groups and the folder 110 from kPartialMasks, written into dir.
  InProcessServer server{dir.path() + "/store.db", seededWith(writeSeedWith(dir, kPartialMasks))};
  SoapClient client{server.port()};
  // The administrator logs in once per test, after the client exists, and makes the records the
  // members act on.
  Login admin = loginAccount(client, "administrator", "hollin-admin");

  // A host login is used because its group claim is believed; each group gets its own user
  // "<group>-user".
  Login member(const std::string& group) {
    return loginHost(client, "QELLIB::@%@::" + group + "-user",
                     "<List><Item XtGrpID=\"QELLIB::@%@::" + group + "\"/></List>");
  }
  Reply fpc(const Login& who, const std::string& op, const std::vector<Arg>& args) {
    return callAs(client, who, "FilePlanComponentController", op, args);
  }
  // A record in the folder, made by the administrator.
  std::string record() {
    // Definition 20 under component 110; EXPECT rather than ASSERT, so one failed row does not
    // stop the loop.
    Reply r = fpc(admin, "addFilePlanComponent", {std::string("20"), recordAttrs(), std::string("110")});
    EXPECT_FALSE(r.fault) << r.body;
    return r.result;
  }
  static std::string recordAttrs() {
    return "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\">QELLIB::@%@::PID-9</Item>"
           "<Item FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Item></List>";
  }
};

TEST_F(PartialMaskTest, EachOperationAsksForItsOwnBit) {
  const std::string folder = "<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">sub</Item></List>";
  enum class Op { kAddRecord, kAddFolder, kLink, kDelete };
  struct Row {
    const char* group;
    Op op;
    // The refusal text is the exact description expected, after the placeholders are substituted.
    const char* refusal;  // "" when the call must succeed; %U the user, %C the component
  } rows[] = {
      // declare without add: the record may be declared but not placed here
      {"DECLARER", Op::kAddRecord, "user %U lacks permission to add to component 110"},
      {"DECLARER", Op::kDelete, "user %U lacks permission to delete component %C"},
      // add without declare: folders yes, records no
      {"PLACER", Op::kAddRecord, "user %U may not declare records"},
      {"PLACER", Op::kAddFolder, ""},
      // add and declare without link or delete
      {"FILER", Op::kAddRecord, ""},
      {"FILER", Op::kLink, "user %U lacks permission to link component %C"},
      {"FILER", Op::kDelete, "user %U lacks permission to delete component %C"},
      // the one bit each needs is enough
      {"LINKER", Op::kLink, ""},
      {"LINKER", Op::kAddFolder, "user %U lacks permission to add to component 110"},
      {"DELETER", Op::kDelete, ""},
      {"DELETER", Op::kLink, "user %U lacks permission to link component %C"},
  };
  for (const Row& row : rows) {
    // Labels each failure with the group and the op's number, since several rows share a group.
    SCOPED_TRACE(std::string(row.group) + " op " + std::to_string(static_cast<int>(row.op)));
    Login who = member(row.group);
    // Add rows act on folder 110; link and delete rows replace it with a record made for the row.
    std::string component = "110";
    Reply r;
    switch (row.op) {
      case Op::kAddRecord:
        r = fpc(who, "addFilePlanComponent", {std::string("20"), recordAttrs(), std::string("110")});
        break;
      case Op::kAddFolder:
        r = fpc(who, "addFilePlanComponent", {std::string("11"), folder, std::string("110")});
        break;
      case Op::kLink: {
        // Both records are made by the administrator, so the member needs only the link bit.
        component = record();
        const std::string target = record();
        r = fpc(who, "addTarget",
                {component, "<List><Item FlPlnViewID=\"4\" FlPlnCmpntID=\"" + target + "\"/></List>"});
        // When the link succeeded, the administrator must see exactly one target, the right one.
        if (!r.fault) {
          auto links = items(fpc(admin, "getTargetList", {std::string("4"), component, std::string("0"),
                                                          std::string("0")}).result);
          ASSERT_EQ(links.size(), 1u);
          EXPECT_EQ(links[0]["FlPlnCmpntID"], target);
        }
        break;
      }
      case Op::kDelete:
        component = record();
        r = fpc(who, "deleteFilePlanComponent", {component, std::string("0")});
        // The component must be missing after a successful delete and still present after a
        // refused one.
        EXPECT_EQ(fpc(admin, "getFilePlanComponentById", {component}).fault, !r.fault);
        break;
    }
    std::string refusal = row.refusal;
    if (refusal.empty()) {
      EXPECT_FALSE(r.fault) << r.body;
      continue;
    }
    // Every refusal row contains %U, so find never returns npos here.
    refusal.replace(refusal.find("%U"), 2, "QELLIB::@%@::" + std::string(row.group) + "-user");
    if (refusal.find("%C") != std::string::npos) refusal.replace(refusal.find("%C"), 2, component);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.description, refusal) << r.body;
  }
  // Nothing refused was written: the folder holds what the successful rows
  // and the administrator made, no record of a refused add.
  auto children = items(fpc(admin, "getTargetList", {std::string("1"), std::string("110"), std::string("0"),
                                                      std::string("0")}).result);
  size_t records = 0, folders = 0;
  // Children of definition 20 are records; any other child counts as a folder.
  for (auto& c : children) (c["FlPlnCmpntDefID"] == "20" ? records : folders)++;
  // Only PLACER's folder add succeeded; LINKER's was refused.
  EXPECT_EQ(folders, 1u);  // PLACER's
  // The count is 1 from FILER's add, plus 2 for each of the three link rows, plus 2 from the
  // refused deletes by DECLARER and FILER. DELETER's record was removed, so 1 + 6 + 2 = 9.
  EXPECT_EQ(records, 9u);  // FILER's, two per link row, the two whose delete was refused
}

}  // namespace
}  // namespace hollin_test
