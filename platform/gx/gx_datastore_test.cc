// The datastore against a temporary server: logon, definitions, items,
// parts, queries, check-out, transactions, bad input, two processes.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/gx/gx_test_fixture.h"
#include "shared/env/env.h"
#include "shared/sql/testing.h"

namespace {

using DsPtr = std::unique_ptr<GxDatastoreDVX>;

// ---- logon ------------------------------------------------------------------

TEST_F(GxServerFixture, ConnectReportsServerAndUser) {
  GxDatastoreDVX ds;
  EXPECT_FALSE(ds.isConnected());
  ds.connect("testsrv", "ALICE", "alicepw", "");
  EXPECT_TRUE(ds.isConnected());
  // The name comes from the servers file entry, not from the "testsrv" argument.
  EXPECT_EQ(ds.getDatastoreName(), "TESTSRV");  // as the servers file spells it
  // Logon used ALICE, but the user id is reported as stored.
  EXPECT_EQ(ds.getUserId(), "alice");
  EXPECT_EQ(exceptionIdOf([&] { ds.connect("TESTSRV", "alice", "alicepw", ""); }), GX_EXC_ALREADY_CONNECTED);
  ds.disconnect();
  // After disconnect, every call that needs a connection throws GX_EXC_NOT_CONNECTED, including a
  // second disconnect.
  EXPECT_EQ(exceptionIdOf([&] { ds.getUserId(); }), GX_EXC_NOT_CONNECTED);
  EXPECT_EQ(exceptionIdOf([&] { ds.disconnect(); }), GX_EXC_NOT_CONNECTED);
  EXPECT_EQ(exceptionIdOf([&] { ds.createDDO("Doc", 1); }), GX_EXC_NOT_CONNECTED);
}

// Passwords are compared with case, so ALICEPW is refused, and an empty server name counts as an
// unknown server.
TEST_F(GxServerFixture, RefusedLogonsCarryTheirIds) {
  struct Case {
    const char* server;
    const char* user;
    const char* password;
    short id;
  } cases[] = {
      {"TESTSRV", "alice", "wrong", GX_EXC_LOGON_REFUSED},
      {"TESTSRV", "alice", "", GX_EXC_LOGON_REFUSED},
      {"TESTSRV", "nobody", "alicepw", GX_EXC_LOGON_REFUSED},
      {"TESTSRV", "alice", "ALICEPW", GX_EXC_LOGON_REFUSED},
      {"NOSUCH", "alice", "alicepw", GX_EXC_UNKNOWN_SERVER},
      {"", "alice", "alicepw", GX_EXC_UNKNOWN_SERVER},
  };
  for (const Case& c : cases) {
    GxDatastoreDVX ds;
    EXPECT_EQ(exceptionIdOf([&] { ds.connect(c.server, c.user, c.password, ""); }), c.id)
        << c.server << "/" << c.user << "/" << c.password;
    // A refused logon must leave the object unconnected, so it could connect again.
    EXPECT_FALSE(ds.isConnected());
  }
}

TEST_F(GxServerFixture, StoreFileIsPrivateAndHoldsNoClearPassword) {
  // Skipped on back ends where the server is not a file that can be opened.
  GX_SQLITE_ONLY("the server is a database, not a file");
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/test.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(dir_ + "/test.db", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The raw bytes of the store are searched for the clear password, and it must not appear
  // anywhere.
  EXPECT_EQ(bytes.find("alicepw"), std::string::npos);
}

TEST_F(GxServerFixture, MissingServerFileAndMalformedServersFile) {
  // This entry names a store file that does not exist, so connecting to GONE fails with
  // GX_EXC_SERVERS_FILE.
  std::ofstream(servers_, std::ios::app) << "GONE = gone.db\n";
  GxDatastoreDVX ds;
  EXPECT_EQ(exceptionIdOf([&] { ds.connect("GONE", "alice", "alicepw", ""); }), GX_EXC_SERVERS_FILE);
  // After a malformed line is added, connecting even to the valid TESTSRV fails with the same
  // exception.
  std::ofstream(servers_, std::ios::app) << "this line is wrong\n";
  EXPECT_EQ(exceptionIdOf([&] { ds.connect("TESTSRV", "alice", "alicepw", ""); }), GX_EXC_SERVERS_FILE);
}

TEST_F(GxServerFixture, ListDataSourcesWorksUnconnected) {
  // Registers a second server, so the file now lists two entries.
  GxStoreAdminDVX::createServer(servers_, "SECOND", dir_ + "/second.db");
  GxDatastoreDVX ds;
  gxCollection* c = ds.listDataSources();
  ASSERT_EQ(c->count(), 2);
  gxIterator* it = c->createIterator();
  std::vector<std::string> names;
  while (it->more()) {
    GxAny v = it->next();
    auto* def = static_cast<GxServerDefDVX*>(static_cast<gxDataObjectBase*>(v.value()));
    names.push_back(def->getName().str());
    delete def;  // as the callers do
  }
  delete it;
  delete c;
  // Servers come back in the order of the servers file.
  EXPECT_EQ(names, (std::vector<std::string>{"TESTSRV", "SECOND"}));
  // A missing servers file yields an empty list rather than an exception.
  settings_.set("GXSERVERS", dir_ + "/none.conf");
  c = ds.listDataSources();
  EXPECT_EQ(c->count(), 0);
  delete c;
}

// ---- definitions and administration -------------------------------------------------

TEST_F(GxServerFixture, ListEntitiesGivesNamesAndClassifications) {
  DsPtr ds(connectAs("alice", "alicepw"));
  gxCollection* c = ds->listEntities();
  std::map<std::string, short> seen;
  for (long i = 0; i < c->count(); ++i) {
    auto* def = static_cast<gxEntityDef*>(static_cast<gxDataObjectBase*>(c->elementAt(i).value()));
    // Each listed entity must be an item-type definition so its classification can be read.
    auto* it = dynamic_cast<GxItemTypeDefDVX*>(def);
    ASSERT_NE(it, nullptr);
    seen[def->getName().str()] = it->getClassification();
  }
  delete c;
  // Only root item types appear; child components such as QELvalue are not listed.
  EXPECT_EQ(seen, (std::map<std::string, short>{{"Doc", 2}, {"QELDocument", 2}, {"QELMail", 2}, {"QELconfig", 1}}));
}

TEST_F(GxServerFixture, GroupsForUserAndMimeTypes) {
  DsPtr ds(connectAs("bob", "bobpw"));
  GxDatastoreAdminDVX admin(ds.get());
  std::unique_ptr<GxUserMgmtDVX> users(admin.userMgmt());
  auto names = [](gxCollection* c) {
    std::vector<std::string> out;
    for (long i = 0; i < c->count(); ++i)
      out.push_back(static_cast<gxEntityDef*>(static_cast<gxDataObjectBase*>(c->elementAt(i).value()))->getName().str());
    delete c;
    return out;
  };
  // The user is found despite the different case, and groups come back sorted by name.
  EXPECT_EQ(names(users->listGroupsForUser("Alice")), (std::vector<std::string>{"auditors", "staff"}));
  // bob exists but belongs to no group, so the list is empty rather than an error.
  EXPECT_TRUE(names(users->listGroupsForUser("bob")).empty());
  // The delete frees the result if the call unexpectedly returns instead of throwing.
  EXPECT_EQ(exceptionIdOf([&] { delete users->listGroupsForUser("nobody"); }), GX_EXC_UNKNOWN_USER);

  std::unique_ptr<GxMimeTypeMgmtDVX> mimes(admin.mimeTypeMgmt());
  gxCollection* c = mimes->listMimeTypes();
  ASSERT_GT(c->count(), 5);
  auto* first = static_cast<GxMimeTypeDefDVX*>(static_cast<gxDataObjectBase*>(c->elementAt(0).value()));
  EXPECT_EQ(first->getMimeType(), "text/plain");
  // indexOf is 1-based, so 1 means "txt" starts the suffix list.
  EXPECT_EQ(first->getSuffixes().indexOf("txt", 0), 1);
  bool pdf = false;
  for (long i = 0; i < c->count(); ++i) {
    auto* m = static_cast<GxMimeTypeDefDVX*>(static_cast<gxDataObjectBase*>(c->elementAt(i).value()));
    // The suffix list is compared exactly here, so only a definition whose whole list is "pdf"
    // counts.
    if (m->getSuffixes() == "pdf") pdf = m->getMimeType() == "application/pdf";
  }
  EXPECT_TRUE(pdf);
  // The first definition whose suffix list contains the suffix as a
  // substring is what callers pick: each suffix must find its own type.
  auto firstFor = [&](const char* suffix) {
    for (long i = 0; i < c->count(); ++i) {
      auto* m = static_cast<GxMimeTypeDefDVX*>(static_cast<gxDataObjectBase*>(c->elementAt(i).value()));
      // A position above 0 means the suffix was found anywhere in the list.
      if (m->getSuffixes().indexOf(suffix, 0) > 0) return m->getMimeType().str();
    }
    return std::string();
  };
  // "docx" contains "doc", so the msword entry must come before the docx entry for "doc" to
  // resolve to msword. The msword list must also lack "docx".
  EXPECT_EQ(firstFor("doc"), "application/msword");
  EXPECT_EQ(firstFor("docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(firstFor("xls"), "application/vnd.ms-excel");
  EXPECT_EQ(firstFor("ppt"), "application/vnd.ms-powerpoint");
  EXPECT_EQ(firstFor("msg"), "application/vnd.ms-outlook");
  EXPECT_EQ(firstFor("htm"), "text/html");
  delete c;
}

// Uses the administration API that works on the store file directly, without logging on.
TEST_F(GxServerFixture, AdminRejectsDuplicatesAndBadDefinitionsWithoutChanges) {
  GxStoreAdminDVX admin(servers_, "TESTSRV");
  // User names are unique without regard to case, so ALICE collides with alice.
  EXPECT_EQ(exceptionIdOf([&] { admin.addUser("ALICE", "x"); }), GX_EXC_DUPLICATE);
  EXPECT_EQ(exceptionIdOf([&] { admin.addGroup("staff"); }), GX_EXC_DUPLICATE);
  // An unknown group is reported with the unknown-user id, just as an unknown member is.
  EXPECT_EQ(exceptionIdOf([&] { admin.addMember("nogroup", "alice"); }), GX_EXC_UNKNOWN_USER);
  EXPECT_EQ(exceptionIdOf([&] { admin.addMember("staff", "nobody"); }), GX_EXC_UNKNOWN_USER);
  EXPECT_EQ(exceptionIdOf([&] { admin.addUser("bad name", "x"); }), GX_EXC_BAD_ARGUMENT);
  EXPECT_EQ(exceptionIdOf([&] { admin.addMimeType("text/plain", "txt"); }), GX_EXC_DUPLICATE);
  EXPECT_EQ(exceptionIdOf([&] { admin.setPassword("nobody", "x"); }), GX_EXC_UNKNOWN_USER);

  GxItemTypeSpecDVX dup;
  dup.name = "Twice";
  GxAttrSpecDVX a;
  a.name = "A";
  // The same attribute appears twice in one definition.
  dup.attributes = {a, a};
  EXPECT_EQ(exceptionIdOf([&] { admin.defineItemType(dup); }), GX_EXC_DUPLICATE);
  GxItemTypeSpecDVX badLen;
  badLen.name = "BadLen";
  // A string attribute with a maximum length of 0 is a bad value rather than a duplicate.
  a.maxLength = 0;
  badLen.attributes = {a};
  EXPECT_EQ(exceptionIdOf([&] { admin.defineItemType(badLen); }), GX_EXC_BAD_VALUE);
  GxItemTypeSpecDVX existing;
  existing.name = "Doc";
  // A definition may not replace an existing item type.
  EXPECT_EQ(exceptionIdOf([&] { admin.defineItemType(existing); }), GX_EXC_DUPLICATE);
  // Nothing of the failed definitions is there.
  for (const std::string& line : admin.listItemTypes()) {
    EXPECT_EQ(line.find("Twice"), std::string::npos);
    EXPECT_EQ(line.find("BadLen"), std::string::npos);
  }
  // init-qel can run again and resets the qeladmin password.
  admin.initQel("newpw");
  DsPtr ds(connectAs("qeladmin", "newpw"));
  GxDatastoreDVX old;
  // The old administrator password stops working once initQel sets a new one.
  EXPECT_EQ(exceptionIdOf([&] { old.connect("TESTSRV", "qeladmin", "qelpw", ""); }), GX_EXC_LOGON_REFUSED);
  admin.setPassword("bob", "bob2");
  // setPassword takes effect for the next logon.
  DsPtr bob(connectAs("bob", "bob2"));
}

// ---- items ------------------------------------------------------------------

TEST_F(GxServerFixture, ItemLayoutPropertiesAndDataProperties) {
  DsPtr ds(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> d(ds->createDDO("Doc", 1));
  EXPECT_EQ(d->getObjectType(), "Doc");
  ASSERT_EQ(d->dataCount(), 4);  // Title, Num, Req, GxParts
  EXPECT_EQ(d->getDataName(1), "Title");
  // Data ids are 1-based, and the parts entry comes after the attributes.
  EXPECT_EQ(d->getDataName(4), "GxParts");
  EXPECT_EQ(d->dataId("Num"), 2);
  // With the ATTR namespace only attributes are found, so GxParts gives 0, as do an unknown name
  // and an unknown namespace.
  EXPECT_EQ(d->dataId("ATTR", "Num"), 2);
  EXPECT_EQ(d->dataId("ATTR", "GxParts"), 0);
  EXPECT_EQ(d->dataId("GxParts"), 4);
  EXPECT_EQ(d->dataId("ATTR", "Nope"), 0);
  EXPECT_EQ(d->dataId("OTHER", "Num"), 0);
  // Ids outside 1..dataCount(), here 0 and 5, throw.
  EXPECT_EQ(exceptionIdOf([&] { d->getDataName(0); }), GX_EXC_BAD_ARGUMENT);
  EXPECT_EQ(exceptionIdOf([&] { d->getData(5); }), GX_EXC_BAD_ARGUMENT);

  ASSERT_EQ(d->dataPropertyCount(1), 4);
  EXPECT_EQ(d->getDataPropertyName(1, 1), "type");
  EXPECT_EQ(d->getDataProperty(1, 1).asLong(), GX_DATA_ATTRIBUTE);
  EXPECT_EQ(d->getDataProperty(1, 2).asString(), "STRING");
  // Title's third data property is its maximum length of 10, the limit the length tests below rely
  // on.
  EXPECT_EQ(d->getDataProperty(1, 3).asLong(), 10);
  EXPECT_EQ(d->getDataProperty(2, 2).asString(), "INTEGER");
  EXPECT_EQ(d->getDataProperty(3, 4).asLong(), 0);
  ASSERT_EQ(d->dataPropertyCount(4), 1);
  EXPECT_EQ(d->getDataProperty(4, 1).asLong(), GX_DATA_PARTS);

  ASSERT_EQ(d->propertyCount(), 6);
  EXPECT_EQ(d->getPropertyName(1), "ItemType");
  EXPECT_EQ(d->getProperty(1).asString(), "Doc");
  EXPECT_TRUE(d->getProperty(2).isNull());  // not stored: no item id
  // The sixth item property is Doc's classification, 2, as listed by listEntities.
  EXPECT_EQ(d->getProperty(6).asLong(), 2);
  // An identifier exists only once the item is stored.
  EXPECT_EQ(exceptionIdOf([&] { d->getPidString(); }), GX_EXC_NOT_STORED);
}

TEST_F(GxServerFixture, AddRetrieveUpdateDeleteThroughIdentifiers) {
  DsPtr ds(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> d(ds->createDDO("Doc", 1));
  setText(d.get(), "Title", "Budget");
  d->setData(d->dataId("Num"), GxAny(7L));
  setText(d.get(), "Req", "r");
  d->add();
  GxString pid = d->getPidString();
  GxString itemId = d->getItemId();
  // The identifier has the form PID:<server as spelled in the servers file>:<item type>:<item id>.
  EXPECT_EQ(pid, "PID:TESTSRV:Doc:" + itemId);
  // 1-based indexOf places the item id exactly at the end of the identifier.
  EXPECT_EQ(pid.indexOf(itemId, 0), pid.length() - itemId.length() + 1);

  DsPtr other(connectAs("bob", "bobpw"));
  // bob's datastore loads alice's item, and the loaded object belongs to the datastore that loaded
  // it.
  std::unique_ptr<GxDDO> r(other->createDDOFromPid(pid));
  EXPECT_EQ(r->getDatastore(), other.get());
  EXPECT_EQ(text(r.get(), "Title"), "Budget");
  // An integer attribute set from a long comes back as a long.
  EXPECT_EQ(r->getData(r->dataId("Num")).kind(), GxAny::kLong);
  EXPECT_EQ(r->getData(r->dataId("Num")).asLong(), 7);
  EXPECT_EQ(r->getPidString(), pid);
  // The bare item id loads the same item as the full identifier.
  std::unique_ptr<GxDDO> byId(other->createDDOFromPid(itemId));
  EXPECT_EQ(text(byId.get(), "Title"), "Budget");

  r->setNull(r->dataId("Title"));
  // Text holding an integer is converted for an integer attribute, here -12.
  r->setData(r->dataId("Num"), GxAny("-12"));
  r->update();
  // d was not re-read after add, so retrieve is what makes bob's update visible in it.
  d->retrieve(2050);
  EXPECT_TRUE(d->isNull(d->dataId("Title")));
  EXPECT_TRUE(d->getData(d->dataId("Title")).isNull());
  EXPECT_EQ(d->getData(d->dataId("Num")).asLong(), -12);

  d->del();
  EXPECT_FALSE(d->isStored());
  // Once the item is deleted, loading by identifier, retrieve, update and del all report
  // GX_EXC_NO_SUCH_ITEM.
  EXPECT_EQ(exceptionIdOf([&] { delete other->createDDOFromPid(pid); }), GX_EXC_NO_SUCH_ITEM);
  EXPECT_EQ(exceptionIdOf([&] { r->retrieve(); }), GX_EXC_NO_SUCH_ITEM);
  EXPECT_EQ(exceptionIdOf([&] { r->update(); }), GX_EXC_NO_SUCH_ITEM);
  EXPECT_EQ(exceptionIdOf([&] { r->del(); }), GX_EXC_NO_SUCH_ITEM);
}

TEST_F(GxServerFixture, MalformedIdentifiersAreRejected) {
  DsPtr ds(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> d(ds->createDDO("Doc", 1));
  setText(d.get(), "Req", "r");
  d->add();
  const std::string id = d->getItemId().str();
  struct Case {
    std::string pid;
    short expected;
  } cases[] = {
      {"", GX_EXC_BAD_PID},
      {"PID:TESTSRV:Doc", GX_EXC_BAD_PID},
      {"PID:TESTSRV:Doc:x1", GX_EXC_BAD_PID},
      {"PID:TESTSRV:Doc:" + id + ":9", GX_EXC_BAD_PID},
      {"pid:TESTSRV:Doc:" + id, GX_EXC_BAD_PID},
      {"PID::Doc:" + id, GX_EXC_BAD_PID},
      {"PID:TESTSRV:QELconfig:" + id, GX_EXC_BAD_PID},  // names the wrong item type
      {"PID:OTHER:Doc:" + id, GX_EXC_WRONG_SERVER},
      {"PID:TESTSRV:Doc:999999", GX_EXC_NO_SUCH_ITEM},
      {"-1", GX_EXC_BAD_PID},
      {"12345678901234567890", GX_EXC_BAD_PID},
  };
  for (const Case& c : cases)
    EXPECT_EQ(exceptionIdOf([&] { delete ds->createDDOFromPid(c.pid.c_str()); }), c.expected) << c.pid;
  std::unique_ptr<GxDDO> ok(ds->createDDOFromPid(("PID:testsrv:Doc:" + id).c_str()));
  EXPECT_EQ(ok->getItemId(), id.c_str());
}

TEST_F(GxServerFixture, BadInputRaisesAndLeavesTheStoreUnchanged) {
  DsPtr ds(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> keep(ds->createDDO("Doc", 1));
  setText(keep.get(), "Title", "Keep");
  setText(keep.get(), "Req", "r");
  keep->add();
  // Counts every Doc with a non-null Req, to check afterwards that no failed case stored anything.
  const long before = countOf(ds.get(), "/Doc[@Req LIKE \"%\"]");

  struct Case {
    const char* what;
    std::function<void()> run;
    short expected;
  } cases[] = {
      {"unknown item type", [&] { delete ds->createDDO("NoType", 1); }, GX_EXC_UNKNOWN_ITEM_TYPE},
      {"unknown child component", [&] { delete ds->createChildDDO("Doc", "Kid"); }, GX_EXC_UNKNOWN_ITEM_TYPE},
      {"value longer than the attribute",
       [&] { keep->setData(keep->dataId("Title"), GxAny("12345678901")); }, GX_EXC_BAD_VALUE},
      {"text for an integer", [&] { keep->setData(keep->dataId("Num"), GxAny("12a")); }, GX_EXC_BAD_VALUE},
      {"null for a required attribute", [&] { keep->setNull(keep->dataId("Req")); }, GX_EXC_NULL_NOT_ALLOWED},
      {"collection for an attribute",
       [&] { gxCollection c; keep->setData(keep->dataId("Title"), GxAny(&c)); }, GX_EXC_BAD_VALUE},
      {"text for the parts", [&] { keep->setData(keep->dataId("GxParts"), GxAny("x")); }, GX_EXC_BAD_VALUE},
      {"required attribute never set",
       [&] {
         std::unique_ptr<GxDDO> d(ds->createDDO("Doc", 1));
         setText(d.get(), "Title", "NoReq");
         d->add();
       },
       GX_EXC_NULL_NOT_ALLOWED},
      {"stored twice", [&] { keep->add(); }, GX_EXC_BAD_ARGUMENT},
      {"something else in the parts",
       [&] {
         std::unique_ptr<GxDDO> d(ds->createDDO("Doc", 1));
         setText(d.get(), "Req", "r");
         gxCollection* parts = d->getData(d->dataId("GxParts"));
         // Only content parts may be in GxParts; an item placed there makes add refuse.
         parts->addElement(GxAny(static_cast<gxDataObjectBase*>(ds->createDDO("Doc", 1))));
         d->add();
       },
       GX_EXC_BAD_VALUE},
  };
  // exceptionIdOf runs each case and returns the exception id it raised, compared with the
  // expected id.
  for (const Case& c : cases) EXPECT_EQ(exceptionIdOf(c.run), c.expected) << c.what;

  // The item in memory and on the server is as before.
  EXPECT_EQ(text(keep.get(), "Title"), "Keep");
  EXPECT_EQ(text(keep.get(), "Req"), "r");
  // The server holds the same number of items as before the failed calls.
  EXPECT_EQ(countOf(ds.get(), "/Doc[@Req LIKE \"%\"]"), before);
  EXPECT_EQ(countOf(ds.get(), "/Doc[@Title=\"NoReq\"]"), 0);
  // Reloading from the server shows its copy kept the old title too.
  keep->retrieve();
  EXPECT_EQ(text(keep.get(), "Title"), "Keep");
}

TEST_F(GxServerFixture, ExactMaximumLengthIsAccepted) {
  DsPtr ds(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> d(ds->createDDO("Doc", 1));
  // Exactly 10 characters is accepted, while 11 is refused in the bad-input test.
  setText(d.get(), "Title", "1234567890");
  setText(d.get(), "Req", "r");
  d->add();
  std::unique_ptr<GxDDO> r(ds->createDDOFromPid(d->getPidString()));
  EXPECT_EQ(text(r.get(), "Title"), "1234567890");
}

// The configuration record of the integration: a root with eleven children.
TEST_F(GxServerFixture, ChildComponentItemsAreStoredQueriedAndReplaced) {
  // Logs on as the administrator created by the fixture.
  DsPtr ds(connectAs("qeladmin", "qelpw"));
  GxEnvironment::setSubSystem(1);
  std::unique_ptr<GxDDO> root(ds->createDDO("QELconfig", 1));
  setText(root.get(), "QELkey", "SystemConfig");
  // QELvalue is both the child component's name and the name of its one attribute.
  unsigned short compId = root->dataId("QELvalue");
  ASSERT_NE(compId, 0);
  EXPECT_EQ(root->dataId("ATTR", "QELvalue"), 0);  // a component, not an attribute
  EXPECT_EQ(root->getDataProperty(compId, 1).asLong(), GX_DATA_COMPONENT);
  gxCollection* kids = root->getData(compId);
  const char* keys[] = {"LibSer", "ZulHost", "ZulDB", "HostID", "HostPW", "Outlook",
                        "ZulPwd", "ZulURL", "ZulSURL", "ZulORB", "QELPwd"};
  for (const char* k : keys) {
    GxDDO* child = ds->createChildDDO("QELconfig", "QELvalue");
    EXPECT_EQ(child->getObjectType(), "QELvalue");
    setText(child, "QELvalue", (std::string(k) + "#@#v").c_str());
    kids->addElement(GxAny(static_cast<gxDataObjectBase*>(child)));
  }
  root->setData(compId, GxAny(kids));  // storing back its own collection changes nothing
  EXPECT_EQ(kids->count(), 11);
  root->add();

  // The option list ends with an entry named End.
  GxNVPair opts[3];
  opts[0].setName("MAX_RESULTS");
  opts[0].setValue(GxAny("0"));
  opts[1].setName("RETRIEVE_OPTION");
  opts[1].setValue(GxAny(2050));
  opts[2].setName("End");
  // The path selects the QELvalue children of the roots whose QELkey matches; 7 is the query
  // language code these tests use throughout.
  GxAny res = ds->query("/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue", 7, opts);
  gxCollection* c = res;
  ASSERT_EQ(c->count(), 11);
  gxIterator* it = c->createIterator();
  int k = 0;
  while (it->more()) {
    auto* child = static_cast<GxDDO*>(static_cast<gxDataObjectBase*>(it->next().value()));
    // Children come back in the order they were added.
    EXPECT_EQ(text(child, "QELvalue"), std::string(keys[k++]) + "#@#v");
    // 13 is the 1-based position right after "PID:TESTSRV:", so a child's identifier names both
    // root and child types.
    EXPECT_EQ(child->getPidString().indexOf("QELconfig/QELvalue", 0), 13);
  }
  delete it;
  delete c;

  // Reload, drop the first child, change the second, add one: update replaces.
  std::unique_ptr<GxDDO> again(ds->createDDOFromPid(root->getPidString()));
  gxCollection* now = again->getData(again->dataId("QELvalue"));
  ASSERT_EQ(now->count(), 11);
  // The first child object is deleted while still in the collection; after the update the count is
  // 11 - 1 + 1 = 11.
  delete static_cast<gxDataObjectBase*>(now->elementAt(0).value());
  setText(static_cast<GxDDO*>(static_cast<gxDataObjectBase*>(now->elementAt(1).value())), "QELvalue", "ZulHost#@#new");
  GxDDO* extra = ds->createChildDDO("QELconfig", "QELvalue");
  setText(extra, "QELvalue", "Extra#@#1");
  now->addElement(GxAny(static_cast<gxDataObjectBase*>(extra)));
  again->update();
  EXPECT_EQ(countOf(ds.get(), "/QELconfig[@QELkey=\"SystemConfig\"]/QELvalue"), 11);
  // The dropped child's row is gone from the server, not just from the object.
  EXPECT_EQ(countOf(ds.get(), "/*[@QELvalue=\"LibSer#@#v\"]"), 0);
  EXPECT_EQ(countOf(ds.get(), "/*[@QELvalue=\"ZulHost#@#new\"]"), 1);
  EXPECT_EQ(countOf(ds.get(), "/*[@QELvalue=\"Extra#@#1\"]"), 1);

  // Deleting the root deletes its children.
  again->del();
  EXPECT_EQ(countOf(ds.get(), "/*[@QELvalue LIKE \"%#@#%\"]"), 0);
}

TEST_F(GxServerFixture, ContentPartsAreStoredInTheDatabase) {
  DsPtr ds(connectAs("alice", "alicepw"));
  std::string file = dir_ + "/content.bin";
  std::string bytes(10 * 1024, '\0');
  // i * 7 taken modulo 256 puts zero bytes and every other byte value in the content, so it only
  // survives if parts are stored as binary.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  std::ofstream(file, std::ios::binary) << bytes;

  std::unique_ptr<GxDDO> d(ds->createDDO("QELDocument", 1));
  setText(d.get(), "Title", "With part");
  gxCollection* parts = d->getData(d->dataId("GxParts"));
  auto* lob = static_cast<GxLobDVX*>(ds->createDDO("DVXBASE", 128));
  EXPECT_EQ(lob->getObjectType(), "DVXBASE");
  lob->setMimeType("application/pdf");
  lob->setContentFromFile(file.c_str());
  lob->setPartNumber(7);
  parts->addElement(GxAny(static_cast<gxDataObjectBase*>(lob)));
  // Setting the item's own parts collection back on it, as done here, adds nothing.
  d->setData(d->dataId("GxParts"), GxAny(parts));
  d->add();
  // A part can only be stored as part of an item, never on its own.
  EXPECT_EQ(exceptionIdOf([&] { lob->add(); }), GX_EXC_CONTENT);
  EXPECT_EQ(exceptionIdOf([&] { lob->setContentFromFile((dir_ + "/missing").c_str()); }), GX_EXC_CONTENT);
  EXPECT_EQ(lob->getContentSize(), bytes.size());  // unchanged by the failed read

  ::unlink(file.c_str());  // the content lives in the store, not in the file
  std::unique_ptr<GxDDO> r(ds->createDDOFromPid(d->getPidString()));
  gxCollection* got = r->getData(r->dataId("GxParts"));
  ASSERT_EQ(got->count(), 1);
  auto* part = dynamic_cast<GxLobDVX*>(static_cast<gxDataObjectBase*>(got->elementAt(0).value()));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->getMimeType(), "application/pdf");
  EXPECT_EQ(part->getPartNumber(), 7);
  // The content is compared byte for byte, zero bytes included, after the source file was removed.
  EXPECT_EQ(std::string(part->getContent(), part->getContentSize()), bytes);
  part->writeContentToFile((dir_ + "/out.bin").c_str());
  std::ifstream in(dir_ + "/out.bin", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), bytes);
}

TEST_F(GxServerFixture, ItemsCopyIntoArraysAndStayUsable) {
  // The declaration workflow keeps reloaded items in an array of GxDDO.
  DsPtr ds(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> d(ds->createDDO("QELDocument", 1));
  setText(d.get(), "Title", "A");
  d->add();
  // A default-constructed GxDDO has no item type, so using it throws instead of crashing.
  GxDDO* items = new GxDDO[2];
  EXPECT_EQ(exceptionIdOf([&] { items[1].dataCount(); }), GX_EXC_BAD_ARGUMENT);
  std::unique_ptr<GxDDO> loaded(ds->createDDOFromPid(d->getPidString()));
  // Copy assignment gives items[0] its own state, which stays usable for check-out, update and
  // check-in after loaded is destroyed.
  items[0] = *loaded;
  loaded.reset();
  setText(&items[0], "eRecordID", "1::7:");
  ds->checkOut(&items[0]);
  items[0].update();
  ds->checkIn(&items[0]);
  delete[] items;
  d->retrieve();
  // The update made through the copy is what d reads back from the server.
  EXPECT_EQ(text(d.get(), "eRecordID"), "1::7:");
}

// ---- queries ----------------------------------------------------------------------

TEST_F(GxServerFixture, QueriesSelectByEqualityLikeAndAnyType) {
  DsPtr ds(connectAs("alice", "alicepw"));
  // The nullptr entry stores an item with eRecordID left null.
  const char* ids[] = {"1::7:", "2::7:42:", "1::420:", nullptr};
  for (const char* v : ids) {
    std::unique_ptr<GxDDO> d(ds->createDDO("QELDocument", 1));
    if (v) setText(d.get(), "eRecordID", v);
    d->add();
  }
  std::unique_ptr<GxDDO> mail(ds->createDDO("QELMail", 1));
  // QELMail's attribute is literally named Mail.eRecordID.
  setText(mail.get(), "Mail.eRecordID", "1::42:");
  mail->add();
  std::unique_ptr<GxDDO> other(ds->createDDO("Doc", 1));
  setText(other.get(), "Req", "42");
  other->add();

  // Only "2::7:42:" contains ":42:"; "1::420:" has ":420:" instead.
  EXPECT_EQ(countOf(ds.get(), "/QELDocument[@eRecordID LIKE \"%:42:%\"]"), 1);
  // "1::7:" and "2::7:42:" contain ":7:", while the null value and "1::420:" do not.
  EXPECT_EQ(countOf(ds.get(), "/QELDocument[@eRecordID LIKE \"%:7:%\"]"), 2);
  EXPECT_EQ(countOf(ds.get(), "/QELDocument[@eRecordID=\"1::7:\"]"), 1);
  // Equality is exact: "1::7" without the trailing colon matches nothing.
  EXPECT_EQ(countOf(ds.get(), "/QELDocument[@eRecordID=\"1::7\"]"), 0);
  EXPECT_EQ(countOf(ds.get(), "/*[@eRecordID LIKE \"%:42:%\"]"), 1);  // plain name only
  EXPECT_EQ(countOf(ds.get(), "/*[@Mail.eRecordID LIKE \"%:42:%\"]"), 1);
  EXPECT_EQ(countOf(ds.get(), "/*[@NoSuchAttr=\"x\"]"), 0);
  // Values are data, never SQL.
  EXPECT_EQ(countOf(ds.get(), "/QELDocument[@eRecordID=\"x' OR '1'='1\"]"), 0);

  GxNVPair opts[2];
  opts[0].setName("MAX_RESULTS");
  // MAX_RESULTS of 1 cuts the two matches down to one.
  opts[0].setValue(GxAny(1));
  opts[1].setName("End");
  GxAny r = ds->query("/QELDocument[@eRecordID LIKE \"%:7:%\"]", 7, opts);
  gxCollection* c = r;
  ASSERT_EQ(c->count(), 1);
  auto* first = static_cast<GxDDO*>(static_cast<gxDataObjectBase*>(c->elementAt(0).value()));
  EXPECT_EQ(text(first, "eRecordID"), "1::7:");  // ordered by item id
  // A query result loads its parts when asked.
  EXPECT_EQ(static_cast<gxCollection*>(first->getData(first->dataId("GxParts")))->count(), 0);
  delete c;
}

TEST_F(GxServerFixture, UnsupportedQueriesRaiseClearErrors) {
  DsPtr ds(connectAs("alice", "alicepw"));
  struct Case {
    const char* query;
    short language;
    short expected;
  } cases[] = {
      {"/QELDocument[@Title=\"x\"]", 8, GX_EXC_BAD_QUERY},
      {"SELECT * FROM items", 7, GX_EXC_BAD_QUERY},
      {"/QELDocument", 7, GX_EXC_BAD_QUERY},
      {"/NoType[@Title=\"x\"]", 7, GX_EXC_UNKNOWN_ITEM_TYPE},
      {"/QELDocument[@Nope=\"x\"]", 7, GX_EXC_UNKNOWN_ATTRIBUTE},
      {"/QELconfig[@QELkey=\"x\"]/Nope", 7, GX_EXC_UNKNOWN_ITEM_TYPE},
  };
  for (const Case& c : cases) {
    try {
      delete static_cast<gxCollection*>(ds->query(c.query, c.language, nullptr));
      ADD_FAILURE() << "accepted: " << c.query;
    } catch (const GxException& e) {
      EXPECT_EQ(e.exceptionId(), c.expected) << c.query;
      // Each refusal must carry a description longer than a bare code.
      EXPECT_GT(std::string(e.description()).size(), 10u) << c.query;
    }
  }
  GxNVPair opts[2];
  // SORT_BY is not a supported option and is refused rather than ignored.
  opts[0].setName("SORT_BY");
  opts[1].setName("End");
  EXPECT_EQ(exceptionIdOf([&] { ds->query("/QELDocument[@Title=\"x\"]", 7, opts); }), GX_EXC_BAD_QUERY);
  opts[0].setName("MAX_RESULTS");
  // A negative MAX_RESULTS is refused.
  opts[0].setValue(GxAny(-1));
  EXPECT_EQ(exceptionIdOf([&] { ds->query("/QELDocument[@Title=\"x\"]", 7, opts); }), GX_EXC_BAD_QUERY);
}

// ---- check-out and transactions ------------------------------------------------------

TEST_F(GxServerFixture, CheckedOutItemIsLockedAgainstOtherUsers) {
  DsPtr alice(connectAs("alice", "alicepw"));
  DsPtr bob(connectAs("bob", "bobpw"));
  std::unique_ptr<GxDDO> a(alice->createDDO("QELDocument", 1));
  setText(a.get(), "Title", "Locked");
  a->add();
  std::unique_ptr<GxDDO> b(bob->createDDOFromPid(a->getPidString()));

  // b was loaded through bob's datastore, so alice may not check it out.
  EXPECT_EQ(exceptionIdOf([&] { alice->checkOut(b.get()); }), GX_EXC_BAD_ARGUMENT);  // bob's object
  alice->checkOut(a.get());
  alice->checkOut(a.get());  // again by the holder: fine
  EXPECT_EQ(exceptionIdOf([&] { bob->checkOut(b.get()); }), GX_EXC_CHECKED_OUT);
  setText(b.get(), "Title", "Bob");
  // While alice holds the item, bob's update and delete are refused, not only his check-out.
  EXPECT_EQ(exceptionIdOf([&] { b->update(); }), GX_EXC_CHECKED_OUT);
  EXPECT_EQ(exceptionIdOf([&] { b->del(); }), GX_EXC_CHECKED_OUT);
  // bob cannot release a check-out held by alice.
  EXPECT_EQ(exceptionIdOf([&] { bob->checkIn(b.get()); }), GX_EXC_CHECKED_OUT);

  setText(a.get(), "Title", "Alice");
  a->update();
  alice->checkIn(a.get());
  alice->checkIn(a.get());  // not checked out: nothing to do

  b->retrieve();
  EXPECT_EQ(text(b.get(), "Title"), "Alice");
  // Once alice has checked in, bob may check out the same item.
  bob->checkOut(b.get());
  std::unique_ptr<GxDDO> unstored(bob->createDDO("QELDocument", 1));
  // Check-out needs a stored item, and a null pointer is a bad argument.
  EXPECT_EQ(exceptionIdOf([&] { bob->checkOut(unstored.get()); }), GX_EXC_NOT_STORED);
  EXPECT_EQ(exceptionIdOf([&] { bob->checkOut(nullptr); }), GX_EXC_BAD_ARGUMENT);
}

TEST_F(GxServerFixture, StaleUpdateIsRefused) {
  DsPtr one(connectAs("alice", "alicepw"));
  // Two connections for the same user show that stale detection does not depend on check-outs or
  // on who writes.
  DsPtr two(connectAs("alice", "alicepw"));
  std::unique_ptr<GxDDO> d(one->createDDO("QELDocument", 1));
  d->add();
  std::unique_ptr<GxDDO> x(one->createDDOFromPid(d->getPidString()));
  std::unique_ptr<GxDDO> y(two->createDDOFromPid(d->getPidString()));
  setText(x.get(), "Title", "first");
  x->update();
  setText(y.get(), "Title", "second");
  // y was loaded before x's update, so writing it would overwrite "first" and is refused.
  EXPECT_EQ(exceptionIdOf([&] { y->update(); }), GX_EXC_STALE_ITEM);
  y->retrieve();
  EXPECT_EQ(text(y.get(), "Title"), "first");
  setText(y.get(), "Title", "second");
  // After retrieve, y holds the current version and its update goes through.
  y->update();
}

TEST_F(GxServerFixture, RolledBackTransactionLeavesNoTrace) {
  DsPtr ds(connectAs("qeladmin", "qelpw"));
  DsPtr watcher(connectAs("bob", "bobpw"));
  std::unique_ptr<GxDDO> d(ds->createDDO("QELDocument", 1));
  setText(d.get(), "eRecord", "no");
  d->add();
  std::unique_ptr<GxDDO> fresh(ds->createDDO("QELDocument", 1));

  ds->startTransaction();
  // Transactions do not nest.
  EXPECT_EQ(exceptionIdOf([&] { ds->startTransaction(); }), GX_EXC_TRANSACTION);
  setText(d.get(), "eRecord", "yes");
  d->update();
  fresh->add();
  // Inside the transaction the new item counts as stored.
  EXPECT_TRUE(fresh->isStored());
  ds->rollback();

  // Rollback returns fresh to unstored, and bob's connection sees neither the update nor the new
  // item.
  EXPECT_FALSE(fresh->isStored());
  EXPECT_EQ(countOf(watcher.get(), "/QELDocument[@eRecord=\"yes\"]"), 0);
  std::unique_ptr<GxDDO> seen(watcher->createDDOFromPid(d->getPidString()));
  EXPECT_EQ(text(seen.get(), "eRecord"), "no");
  // The item object can be written again after the rollback (no stale version).
  setText(d.get(), "eRecord", "no");
  d->update();
  // Outside a transaction the add commits on its own, and commit and rollback are refused.
  fresh->add();
  EXPECT_TRUE(fresh->isStored());
  EXPECT_EQ(exceptionIdOf([&] { ds->commit(); }), GX_EXC_TRANSACTION);
  EXPECT_EQ(exceptionIdOf([&] { ds->rollback(); }), GX_EXC_TRANSACTION);
}

TEST_F(GxServerFixture, FailedWriteInsideTransactionKeepsEarlierWrites) {
  DsPtr ds(connectAs("alice", "alicepw"));
  DsPtr bob(connectAs("bob", "bobpw"));
  std::unique_ptr<GxDDO> a(ds->createDDO("QELDocument", 1));
  std::unique_ptr<GxDDO> b(ds->createDDO("QELDocument", 1));
  a->add();
  b->add();
  std::unique_ptr<GxDDO> bobsB(bob->createDDOFromPid(b->getPidString()));
  // bob's check-out of b makes alice's update of b fail inside her transaction.
  bob->checkOut(bobsB.get());

  ds->startTransaction();
  setText(a.get(), "Title", "one");
  a->update();
  setText(b.get(), "Title", "two");
  EXPECT_EQ(exceptionIdOf([&] { b->update(); }), GX_EXC_CHECKED_OUT);
  // The failed update did not end the transaction, so the commit still stores a's change.
  ds->commit();
  EXPECT_EQ(countOf(bob.get(), "/QELDocument[@Title=\"one\"]"), 1);
  EXPECT_EQ(countOf(bob.get(), "/QELDocument[@Title=\"two\"]"), 0);
}

TEST_F(GxServerFixture, DestroyingADatastoreRollsBackItsTransaction) {
  std::string pid;
  {
    // Leaving this block destroys ds while its transaction is still open.
    DsPtr ds(connectAs("alice", "alicepw"));
    std::unique_ptr<GxDDO> d(ds->createDDO("QELDocument", 1));
    d->add();
    pid = d->getPidString().str();
    ds->startTransaction();
    setText(d.get(), "Title", "lost");
    d->update();
  }
  DsPtr check(connectAs("bob", "bobpw"));
  std::unique_ptr<GxDDO> r(check->createDDOFromPid(pid.c_str()));
  // The title set inside the open transaction never reached the server.
  EXPECT_TRUE(r->isNull(r->dataId("Title")));
}

// ---- two processes --------------------------------------------------------------------

TEST_F(GxServerFixture, TwoProcessesWritingOneServerLoseNoUpdate) {
  std::string pid;
  {
    // The setup connection closes at the end of this block, before fork, so no connection is
    // shared with the child process; each work call connects on its own.
    DsPtr ds(connectAs("alice", "alicepw"));
    std::unique_ptr<GxDDO> counter(ds->createDDO("Doc", 1));
    counter->setData(counter->dataId("Num"), GxAny(0L));
    setText(counter.get(), "Req", "ctr");
    counter->add();
    pid = counter->getPidString().str();
  }
  const int kRounds = 40;
  // Returns an exit status instead of using gtest assertions, because the child process can only
  // report through its exit code.
  auto work = [&](const char* tag) -> int {
    try {
      GxDatastoreDVX ds;
      ds.connect("TESTSRV", "alice", "alicepw", "");
      for (int i = 0; i < kRounds; ++i) {
        // Read-modify-write with retry on a concurrent change.
        for (;;) {
          std::unique_ptr<GxDDO> c(ds.createDDOFromPid(pid.c_str()));
          long n = c->getData(c->dataId("Num")).asLong();
          c->setData(c->dataId("Num"), GxAny(n + 1));
          try {
            c->update();
            break;
          } catch (const GxException& e) {
            // Only a stale-item refusal is retried; any other error ends the process with status
            // 1.
            if (e.exceptionId() != GX_EXC_STALE_ITEM) throw;
          }
        }
        std::unique_ptr<GxDDO> d(ds.createDDO("Doc", 1));
        setText(d.get(), "Req", tag);
        d->add();
      }
      return 0;
    } catch (const GxException& e) {
      fprintf(stderr, "%s: %s\n", tag, e.description());
      return 1;
    }
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit ends the child without running the parent's exit handlers or gtest teardown a second
  // time.
  if (child == 0) _exit(work("kid"));
  int mine = work("par");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(mine, 0);

  DsPtr ds(connectAs("bob", "bobpw"));
  std::unique_ptr<GxDDO> c(ds->createDDOFromPid(pid.c_str()));
  // 80, which is 2 × 40, proves that no increment was lost between the two processes.
  EXPECT_EQ(c->getData(c->dataId("Num")).asLong(), 2 * kRounds);
  EXPECT_EQ(countOf(ds.get(), "/Doc[@Req=\"kid\"]"), kRounds);
  EXPECT_EQ(countOf(ds.get(), "/Doc[@Req=\"par\"]"), kRounds);
}

}  // namespace

// ---- store failures ---------------------------------------------------------

namespace {

// `fn` with the n-th SQL statement from now failing.
template <typename F>
short exceptionIdFailingStatement(long n, F fn) {
  // Statement failure is switched on for the scope of this call only; with n = 1 the very first
  // statement fails.
  qel::sql::testing::FailNthStatement fail(n);
  qel::ScopedEnv use(&fail);
  return exceptionIdOf(fn);
}

// Builds an unstored root with three children and one 3-byte content part; the caller owns the
// result.
GxDDO* configWithChildrenAndPart(GxDatastoreDVX* ds, const char* key) {
  GxDDO* root = ds->createDDO("QELconfig", 1);
  root->setData(root->dataId("QELkey"), GxAny(key));
  gxCollection* kids = root->getData(root->dataId("QELvalue"));
  for (int i = 0; i < 3; ++i) {
    GxDDO* c = ds->createChildDDO("QELconfig", "QELvalue");
    c->setData(c->dataId("QELvalue"), GxAny(("v" + std::to_string(i)).c_str()));
    kids->addElement(GxAny(static_cast<gxDataObjectBase*>(c)));
  }
  gxCollection* parts = root->getData(root->dataId("GxParts"));
  auto* lob = static_cast<GxLobDVX*>(ds->createDDO("DVXBASE", 128));
  lob->setContent("abc", 3);
  parts->addElement(GxAny(static_cast<gxDataObjectBase*>(lob)));
  return root;
}

// Fails every store call in turn: each failure is exception 1 and leaves
// both the server and the item objects as they were.
TEST_F(GxServerFixture, EveryFailingStoreCallLeavesAddAndUpdateUndone) {
  DsPtr ds(connectAs("qeladmin", "qelpw"));
  int failures = 0;
  // Each round builds a fresh root and fails one statement later than the previous round, until
  // add needs no more than n statements and returns 0.
  for (long n = 1;; ++n) {
    std::unique_ptr<GxDDO> root(configWithChildrenAndPart(ds.get(), "K"));
    short id = exceptionIdFailingStatement(n, [&] { root->add(); });
    if (id == 0) break;
    ++failures;
    // Every injected failure surfaces as GX_EXC_STORAGE, whichever statement it hit.
    ASSERT_EQ(id, GX_EXC_STORAGE) << "call " << n;
    EXPECT_FALSE(root->isStored()) << "call " << n;
    gxCollection* kids = root->getData(root->dataId("QELvalue"));
    // The children were not marked stored either, and the server holds neither root nor children.
    EXPECT_FALSE(static_cast<GxDDO*>(static_cast<gxDataObjectBase*>(kids->elementAt(0).value()))->isStored());
    EXPECT_EQ(countOf(ds.get(), "/QELconfig[@QELkey LIKE \"%\"]"), 0) << "call " << n;
    EXPECT_EQ(countOf(ds.get(), "/*[@QELvalue LIKE \"%\"]"), 0) << "call " << n;
    ASSERT_LT(n, 200) << "add never succeeded";
  }
  // More than five rounds failed, so the add ran through several statements and each of them was
  // rolled back.
  EXPECT_GT(failures, 5);

  GxString pid;
  {
    // Exactly one root exists: the one from the round in which add succeeded.
    GxAny r = ds->query("/QELconfig[@QELkey=\"K\"]", 7, nullptr);
    std::unique_ptr<gxCollection> c(static_cast<gxCollection*>(r));
    ASSERT_EQ(c->count(), 1);
    pid = static_cast<GxDDO*>(static_cast<gxDataObjectBase*>(c->elementAt(0).value()))->getPidString();
  }
  failures = 0;
  // Each round reloads the item, changes its key, drops its first child and adds a new one, then
  // fails the n-th statement of the update.
  for (long n = 1;; ++n) {
    std::unique_ptr<GxDDO> item(ds->createDDOFromPid(pid));
    item->setData(item->dataId("QELkey"), GxAny("K2"));
    gxCollection* kids = item->getData(item->dataId("QELvalue"));
    delete static_cast<gxDataObjectBase*>(kids->elementAt(0).value());
    GxDDO* extra = ds->createChildDDO("QELconfig", "QELvalue");
    extra->setData(extra->dataId("QELvalue"), GxAny("new"));
    kids->addElement(GxAny(static_cast<gxDataObjectBase*>(extra)));
    short id = exceptionIdFailingStatement(n, [&] { item->update(); });
    if (id == 0) break;
    ++failures;
    ASSERT_EQ(id, GX_EXC_STORAGE) << "call " << n;
    EXPECT_FALSE(extra->isStored()) << "call " << n;
    // The server still holds the three original children, v0 included, and no "new" child.
    EXPECT_EQ(countOf(ds.get(), "/QELconfig[@QELkey=\"K\"]/QELvalue"), 3) << "call " << n;
    EXPECT_EQ(countOf(ds.get(), "/*[@QELvalue=\"v0\"]"), 1) << "call " << n;
    EXPECT_EQ(countOf(ds.get(), "/*[@QELvalue=\"new\"]"), 0) << "call " << n;
    // The object's version was not advanced: writing it again works.
    item->update();
    ASSERT_EQ(countOf(ds.get(), "/QELconfig[@QELkey=\"K2\"]"), 1) << "call " << n;
    // Put the server back as it was for the next round.
    std::unique_ptr<GxDDO> reset(configWithChildrenAndPart(ds.get(), "K"));
    // The updated item is deleted and a fresh K root stored, so the next round starts from three
    // children again under a new identifier.
    item->del();
    reset->add();
    pid = reset->getPidString();
    ASSERT_LT(n, 200) << "update never succeeded";
  }
  EXPECT_GT(failures, 5);
  // After the successful update the root has 3 - 1 + 1 = 3 children, one of them "new".
  EXPECT_EQ(countOf(ds.get(), "/QELconfig[@QELkey=\"K2\"]/QELvalue"), 3);
  EXPECT_EQ(countOf(ds.get(), "/*[@QELvalue=\"new\"]"), 1);
}

}  // namespace
