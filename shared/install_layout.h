#pragma once
// Where the system's libraries find what they read at run time. An
// installation keeps its libraries in <prefix>/lib and its data (message
// catalogs, help pages, the default seed) in <prefix>/share/qel; the build
// tree has the same shape (build/lib, build/share/qel). So the data folder
// follows from the folder of the library asking, with no setting, wherever
// the tree was installed or unpacked. cmake/QelInstall.cmake lays it out.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

namespace qel {

// Relative to the installation prefix.
inline constexpr const char kDataFolder[] = "share/qel";

// The data folder of the installation holding the code at `address` (pass
// the address of a function of the calling library): the folder above the
// library's own folder, symbolic links resolved, plus "/share/qel". "" when
// the library's file cannot be told. Never throws except std::bad_alloc.
// Thread-safe.
inline std::string dataFolderOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved) == nullptr) return "";
  std::string path = resolved;
  for (int up = 0; up < 2; ++up) {  // the file, then its folder
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.resize(slash);
  }
  return path + "/" + kDataFolder;
}

}  // namespace qel
