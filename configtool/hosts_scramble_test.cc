// The hosts file's scrambling, byte for byte: hand-worked rows, and seeded
// random texts against two models (the rule as written, with signed bytes
// and one wrap step; and for printable text, a shift modulo 95).
#include "configtool/hosts_scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

// The rule exactly as the file format states it, written independently of
// the code under test.
std::string ruleModel(const std::string& in, bool scramble) {
  const int n = static_cast<int>(in.size());
  const int k = n % 96;
  std::string out;
  for (int i = 0; i < n; ++i) {
    const int8_t b = static_cast<int8_t>(in[static_cast<size_t>(i)]);
    int v = scramble ? b + i - k : b - i + k;
    if (v > 126) {
      v = v - 95;
    } else if (v < 32) {
      v = v + 95;
    }
    out.push_back(static_cast<char>(static_cast<uint8_t>(v)));
  }
  return out;
}

// For printable text the one wrap step is a rotation within 32..126.
std::string rotationModel(const std::string& in) {
  const int k = static_cast<int>(in.size() % 96);
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    const int shift = static_cast<int>(i) - k;
    out.push_back(static_cast<char>(32 + (((in[i] - 32 + shift) % 95) + 95) % 95));
  }
  return out;
}

TEST(HostsScramble, HandWorkedRows) {
  struct Row {
    const char* why;
    std::string plain;
    std::string scrambled;
  } rows[] = {
      {"empty text, empty file", "", ""},
      // 9 bytes: k = 9, the first byte moves by -9, the last by -1.
      {"one entry of a 3-letter name, id 7, 3-letter password", "abc|7|xyz",
       std::string{'a' - 9, 'b' - 8, 'c' - 7, '|' - 6, '7' - 5, '|' - 4, 'x' - 3, 'y' - 2, 'z' - 1}},
      // 1 byte: k = 1; ' ' - 1 = 31 wraps up to 126.
      {"wrap below 32", " ", "~"},
      // 96 bytes: k = 0, the last byte moves by +95: '~' + 95 = 221 wraps to 126.
      {"wrap above 126", std::string(95, 'A') + "~", [] {
         std::string s;
         for (int i = 0; i < 95; ++i) s.push_back(static_cast<char>('A' + i > 126 ? 'A' + i - 95 : 'A' + i));
         return s + "~";
       }()},
      // 200 is -56 as a signed byte: -56 - 1 = -57 < 32, so -57 + 95 = 38.
      {"a byte above 127 counts as negative", "\xC8", "&"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    EXPECT_EQ(scrambleHostsText(r.plain), r.scrambled);
    if (r.plain != "\xC8") {
      EXPECT_EQ(unscrambleHostsText(r.scrambled), r.plain);
    }
  }
}

TEST(HostsScramble, RandomBytesFollowTheRuleExactly) {
  std::mt19937 rng(20240612);
  for (int round = 0; round < 2000; ++round) {
    std::string text(rng() % 400, '\0');
    for (char& c : text) c = static_cast<char>(rng() & 0xFF);
    ASSERT_EQ(scrambleHostsText(text), ruleModel(text, true)) << "round " << round;
    ASSERT_EQ(unscrambleHostsText(text), ruleModel(text, false)) << "round " << round;
  }
}

TEST(HostsScramble, PrintableTextUpTo191BytesRotatesAndComesBack) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text(rng() % 192, ' ');
    for (char& c : text) c = static_cast<char>(32 + rng() % 95);
    const std::string scrambled = scrambleHostsText(text);
    ASSERT_EQ(scrambled, rotationModel(text)) << "round " << round;
    for (char c : scrambled) ASSERT_TRUE(c >= 32 && c <= 126) << "round " << round;
    ASSERT_EQ(unscrambleHostsText(scrambled), text) << "round " << round;
    ASSERT_TRUE(hostsTextRoundTrips(text));
  }
}

// Beyond 191 bytes the scrambled bytes leave the printable range, but the
// low 8 bits still carry the text back: a shift of s moves a printable byte
// to b + s - 95 (or b + s + 95), whose 8-bit value less s wraps back to b.
TEST(HostsScramble, LongerPrintableTextStillComesBack) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string text(192 + rng() % 3000, ' ');
    for (char& c : text) c = static_cast<char>(32 + rng() % 95);
    ASSERT_TRUE(hostsTextRoundTrips(text)) << "length " << text.size();
  }
  // Other bytes need not: 200 (-56) at position 0 of a 1-byte text comes back as 39.
  EXPECT_FALSE(hostsTextRoundTrips("\xC8"));
}

}  // namespace
