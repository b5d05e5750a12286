// Key/value and id-list encodings.
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utilities/QELUtilities.h"

namespace {

using ::testing::ElementsAreArray;

// EncodeKeyValue joins the three texts with no checks at all; the null-key row expects a GxString
// built from a null pointer to be empty, which makes "=v".
TEST(EncodeKeyValue, JoinsKeySeparatorValue) {
  struct Row { const char* key; const char* value; const char* sep; const char* want; const char* why; };
  const Row rows[] = {
      {"HostID", "12", "#@#", "HostID#@#12", "configuration record child"},
      {"ZulDB", "", "#@#", "ZulDB#@#", "empty value is kept"},
      {"a", "b", "", "ab", "no checks on the separator"},
      {nullptr, "v", "=", "=v", "null key counts as empty"},
  };
  for (const Row& r : rows) {
    // Starting from "old" proves that the call replaces the output rather than appending to it.
    GxString out("old");
    EXPECT_EQ(0, EncodeKeyValue(r.key, r.value, r.sep, out)) << r.why;
    EXPECT_EQ(std::string(r.want), out.str()) << r.why;
  }
}

// Decoding clears both outputs first and then splits at the first strstr match of the separator. A
// missing separator, or one at position zero (an empty key), fails and leaves both outputs empty.
TEST(DecodeKeyValue, SplitsAtFirstSeparatorOrRejects) {
  struct Row { const char* text; const char* sep; int rc; const char* key; const char* value; const char* why; };
  const Row rows[] = {
      {"HostID#@#12", "#@#", 0, "HostID", "12", "plain pair"},
      {"ZulDB#@#", "#@#", 0, "ZulDB", "", "empty value"},
      {"a#@#b#@#c", "#@#", 0, "a", "b#@#c", "first separator splits"},
      {"#@#x", "#@#", -1, "", "", "empty key"},
      {"ZulDB", "#@#", -1, "", "", "no separator"},
      {"a=b", "", -1, "", "", "empty separator"},
      {"a=b", nullptr, -1, "", "", "null separator"},
      {nullptr, "#@#", -1, "", "", "null text"},
      {"k#@", "#@#", -1, "", "", "separator cut short"},
  };
  for (const Row& r : rows) {
    // The "stale" starting values show that every path, including each failing one, empties key
    // and value.
    GxString key("stale"), value("stale");
    EXPECT_EQ(r.rc, DecodeKeyValue(key, value, r.sep, r.text)) << r.why;
    EXPECT_EQ(std::string(r.key), key.str()) << r.why;
    EXPECT_EQ(std::string(r.value), value.str()) << r.why;
  }
}

// The format is the count, "::", then each id followed by ":". For example, {10,20,30} becomes
// "3::10:20:30:", and an empty list still writes "0::".
TEST(EncodeLongArray2Str, WritesCountAndEachIdWithColon) {
  struct Row { std::vector<long> ids; const char* want; };
  const Row rows[] = {
      {{10, 20, 30}, "3::10:20:30:"},
      {{7}, "1::7:"},
      {{}, "0::"},
      {{-1, 0, 4}, "3::-1:0:4:"},
      {{2147483647L, -2147483647L - 1}, "2::2147483647:-2147483648:"},
  };
  for (const Row& r : rows) {
    GxString out;
    EXPECT_EQ(0, EncodeLongArray2Str(out, static_cast<int>(r.ids.size()), r.ids.data()));
    EXPECT_EQ(std::string(r.want), out.str());
  }
}

// The negative-count and null-pointer checks return before the guard runs and before any
// assignment, so the output keeps "keep".
TEST(EncodeLongArray2Str, RejectsNegativeCountAndNullIdsLeavingOutput) {
  GxString out("keep");
  long one = 1;
  EXPECT_EQ(-1, EncodeLongArray2Str(out, -1, &one));
  EXPECT_EQ("keep", out.str());
  EXPECT_EQ(-1, EncodeLongArray2Str(out, 2, nullptr));
  EXPECT_EQ("keep", out.str());
}

// Decoding reads the count and one colon, then takes the rest up to white space as a word, with a
// colon in front of each id. For "2::5:6:", n=2 and the word is ":5:6:" (5 bytes), which passes
// the check 2 ≤ 5/2. Reading ":5" leaves ":6:", and ":6" leaves ":". That is non-empty, so both
// ids are kept. "2::5:6" fails because nothing follows the 6.
TEST(DecodeStr2LongArray, Table) {
  struct Row { const char* text; int rc; std::vector<long> ids; const char* why; };
  const Row rows[] = {
      {"2::5:6:", 0, {5, 6}, "two ids"},
      {"1::7:", 0, {7}, "one id"},
      {"3::-1:0:4:", 0, {-1, 0, 4}, "negative and zero"},
      {"1::7:8:", 0, {7}, "text after the ids it needs is ignored"},
      {"3::10:20:30:", 0, {10, 20, 30}, "the example list"},
      {"2::5:", -1, {}, "one value short"},
      {"2::5:6", -1, {}, "no final colon"},
      {"0::", -1, {}, "an empty list cannot be read back"},
      {"-1::5:", -1, {}, "negative count"},
      {"x::5:", -1, {}, "no count"},
      {"1:", -1, {}, "nothing after the count"},
      {"1::x:", -1, {}, "id not a number"},
      {"1::7 :", -1, {}, "white space ends the remainder"},
      {"99999999999::1:", -1, {}, "count out of int range"},
      {"2000000000::1:2:", -1, {}, "count larger than the text can hold"},
      {"1::99999999999999999999:", -1, {}, "id out of range"},
  };
  for (const Row& r : rows) {
    // Once the text is non-empty, the function resets count and ids to 0 and null before parsing.
    // Every failure in this table must therefore show those values.
    int count = 42;
    // This is a non-null pointer value that is only compared, never dereferenced.
    long* ids = reinterpret_cast<long*>(0x1);
    const int rc = DecodeStr2LongArray(r.text, count, ids);
    EXPECT_EQ(r.rc, rc) << r.why << " [" << r.text << "]";
    if (rc == 0) {
      ASSERT_NE(nullptr, ids) << r.why;
      EXPECT_THAT(std::vector<long>(ids, ids + count), ElementsAreArray(r.ids)) << r.why;
      delete[] ids;
    } else {
      EXPECT_EQ(0, count) << r.why;
      EXPECT_EQ(nullptr, ids) << r.why;
    }
  }
}

// Null or empty text returns before either output is touched, unlike the later failures.
TEST(DecodeStr2LongArray, NullOrEmptyTextLeavesOutputsUntouched) {
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    int count = 42;
    long sentinel = 0;
    long* ids = &sentinel;
    EXPECT_EQ(-1, DecodeStr2LongArray(text, count, ids));
    EXPECT_EQ(42, count);
    EXPECT_EQ(&sentinel, ids);
  }
}

// Regression: each id copied the rest of the text, so 20,000 ids took
// quadratic time. A list of 200,000 ids decodes whole (and in linear time;
// bench_encodings measures it).
TEST(DecodeStr2LongArray, LongListsDecodeWhole) {
  const int n = 200000;
  std::vector<long> model(n);
  // The sign alternates and the size grows with i, so the text mixes negative and positive ids of
  // many widths.
  for (int i = 0; i < n; ++i) model[static_cast<size_t>(i)] = (i % 2 ? -1L : 1L) * (i * 7919L);
  GxString text;
  ASSERT_EQ(0, EncodeLongArray2Str(text, n, model.data()));
  int count = 0;
  long* ids = nullptr;
  ASSERT_EQ(0, DecodeStr2LongArray(text.c_str(), count, ids));
  EXPECT_THAT(std::vector<long>(ids, ids + count), ElementsAreArray(model));
  delete[] ids;
  // One id short at the very end is still found.
  std::string shortOne = text.str();
  // A count of n+1 still passes the size check, because each id takes at least two characters. The
  // loop therefore walks all 200,000 ids and fails only at the final colon, where no id follows.
  shortOne.replace(0, shortOne.find("::"), std::to_string(n + 1));
  count = 42;
  ids = reinterpret_cast<long*>(0x1);
  EXPECT_EQ(-1, DecodeStr2LongArray(shortOne.c_str(), count, ids));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, ids);
}

// Seeded random lists survive an encode/decode round trip.
TEST(IdListEncoding, RoundTripMatchesModel) {
  // The fixed seed makes the 300 rounds repeatable. Lengths start at 1 because a zero count cannot
  // be decoded, and values stay within the 32-bit range.
  std::mt19937 rng(20260411);
  std::uniform_int_distribution<int> len(1, 30);
  std::uniform_int_distribution<long> val(-2147483648L, 2147483647L);
  for (int round = 0; round < 300; ++round) {
    std::vector<long> model(static_cast<size_t>(len(rng)));
    for (long& v : model) v = val(rng);
    GxString text;
    ASSERT_EQ(0, EncodeLongArray2Str(text, static_cast<int>(model.size()), model.data()));
    int count = 0;
    long* ids = nullptr;
    ASSERT_EQ(0, DecodeStr2LongArray(text.c_str(), count, ids)) << text.str();
    EXPECT_THAT(std::vector<long>(ids, ids + count), ElementsAreArray(model));
    delete[] ids;
  }
}

}  // namespace
