#pragma once
// A printf-like formatter for texts that come from a message catalog: a
// translated text whose conversions do not fit the values the program passes
// is refused instead of being handed to printf, where it could read values
// that were never passed or print a number as a string.
//
//   std::string out;
//   if (!checkedFormat("Record %ld has %d versions",
//                      {FormatArg::Long(5), FormatArg::Int(2)}, out)) ...
//
// Accepted conversions: "%%" and one integer conversion per value, in the
// order of the values: flags from "-+ #0", a decimal width, a precision "."
// digits, then the length "l" for a FormatArg::Long or none for a
// FormatArg::Int, then one of d i u o x X. Refused: any other conversion
// (%s, %n, %f ...), "*" widths, positional "%1$d", a length that does not fit
// the value, a "%" at the end, and more or fewer conversions than values.
// Pure; thread-safe. May throw std::bad_alloc.
#include <initializer_list>
#include <string>

struct FormatArg {
  enum class Kind { kInt, kLong };
  Kind kind;
  long value;
  static FormatArg Int(int v) { return {Kind::kInt, v}; }
  static FormatArg Long(long v) { return {Kind::kLong, v}; }
};

// Formats `format` with `args` into `out` and returns true; returns false
// and leaves `out` unchanged when the text is refused (or null).
bool checkedFormat(const char* format, std::initializer_list<FormatArg> args, std::string& out);
