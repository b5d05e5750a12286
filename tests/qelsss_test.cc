// GxQelSecurity::ReEvaluate against the real records server (seeded with
// records carrying their own permission masks) and an embedded content
// server: the entries it writes and what they let each user do, its flags,
// the caller's transaction, and every failure code.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hlnclient/HLNinterfaces.h"
#include "platform/gx/gxdvx.h"
#include "platform/qelsss/GxQelSecurity.h"
#include "platform/soap/soap_client.h"
#include "shared/env/env.h"
#include "tests/testing/hollin_server_process.h"
#include "utilities/testing/gx_test_server.h"

namespace {

using Entries = std::vector<GxAclEntryDVX>;
// Short names for the four right bits, combined with | in the expected entries.
constexpr long R = GX_RIGHT_READ, E = GX_RIGHT_EDIT, D = GX_RIGHT_DELETE, C = GX_RIGHT_CONTROL;
constexpr const char* kCarolPw = "carol-pw";

// Renders entries as "kind:principal=rights " for failure messages.
std::string text(const Entries& es) {
  std::string s;
  for (const auto& e : es) s += std::to_string(e.kind) + ":" + e.principal + "=" + std::to_string(e.rights) + " ";
  return s;
}

class ReEvaluateE2e : public ::testing::Test {
 protected:
  // One records server, seeded with records that carry permission masks, and one content server
  // serve every test in the suite; the statics are heap objects released in TearDownTestSuite.
  static void SetUpTestSuite() {
    std::string pattern = qel::Env::Current()->tempDir() + "/qelsss-XXXXXX";
    // mkdtemp replaces the XXXXXX in place; if it fails the directory is the empty string.
    dir_ = new std::string(mkdtemp(&pattern[0]) ? pattern : "");
    HollinServerOptions options;
    options.dbPath = *dir_ + "/hollin.db";
    options.seedPath = std::string(QEL_ACL_SEED_DIR) + "/qelsss.xml";
    options.logPath = *dir_ + "/hollin-server.log";
    records_ = new HollinServerProcess(options);
    content_ = new GxTestServer("QELLIB");
    content_->admin().addUser("carol", kCarolPw);
    content_->admin().addGroup("RECMGR");
    content_->admin().addMember("RECMGR", "carol");
    // The facade is logged in once as a host for alice, with host id 1, and shared by all tests.
    facade_ = new HLNinterfaces(CString(records_->url().c_str()));
    facade_->integrationHostLogin(_bstr_t("QELLIB::@%@::alice"), 1, _bstr_t("host-pw"), _bstr_t("HollinDS"),
                                  _bstr_t(""), _bstr_t(""));
  }
  static void TearDownTestSuite() {
    // The facade goes first and the SOAP connections and WSDL cache are cleared before the records
    // server process is deleted.
    delete facade_;
    qelsoapCloseConnections();
    qelsoapFlushWsdlCache();
    delete records_;
    delete content_;
    std::error_code ec;
    std::filesystem::remove_all(*dir_, ec);
    delete dir_;
  }
  // Fresh connections per test for the administrator and the three users.
  void SetUp() override {
    admin_ = content_->connectAdmin();
    alice_ = content_->connect("alice", GxTestServer::kAlicePw);
    bob_ = content_->connect("bob", GxTestServer::kBobPw);
    carol_ = content_->connect("carol", kCarolPw);
  }

  // A new QELDocument whose record-id attribute holds `ids` (null: none).
  std::unique_ptr<GxDDO> newDoc(const char* ids) {
    std::unique_ptr<GxDDO> d(admin_->createDDO("QELDocument", 1));
    d->setData(d->dataId("Title"), GxAny("doc"));
    // With `ids` null neither eRecord nor eRecordID is set, giving an item with an empty record-id
    // attribute.
    if (ids) {
      d->setData(d->dataId("eRecord"), GxAny("yes"));
      d->setData(d->dataId("eRecordID"), GxAny(ids));
    }
    d->add();
    return d;
  }
  static Entries stored(GxDDO* d) {
    // Reads the stored entries through a separate admin connection by numeric item id, so changes
    // still inside admin_'s open transaction are not seen, as TheCallersRollbackUndoesIt expects.
    return GxStoreAdminDVX(content_->serversFile(), "QELLIB").itemEntries(std::stol(d->getItemId().str()));
  }
  // `user`'s rights on the item, through an object the user read before.
  static long rightsOf(GxDatastoreDVX* user, GxDDO* theirs) { return GxAccessControlDVX(user).rightsOn(theirs); }
  // Opens the same item through `user`'s own connection by its PID.
  std::unique_ptr<GxDDO> as(GxDatastoreDVX* user, GxDDO* d) {
    return std::unique_ptr<GxDDO>(user->createDDOFromPid(d->getPidString()));
  }

  static inline std::string* dir_ = nullptr;
  static inline HollinServerProcess* records_ = nullptr;
  static inline GxTestServer* content_ = nullptr;
  static inline HLNinterfaces* facade_ = nullptr;
  std::unique_ptr<GxDatastoreDVX> admin_, alice_, bob_, carol_;
};

// As the declaration runs it: items checked out by the administrator, the
// re-evaluation in a transaction, commit, check-in. alice is in Finance and
// Legal, bob in no group, carol in RECMGR.
TEST_F(ReEvaluateE2e, PermissionMasksBecomeEntries) {
  // Each id list starts with the number of records, then each id between colons; `alice`, `bob`
  // and `carol` are the rights each user ends up with.
  struct Case {
    const char* ids;
    Entries entries;
    long alice, bob, carol;
    const char* why;
  } cases[] = {
      {"1::300:",
       {{GX_ACL_GROUP, "Finance", R | E | D}, {GX_ACL_GROUP, "RECMGR", R | E | D | C}, {GX_ACL_EVERYONE, "", R}},
       R | E | D, R, R | E | D | C,
       "everyone reads, this server's Finance edits and deletes, RECMGR controls, another server's Legal is not ours"},
      {"1::301:", {{GX_ACL_EVERYONE, "", 0}}, 0, 0, 0, "no read, edit, delete or control: closed"},
      {"1::302:", {{GX_ACL_EVERYONE, "", R}}, R, R, R, "inherited from the file plan (0x5B)"},
      {"2::300:303:",
       {{GX_ACL_GROUP, "Finance", R | E | D}, {GX_ACL_GROUP, "Legal", R | C}, {GX_ACL_GROUP, "RECMGR", R | E | D | C},
        {GX_ACL_EVERYONE, "", R}},
       R | E | D | C, R, R | E | D | C, "two records: their entries together"},
      {"2::303:303:", {{GX_ACL_GROUP, "Legal", R | C}}, R | C, 0, 0, "an id twice counts once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ids) + ": " + c.why);
    std::unique_ptr<GxDDO> d = newDoc(c.ids);
    // Each user's object is opened before checkout and re-evaluation, so rights are checked
    // through objects read before the entries changed.
    auto a = as(alice_.get(), d.get()), b = as(bob_.get(), d.get()), k = as(carol_.get(), d.get());
    admin_->checkOut(d.get());
    admin_->startTransaction();
    GxQelSecurity security(admin_.get(), facade_, 1);
    // The second flag true only compares the computed entries with the stored ones; false writes
    // them.
    ASSERT_EQ(security.ReEvaluate(d.get(), false, false), GxQelSecurity::kOk);
    admin_->commit();
    admin_->checkIn(d.get());
    EXPECT_EQ(stored(d.get()), c.entries) << text(stored(d.get()));
    EXPECT_EQ(rightsOf(alice_.get(), a.get()), c.alice);
    EXPECT_EQ(rightsOf(bob_.get(), b.get()), c.bob);
    EXPECT_EQ(rightsOf(carol_.get(), k.get()), c.carol);
    // Once more gives the same entries.
    EXPECT_EQ(security.ReEvaluate(d.get(), false, true), GxQelSecurity::kOk);
  }
}

// No checkout or transaction here: ReEvaluate writes directly, and bob's edit is refused while
// alice, through Finance, may edit and then delete.
TEST_F(ReEvaluateE2e, TheRightsHoldForTheConnectorsOperations) {
  std::unique_ptr<GxDDO> d = newDoc("1::300:");
  auto a = as(alice_.get(), d.get()), b = as(bob_.get(), d.get());
  ASSERT_EQ(GxQelSecurity(admin_.get(), facade_, 1).ReEvaluate(d.get(), false, false), GxQelSecurity::kOk);
  b->retrieve();  // everyone reads
  b->setData(b->dataId("Title"), GxAny("bob's"));
  EXPECT_THROW(b->update(), GxException);
  a->retrieve();
  a->setData(a->dataId("Title"), GxAny("alice's"));
  a->update();  // Finance edits
  a->del();     // and deletes
}

TEST_F(ReEvaluateE2e, FlagsKeepExistingAndVerifyOnly) {
  std::unique_ptr<GxDDO> d = newDoc("1::301:");
  // bob's user entry is set by hand; record 301 itself gives nobody any right.
  GxAccessControlDVX(admin_.get()).setEntries(d.get(), {{GX_ACL_USER, "bob", R | E}});
  GxQelSecurity security(admin_.get(), facade_, 1);

  // Verify-only reports that bob's entry differs from the computed one and stores nothing.
  EXPECT_EQ(security.ReEvaluate(d.get(), false, true), GxQelSecurity::kMismatch);
  EXPECT_EQ(stored(d.get()), (Entries{{GX_ACL_USER, "bob", R | E}})) << "verify writes nothing";
  // Kept entries come first in the store's order; the closing entry is not
  // needed beside them.
  EXPECT_EQ(security.ReEvaluate(d.get(), true, false), GxQelSecurity::kOk);
  EXPECT_EQ(stored(d.get()), (Entries{{GX_ACL_USER, "bob", R | E}}));
  EXPECT_EQ(security.ReEvaluate(d.get(), true, true), GxQelSecurity::kOk);
  EXPECT_EQ(security.ReEvaluate(d.get(), false, true), GxQelSecurity::kMismatch);
  // An item object of another datastore is reached by its identifier.
  auto a = as(alice_.get(), newDoc("1::302:").get());
  EXPECT_EQ(security.ReEvaluate(a.get(), false, false), GxQelSecurity::kOk);
  EXPECT_EQ(stored(a.get()), (Entries{{GX_ACL_EVERYONE, "", R}}));
  // Without keeping, bob's entry is replaced by the closing entry.
  EXPECT_EQ(security.ReEvaluate(d.get(), false, false), GxQelSecurity::kOk);
  EXPECT_EQ(stored(d.get()), (Entries{{GX_ACL_EVERYONE, "", 0}}));
}

TEST_F(ReEvaluateE2e, TheCallersRollbackUndoesIt) {
  std::unique_ptr<GxDDO> d = newDoc("1::300:");
  // ReEvaluate runs inside the caller's open transaction and does not commit it.
  admin_->startTransaction();
  ASSERT_EQ(GxQelSecurity(admin_.get(), facade_, 1).ReEvaluate(d.get(), false, false), GxQelSecurity::kOk);
  EXPECT_EQ(stored(d.get()).size(), 0u) << "not visible outside the transaction";
  admin_->rollback();
  EXPECT_TRUE(stored(d.get()).empty());
  // bob can still open the item after the rollback; the temporary object is deleted at once.
  delete bob_->createDDOFromPid(d->getPidString());  // still open
}

// Each failure has its own code and writes nothing.
TEST_F(ReEvaluateE2e, FailureCodes) {
  HLNinterfaces loggedOff{CString(records_->url().c_str())};
  GxDatastoreDVX unconnected;
  std::unique_ptr<GxDDO> config(admin_->createDDO("QELconfig", 1));
  config->setData(config->dataId("QELkey"), GxAny("other"));
  config->add();
  // The item is checked out by alice, so the administrator cannot change its entries.
  std::unique_ptr<GxDDO> heldByAlice = newDoc("1::300:");
  auto hers = as(alice_.get(), heldByAlice.get());
  alice_->checkOut(hers.get());

  struct Case {
    GxDDO* item;
    GxDatastoreDVX* ds;
    HLNinterfaces* facade;
    int code;
    const char* why;
  } cases[] = {
      {newDoc(nullptr).release(), admin_.get(), facade_, GxQelSecurity::kNoRecordId, "record-id attribute empty"},
      {newDoc("not a list").release(), admin_.get(), facade_, GxQelSecurity::kNoRecordId, "no id list"},
      {new GxDDO(*config), admin_.get(), facade_, GxQelSecurity::kNoRecordId, "item type without record attributes"},
      {newDoc("1::999:").release(), admin_.get(), facade_, GxQelSecurity::kRecordsServerFailure, "unknown record"},
      {newDoc("2::300:999:").release(), admin_.get(), facade_, GxQelSecurity::kRecordsServerFailure,
       "the second record unknown"},
      {newDoc("1::300:").release(), admin_.get(), &loggedOff, GxQelSecurity::kRecordsServerFailure,
       "facade not logged in"},
      {new GxDDO(*heldByAlice), admin_.get(), facade_, GxQelSecurity::kConnectorFailure,
       "checked out by another user"},
      {newDoc("1::300:").release(), &unconnected, facade_, GxQelSecurity::kConnectorFailure,
       "datastore not connected"},
      {nullptr, admin_.get(), facade_, GxQelSecurity::kInvalidInput, "no item"},
      {newDoc("1::300:").release(), admin_.get(), nullptr, GxQelSecurity::kInvalidInput, "no facade"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::unique_ptr<GxDDO> owned(c.item);
    // Host id 1 as elsewhere; only the item, datastore or facade differs between cases.
    EXPECT_EQ(GxQelSecurity(c.ds, c.facade, 1).ReEvaluate(c.item, false, false), c.code);
    // The null-item case has no entries to check.
    if (c.item) {
      EXPECT_TRUE(stored(c.item).empty()) << text(stored(c.item));
    }
  }
}

}  // namespace
