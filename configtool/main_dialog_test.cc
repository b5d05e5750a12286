// The main dialog without servers: the start state, keys that do nothing,
// the close box, and the program's run under the backends with no user.
#include <gtest/gtest.h>

#include <string>

#include "configtool/config_tool.h"
#include "configtool/resource_ids.h"
#include "platform/trace/TaVNtraceCapture.h"
#include "platform/ui/qelui.h"

namespace {

// The running executable's file name without its folder, which the script pairs with IDD_MAIN to
// find the dialog. With no '/' in the path, rfind gives npos, and npos + 1 wraps to 0, so the
// whole name is kept.
std::string programModule() {
  char path[4096];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string name = path;
  return name.substr(name.rfind('/') + 1);
}

TEST(MainDialog, StartsLoggedOffWithOnlyLogonAndExit) {
  qelui::ScriptBackend script;
  script.dialog(programModule(), IDD_MAIN)
      .expectTitle("QEL Configuration Tool")
      .expectText(IDC_REGISTRATION, "Hollin Server...")
      .expectText(IDC_DEFINITIONS, "Hollin Definitions...")
      .expectText(IDC_HOST_APP, "Hollin Host Application...")
      .expectText(IDC_NX_INFO, "Dovrel...")
      .expectText(IDC_RESET, "Reset All Configurations")
      .expectText(IDC_STATUS, " Ready.")
      .expectEnabled(IDC_REGISTRATION, false)
      .expectEnabled(IDC_DEFINITIONS, false)
      .expectEnabled(IDC_HOST_APP, false)
      .expectEnabled(IDC_NX_INFO, false)
      .expectEnabled(IDC_RESET, false)
      .expectMenu(IDM_LOGON, true)
      .expectMenu(IDM_LOGOFF, false)
      .expectMenu(IDM_EXIT, true)
      // Enter and Escape do nothing; the dialog stays.
      .enter()
      .escape()
      .expectText(IDC_STATUS, " Ready.")
      .menu(IDM_EXIT);
  qelui::ScopedBackend backend(&script);
  TraceCapture cap;
  // The script ends the dialog through the Exit menu, which closes via closeWindow with 0. The
  // captured traces show that Enter and Escape left no MainDlgProc lines and that, never logged
  // on, the close made no DVXlogoff call.
  EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOW), 0);
  EXPECT_TRUE(script.finish().empty());
  EXPECT_EQ(cap.texts("QELConfig", "MainDlgProc"),
            (std::vector<std::string>{"begin File->Exit", "post a close message to window.", "end File->Exit",
                                      "begin close window processing.", "end close window processing."}));
  EXPECT_EQ(cap.texts("QELConfig", "WinMain"),
            (std::vector<std::string>{"begin.", "calling CoInitialize().", "calling DialogBox().",
                                      "calling CoUninitialize().", "end."}));
}

TEST(MainDialog, CloseBoxEndsTheProgramWithZero) {
  qelui::ScriptBackend script;
  // Only the close box is pressed, so WM_CLOSE reaches closeWindow directly and produces no Exit
  // trace lines.
  script.dialog(programModule(), IDD_MAIN).closeBox();
  qelui::ScopedBackend backend(&script);
  EXPECT_EQ(WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOW), 0);
  EXPECT_TRUE(script.finish().empty());
  // Never logged on, closeWindow skips DVXlogoff and the flag stays 0.
  EXPECT_EQ(g_bLoggedOn, 0);
}

}  // namespace
