/*
 * Walks the format once. Literal text is copied, and "%%" becomes "%". Each conversion is parsed
 * as flags, width, precision and an optional "l", then checked against the next FormatArg. Each
 * conversion alone is formatted by snprintf into a 128-byte buffer. The result reaches out only
 * after the whole format is consumed and every value has been used.
 */
#include "utilities/checked_format.h"

#include <cctype>
#include <cstdio>
#include <cstring>

bool checkedFormat(const char* format, std::initializer_list<FormatArg> args, std::string& out) {
  if (format == nullptr) return false;
  std::string result;
  const FormatArg* next = args.begin();
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      result += *p++;
      continue;
    }
    if (p[1] == '%') {
      result += '%';
      p += 2;
      continue;
    }
    // One conversion: %[flags][width][.precision][l]conv
    const char* start = p++;
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
    while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (*p == '.') {
      ++p;
      while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    bool isLong = false;
    if (*p == 'l') {
      isLong = true;
      ++p;
    }
    // Anything else here is refused: "%lld", "%hd", "%*d", "%1$d" and "%s" all stop on a character
    // that is not a conversion.
    if (*p == '\0' || std::strchr("diuoxX", *p) == nullptr) return false;
    if (next == args.end()) return false;
    // An "l" must match a Long and its absence an Int; "%d" with a Long is refused.
    if (isLong != (next->kind == FormatArg::Kind::kLong)) return false;
    const std::string conversion(start, static_cast<size_t>(p + 1 - start));
    char buffer[128];
    const int n = isLong ? std::snprintf(buffer, sizeof buffer, conversion.c_str(), next->value)
                         : std::snprintf(buffer, sizeof buffer, conversion.c_str(),
                                         static_cast<int>(next->value));
    // A width beyond the buffer is no text a catalog needs.
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return false;
    result.append(buffer, static_cast<size_t>(n));
    ++next;
    ++p;
  }
  // Values left over mean fewer conversions than values.
  if (next != args.end()) return false;
  out = std::move(result);
  return true;
}
