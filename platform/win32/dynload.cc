/*
 * Windows module loading is emulated over dlopen. Each loaded file gets one HINSTANCE__ entry
 * keyed by its real path, kept in a process-wide registry for the rest of the process, so handles
 * compare equal however the file was reached. LoadLibraryA and a counting GetModuleHandleExA each
 * keep one dlopen reference and raise loads; FreeLibrary drops one and clears dl at zero.
 * GetProcAddress and GetModuleFileNameA check a handle against the known set, then work from a
 * copy of its path outside the lock. Windows names are mapped to shared-object names, with a
 * case-insensitive search of this library's folder as fallback.
 */
#include "platform/win32/dynload.h"

#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>
#include <link.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/debug_output.h"

// The entry behind an HMODULE: its address is the handle. It stays after an unload, so a later
// load of the same path returns the same pointer.
struct HINSTANCE__ {
  std::string path;     // the file's real path: the module's identity
  bool main = false;    // the program itself; never unloaded
  void* dl = nullptr;   // held while loads > 0 (the main program: always)
  int loads = 0;        // outstanding LoadLibraryA / counting GetModuleHandleExA
};

namespace {

// modules owns the entries, byPath maps a real path to its entry so one file gets one entry, and
// known lets a caller's raw handle be checked without being dereferenced.
struct Registry {
  std::mutex mu;
  std::vector<std::unique_ptr<HINSTANCE__>> modules;  // handles stay valid for the process
  std::map<std::string, HINSTANCE__*> byPath;
  std::set<const HINSTANCE__*> known;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: libraries may call in during exit
  return *r;
}

// Resolves links and relative parts so that two spellings of one file give one key. If resolution
// fails the input is used as it stands, and null gives the empty string.
std::string realPath(const char* p) {
  char buf[PATH_MAX];
  if (p && *p && ::realpath(p, buf)) return buf;
  return p ? p : "";
}

// Computed once: the program's own link map, obtained through dlopen(nullptr).
link_map* mainLinkMap() {
  static link_map* main = [] {
    link_map* lm = nullptr;
    void* self = ::dlopen(nullptr, RTLD_LAZY);
    if (self) ::dlinfo(self, RTLD_DI_LINKMAP, &lm);
    return lm;
  }();
  return main;
}

// The program's link map entry can carry an empty name, so a null or empty l_name also counts as
// the program.
bool isMain(const link_map* lm) { return lm == mainLinkMap() || !lm->l_name || !*lm->l_name; }

// The program's path comes from /proc/self/exe because its link map gives no usable name.
std::string pathOf(const link_map* lm) {
  return isMain(lm) ? realPath("/proc/self/exe") : realPath(lm->l_name);
}

// The entry for a path, created on first sight. REQUIRES: registry mutex held.
HINSTANCE__* entryFor(Registry& r, const std::string& path, bool main) {
  auto it = r.byPath.find(path);
  if (it != r.byPath.end()) return it->second;
  auto m = std::make_unique<HINSTANCE__>();
  m->path = path;
  m->main = main;
  // The program's entry takes its reference once, here; FreeLibrary refuses main handles, so that
  // reference is kept.
  if (main) m->dl = ::dlopen(nullptr, RTLD_LAZY);
  HINSTANCE__* raw = m.get();
  r.modules.push_back(std::move(m));
  r.byPath[path] = raw;
  r.known.insert(raw);
  return raw;
}

HINSTANCE__* mainEntry(Registry& r) { return entryFor(r, pathOf(mainLinkMap()), true); }

bool endsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  return ::strncasecmp(s.c_str() + s.size() - n, suffix, n) == 0;
}

// "X.dll" -> "libX.so"; paths and shared-object names stay as they are.
std::string fileNameFor(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  if (endsWithNoCase(name, ".so") || name.find(".so.") != std::string::npos) return name;
  std::string base = name;
  for (const char* ext : {".dll", ".ocx", ".drv"}) {
    if (endsWithNoCase(base, ext)) {
      base.resize(base.size() - std::strlen(ext));
      break;
    }
  }
  // A dot left after stripping a known extension means an unknown one: "a.txt" is returned
  // unchanged, while "a.dll" and "a" both become "liba.so".
  if (base.find('.') != std::string::npos) return name;
  return "lib" + base + ".so";
}

// The folder of libqelwin, where the port's libraries sit side by side.
std::string ownFolder() {
  Dl_info info{};
  // dladdr on a function defined in this file finds the file that holds this code. The result is
  // empty when that file is not found or its path has no slash.
  if (!::dladdr(reinterpret_cast<void*>(&fileNameFor), &info) || !info.dli_fname) return "";
  std::string path = realPath(info.dli_fname);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The entry of `folder` whose name equals `file` ignoring case, or "".
std::string findNoCase(const std::string& folder, const std::string& file) {
  // The first match in directory order wins; if several names differ only in case, which one is
  // found depends on readdir.
  std::string found;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      if (::strcasecmp(e->d_name, file.c_str()) == 0) {
        found = e->d_name;
        break;
      }
    }
    ::closedir(dir);
  }
  return found;
}

// dlopen of a mapped file name: the loader's search, then our own folder,
// where the name may differ in case (Windows file names do not see case).
void* openFile(const std::string& file, int flags, std::string* error) {
  void* dl = ::dlopen(file.c_str(), flags);
  if (dl) return dl;
  // The loader's first message is kept for the caller's report; the fallback below does not
  // replace it.
  if (const char* e = ::dlerror()) *error = e;
  // Only bare names get the folder fallback; a name with a slash has already been tried as it
  // stands.
  if (file.find('/') == std::string::npos) {
    std::string folder = ownFolder();
    std::string name = folder.empty() ? "" : findNoCase(folder, file);
    if (!name.empty()) dl = ::dlopen((folder + "/" + name).c_str(), flags);
    ::dlerror();
  }
  return dl;
}

link_map* linkMapOf(void* dl) {
  link_map* lm = nullptr;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0) return nullptr;
  return lm;
}

// Membership in the set, not a dereference, so a stray pointer such as a function address gives
// null.
HINSTANCE__* checked(Registry& r, HMODULE module) {
  return r.known.count(module) ? module : nullptr;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string error;
  // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails here;
  // RTLD_LOCAL keeps its symbols out of the global scope.
  void* dl = openFile(fileNameFor(fileName), RTLD_NOW | RTLD_LOCAL, &error);
  link_map* lm = dl ? linkMapOf(dl) : nullptr;
  if (!lm) {
    if (dl) ::dlclose(dl);
    // error holds the loader's reason; it is empty when no loader message was recorded, for
    // example when a link map could not be found.
    std::string text = "LoadLibraryA(" + std::string(fileName) + "): " + error + "\n";
    OutputDebugStringA(text.c_str());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  // The same file reached by another name resolves to the same real path and so to the same entry.
  HINSTANCE__* m = entryFor(r, pathOf(lm), isMain(lm));
  // Loading the program itself returns its handle but counts nothing, so the extra reference is
  // released at once.
  if (m->main) {
    ::dlclose(dl);
    return m;
  }
  // One dlopen reference per counted load, so dlclose in FreeLibrary matches it.
  m->dl = dl;
  ++m->loads;
  return m;
}

BOOL FreeLibrary(HMODULE module) {
  Registry& r = registry();
  void* toClose = nullptr;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    HINSTANCE__* m = checked(r, module);
    // Refusing main handles and handles with no outstanding load keeps loads from going below zero
    // and keeps the program's reference.
    if (!m || m->main || m->loads == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    toClose = m->dl;
    // With dl cleared at zero, GetProcAddress goes by path with RTLD_NOLOAD and fails once the
    // file is gone.
    if (--m->loads == 0) m->dl = nullptr;
  }
  // Outside the lock: unloading runs the library's destructors, which may call in.
  ::dlclose(toClose);
  return TRUE;
}

// Passes UNCHANGED_REFCOUNT so nothing is counted; on failure m stays null, since
// GetModuleHandleExA clears it first.
HMODULE GetModuleHandleA(LPCSTR moduleName) {
  HMODULE m = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, moduleName, &m);
  return m;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  Registry& r = registry();
  const bool count = !(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
  // A null name gives the program's entry without counting, whatever the flags.
  if (!moduleName) {
    std::lock_guard<std::mutex> lock(r.mu);
    *module = mainEntry(r);
    return TRUE;
  }
  link_map* lm = nullptr;
  void* dl = nullptr;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    Dl_info info{};
    // dladdr1 with RTLD_DL_LINKMAP gives the link map of the object holding the address; an
    // address outside every loaded object fails.
    if (!::dladdr1(moduleName, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) || !lm) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    // A counted lookup takes a reference by path with RTLD_NOLOAD. If that fails, dl stays null
    // and nothing is counted, but the handle is still returned.
    if (count && !isMain(lm)) dl = ::dlopen(pathOf(lm).c_str(), RTLD_LAZY | RTLD_NOLOAD);
  } else {
    std::string error;
    // RTLD_NOLOAD only finds a file that is already loaded, so nothing is loaded here. The
    // reference is either kept as a counted load or closed below.
    dl = openFile(fileNameFor(moduleName), RTLD_LAZY | RTLD_NOLOAD, &error);
    lm = dl ? linkMapOf(dl) : nullptr;
    if (!lm) {
      if (dl) ::dlclose(dl);
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
  }
  std::lock_guard<std::mutex> lock(r.mu);
  HINSTANCE__* m = entryFor(r, pathOf(lm), isMain(lm));
  if (dl) {
    // The program and uncounted lookups give back the lookup's reference.
    if (count && !m->main) {
      m->dl = dl;
      ++m->loads;
    } else {
      ::dlclose(dl);
    }
  }
  *module = m;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  Registry& r = registry();
  std::string path;
  bool main = false;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    HINSTANCE__* m = checked(r, module);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // Only the path and the main flag are copied out, so the lock is not held across the loader
    // calls below.
    path = m->path;
    main = m->main;
  }
  // The handle is checked first, so an unknown handle reports ERROR_INVALID_HANDLE even with a
  // null name.
  if (!procName) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // A reference of our own for the look-up; the file must already be loaded.
  void* dl = main ? ::dlopen(nullptr, RTLD_LAZY) : ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!dl) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  link_map* own = linkMapOf(dl);
  // dlsym also searches the module's dependencies; only the module's own exports count.
  auto ownSymbol = [&](const char* name) -> void* {
    void* sym = ::dlsym(dl, name);
    if (!sym) return nullptr;
    Dl_info info{};
    link_map* lm = nullptr;
    // A symbol defined in an object other than this module's link map came from a dependency, such
    // as LoadLibraryA from libqelwin in the tests, and is not counted as an export.
    if (!::dladdr1(sym, &info, reinterpret_cast<void**>(&lm), RTLD_DL_LINKMAP) || lm != own) return nullptr;
    return sym;
  };
  void* sym = nullptr;
  // The ordinal is the pointer's low 16 bits: MAKEINTRESOURCE(3) is the pointer value 3. The table
  // is scanned for ordinal 3, and the name found there is looked up as an own export.
  if (IS_INTRESOURCE(procName)) {
    const WORD ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(procName));
    auto* table = static_cast<const QelOrdinalExport*>(ownSymbol("qel_ordinal_exports"));
    // The scan stops at the {0, nullptr} entry that QEL_EXPORT_ORDINALS appends; a module without
    // the table has no ordinals.
    for (; table && table->name; ++table) {
      if (table->ordinal == ordinal) {
        sym = ownSymbol(table->name);
        break;
      }
    }
  } else {
    sym = ownSymbol(procName);
  }
  ::dlclose(dl);
  if (!sym) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  Registry& r = registry();
  std::string path;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    // A null handle names the program, and its entry is created on first use.
    HINSTANCE__* m = module ? checked(r, module) : mainEntry(r);
    if (!m) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    path = m->path;
  }
  // The handle is checked before the buffer, so an unknown handle reports ERROR_INVALID_HANDLE
  // even when the buffer is null.
  if (!fileName || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The path fits when it and its NUL fit in size: a 10-byte path needs size 11 or more and
  // returns 10.
  if (path.size() < size) {
    std::memcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  // Cut: with size 5, four bytes and a NUL are copied and 5 is returned. A full copy returns less
  // than size, so the two cases can be told apart.
  std::memcpy(fileName, path.data(), size - 1);
  fileName[size - 1] = '\0';
  SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
  return size;
}
