#pragma once
// A temporary server for connector tests: its own folder, servers file and
// SQLite file, with the integration's definitions and two users. When the
// run asks for PostgreSQL (QEL_TEST_SQL_ENGINE=postgres, see
// shared/sql/pg_test_cluster.h) the server is a new database of the
// process's private cluster instead, dropped after the test; without a
// cluster the test is skipped with the reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/gx/gx_store_admin_dvx.h"
#include "platform/gx/gxdvx.h"
#include "shared/env/env.h"
#include "shared/sql/pg_test_cluster.h"
#include "shared/sql/pg_test_environment.h"

class GxServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = qel::Env::Current()->tempDir() + "/gx_test_XXXXXX";
    ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
    dir_ = tmpl;
    servers_ = dir_ + "/gxservers.conf";
    settings_.set("GXSERVERS", servers_);
    scope_.emplace(&settings_);
    std::string target = "test.db";
    if (onPostgres()) {
      cluster_ = qel::sql::testing::PgTestCluster::shared();
      if (!cluster_) GTEST_SKIP() << qel::sql::testing::PgTestCluster::unavailableReason();
      database_ = cluster_->newDatabaseName("gx");
      target = cluster_->connInfo(database_);
    }
    GxStoreAdminDVX::createServer(servers_, "TESTSRV", target);
    GxStoreAdminDVX admin(servers_, "TESTSRV");
    admin.initQel("qelpw");
    admin.addUser("alice", "alicepw");
    admin.addUser("bob", "bobpw");
    admin.addGroup("staff");
    admin.addGroup("auditors");
    admin.addMember("staff", "alice");
    admin.addMember("auditors", "alice");
    GxItemTypeSpecDVX doc;
    doc.name = "Doc";
    doc.classification = 2;
    GxAttrSpecDVX title;
    title.name = "Title";
    title.maxLength = 10;
    GxAttrSpecDVX num;
    num.name = "Num";
    num.integer = true;
    GxAttrSpecDVX req;
    req.name = "Req";
    req.maxLength = 5;
    req.nullable = false;
    doc.attributes = {title, num, req};
    admin.defineItemType(doc);
  }

  void TearDown() override {
    scope_.reset();
    if (cluster_ && !database_.empty()) cluster_->dropDatabase(database_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
  }

  // A datastore connected as `user`; the caller deletes it.
  GxDatastoreDVX* connectAs(const char* user, const char* password) {
    auto* ds = new GxDatastoreDVX;
    ds->connect("TESTSRV", user, password, "");
    return ds;
  }

  static void setText(GxDDO* d, const char* attr, const char* value) {
    unsigned short id = d->dataId("ATTR", attr);
    EXPECT_NE(id, 0) << attr;
    d->setData(id, GxAny(value));
  }
  static GxString text(GxDDO* d, const char* attr) {
    return d->getData(d->dataId("ATTR", attr)).asString();
  }

  // Number of results of a query, the collection deleted.
  static long countOf(GxDatastoreDVX* ds, const char* query) {
    GxAny r = ds->query(query, 7, nullptr);
    gxCollection* c = r;
    long n = c->count();
    delete c;
    return n;
  }

  // Whether this run's servers are PostgreSQL databases. A test of what only
  // an SQLite file does skips itself with GX_SQLITE_ONLY().
  static bool onPostgres() { return qel::sql::testing::PgTestCluster::requested(); }

  std::string dir_;
  std::string servers_;
  qel::sql::testing::PgTestCluster* cluster_ = nullptr;
  std::string database_;  // TESTSRV's database on PostgreSQL
  // GXSERVERS names servers_ while a test runs; a test may set more.
  qel::SettingsOverlay settings_{qel::Env::Current()};
  std::optional<qel::ScopedEnv> scope_;
};

// Skips a test of what only an SQLite server file does (its mode, its
// bytes, the version-1 upgrade) in a run on PostgreSQL.
#define GX_SQLITE_ONLY(why)                                                   \
  do {                                                                        \
    if (qel::sql::testing::PgTestCluster::requested()) GTEST_SKIP() << (why); \
  } while (0)

// Runs `f` and returns the exception id it throws (0 when it does not throw).
template <typename F>
short exceptionIdOf(F f) {
  try {
    f();
  } catch (const GxException& e) {
    return e.exceptionId();
  }
  return 0;
}
