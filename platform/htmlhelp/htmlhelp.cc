#include "platform/htmlhelp/htmlhelp.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/win32/dynload.h"
#include "shared/env/env.h"
#include "shared/install_layout.h"

QEL_EXPORT_ORDINALS({14, "HtmlHelpA"});

namespace {

// A help path taken apart: "<dir>/<name>.chm::/<topic>".
struct HelpPath {
  std::string file;   // "<dir>/<name>", ".chm" taken off
  std::string topic;  // never empty, never leaves its folder
};

// False when the path names no page we may open.
bool splitHelpPath(const std::string& path, HelpPath& out) {
  const size_t sep = path.find("::");
  std::string file = path.substr(0, sep);
  std::string topic = sep == std::string::npos ? "" : path.substr(sep + 2);
  if (file.empty()) return false;
  if (file.size() > 4 && ::strcasecmp(file.c_str() + file.size() - 4, ".chm") == 0) file.resize(file.size() - 4);
  topic = topic.substr(0, topic.find('#'));
  while (!topic.empty() && topic[0] == '/') topic.erase(0, 1);
  if (topic.empty()) topic = "index.htm";
  // A topic stays inside its help folder.
  for (size_t start = 0; start <= topic.size();) {
    size_t end = topic.find('/', start);
    if (end == std::string::npos) end = topic.size();
    if (topic.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  out = {file, topic};
  return true;
}

// The page a help path names, or "" when it cannot be told.
std::string pageOf(const HelpPath& help) {
  std::string page = help.file + "/" + help.topic;
  if (page[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return "";
    page = std::string(cwd) + "/" + page;
  }
  return page;
}

// The same page among the pages shipped with the installation
// ("<data folder>/help/<name>/<topic>"), or "": callers name help under
// QELROOT or the current folder, where an installed system has none.
std::string shippedPageOf(const HelpPath& help) {
  const size_t slash = help.file.rfind('/');
  const std::string name = slash == std::string::npos ? help.file : help.file.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "";
  const std::string data = qel::dataFolderOf(reinterpret_cast<const void*>(&HtmlHelpA));
  return data.empty() ? "" : data + "/help/" + name + "/" + help.topic;
}

bool readable(qel::Env* env, const std::string& page) {
  if (page.empty()) return false;
  const int fd = env->openFile(page, O_RDONLY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

HWND HtmlHelpA(HWND, LPCSTR file, UINT command, DWORD_PTR) {
  try {
    if (command != HH_DISPLAY_TOPIC || !file) return nullptr;
    HelpPath help;
    if (!splitHelpPath(file, help)) return nullptr;
    qel::Env* env = qel::Env::Current();
    std::string page = pageOf(help);
    if (!readable(env, page)) {
      page = shippedPageOf(help);
      if (!readable(env, page)) return nullptr;
    }
    return env->openWithDesktop(page) == 0 ? GetDesktopWindow() : nullptr;
  } catch (...) {
    return nullptr;
  }
}
