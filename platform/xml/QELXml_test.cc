/*
 * Checks loadXMLstring and the node helpers through their observable results: the exact trace
 * lines captured by TraceCapture, the shape of the loaded DOM, and the texts that nodeText and
 * nodeXml return. The load tests cover acceptance of well-formed answers, refusal of malformed
 * text (including texts pugixml alone would accept), replacement of entities, entities that stay
 * unexpanded, and that nothing outside the text is read. After every failed load the document
 * pointer must be non-null and hold no children. The helper tests cover round trips through
 * setNodeText and nodeXml, and walks over documents nested 200,000 deep that must not recurse.
 */
#include "platform/xml/QELXml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/trace/TaVNtraceCapture.h"

namespace {

using ::testing::ElementsAre;

// A TraceLine holds level, module, function and text, so each comparison checks all four fields of
// the one line a load writes.
const TraceLine kLoaded{3, "QELXml", "loadXMLstring", "loadXML successful"};
const TraceLine kNotLoaded{1, "QELXml", "loadXMLstring",
                           "exception = Unable to load XML to IXMLDOMDocument object"};

// Collects the name of every child node, not only of elements; a text child would appear with an
// empty name, so an exact match also proves that no whitespace text was kept.
std::vector<std::string> elementNames(const pugi::xml_node& parent) {
  std::vector<std::string> out;
  for (pugi::xml_node child : parent.children()) out.push_back(child.name());
  return out;
}

// Counts children of every node type, so 0 means the document is truly empty and not just missing
// elements.
size_t childCount(const pugi::xml_node& node) {
  return static_cast<size_t>(std::distance(node.children().begin(), node.children().end()));
}

TEST(LoadXmlString, RootOnlyDocumentHasOneChild) {
  TraceCapture cap;
  IXMLDOMDocument2Ptr doc;
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t("<List/>")));
  ASSERT_NE(nullptr, doc);
  // The one child is the document element; `last_child` is used below because it equals
  // `first_child` here.
  EXPECT_EQ(1u, childCount(*doc));
  EXPECT_STREQ("List", doc->last_child().name());
  EXPECT_EQ(0u, childCount(doc->last_child()));
  // ElementsAre demands exactly one captured line, so a load that traced twice would fail.
  EXPECT_THAT(cap.lines(), ElementsAre(kLoaded));
}

TEST(LoadXmlString, EntriesAreChildrenOfTheDocumentElementWithReadableAttributes) {
  // The shape of a records-server answer and of a cross-reference document.
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- answer -->\n"
      "<List>\n"
      "  <Item FlPlnCmpntID=\"7\" FlPlnViewID=\"12\"/>\n"
      "  <Item FlPlnCmpntID=\"8\" FlPlnViewID=\"12\"/>\n"
      "  <Entry FlPlnCmpntAttrDefColNm=\"XtRecID\">old &amp; &lt;value&gt;</Entry>\n"
      "</List>\n";
  IXMLDOMDocument2Ptr doc;
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t(xml)));
  // Declaration and comment are not nodes: first and last child agree.
  ASSERT_EQ(1u, childCount(*doc));
  pugi::xml_node list = doc->last_child();
  // Because the declaration and comment are dropped, the first child and the last child are the
  // same node.
  EXPECT_EQ(list, doc->first_child());
  EXPECT_THAT(elementNames(list), ElementsAre("Item", "Item", "Entry"))
      << "whitespace between entries is not a node";
  pugi::xml_node first = list.first_child();
  EXPECT_STREQ("7", first.attribute("FlPlnCmpntID").value());
  EXPECT_EQ(12, first.attribute("FlPlnViewID").as_int());
  // A missing attribute is a null handle, so the test can tell it apart from an attribute whose
  // value is empty.
  EXPECT_FALSE(first.attribute("JNDIName")) << "a missing attribute is distinguishable";
  // The value "old & <value>" shows that &amp;, &lt; and &gt; were replaced in the text.
  EXPECT_EQ("old & <value>", nodeText(list.last_child()));
}

// Covers inputs that expat itself rejects, from no string at all up to plain text.
TEST(LoadXmlString, MalformedTextFailsWithTheExactTraceLine) {
  const struct {
    const char* why;
    _bstr_t xml;
  } rows[] = {
      {"no string at all", _bstr_t()},
      {"empty text", _bstr_t("")},
      {"only blanks", _bstr_t("  \n ")},
      {"unclosed start tag", _bstr_t("<List")},
      {"mismatched end tag", _bstr_t("<List></Lsit>")},
      {"unquoted attribute", _bstr_t("<List><Item a=1/></List>")},
      {"two document elements", _bstr_t("<List/><List/>")},
      {"text before the element", _bstr_t("junk<List/>")},
      {"text after the element", _bstr_t("<List/>junk")},
      {"only a comment", _bstr_t("<!-- x -->")},
      {"plain text", _bstr_t("HLNinterfaces has not been logged in")},
  };
  for (const auto& row : rows) {
    // A fresh capture for each row means each row must trace its own single failure line.
    TraceCapture cap;
    IXMLDOMDocument2Ptr doc;
    EXPECT_FALSE(loadXMLstring(doc, row.xml)) << row.why;
    EXPECT_THAT(cap.lines(), ElementsAre(kNotLoaded)) << row.why;
    // The loader assigns a new document before it parses anything, so a failure still leaves a
    // non-null pointer.
    ASSERT_NE(nullptr, doc) << row.why;
    EXPECT_EQ(0u, childCount(*doc)) << row.why << ": a failed load leaves an empty document";
  }
}

// Texts that the DOM parser alone would take; the loader refuses them with
// the same line as any malformed text.
TEST(LoadXmlString, RefusesWhatIsNotWellFormed) {
  // Every row here would load with pugixml alone; only the expat check turns them down.
  const struct {
    const char* why;
    const char* xml;
  } rows[] = {
      {"duplicate attribute", "<a x=\"1\" x=\"2\"/>"},
      {"duplicate attribute, other quotes", "<List><Item a='1' b=\"2\" a='3'/></List>"},
      {"undeclared entity", "<a>&u;</a>"},
      {"undeclared entity in an attribute", "<a x=\"&u;\"/>"},
      {"undeclared entity beside a declared one",
       "<!DOCTYPE a [<!ENTITY d \"D\">]><a>&d;&u;</a>"},
      {"entity only an external subset could declare",
       "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a>&u;</a>"},
      {"< in an attribute value", "<a x=\"1<2\"/>"},
      {"unescaped ampersand", "<a>fish & chips</a>"},
      {"control character", "<a>\x01</a>"},
      {"bad character reference", "<a>&#0;</a>"},
      {"DOCTYPE after the element", "<a/><!DOCTYPE a>"},
  };
  for (const auto& row : rows) {
    TraceCapture cap;
    IXMLDOMDocument2Ptr doc;
    EXPECT_FALSE(loadXMLstring(doc, _bstr_t(row.xml))) << row.why;
    EXPECT_THAT(cap.lines(), ElementsAre(kNotLoaded)) << row.why;
    ASSERT_NE(nullptr, doc) << row.why;
    EXPECT_EQ(0u, childCount(*doc)) << row.why;
  }
}

TEST(LoadXmlString, PredefinedEntitiesAndCharacterReferencesAreReplaced) {
  // In the last row, the ISO-8859-1 declaration and an empty DOCTYPE are accepted and dropped; the
  // text is all ASCII, so the declared encoding does not change any byte.
  const struct {
    const char* xml;
    const char* text;  // of the document element
    const char* attr;  // its attribute v
  } rows[] = {
      {"<a v=\"&lt;&gt;\">&amp;&apos;&quot;</a>", "&'\"", "<>"},
      {"<a v=\"&#65;&#x42;\">&#x20AC;&#8364;</a>", "\xe2\x82\xac\xe2\x82\xac", "AB"},
      {"<a v=\"'\"><![CDATA[<not & markup>]]></a>", "<not & markup>", "'"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!DOCTYPE a><a v=\"x\">y</a>", "y", "x"},
  };
  for (const auto& row : rows) {
    TraceCapture cap;
    IXMLDOMDocument2Ptr doc;
    ASSERT_TRUE(loadXMLstring(doc, _bstr_t(row.xml))) << row.xml;
    EXPECT_THAT(cap.lines(), ElementsAre(kLoaded)) << row.xml;
    // The euro sign arrives twice, once through a hex reference and once through a decimal
    // reference, and comes back as its UTF-8 bytes.
    EXPECT_EQ(row.text, nodeText(doc->last_child())) << row.xml;
    EXPECT_STREQ(row.attr, doc->last_child().attribute("v").value()) << row.xml;
  }
}

// Nested declarations that would expand to 10^10 characters load at once
// and stay literal: declared entities are never expanded.
TEST(LoadXmlString, NestedEntityDeclarationsAreNotExpanded) {
  std::string xml = "<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxx\">";
  for (int i = 1; i < 10; ++i) {
    xml += "<!ENTITY e" + std::to_string(i) + " \"";
    // Each level holds ten references to the previous level, and e0 is 10 characters, so e9 would
    // expand to 10 × 10^9 = 10^10 characters.
    for (int k = 0; k < 10; ++k) xml += "&e" + std::to_string(i - 1) + ";";
    xml += "\">";
  }
  xml += "]><a>&e9;</a>";
  IXMLDOMDocument2Ptr doc;
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t(xml)));
  // The reference comes back as literal text, which is why the load finishes at once.
  EXPECT_EQ("&e9;", nodeText(doc->last_child()));
}

TEST(LoadXmlString, ReplacesThePreviousDocument) {
  IXMLDOMDocument2Ptr doc;
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t("<A><x/></A>")));
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t("<B/>")));
  EXPECT_STREQ("B", doc->last_child().name());
  EXPECT_EQ(1u, childCount(*doc));
  // The unclosed "<C>" fails, and the document must then be empty, not still B.
  EXPECT_FALSE(loadXMLstring(doc, _bstr_t("<C>")));
  EXPECT_EQ(0u, childCount(*doc)) << "nothing of B survives a failed load";
}

TEST(LoadXmlString, NonAsciiTextRoundTrips) {
  // U+00E4, U+00DF, U+20AC and U+1F600 (a surrogate pair in UTF-16).
  const std::u16string wide =
      u"<List><Item name=\"Gr\u00e4\u00dfe \u20ac\"><![CDATA[<raw>]]>\U0001F600</Item></List>";
  IXMLDOMDocument2Ptr doc;
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t(wide)));
  pugi::xml_node item = doc->last_child().first_child();
  // These are the UTF-8 encodings of the name's non-ASCII characters, U+00E4, U+00DF and U+20AC.
  EXPECT_STREQ("Gr\xc3\xa4\xc3\x9f" "e \xe2\x82\xac", item.attribute("name").value());
  EXPECT_EQ("<raw>\xf0\x9f\x98\x80", nodeText(item));
  // And back through the serializer into a COM string.
  EXPECT_EQ(wide, _bstr_t(nodeXml(*doc)).u16str());
}

TEST(LoadXmlString, ByteOrderMarkIsAccepted) {
  IXMLDOMDocument2Ptr doc;
  // U+FEFF before the element is a byte order mark, and the load must accept it.
  EXPECT_TRUE(loadXMLstring(doc, _bstr_t(u"\uFEFF<List/>")));
  EXPECT_STREQ("List", doc->last_child().name());
}

TEST(LoadXmlString, NeverReadsExternalEntities) {
  std::string templ = (std::filesystem::temp_directory_path() / "qelxml.XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place; std::string::data is writable since C++17.
  ASSERT_NE(nullptr, mkdtemp(templ.data()));
  const std::filesystem::path dir = templ;
  const std::filesystem::path secret = dir / "secret.txt";
  std::ofstream(secret) << "TOPSECRET";
  const std::string xml = "<!DOCTYPE List [<!ENTITY ext SYSTEM \"file://" + secret.string() +
                          "\"><!ENTITY int \"INTERNAL\">]><List><Item>&ext;|&int;</Item></List>";
  IXMLDOMDocument2Ptr doc;
  const bool loaded = loadXMLstring(doc, _bstr_t(xml));
  // The directory is removed before any assertion, so a failing ASSERT does not leave the file
  // behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(loaded) << "the DOCTYPE is skipped, not an error";
  EXPECT_EQ(1u, childCount(*doc)) << "the DOCTYPE is not a node";
  const std::string all = nodeXml(*doc);
  EXPECT_EQ(std::string::npos, all.find("TOPSECRET")) << all;
  // Even the internal entity is absent: declared entities stay as literal references.
  EXPECT_EQ(std::string::npos, all.find("INTERNAL")) << all;
  EXPECT_EQ("&ext;|&int;", nodeText(doc->last_child().first_child()));
}

TEST(NodeHelpers, TextAndXmlOfNodes) {
  IXMLDOMDocument2Ptr doc;
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t("<L><E c=\"XtRecID\">a<b>b</b>c</E><E c=\"RecHsID\"/></L>")));
  pugi::xml_node list = doc->last_child();
  EXPECT_EQ("abc", nodeText(list.first_child())) << "texts of all descendants";
  EXPECT_EQ("", nodeText(list.last_child()));
  EXPECT_EQ("", nodeText(pugi::xml_node()));
  EXPECT_EQ("", nodeXml(pugi::xml_node()));
  // An element with no children is written self-closed.
  EXPECT_EQ("<E c=\"RecHsID\"/>", nodeXml(list.last_child()));

  // Filling in the record key and host id the way the attribute document is completed.
  EXPECT_TRUE(setNodeText(list.first_child(), "LIB::@%@::rec & <1>"));
  EXPECT_TRUE(setNodeText(list.last_child(), "42"));
  // In the output, & and < are escaped, and so is >, as &gt;.
  EXPECT_EQ("<L><E c=\"XtRecID\">LIB::@%@::rec &amp; &lt;1&gt;</E><E c=\"RecHsID\">42</E></L>",
            nodeXml(*doc));
  EXPECT_TRUE(setNodeText(list.first_child(), ""));
  // Setting empty text removes the old text and adds no empty text node.
  EXPECT_EQ(0u, childCount(list.first_child()));
  EXPECT_FALSE(setNodeText(pugi::xml_node(), "x"));
  // setNodeText refuses the document node because it is not an element.
  EXPECT_FALSE(setNodeText(*doc, "x")) << "the document node is not an element";

  // What nodeXml writes loads again to the same tree.
  IXMLDOMDocument2Ptr again;
  // The serialized form must load again and serialize to the same string.
  ASSERT_TRUE(loadXMLstring(again, _bstr_t(nodeXml(*doc))));
  EXPECT_EQ(nodeXml(*doc), nodeXml(*again));
}

// A hostile answer nested far deeper than any stack allows recursion for:
// it loads, and its text and markup come back whole.
TEST(NodeHelpers, DeeplyNestedDocumentLoadsAndIsWalkedWithoutRecursion) {
  constexpr int kDepth = 200000;
  std::string xml;
  // Each level writes "<a>t" and "</a>", 8 characters, so 9 per level reserves with room to spare.
  xml.reserve(kDepth * 9);
  for (int i = 0; i < kDepth; ++i) xml += "<a>t";
  for (int i = 0; i < kDepth; ++i) xml += "</a>";
  IXMLDOMDocument2Ptr doc;
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t(xml)));
  // The walk starts at the document node itself, and every level contributes one "t".
  EXPECT_EQ(std::string(kDepth, 't'), nodeText(*doc));
  EXPECT_EQ(xml, nodeXml(*doc));
  // Text after a deep branch: the walk climbs back and goes on with the siblings.
  std::string branch = "<r>";
  for (int i = 0; i < kDepth; ++i) branch += "<b>";
  branch += "1";
  for (int i = 0; i < kDepth; ++i) branch += "</b>";
  // After the deep <b> branch the walk must climb 200,000 levels and then go on through x, y, z
  // and w in document order.
  branch += "<x><y><z>2</z></y>3</x>4<w>5</w></r>";
  ASSERT_TRUE(loadXMLstring(doc, _bstr_t(branch)));
  EXPECT_EQ("12345", nodeText(*doc));
  // Started at x, the walk collects "2" from z and "3" from x, then stops at x's end and does not
  // go on to "4" or "5".
  EXPECT_EQ("23", nodeText(doc->last_child().child("x")))
      << "a walk that starts inside stops at the end of its own subtree";
}

}  // namespace
