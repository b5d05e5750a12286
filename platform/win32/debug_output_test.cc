/*
 * Tests for the debugger output channel: nested captures, null and empty texts, recording from
 * several threads, and writing to a file named by QEL_DEBUG_OUTPUT under a settings overlay.
 */
#include "platform/win32/debug_output.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "shared/env/env.h"

namespace {

// The inner capture starts after the first text, so it holds only the two texts written while it
// lives. The outer capture holds all four, and joined shows that the empty text adds nothing.
TEST(DebugOutputTest, CaptureRecordsEveryCallInOrder) {
  DebugOutputCapture outer;
  OutputDebugStringA("ERROR [TaVNcache]: null cache name\n");
  {
    DebugOutputCapture inner;
    OutputDebugStringA("INFO [x]: ");
    OutputDebugStringA(nullptr);
    OutputDebugStringA("");
    EXPECT_EQ((std::vector<std::string>{"INFO [x]: ", ""}), inner.texts()) << "null is ignored, empty is a call";
  }
  OutputDebugStringA("after");
  EXPECT_EQ((std::vector<std::string>{"ERROR [TaVNcache]: null cache name\n", "INFO [x]: ", "", "after"}),
            outer.texts());
  EXPECT_EQ("ERROR [TaVNcache]: null cache name\nINFO [x]: after", outer.joined());
  outer.clear();
  EXPECT_TRUE(outer.texts().empty());
}

// 4 threads times 100 calls gives 400 entries, one per call, with none lost to contention.
TEST(DebugOutputTest, CaptureSeesAllThreads) {
  DebugOutputCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) OutputDebugStringA("x");
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(400u, capture.texts().size());
}

// mkstemp creates the file first, and OutputDebugStringA appends to it. After the setting is
// cleared, the third text goes nowhere.
TEST(DebugOutputTest, WritesToTheFileNamedByTheEnvironment) {
  char tmpl[] = "/tmp/qelwin-dbg-XXXXXX";
  int fd = mkstemp(tmpl);
  ASSERT_GE(fd, 0);
  close(fd);
  qel::SettingsOverlay settings(qel::Env::Current());
  qel::ScopedEnv scope(&settings);
  settings.set("QEL_DEBUG_OUTPUT", std::string(tmpl));
  OutputDebugStringA("line one\n");
  OutputDebugStringA("line two");
  settings.set("QEL_DEBUG_OUTPUT", std::nullopt);
  OutputDebugStringA("not written\n");
  std::ifstream in(tmpl);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ("line one\nline two", content.str()) << "text as given, appended, nothing when unset";
  unlink(tmpl);
}

}  // namespace
