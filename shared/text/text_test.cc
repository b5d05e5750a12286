// The shared text helpers, as tables of input and expected result.
#include "shared/text/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Trim, DropsBlanksAtBothEndsOnly) {
  const struct {
    const char* in;
    const char* want;
  } rows[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"a", "a"},
      {"  key = value \r", "key = value"},  // a line read from a CRLF file
      {"\ta b\n", "a b"},
      {"\va\f", "\va\f"},  // vertical tab and form feed are not blanks here
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, qel::trim(r.in)) << '"' << r.in << '"';
}

TEST(EqualsNoCase, AsciiLettersOnly) {
  const struct {
    const char* a;
    const char* b;
    bool want;
  } rows[] = {
      {"", "", true},
      {"Timeout", "timeout", true},
      {"TRUE", "true", true},
      {"QELTEST", "qeltesT", true},
      {"true", "tru", false},
      {"a", "b", false},
      {"@", "`", false},                     // next to the letters, not folded
      {"\xc3\x84", "\xc3\xa4", false},       // non-ASCII letters keep their case
  };
  for (const auto& r : rows)
    EXPECT_EQ(r.want, qel::equalsNoCase(r.a, r.b)) << '"' << r.a << "\" vs \"" << r.b << '"';
}

TEST(XmlEscape, MarkupAndControlCharacters) {
  const struct {
    std::string in;
    const char* want;
  } rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
      {"&amp;", "&amp;amp;"},  // escaped twice is escaped twice
      {"line\nnext\ttab", "line\nnext\ttab"},
      {"cr\r", "cr&#13;"},
      {"Gr\xc3\xa4\xc3\x9f" "e", "Gr\xc3\xa4\xc3\x9f" "e"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, qel::xmlEscape(r.in)) << '"' << r.in << '"';
}

}  // namespace
