// The file plan's root (component 0) in the hierarchy queries, and the
// default seed's record columns named like the content-management item
// attributes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordsserver/test_client.h"

namespace hollin_test {
namespace {

// Each test starts from the default seed with a fresh store and logs in as administrator. Members
// build in declaration order, so the login runs only after the server and client exist.
class FilePlanRootTest : public ::testing::Test {
 protected:
  TempDir dir;
  InProcessServer server{dir.path() + "/store.db"};
  SoapClient client{server.port()};
  Login admin = loginAccount(client, "administrator", "hollin-admin");

  Reply fpc(const std::string& op, const std::vector<Arg>& args) {
    return callAs(client, admin, "FilePlanComponentController", op, args);
  }

  // One attribute of each entry of a List answer, in order.
  static std::vector<std::string> column(const Reply& r, const std::string& name) {
    EXPECT_FALSE(r.fault) << r.body;
    std::vector<std::string> out;
    for (auto& item : items(r.result)) out.push_back(item[name]);
    return out;
  }

  // Adds a component with definition id 10 under parent 0, the root, giving only a title, and
  // returns the new id from the result.
  std::string addTopLevelPlan(const std::string& title) {
    Reply r = fpc("addFilePlanComponent",
                  {std::string("10"),
                   "<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">" + title + "</Item></List>",
                   std::string("0")});
    EXPECT_FALSE(r.fault) << r.body;
    return r.result;
  }
};

// In hierarchy 1, component 0 stands for the root: its targets are the top-level components in id
// order, each with relationship 0, and it has no sources. Paging arguments 1 and 1 skip one entry
// and return one, while 0 and 0 return all. In hierarchy 2, id 0 is unknown.
TEST_F(FilePlanRootTest, RootTargetsAreTheTopLevelComponentsInTheHierarchyOnly) {
  EXPECT_EQ(column(fpc("getTargetList", {std::string("1"), std::string("0"), std::string("0"), std::string("0")}),
                   "FlPlnCmpntID"),
            std::vector<std::string>{"100"});
  const std::string second = addTopLevelPlan("Archive");
  Reply all = fpc("getTargetList", {std::string("1"), std::string("0"), std::string("0"), std::string("0")});
  EXPECT_EQ(column(all, "FlPlnCmpntID"), (std::vector<std::string>{"100", second}));
  EXPECT_EQ(column(all, "FlPlnCmpntNm"), (std::vector<std::string>{"Hollin file plan", "Archive"}));
  EXPECT_EQ(column(all, "FlPlnRelDefID"), (std::vector<std::string>{"0", "0"}));
  // Paging applies as for any component.
  EXPECT_EQ(column(fpc("getTargetList", {std::string("1"), std::string("0"), std::string("1"), std::string("1")}),
                   "FlPlnCmpntID"),
            std::vector<std::string>{second});
  // The root has no parent.
  EXPECT_TRUE(column(fpc("getSourceList", {std::string("1"), std::string("0"), std::string("0"), std::string("0")}),
                     "FlPlnCmpntID")
                  .empty());
  // Outside the hierarchy 0 is no component.
  Reply other = fpc("getTargetList", {std::string("2"), std::string("0"), std::string("0"), std::string("0")});
  EXPECT_TRUE(other.fault);
  EXPECT_EQ(other.description, "unknown file-plan component id 0");
}

// The structure from 0 lists the whole plan depth first, each top-level component followed by its
// subtree. Levels count from 0 at the top, and top-level entries have parent 0; here that is 100
// with children 101 and 102, then the added plan.
TEST_F(FilePlanRootTest, StructureOfTheRootIsTheWholeFilePlanDepthFirst) {
  const std::string second = addTopLevelPlan("Archive");
  Reply r = fpc("getFilePlanComponentStructure", {std::string("0")});
  EXPECT_EQ(column(r, "FlPlnCmpntID"), (std::vector<std::string>{"100", "101", "102", second}));
  EXPECT_EQ(column(r, "Lvl"), (std::vector<std::string>{"0", "1", "1", "0"}));
  EXPECT_EQ(column(r, "FlPlnCmpntParentID"), (std::vector<std::string>{"0", "100", "100", "0"}));
  // A component still answers its own subtree only.
  EXPECT_EQ(column(fpc("getFilePlanComponentStructure", {std::string("100")}), "FlPlnCmpntID"),
            (std::vector<std::string>{"100", "101", "102"}));
  // An id that is not in the plan gives a fault rather than an empty list.
  EXPECT_TRUE(fpc("getFilePlanComponentStructure", {std::string("999")}).fault);
}

// The record definitions carry the item attributes' names, so a record can
// hold what a declaration copies from its item.
TEST_F(FilePlanRootTest, DefaultSeedRecordsHaveTheItemAttributeColumns) {
  // Record definitions 20 and 21, each paired with the item attribute columns it must accept.
  const struct {
    const char* definition;
    std::vector<std::string> columns;
  } rows[] = {{"20", {"Title", "Author"}}, {"21", {"Subject", "Sender"}}};
  for (const auto& row : rows) {
    // Besides XtRecID and RecHsID, each listed column gets the value "v-" plus its name, which
    // getFilePlanComponentField must read back.
    std::string doc = "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\">QELLIB::@%@::P</Item>"
                      "<Item FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Item>";
    for (const std::string& c : row.columns) doc += "<Item FlPlnCmpntAttrDefColNm=\"" + c + "\">v-" + c + "</Item>";
    doc += "</List>";
    // The record is added under component 101, and the result is the new component's id.
    Reply added = fpc("addFilePlanComponent", {std::string(row.definition), doc, std::string("101")});
    ASSERT_FALSE(added.fault) << added.body;
    for (const std::string& c : row.columns) {
      Reply field = fpc("getFilePlanComponentField", {added.result, c, std::string("false")});
      EXPECT_EQ(field.result, "v-" + c) << row.definition << " " << c << " " << field.body;
    }
  }
}

}  // namespace
}  // namespace hollin_test
