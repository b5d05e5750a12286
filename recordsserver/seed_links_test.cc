// Links in a seed file: loaded as addTarget would make them, refused where
// addTarget would refuse them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "recordsserver/store.h"

namespace {

using ::testing::HasSubstr;

// Builds a whole seed around the given Link elements. It has one admin account, a container
// definition 11 and a record definition 20, a hierarchy view 1, and a version view 3 whose
// relationship 2 allows record-to-record links. Folder 101 holds records 201 and 202; the links go
// last, just before the closing tag.
std::string seed(const std::string& links) {
  return R"(<HollinSeed>
  <Account name="administrator" password="a" admin="1"/>
  <Definition id="11" name="Folder" kind="container"/>
  <Definition id="20" name="Document" kind="record"/>
  <View id="1" name="Plan" kind="hierarchy"/>
  <View id="3" name="Versions" kind="version"/>
  <Relationship id="1" view="1" source="11" target="20"/>
  <Relationship id="2" view="3" source="20" target="20"/>
  <Component id="101" definition="11" name="F"/>
  <Component id="201" definition="20" parent="101" name="a"/>
  <Component id="202" definition="20" parent="101" name="b"/>
)" + links + "</HollinSeed>";
}

// Counts only the links of view 3, read inside a transaction; the result stays -1 if the query
// yields no row.
int64_t linkCount(hollin::Store& store) {
  int64_t n = -1;
  store.transact([&](hollin::Db& db) {
    hollin::Stmt s(db, "SELECT COUNT(*) FROM link WHERE view_id=3");
    if (s.step()) n = s.i64(0);
  });
  return n;
}

// Records 201 and 202 linking to each other in view 3 both load, so a cycle of two is not refused.
TEST(SeedLinks, CycleOfTwoRecordsLoads) {
  hollin::Store store(":memory:");
  store.loadSeedText(seed(R"(<Link view="3" source="202" target="201"/>
                              <Link view="3" source="201" target="202"/>)"));
  EXPECT_EQ(2, linkCount(store));
}

// Each row seeds one bad link into a fresh in-memory store. The error text must hold the row's
// reason and name the Link element.
TEST(SeedLinks, RefusesWhatAddTargetRefuses) {
  const struct {
    const char* link;
    const char* reason;
  } rows[] = {
      {R"(<Link view="1" source="101" target="201"/>)", "the hierarchy view takes no links"},
      {R"(<Link view="9" source="202" target="201"/>)", "unknown view"},
      {R"(<Link view="3" source="201" target="201"/>)", "cannot link to itself"},
      {R"(<Link view="3" source="202" target="999"/>)", "unknown component"},
      {R"(<Link view="3" source="101" target="201"/>)", "no relationship of the view"},
      {R"(<Link view="3" source="202"/>)", "missing attribute target"},
  };
  for (const auto& r : rows) {
    hollin::Store store(":memory:");
    try {
      store.loadSeedText(seed(r.link));
      ADD_FAILURE() << "loaded: " << r.link;
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(r.reason)) << r.link;
      EXPECT_THAT(e.what(), HasSubstr("<Link>")) << r.link;
    }
    // Checked whether or not the load threw, so a refused seed must undo every element loaded
    // before the bad link.
    EXPECT_TRUE(store.empty()) << "a refused seed leaves the store empty: " << r.link;
  }
}

}  // namespace
