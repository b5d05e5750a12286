/*
 * Emulates a small part of the Win32 registry API over a process-wide in-memory tree. A lazily
 * built Store singleton holds keys as folded (ASCII-lowercased) full paths in a sorted map, with
 * each key's values in a nested map. It is filled on first use from kDefaults and then from the
 * overlay file, so later overlay lines override defaults. RegOpenKeyExA hands out numeric handles
 * that map to path strings rather than nodes, so RegQueryValueExA and RegCloseKey resolve them on
 * each call. Every entry point takes Store::mu before touching the store, and all but RegCloseKey
 * call ensureLoaded first.
 */
#include "platform/win32/registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/win32/debug_output.h"
#include "platform/win32/environment.h"
#include "shared/text/text.h"

namespace {

struct Value {
  DWORD type = REG_SZ;
  // For REG_DWORD the 4 bytes are the DWORD's native in-memory bytes, copied verbatim.
  std::string data;  // REG_SZ: the text without its NUL; REG_DWORD: 4 bytes
};

// Registry entries every installation has. The HTML help control is served
// by our own library.
struct DefaultValue {
  // Path starting with a long or short root name; canonical() folds it.
  const char* key;
  // Null names the key's default value, stored under the empty name.
  const char* name;
  const char* text;
};
const DefaultValue kDefaults[] = {
    {"HKEY_CLASSES_ROOT\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32", nullptr,
     "libqelhhctrl.so"},
};

const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
const char* const kRootShort[] = {"HKCR", "HKCU", "HKLM", "HKU"};
// Matches the HKEY_* macros in registry.h, which span kRootBase to kRootBase + 3; pathOf and
// RegCloseKey rely on that range.
constexpr uintptr_t kRootBase = 0x80000000u;
// Issued handles count up from here, well below kRootBase, and are never reused, so a closed
// handle stays invalid.
constexpr uintptr_t kFirstHandle = 0x1000;

// ASCII-only lowercase: UTF-8 bytes of non-ASCII letters pass through, so "Grüße" and "GRÜSSE"
// stay different names.
std::string fold(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Empty segments are dropped, so "\HKCR\\CLSID\" yields {"HKCR", "CLSID"}; doubled, leading or
// trailing backslashes never create empty key names.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Index of a root name (long or short form), or -1.
int rootIndex(const std::string& name) {
  std::string f = fold(name);
  for (int i = 0; i < 4; ++i) {
    if (f == fold(kRootNames[i]) || f == fold(kRootShort[i])) return i;
  }
  return -1;
}

struct Store {
  std::mutex mu;
  bool loaded = false;
  // Folded full path ("hkey_classes_root\clsid\...") -> folded value name -> value.
  std::map<std::string, std::map<std::string, Value>> keys;
  std::unordered_map<uintptr_t, std::string> handles;  // open handle -> folded full path
  uintptr_t nextHandle = kFirstHandle;

  // Canonical folded path from a full path with a root, or "" when invalid.
  static std::string canonical(const std::string& fullPath) {
    std::vector<std::string> parts = splitPath(fullPath);
    if (parts.empty()) return "";
    int root = rootIndex(parts[0]);
    if (root < 0) return "";
    std::string out = fold(kRootNames[root]);
    // Example: "HKCR\Foo\\Bar" becomes "hkey_classes_root\foo\bar"; the short root name is
    // replaced by the long one so both forms land on one entry.
    for (size_t i = 1; i < parts.size(); ++i) out += "\\" + fold(parts[i]);
    return out;
  }

  void createKey(const std::string& path) {
    std::string prefix;
    for (const std::string& part : splitPath(path)) {
      prefix += prefix.empty() ? part : "\\" + part;
      // operator[] adds an empty value map only when the prefix is new; existing values are kept.
      keys[prefix];
    }
  }

  void deleteKey(const std::string& path) {
    keys.erase(path);
    // The trailing backslash keeps siblings such as "...\doomedx" out of the match when deleting
    // "...\doomed".
    const std::string prefix = path + "\\";
    // The map is sorted, so every descendant sorts right after the prefix and forms one contiguous
    // run; the loop stops at the first key outside it.
    auto it = keys.lower_bound(prefix);
    while (it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = keys.erase(it);
  }

  void reset() {
    // Open handles are left alone; one whose path disappears here then gets ERROR_FILE_NOT_FOUND
    // from RegQueryValueExA.
    keys.clear();
    for (const char* r : kRootNames) keys[fold(r)];
    for (const DefaultValue& d : kDefaults) {
      std::string path = canonical(d.key);
      createKey(path);
      keys[path][fold(d.name ? d.name : "")] = Value{REG_SZ, d.text};
    }
    // Applied after the defaults so the overlay can replace or delete them.
    loadOverlay();
    loaded = true;
  }

  void ensureLoaded() {
    if (!loaded) reset();
  }

  void loadOverlay();
  bool parseLine(const std::string& line, std::string* currentKey, std::string* error);

  // Folded full path of an open key, or "" for an invalid handle.
  std::string pathOf(HKEY key) const {
    auto v = reinterpret_cast<uintptr_t>(key);
    if (v >= kRootBase && v < kRootBase + 4) return fold(kRootNames[v - kRootBase]);
    auto it = handles.find(v);
    return it == handles.end() ? "" : it->second;
  }
};

Store& store() {
  // Closing a handle during exit needs the store to still exist, so it is intentionally leaked.
  static Store* s = new Store;  // never destroyed: handles may be closed during exit
  return *s;
}

void reportOverlay(const std::string& file, int line, const std::string& what) {
  std::string text = file + ":" + std::to_string(line) + ": " + what + "\n";
  OutputDebugStringA(text.c_str());
}

// Reads a quoted string starting at s[*pos] == '"'; advances past the closing quote.
bool readQuoted(const std::string& s, size_t* pos, std::string* out) {
  if (*pos >= s.size() || s[*pos] != '"') return false;
  out->clear();
  for (size_t i = *pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      *out += s[++i];
    } else if (c == '"') {
      *pos = i + 1;
      return true;
    } else {
      *out += c;
    }
  }
  // No closing quote was found; *pos is left unchanged.
  return false;
}

using qel::trim;

bool Store::parseLine(const std::string& raw, std::string* currentKey, std::string* error) {
  std::string line = trim(raw);
  if (line.empty() || line[0] == '#' || line[0] == ';') return true;
  // A line is a key when it is bracketed, or when it has no '=' and doesn't start like a value
  // name, as with the bare "HKCU\Software\Qel" form.
  if (line[0] == '[' || (line.find('=') == std::string::npos && line[0] != '"' && line[0] != '@')) {
    std::string inner = line;
    if (line[0] == '[') {
      if (line.back() != ']') {
        *error = "missing ']'";
        return false;
      }
      inner = trim(line.substr(1, line.size() - 2));
    }
    // A leading '-' deletes the key; the current key is cleared so the following value lines are
    // rejected as outside a key.
    bool remove = !inner.empty() && inner[0] == '-';
    if (remove) inner = trim(inner.substr(1));
    std::string path = canonical(inner);
    if (path.empty()) {
      *error = "unknown root key";
      return false;
    }
    if (remove) {
      deleteKey(path);
      currentKey->clear();
    } else {
      createKey(path);
      *currentKey = path;
    }
    return true;
  }
  if (currentKey->empty()) {
    *error = "value outside a key";
    return false;
  }
  std::string name;
  size_t pos = 0;
  // '@' leaves name empty, which is the default value's name.
  if (line[0] == '@') {
    pos = 1;
  } else if (!readQuoted(line, &pos, &name)) {
    *error = "bad value name";
    return false;
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') {
    *error = "missing '='";
    return false;
  }
  std::string rest = trim(line.substr(pos + 1));
  std::map<std::string, Value>& values = keys[*currentKey];
  if (rest == "-") {
    values.erase(fold(name));
    return true;
  }
  if (!rest.empty() && rest[0] == '"') {
    std::string text;
    size_t p = 0;
    // Anything but whitespace after the closing quote is rejected.
    if (!readQuoted(rest, &p, &text) || trim(rest.substr(p)) != "") {
      *error = "bad string value";
      return false;
    }
    values[fold(name)] = Value{REG_SZ, text};
    return true;
  }
  // The prefix is folded, so "DWORD:" is accepted as well.
  if (fold(rest.substr(0, 6)) == "dword:") {
    std::string hex = rest.substr(6);
    char* end = nullptr;
    // Example: "0000001f" parses to 31. For "xyz" nothing is consumed, end points at 'x', and the
    // line fails.
    unsigned long v = std::strtoul(hex.c_str(), &end, 16);
    // More than 8 hex digits could exceed 32 bits, so the length is capped before the narrowing
    // cast below.
    if (hex.empty() || hex.size() > 8 || *end != '\0') {
      *error = "bad dword value";
      return false;
    }
    DWORD d = static_cast<DWORD>(v);
    values[fold(name)] = Value{REG_DWORD, std::string(reinterpret_cast<const char*>(&d), sizeof d)};
    return true;
  }
  *error = "unsupported value";
  return false;
}

void Store::loadOverlay() {
  std::optional<std::string> root = qelGetEnv("QELROOT");
  // An unset or empty QELROOT means no overlay, not an error.
  if (!root || root->empty()) return;
  std::string file = *root;
  if (file.back() != '/') file += '/';
  file += "registry.conf";
  std::ifstream in(file);
  // A missing or unreadable file is silently skipped; only malformed lines are reported.
  if (!in) return;
  std::string line, currentKey, error;
  int lineNo = 0;
  while (std::getline(in, line)) {
    // Counts every physical line, comments and blanks included, so reported numbers match the
    // file.
    ++lineNo;
    // A bad line is reported and skipped; parsing continues with the next line.
    if (!parseLine(line, &currentKey, &error)) reportOverlay(file, lineNo, error);
  }
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.ensureLoaded();
  std::string path = s.pathOf(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  // Null or "" adds nothing and reopens the key itself; each segment is folded to match the stored
  // path.
  for (const std::string& part : splitPath(subKey ? subKey : "")) path += "\\" + fold(part);
  if (s.keys.find(path) == s.keys.end()) return ERROR_FILE_NOT_FOUND;
  // Each successful open gets a new handle, even for a path that is already open.
  uintptr_t h = s.nextHandle++;
  s.handles[h] = path;
  *result = reinterpret_cast<HKEY>(h);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.ensureLoaded();
  std::string path = s.pathOf(key);
  if (path.empty()) return ERROR_INVALID_HANDLE;
  auto k = s.keys.find(path);
  if (k == s.keys.end()) return ERROR_FILE_NOT_FOUND;
  // Null and "" both select the default value.
  auto v = k->second.find(fold(valueName ? valueName : ""));
  if (v == k->second.end()) return ERROR_FILE_NOT_FOUND;
  const Value& val = v->second;
  bool text = val.type == REG_SZ || val.type == REG_EXPAND_SZ;
  // Text sizes include the terminating NUL: "abc" needs 4 bytes, a DWORD needs 4.
  DWORD needed = static_cast<DWORD>(val.data.size() + (text ? 1 : 0));
  // The type is reported even when the call then fails with ERROR_MORE_DATA.
  if (type) *type = val.type;
  if (!data) {
    if (cbData) *cbData = needed;
    return ERROR_SUCCESS;
  }
  if (*cbData < needed) {
    *cbData = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, val.data.data(), val.data.size());
  if (text) data[val.data.size()] = 0;
  *cbData = needed;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  auto v = reinterpret_cast<uintptr_t>(key);
  // Predefined roots were never allocated, so closing them succeeds and leaves them usable.
  if (v >= kRootBase && v < kRootBase + 4) return ERROR_SUCCESS;
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.handles.erase(v) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

namespace {
bool setValue(const std::string& keyPath, const char* valueName, Value value) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.ensureLoaded();
  std::string path = Store::canonical(keyPath);
  if (path.empty()) return false;
  s.createKey(path);
  // Replaces any existing value of that name, whatever its type.
  s.keys[path][fold(valueName ? valueName : "")] = std::move(value);
  return true;
}
}  // namespace

bool qelRegistrySetString(const std::string& keyPath, const char* valueName, const std::string& value) {
  return setValue(keyPath, valueName, Value{REG_SZ, value});
}

bool qelRegistrySetDword(const std::string& keyPath, const char* valueName, DWORD value) {
  return setValue(keyPath, valueName, Value{REG_DWORD, std::string(reinterpret_cast<const char*>(&value), 4)});
}

bool qelRegistryDeleteValue(const std::string& keyPath, const char* valueName) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.ensureLoaded();
  auto k = s.keys.find(Store::canonical(keyPath));
  return k != s.keys.end() && k->second.erase(fold(valueName ? valueName : "")) > 0;
}

bool qelRegistryDeleteKey(const std::string& keyPath) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.ensureLoaded();
  std::string path = Store::canonical(keyPath);
  // A canonical root path has no backslash, so this check rejects exactly the four roots.
  if (path.empty() || path.find('\\') == std::string::npos) return false;  // roots stay
  if (s.keys.find(path) == s.keys.end()) return false;
  s.deleteKey(path);
  return true;
}

std::optional<std::string> qelRegistryGetString(const std::string& keyPath, const char* valueName) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.ensureLoaded();
  auto k = s.keys.find(Store::canonical(keyPath));
  if (k == s.keys.end()) return std::nullopt;
  auto v = k->second.find(fold(valueName ? valueName : ""));
  // A REG_DWORD value of that name also gives nullopt.
  if (v == k->second.end() || (v->second.type != REG_SZ && v->second.type != REG_EXPAND_SZ)) return std::nullopt;
  return v->second.data;
}

void qelRegistryReload() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  // Re-reads QELROOT now, so a changed environment variable takes effect.
  s.reset();
}
