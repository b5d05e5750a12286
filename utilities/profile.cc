// The record profile: QELGui's dialog, its callback and the record-key step.
#include "utilities/profile.h"

#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "platform/trace/TaVNtrace.h"
#include "platform/win32/dynload.h"
#include "platform/xml/QELXml.h"
#include "shared/env/env.h"

namespace {

constexpr const char* kColumnAttr = "FlPlnCmpntAttrDefColNm";
constexpr const char* kSeparator = "::@%@::";

// The declaration whose profile is being shown. The dialog's callback type
// has no place for a context, so it is published here; TaVNdeclare lets one
// declaration run per process at a time.
struct PublishedDeclaration {
  int count = 0;
  GxDDO* items = nullptr;
  const TaVNcfgInfo_t* config = nullptr;
  TaVNHostCallback hostCallback = nullptr;
};
PublishedDeclaration g_published;

bool isEntryOf(const pugi::xml_node& entry, const char* column) {
  const pugi::xml_attribute a = entry.attribute(kColumnAttr);
  return a && std::strcmp(a.value(), column) == 0;
}

// The record key of the items (see the header), or nothing after a
// connector failure, which is dumped anonymously.
bool recordKey(const TaVNcfgInfo_t& config, int count, GxDDO* items, std::string& key) {
  try {
    key = std::string(config.LibSer.c_str()) + kSeparator;
    if (count == 1) {
      key += items[0].getPidString().c_str();
      return true;
    }
    const GxString type = items[0].getObjectType();
    bool same = true;
    for (int i = 1; i < count && same; ++i) same = items[i].getObjectType() == type;
    key += std::string(kSeparator) + (same ? type.c_str() : "***");
    return true;
  } catch (GxException& e) {
    OutputDebugGxException(&e, nullptr, nullptr);
    return false;
  }
}

// Whether data item `data` of `item` is a plain attribute: its "type" data
// property is 1, or it has none.
bool isPlainAttribute(GxDDO& item, unsigned short data) {
  const unsigned short n = item.dataPropertyCount(data);
  for (unsigned short p = 1; p <= n; ++p) {
    if (item.getDataPropertyName(data, p) == "type")
      return item.getDataProperty(data, p).asLong() == GX_DATA_ATTRIBUTE;
  }
  return true;
}

// Copies the plain attributes of the published items into the entries of
// `list` named like them.
void fillFromItems(pugi::xml_node list, const PublishedDeclaration& d) {
  for (int i = d.count - 1; i >= 0; --i) {
    GxDDO& item = d.items[i];
    const unsigned short n = item.dataCount();
    for (unsigned short data = 1; data <= n; ++data) {
      std::string name, value;
      try {
        if (!isPlainAttribute(item, data)) continue;
        name = item.getDataName(data).c_str();
        const GxAny v = item.getData(data);
        if (!v.isNull()) value = static_cast<GxString>(v).c_str();
      } catch (GxException& e) {
        OutputDebugGxException(&e, nullptr, nullptr);
        continue;
      }
      for (pugi::xml_node entry : list.children()) {
        if (entry.type() == pugi::node_element && isEntryOf(entry, name.c_str())) {
          setNodeText(entry, value);
          break;
        }
      }
    }
  }
}

}  // namespace

namespace qelutil {

std::string profileExportCxxName() {
  // The function type's mangling is "F", the return type ("l"), the
  // parameters and "E"; a function's name carries the parameters only, with
  // the same substitutions.
  const std::string type = typeid(std::remove_pointer_t<ZuLShowFPCProfileFn>).name();
  return "_Z" + std::to_string(std::strlen(kProfileExport)) + kProfileExport + type.substr(2, type.size() - 3);
}

ZuLShowFPCProfileFn profileDialog() {
  if (qel::Env::OutsideFunction standIn =
          qel::Env::Current()->outsideFunction(kProfileLibrary, kProfileExport))
    return reinterpret_cast<ZuLShowFPCProfileFn>(standIn);
  // Loaded once and kept: the dialog's templates and its state live in it.
  static std::mutex mutex;
  static ZuLShowFPCProfileFn loaded = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (loaded == nullptr) {
    HMODULE library = LoadLibraryA(kProfileLibrary);
    FARPROC f = library ? GetProcAddress(library, kProfileExport) : nullptr;
    if (library && f == nullptr) f = GetProcAddress(library, profileExportCxxName().c_str());
    if (f == nullptr) {
      TaVNOutputTrace(1, "QELUtilities", "ShowProfile", "Unable to load %s from %s", kProfileExport,
                      kProfileLibrary);
      if (library) FreeLibrary(library);
      return nullptr;
    }
    loaded = reinterpret_cast<ZuLShowFPCProfileFn>(f);
  }
  return loaded;
}

int recordKeyStep(_bstr_t& attributes, const TaVNcfgInfo_t& config, int count, GxDDO* items) {
  if (count < 1 || items == nullptr) return -1;
  std::string key;
  if (!recordKey(config, count, items, key)) return -1;
  const std::string hostId = std::to_string(config.HostID);

  IXMLDOMDocument2Ptr doc;
  if (!loadXMLstring(doc, attributes) || !doc->first_child()) return -1;
  // Each system column is filled once; a second entry of the same column
  // does not stand in for the other one.
  bool keySet = false, hostSet = false;
  for (pugi::xml_node entry : doc->last_child().children()) {
    if (entry.type() != pugi::node_element) continue;
    if (!keySet && isEntryOf(entry, "XtRecID")) {
      setNodeText(entry, key);
      keySet = true;
    } else if (!hostSet && isEntryOf(entry, "RecHsID")) {
      setNodeText(entry, hostId);
      hostSet = true;
    }
    if (keySet && hostSet) {
      attributes = nodeXml(*doc);
      return 0;
    }
  }
  return -1;
}

long WINAPI profileCallback(const char*, HLNinterfaces*, _bstr_t& attributes) {
  const PublishedDeclaration d = g_published;
  if (d.items == nullptr || d.config == nullptr) return 1;  // no declaration runs
  _bstr_t original;
  try {
    original = attributes;
    IXMLDOMDocument2Ptr doc;
    if (!loadXMLstring(doc, attributes) || !doc->first_child()) return 1;
    fillFromItems(doc->last_child(), d);
    attributes = nodeXml(*doc);

    if (d.hostCallback != nullptr) {
      _bstr_t edited(attributes);
      if (d.hostCallback(edited) == 0) attributes = edited;
    }
    return recordKeyStep(attributes, *d.config, d.count, d.items) == 0 ? 0 : 1;
  } catch (...) {
    // Whatever went wrong stays here: the dialog is outside code.
    TaVNOutputTrace(1, "QELUtilities", "ProfileCallback", "caught a critical error!");
    try {
      attributes = original;
    } catch (...) {
    }
    return 1;
  }
}

ProfileOutcome runProfileStep(int count, GxDDO* items, const TaVNcfgInfo_t* config,
                              TaVNHostCallback hostCallback, HLNinterfaces* facade,
                              long& recordType, long& parentId, _bstr_t& attributes,
                              _bstr_t& links) {
  g_published = PublishedDeclaration{count, items, config, hostCallback};
  try {
    ZuLShowFPCProfileFn dialog = profileDialog();
    if (dialog == nullptr) return ProfileOutcome::kFailed;
    const long result = dialog(config->ZulHost.c_str(), facade, nullptr, &profileCallback, 0, 0,
                               &recordType, &parentId, attributes, links);
    if (result == 1) return ProfileOutcome::kCancelled;
    if (result != 0) return ProfileOutcome::kFailed;
    return recordKeyStep(attributes, *config, count, items) == 0 ? ProfileOutcome::kCompleted
                                                                  : ProfileOutcome::kFailed;
  } catch (...) {
    TaVNOutputTrace(1, "QELUtilities", "ShowProfile", "caught a critical error!");
    return ProfileOutcome::kFailed;
  }
}

}  // namespace qelutil
