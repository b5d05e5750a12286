// The operation table's shape: what the server's WSDLs and dispatch and the
// client's forwarding tests rely on.
#include "shared/wire/operation_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

using hollin_wire::ArgType;
using hollin_wire::ResultType;

// group is a cursor into controllerNames() that only moves forward. A row whose controller comes
// earlier than the current group pushes it past the end, which fails the order check.
TEST(OperationTable, RowsAreGroupedByControllerAndUnique) {
  const auto& names = hollin_wire::controllerNames();
  ASSERT_EQ(names.size(), 10u);
  size_t group = 0;
  std::set<std::pair<std::string, std::string>> seen;
  std::set<std::string> controllersWithRows;
  for (const auto& op : hollin_wire::operationTable()) {
    while (group < names.size() && names[group] != op.controller) ++group;
    ASSERT_LT(group, names.size()) << op.controller << "." << op.name << " is out of controller order";
    // set::emplace returns false in .second for a controller and name pair already seen.
    EXPECT_TRUE(seen.emplace(op.controller, op.name).second) << "duplicate " << op.name;
    controllersWithRows.insert(op.controller);
    // findOperation must return the row's own address, not just an equal row.
    EXPECT_EQ(hollin_wire::findOperation(op.controller, op.name), &op) << op.name;
  }
  // Combined with the cursor check, this shows each of the ten controllers has at least one row.
  EXPECT_EQ(controllersWithRows.size(), names.size()) << "every controller has operations";
}

// Matching needs the right controller and the exact case of the name; empty strings find nothing.
TEST(OperationTable, FindOperationNeedsTheRightController) {
  EXPECT_NE(hollin_wire::findOperation("ConfigurationController", "getHostList"), nullptr);
  EXPECT_EQ(hollin_wire::findOperation("LoginManager", "getHostList"), nullptr);
  EXPECT_EQ(hollin_wire::findOperation("ConfigurationController", "gethostlist"), nullptr);
  EXPECT_EQ(hollin_wire::findOperation("", ""), nullptr);
}

TEST(OperationTable, WireNamesAndTypes) {
  EXPECT_EQ(hollin_wire::argElementName(0), "arg0");
  EXPECT_EQ(hollin_wire::argElementName(12), "arg12");
  struct Row { ArgType type; const char* xsd; } rows[] = {
      {ArgType::kString, "xsd:string"}, {ArgType::kInt, "xsd:int"}, {ArgType::kLong, "xsd:long"},
      {ArgType::kBool, "xsd:boolean"}, {ArgType::kDate, "xsd:dateTime"}};
  for (const Row& r : rows) EXPECT_STREQ(hollin_wire::xsdType(r.type), r.xsd);
  EXPECT_STREQ(hollin_wire::xsdType(ResultType::kLong), "xsd:long");
  EXPECT_STREQ(hollin_wire::xsdType(ResultType::kString), "xsd:string");
}

}  // namespace
