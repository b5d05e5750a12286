// The index of the ids inside values: a query for an id in id lists
// ("%:ID:%") gives what the general LIKE gives, through adds, updates,
// deletes, rollbacks and the upgrade of an older file.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/gx/gx_test_fixture.h"
#include "platform/gx/internal/query_parser.h"
#include "shared/sql/connection.h"
#include "shared/sql/postgres.h"
#include "shared/sql/sqlite.h"

namespace {

using DsPtr = std::unique_ptr<GxDatastoreDVX>;
using Ids = std::vector<std::string>;

class GxValueIdsTest : public GxServerFixture {
 protected:
  void SetUp() override {
    GxServerFixture::SetUp();
    if (IsSkipped()) return;
    ds_.reset(connectAs("alice", "alicepw"));
  }

  // Item ids of the results of `query`, in the order the store gives them.
  static Ids idsOf(GxDatastoreDVX* ds, const std::string& query, long maxResults = 0) {
    GxNVPair opts[2];
    opts[0].setName("MAX_RESULTS");
    opts[0].setValue(GxAny(maxResults));
    opts[1].setName("End");
    std::unique_ptr<gxCollection> c(ds->query(query.c_str(), 7, opts).asCollection());
    Ids out;
    for (long k = 0; k < c->count(); ++k) out.push_back(static_cast<GxDDO*>(c->elementAt(k).asObject())->getItemId().str());
    return out;
  }

  // The query for `id` in `attr` of `type` ("*" for any) through the index,
  // checked against the general LIKE ("%%" at the end is the same pattern
  // in another shape, which the index does not answer).
  Ids lookUp(const std::string& type, const std::string& attr, const std::string& id, const std::string& child = "",
             long maxResults = 0) {
    const std::string head = "/" + type + "[@" + attr + " LIKE \"%:" + id + ":%";
    const std::string tail = "\"]" + (child.empty() ? "" : "/" + child);
    Ids indexed = idsOf(ds_.get(), head + tail, maxResults);
    Ids scanned = idsOf(ds_.get(), head + "%" + tail, maxResults);
    EXPECT_EQ(indexed, scanned) << type << " " << attr << " " << id;
    return indexed;
  }

  std::unique_ptr<GxDDO> newItem(const char* type, const std::vector<std::pair<const char*, std::string>>& values) {
    std::unique_ptr<GxDDO> d(ds_->createDDO(type, 1));
    for (auto& [a, v] : values) setText(d.get(), a, v.c_str());
    d->add();
    return d;
  }

  // A connection of its own to the server's file or database.
  std::unique_ptr<qel::sql::Connection> rawStore() {
    if (cluster_) return qel::sql::openPostgres(cluster_->connInfo(database_));
    return qel::sql::openSqlite(dir_ + "/test.db", {});
  }

  DsPtr ds_;
};

// Random values made of the pieces that matter (ids, signs, leading zeros,
// empty segments, wildcard and quote characters, letters) in random items,
// and every search over them, compared with the scan and with the plain
// meaning of the pattern (the value contains ":ID:").
TEST_F(GxValueIdsTest, IndexAnswersAsTheScanOnRandomItems) {
  std::mt19937 rng(20261212);
  const std::vector<std::string> pieces = {"", "1", "2", "12", "-3", "007", "7", "x", "1a", "-", "--1", "\"q", "%", "_", "3 "};
  auto randomValue = [&] {
    std::string v = rng() % 2 ? std::to_string(rng() % 4) + "::" : "";
    for (unsigned n = rng() % 5; n > 0; --n) v += pieces[rng() % pieces.size()] + (rng() % 4 ? ":" : "");
    return v;
  };
  struct Stored {
    std::unique_ptr<GxDDO> item;
    const char* attr;
    std::string value;
  };
  std::vector<Stored> items;
  for (int k = 0; k < 120; ++k) {
    const bool mail = rng() % 3 == 0;
    const char* attr = mail ? "Mail.eRecordID" : "eRecordID";
    std::string v = randomValue();
    items.push_back({newItem(mail ? "QELMail" : "QELDocument", {{attr, v}, {mail ? "Subject" : "Title", randomValue()}}),
                     attr, v});
  }
  const std::vector<std::string> searched = {"1", "2", "12", "-3", "007", "7", "3", "0", "99"};
  auto compare = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const std::string& id : searched) {
      Ids all = lookUp("*", "eRecordID", id);
      Ids expected;
      for (const Stored& s : items)
        if (s.item && std::string(s.attr) == "eRecordID" && s.value.find(":" + id + ":") != std::string::npos)
          expected.push_back(s.item->getItemId().str());
      EXPECT_EQ(all, expected) << id;
      EXPECT_EQ(lookUp("QELDocument", "eRecordID", id), expected) << id;
      lookUp("QELMail", "Mail.eRecordID", id);
      lookUp("QELDocument", "Title", id);
      lookUp("*", "eRecordID", id, "", 2);
    }
  };
  compare("after adding");
  for (size_t k = 0; k < items.size(); k += 3) {
    items[k].value = randomValue();
    setText(items[k].item.get(), items[k].attr, items[k].value.c_str());
    items[k].item->update();
  }
  for (size_t k = 1; k < items.size(); k += 3) {
    items[k].item->del();
    items[k].item.reset();
  }
  compare("after updates and deletes");
}

// Patterns of another shape go the general way and still mean what LIKE
// means (no false hits from the index for wildcards inside the id).
TEST_F(GxValueIdsTest, OtherPatternsKeepTheirMeaning) {
  std::unique_ptr<GxDDO> a = newItem("QELDocument", {{"eRecordID", "2::15:7:"}});
  std::unique_ptr<GxDDO> b = newItem("QELDocument", {{"eRecordID", "1::x5:"}});
  const std::string ia = a->getItemId().str(), ib = b->getItemId().str();
  const struct {
    const char* pattern;
    Ids expected;
  } cases[] = {
      {"%:15:%", {ia}}, {"%:1_:%", {ia}}, {"%:_5:%", {ia, ib}}, {"%:X5:%", {ib}}, {"%:5:%", {}},
      {"%:7:", {ia}},   {"2::15:7:", {ia}}, {"%::%", {ia, ib}},  {"%:15%", {ia}}, {"%:-:%", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(idsOf(ds_.get(), std::string("/QELDocument[@eRecordID LIKE \"") + c.pattern + "\"]"), c.expected)
        << c.pattern;
}

TEST(GxIdSearch, OnlyTheIdShapeIsAnsweredByTheIndex) {
  const struct {
    const char* pattern;
    const char* id;
  } cases[] = {{"%:42:%", "42"}, {"%:-7:%", "-7"}, {"%:007:%", "007"}, {"%:4_:%", ""}, {"%:4%:%", ""},
               {"%:-:%", ""},    {"%::%", ""},     {"%:42:", ""},       {":42:%", ""},  {"%:42:%%", ""},
               {"%%:42:%", ""},  {"%:a:%", ""},    {"%:4 2:%", ""},     {"%:--7:%", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(gx_internal::idSearchOf(c.pattern), c.id) << c.pattern;
}

// The id search reads the index: with its rows gone it finds nothing while
// the scan still does.
TEST_F(GxValueIdsTest, IdSearchReadsTheIndex) {
  GX_SQLITE_ONLY("the rows are removed through the SQLite file");
  newItem("QELDocument", {{"eRecordID", "1::5:"}});
  EXPECT_EQ(idsOf(ds_.get(), "/QELDocument[@eRecordID LIKE \"%:5:%\"]").size(), 1u);
  qel::sql::openSqlite(dir_ + "/test.db", {})->exec("DELETE FROM value_ids");
  EXPECT_EQ(idsOf(ds_.get(), "/QELDocument[@eRecordID LIKE \"%:5:%\"]").size(), 0u);
  EXPECT_EQ(idsOf(ds_.get(), "/QELDocument[@eRecordID LIKE \"%:5:%%\"]").size(), 1u);
}

// Writes that never commit leave no trace in the index, committed ones do,
// and children go with their parent.
TEST_F(GxValueIdsTest, IndexFollowsTransactionsAndChildren) {
  std::unique_ptr<GxDDO> d = newItem("QELDocument", {{"eRecordID", "1::5:"}});
  const Ids one = {d->getItemId().str()};
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "5"), one);

  ds_->startTransaction();
  setText(d.get(), "eRecordID", "2::6:7:");
  d->update();
  std::unique_ptr<GxDDO> e = newItem("QELDocument", {{"eRecordID", "1::7:"}});
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "7").size(), 2u);  // visible inside the transaction
  ds_->rollback();
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "5"), one);
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "6"), Ids{});
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "7"), Ids{});

  d->retrieve();
  setText(d.get(), "eRecordID", "2::6:7:");
  d->update();
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "5"), Ids{});
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "7"), one);
  d->setNull(d->dataId("ATTR", "eRecordID"));
  d->update();
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "7"), Ids{});

  // A child's value, found through its parent's and gone with it.
  DsPtr admin(connectAs("qeladmin", "qelpw"));
  std::unique_ptr<GxDDO> cfg(admin->createDDO("QELconfig", 1));
  setText(cfg.get(), "QELkey", "1::9:");
  gxCollection* values = cfg->getData(cfg->dataId("QELvalue"));
  for (const char* v : {"1::9:", "x"}) {
    GxDDO* child = admin->createChildDDO("QELconfig", "QELvalue");
    setText(child, "QELvalue", v);
    values->addElement(GxAny(static_cast<gxDataObjectBase*>(child)));
  }
  cfg->add();
  std::swap(ds_, admin);
  EXPECT_EQ(lookUp("QELconfig", "QELkey", "9", "QELvalue").size(), 2u);
  EXPECT_EQ(lookUp("*", "QELvalue", "9").size(), 1u);
  cfg->del();
  EXPECT_EQ(lookUp("QELconfig", "QELkey", "9", "QELvalue"), Ids{});
  EXPECT_EQ(lookUp("*", "QELvalue", "9"), Ids{});
  std::swap(ds_, admin);

  // Values written by the store tool are indexed as well.
  GxStoreAdminDVX(servers_, "TESTSRV").setAttributes(std::stol(one[0]), {{"eRecordID", std::string("1::8:")}}, {});
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "8"), one);
}

// A store of the second version gets the index, filled from its items,
// when it is opened.
TEST_F(GxValueIdsTest, SecondVersionStoreIsUpgradedWithItsIds) {
  std::unique_ptr<GxDDO> d = newItem("QELDocument", {{"eRecordID", "2::41:42:"}});
  std::unique_ptr<GxDDO> m = newItem("QELMail", {{"Mail.eRecordID", "1::42:"}});
  const std::string id = d->getItemId().str(), mid = m->getItemId().str();
  const GxString pid = d->getPidString();
  d.reset();
  m.reset();
  ds_.reset();
  rawStore()->exec(std::string(cluster_ ? "DROP TABLE value_ids; DROP FUNCTION value_ids_sync CASCADE; "
                                          "DROP FUNCTION value_ids_of; "
                                        : "DROP TRIGGER value_ids_insert; DROP TRIGGER value_ids_delete; "
                                          "DROP TRIGGER value_ids_update; DROP TABLE value_ids; ") +
                   "UPDATE meta SET value = '2' WHERE key = 'schema';");
  ds_.reset(connectAs("alice", "alicepw"));
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "41"), Ids{id});
  EXPECT_EQ(lookUp("*", "eRecordID", "42"), Ids{id});
  EXPECT_EQ(lookUp("QELMail", "Mail.eRecordID", "42"), Ids{mid});
  // Kept in step after the upgrade as well.
  d.reset(ds_->createDDOFromPid(pid));
  setText(d.get(), "eRecordID", "1::43:");
  d->update();
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "41"), Ids{});
  EXPECT_EQ(lookUp("QELDocument", "eRecordID", "43"), Ids{id});
  ds_.reset();
  std::unique_ptr<qel::sql::Connection> db = rawStore();
  qel::sql::Stmt v(*db, "SELECT value FROM meta WHERE key = 'schema'");
  ASSERT_TRUE(v.step());
  EXPECT_EQ(v.text(0), "3");
  qel::sql::Stmt n(*db, "SELECT count(*) FROM value_ids");
  ASSERT_TRUE(n.step());
  EXPECT_EQ(n.i64(0), 2);
}

}  // namespace
