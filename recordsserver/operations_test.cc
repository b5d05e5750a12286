// The server binds exactly one handler to every row of the shared table.
#include "recordsserver/operations.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(OperationBindings, EveryRowHasItsOwnHandler) {
  std::set<hollin::OperationHandler> seen;
  for (const hollin::Operation& op : hollin::operationTable()) {
    hollin::OperationHandler h = nullptr;
    ASSERT_NO_THROW(h = hollin::handlerFor(op)) << op.controller << "." << op.name;
    ASSERT_NE(h, nullptr) << op.name;
    EXPECT_TRUE(seen.insert(h).second) << op.name << " shares another row's handler";
  }
}

}  // namespace
