// The record profile: the record-key step, the profile callback over real
// items of an embedded content-management server, and the profile step's
// outcomes with a stand-in for the dialog.
#include "utilities/profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "platform/gx/gx_fault_injection.h"
#include "utilities/testing/fake_profile.h"
#include "utilities/testing/gx_test_server.h"

namespace {

using qelutil::ProfileOutcome;
using qelutil::recordKeyStep;
using qelutil::runProfileStep;
using qelutil_testing::FakeProfileDialog;
using ::testing::ElementsAre;
using ::testing::Pair;
using Entries = std::vector<std::pair<std::string, std::string>>;

// (column, text) of every entry of an attribute document, in order.
Entries entries(const _bstr_t& doc) {
  pugi::xml_document d;
  const char* text = static_cast<const char*>(doc);
  Entries out;
  if (!d.load_string(text ? text : "")) return {{"(not XML)", text ? text : "(null)"}};
  for (pugi::xml_node e : d.document_element().children())
    out.emplace_back(e.attribute("FlPlnCmpntAttrDefColNm").value(), e.text().get());
  return out;
}

std::string str(const _bstr_t& b) {
  const char* t = static_cast<const char*>(b);
  return t ? t : "(null)";
}

const char* kSystemOnly =
    "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/><Item FlPlnCmpntAttrDefColNm=\"RecHsID\"/></List>";

class ProfileTest : public ::testing::Test {
 protected:
  ProfileTest() : content("QELPROF") {
    // Attributes named like the records server's columns, and a child
    // component whose name is a column too (it must not be copied).
    GxItemTypeSpecDVX memo;
    memo.name = "Memo";
    memo.classification = 2;
    for (const char* a : {"FlPlnCmpntTtl", "DocAuthor", "Memo.eRecord", "Memo.eRecordID"})
      memo.attributes.push_back(GxAttrSpecDVX{a});
    memo.components.push_back(GxComponentSpecDVX{"DocDate", {GxAttrSpecDVX{"Note"}}});
    content.admin().defineItemType(memo);
    ds = content.connectAdmin();
    cfg.LibSer = "QELPROF";
    cfg.ZulHost = "records.example";
    cfg.HostID = 42;
  }

  // A stored Memo (null arguments: no value).
  GxDDO memo(const char* title, const char* author) {
    std::unique_ptr<GxDDO> d(ds->createDDO("Memo", 1));
    if (title) d->setData(d->dataId("FlPlnCmpntTtl"), GxAny(title));
    if (author) d->setData(d->dataId("DocAuthor"), GxAny(author));
    d->add();
    return *d;
  }
  GxDDO document(const char* title) {
    std::unique_ptr<GxDDO> d(ds->createDDO("QELDocument", 1));
    d->setData(d->dataId("Title"), GxAny(title));
    d->add();
    return *d;
  }

  // Publishes `items` as the running declaration's (what the profile step
  // does before the dialog) and calls the callback as the dialog would.
  long callback(std::vector<GxDDO>& items, _bstr_t& doc, TaVNHostCallback host = nullptr) {
    long result = -99;
    FakeProfileDialog dialog([&](FakeProfileDialog::Call&, ZuLProfileCallback cb, long&, long&,
                                 _bstr_t&, _bstr_t&) {
      result = cb("ignored", nullptr, doc);
      return 1L;
    });
    long type = 0, parent = 0;
    _bstr_t a, l;
    runProfileStep(static_cast<int>(items.size()), items.data(), &cfg, host, nullptr, type, parent, a, l);
    return result;
  }

  GxTestServer content;
  std::unique_ptr<GxDatastoreDVX> ds;
  TaVNcfgInfo_t cfg;
};

// ---------------------------------------------------------------------------
// Record-key step

TEST_F(ProfileTest, RecordKeyOfOneItemIsLibSerSeparatorAndItsIdentifier) {
  std::vector<GxDDO> items{memo("t", "a")};
  _bstr_t doc("<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">keep</Item>"
              "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\">old</Item>"
              "<Item FlPlnCmpntAttrDefColNm=\"RecHsID\"/></List>");
  ASSERT_EQ(0, recordKeyStep(doc, cfg, 1, items.data()));
  EXPECT_THAT(entries(doc),
              ElementsAre(Pair("FlPlnCmpntTtl", "keep"),
                          Pair("XtRecID", "QELPROF::@%@::" + std::string(items[0].getPidString().c_str())),
                          Pair("RecHsID", "42")));
}

TEST_F(ProfileTest, RecordKeyOfSeveralItemsNamesTheirSharedTypeOrStars) {
  std::vector<GxDDO> same{memo("a", nullptr), memo("b", nullptr), memo("c", nullptr)};
  _bstr_t doc(kSystemOnly);
  ASSERT_EQ(0, recordKeyStep(doc, cfg, 3, same.data()));
  EXPECT_THAT(entries(doc), ElementsAre(Pair("XtRecID", "QELPROF::@%@::::@%@::Memo"), Pair("RecHsID", "42")));

  // The odd one out in last place is still found.
  std::vector<GxDDO> mixed{memo("a", nullptr), memo("b", nullptr), document("c")};
  doc = kSystemOnly;
  ASSERT_EQ(0, recordKeyStep(doc, cfg, 3, mixed.data()));
  EXPECT_THAT(entries(doc), ElementsAre(Pair("XtRecID", "QELPROF::@%@::::@%@::***"), Pair("RecHsID", "42")));
}

TEST_F(ProfileTest, RecordKeyStepFailsWithoutTouchingTheDocument) {
  std::vector<GxDDO> items{memo("t", nullptr)};
  const struct {
    const char* why;
    const char* doc;
    int count;
  } rows[] = {
      {"no RecHsID entry", "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/></List>", 1},
      {"no XtRecID entry", "<List><Item FlPlnCmpntAttrDefColNm=\"RecHsID\"/></List>", 1},
      // Two entries of one system column do not make up for the other.
      {"XtRecID twice, no RecHsID",
       "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/><Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/></List>", 1},
      {"entries without a column", "<List><Item/><Item/></List>", 1},
      {"not XML", "<List>", 1},
      {"empty text", "", 1},
      {"no items", kSystemOnly, 0},
  };
  for (const auto& r : rows) {
    _bstr_t doc(r.doc);
    EXPECT_EQ(-1, recordKeyStep(doc, cfg, r.count, items.data())) << r.why;
    EXPECT_EQ(r.doc, str(doc)) << r.why;
  }
}

TEST_F(ProfileTest, RecordKeyStepFailsWhenTheItemCannotBeRead) {
  std::vector<GxDDO> items{memo("t", nullptr)};
  _bstr_t doc(kSystemOnly);
  GxFaultInjection fault(GxFaultOp::kGetPidString, 1);
  EXPECT_EQ(-1, recordKeyStep(doc, cfg, 1, items.data()));
  EXPECT_TRUE(fault.fired());
  EXPECT_EQ(kSystemOnly, str(doc));
}

// ---------------------------------------------------------------------------
// Profile callback

const char* kMemoTemplate =
    "<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">typed</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"DocAuthor\">typed</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"DocDate\">2024-01-01</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"flplncmpntttl\">other case</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">second of the name</Item>"
    "<Item>no column</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/><Item FlPlnCmpntAttrDefColNm=\"RecHsID\"/></List>";

TEST_F(ProfileTest, CallbackFillsEntriesFromTheItemsLowestNumberedItemWinning) {
  // Item 0 has no author (null), item 1 has one: the null of item 0 wins for
  // the author, its title for the title. The component DocDate is no
  // attribute; the case-different and the second same-named entries stay.
  std::vector<GxDDO> items{memo("first title", nullptr), memo("second title", "second author")};
  _bstr_t doc(kMemoTemplate);
  EXPECT_EQ(0, callback(items, doc));
  EXPECT_THAT(entries(doc),
              ElementsAre(Pair("FlPlnCmpntTtl", "first title"), Pair("DocAuthor", ""),
                          Pair("DocDate", "2024-01-01"), Pair("flplncmpntttl", "other case"),
                          Pair("FlPlnCmpntTtl", "second of the name"), Pair("", "no column"),
                          Pair("XtRecID", "QELPROF::@%@::::@%@::Memo"), Pair("RecHsID", "42")));
}

// Host callbacks: plain functions, as a host passes them.
int g_hostCalls = 0;
std::string g_hostSaw;
int WINAPI hostEditsAndKeeps(_bstr_t& doc) {
  ++g_hostCalls;
  g_hostSaw = str(doc);
  doc = "<List><Item FlPlnCmpntAttrDefColNm=\"DocAuthor\">host</Item>"
        "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/><Item FlPlnCmpntAttrDefColNm=\"RecHsID\"/></List>";
  return 0;
}
int WINAPI hostEditsAndDrops(_bstr_t& doc) {
  ++g_hostCalls;
  doc = "<List><Item FlPlnCmpntAttrDefColNm=\"DocAuthor\">dropped</Item></List>";
  return 1;
}
int WINAPI hostThrows(_bstr_t&) { throw std::runtime_error("host failed"); }

TEST_F(ProfileTest, HostCallbackSeesTheFilledDocumentAndItsChangesCountOnlyWithZero) {
  std::vector<GxDDO> items{memo("title", "author")};
  const std::string pidKey = "QELPROF::@%@::" + std::string(items[0].getPidString().c_str());

  g_hostCalls = 0;
  _bstr_t kept(kSystemOnly);
  EXPECT_EQ(0, callback(items, kept, &hostEditsAndKeeps));
  EXPECT_EQ(1, g_hostCalls);
  EXPECT_EQ(kSystemOnly, g_hostSaw) << "no column of the items in it, so nothing filled";
  EXPECT_THAT(entries(kept),
              ElementsAre(Pair("DocAuthor", "host"), Pair("XtRecID", pidKey), Pair("RecHsID", "42")));

  _bstr_t withoutHost(kMemoTemplate), dropped(kMemoTemplate);
  EXPECT_EQ(0, callback(items, withoutHost));
  EXPECT_EQ(0, callback(items, dropped, &hostEditsAndDrops));
  EXPECT_EQ(2, g_hostCalls);
  EXPECT_EQ(str(withoutHost), str(dropped)) << "exactly as filled from the items, plus the system attributes";

  // An exception never reaches the dialog: 1, and the document as it came.
  _bstr_t thrown(kMemoTemplate);
  EXPECT_EQ(1, callback(items, thrown, &hostThrows));
  EXPECT_EQ(kMemoTemplate, str(thrown));
}

TEST_F(ProfileTest, CallbackAnswersOneForDocumentsItCannotComplete) {
  std::vector<GxDDO> items{memo("title", "author")};
  // Not XML: unchanged. No system entries: filled, but 1.
  _bstr_t bad("not xml");
  EXPECT_EQ(1, callback(items, bad));
  EXPECT_EQ("not xml", str(bad));
  _bstr_t noSystem("<List><Item FlPlnCmpntAttrDefColNm=\"DocAuthor\"/></List>");
  EXPECT_EQ(1, callback(items, noSystem));
  EXPECT_THAT(entries(noSystem), ElementsAre(Pair("DocAuthor", "author")));
}

TEST_F(ProfileTest, CallbackSkipsADataItemThatCannotBeReadAndGoesOn) {
  std::vector<GxDDO> items{memo("title", "author")};
  for (long n = 1;; ++n) {
    _bstr_t doc(kMemoTemplate);
    GxFaultInjection fault(GxFaultOp::kAny, n, GxFaultInjection::kGxException);
    const long rc = callback(items, doc);
    if (!fault.fired()) break;
    // Whatever failed, the callback answers, and the document is XML.
    EXPECT_TRUE(rc == 0 || rc == 1) << n;
    EXPECT_NE("(not XML)", entries(doc).at(0).first) << n;
  }
}

// ---------------------------------------------------------------------------
// Profile step

TEST_F(ProfileTest, ProfileStepPassesTheDeclarationAndReadsTheOutcome) {
  std::vector<GxDDO> items{memo("title", "author")};
  HLNinterfaces* facade = reinterpret_cast<HLNinterfaces*>(0x1234);  // handed on, never used here
  FakeProfileDialog dialog(FakeProfileDialog::completing(21, 101, kMemoTemplate, "<List/>"));
  long type = 20, parent = 0;
  _bstr_t attrs, links;
  EXPECT_EQ(ProfileOutcome::kCompleted,
            runProfileStep(1, items.data(), &cfg, nullptr, facade, type, parent, attrs, links));
  ASSERT_EQ(1u, dialog.calls().size());
  const auto& call = dialog.calls()[0];
  EXPECT_EQ("records.example", call.zulHost);
  EXPECT_EQ(facade, call.facade);
  EXPECT_EQ(nullptr, call.parent);
  EXPECT_EQ(0, call.reserved1);
  EXPECT_EQ(0, call.reserved2);
  EXPECT_EQ(20, call.proposedType);
  EXPECT_EQ(0, call.callbackResult);
  EXPECT_EQ(21, type);
  EXPECT_EQ(101, parent);
  EXPECT_EQ("<List/>", str(links));
  EXPECT_EQ(call.callbackDocument, str(attrs));

  const struct {
    const char* why;
    FakeProfileDialog::Handler handler;
    ProfileOutcome outcome;
  } rows[] = {
      {"cancelled", FakeProfileDialog::ending(1), ProfileOutcome::kCancelled},
      {"dialog error", FakeProfileDialog::ending(7), ProfileOutcome::kFailed},
      {"dialog error -1", FakeProfileDialog::ending(-1), ProfileOutcome::kFailed},
      // Completed without the callback, on a document lacking RecHsID: the
      // record-key step after the dialog fails.
      {"no RecHsID", FakeProfileDialog::completing(0, 101, "<List><Item FlPlnCmpntAttrDefColNm=\"XtRecID\"/></List>",
                                                   "", false),
       ProfileOutcome::kFailed},
      {"dialog throws",
       [](FakeProfileDialog::Call&, ZuLProfileCallback, long&, long&, _bstr_t&, _bstr_t&) -> long {
         throw std::runtime_error("dialog crashed");
       },
       ProfileOutcome::kFailed},
  };
  for (const auto& r : rows) {
    dialog.setHandler(r.handler);
    EXPECT_EQ(r.outcome, runProfileStep(1, items.data(), &cfg, nullptr, facade, type, parent, attrs, links))
        << r.why;
  }
  // Completed without the callback: the step writes the system attributes itself.
  dialog.setHandler(FakeProfileDialog::completing(0, 5, kSystemOnly, "", false));
  EXPECT_EQ(ProfileOutcome::kCompleted,
            runProfileStep(1, items.data(), &cfg, nullptr, facade, type, parent, attrs, links));
  EXPECT_EQ("42", entries(attrs).at(1).second);
}

// QELGui exports the dialog with C++ linkage; this is the symbol its
// library carries (nm -D libQELGui.so).
TEST(ProfileDialogExport, CxxNameIsTheMangledNameOfTheDialogsType) {
  EXPECT_EQ("_Z18ZuL_ShowFPCProfilePKcP13HLNinterfacesP6HWND__PFlS0_S2_R7_bstr_tEllPlS9_S6_S6_",
            qelutil::profileExportCxxName());
}

}  // namespace
