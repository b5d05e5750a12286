#pragma once
// Included by a test program that has a PostgreSQL pass (registered again
// with QEL_TEST_SQL_ENGINE=postgres and SKIP_RETURN_CODE 77): in that pass,
// when no private cluster can start, the program says why and exits with 77
// before any test runs, so that the run shows as skipped, not as passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "shared/sql/pg_test_cluster.h"

namespace qel::sql::testing {

class PostgresRunEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!PgTestCluster::requested() || PgTestCluster::shared()) return;
    std::fprintf(stderr, "skipped: %s\n", PgTestCluster::unavailableReason().c_str());
    std::fflush(stderr);
    std::exit(kSkipped);
  }
  static constexpr int kSkipped = 77;
};

inline ::testing::Environment* const kPostgresRunEnvironment =
    ::testing::AddGlobalTestEnvironment(new PostgresRunEnvironment);

}  // namespace qel::sql::testing
