// The record profile dialog (ZuL_ShowFPCProfile) driven by scripts against
// the real records server on the queries seed, as automation would answer
// it: each outcome, the profile callback, type changes, links and the
// folder tree under the user's permissions.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "hlnclient/HLNinterfaces.h"
#include "hostapp/host_commands.h"
#include "platform/qelgui/QELGui.h"
#include "platform/qelgui/internal/profile_dialog.h"
#include "platform/ui/qelui.h"
#include "shared/env/env.h"
#include "shared/wire/list_reader.h"
#include "tests/testing/qel_system_test.h"

namespace {

using namespace qelgui;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The module name under which the scripts expect the profile dialog.
constexpr const char* kModule = "QELGui";

// The profile callback of a test: what it was handed, and what it answers.
struct CallbackScript {
  // Appended before the answer runs, so its size is the number of calls so far, including the
  // current one.
  std::vector<std::string> seen;  // the attribute documents handed in
  std::function<long(_bstr_t&)> answer;
};
// The callback is a plain function pointer with no context, so it reaches the test's script
// through this global; `run` sets it and TearDown clears it.
CallbackScript* g_callback = nullptr;

// The host name given to ZuL_ShowFPCProfile must reach the callback unchanged; without an `answer`
// it replies 0.
long WINAPI profileCallback(const char* host, HLNinterfaces* facade, _bstr_t& doc) {
  EXPECT_STREQ(host, "records.example");
  EXPECT_NE(facade, nullptr);
  g_callback->seen.push_back(doc.str());
  return g_callback->answer ? g_callback->answer(doc) : 0;
}

// Sets `column` in an attribute document.
std::string withValue(const std::string& doc, const std::string& column, const std::string& value) {
  const std::string open = "<Item FlPlnCmpntAttrDefColNm=\"" + column + "\"";
  size_t at = doc.find(open);
  if (at == std::string::npos) return doc;
  size_t end = doc.find('>', at);
  std::string out = doc.substr(0, at) + open + ">" + value + "</Item>";
  // A self-closing `<Item .../>` ends at its '>'; otherwise everything up to and including
  // "</Item>" (7 characters) is dropped. For example, `<Item FlPlnCmpntAttrDefColNm="RecHsID"/>`
  // with "1" becomes `<Item FlPlnCmpntAttrDefColNm="RecHsID">1</Item>`.
  if (doc[end - 1] == '/') return out + doc.substr(end + 1);
  return out + doc.substr(doc.find("</Item>", end) + 7);
}

// The values of an attribute document by column, in document order.
std::vector<std::pair<std::string, std::string>> entries(const std::string& doc) {
  hollin_wire::ListReader r;
  EXPECT_TRUE(r.load(doc)) << doc;
  std::vector<std::pair<std::string, std::string>> out;
  // An item without a column name is listed as "?", so a malformed document still shows in a
  // failure message.
  for (const auto& e : r.items()) out.emplace_back(e.attr("FlPlnCmpntAttrDefColNm").value_or("?"), e.text());
  return out;
}

// The starting values are ones the dialog would not produce (rc -99, parent -1, "untouched"
// texts), so a test can tell which out-values it actually wrote.
struct Outcome {
  long rc = -99;
  long type = 0;
  long parent = -1;
  _bstr_t attributes = _bstr_t("untouched");
  _bstr_t links = _bstr_t("untouched");
};

class ProfileDialogE2e : public QelSystemTest {
 protected:
  // The whole suite shares one system started from the queries seed.
  static void SetUpTestSuite() { startSystem("queries.xml"); }

  // Exceptions from logging out the direct account are swallowed, since a test may already have
  // ended that session.
  void TearDown() override {
    if (session_.m_pHLN != nullptr) TaVNlogoff(session_);
    if (direct_) {
      try {
        direct_->logout();
      } catch (...) {
      }
      direct_.reset();
    }
    g_callback = nullptr;
    QelSystemTest::TearDown();
  }

  // The working user's session facade, as TaVNdeclare hands it over.
  HLNinterfaces* logOn(const std::string& user, const std::string& password) {
    // `session_` keeps the logon; the store connection `ds` is dropped on return while the facade
    // in `session_` stays in use.
    auto ds = sys().connect(user, password);
    EXPECT_EQ(TaVNlogon(ds.get(), session_), 0);
    return session_.m_pHLN;
  }

  // A records-server account's own login (the clerk has a default folder).
  HLNinterfaces* logOnAccount(const std::string& user, const std::string& password) {
    // A facade owned by the test and logged into the records server directly, outside any store
    // session, so the account's own settings such as its default folder apply.
    direct_ = std::make_unique<HLNinterfaces>();
    direct_->initialize(CString(sys().recordsServer().url()));
    direct_->integrationLogin(_bstr_t(user), _bstr_t(password), _bstr_t(QelTestSystem::kZulDB), _bstr_t(""),
                              _bstr_t("en"));
    return direct_.get();
  }

  // Runs the dialog with `script` answering it, optionally with the
  // placement rules on. Fails the test when the script did not run as written.
  Outcome run(HLNinterfaces* hln, qelui::ScriptBackend& script, long proposed, CallbackScript* callback,
              bool filter = false) {
    // QELFILTER is set to "1" or cleared, and QELLANG fixed to English, only for this call; the
    // overlay, backend and callback all end with it.
    qel::SettingsOverlay settings(qel::Env::Current());
    settings.set("QELFILTER", filter ? std::optional<std::string>("1") : std::nullopt);
    settings.set("QELLANG", std::string("en"));
    qel::ScopedEnv scope(&settings);
    qelui::ScopedBackend backend(&script);
    g_callback = callback;
    Outcome o;
    o.type = proposed;
    // The proposed type goes in through `o.type`, which the dialog overwrites with the chosen one;
    // the callback is passed only when the test gave one.
    o.rc = ZuL_ShowFPCProfile("records.example", hln, nullptr, callback ? profileCallback : nullptr, 0, 0, &o.type,
                              &o.parent, o.attributes, o.links);
    // finish() lists the script steps that did not play; the transcript shows what did.
    EXPECT_THAT(script.finish(), IsEmpty()) << ::testing::PrintToString(script.transcript());
    return o;
  }

  QELsession session_;
  std::unique_ptr<HLNinterfaces> direct_;
};

// Completed with each link kind: the documents the dialog hands back are
// what the records server takes for a new record and its links.
TEST_F(ProfileDialogE2e, CompletedWithEachLinkKind) {
  // Each row pairs a link kind with the view id it must produce in the links document and the text
  // the links list shows.
  const struct {
    const char* kind;
    long view;
    long target;
    const char* shown;
  } rows[] = {
      {"Is a new version of", 3, 261, "Is a new version of 261 free-a"},
      {"Supersedes", 2, 262, "Supersedes 262 free-b"},
      {"Is supported by", 4, 252, "Is supported by 252 link-target"},
  };
  HLNinterfaces* hln = logOn("carol", QelTestSystem::kCarolPw);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    // The callback completes the system columns, as the integration's does.
    CallbackScript cb;
    // Filling the system columns and answering 0 makes the dialog show them, which is why field 1
    // shows the record key below.
    cb.answer = [](_bstr_t& doc) {
      doc = _bstr_t(withValue(withValue(doc.str(), "XtRecID", "QELLIB::@%@::P1"), "RecHsID", "1"));
      return 0L;
    };
    qelui::ScriptBackend script;
    // With type 20 proposed, "Document" is preselected; only the top folder is listed, and Up is
    // disabled there until a double-click opens it.
    script.dialog(kModule, kProfileDialogId)
        .expectTitle("Record profile - records.example")
        .expectSelection(kType, "Document")
        .expectItems(kFolders, {"Hollin file plan"})
        .expectText(kLocation, "(no folder chosen)")
        .expectEnabled(kUp, false)
        .doubleClick(kFolders, "Hollin file plan")
        .select(kFolders, "Correspondence")
        .expectText(kLocation, "Hollin file plan / Correspondence")
        .expectText(kFieldLabel + 1, "Record key")
        .expectText(kField + 1, "QELLIB::@%@::P1")
        .type(kField + 0, "Minutes of <the> meeting")
        .select(kView, row.kind)
        .type(kTarget, std::to_string(row.target))
        .click(kAdd)
        .expectItems(kLinks, {row.shown})
        .expectText(kTarget, "")
        .click(IDOK);
    // 20 proposes "Document"; the callback is passed, so it runs when the dialog opens.
    Outcome o = run(hln, script, 20, &cb);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.type, 20);
    EXPECT_EQ(o.parent, 101);
    EXPECT_THAT(entries(o.attributes.str()),
                ElementsAre(std::make_pair("FlPlnCmpntTtl", "Minutes of <the> meeting"),
                            std::make_pair("XtRecID", "QELLIB::@%@::P1"), std::make_pair("RecHsID", "1"),
                            std::make_pair("DocAuthor", ""), std::make_pair("DocDate", ""),
                            std::make_pair("DocMimeType", "")));
    // The kind's view id ends up in the links document; "Supersedes", for example, gives
    // FlPlnViewID="2".
    EXPECT_EQ(o.links.str(), "<List><Item FlPlnViewID=\"" + std::to_string(row.view) + "\" FlPlnCmpntID=\"" +
                                 std::to_string(row.target) + "\"/></List>");
    // Filing with exactly the returned type, attributes, parent and links shows the server accepts
    // them; the stored name equals the typed title, angle brackets included.
    const long id = hln->addFilePlanComponent(o.type, o.attributes, o.parent);
    EXPECT_GT(id, 0);
    hln->addTarget(id, o.links);
    EXPECT_EQ(CString(hln->getFilePlanComponentField(id, _bstr_t("FlPlnCmpntNm"), false)).str(),
              "Minutes of <the> meeting");
  }
}

TEST_F(ProfileDialogE2e, CompletedWithoutLinksGivesAnEmptyList) {
  HLNinterfaces* hln = logOn("alice", QelTestSystem::kAlicePw);
  qelui::ScriptBackend script;
  script.dialog(kModule, kProfileDialogId)
      .select(kFolders, "Hollin file plan")
      .expectText(kLocation, "Hollin file plan")
      .expectItems(kLinks, {})
      .enter();
  // 0 proposes no type, so the dialog picks the first one, 20. Enter accepts like OK.
  Outcome o = run(hln, script, 0, nullptr);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.type, 20) << "the first record type when none is proposed";
  EXPECT_EQ(o.parent, 100);
  EXPECT_EQ(o.links.str(), "<List/>");
}

// Cancelled in any way a user (or nobody) has: 1, and nothing written.
TEST_F(ProfileDialogE2e, CancelledWritesNothing) {
  HLNinterfaces* hln = logOn("alice", QelTestSystem::kAlicePw);
  // Escape, Cancel and the close box each return 1 and leave every out-value as it was, the
  // proposed type included.
  for (int way = 0; way < 3; ++way) {
    qelui::ScriptBackend script;
    auto& d = script.dialog(kModule, kProfileDialogId).type(kField + 0, "never filed");
    if (way == 0) d.escape();
    if (way == 1) d.click(IDCANCEL);
    if (way == 2) d.closeBox();
    Outcome o = run(hln, script, 21, nullptr);
    EXPECT_EQ(o.rc, 1) << way;
    EXPECT_EQ(o.type, 21) << way;
    EXPECT_EQ(o.parent, -1) << way;
    EXPECT_EQ(o.attributes.str(), "untouched") << way;
    EXPECT_EQ(o.links.str(), "untouched") << way;
  }
  // With nobody at the screen the dialog is cancelled too.
  qel::SettingsOverlay none(qel::Env::Current());
  // With the "none" backend there is no one to answer, so the call returns 1 without a script.
  none.set("QELUI", std::string("none"));
  qel::ScopedEnv scope(&none);
  long type = 20, parent = -1;
  _bstr_t attrs("untouched"), links("untouched");
  EXPECT_EQ(ZuL_ShowFPCProfile(nullptr, hln, nullptr, nullptr, 0, 0, &type, &parent, attrs, links), 1);
  EXPECT_EQ(attrs.str(), "untouched");
}

TEST_F(ProfileDialogE2e, ServerFailureOrNoWayToAskFails) {
  HLNinterfaces* hln = logOn("alice", QelTestSystem::kAlicePw);
  long type = 20, parent = -1;
  _bstr_t attrs("untouched"), links("untouched");
  // No facade, no out-pointers.
  EXPECT_EQ(ZuL_ShowFPCProfile(nullptr, nullptr, nullptr, nullptr, 0, 0, &type, &parent, attrs, links), 2);
  EXPECT_EQ(ZuL_ShowFPCProfile(nullptr, hln, nullptr, nullptr, 0, 0, nullptr, &parent, attrs, links), 2);
  // A backend name that shows nothing.
  {
    qel::SettingsOverlay bogus(qel::Env::Current());
    bogus.set("QELUI", std::string("no-such-backend"));
    qel::ScopedEnv scope(&bogus);
    EXPECT_EQ(ZuL_ShowFPCProfile(nullptr, hln, nullptr, nullptr, 0, 0, &type, &parent, attrs, links), 2);
  }
  // The records server refuses the session: no dialog is shown.
  hln->logout();
  qelui::ScriptBackend script;
  Outcome o = run(hln, script, 20, nullptr);
  EXPECT_EQ(o.rc, 2);
  EXPECT_EQ(o.attributes.str(), "untouched");
  EXPECT_THAT(script.transcript(), IsEmpty());
  // These locals were used only by the failed calls above; they must still hold their starting
  // values.
  EXPECT_EQ(type, 20);
  EXPECT_EQ(parent, -1);
  EXPECT_EQ(attrs.str(), "untouched");
}

// The callback's answer refreshes the fields when it is 0; with 1 its
// changes are dropped and the user is told to complete the attributes.
TEST_F(ProfileDialogE2e, CallbackAnsweringOneLeavesTheFields) {
  HLNinterfaces* hln = logOn("alice", QelTestSystem::kAlicePw);
  CallbackScript cb;
  cb.answer = [](_bstr_t& doc) {
    doc = _bstr_t(withValue(doc.str(), "DocAuthor", "from the items"));
    return 1L;
  };
  qelui::ScriptBackend script;
  script.dialog(kModule, kProfileDialogId)
      .expectText(kField + 3, "")
      .expectText(kStatus, "The attributes could not be filled in from the items; please complete them.")
      .type(kField + 3, "typed by hand")
      .select(kFolders, "Hollin file plan")
      .enter();
  Outcome o = run(hln, script, 20, &cb);
  ASSERT_EQ(o.rc, 0);
  // One call, made when the dialog opened.
  ASSERT_EQ(cb.seen.size(), 1u);
  EXPECT_EQ(entries(o.attributes.str())[3], std::make_pair(std::string("DocAuthor"), std::string("typed by hand")));

  // The same edit answered with 0 is shown in the field and clears the status line.
  CallbackScript filled;
  filled.answer = [](_bstr_t& doc) {
    doc = _bstr_t(withValue(doc.str(), "DocAuthor", "from the items"));
    return 0L;
  };
  qelui::ScriptBackend again;
  again.dialog(kModule, kProfileDialogId).expectText(kField + 3, "from the items").expectText(kStatus, "").escape();
  EXPECT_EQ(run(hln, again, 20, &filled).rc, 1);
}

// Choosing another type shows its columns, keeps what was typed in columns
// of the same name, and asks the callback again.
TEST_F(ProfileDialogE2e, TypeChangeRefreshesTheFields) {
  HLNinterfaces* hln = logOn("alice", QelTestSystem::kAlicePw);
  CallbackScript cb;
  // `seen` already holds the current document when this runs, so only the call after the type
  // change, the second one, fills EmlFrom.
  cb.answer = [&](_bstr_t& doc) {
    if (cb.seen.size() == 2) doc = _bstr_t(withValue(doc.str(), "EmlFrom", "alice@example.org"));
    return 0L;
  };
  qelui::ScriptBackend script;
  // The title survives the type change because "E-mail" has a column of the same name; the typed
  // author is lost, and field 3 becomes "From", filled by the callback.
  script.dialog(kModule, kProfileDialogId)
      .expectText(kFieldLabel + 3, "Author")
      .type(kField + 0, "Kept across types")
      .type(kField + 3, "dropped: E-mail has no author")
      .select(kType, "E-mail")
      .expectText(kFieldLabel + 3, "From")
      .expectText(kFieldLabel + 4, "To")
      .expectText(kField + 0, "Kept across types")
      .expectText(kField + 3, "alice@example.org")
      .doubleClick(kFolders, "Hollin file plan")
      .select(kFolders, "Projects")
      .enter();
  Outcome o = run(hln, script, 20, &cb);
  ASSERT_EQ(o.rc, 0);
  // "E-mail" is type 21; "Projects" is folder 102.
  EXPECT_EQ(o.type, 21);
  EXPECT_EQ(o.parent, 102);
  ASSERT_EQ(cb.seen.size(), 2u);
  // The first call received the six "Document" columns.
  EXPECT_EQ(entries(cb.seen[0]).size(), 6u);
  EXPECT_EQ(entries(cb.seen[1])[0], std::make_pair(std::string("FlPlnCmpntTtl"), std::string("Kept across types")));
  EXPECT_THAT(entries(o.attributes.str()),
              ElementsAre(std::make_pair("FlPlnCmpntTtl", "Kept across types"), std::make_pair("XtRecID", ""),
                          std::make_pair("RecHsID", ""), std::make_pair("EmlFrom", "alice@example.org"),
                          std::make_pair("EmlTo", ""), std::make_pair("EmlSentDt", "")));
}

// With the placement rules on, a folder where the user may place the type
// nowhere at or below it is not offered; a user who may sees it.
TEST_F(ProfileDialogE2e, FolderTreeHonoursPermissions) {
  const struct {
    const char* user;
    const char* password;
    std::vector<std::string> folders;
  } rows[] = {
      {"alice", QelTestSystem::kAlicePw, {"Correspondence", "Projects"}},
      {"carol", QelTestSystem::kCarolPw, {"Correspondence", "Projects", "Restricted"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    HLNinterfaces* hln = logOn(row.user, row.password);
    qelui::ScriptBackend script;
    script.dialog(kModule, kProfileDialogId)
        .expectItems(kFolders, {"Hollin file plan"})
        .doubleClick(kFolders, "Hollin file plan")
        .expectItems(kFolders, row.folders)
        .expectEnabled(kUp, true)
        .click(kUp)
        .expectItems(kFolders, {"Hollin file plan"})
        .expectText(kLocation, "(no folder chosen)")
        .escape();
    // Run with the placement rules on; the escape returns 1.
    EXPECT_EQ(run(hln, script, 20, nullptr, true).rc, 1);
    TaVNlogoff(session_);
  }
}

// Without the placement rules every folder is listed, and OK still refuses
// a folder where the user may not file; the fields' types are checked too.
TEST_F(ProfileDialogE2e, OkChecksPlacementAndFieldsBeforeClosing) {
  // Enter is pressed five times. The first finds no folder chosen, the next two are refused for
  // dates ("yesterday", then the impossible 2024-02-30T25:00:00), the fourth, with leap-day
  // 2024-02-29, is refused for "Restricted", and the fifth, with "Projects", closes.
  HLNinterfaces* hln = logOn("alice", QelTestSystem::kAlicePw);
  qelui::ScriptBackend script;
  script.dialog(kModule, kProfileDialogId)
      .enter()
      .doubleClick(kFolders, "Hollin file plan")
      .expectItems(kFolders, {"Correspondence", "Projects", "Restricted"})
      .select(kFolders, "Restricted")
      .type(kField + 4, "yesterday")
      .enter()
      .type(kField + 4, "2024-02-30T25:00:00")
      .enter()
      .type(kField + 4, "2024-02-29")
      .enter()
      .select(kFolders, "Projects")
      .enter();
  // Message boxes are answered in the order they appear, separately from the dialog steps.
  script.box().expectBoxText("Please choose the folder for the record.").answer(IDOK);
  script.box().expectBoxText("\"Document date\" must be a date (YYYY-MM-DD).").answer(IDOK);
  script.box().expectBoxText("\"Document date\" must be a date (YYYY-MM-DD).").answer(IDOK);
  script.box()
      .expectBoxText("A Document may not be filed in \"Restricted\". Please choose another folder.")
      .expectFlags(MB_OK | MB_ICONWARNING)
      .answer(IDOK);
  Outcome o = run(hln, script, 20, nullptr);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.parent, 102);
  EXPECT_EQ(entries(o.attributes.str())[4], std::make_pair(std::string("DocDate"), std::string("2024-02-29")));
}

// Link targets are checked on the server when added, and again on OK
// against the type then chosen.
TEST_F(ProfileDialogE2e, LinkTargetsAreChecked) {
  HLNinterfaces* hln = logOn("alice", QelTestSystem::kAlicePw);
  qelui::ScriptBackend script;
  // All three link kinds are offered. Adding with an empty target, an unknown id, a folder id
  // (101) or a duplicate is refused as each is added. The version link is accepted with "Document"
  // and refused on OK once "E-mail" is chosen.
  script.dialog(kModule, kProfileDialogId)
      .expectItems(kView, {"Is a new version of", "Supersedes", "Is supported by"})
      .click(kAdd)
      .type(kTarget, "999")
      .click(kAdd)
      .type(kTarget, "101")
      .click(kAdd)
      .select(kView, "Is a new version of")
      .type(kTarget, "261")
      .click(kAdd)
      .type(kTarget, "261")
      .click(kAdd)
      .select(kView, "Is supported by")
      .type(kTarget, "262")
      .click(kAdd)
      .expectItems(kLinks, {"Is a new version of 261 free-a", "Is supported by 262 free-b"})
      // E-mail records may not be versions of documents.
      .select(kType, "E-mail")
      .select(kFolders, "Hollin file plan")
      .enter()
      .select(kLinks, "Is a new version of 261 free-a")
      .click(kRemove)
      .expectItems(kLinks, {"Is supported by 262 free-b"})
      .click(IDOK);
  script.box().expectBoxText("Please enter the id of the record to link to.").answer(IDOK);
  // The dialog's message is followed on its own line by the server's text.
  script.box()
      .expectBoxText("Record 999 is not known to the records server.\nunknown file-plan component id 999")
      .answer(IDOK);
  script.box().expectBoxText("101 is not a record.").answer(IDOK);
  script.box().expectBoxText("This link is in the list already.").answer(IDOK);
  script.box()
      .expectBoxText("\"Is a new version of\" does not allow a E-mail to be linked to record 261.")
      .answer(IDOK);
  Outcome o = run(hln, script, 20, nullptr);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.type, 21);
  // Only the "Is supported by" link (view 4) to 262 remains.
  EXPECT_EQ(o.links.str(), "<List><Item FlPlnViewID=\"4\" FlPlnCmpntID=\"262\"/></List>");
}

// The user's default folder is proposed.
TEST_F(ProfileDialogE2e, DefaultFolderIsProposed) {
  // The clerk's own login, which has a default folder.
  HLNinterfaces* hln = logOnAccount("clerk", "clerk-pw");
  qelui::ScriptBackend script;
  // The tree opens at the default folder's parent with the default folder selected, so Enter files
  // there without any choice.
  script.dialog(kModule, kProfileDialogId)
      .expectText(kLocation, "Hollin file plan / Correspondence")
      .expectItems(kFolders, {"Correspondence", "Projects", "Restricted"})
      .expectSelection(kFolders, "Correspondence")
      .enter();
  Outcome o = run(hln, script, 20, nullptr, true);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.parent, 101);
}

// qelhost profile: the dialog alone, proposing NXDocumentID, its result printed.
TEST_F(ProfileDialogE2e, QelhostProfileRunsTheDialogAlone) {
  // Each row pairs qelhost arguments with whether the script completes the dialog and the exact
  // report printed. A cancel still exits 0 and prints "cancelled".
  const struct {
    std::vector<std::string> args;
    bool complete;
    const char* out;
  } rows[] = {
      {{"profile", QelTestSystem::kLibSer, "alice"}, true,
       "record type 20\nfolder 100\nattributes <List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">Tried</Item>"
       "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\"></Item><Item FlPlnCmpntAttrDefColNm=\"RecHsID\"></Item>"
       "<Item FlPlnCmpntAttrDefColNm=\"DocAuthor\"></Item><Item FlPlnCmpntAttrDefColNm=\"DocDate\"></Item>"
       "<Item FlPlnCmpntAttrDefColNm=\"DocMimeType\"></Item></List>\nlinks <List/>\n"},
      {{"profile", QelTestSystem::kLibSer, "alice", "21"}, false, "cancelled\n"},
  };
  for (const auto& row : rows) {
    qelui::ScriptBackend script;
    auto& d = script.dialog(kModule, kProfileDialogId);
    if (row.complete) {
      // With no type argument, "Document" is proposed; the report shows type 20, folder 100 and
      // only the typed title filled in.
      d.expectSelection(kType, "Document").select(kFolders, "Hollin file plan").type(kField + 0, "Tried").enter();
    } else {
      d.expectSelection(kType, "E-mail").escape();
    }
    // qelhost reads alice's password from `in` and must then play this row's script through the
    // backend.
    qelui::ScopedBackend backend(&script);
    std::istringstream in(std::string(QelTestSystem::kAlicePw) + "\n");
    std::ostringstream out, err;
    EXPECT_EQ(RunQelhost(row.args, in, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), row.out);
    EXPECT_THAT(script.finish(), IsEmpty());
  }
  std::istringstream in("pw\n");
  std::ostringstream out, err;
  // A type argument that is not a number ends with exit code 2, with no script for any dialog.
  EXPECT_EQ(RunQelhost({"profile", QelTestSystem::kLibSer, "alice", "x"}, in, out, err), 2);
}

}  // namespace
