/*
 * Two table-driven tests call checkedFormat on a text and its values. Accepted rows must produce
 * the expected text. Refused rows must return false and leave out exactly as it was.
 */
#include "utilities/checked_format.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckedFormat, FormatsTextsWhoseConversionsFitTheirValues) {
  // Each row holds the format, its values and the text expected back.
  const struct {
    const char* format;
    std::initializer_list<FormatArg> args;
    const char* want;
  } rows[] = {
      {"Record %ld", {FormatArg::Long(5)}, "Record 5"},
      {"Record %ld has %d versions", {FormatArg::Long(-7), FormatArg::Int(2)}, "Record -7 has 2 versions"},
      {"%ld wird durch %ld ersetzt", {FormatArg::Long(1), FormatArg::Long(2)}, "1 wird durch 2 ersetzt"},
      {"100%% of %li [%-4d] %05lx %+.3d", {FormatArg::Long(9), FormatArg::Int(3), FormatArg::Long(255), FormatArg::Int(4)},
       "100% of 9 [3   ] 000ff +004"},
      {"%ld", {FormatArg::Long(9999999999L)}, "9999999999"},
      {"no values", {}, "no values"},
  };
  for (const auto& r : rows) {
    // Setting out beforehand shows that a success overwrites it completely.
    std::string out = "untouched";
    EXPECT_TRUE(checkedFormat(r.format, r.args, out)) << r.format;
    EXPECT_EQ(r.want, out) << r.format;
  }
}

// Regression: a translated catalog text went to printf as it stood, so a
// "%s" in it read a number as a pointer.
TEST(CheckedFormat, RefusesTextsThatDoNotFitTheirValues) {
  // Each row pairs a refused format and its values with the reason it must be refused.
  const struct {
    const char* format;
    std::initializer_list<FormatArg> args;
    const char* why;
  } rows[] = {
      {"Record %s", {FormatArg::Long(5)}, "string conversion for a number"},
      {"Record %d", {FormatArg::Long(5)}, "int conversion for a long"},
      {"Record %ld has %ld versions", {FormatArg::Long(5), FormatArg::Int(2)}, "long conversion for an int"},
      {"Record %lld", {FormatArg::Long(5)}, "long long"},
      {"Record %hd", {FormatArg::Int(5)}, "short"},
      {"Record %ld has %d versions", {FormatArg::Long(5)}, "more conversions than values"},
      {"Record %ld", {FormatArg::Long(5), FormatArg::Int(2)}, "fewer conversions than values"},
      {"Record %*d", {FormatArg::Int(5), FormatArg::Int(2)}, "width taken from the values"},
      {"Record %1$ld", {FormatArg::Long(5)}, "positional"},
      {"Record %n", {FormatArg::Int(5)}, "%n writes"},
      {"Record %f", {FormatArg::Int(5)}, "floating point"},
      {"Record %ld %", {FormatArg::Long(5)}, "a lone % at the end"},
      {"Record %200ld", {FormatArg::Long(5)}, "wider than any catalog needs"},
      {nullptr, {}, "no text"},
  };
  for (const auto& r : rows) {
    std::string out = "untouched";
    EXPECT_FALSE(checkedFormat(r.format, r.args, out)) << r.why;
    // A refusal must leave out exactly as it was.
    EXPECT_EQ("untouched", out) << r.why;
  }
}

}  // namespace
