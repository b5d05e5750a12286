// Paged listings: a page of `count` rows from row `start` (0-based), all
// rows from `start` when count is 0, never a row more or less.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordsserver/test_client.h"

namespace hollin_test {
namespace {

// Four more folders with permissions of their own: with the root, five
// components on the changed-permissions listing and six children of the root.
const char kMoreFolders[] = R"(
  <Component id="103" definition="11" parent="100" name="F3"><Attr column="FlPlnCmpntTtl">F3</Attr>
    <Permission group="RECMGR" mask="0xFF"/></Component>
  <Component id="104" definition="11" parent="100" name="F4"><Attr column="FlPlnCmpntTtl">F4</Attr>
    <Permission group="RECMGR" mask="0xFF"/></Component>
  <Component id="105" definition="11" parent="100" name="F5"><Attr column="FlPlnCmpntTtl">F5</Attr>
    <Permission group="RECMGR" mask="0xFF"/></Component>
  <Component id="106" definition="11" parent="100" name="F6"><Attr column="FlPlnCmpntTtl">F6</Attr>
    <Permission group="RECMGR" mask="0xFF"/></Component>
)";

// Only the seed field differs from default ServerOptions.
hollin::ServerOptions seededWith(const std::string& seed) {
  hollin::ServerOptions o;
  o.seed = seed;
  return o;
}

// Members initialise in declaration order. dir must exist before server takes its path, server
// before client takes its port, and client before the admin login uses it. Reordering them breaks
// the fixture.
class PagingTest : public ::testing::Test {
 protected:
  TempDir dir;
  InProcessServer server{dir.path() + "/store.db", seededWith(writeSeedWith(dir, kMoreFolders))};
  SoapClient client{server.port()};
  Login admin = loginAccount(client, "administrator", "hollin-admin");

  // Every paging call goes to FilePlanComponentController with the administrator's login.
  Reply fpc(const std::string& op, const std::vector<Arg>& args) {
    return callAs(client, admin, "FilePlanComponentController", op, args);
  }
  std::string record(const std::string& title) {
    // Adds a component of definition 20 under component 101 with three attributes. The returned
    // result text is later used as the new component's id.
    Reply r = fpc("addFilePlanComponent",
                  {std::string("20"),
                   "<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">" + title +
                       "</Item><Item FlPlnCmpntAttrDefColNm=\"XtRecID\">k</Item>"
                       "<Item FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Item></List>",
                   std::string("101")});
    EXPECT_FALSE(r.fault) << r.body;
    return r.result;
  }
  void link(const std::string& source, const std::string& target) {
    // Links source to target in view 4, the cross-reference view the listings below page through.
    Reply r = fpc("addTarget", {source, "<List><Item FlPlnViewID=\"4\" FlPlnCmpntID=\"" + target + "\"/></List>"});
    ASSERT_FALSE(r.fault) << r.body;
  }
  // The FlPlnCmpntID of each entry of one page.
  std::vector<std::string> ids(const Reply& r) {
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    EXPECT_FALSE(r.fault) << r.body;
    std::vector<std::string> out;
    for (auto& i : items(r.result)) out.push_back(i["FlPlnCmpntID"]);
    return out;
  }
};

TEST_F(PagingTest, PagesHoldExactlyTheirRows) {
  // The hub links to five records, each of which links to the sink (view 4).
  const std::string hub = record("hub"), sink = record("sink");
  std::vector<std::string> spokes;
  // The spokes are created in order, so their ids are ascending and match the order the listings
  // are expected to return.
  for (int i = 0; i < 5; ++i) spokes.push_back(record("spoke " + std::to_string(i)));
  for (const std::string& s : spokes) link(hub, s);
  for (const std::string& s : spokes) link(s, sink);

  using Page = std::function<Reply(int start, int count)>;
  struct Listing {
    const char* name;
    Page page;
    // all is the full listing in order; each page is checked against a slice of it.
    std::vector<std::string> all;  // in the listing's order
  } listings[] = {
      {"getTargetList, cross-reference view",
       [&](int s, int c) { return fpc("getTargetList", {std::string("4"), hub, std::to_string(s), std::to_string(c)}); },
       spokes},
      {"getSourceList, cross-reference view",
       [&](int s, int c) { return fpc("getSourceList", {std::string("4"), sink, std::to_string(s), std::to_string(c)}); },
       spokes},
      {"getTargetList, hierarchy view",
       [&](int s, int c) {
         return fpc("getTargetList", {std::string("1"), std::string("100"), std::to_string(s), std::to_string(c)});
       },
       {"101", "102", "103", "104", "105", "106"}},
      {"getSourceList, hierarchy view",
       [&](int s, int c) { return fpc("getSourceList", {std::string("1"), hub, std::to_string(s), std::to_string(c)}); },
       {"101"}},
      {"getFilePlanComponentsWithChangedPermissions",
       [&](int s, int c) {
         return fpc("getFilePlanComponentsWithChangedPermissions", {std::string("-1"), std::to_string(s), std::to_string(c)});
       },
       {"100", "103", "104", "105", "106"}},
  };
  // The pages cover full pages, a short last page, a start exactly at the end, a start past the
  // end, and count 0, which means all rows from start. Listings of one, five and six rows each end
  // at a different page.
  const std::pair<int, int> pages[] = {{0, 2}, {2, 2}, {4, 2}, {5, 2}, {6, 2}, {1, 1}, {3, 0}, {0, 0}, {9, 0}};
  for (const Listing& l : listings) {
    for (auto [start, count] : pages) {
      SCOPED_TRACE(std::string(l.name) + " start " + std::to_string(start) + " count " + std::to_string(count));
      // from clamps start to the listing size, and to is the size when count is 0, else
      // start+count clamped. For five rows, start 4 count 2 gives rows 4..5, one id. Start 9 count
      // 0 gives 5..5, none.
      const size_t from = std::min<size_t>(size_t(start), l.all.size());
      const size_t to = count == 0 ? l.all.size() : std::min<size_t>(size_t(start + count), l.all.size());
      EXPECT_EQ(ids(l.page(start, count)), std::vector<std::string>(l.all.begin() + from, l.all.begin() + to));
    }
  }
}

}  // namespace
}  // namespace hollin_test
