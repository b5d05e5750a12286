/*
 * Checks the exact text ListWriter writes, including reuse after finish. It also checks that
 * pugixml parses the output back to every original value, among them quotes, markup characters,
 * tab, line feed, carriage return, an already-escaped entity and UTF-8 bytes.
 */
#include "utilities/list_writer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

TEST(ListWriter, WritesTheListWithItsLineEnds) {
  ListWriter w("\n");
  // A writer with no items still gives the open and close tags.
  EXPECT_EQ("<List>\n</List>", ListWriter("\n").finish());
  w.item({{"FlPlnCmpntID", "7"}, {"FlPlnViewID", "12"}});
  w.item({{"FlPlnCmpntID", "8"}, {"FlPlnViewID", "12"}});
  EXPECT_EQ(
      "<List>\n<Item FlPlnCmpntID=\"7\" FlPlnViewID=\"12\"/>\n"
      "<Item FlPlnCmpntID=\"8\" FlPlnViewID=\"12\"/>\n</List>",
      w.finish());
  // A second finish gives an empty list, which shows that finish reset the writer.
  EXPECT_EQ("<List>\n</List>", w.finish()) << "a finished writer starts again";
}

TEST(ListWriter, ValuesComeBackFromAParserAsTheyWere) {
  const std::string values[] = {"a&b", "<x>", "say \"hi\"", "it's", "tab\there", "two\nlines",
                                "cr\rhere", "&amp; already", "]]>", "\xc3\xa4\xc3\xb6 UTF-8"};
  ListWriter w;
  for (const auto& v : values) w.item({{"V", v}});
  const std::string doc = w.finish();
  pugi::xml_document parsed;
  ASSERT_TRUE(parsed.load_string(doc.c_str())) << doc;
  size_t i = 0;
  for (pugi::xml_node item : parsed.document_element().children("Item")) {
    // Stops before indexing past the values if the parser finds more items than were written.
    ASSERT_LT(i, std::size(values));
    EXPECT_EQ(values[i], item.attribute("V").value());
    ++i;
  }
  EXPECT_EQ(std::size(values), i);
}

}  // namespace
