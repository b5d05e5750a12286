#pragma once
// Small text helpers that the whole tree shares. Header only; depends on
// nothing but the standard library, so any layer may include it. ASCII
// only: no locale is consulted. Never throw except std::bad_alloc.
#include <cstdio>
#include <string>
#include <string_view>

namespace qel {

// `text` without leading and trailing blanks (space, tab, CR, LF).
inline std::string trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) return std::string();
  const size_t end = text.find_last_not_of(kBlanks);
  return std::string(text.substr(begin, end - begin + 1));
}

// True when `a` and `b` are equal with ASCII letters compared without case.
inline bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// `text` as XML character data or an attribute value in either quotes: the
// five markup characters become entity references, control characters other
// than tab and line feed become character references; everything else
// (UTF-8 included) is copied.
inline std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c < 0x20 && ch != '\n' && ch != '\t') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "&#%u;", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace qel
