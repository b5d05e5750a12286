/*
 * Tests of the environment functions: return values across buffer sizes, empty versus absent
 * variables, rejected names, and routing through a settings overlay.
 */
#include "platform/win32/environment.h"

#include <gtest/gtest.h>

#include <cstring>

#include "shared/env/env.h"

namespace {

TEST(EnvironmentTest, WindowsReturnConventions) {
  const char* name = "QELWIN_TEST_VAR";
  ASSERT_TRUE(SetEnvironmentVariableA(name, "value"));
  struct Row {
    DWORD size;
    DWORD expected;
    const char* buffer;  // expected buffer content, or null when untouched
    const char* why;
  };
  // The rows trace the size rules for the 5-byte "value": sizes 64 and 6 fit and return 5, while 5
  // leaves no room for the NUL and, like 0, returns 6.
  const Row rows[] = {
      {64, 5, "value", "fits: length without the NUL"},
      {6, 5, "value", "exactly fits with the NUL"},
      {5, 6, nullptr, "no room for the NUL: needed size with the NUL"},
      {0, 6, nullptr, "size query"},
  };
  for (const Row& r : rows) {
    char buf[64];
    // Filling with '#' lets an untouched buffer be told from a written one.
    std::memset(buf, '#', sizeof buf);
    SetLastError(12345);
    EXPECT_EQ(r.expected, GetEnvironmentVariableA(name, buf, r.size)) << r.why;
    if (r.buffer) {
      EXPECT_STREQ(r.buffer, buf) << r.why;
    } else {
      EXPECT_EQ('#', buf[0]) << r.why << ": buffer untouched";
    }
  }
  EXPECT_EQ(6u, GetEnvironmentVariableA(name, nullptr, 0));

  ASSERT_TRUE(SetEnvironmentVariableA(name, ""));
  char buf[4] = "xx";
  // The sentinel shows that the read itself set ERROR_SUCCESS; a return of 0 alone cannot tell
  // empty from absent.
  SetLastError(12345);
  EXPECT_EQ(0u, GetEnvironmentVariableA(name, buf, sizeof buf));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError()) << "empty but present";
  EXPECT_EQ(std::optional<std::string>(""), qelGetEnv(name));

  ASSERT_TRUE(SetEnvironmentVariableA(name, nullptr));
  EXPECT_EQ(0u, GetEnvironmentVariableA(name, buf, sizeof buf));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND), GetLastError()) << "absent";
  EXPECT_EQ(std::nullopt, qelGetEnv(name));
  EXPECT_EQ(std::nullopt, qelGetEnv(nullptr));

  // Both names are rejected; only the last error from the second call, with the empty name, is
  // checked.
  EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
  EXPECT_FALSE(SetEnvironmentVariableA("", "x"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// Under the overlay, writes land in the overlay, and the process settings from Env::Default stay
// without the variable.
TEST(EnvironmentTest, ReadsAndWritesTheCurrentEnvironmentsSettings) {
  const char* name = "QELWIN_OVERLAY_VAR";
  qel::SettingsOverlay settings(qel::Env::Current());
  qel::ScopedEnv scope(&settings);
  settings.set(name, std::string("from the overlay"));
  char buf[64];
  // 16 is the length of "from the overlay" without its NUL.
  EXPECT_EQ(16u, GetEnvironmentVariableA(name, buf, sizeof buf));
  EXPECT_STREQ("from the overlay", buf);
  ASSERT_TRUE(SetEnvironmentVariableA(name, "written"));
  EXPECT_EQ(std::optional<std::string>("written"), settings.getSetting(name));
  EXPECT_EQ(std::nullopt, qel::Env::Default()->getSetting(name)) << "the process was left alone";
  ASSERT_TRUE(SetEnvironmentVariableA(name, nullptr));
  EXPECT_EQ(std::nullopt, qelGetEnv(name));
}

}  // namespace
