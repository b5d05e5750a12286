// QELconfig: the administrator's configuration program.
#include <cstring>
#include <iostream>

#include "configtool/config_tool.h"
#include "shared/cli/version.h"

namespace {

// Printed for --help or -h; the exit statuses listed here are the ones main returns.
constexpr const char* kHelp =
    "Usage: QELconfig [--help]\n"
    "       QELconfig --version\n"
    "\n"
    "The administrator's configuration program: log on to a content-management\n"
    "server as qeladmin, register the records server (URLs, database alias,\n"
    "administrator password), store the five records-server definitions, set the\n"
    "host application and choose the item type for e-mail. It takes no other\n"
    "arguments; everything is entered in its dialogs.\n"
    "\n"
    "The dialogs are shown by the backend that QELUI names:\n"
    "  QELUI=gui            the desktop, where it is built; the default when a\n"
    "                       display opens\n"
    "  QELUI=tty            the terminal (also over SSH); the default otherwise when\n"
    "                       standard input is a terminal\n"
    "  QELUI=script:<file>  answers from a script file (automation; see\n"
    "                       platform/ui/README.md), e.g. to set up an installation\n"
    "  QELUI=none           nobody answers: the main window closes at once\n"
    "\n"
    "Settings: QELROOT (installation folder; the password file qelhosts.txt lives\n"
    "there), GXSERVERS (content-management servers file), QELTRACE and\n"
    "QELTRACEFILE (trace), QELLANG (language).\n"
    "Exit status: 0 after the main window was closed, 1 when no dialog could be\n"
    "shown, 2 for a bad command line.\n";

}  // namespace

int main(int argc, char** argv) {
  // Help and version are recognised only as the single argument, so "--help --version" has argc 3
  // and is rejected with status 2.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kHelp;
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << qel::cli::versionText("QELconfig");
    return 0;
  }
  // Any other argument, even a single unknown one, is a usage error.
  if (argc > 1) {
    std::cerr << "QELconfig: takes no arguments (see QELconfig --help)\n";
    return 2;
  }
  // The command line is not passed on: WinMain gets the current module's handle and an empty
  // string. It returns the main dialog's result, so 0 (closed through closeWindow) stays 0, and -1
  // (the dialog could not be shown) becomes 1.
  const int result = WinMain(GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW);
  return result == 0 ? 0 : 1;
}
