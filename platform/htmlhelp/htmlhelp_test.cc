/*
 * Tests HtmlHelpA by swapping the current Env for a Recorder, which captures each path handed to
 * openWithDesktop instead of starting a browser. File checks still go to the real disk, so a
 * fixture builds a temporary folder holding an English help folder and a page just outside it.
 * Table-driven tests run each help path through HtmlHelpA and compare both the returned handle and
 * the recorded paths. Further tests cover relative paths, other commands, a failing opener, the
 * fallback to pages shipped under QEL_BUILD_DIR, the registry binding by ordinal 14 and the text
 * of the shipped pages.
 */
#include "platform/htmlhelp/htmlhelp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/win32/dynload.h"
#include "platform/win32/registry.h"
#include "shared/env/env.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Records what would be opened instead of starting a browser.
class Recorder : public qel::EnvWrapper {
 public:
  // Wraps the current Env, so every call except openWithDesktop reaches it unchanged, including
  // the file opens HtmlHelpA uses to test that a page is readable.
  Recorder() : qel::EnvWrapper(qel::Env::Current()) {}
  int openWithDesktop(const std::string& path) override {
    opened.push_back(path);
    return result;
  }
  std::vector<std::string> opened;
  // Returned by openWithDesktop; HtmlHelpA treats only 0 as success, so a nonzero value makes it
  // return null even though the path is still recorded.
  int result = 0;
};

class HtmlHelpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qelhhXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ::mkdir((dir + "/qelchelp_en").c_str(), 0700);
    std::ofstream(dir + "/qelchelp_en/qelhdmde.htm") << "<html></html>";
    std::ofstream(dir + "/qelchelp_en/index.htm") << "<html></html>";
    // secret.htm sits beside qelchelp_en, one level above the topics, and is what the ".." rows
    // try to reach.
    std::ofstream(dir + "/secret.htm") << "outside";
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
  std::string dir;
};

TEST_F(HtmlHelpTest, HelpPathsMapToPagesOfTheFolder) {
  struct Row {
    std::string path;
    std::string opened;  // "" = nothing opened, null returned
    const char* why;
  } rows[] = {
      {dir + "/qelchelp_en.chm::/qelhdmde.htm", dir + "/qelchelp_en/qelhdmde.htm", "topic of a help file"},
      {dir + "/qelchelp_en.CHM::qelhdmde.htm#mode", dir + "/qelchelp_en/qelhdmde.htm", "anchor and case"},
      {dir + "/qelchelp_en.chm", dir + "/qelchelp_en/index.htm", "no topic: the default page"},
      {dir + "/qelchelp_en.chm::/missing.htm", "", "missing page: nothing, no message"},
      {dir + "/qelchelp_fr.chm::/qelhdmde.htm", "", "missing help folder"},
      {dir + "/qelchelp_en.chm::/../secret.htm", "", "a topic may not leave its folder"},
      {dir + "/qelchelp_en.chm::/a/../../secret.htm", "", "not even through a subfolder"},
      {"", "", "empty path"},
  };
  for (const Row& row : rows) {
    // A fresh Recorder for each row, so opened holds only that row's call.
    Recorder env;
    qel::ScopedEnv scoped(&env);
    HWND h = HtmlHelpA(nullptr, row.path.c_str(), HH_DISPLAY_TOPIC, 0);
    EXPECT_EQ(h != nullptr, !row.opened.empty()) << row.why;
    if (row.opened.empty()) {
      EXPECT_THAT(env.opened, IsEmpty()) << row.why;
    } else {
      EXPECT_THAT(env.opened, ElementsAre(row.opened)) << row.why;
    }
  }
}

TEST_F(HtmlHelpTest, RelativePathsFromTheCurrentFolderAndOtherCommands) {
  char old[PATH_MAX];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir("/tmp"), 0);
  // dir.substr(5) drops "/tmp/", so with /tmp as the current folder the path resolves into dir:
  // "/tmp/qelhhAb12Cd" gives "qelhhAb12Cd/qelchelp_en.chm::/qelhdmde.htm".
  const std::string relative = dir.substr(5) + "/qelchelp_en.chm::/qelhdmde.htm";
  Recorder env;
  qel::ScopedEnv scoped(&env);
  EXPECT_NE(HtmlHelpA(nullptr, relative.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
  EXPECT_EQ(HtmlHelpA(nullptr, relative.c_str(), HH_CLOSE_ALL, 0), nullptr);
  EXPECT_EQ(HtmlHelpA(nullptr, nullptr, HH_DISPLAY_TOPIC, 0), nullptr);
  // The failing opener still records its path, so opened ends with two entries: the first call and
  // this one, while HH_CLOSE_ALL and the null file record nothing.
  env.result = ENOENT;  // no opener on this machine
  EXPECT_EQ(HtmlHelpA(nullptr, relative.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_THAT(env.opened, ElementsAre(dir + "/qelchelp_en/qelhdmde.htm", dir + "/qelchelp_en/qelhdmde.htm"));
}

// A folder without help pages (an installed system's QELROOT) falls back to
// the pages shipped in the data folder above the library's folder: in the
// build tree <build>/share/qel/help, as under an installation prefix.
TEST_F(HtmlHelpTest, MissingPagesComeFromTheShippedFolder) {
  const std::optional<std::string> buildDir = qel::Env::Current()->getSetting("QEL_BUILD_DIR");
  ASSERT_TRUE(buildDir.has_value()) << "QEL_BUILD_DIR not set (run through ctest)";
  char real[PATH_MAX];
  // Resolving the build folder gives an absolute path without links, the form the expected shipped
  // paths are compared in.
  ASSERT_NE(::realpath(buildDir->c_str(), real), nullptr);
  const std::string shipped = std::string(real) + "/share/qel/help";
  // In the last row, stripping ".chm" from "...chm" leaves the name "..", which shippedPageOf
  // refuses; the named page fails too, since dir/help does not exist.
  struct Row {
    std::string path;
    std::string opened;  // "" = nothing opened
    const char* why;
  } rows[] = {
      {dir + "/help/qelchelp_de.chm::/qelhdmde.htm", shipped + "/qelchelp_de/qelhdmde.htm", "no pages under QELROOT"},
      {"help/qelchelp_en.chm", shipped + "/qelchelp_en/index.htm", "relative to the current folder, no topic"},
      {dir + "/qelchelp_en.chm::/qelhdmde.htm", dir + "/qelchelp_en/qelhdmde.htm", "the named page comes first"},
      {dir + "/help/qelchelp_en.chm::/missing.htm", "", "missing in both"},
      {dir + "/help/qelchelp_en.chm::/../qelchelp_de/index.htm", "", "the topic stays in its folder"},
      {dir + "/help/...chm::/qelchelp_en/index.htm", "", "a folder named .. is no shipped folder"},
  };
  char old[PATH_MAX];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  // With dir as the current folder, "help/qelchelp_en.chm" names dir/help, which holds no pages,
  // so the shipped folder must answer.
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  for (const Row& row : rows) {
    Recorder env;
    qel::ScopedEnv scoped(&env);
    HWND h = HtmlHelpA(nullptr, row.path.c_str(), HH_DISPLAY_TOPIC, 0);
    EXPECT_EQ(h != nullptr, !row.opened.empty()) << row.why;
    if (row.opened.empty()) {
      EXPECT_THAT(env.opened, IsEmpty()) << row.why;
    } else {
      EXPECT_THAT(env.opened, ElementsAre(row.opened)) << row.why;
    }
  }
  ASSERT_EQ(::chdir(old), 0);
}

// The registry names this library as the help control; its entry is ordinal 14.
TEST(HtmlHelpBinding, RegistryEntryAndOrdinal) {
  // The value of this key is the path of the library that serves the help control.
  auto server = qelRegistryGetString("HKCR\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32", nullptr);
  ASSERT_TRUE(server.has_value());
  HMODULE h = LoadLibraryA(server->c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(14))), reinterpret_cast<void*>(&HtmlHelpA));
  // Ordinal 13 must resolve to nothing, so only ordinal 14 reaches HtmlHelpA.
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(13)), nullptr);
  FreeLibrary(h);
}

// The shipped pages for the filing-mode prompt, in both languages.
TEST(HtmlHelpPages, ShippedForThePromptInEnglishAndGerman) {
  const std::optional<std::string> buildDir = qel::Env::Current()->getSetting("QEL_BUILD_DIR");
  ASSERT_TRUE(buildDir.has_value());
  const char* build = buildDir->c_str();
  struct Row {
    const char* page;
    const char* phrase;
  } rows[] = {
      {"/help/qelchelp_en/qelhdmde.htm", "A single record"},
      {"/help/qelchelp_en/index.htm", "qelhdmde.htm"},
      {"/help/qelchelp_de/qelhdmde.htm", "Ein einziger Datensatz"},
      {"/help/qelchelp_de/index.htm", "qelhdmde.htm"},
  };
  for (const Row& row : rows) {
    // Pages are read from the build tree's "help/" folder; each index page must link to
    // qelhdmde.htm.
    std::ifstream in(std::string(build) + row.page);
    ASSERT_TRUE(in) << row.page;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find(row.phrase), std::string::npos) << row.page;
  }
}

}  // namespace
