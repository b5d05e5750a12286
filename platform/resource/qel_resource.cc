/*
 * Loads text catalogs for the selected language and returns texts by id, falling back to English.
 * Each call to select reads the catalog folder and the language settings afresh. catalogFor then
 * loads "<dir>/<lang>.txt" through a process-wide cache guarded by a mutex. QELLoadString looks
 * the id up in the selected catalog and then in English, and QELGetLang reports the chosen
 * language. Both functions turn any exception into an empty string.
 */
#include "platform/resource/QELResource.h"

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/resource/internal/catalog.h"
#include "shared/env/env.h"
#include "shared/install_layout.h"

namespace {

using qel::resource::Catalog;

// Folder of the shipped catalogs: "qelresource" in the installation's data
// folder, found from this library's own address so that no setting is needed.
const std::string& libraryCatalogDir() {
  // The string is allocated on the heap and never freed, so the path stays valid during static
  // destruction. As a function-local static, the lambda runs once even with several threads.
  static const std::string* dir = [] {
    const std::string data = qel::dataFolderOf(reinterpret_cast<void*>(&libraryCatalogDir));
    return new std::string(data.empty() ? "qelresource" : data + "/qelresource");
  }();
  return *dir;
}

std::string catalogDir() {
  // A non-empty QELRESOURCEDIR replaces the shipped folder; an empty value is ignored.
  std::optional<std::string> overrideDir = qel::Env::Current()->getSetting("QELRESOURCEDIR");
  if (overrideDir && !overrideDir->empty()) return *overrideDir;
  return libraryCatalogDir();
}

// Loaded catalogs by file path; a missing file is remembered as null.
// Never destroyed: texts may be asked for from static destructors.
struct Cache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const Catalog>> byPath;
};

Cache& cache() {
  static Cache* c = new Cache;
  return *c;
}

std::shared_ptr<const Catalog> catalogFor(const std::string& dir, const std::string& lang) {
  const std::string path = dir + "/" + lang + ".txt";
  Cache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.byPath.find(path);
  // The cache also holds null entries for files that were missing, so a file added after its first
  // lookup stays unseen for the life of the process.
  if (it != c.byPath.end()) return it->second;
  std::shared_ptr<const Catalog> loaded;
  std::ifstream in(path);
  // A catalog is used even if some of its lines were rejected; those lines only appear in its
  // errors.
  if (in) loaded = std::make_shared<const Catalog>(qel::resource::parseCatalog(in));
  c.byPath.emplace(path, loaded);
  return loaded;
}

struct Selection {
  std::string lang;
  std::shared_ptr<const Catalog> catalog;   // of `lang`, may be null
  std::shared_ptr<const Catalog> fallback;  // English, may be null
};

Selection select() {
  Selection s;
  const std::string dir = catalogDir();
  qel::Env* env = qel::Env::Current();
  const std::optional<std::string> settings[] = {
      env->getSetting("QELLANG"), env->getSetting("LC_ALL"), env->getSetting("LC_MESSAGES"),
      env->getSetting("LANG")};
  auto orNull = [](const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; };
  const std::string wanted = qel::resource::requestedLanguage(
      orNull(settings[0]), orNull(settings[1]), orNull(settings[2]), orNull(settings[3]));
  // English is always loaded so that ids missing from the chosen language can fall back to it.
  s.fallback = catalogFor(dir, "en");
  // If the file for the wanted language is absent, the selection reports "en" rather than the
  // requested code.
  if (!wanted.empty() && wanted != "en") s.catalog = catalogFor(dir, wanted);
  if (s.catalog) {
    s.lang = wanted;
  } else {
    s.lang = "en";
    s.catalog = s.fallback;
  }
  return s;
}

}  // namespace

CString QELLoadString(unsigned int id) {
  try {
    const Selection s = select();
    // When English was selected, catalog and fallback are the same pointer, so a missing id is
    // looked up twice.
    for (const auto& catalog : {s.catalog, s.fallback}) {
      if (!catalog) continue;
      auto it = catalog->texts.find(id);
      if (it != catalog->texts.end()) return CString(it->second);
    }
    // For example, id 42 found in neither catalog gives "[missing text 42]".
    return CString("[missing text " + std::to_string(id) + "]");
  } catch (...) {
    return CString();
  }
}

CString QELGetLang() {
  try {
    return CString(select().lang);
  } catch (...) {
    return CString();
  }
}
