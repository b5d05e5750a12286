/*
 * Tests the trace entry points from the outside: printf-style rendering of the text, the layout
 * and filtering of lines written to the trace file, and the in-memory TraceCapture. ScopedSetting
 * and FrozenWallClock swap settings and the wall clock through the env seam, so each test sees its
 * own QELTRACE, QELTRACEFILE and time, and the previous env returns when the scope ends.
 * Formatting tests read results through a capture, which receives every call whatever the level
 * setting. Output tests read back a file in a fresh temporary directory. The thread tests check
 * that lines stay whole and that captures can be created and destroyed while other threads trace.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace/TaVNtrace.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "shared/env/env.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Gives a setting a value (or removes it, for null) through the environment
// seam for one test; the env before comes back on destruction.
class ScopedSetting {
 public:
  // The overlay is built over the env current at construction and receives the setting before
  // ScopedEnv installs it, so a trace call can only ever see the finished overlay.
  ScopedSetting(const char* name, const char* value) : overlay_(qel::Env::Current()) {
    overlay_.set(name, value ? std::optional<std::string>(value) : std::nullopt);
    scope_.emplace(&overlay_);
  }

 private:
  // Declared before scope_, so scope_ is destroyed first and the previous env is back in place
  // before the overlay it pointed to goes away.
  qel::SettingsOverlay overlay_;
  std::optional<qel::ScopedEnv> scope_;
};

// A wall clock standing still at `now`; the rest forwards to the env current
// at construction.
class FrozenWallClock : public qel::EnvWrapper {
 public:
  explicit FrozenWallClock(std::chrono::system_clock::time_point now)
      : EnvWrapper(qel::Env::Current()), now_(now) {}
  // Only the wall clock is frozen; settings and file opening go to the wrapped env, so
  // ScopedSetting overlays made before this object still apply.
  std::chrono::system_clock::time_point wallNow() override { return now_; }

 private:
  std::chrono::system_clock::time_point now_;
};

// The line with every digit replaced by '9', to compare against a layout.
std::string digitsMasked(std::string s) {
  // Lets a test compare timestamps and ids by shape rather than value; a pid such as 4711 becomes
  // 9999.
  for (char& c : s) {
    if (c >= '0' && c <= '9') c = '9';
  }
  return s;
}

std::string formatted(const char* format, ...) {
  // The capture records every call whatever QELTRACE says, so formatting is checked without a
  // trace file; TaVNOutputTraceV is the entry point that takes the va_list built here.
  TraceCapture cap;
  va_list args;
  va_start(args, format);
  TaVNOutputTraceV(2, "M", "F", format, args);
  va_end(args);
  auto lines = cap.lines();
  // More or fewer than one captured line becomes a text such as "<0 lines>", so the case fails
  // with a readable value instead of indexing an empty vector.
  return lines.size() == 1 ? lines[0].text : "<" + std::to_string(lines.size()) + " lines>";
}

// --- formatting --------------------------------------------------------------

struct FormatCase {
  // Streamed as the failure message, so a failing row names the conversion it covers.
  const char* why;
  std::string expected;
  std::string actual;
};

TEST(TraceFormat, ConversionsAsPrintfRenderThem) {
  // Holds non-ASCII text, so the %ls row checks that wide strings come out as UTF-8 bytes whatever
  // the process locale.
  const wchar_t* wide = L"w\u00e9";
  // Every formatted call runs while the array is built, each under its own capture; the
  // expectations are checked afterwards in table order.
  const FormatCase cases[] = {
      {"plain text", "Begins", formatted("Begins")},
      {"%s", "wsdl = http://x/y", formatted("wsdl = %s", "http://x/y")},
      {"%d negative", "id = -42", formatted("id = %d", -42)},
      {"%i", "7", formatted("%i", 7)},
      {"%u", "4294967295", formatted("%u", 4294967295u)},
      {"%ld", "-9000000000", formatted("%ld", -9000000000L)},
      {"%lu", "18446744073709551615", formatted("%lu", ULONG_MAX)},
      {"%lld", "-5", formatted("%lld", -5LL)},
      {"%x %X", "ff FF", formatted("%x %X", 255u, 255u)},
      {"%#o", "010", formatted("%#o", 8u)},
      {"%c", "a", formatted("%c", 'a')},
      {"%f", "3.250000", formatted("%f", 3.25)},
      {"%.2f", "3.14", formatted("%.2f", 3.14159)},
      {"%e", "1.500000e+00", formatted("%e", 1.5)},
      {"%g", "0.5", formatted("%g", 0.5)},
      {"%Lf", "2.500000", formatted("%Lf", 2.5L)},
      {"%%", "100%", formatted("100%%")},
      {"width and left flag", "[   ab][ab   ]", formatted("[%5s][%-5s]", "ab", "ab")},
      {"zero pad", "007", formatted("%03d", 7)},
      {"sign flags", "+5  5", formatted("%+d % d", 5, 5)},
      {"star width", "[   x]", formatted("[%*s]", 4, "x")},
      {"negative star width left-justifies", "[x   ]", formatted("[%*s]", -4, "x")},
      {"star precision", "abc", formatted("%.*s", 3, "abcdef")},
      {"negative star precision is no precision", "abcdef", formatted("%.*s", -1, "abcdef")},
      {"%zu", "12", formatted("%zu", static_cast<size_t>(12))},
      {"%hd wraps like printf", "-1", formatted("%hd", 65535)},
      {"%hhu", "255", formatted("%hhu", 511u)},
      {"%ls as UTF-8", "w\xc3\xa9", formatted("%ls", wide)},
      {"%lc as UTF-8", "\xe2\x82\xac", formatted("%lc", static_cast<wint_t>(0x20AC))},
      {"several values keep their order", "a=1 b=two c=3.5",
       formatted("a=%d b=%s c=%.1f", 1, "two", 3.5)},
      {"text with no conversion keeps a trailing percent", "50%", formatted("50%")},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.expected, c.actual) << c.why;
}

// The incomplete "%l" reads a long from the arguments, so every row passes long values (123L,
// -77L) to match what is read.
TEST(TraceFormat, IncompleteLongConversionRendersTheRecordId) {
  // The record-id formats of the relationship queries end their conversion at "%l".
  const FormatCase cases[] = {
      {"followed by a blank", "Record 123 has been superseded by more than one record",
       formatted("Record %l has been superseded by more than one record", 123L)},
      {"at the end of the format", "Failed to get link xml for record ID: -77",
       formatted("Failed to get link xml for record ID: %l", -77L)},
      {"values after it stay aligned", "Record 9 has 2 x",
       formatted("Record %l has %d %s", 9L, 2, "x")},
      {"a full long still works", "Record 5", formatted("Record %ld", 5L)},
      {"large long", "Record 9000000000", formatted("Record %l", 9000000000L)},
      {"width applies", "[  12]", formatted("[%4l]", 12L)},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.expected, c.actual) << c.why;
}

// A null string prints as (null), unknown or cut-off conversions are copied as text, %n consumes
// its pointer without writing, and a width of 999999999999 is clamped to 65536, so that row's
// rendered text is exactly 65536 characters.
TEST(TraceFormat, HostileInputIsRenderedSafely) {
  const char* nullText = nullptr;
  const FormatCase cases[] = {
      {"null %s", "name = (null)", formatted("name = %s", nullText)},
      {"null %s keeps width", "[(null)  ]", formatted("[%-8s]", nullText)},
      {"unknown conversion is copied and takes no value", "%y 5", formatted("%y %d", 5)},
      {"lone percent at the end", "abc%", formatted("abc%")},
      {"flags then end", "abc%-0", formatted("abc%-0")},
      {"%n writes nothing", "ab", formatted("ab%n", static_cast<int*>(nullptr))},
      {"huge width is capped, not allocated", "65536", std::to_string(
           formatted("%999999999999d", 1).size())},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(c.expected, c.actual) << c.why;
}

TEST(TraceFormat, NullArgumentsDoNotCrash) {
  TraceCapture cap;
  // A null format renders as "(null)", as do a null module or function; the return value is 0 in
  // each case.
  EXPECT_EQ(0, TaVNOutputTrace(1, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, TaVNOutputTrace(3, "M", nullptr, "x"));
  EXPECT_THAT(cap.lines(), ElementsAre(TraceLine{1, "(null)", "(null)", "(null)"},
                                       TraceLine{3, "M", "(null)", "x"}));
}

// --- output --------------------------------------------------------------------

class TraceOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX suffix in place, so templ then names a new, empty directory
    // unique to this test.
    std::string templ = (std::filesystem::temp_directory_path() / "tavntrace.XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(templ.data()));
    dir_ = templ;
    file_ = (dir_ / "trace.log").string();
  }
  // Removing the whole directory also removes the trace file and anything else a test created
  // under it.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A file that was never created reads as no lines, which is how the level tests see a suppressed
  // call.
  std::vector<std::string> fileLines() const {
    std::ifstream in(file_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::filesystem::path dir_;
  std::string file_;
};

TEST_F(TraceOutput, WritesOneLineWithTimeProcessThreadLevelModuleFunctionText) {
  ScopedSetting level("QELTRACE", "3");
  ScopedSetting file("QELTRACEFILE", file_.c_str());
  TaVNOutputTrace(2, "QELHLN", "initialize", "wsdl = %s", "http://h/x");
  auto lines = fileLines();
  ASSERT_EQ(1u, lines.size());
  const std::string& line = lines[0];
  ASSERT_GT(line.size(), 25u) << line;
  // The first 25 characters are the date (10), a blank, the time (8), a dot, milliseconds (3), a
  // blank and "[", each digit masked to 9.
  EXPECT_EQ("9999-99-99 99:99:99.999 [", digitsMasked(line.substr(0, 25))) << line;
  const std::string pid = std::to_string(getpid());
  ASSERT_EQ(pid + ":", line.substr(25, pid.size() + 1)) << line;
  const size_t close = line.find("] ", 25);
  ASSERT_NE(std::string::npos, close) << line;
  // The thread id sits between "pid:" and "] "; it starts after the '[' at index 24, the pid and
  // the colon.
  const std::string tid = line.substr(26 + pid.size(), close - 26 - pid.size());
  EXPECT_FALSE(tid.empty());
  EXPECT_EQ(std::string(tid.size(), '9'), digitsMasked(tid)) << line;
  // After the header come the level, module and function separated by blanks, then a colon, a
  // blank and the formatted text.
  EXPECT_EQ("2 QELHLN initialize: wsdl = http://h/x", line.substr(close + 2)) << line;
}

TEST_F(TraceOutput, TimeIsTheEnvironmentsWallClockInUtcWithMilliseconds) {
  ScopedSetting level("QELTRACE", "3");
  ScopedSetting file("QELTRACEFILE", file_.c_str());
  // 2001-09-09 01:46:40 UTC and 123.9 ms: milliseconds are cut, not rounded.
  FrozenWallClock clock(std::chrono::system_clock::time_point(
      std::chrono::microseconds(1000000000LL * 1000000 + 123900)));
  // Installed after the settings, so the clock wraps those overlays and the line is still written
  // to file_.
  qel::ScopedEnv scope(&clock);
  TaVNOutputTrace(1, "M", "F", "x");
  auto lines = fileLines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("2001-09-09 01:46:40.123 [", lines[0].substr(0, 25)) << lines[0];
}

TEST_F(TraceOutput, LevelFilterFollowsTheEnvironmentOnEveryCall) {
  ScopedSetting file("QELTRACEFILE", file_.c_str());
  struct Row {
    const char* setting;
    int level;
    bool written;
  } rows[] = {
      {nullptr, 1, false}, {"0", 1, false},  {"", 1, false},    {"abc", 1, false},
      {"-2", 1, false},    {"1", 1, true},   {"1", 2, false},   {"2", 2, true},
      {"2", 3, false},     {"3", 3, true},   {"3", 1, true},    {"10", 3, true},
  };
  // Unset, "0", empty, non-numeric and negative settings all disable the file; otherwise a call is
  // written when its level is at or below the setting, so "3" lets level 1 through and "10" lets
  // level 3 through.
  for (const Row& row : rows) {
    ScopedSetting level("QELTRACE", row.setting);
    // The file is removed before each row, so the count of 1 or 0 belongs to this row's call
    // alone; it also shows the setting is read again on every call.
    std::filesystem::remove(file_);
    TaVNOutputTrace(row.level, "M", "F", "x");
    EXPECT_EQ(row.written ? 1u : 0u, fileLines().size())
        << "QELTRACE=" << (row.setting ? row.setting : "(unset)") << " level " << row.level;
  }
}

TEST_F(TraceOutput, LineBreaksInTheTextStayOnOneLine) {
  ScopedSetting level("QELTRACE", "3");
  ScopedSetting file("QELTRACEFILE", file_.c_str());
  TaVNOutputTrace(1, "M", "F", "a\nb\r\nc");
  auto lines = fileLines();
  ASSERT_EQ(1u, lines.size());
  // The expected text is a C++ literal: each \\n is a backslash followed by n in the file, not a
  // line break.
  EXPECT_THAT(lines[0], ::testing::EndsWith(" 1 M F: a\\nb\\r\\nc"));
}

TEST_F(TraceOutput, FileIsPrivateAndAppendedTo) {
  ScopedSetting level("QELTRACE", "3");
  ScopedSetting file("QELTRACEFILE", file_.c_str());
  TaVNOutputTrace(3, "M", "F", "one");
  TaVNOutputTrace(3, "M", "F", "two");
  auto lines = fileLines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_THAT(lines[0], ::testing::EndsWith("F: one"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("F: two"));
  struct stat st {};
  ASSERT_EQ(0, stat(file_.c_str(), &st));
  // Only the permission bits are compared; the file is created by the first call with mode 0600.
  EXPECT_EQ(0600u, st.st_mode & 0777u);
}

TEST_F(TraceOutput, UnwritableFileIsIgnored) {
  ScopedSetting level("QELTRACE", "3");
  // The missing parent directory makes the open fail; the call still returns 0 and no file
  // appears.
  const std::string bad = (dir_ / "missing" / "trace.log").string();
  ScopedSetting file("QELTRACEFILE", bad.c_str());
  TraceCapture cap;
  EXPECT_EQ(0, TaVNOutputTrace(1, "M", "F", "lost"));
  EXPECT_FALSE(std::filesystem::exists(bad));
  EXPECT_TRUE(cap.contains(1, "M", "F", "lost"));  // the capture still sees it
}

TEST_F(TraceOutput, ConcurrentLinesNeverInterleave) {
  ScopedSetting level("QELTRACE", "3");
  ScopedSetting file("QELTRACEFILE", file_.c_str());
  // 8 threads times 200 lines, each carrying a 300-character payload, so interleaved writes would
  // show as broken lines.
  constexpr int kThreads = 8, kPerThread = 200;
  const std::string payload(300, 'p');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &payload] {
      for (int i = 0; i < kPerThread; ++i) TaVNOutputTrace(3, "M", "F", "t%d i%d %s", t, i, payload.c_str());
    });
  }
  for (auto& th : threads) th.join();
  auto lines = fileLines();
  ASSERT_EQ(static_cast<size_t>(kThreads * kPerThread), lines.size());
  std::vector<int> perThread(kThreads, 0);
  for (const std::string& line : lines) {
    const size_t at = line.find("] 3 M F: t");
    ASSERT_NE(std::string::npos, at) << line;
    int t = -1, i = -1, used = 0;
    // %n stores how many characters the scan consumed, including the blank after i%d, so used
    // points at the first payload character.
    ASSERT_EQ(2, std::sscanf(line.c_str() + at, "] 3 M F: t%d i%d %n", &t, &i, &used)) << line;
    // The rest of the line must be the payload exactly; a line cut short or joined with another
    // fails here.
    ASSERT_EQ(payload, line.substr(at + static_cast<size_t>(used))) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    ++perThread[t];
  }
  // Each thread's 200 lines must all be present, so none was lost or merged into another.
  EXPECT_THAT(perThread, ::testing::Each(kPerThread));
}

// --- capture ------------------------------------------------------------------

TEST(TraceCaptureTest, RecordsAllLevelsWhateverTheSetting) {
  // With QELTRACE unset nothing goes to a file, yet the capture still records levels 3, 1 and 2 in
  // call order.
  ScopedSetting level("QELTRACE", nullptr);
  TraceCapture cap;
  TaVNOutputTrace(3, "QELXml", "loadXMLstring", "loadXML successful");
  TaVNOutputTrace(1, "QELXml", "loadXMLstring", "exception = %s", "boom");
  TaVNOutputTrace(2, "QELHLN", "initialize", "wsdl = %s", "u");
  EXPECT_THAT(cap.lines(),
              ElementsAre(TraceLine{3, "QELXml", "loadXMLstring", "loadXML successful"},
                          TraceLine{1, "QELXml", "loadXMLstring", "exception = boom"},
                          TraceLine{2, "QELHLN", "initialize", "wsdl = u"}));
}

TEST(TraceCaptureTest, FiltersAndCounts) {
  TraceCapture cap;
  TaVNOutputTrace(3, "QELUtilities", "TaVNlogon", "Begins");
  TaVNOutputTrace(3, "QELUtilities", "TaVNdeclare", "Begins");
  TaVNOutputTrace(1, "QELUtilities", "TaVNdeclare", "Invalid input");
  TaVNOutputTrace(3, "QELHLN", "login", "Begins");
  TaVNOutputTrace(3, "QELUtilities", "TaVNdeclare", "Begins");

  EXPECT_EQ(5u, cap.size());
  EXPECT_THAT(cap.texts("QELUtilities", "TaVNdeclare"),
              ElementsAre("Begins", "Invalid input", "Begins"));
  EXPECT_THAT(cap.texts("QELHLN"), ElementsAre("Begins"));
  EXPECT_EQ(4u, cap.lines("QELUtilities").size());
  EXPECT_THAT(cap.lines("QELUtilities", "nothing"), IsEmpty());
  EXPECT_THAT(cap.lines("QELUtil"), IsEmpty()) << "module match is exact, not a prefix";
  EXPECT_EQ(2u, cap.count(3, "QELUtilities", "TaVNdeclare", "Begins"));
  EXPECT_EQ(0u, cap.count(1, "QELUtilities", "TaVNdeclare", "Begins")) << "level is compared";
  // The text-only overloads compare the whole text exactly: four lines are "Begins", and "Invalid"
  // does not match "Invalid input".
  EXPECT_EQ(4u, cap.count("Begins"));
  EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNdeclare", "Invalid input"));
  EXPECT_FALSE(cap.contains(1, "QELUtilities", "TaVNlogon", "Invalid input"));
  EXPECT_FALSE(cap.contains("Invalid"));
  EXPECT_THAT(cap.texts(), ElementsAre("Begins", "Begins", "Invalid input", "Begins", "Begins"));

  // clear empties the lines but keeps the capture registered, so later calls are still recorded.
  cap.clear();
  EXPECT_EQ(0u, cap.size());
  TaVNOutputTrace(3, "QELHLN", "login", "Ends");
  EXPECT_THAT(cap.texts(), ElementsAre("Ends"));
}

TEST(TraceCaptureTest, RecordsOnlyWhileAlive) {
  // No capture exists yet, so neither capture ever sees this line.
  TaVNOutputTrace(3, "M", "F", "before");
  TraceCapture outer;
  TaVNOutputTrace(3, "M", "F", "outer only");
  {
    TraceCapture inner;
    // While both exist each line goes to each of them; once inner is destroyed only outer
    // receives.
    TaVNOutputTrace(3, "M", "F", "both");
    EXPECT_THAT(inner.texts(), ElementsAre("both"));
  }
  TaVNOutputTrace(3, "M", "F", "after inner");
  EXPECT_THAT(outer.texts(), ElementsAre("outer only", "both", "after inner"));
}

TEST(TraceCaptureTest, PrintsReadablyForFailureMessages) {
  const TraceLine line{2, "QELHLN", "initialize", "a \"q\"\n\\"};
  // PrintToString goes through PrintTo, which quotes each string and escapes the quote, line feed
  // and backslash.
  EXPECT_EQ(R"({2, "QELHLN", "initialize", "a \"q\"\n\\"})", ::testing::PrintToString(line));
  TraceCapture cap;
  TaVNOutputTrace(1, "M", "F", "x");
  TaVNOutputTrace(3, "M", "G", "y");
  EXPECT_EQ("{1, \"M\", \"F\", \"x\"}\n{3, \"M\", \"G\", \"y\"}\n", cap.dump());
  // The extra parentheses keep the commas inside the braces from splitting the macro arguments.
  EXPECT_NE((TraceLine{1, "M", "F", "x"}), (TraceLine{1, "M", "F", "y"}));
}

TEST(TraceCaptureTest, ThreadsTraceWhileCapturesComeAndGo) {
  TraceCapture cap;
  constexpr int kThreads = 4, kPerThread = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) TaVNOutputTrace(3, "M", "F", "%d", t);
    });
  }
  // Short-lived captures and readers racing the writers.
  for (int i = 0; i < 200; ++i) {
    TraceCapture transient;
    (void)transient.size();
    (void)cap.count(3, "M", "F", "0");
  }
  for (auto& th : threads) th.join();
  // The transient captures registered and unregistered while writers dispatched; cap must still
  // hold exactly 500 lines for each thread's number.
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(static_cast<size_t>(kPerThread), cap.count(3, "M", "F", std::to_string(t)));
  }
}

}  // namespace
