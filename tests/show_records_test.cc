// The record display end to end: TaVNshowRecords hands the working user's
// identity to QEL_ShowHtml, which logs on to the real records server as the
// host, writes the page to the user's private folder and opens it with the
// desktop's opener (recorded here instead of started).
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hlnclient/HLNinterfaces.h"
#include "hostapp/host_commands.h"
#include "platform/qelgui/QELGui.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "platform/xml/QELXml.h"
#include "shared/env/env.h"
#include "shared/wire/list_builder.h"
#include "tests/testing/qel_system_test.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// TMPDIR points at a folder of the test; the desktop's opener is recorded.
class DesktopRecorder : public qel::SettingsOverlay {
 public:
  // The overlay starts from the current environment. TMPDIR is set before the overlay is handed to
  // scope_, so the override is already in place from the moment it is in scope. It stays in scope
  // until the recorder is destroyed.
  explicit DesktopRecorder(const std::string& tmp) : SettingsOverlay(qel::Env::Current()) {
    set("TMPDIR", tmp);
    scope_.emplace(this);
  }
  // Instead of starting a program, it records the path and returns openResult. A test can set
  // openResult to a nonzero value, such as ENOENT, to make the opener fail.
  int openWithDesktop(const std::string& path) override {
    opened.push_back(path);
    return openResult;
  }
  // Every path handed to the opener, in call order. Tests count its entries to see how many pages
  // were opened.
  std::vector<std::string> opened;
  int openResult = 0;

 private:
  // It is optional so that it is emplaced only after set() has run. It ends with the recorder,
  // when TearDown resets desktop_.
  std::optional<qel::ScopedEnv> scope_;
};

// Streams the whole file through rdbuf into a string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string textAt(const IXMLDOMDocument2Ptr& doc, const std::string& xpath) {
  pugi::xpath_node n = doc->select_node(xpath.c_str());
  if (n.attribute()) return n.attribute().value();
  return n ? nodeText(n.node()) : std::string("<none>");
}

class ShowRecordsE2e : public QelSystemTest {
 protected:
  // The whole suite shares one system on the queries.xml seed. The record ids expected below are
  // read from that seed.
  static void SetUpTestSuite() { startSystem("queries.xml"); }

  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, which is why it is given pattern's writable
    // buffer.
    std::string pattern = qel::Env::Current()->tempDir() + "/qelgui-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    tmp_ = pattern;
    desktop_ = std::make_unique<DesktopRecorder>(tmp_);
  }
  void TearDown() override {
    // The recorder goes first so the overlay is out of scope before its folder is deleted. Removal
    // errors are ignored. The base TearDown then stores the configuration again, so a test's
    // changed passwords do not leak into the next test.
    desktop_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(tmp_, ignored);
    QelSystemTest::TearDown();
  }

  // The per-user page folder the tests expect QEL_ShowHtml to use. For example, with euid 1000 it
  // is tmp_ + "/qelgui-1000".
  std::string folder() const { return tmp_ + "/qelgui-" + std::to_string(geteuid()); }

  // Shows `ids` as alice; returns the one page opened, parsed.
  IXMLDOMDocument2Ptr showAsAlice(std::vector<long> ids, std::string* text = nullptr) {
    auto ds = sys().connect("alice", QelTestSystem::kAlicePw);
    long none = 0;  // a valid pointer also when there are no ids
    // The call must answer 0. An empty list is still passed a valid pointer, &none.
    EXPECT_EQ(TaVNshowRecords(ds.get(), static_cast<int>(ids.size()), ids.empty() ? &none : ids.data()), 0);
    EXPECT_EQ(desktop_->opened.size(), 1u);
    IXMLDOMDocument2Ptr doc;
    // Returning a null document lets the caller's ASSERT_TRUE(doc) stop the test when the opener
    // was not called exactly once.
    if (desktop_->opened.size() != 1) return doc;
    const std::string page = readFile(desktop_->opened[0]);
    if (text != nullptr) *text = page;
    // The page must parse as XML. On failure, its text is printed.
    EXPECT_TRUE(loadXMLstring(doc, _bstr_t(page))) << page;
    return doc;
  }

  std::string tmp_;
  std::unique_ptr<DesktopRecorder> desktop_;
};

TEST_F(ShowRecordsE2e, PageShowsRecordsWithAndWithoutRelations) {
  std::string text;
  // 999 is an id the seed lacks, and 203 is repeated. Five sections are expected: the repeat is
  // dropped and the first-seen order is kept.
  IXMLDOMDocument2Ptr doc = showAsAlice({203, 211, 221, 261, 999, 203}, &text);
  ASSERT_TRUE(doc);
  // Each record once, in the order given.
  EXPECT_EQ(doc->select_nodes("//section").size(), 5u);
  EXPECT_EQ(textAt(doc, "//section[1]/@id"), "r203");
  EXPECT_EQ(textAt(doc, "//section[@id='r203']/h2"), "Record 203 version-3");
  EXPECT_EQ(textAt(doc, "//section[@id='r203']//tr[th='Location']/td"), "Hollin file plan / Correspondence");
  EXPECT_EQ(textAt(doc, "//section[@id='r203']//tr[th='Record type']/td"), "Document");
  EXPECT_EQ(textAt(doc, "//section[@id='r203']//table[@class='attributes']/tr[th='Record key (system)']/td"),
            "QELLIB::@%@::version-3");
  // The version chain of 203 lists 201 and 202 first, then 203 marked as the current record.
  EXPECT_EQ(textAt(doc, "//section[@id='r203']//ol[@class='versions']/li[1]"), "201 version-1");
  EXPECT_EQ(textAt(doc, "//section[@id='r203']//ol[@class='versions']/li[2]"), "202 version-2");
  EXPECT_EQ(textAt(doc, "//section[@id='r203']//ol[@class='versions']/li[3]"), "203 version-3 (this record)");
  EXPECT_EQ(textAt(doc, "//section[@id='r211']//ul[@class='superseded-by']/li"), "212 superseder-a");
  EXPECT_EQ(textAt(doc, "//section[@id='r221']//ul[@class='supporting']/li[1]"), "222 support-a");
  EXPECT_EQ(textAt(doc, "//section[@id='r221']//ul[@class='supporting']/li[2]"), "223 support-b");
  // Record 261 has no relations, so each of the three relation slots gives its fixed "none"
  // sentence.
  EXPECT_EQ(textAt(doc, "//section[@id='r261']//dl/dd[1]"), "This is the only version.");
  EXPECT_EQ(textAt(doc, "//section[@id='r261']//dl/dd[2]"), "Not superseded.");
  EXPECT_EQ(textAt(doc, "//section[@id='r261']//dl/dd[3]"), "No supporting records.");
  // An unreadable id gets its own section with the server's error, rather than failing the whole
  // page.
  EXPECT_EQ(textAt(doc, "//section[@id='r999']/p"),
            "This record could not be read. unknown file-plan component id 999");
  // No secret and no identity material in the page.
  EXPECT_THAT(text, Not(HasSubstr(QelTestSystem::kHostPW)));
  // Neither the host password nor the group attribute name may appear in the written page.
  EXPECT_THAT(text, Not(HasSubstr("XtGrpID")));

  // 0600 in a 0700 folder of the user.
  struct stat page, dir;
  // stat follows links for the page. lstat on the folder ensures a symlink cannot pass as the
  // directory.
  ASSERT_EQ(stat(desktop_->opened[0].c_str(), &page), 0);
  ASSERT_EQ(lstat(folder().c_str(), &dir), 0);
  EXPECT_EQ(page.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  // rfind at position 0 is a prefix test: the page path must start with folder() + "/records-".
  EXPECT_EQ(desktop_->opened[0].rfind(folder() + "/records-", 0), 0u) << desktop_->opened[0];
}

TEST_F(ShowRecordsE2e, HostileTitleFromTheServerStaysText) {
  // The title mixes a closing tag, a script element, an ampersand, quotes and a CDATA terminator.
  // It must come back unchanged as text.
  const std::string title = "</h2><script>alert('x')</script> & \"more\" ]]>";
  long id = 0;
  {
    // Logs on directly as administrator to add the record. The scope ends this session before the
    // display runs.
    HLNinterfaces hln;
    hln.initialize(CString(sys().recordsServer().url()));
    hln.integrationLogin(_bstr_t("administrator"), _bstr_t(QelTestSystem::kZulPwd), _bstr_t(QelTestSystem::kZulDB),
                         _bstr_t(""), _bstr_t("en"));
    hollin_wire::ListBuilder attrs;
    attrs.column("FlPlnCmpntTtl", title);
    attrs.column("DocAuthor", title);
    attrs.column("XtRecID", "QELLIB::@%@::hostile");
    attrs.column("RecHsID", "1");
    id = hln.addFilePlanComponent(20, _bstr_t(attrs.str()), 102);
    hln.logout();
  }
  std::string text;
  IXMLDOMDocument2Ptr doc = showAsAlice({id}, &text);
  ASSERT_TRUE(doc);
  // No script element in the parsed page shows the title was escaped, not inserted as markup.
  EXPECT_EQ(doc->select_nodes("//script").size(), 0u);
  EXPECT_EQ(textAt(doc, "//section/h2"), "Record " + std::to_string(id) + " " + title);
  EXPECT_EQ(textAt(doc, "//section//table[@class='attributes']/tr[th='Author']/td"), title);
  EXPECT_EQ(textAt(doc, "//section//tr[th='Location']/td"), "Hollin file plan / Projects");
}

// A count of 0 is still handed on: the page says there is nothing to show.
TEST_F(ShowRecordsE2e, NoRecordsStillShowsAPage) {
  IXMLDOMDocument2Ptr doc = showAsAlice({});
  ASSERT_TRUE(doc);
  EXPECT_EQ(textAt(doc, "/html/body/p"), "No records were given.");
}

TEST_F(ShowRecordsE2e, FailuresOfTheCallAndOfTheDisplay) {
  auto ds = sys().connect("alice", QelTestSystem::kAlicePw);
  long id = 203;
  {
    TraceCapture cap;
    // Both a negative count and a null id array are refused with -1. Nothing is traced under
    // QELUtilities, so the display was not attempted.
    EXPECT_EQ(TaVNshowRecords(ds.get(), -1, &id), -1);
    EXPECT_EQ(TaVNshowRecords(ds.get(), 1, nullptr), -1);
    EXPECT_THAT(cap.lines("QELUtilities"), IsEmpty());
  }
  // The display's failure is traced and the call still answers 0.
  TaVNcfgInfo_t wrong = sys().config();
  // A wrong host password makes QEL_ShowHtml fail with rc=2. That failure is traced at level 1
  // while the call still answers 0.
  wrong.HostPW = "not-the-host-pw";
  sys().storeConfig(wrong);
  {
    TraceCapture cap;
    EXPECT_EQ(TaVNshowRecords(ds.get(), 1, &id), 0);
    EXPECT_THAT(cap.lines("QELUtilities", "TaVNshowRecords"),
                ElementsAre(TraceLine{1, "QELUtilities", "TaVNshowRecords", "QEL_ShowHtml failed, rc=2"}));
  }
  EXPECT_THAT(desktop_->opened, IsEmpty());
  // Stores the fixture's configuration again before the direct QEL_ShowHtml calls below.
  sys().restoreConfig();

  // The opener cannot start.
  desktop_->openResult = ENOENT;
  // With count 0 a page is still written. The opener's ENOENT then turns into
  // kQELShowHtmlOpenFailed.
  EXPECT_EQ(QEL_ShowHtml(sys().config().ZulURL.c_str(), 0, &id, "", "", "", "", "QELLIB", "en"),
            kQELShowHtmlOpenFailed);
  desktop_->openResult = 0;
  // A null URL or a null id array gives kQELShowHtmlInvalidInput even when the count is 1.
  EXPECT_EQ(QEL_ShowHtml(nullptr, 1, &id, "", "", "", "", "QELLIB", "en"), kQELShowHtmlInvalidInput);
  EXPECT_EQ(QEL_ShowHtml("http://127.0.0.1:1/", 1, nullptr, "", "", "", "", "QELLIB", "en"),
            kQELShowHtmlInvalidInput);
}

// Without "qeladmin" the user's groups are unknown; the records are shown
// through the host identity all the same.
TEST_F(ShowRecordsE2e, GoesOnWithoutGroupsWhenQeladminCannotLogOn) {
  TaVNcfgInfo_t wrong = sys().config();
  wrong.QELPwd = "not-the-qeladmin-pw";
  sys().storeConfig(wrong);
  TraceCapture cap;
  IXMLDOMDocument2Ptr doc = showAsAlice({203});
  ASSERT_TRUE(doc);
  EXPECT_EQ(textAt(doc, "//section/h2"), "Record 203 version-3");
  ASSERT_THAT(cap.lines("QELUtilities", "TaVNshowRecords"), Not(IsEmpty()));
  // ASSERT_THAT above guarantees that element [0] exists. The first traced line carries the
  // qeladmin logon failure.
  EXPECT_THAT(cap.lines("QELUtilities", "TaVNshowRecords")[0].text, HasSubstr("Unable to logon as qeladmin: "));
}

// A page folder that others could read or replace is never used.
TEST_F(ShowRecordsE2e, RefusesAFolderThatIsNotPrivate) {
  long id = 203;
  const std::string url = sys().config().ZulURL.c_str();
  // chmod after mkdir sets exactly 0755, whatever the umask removed. A folder others can read is
  // refused with kQELShowHtmlPageFailed.
  ASSERT_EQ(mkdir(folder().c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder().c_str(), 0755), 0);
  EXPECT_EQ(QEL_ShowHtml(url.c_str(), 0, &id, "", "", "", "", "QELLIB", "en"), kQELShowHtmlPageFailed);
  ASSERT_EQ(rmdir(folder().c_str()), 0);
  ASSERT_EQ(mkdir((tmp_ + "/elsewhere").c_str(), 0700), 0);
  // Even a link to a private 0700 folder is refused, because the page folder itself must not be a
  // link.
  ASSERT_EQ(symlink((tmp_ + "/elsewhere").c_str(), folder().c_str()), 0);
  EXPECT_EQ(QEL_ShowHtml(url.c_str(), 0, &id, "", "", "", "", "QELLIB", "en"), kQELShowHtmlPageFailed);
  EXPECT_THAT(desktop_->opened, IsEmpty());
  ASSERT_EQ(unlink(folder().c_str()), 0);
  // Once the link is gone, QEL_ShowHtml creates the folder itself and shows the page.
  EXPECT_EQ(QEL_ShowHtml(url.c_str(), 0, &id, "", "", "", "", "QELLIB", "en"), kQELShowHtmlShown);
  EXPECT_EQ(desktop_->opened.size(), 1u);
}

// qelhost show-records: the page as a host opens it, its path printed.
TEST_F(ShowRecordsE2e, QelhostShowRecordsPrintsThePage) {
  // The password is fed on standard input, ended by a line feed.
  std::istringstream in(std::string(QelTestSystem::kAlicePw) + "\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunQelhost({"show-records", QelTestSystem::kLibSer, "alice", "203", "211"}, in, out, err), 0) << err.str();
  ASSERT_EQ(desktop_->opened.size(), 1u);
  EXPECT_EQ(out.str(), "page " + desktop_->opened[0] + "\n");
  IXMLDOMDocument2Ptr doc;
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t(readFile(desktop_->opened[0]))));
  EXPECT_EQ(doc->select_nodes("//section").size(), 2u);

  TaVNcfgInfo_t wrong = sys().config();
  wrong.HostPW = "not-the-host-pw";
  sys().storeConfig(wrong);
  std::istringstream again(std::string(QelTestSystem::kAlicePw) + "\n");
  std::ostringstream out2, err2;
  // A wrong host password makes qelhost exit with 1 and explain on standard error. The opened
  // count stays at 1, so no new page was opened.
  EXPECT_EQ(RunQelhost({"show-records", QelTestSystem::kLibSer, "alice", "203"}, again, out2, err2), 1);
  EXPECT_THAT(err2.str(), HasSubstr("qelhost: the record display failed (check the records server's URL ZulURL"));
  EXPECT_EQ(desktop_->opened.size(), 1u);
}

}  // namespace
