// Transactions that end badly: a failing commit and a disconnect in the
// middle leave no write on the server, no lock held, and no item object
// that still believes in an id or a stored state that was rolled back.
#include <memory>
#include <optional>
#include <string>

#include "platform/gx/gx_fault_injection.h"
#include "platform/gx/gx_store_admin_dvx.h"
#include "platform/gx/gx_test_fixture.h"
#include "shared/env/env.h"
#include "shared/sql/testing.h"

namespace {

using DsPtr = std::unique_ptr<GxDatastoreDVX>;

// What one transaction writes: an update of `kept`, the add of `fresh` (a
// root with two child items) and the delete of `doomed`.
struct Writes {
  std::unique_ptr<GxDDO> kept, fresh, doomed;
  GxDDO* child[2] = {nullptr, nullptr};  // owned by fresh's component
};

class GxTransactionFaults : public GxServerFixture {
 protected:
  Writes prepare(GxDatastoreDVX* ds) {
    Writes w;
    w.kept.reset(ds->createDDO("QELconfig", 1));
    setText(w.kept.get(), "QELkey", "kept");
    w.kept->add();
    w.doomed.reset(ds->createDDO("QELconfig", 1));
    setText(w.doomed.get(), "QELkey", "doomed");
    w.doomed->add();
    w.fresh.reset(ds->createDDO("QELconfig", 1));
    setText(w.fresh.get(), "QELkey", "fresh");
    gxCollection* kids = w.fresh->getData(w.fresh->dataId("QELvalue"));
    for (GxDDO*& c : w.child) {
      c = ds->createChildDDO("QELconfig", "QELvalue");
      c->setData(c->dataId("QELvalue"), GxAny("v"));
      kids->addElement(GxAny(static_cast<gxDataObjectBase*>(c)));
    }
    return w;
  }
  void write(Writes& w) {
    setText(w.kept.get(), "QELkey", "changed");
    w.kept->update();
    w.fresh->add();
    w.doomed->del();
    ASSERT_TRUE(w.fresh->isStored());
    ASSERT_TRUE(w.child[0]->isStored());
    ASSERT_FALSE(w.doomed->isStored());
  }
  // The server and the item objects are as before the transaction, and
  // another connection can write at once (no lock left behind: a held lock
  // would make it wait out the busy timeout and fail).
  void expectRolledBack(Writes& w) {
    EXPECT_FALSE(w.fresh->isStored());
    EXPECT_EQ(exceptionIdOf([&] { w.fresh->getItemId(); }), GX_EXC_NOT_STORED);
    for (GxDDO* c : w.child) EXPECT_FALSE(c->isStored());
    EXPECT_TRUE(w.doomed->isStored());
    DsPtr other(connectAs("qeladmin", "qelpw"));
    EXPECT_EQ(countOf(other.get(), "/QELconfig[@QELkey=\"fresh\"]"), 0);
    EXPECT_EQ(countOf(other.get(), "/QELconfig[@QELkey=\"fresh\"]/QELvalue"), 0);
    EXPECT_EQ(countOf(other.get(), "/QELconfig[@QELkey=\"doomed\"]"), 1);
    EXPECT_EQ(countOf(other.get(), "/QELconfig[@QELkey=\"kept\"]"), 1);
    std::unique_ptr<GxDDO> probe(other->createDDO("QELconfig", 1));
    setText(probe.get(), "QELkey", "probe");
    EXPECT_EQ(exceptionIdOf([&] { probe->add(); }), 0) << "the write lock was released";
  }
  // The same objects can be written again: nothing stale is left.
  void expectWritableAgain(Writes& w) {
    EXPECT_EQ(exceptionIdOf([&] { w.kept->update(); }), 0);
    EXPECT_EQ(exceptionIdOf([&] { w.fresh->add(); }), 0);
    EXPECT_TRUE(w.child[1]->isStored());
    EXPECT_EQ(exceptionIdOf([&] { w.doomed->del(); }), 0);
  }
};

TEST_F(GxTransactionFaults, FailingCommitRollsBackAndReleasesTheWriteLock) {
  const struct {
    const char* why;
    bool sqlFault;  // the COMMIT statement fails, else the commit call is faulted
  } rows[] = {
      {"COMMIT statement fails in the store", true},
      {"commit fails through the connector's fault seam", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.why);
    DsPtr ds(connectAs("qeladmin", "qelpw"));
    Writes w = prepare(ds.get());
    ds->startTransaction();
    write(w);
    short id = 0;
    if (r.sqlFault) {
      qel::sql::testing::FailNthStatement fail(1);  // the first one from here: COMMIT
      qel::ScopedEnv use(&fail);
      id = exceptionIdOf([&] { ds->commit(); });
      EXPECT_TRUE(fail.fired());
    } else {
      GxFaultInjection fault(GxFaultOp::kCommit, 1);
      id = exceptionIdOf([&] { ds->commit(); });
      EXPECT_TRUE(fault.fired());
    }
    EXPECT_EQ(id, GX_EXC_STORAGE);
    EXPECT_FALSE(ds->inTransaction());
    EXPECT_EQ(exceptionIdOf([&] { ds->rollback(); }), GX_EXC_TRANSACTION) << "nothing left to roll back";
    expectRolledBack(w);
    expectWritableAgain(w);
    // Clean slate for the next row.
    w.kept->del();
    w.fresh->del();
    DsPtr admin(connectAs("qeladmin", "qelpw"));
    std::unique_ptr<gxCollection> probes(
        admin->query("/QELconfig[@QELkey=\"probe\"]", 7, nullptr).asCollection());
    for (long i = 0; i < probes->count(); ++i)
      dynamic_cast<GxDDO*>(probes->elementAt(i).asObject())->del();
  }
}

TEST_F(GxTransactionFaults, DisconnectInsideATransactionForgetsWhatItRolledBack) {
  DsPtr ds(connectAs("qeladmin", "qelpw"));
  Writes w = prepare(ds.get());
  ds->startTransaction();
  write(w);
  ds->disconnect();
  EXPECT_FALSE(ds->inTransaction());
  expectRolledBack(w);
  ds->connect("TESTSRV", "qeladmin", "qelpw", "");
  expectWritableAgain(w);
  DsPtr other(connectAs("qeladmin", "qelpw"));
  EXPECT_EQ(countOf(other.get(), "/QELconfig[@QELkey=\"changed\"]"), 1);
  EXPECT_EQ(countOf(other.get(), "/QELconfig[@QELkey=\"fresh\"]/QELvalue"), 2);
}

// The administration write that tools use for record attributes refuses to
// overwrite a value another writer changed since it was read.
TEST_F(GxServerFixture, AttributeWriteWithAStaleExpectationChangesNothing) {
  DsPtr ds(connectAs("qeladmin", "qelpw"));
  std::unique_ptr<GxDDO> d(ds->createDDO("QELDocument", 1));
  setText(d.get(), "eRecord", "yes");
  setText(d.get(), "eRecordID", "2::7:9:");
  d->add();
  const long id = std::stol(d->getItemId().str());
  GxStoreAdminDVX admin(servers_, "TESTSRV");
  const struct {
    std::optional<std::string> expected;
    short exceptionId;
  } rows[] = {
      {std::string("2::7:"), GX_EXC_STALE_ITEM},
      {std::nullopt, GX_EXC_STALE_ITEM},
      {std::string("2::7:9:"), 0},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(exceptionIdOf([&] {
                admin.setAttributes(id, {{"eRecordID", std::string("1::9:")}}, {{"eRecordID", r.expected}});
              }),
              r.exceptionId)
        << r.expected.value_or("(none)");
    d->retrieve();
    EXPECT_EQ(text(d.get(), "eRecordID").str(), r.exceptionId ? "2::7:9:" : "1::9:");
  }
}

}  // namespace
