// The record display page as a document: well-formed XHTML whatever the
// texts hold, with the records' facts, fields and relations where a reader
// looks for them.
#include "platform/qelgui/internal/record_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/xml/QELXml.h"

namespace qelgui {
namespace {

// Parses with the strict loader (expat checks well-formedness); fails the
// test when the page is not well-formed.
IXMLDOMDocument2Ptr parse(const std::string& page) {
  // On failure the whole page is printed so the bad markup can be seen. EXPECT does not stop the
  // test, so callers that must not query a failed document assert on it themselves.
  IXMLDOMDocument2Ptr doc;
  EXPECT_TRUE(loadXMLstring(doc, _bstr_t(page))) << page;
  return doc;
}

std::string textAt(const IXMLDOMDocument2Ptr& doc, const char* xpath) {
  pugi::xpath_node n = doc->select_node(xpath);
  if (n.attribute()) return n.attribute().value();
  return n ? nodeText(n.node()) : std::string("<none>");
}

size_t countAt(const IXMLDOMDocument2Ptr& doc, const char* xpath) { return doc->select_nodes(xpath).size(); }

// A readable record built to exercise the attribute rules: one empty field (Author), one system
// field (Record key) placed between user fields, only itself as a version, and no supporting
// records.
RecordInfo plainRecord(long id, const std::string& name) {
  RecordInfo r;
  r.id = id;
  r.readable = true;
  r.name = name;
  r.definition = "Document";
  r.location = {"Hollin file plan", "Correspondence"};
  r.created = "2024-05-01T10:00:00";
  r.fields = {{"Record title", "FlPlnCmpntTtl", name, false},
              {"Record key", "XtRecID", "QELLIB::@%@::A1", true},
              {"Author", "Author", "", false},
              {"Date", "DocDate", "2024-04-30", false}};
  r.versions = std::vector<RelatedRecord>{{id, name}};
  r.supporting = std::vector<RelatedRecord>{};
  return r;
}

// Four fields minus the empty Author leave three rows: Record title, Date, then the system Record
// key last, so tr[2] is Date. The expected labels are the English texts from textsFor.
TEST(RecordPage, RecordWithoutRelationsShowsItsFactsAndSaysSo) {
  PageInfo page{"en", "http://records.example/", "2024-05-02 09:30", {plainRecord(7, "Budget 2024")}};
  IXMLDOMDocument2Ptr doc = parse(renderRecordPage(page));
  EXPECT_EQ(textAt(doc, "/html/head/title"), "Records");
  EXPECT_EQ(textAt(doc, "/html/@lang"), "en");
  EXPECT_EQ(textAt(doc, "//section[@id='r7']/h2"), "Record 7 Budget 2024");
  EXPECT_EQ(textAt(doc, "//table[@class='facts']/tr[th='Location']/td"), "Hollin file plan / Correspondence");
  EXPECT_EQ(textAt(doc, "//table[@class='facts']/tr[th='Record type']/td"), "Document");
  EXPECT_EQ(countAt(doc, "//table[@class='facts']/tr[th='Superseded on']"), 0u);
  // Empty fields are left out; system fields are marked and come last.
  EXPECT_EQ(countAt(doc, "//table[@class='attributes']/tr"), 3u);
  EXPECT_EQ(textAt(doc, "//table[@class='attributes']/tr[2]/th"), "Date");
  EXPECT_EQ(textAt(doc, "//table[@class='attributes']/tr[3]/th"), "Record key (system)");
  EXPECT_EQ(textAt(doc, "//table[@class='attributes']/tr[@class='system']/td"), "QELLIB::@%@::A1");
  EXPECT_EQ(textAt(doc, "//dl[@class='relations']/dd[1]"), "This is the only version.");
  EXPECT_EQ(textAt(doc, "//dl[@class='relations']/dd[2]"), "Not superseded.");
  EXPECT_EQ(textAt(doc, "//dl[@class='relations']/dd[3]"), "No supporting records.");
  // One record needs no table of contents.
  EXPECT_EQ(countAt(doc, "//nav"), 0u);
}

// Record 4 also has a section on the page, so the contents list has two entries and only
// references to 4 become links; 9 and 8 do not. Version 6 has an empty name, so it shows the
// unknown-name text.
TEST(RecordPage, RelationsListTheRecordsAndLinkThoseOnThePage) {
  RecordInfo r = plainRecord(5, "Plan v2");
  r.versions = std::vector<RelatedRecord>{{4, "Plan v1"}, {5, "Plan v2"}, {6, ""}};
  r.supersededBy = RelatedRecord{9, "Plan final"};
  r.supporting = std::vector<RelatedRecord>{{8, "Minutes"}, {4, "Plan v1"}};
  r.superseded = "2024-06-01T00:00:00";
  RecordInfo other = plainRecord(4, "Plan v1");
  PageInfo page{"en", "http://records.example/", "now", {r, other}};
  IXMLDOMDocument2Ptr doc = parse(renderRecordPage(page));

  EXPECT_EQ(countAt(doc, "//nav/ul/li"), 2u);
  EXPECT_EQ(textAt(doc, "//table[@class='facts']/tr[th='Superseded on']/td"), "2024-06-01T00:00:00");
  EXPECT_EQ(countAt(doc, "//section[@id='r5']//ol[@class='versions']/li"), 3u);
  EXPECT_EQ(textAt(doc, "//section[@id='r5']//ol[@class='versions']/li[@class='self']"), "5 Plan v2 (this record)");
  EXPECT_EQ(textAt(doc, "//section[@id='r5']//ol[@class='versions']/li[3]"), "6 (name not readable)");
  // Record 4 is on the page too, so it is linked; 9 and 8 are not.
  EXPECT_EQ(textAt(doc, "//section[@id='r5']//ol[@class='versions']/li[1]/a/@href"), "#r4");
  EXPECT_EQ(textAt(doc, "//section[@id='r5']//ul[@class='superseded-by']/li"), "9 Plan final");
  EXPECT_EQ(countAt(doc, "//section[@id='r5']//ul[@class='superseded-by']/li/a"), 0u);
  EXPECT_EQ(countAt(doc, "//section[@id='r5']//ul[@class='supporting']/li"), 2u);
  EXPECT_EQ(textAt(doc, "//section[@id='r5']//ul[@class='supporting']/li[2]/a"), "4 Plan v1");
}

// A default RecordInfo is unreadable, so record 404 shows only its failure and no facts table.
// Resetting the two optional lists makes dd[1] and dd[3] show the not-readable text in German.
TEST(RecordPage, UnreadableRecordsAndFailedQueriesAreSaid) {
  RecordInfo gone;
  gone.id = 404;
  gone.failure = "unknown file-plan component id 404";
  RecordInfo partial = plainRecord(3, "Partly known");
  partial.versions.reset();
  partial.supporting.reset();
  PageInfo page{"de", "http://records.example/", "now", {gone, partial}};
  IXMLDOMDocument2Ptr doc = parse(renderRecordPage(page));
  EXPECT_EQ(textAt(doc, "/html/@lang"), "de");
  EXPECT_EQ(textAt(doc, "//section[@id='r404']/p[@class='failure']"),
            "Diese Aufzeichnung konnte nicht gelesen werden. unknown file-plan component id 404");
  EXPECT_EQ(countAt(doc, "//section[@id='r404']/table"), 0u);
  EXPECT_EQ(textAt(doc, "//section[@id='r3']//dl/dd[1]"), "Konnte nicht vom Records-Server gelesen werden.");
  EXPECT_EQ(textAt(doc, "//section[@id='r3']//dl/dd[3]"), "Konnte nicht vom Records-Server gelesen werden.");
}

// An empty record list still yields a well-formed page with the header and the note, but no
// sections.
TEST(RecordPage, NoRecordsIsAPageThatSaysSo) {
  IXMLDOMDocument2Ptr doc = parse(renderRecordPage(PageInfo{"en", "http://r/", "now", {}}));
  EXPECT_EQ(textAt(doc, "/html/body/p"), "No records were given.");
  EXPECT_EQ(countAt(doc, "//section"), 0u);
}

// Texts from the server and the caller end up as text, never as markup,
// and never make the page unreadable.
TEST(RecordPage, HostileTextsStayText) {
  // Each row's text is put into every place where record or caller text reaches the page: name,
  // location, a field, a related record, server and generated time. `shown` is what the parsed
  // document must give back.
  const struct {
    std::string text;
    std::string shown;  // what a reader sees
    const char* why;
  } rows[] = {
      {"</h2><script>alert(1)</script>", "</h2><script>alert(1)</script>", "markup"},
      {"a & b &amp; <c>", "a & b &amp; <c>", "entities stay literal"},
      {"\"quoted\" 'single'", "\"quoted\" 'single'", "quotes"},
      {"]]><!-- x -->", "]]><!-- x -->", "CDATA end and comment"},
      {"bell\x07here", "bell\xEF\xBF\xBDhere", "control character XML cannot carry"},
      {"bad\xC3(utf8\xFF", "bad\xEF\xBF\xBD(utf8\xEF\xBF\xBD", "bytes that are not UTF-8"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x81", "UTF-8 kept"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD", "a non-character"},
  };
  // ASSERT_TRUE ends the test before any query runs on a document that failed to load.
  for (const auto& row : rows) {
    RecordInfo r = plainRecord(11, row.text);
    r.location = {row.text};
    r.fields[2].value = row.text;
    r.supersededBy = RelatedRecord{12, row.text};
    PageInfo page{"en", row.text, row.text, {r}};
    const std::string html = renderRecordPage(page);
    IXMLDOMDocument2Ptr doc = parse(html);
    ASSERT_TRUE(doc) << row.why;
    EXPECT_EQ(countAt(doc, "//script"), 0u) << row.why;
    EXPECT_EQ(textAt(doc, "//section/h2"), "Record 11 " + row.shown) << row.why;
    EXPECT_EQ(textAt(doc, "//table[@class='facts']/tr[th='Location']/td"), row.shown) << row.why;
    EXPECT_EQ(textAt(doc, "//table[@class='attributes']/tr[th='Author']/td"), row.shown) << row.why;
    EXPECT_EQ(textAt(doc, "//ul[@class='superseded-by']/li"), "12 " + row.shown) << row.why;
    EXPECT_EQ(textAt(doc, "/html/body/header/p"), "Records server: " + row.shown + " \xC2\xB7 Shown: " + row.shown)
        << row.why;
  }
}

}  // namespace
}  // namespace qelgui
