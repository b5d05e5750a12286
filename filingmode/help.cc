/*
 * Builds the path of a page in the localized compiled help file and opens it in the help control.
 * bindHelp loads the control's library from the registered in-process server of its class id,
 * falls back to loading it by name, and takes its entry point. showHelp binds once per process,
 * then passes the path from helpPath to that entry.
 */
#include <cstring>
#include <mutex>

#include "filingmode/internal/prompt.h"
#include "platform/htmlhelp/htmlhelp.h"
#include "platform/resource/QELResource.h"
#include "platform/win32/dynload.h"
#include "platform/win32/registry.h"
#include "shared/env/env.h"

namespace {

using HtmlHelpFn = decltype(&HtmlHelpA);

// Indexed by topic minus one, so topics 1 to 9 map in order; helpPath appends nothing for any
// other topic.
const char* const kTopics[] = {"::/qelhdrpi.htm", "::/qelhdrpo.htm", "::/qelhdcls.htm",
                               "::/qelhdaut.htm", "::/qelhdrel.htm", "::/qelhdarl.htm",
                               "::/qelhdlgn.htm", "::/qelhdmde.htm", "::/qelhdcit.htm"};

// The registered in-process server of the help control, or "".
std::string registeredServer() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return "";
  char value[MAX_PATH + 1] = {};
  // One less than the buffer, so value[MAX_PATH] stays free for the terminator written below.
  DWORD size = MAX_PATH;
  DWORD type = 0;
  const LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
  value[MAX_PATH] = '\0';  // a value stored without its NUL stays bounded
  return value;
}

HtmlHelpFn bindHelp() {
  HMODULE library = nullptr;
  const std::string server = registeredServer();
  if (!server.empty()) library = LoadLibraryA(server.c_str());
  if (!library) library = LoadLibraryA("hhctrl.ocx");
  if (!library) return nullptr;
  // The entry is taken by ordinal, not by name; if it is missing the library is released again.
  auto entry = reinterpret_cast<HtmlHelpFn>(GetProcAddress(library, MAKEINTRESOURCE(14)));
  if (!entry) FreeLibrary(library);
  return entry;
}

}  // namespace

std::string helpPath(int topic) {
  const std::string file = std::string("qelchelp_") + QELGetLang().GetString() + ".chm";
  std::string dir = "help/";
  const auto root = qel::Env::Current()->getSetting("QELROOT");
  // A QELROOT of two characters or fewer is ignored. For example, "C:/q" gives "C:/q/help/", and
  // "C:/q/" gets no second slash.
  if (root && root->size() > 2) dir = *root + (root->back() == '/' ? "" : "/") + dir;
  std::string path = dir + file;
  if (topic >= 1 && topic <= 9) path += kTopics[topic - 1];
  return path;
}

void showHelp(int topic) {
  static std::once_flag bound;
  static HtmlHelpFn entry = nullptr;
  // Concurrent first calls wait for the single bind; a null result is kept and never retried.
  std::call_once(bound, [] { entry = bindHelp(); });
  if (!entry) return;
  const std::string path = helpPath(topic);
  entry(GetDesktopWindow(), path.c_str(), HH_DISPLAY_TOPIC, 0);
}
