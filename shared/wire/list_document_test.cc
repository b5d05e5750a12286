// <List> documents: what the builder writes and what the reader reads back.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "shared/wire/list_builder.h"
#include "shared/wire/list_reader.h"

namespace {

using hollin_wire::ListBuilder;
using hollin_wire::ListEntry;
using hollin_wire::ListReader;
using hollin_wire::setAttr;
using hollin_wire::setText;

// str() writes the whole document on one line with no separators. A 64-bit ID is written out in
// full with its sign, and attributes appear in the order they were set.
TEST(ListBuilder, WritesTheListShape) {
  EXPECT_EQ(ListBuilder().str(), "<List/>");
  ListBuilder b;
  setAttr(b.list(), "FullPath", "/Hollin file plan");
  // Each item() call appends a fresh <Item> to the list and returns it, so attributes set through
  // n land on that one element only.
  pugi::xml_node n = b.item();
  setAttr(n, "FlPlnCmpntID", int64_t{-9007199254740993});
  setAttr(n, "FlPlnCmpntNm", "Correspondence");
  // column(name, value) appends an <Item> whose FlPlnCmpntAttrDefColNm attribute holds the name
  // and whose text holds the value; an empty value still gives an open and a close tag.
  b.column("XtRecID", "A-1");
  b.column("Empty", "");
  EXPECT_EQ(b.str(),
            "<List FullPath=\"/Hollin file plan\">"
            "<Item FlPlnCmpntID=\"-9007199254740993\" FlPlnCmpntNm=\"Correspondence\"/>"
            "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\">A-1</Item>"
            "<Item FlPlnCmpntAttrDefColNm=\"Empty\"></Item></List>");
}

TEST(ListBuilder, LinesPutEachEntryOnItsOwnLine) {
  // lines(sep) puts sep after the start tag and after each item, so an empty list yields the two
  // tags split by sep.
  EXPECT_EQ(ListBuilder().lines("\n"), "<List>\n</List>") << "empty, yet never self-closed";
  ListBuilder b;
  for (int64_t target : {7, 8}) {
    pugi::xml_node n = b.item();
    setAttr(n, "FlPlnCmpntID", target);
    setAttr(n, "FlPlnViewID", 12);
  }
  EXPECT_EQ(b.lines("\n"),
            "<List>\n<Item FlPlnCmpntID=\"7\" FlPlnViewID=\"12\"/>\n"
            "<Item FlPlnCmpntID=\"8\" FlPlnViewID=\"12\"/>\n</List>");
  // Root attributes can still be set after items were added, and they show up in its start tag.
  setAttr(b.list(), "Note", "a\"b");
  // With an empty separator the first item follows the root start tag directly, and the double
  // quote in the value is written as &quot;.
  const std::string start = "<List Note=\"a&quot;b\"><Item ";
  EXPECT_EQ(b.lines("").substr(0, start.size()), start);
}

// Each value as an attribute and as text: the exact escaping, then the
// reader's value, which must be the original.
TEST(ListBuilder, EscapesAndReadsBackEveryValue) {
  // Inside attributes, tab, LF and CR become character references and '>' stays raw. In text, tab
  // and LF stay raw while CR, '<' and '>' are escaped. Apostrophes stay raw in both.
  struct Row {
    const char* why;
    std::string value;
    std::string attr;  // as written inside attr="..."
    std::string text;  // as written as element text
  } rows[] = {
      {"plain", "abc", "abc", "abc"},
      {"markup", "<a href=\"x\">&amp;</a>", "&lt;a href=&quot;x&quot;>&amp;amp;&lt;/a>",
       "&lt;a href=\"x\"&gt;&amp;amp;&lt;/a&gt;"},
      {"apostrophe needs nothing inside double quotes", "O'Brien", "O'Brien", "O'Brien"},
      {"CDATA end cannot appear raw in text", "]]>", "]]>", "]]&gt;"},
      {"attribute whitespace would be normalised to spaces", "a\tb\nc\r\nd", "a&#9;b&#10;c&#13;&#10;d",
       "a\tb\nc&#13;\nd"},
      {"other control characters as the SOAP client writes them", "\x01x\x1f", "&#1;x&#31;",
       "&#1;x&#31;"},
      {"UTF-8 passes through", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1",
       "Gr\xC3\xBC\xC3\x9F" "e \xE6\x9D\xB1"},
  };
  // Each value is written once as attribute v of a first item and once as the text of a second,
  // then read back through ListReader.
  for (const Row& r : rows) {
    ListBuilder b;
    setAttr(b.item(), "v", r.value);
    setText(b.item(), r.value);
    const std::string xml = b.str();
    EXPECT_EQ(xml, "<List><Item v=\"" + r.attr + "\"/><Item>" + r.text + "</Item></List>") << r.why;
    ListReader reader;
    ASSERT_TRUE(reader.load(xml)) << r.why << ": " << reader.error();
    auto items = reader.items();
    ASSERT_EQ(items.size(), 2u) << r.why;
    EXPECT_EQ(items[0].attr("v"), r.value) << r.why;
    EXPECT_EQ(items[1].text(), r.value) << r.why;
  }
}

// Each writer, including column() for its name, throws std::invalid_argument on an embedded NUL
// instead of writing only the part before it.
TEST(ListBuilder, RefusesNulRatherThanCuttingTheValue) {
  // The explicit length keeps the NUL and the two characters after it; built from the literal
  // alone, the string would end at "ab".
  const std::string withNul("ab\0cd", 5);
  ListBuilder b;
  EXPECT_THROW(setAttr(b.item(), "v", withNul), std::invalid_argument);
  EXPECT_THROW(setText(b.item(), withNul), std::invalid_argument);
  EXPECT_THROW(b.column("c", withNul), std::invalid_argument);
  EXPECT_THROW(b.column(withNul, "v"), std::invalid_argument);
}

// The XML declaration, whitespace between elements, unknown attributes and children not named Item
// are all passed over.
TEST(ListReader, ReadsItemsByNameIgnoringWhatItDoesNotAsk) {
  ListReader r;
  ASSERT_TRUE(r.load("<?xml version=\"1.0\"?>\n<List FullPath=\"/a\" Extra=\"1\">\n"
                     "  <Item FlPlnCmpntID=\"101\" Unknown=\"x\">text</Item>\n"
                     "  <Other FlPlnCmpntID=\"999\"/>\n"
                     "  <Item FlPlnCmpntNm=\"no id\"/>\n"
                     "</List>"))
      << r.error();
  EXPECT_EQ(r.list().attr("FullPath"), std::optional<std::string>("/a"));
  auto items = r.items();
  ASSERT_EQ(items.size(), 2u) << "only <Item> children count";
  EXPECT_EQ(items[0].number("FlPlnCmpntID"), 101);
  EXPECT_EQ(items[0].text(), "text");
  // An absent attribute is nullopt for attr() and number() alike, and a self-closed item's text is
  // the empty string.
  EXPECT_EQ(items[1].attr("FlPlnCmpntID"), std::nullopt) << "missing reads as missing";
  EXPECT_EQ(items[1].number("FlPlnCmpntID"), std::nullopt);
  EXPECT_EQ(items[1].attr("FlPlnCmpntNm"), std::optional<std::string>("no id"));
  EXPECT_EQ(items[1].text(), "");
}

TEST(ListReader, NumbersAreWholeDecimals) {
  // Only an optional sign followed by decimal digits within long long range passes. Surrounding
  // spaces, fractions, hex and a lone sign are refused, and one past the maximum fails on
  // overflow.
  struct Row { const char* text; std::optional<long long> expected; } rows[] = {
      {"12", 12}, {"-3", -3}, {"+4", 4}, {"0", 0},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", -9223372036854775807LL - 1},
      {"9223372036854775808", std::nullopt},  // beyond 64 bits
      {"12abc", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      {" 12", std::nullopt}, {"12 ", std::nullopt}, {"1.5", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const Row& row : rows) {
    ListBuilder b;
    setAttr(b.item(), "n", row.text);
    ListReader r;
    ASSERT_TRUE(r.load(b.str()));
    EXPECT_EQ(r.items().at(0).number("n"), row.expected) << '"' << row.text << '"';
  }
}

TEST(ListReader, RefusesWhatIsNotAListDocument) {
  struct Row { const char* why; std::string xml; const char* error; } rows[] = {
      {"not well-formed", "<List><Item></List>", "malformed XML: "},
      {"empty", "", "malformed XML: "},
      {"other root", "<Answer/>", "root element is <Answer>, not <List>"},
      {"external entity",
       "<!DOCTYPE List [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><List><Item v=\"&x;\"/></List>",
       "a <List> document has no document type declaration"},
      {"internal entity", "<!DOCTYPE List [<!ENTITY x \"boom\">]><List>&x;</List>",
       "a <List> document has no document type declaration"},
  };
  for (const Row& row : rows) {
    ListReader r;
    // A good document is loaded first, so an empty items() after the failing load shows that
    // load() dropped it.
    ASSERT_TRUE(r.load("<List><Item/></List>"));
    EXPECT_FALSE(r.load(row.xml)) << row.why;
    // rfind(prefix, 0) == 0 checks that error() starts with the expected text; for malformed
    // input, pugixml's description and offset follow the prefix.
    EXPECT_EQ(r.error().rfind(row.error, 0), 0u) << row.why << ": " << r.error();
    EXPECT_TRUE(r.items().empty()) << row.why << ": nothing of the earlier document remains";
  }
}

}  // namespace
