// Item access control: who may do what to an item with entries, query
// filtering, entries under transactions and store failures, the
// administrators' item type "QELconfig", and the upgrade of older files.
#include <memory>
#include <string>
#include <vector>

#include "platform/gx/gx_test_fixture.h"
#include "shared/env/env.h"
#include "shared/sql/connection.h"
#include "shared/sql/sqlite.h"
#include "shared/sql/testing.h"

namespace {

using DsPtr = std::unique_ptr<GxDatastoreDVX>;
using Entries = std::vector<GxAclEntryDVX>;

// Short builders for the table rows below; an everyone entry has "" as its principal.
GxAclEntryDVX user(const char* name, long rights) { return {GX_ACL_USER, name, rights}; }
GxAclEntryDVX group(const char* name, long rights) { return {GX_ACL_GROUP, name, rights}; }
GxAclEntryDVX everyone(long rights) { return {GX_ACL_EVERYONE, "", rights}; }

// One-letter names keep the table rows readable, as in R | E.
constexpr long R = GX_RIGHT_READ, E = GX_RIGHT_EDIT, D = GX_RIGHT_DELETE, C = GX_RIGHT_CONTROL;

class GxAclTest : public GxServerFixture {
 protected:
  void SetUp() override {
    GxServerFixture::SetUp();
    // When the fixture skips, no administrator connection is made.
    if (IsSkipped()) return;
    admin_.reset(connectAs("qeladmin", "qelpw"));
  }

  // A new Doc item stored by the administrator; returns its item id.
  std::string newDoc(const char* title) {
    std::unique_ptr<GxDDO> d(admin_->createDDO("Doc", 1));
    setText(d.get(), "Title", title);
    setText(d.get(), "Req", "r");
    d->add();
    // The item id string is what createDDOFromPid takes in the helpers below.
    return d->getItemId().str();
  }
  void setEntries(const std::string& itemId, const Entries& entries) {
    std::unique_ptr<GxDDO> d(admin_->createDDOFromPid(itemId.c_str()));
    // Entries are always set as the administrator, who may put them on an item that has none.
    GxAccessControlDVX(admin_.get()).setEntries(d.get(), entries);
  }
  Entries entriesOf(const std::string& itemId) {
    std::unique_ptr<GxDDO> d(admin_->createDDOFromPid(itemId.c_str()));
    return GxAccessControlDVX(admin_.get()).getEntries(d.get());
  }
  // The stored title as the administrator sees it; "" when the item is gone.
  std::string storedTitle(const std::string& itemId) {
    try {
      std::unique_ptr<GxDDO> d(admin_->createDDOFromPid(itemId.c_str()));
      return text(d.get(), "Title").str();
    } catch (const GxException&) {
      // A failed fetch, such as for a deleted item, is reported as "".
      return "";
    }
  }
  std::string checkedOutBy(const std::string& itemId) {
    std::unique_ptr<GxDDO> d(admin_->createDDOFromPid(itemId.c_str()));
    GxAny v = d->getProperty(5);
    // A null property gives "", which the tests read as not checked out.
    return v.isNull() ? "" : v.asString().str();
  }

  DsPtr admin_;
};

// ---- enforcement ------------------------------------------------------------

enum class Op { kRetrieve, kFromPid, kQuery, kUpdate, kDelete, kCheckOut };

const char* opName(Op op) {
  switch (op) {
    case Op::kRetrieve: return "retrieve";
    case Op::kFromPid: return "createDDOFromPid";
    case Op::kQuery: return "query";
    case Op::kUpdate: return "update";
    case Op::kDelete: return "del";
    // The default covers kCheckOut, the only value without its own case.
    default: return "checkOut";
  }
}

// Each row: the item's entries (set after the user read the item), the
// user, the operation and whether it is allowed. A refused operation must
// throw 23 and leave the item as it was.
TEST_F(GxAclTest, EnforcementTable) {
  struct Case {
    Entries entries;
    const char* user;
    const char* password;
    Op op;
    bool allowed;
    const char* why;
  };
  const Case cases[] = {
      {{}, "bob", "bobpw", Op::kRetrieve, true, "no entries: open as before"},
      {{}, "bob", "bobpw", Op::kUpdate, true, "no entries: open as before"},
      {{}, "bob", "bobpw", Op::kDelete, true, "no entries: open as before"},
      {{}, "bob", "bobpw", Op::kCheckOut, true, "no entries: open as before"},
      {{user("alice", R)}, "alice", "alicepw", Op::kRetrieve, true, "read granted to the user"},
      {{user("alice", R)}, "alice", "alicepw", Op::kFromPid, true, "read granted to the user"},
      {{user("alice", R)}, "alice", "alicepw", Op::kQuery, true, "read granted to the user"},
      {{user("alice", R)}, "alice", "alicepw", Op::kUpdate, false, "read does not give edit"},
      {{user("alice", R)}, "alice", "alicepw", Op::kDelete, false, "read does not give delete"},
      {{user("alice", R)}, "alice", "alicepw", Op::kCheckOut, false, "check-out needs edit"},
      {{user("alice", R)}, "bob", "bobpw", Op::kRetrieve, false, "entries name someone else"},
      {{user("alice", R)}, "bob", "bobpw", Op::kFromPid, false, "entries name someone else"},
      {{user("alice", R)}, "bob", "bobpw", Op::kQuery, false, "entries name someone else"},
      {{user("ALICE", R | E | D)}, "alice", "alicepw", Op::kDelete, true, "user names match in any case"},
      {{group("staff", R | E)}, "alice", "alicepw", Op::kUpdate, true, "edit through a group"},
      {{group("staff", R | E)}, "alice", "alicepw", Op::kCheckOut, true, "edit through a group"},
      {{group("staff", R | E)}, "alice", "alicepw", Op::kDelete, false, "no delete in any entry"},
      {{group("staff", R), group("auditors", D)}, "alice", "alicepw", Op::kDelete, true, "rights of groups add up"},
      {{group("staff", R | E | D)}, "bob", "bobpw", Op::kRetrieve, false, "not a member"},
      {{group("staff", E)}, "alice", "alicepw", Op::kRetrieve, false, "edit without read"},
      {{everyone(R)}, "bob", "bobpw", Op::kQuery, true, "everyone reads"},
      {{everyone(R)}, "bob", "bobpw", Op::kUpdate, false, "everyone only reads"},
      {{everyone(R), user("bob", E)}, "bob", "bobpw", Op::kUpdate, true, "everyone plus the user"},
      {{everyone(0)}, "bob", "bobpw", Op::kRetrieve, false, "an entry with no rights closes the item"},
      {{everyone(0)}, "qeladmin", "qelpw", Op::kDelete, true, "administrators hold every right"},
      {{user("bob", R)}, "qeladmin", "qelpw", Op::kUpdate, true, "administrators hold every right"},
  };
  // Every row works on a new item titled "before", so no row sees another row's entries.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + opName(c.op) + ": " + c.why);
    const std::string id = newDoc("before");
    DsPtr ds(connectAs(c.user, c.password));
    // The item is fetched while it is still open, so the object exists even in rows where reading
    // is refused later; kFromPid then tests a fresh fetch instead.
    std::unique_ptr<GxDDO> item(ds->createDDOFromPid(id.c_str()));  // read while still open
    setEntries(id, c.entries);
    short got = exceptionIdOf([&] {
      switch (c.op) {
        case Op::kRetrieve: item->retrieve(); break;
        case Op::kFromPid: delete ds->createDDOFromPid(id.c_str()); break;
        case Op::kQuery:
          // The count can be 1 only because every earlier row deletes its item at the end.
          if (countOf(ds.get(), ("/Doc[@Title=\"before\"]")) != 1)
            throw GxException(GX_EXC_ACCESS_DENIED);  // left out of the result
          break;
        case Op::kUpdate:
          setText(item.get(), "Title", "after");
          item->update();
          break;
        case Op::kDelete: item->del(); break;
        case Op::kCheckOut: ds->checkOut(item.get()); break;
      }
    });
    // For the row with only user("alice", R), bob running kRetrieve is not named in any entry, so
    // he holds no right and must get 23 with the title still "before".
    EXPECT_EQ(got, c.allowed ? 0 : GX_EXC_ACCESS_DENIED);
    if (!c.allowed) {
      EXPECT_EQ(storedTitle(id), "before");
      EXPECT_EQ(checkedOutBy(id), "");
    }
    // Clean up so that the next row's query sees one matching item.
    if (!storedTitle(id).empty()) {
      std::unique_ptr<GxDDO> d(admin_->createDDOFromPid(id.c_str()));
      if (!checkedOutBy(id).empty()) {
        // A row that checked the item out leaves it locked. The store tool releases it, and the
        // administrator's copy is retrieved again before del.
        GxStoreAdminDVX(servers_, "TESTSRV").releaseCheckOut(std::stol(id));
        d->retrieve();
      }
      d->del();
    }
  }
}

TEST_F(GxAclTest, QueriesLeaveOutUnreadableItemsBeforeCounting) {
  const std::string hidden = newDoc("same");
  newDoc("same");
  newDoc("same");
  setEntries(hidden, {user("alice", R)});
  DsPtr bob(connectAs("bob", "bobpw"));
  DsPtr alice(connectAs("alice", "alicepw"));
  EXPECT_EQ(countOf(bob.get(), "/Doc[@Title=\"same\"]"), 2);
  EXPECT_EQ(countOf(bob.get(), "/*[@Title LIKE \"sa%\"]"), 2);
  EXPECT_EQ(countOf(alice.get(), "/Doc[@Title=\"same\"]"), 3);
  // The limit counts readable items only: bob's first result is not the hidden one.
  GxNVPair opts[2];
  // Limits the query to one result; the option list is closed by an entry named "End".
  opts[0].setName("MAX_RESULTS");
  opts[0].setValue(GxAny(1L));
  opts[1].setName("End");
  std::unique_ptr<gxCollection> c(bob->query("/Doc[@Title=\"same\"]", 7, opts).asCollection());
  ASSERT_EQ(c->count(), 1);
  // If the hidden item took the single place, bob would get it or nothing, so the limit must apply
  // after filtering.
  EXPECT_NE(static_cast<GxDDO*>(c->elementAt(0).asObject())->getItemId().str(), hidden);
}

TEST_F(GxAclTest, ChildItemsFollowTheirRoot) {
  // QELconfig items can be added only by administrators, so admin_ builds the root and its two
  // QELvalue children.
  std::unique_ptr<GxDDO> root(admin_->createDDO("QELconfig", 1));
  setText(root.get(), "QELkey", "K");
  gxCollection* kids = root->getData(root->dataId("QELvalue"));
  for (const char* v : {"a", "b"}) {
    GxDDO* child = admin_->createChildDDO("QELconfig", "QELvalue");
    setText(child, "QELvalue", v);
    kids->addElement(GxAny(static_cast<gxDataObjectBase*>(child)));
  }
  root->add();
  GxAccessControlDVX(admin_.get()).setEntries(root.get(), {user("alice", R)});
  DsPtr bob(connectAs("bob", "bobpw"));
  DsPtr alice(connectAs("alice", "alicepw"));
  // Bob sees neither child, whether through the path from the root or through a search on the
  // value. Alice, who is named on the root, sees both.
  EXPECT_EQ(countOf(bob.get(), "/QELconfig[@QELkey=\"K\"]/QELvalue"), 0);
  EXPECT_EQ(countOf(bob.get(), "/*[@QELvalue=\"a\"]"), 0);
  EXPECT_EQ(countOf(alice.get(), "/QELconfig[@QELkey=\"K\"]/QELvalue"), 2);
  auto* child = static_cast<GxDDO*>(kids->elementAt(0).asObject());
  EXPECT_EQ(exceptionIdOf([&] { delete bob->createDDOFromPid(child->getItemId()); }), GX_EXC_ACCESS_DENIED);
  // The entries of a child are its root's.
  EXPECT_EQ(GxAccessControlDVX(admin_.get()).getEntries(child), Entries{user("alice", R)});
}

// ---- entries ----------------------------------------------------------------

TEST_F(GxAclTest, WhoMaySetEntries) {
  const std::string open = newDoc("open");
  const std::string held = newDoc("held");
  setEntries(held, {user("bob", R), user("alice", R | C)});
  DsPtr bob(connectAs("bob", "bobpw"));
  DsPtr alice(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> openAsBob(bob->createDDOFromPid(open.c_str()));
  std::unique_ptr<GxDDO> heldAsBob(bob->createDDOFromPid(held.c_str()));
  std::unique_ptr<GxDDO> heldAsAlice(alice->createDDOFromPid(held.c_str()));

  // Only administrators put entries on an open item, so that no user can
  // lock the others out of it.
  EXPECT_EQ(exceptionIdOf([&] { GxAccessControlDVX(bob.get()).setEntries(openAsBob.get(), {user("bob", R)}); }),
            GX_EXC_ACCESS_DENIED);
  EXPECT_TRUE(entriesOf(open).empty());
  // Bob holds only R on held, so he may not clear its entries either, and rightsOn reports exactly
  // R.
  EXPECT_EQ(exceptionIdOf([&] { GxAccessControlDVX(bob.get()).setEntries(heldAsBob.get(), {}); }),
            GX_EXC_ACCESS_DENIED);
  EXPECT_EQ(GxAccessControlDVX(bob.get()).rightsOn(heldAsBob.get()), R);
  // The read right is enough for getEntries, so bob sees both entries.
  EXPECT_EQ(GxAccessControlDVX(bob.get()).getEntries(heldAsBob.get()).size(), 2u);

  // With the control right alice may change them; duplicates merge.
  GxAccessControlDVX(alice.get())
      .setEntries(heldAsAlice.get(), {user("alice", R | C), group("staff", E), group("STAFF", D), everyone(0)});
  // "staff" with E and "STAFF" with D name one group in any letter case, so they merge into staff
  // with E | D under the first spelling. everyone(0) stays as an entry.
  EXPECT_EQ(entriesOf(held), (Entries{user("alice", R | C), group("staff", E | D), everyone(0)}));
  // Alice's R | E | D | C is her own R | C plus the staff entry's E | D, so alice counts as a
  // staff member here.
  EXPECT_EQ(GxAccessControlDVX(alice.get()).rightsOn(heldAsAlice.get()), R | E | D | C);
  EXPECT_FALSE(GxAccessControlDVX(alice.get()).isAdministrator());
  EXPECT_TRUE(GxAccessControlDVX(admin_.get()).isAdministrator());

  // Bad entries change nothing.
  struct Bad {
    Entries entries;
    short id;
  } bad[] = {{{user("alice", 16)}, GX_EXC_BAD_VALUE},
             {{user("alice", -1)}, GX_EXC_BAD_VALUE},
             {{user("", R)}, GX_EXC_BAD_ARGUMENT},
             {{GxAclEntryDVX{static_cast<GxAclKindDVX>(9), "x", R}}, GX_EXC_BAD_ARGUMENT}};
  // Rights of 16 and -1 fall outside 0..15 and give BAD_VALUE; an empty user name and the kind 9
  // give BAD_ARGUMENT.
  for (const Bad& b : bad)
    EXPECT_EQ(exceptionIdOf([&] { setEntries(held, b.entries); }), b.id);
  // Still three entries, since none of the bad calls changed them.
  EXPECT_EQ(entriesOf(held).size(), 3u);

  // Another user's check-out stops it, as it stops an update.
  alice->checkOut(heldAsAlice.get());
  std::unique_ptr<GxDDO> heldAsAdmin(admin_->createDDOFromPid(held.c_str()));
  // Alice's check-out stops even the administrator.
  EXPECT_EQ(exceptionIdOf([&] { GxAccessControlDVX(admin_.get()).setEntries(heldAsAdmin.get(), {}); }),
            GX_EXC_CHECKED_OUT);
}

TEST_F(GxAclTest, EntriesFollowTheTransaction) {
  const std::string id = newDoc("t");
  std::unique_ptr<GxDDO> d(admin_->createDDOFromPid(id.c_str()));
  GxAccessControlDVX acl(admin_.get());

  admin_->startTransaction();
  acl.setEntries(d.get(), {user("alice", R)});
  EXPECT_EQ(acl.getEntries(d.get()).size(), 1u);  // visible inside it
  // The rollback undoes the entries along with the rest of the transaction, so the item is open
  // again and bob can fetch it.
  admin_->rollback();
  EXPECT_TRUE(acl.getEntries(d.get()).empty());
  DsPtr bob(connectAs("bob", "bobpw"));
  delete bob->createDDOFromPid(id.c_str());  // still open to bob

  admin_->startTransaction();
  acl.setEntries(d.get(), {user("alice", R)});
  // A failing change inside the transaction leaves the earlier one standing.
  EXPECT_EQ(exceptionIdOf([&] { acl.setEntries(d.get(), {user("alice", 99)}); }), GX_EXC_BAD_VALUE);
  // The commit keeps only the first change, so bob is refused afterwards.
  admin_->commit();
  EXPECT_EQ(acl.getEntries(d.get()), Entries{user("alice", R)});
  EXPECT_EQ(exceptionIdOf([&] { delete bob->createDDOFromPid(id.c_str()); }), GX_EXC_ACCESS_DENIED);

  // Deleting the item takes its entries with it.
  d->del();
  // itemEntries on the deleted id throws NO_SUCH_ITEM instead of returning an empty list.
  EXPECT_EQ(exceptionIdOf([&] { GxStoreAdminDVX(servers_, "TESTSRV").itemEntries(std::stol(id)); }),
            GX_EXC_NO_SUCH_ITEM);
}

// Every failing statement of setEntries, inside a transaction or not, is
// exception 1 and leaves the entries as they were.
TEST_F(GxAclTest, EveryFailingStatementLeavesEntriesAsTheyWere) {
  const std::string id = newDoc("f");
  std::unique_ptr<GxDDO> d(admin_->createDDOFromPid(id.c_str()));
  GxAccessControlDVX acl(admin_.get());
  // The same sweep runs first outside a transaction and then inside one, and each pass begins by
  // resetting the entries to alice with R.
  for (bool inTxn : {false, true}) {
    acl.setEntries(d.get(), {user("alice", R)});
    int failures = 0;
    // n picks the statement that fails: 1 fails the first SQL statement setEntries runs, 2 the
    // second, and so on, until n passes the last one and the call succeeds.
    for (long n = 1;; ++n) {
      if (inTxn) admin_->startTransaction();
      short got;
      {
        qel::sql::testing::FailNthStatement fail(n);
        qel::ScopedEnv use(&fail);
        got = exceptionIdOf([&] { acl.setEntries(d.get(), {user("bob", R | E), group("staff", R)}); });
      }
      // A success means every statement has been tried. Inside a transaction the successful change
      // is rolled back, and the next pass starts by setting alice with R again.
      if (got == 0) {
        if (inTxn) admin_->rollback();
        break;
      }
      ++failures;
      EXPECT_EQ(got, GX_EXC_STORAGE) << n;
      if (inTxn) {
        // A failed statement must not end the caller's transaction, and committing it must leave
        // alice with R.
        EXPECT_TRUE(admin_->inTransaction()) << n;
        admin_->commit();
      }
      EXPECT_EQ(acl.getEntries(d.get()), Entries{user("alice", R)}) << n;
    }
    // At least four failures shows that the sweep reached several statements of setEntries.
    EXPECT_GE(failures, 4) << "inTxn " << inTxn;
  }
}

// ---- the administrators' item type -----------------------------------------------

TEST_F(GxAclTest, ConfigurationItemIsWrittenByAdministratorsOnly) {
  DsPtr alice(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> mine(alice->createDDO("QELconfig", 1));
  setText(mine.get(), "QELkey", "SystemConfig");
  // Alice is not an administrator, so adding the item is refused and the object stays unstored.
  EXPECT_EQ(exceptionIdOf([&] { mine->add(); }), GX_EXC_ACCESS_DENIED);
  EXPECT_FALSE(mine->isStored());

  std::unique_ptr<GxDDO> cfg(admin_->createDDO("QELconfig", 1));
  setText(cfg.get(), "QELkey", "SystemConfig");
  GxDDO* child = admin_->createChildDDO("QELconfig", "QELvalue");
  setText(child, "QELvalue", "ZulSURL#@#http://right/");
  static_cast<gxCollection*>(cfg->getData(cfg->dataId("QELvalue")))
      ->addElement(GxAny(static_cast<gxDataObjectBase*>(child)));
  // The administrator adds the item together with one child value.
  cfg->add();

  // Every user reads it.
  EXPECT_EQ(countOf(alice.get(), "/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue"), 1);
  std::unique_ptr<GxDDO> asAlice(alice->createDDOFromPid(cfg->getPidString()));
  // Any user may read this type, so alice's fetch and retrieve succeed.
  asAlice->retrieve();
  // Nobody but an administrator changes, deletes or locks it.
  auto* aliceChild = static_cast<GxDDO*>(
      static_cast<gxCollection*>(asAlice->getData(asAlice->dataId("QELvalue")))->elementAt(0).asObject());
  setText(aliceChild, "QELvalue", "ZulSURL#@#http://evil/");
  // Changing a child and updating the root are refused to alice.
  EXPECT_EQ(exceptionIdOf([&] { asAlice->update(); }), GX_EXC_ACCESS_DENIED);
  EXPECT_EQ(exceptionIdOf([&] { asAlice->del(); }), GX_EXC_ACCESS_DENIED);
  EXPECT_EQ(exceptionIdOf([&] { alice->checkOut(asAlice.get()); }), GX_EXC_ACCESS_DENIED);
  // Entries granting alice everything do not lift it.
  GxAccessControlDVX(admin_.get()).setEntries(cfg.get(), {user("alice", GX_RIGHT_ALL)});
  EXPECT_EQ(exceptionIdOf([&] { asAlice->update(); }), GX_EXC_ACCESS_DENIED);
  EXPECT_EQ(countOf(admin_.get(), "/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue"), 1);
  std::unique_ptr<gxCollection> kids(
      admin_->query("/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue", 7, nullptr).asCollection());
  // The administrator's query shows the child value that was stored before alice's refused update.
  EXPECT_EQ(text(static_cast<GxDDO*>(kids->elementAt(0).asObject()), "QELvalue"), "ZulSURL#@#http://right/");

  // The administrator may.
  cfg->retrieve();
  admin_->checkOut(cfg.get());
  cfg->update();
  admin_->checkIn(cfg.get());
  cfg->del();

  // Another administrator, made so with the tool.
  GxStoreAdminDVX(servers_, "TESTSRV").setAdministrator("alice", true);
  // A new connection is needed because the administrator flag is read when connecting.
  DsPtr alice2(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> hers(alice2->createDDO("QELconfig", 1));
  setText(hers.get(), "QELkey", "SystemConfig");
  hers->add();
  // Naming a user the server does not know gives UNKNOWN_USER.
  EXPECT_EQ(exceptionIdOf([&] { GxStoreAdminDVX(servers_, "TESTSRV").setAdministrator("nobody", true); }),
            GX_EXC_UNKNOWN_USER);
}

// A server file of the first version is upgraded when opened: its items are
// kept, "qeladmin" becomes an administrator and "QELconfig" is protected.
TEST_F(GxAclTest, FirstVersionFileIsUpgradedOnOpen) {
  // The test is skipped when the server does not use SQLite.
  GX_SQLITE_ONLY("servers on PostgreSQL begin at the second version");
  const std::string id = newDoc("old");
  // Closes the administrator's connection before the file is changed directly.
  admin_.reset();
  {
    std::unique_ptr<qel::sql::Connection> db = qel::sql::openSqlite(dir_ + "/test.db", {});
    // Drops the second version's tables, triggers and columns and marks the schema as '1', leaving
    // the file in the first version's layout.
    db->exec(
        "DROP TRIGGER value_ids_insert; DROP TRIGGER value_ids_delete; DROP TRIGGER value_ids_update; "
        "DROP TABLE value_ids; DROP TABLE item_acl; ALTER TABLE users DROP COLUMN is_admin; "
        "ALTER TABLE item_types DROP COLUMN admin_write; UPDATE meta SET value = '1' WHERE key = 'schema';");
  }
  // Opening the file as alice runs the upgrade; the old item survives and can still be read.
  DsPtr alice(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> d(alice->createDDOFromPid(id.c_str()));
  EXPECT_EQ(text(d.get(), "Title"), "old");
  EXPECT_FALSE(GxAccessControlDVX(alice.get()).isAdministrator());
  std::unique_ptr<GxDDO> cfg(alice->createDDO("QELconfig", 1));
  setText(cfg.get(), "QELkey", "SystemConfig");
  // After the upgrade, QELconfig is already limited to administrators.
  EXPECT_EQ(exceptionIdOf([&] { cfg->add(); }), GX_EXC_ACCESS_DENIED);
  DsPtr admin(connectAs("qeladmin", "qelpw"));
  // The upgrade makes qeladmin an administrator.
  EXPECT_TRUE(GxAccessControlDVX(admin.get()).isAdministrator());
}

}  // namespace
