#include "platform/htmlhelp/htmlhelp.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/win32/dynload.h"
#include "shared/env/env.h"

QEL_EXPORT_ORDINALS({14, "HtmlHelpA"});

namespace {

// The page a help path names, or "" when it names none we may open.
std::string pageOf(const std::string& path) {
  const size_t sep = path.find("::");
  std::string file = path.substr(0, sep);
  std::string topic = sep == std::string::npos ? "" : path.substr(sep + 2);
  if (file.empty()) return "";
  if (file.size() > 4 && ::strcasecmp(file.c_str() + file.size() - 4, ".chm") == 0) file.resize(file.size() - 4);
  topic = topic.substr(0, topic.find('#'));
  while (!topic.empty() && topic[0] == '/') topic.erase(0, 1);
  if (topic.empty()) topic = "index.htm";
  // A topic stays inside its help folder.
  for (size_t start = 0; start <= topic.size();) {
    size_t end = topic.find('/', start);
    if (end == std::string::npos) end = topic.size();
    if (topic.compare(start, end - start, "..") == 0) return "";
    start = end + 1;
  }
  std::string page = file + "/" + topic;
  if (page[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return "";
    page = std::string(cwd) + "/" + page;
  }
  return page;
}

}  // namespace

HWND HtmlHelpA(HWND, LPCSTR file, UINT command, DWORD_PTR) {
  try {
    if (command != HH_DISPLAY_TOPIC || !file) return nullptr;
    const std::string page = pageOf(file);
    if (page.empty()) return nullptr;
    qel::Env* env = qel::Env::Current();
    const int fd = env->openFile(page, O_RDONLY);
    if (fd < 0) return nullptr;
    ::close(fd);
    return env->openWithDesktop(page) == 0 ? GetDesktopWindow() : nullptr;
  } catch (...) {
    return nullptr;
  }
}
