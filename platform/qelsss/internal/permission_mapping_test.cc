// The permission list mapped to access-control entries, as tables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qelsss/internal/permission_mapping.h"

namespace {

using Entries = std::vector<GxAclEntryDVX>;
// Short names for the four rights, so the tables below read as masks.
constexpr long R = GX_RIGHT_READ, E = GX_RIGHT_EDIT, D = GX_RIGHT_DELETE, C = GX_RIGHT_CONTROL;

// Readable dumps of entries for failure messages only.
std::string entryText(const GxAclEntryDVX& e) {
  return std::to_string(e.kind) + ":" + e.principal + "=" + std::to_string(e.rights);
}
std::string text(const Entries& es) {
  std::string s;
  for (const auto& e : es) s += entryText(e) + " ";
  return s;
}

// Each row is a mask and the rights expected for it. The why text names the row when it fails.
TEST(PermissionMapping, ActionBitsToRights) {
  const struct {
    long mask;
    long rights;
    const char* why;
  } rows[] = {
      {0x00, 0, "nothing"},
      {0x08, R, "read"},
      {0x04, E, "edit alone gives no read"},
      {0x20, D, "delete"},
      {0x80, C, "control access"},
      {0x01 | 0x02 | 0x10 | 0x40, 0, "place, view, declare and link say nothing about the item"},
      {0x5B, R, "the public rule of the default seed"},
      {0x8C, R | E | C, "140, the permission list's three flags"},
      {0xFF, R | E | D | C, "everything"},
  };
  for (const auto& r : rows) EXPECT_EQ(qelsss::rightsOfMask(r.mask), r.rights) << r.why;
}

// Six items covering plain, qualified, case-differing, foreign, non-decimal and empty names.
TEST(PermissionMapping, GroupsAndQualifiers) {
  const std::string xml =
      "<List>"
      "<Item UsrGrpNm=\"DVXPUBLC\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"1\" FlPlnCmpntActnMsk=\"10\"/>"
      "<Item UsrGrpNm=\"QELLIB::@%@::Finance\" UsrGrpTyp=\"1\" AccCtrlPlcyID=\"2\" FlPlnCmpntActnMsk=\"44\"/>"
      "<Item UsrGrpNm=\"qellib::@%@::DVXPUBLC\" FlPlnCmpntActnMsk=\"4\"/>"
      "<Item UsrGrpNm=\"OTHERLIB::@%@::Finance\" FlPlnCmpntActnMsk=\"255\"/>"
      "<Item UsrGrpNm=\"RECMGR\" FlPlnCmpntActnMsk=\"0xFF\"/>"
      "<Item UsrGrpNm=\"QELLIB::@%@::\" FlPlnCmpntActnMsk=\"255\"/>"
      "</List>";
  Entries got;
  ASSERT_TRUE(qelsss::addPermissionList(xml, "QELLIB", got));
  // 10 = view + read; 44 = edit + read + delete; "0xFF" reads as 0 (leading
  // digits only); another server's group and an empty name are left out.
  const Entries want = {{GX_ACL_EVERYONE, "", R}, {GX_ACL_GROUP, "Finance", R | E | D}, {GX_ACL_EVERYONE, "", E},
                        {GX_ACL_GROUP, "RECMGR", 0}};
  EXPECT_EQ(got, want) << text(got);
  // Normalizing merges the two everyone entries to read and edit and drops RECMGR for having no
  // rights. The expected order puts the group before everyone, following the kinds' order.
  EXPECT_EQ(qelsss::normalized(got), (Entries{{GX_ACL_GROUP, "Finance", R | E | D}, {GX_ACL_EVERYONE, "", R | E}}))
      << text(qelsss::normalized(got));
}

// Covers an empty list, a list with only rightless entries, and a case merge: "Fin" and "FIN"
// become one group keeping "Fin", while the user "fin" stays a separate kind and is listed first.
TEST(PermissionMapping, NothingLeftClosesTheItem) {
  Entries got;
  ASSERT_TRUE(qelsss::addPermissionList("<List/>", "QELLIB", got));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(qelsss::normalized(got), (Entries{{GX_ACL_EVERYONE, "", 0}}));
  EXPECT_EQ(qelsss::normalized({{GX_ACL_GROUP, "a", 0}}), (Entries{{GX_ACL_EVERYONE, "", 0}}));
  EXPECT_EQ(qelsss::normalized({{GX_ACL_GROUP, "Fin", R}, {GX_ACL_GROUP, "FIN", E}, {GX_ACL_USER, "fin", D}}),
            (Entries{{GX_ACL_USER, "fin", D}, {GX_ACL_GROUP, "Fin", R | E}}));
}

// Empty text, non-XML, an item missing either attribute and truncated XML must all return false
// and leave the one entry already present.
TEST(PermissionMapping, AnswersThatAreNoPermissionListChangeNothing) {
  for (const char* bad : {"", "not xml", "<List><Item UsrGrpNm=\"A\"/></List>",
                          "<List><Item FlPlnCmpntActnMsk=\"8\"/></List>", "<List><Item"}) {
    Entries got = {{GX_ACL_USER, "keep", R}};
    EXPECT_FALSE(qelsss::addPermissionList(bad, "QELLIB", got)) << bad;
    EXPECT_EQ(got.size(), 1u) << bad;
  }
}

}  // namespace
