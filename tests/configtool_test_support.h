#pragma once
// What the configuration program's end-to-end tests share: a suite on the
// real records server (its seed plus a second host, OTHERLIB (2), and a
// second alias, HOLLINDS, that differs from HollinDS only in letter case)
// and the embedded content-management server with three more item types; a
// temporary QELROOT per test with an empty password file; scripts that
// address the program's dialogs in this test program's module.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "configtool/config_tool.h"
#include "configtool/resource_ids.h"
#include "platform/ui/qelui.h"
#include "shared/env/env.h"
#include "tests/testing/qel_system_test.h"

namespace configtool_test {

// The qeladmin password while a test runs (short enough for the store).
inline constexpr const char* kAdminPw = "Adm1n-pw";
// Error boxes of the program: OK, error icon, brought to the foreground.
inline constexpr UINT kErrorBoxFlags = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;

// The file name of this program, as dialogs report their module.
std::string programModule();

// Runs a template of the program modally with `proc` (no owner).
INT_PTR runDialog(int templateId, DLGPROC proc);

// A script backend that calls `onBox` once, when the first message box asks
// for its answer (to arm a fault part way through a run).
class ArmingScript : public qelui::ScriptBackend {
 public:
  std::function<void()> onBox;
  qelui::Action nextBoxAction(const qelui::MessageBoxState& box) override;
};

// Fails every HTTP request whose body holds all of `needles` with status 503
// (the others go to the server), for the requests made while it is current.
class RequestFaultEnv : public qel::EnvWrapper {
 public:
  RequestFaultEnv(qel::Env* target, std::vector<std::string> needles)
      : EnvWrapper(target), needles_(std::move(needles)) {}
  std::unique_ptr<qel::HttpTransport> newHttpTransport() override;
  int failed() const { return *failed_; }

 private:
  std::vector<std::string> needles_;
  std::shared_ptr<int> failed_ = std::make_shared<int>(0);
};

class ConfigToolE2e : public QelSystemTest {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  void TearDown() override;

  // The logon dialog's block: server QELLIB, typed password.
  static void logonBlock(qelui::ScriptBackend& script, const std::string& password = kAdminPw);
  // Logs the tool on through the logon dialog; ASSERTs it worked.
  void logOn();
  // Runs the whole program with `script`; the script must have run as written.
  int runProgram(qelui::ScriptBackend& script);

  // An engine value as the records server holds it, "<fault>" when it has none.
  static std::string engineValue(const std::string& key);
  // The number of records-server logouts in its request log so far.
  static int logoutsOnServer();
  // logoutsOnServer() once it reaches `count` (the server logs a request
  // after answering it); what it is when that does not come.
  static int waitForLogouts(int count);
  // The password file's text, unscrambled; "<none>" when there is no file.
  std::string hostsFile() const;
  void writeHostsFile(const std::string& plain) const;

  std::string root_;
  qel::SettingsOverlay settings_{qel::Env::Current()};
  std::optional<qel::ScopedEnv> scope_;

 private:
  static inline std::string seedDir_;
};

}  // namespace configtool_test
