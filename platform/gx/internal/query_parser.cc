/*
 * Parses the one-condition query form in a single pass. Parser holds the text and a position p_;
 * each step checks the character at p_ and advances past it, and any mismatch throws through fail
 * with what was expected and the 1-based position. idSearchOf then tells whether a LIKE value has
 * the id-list form that the id index can answer.
 */
#include "platform/gx/internal/query_parser.h"

#include "platform/gx/internal/gx_throw.h"

namespace gx_internal {
namespace {

class Parser {
 public:
  explicit Parser(const std::string& t) : t_(t) {}

  ParsedQuery parse() {
    ParsedQuery q;
    skipWs();
    // Blanks are skipped only where skipWs is called, never between "/" and the type, between the
    // type and "[", or between "@" and the attribute name.
    expect('/', "\"/\" and an item type");
    if (peek() == '*') {
      ++p_;
      q.anyType = true;
    } else {
      q.type = name("an item type name or \"*\"", false);
    }
    expect('[', "\"[\"");
    skipWs();
    expect('@', "\"@\" and an attribute name");
    // Attribute names may contain dots; type and child names may not.
    q.attr = name("an attribute name", true);
    skipWs();
    if (peek() == '=') {
      ++p_;
    } else if (keywordLike()) {
      q.like = true;
    } else {
      fail("\"=\" or LIKE");
    }
    skipWs();
    expect('"', "a value in double quotes");
    // The value ends at the next double quote, so it can never contain one.
    size_t end = t_.find('"', p_);
    if (end == std::string::npos) fail("the closing double quote");
    q.value = t_.substr(p_, end - p_);
    p_ = end + 1;
    skipWs();
    expect(']', "\"]\"");
    if (peek() == '/') {
      ++p_;
      if (q.anyType) fail("the end of the query (child components need a named item type)");
      q.child = name("a child component name", false);
    }
    skipWs();
    if (p_ != t_.size()) fail("the end of the query");
    return q;
  }

 private:
  char peek() const { return p_ < t_.size() ? t_[p_] : '\0'; }
  void skipWs() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t')) ++p_;
  }
  void expect(char c, const char* what) {
    if (peek() != c) fail(what);
    ++p_;
  }
  static bool nameChar(char c, bool dot) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || (dot && c == '.');
  }
  std::string name(const char* what, bool dot) {
    size_t start = p_;
    while (p_ < t_.size() && nameChar(t_[p_], dot)) ++p_;
    if (p_ == start) fail(what);
    return t_.substr(start, p_ - start);
  }
  // Matches LIKE in any letter case, but only when a blank or the opening quote follows: "like"
  // matches, while "LIKEx" does not.
  bool keywordLike() {
    if (t_.size() - p_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      char c = t_[p_ + static_cast<size_t>(i)];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != "LIKE"[i]) return false;
    }
    char after = p_ + 4 < t_.size() ? t_[p_ + 4] : '\0';
    if (after != ' ' && after != '\t' && after != '"') return false;
    p_ += 4;
    return true;
  }
  [[noreturn]] void fail(const char* what) {
    GX_THROW(GX_EXC_BAD_QUERY, "unsupported query '" + t_ + "': expected " + what + " at position " +
                                   std::to_string(p_ + 1));
  }

  // Holds only a reference, so the Parser must not outlive the text; parseQuery keeps the text
  // alive for its single call.
  const std::string& t_;
  size_t p_ = 0;
};

}  // namespace

ParsedQuery parseQuery(const std::string& text) { return Parser(text).parse(); }

std::string idSearchOf(const std::string& pattern) {
  // Five characters is the shortest form, "%:" plus one character plus ":%", so id is never empty
  // below.
  if (pattern.size() < 5 || pattern.compare(0, 2, "%:") != 0 || pattern.compare(pattern.size() - 2, 2, ":%") != 0)
    return "";
  std::string id = pattern.substr(2, pattern.size() - 4);
  // "%:42:%" gives "42" and "%:-7:%" gives "-7", while "%:-:%" and "%:4a:%" give "".
  size_t k = id[0] == '-' ? 1 : 0;
  if (k == id.size()) return "";
  for (; k < id.size(); ++k)
    if (id[k] < '0' || id[k] > '9') return "";
  return id;
}

}  // namespace gx_internal
