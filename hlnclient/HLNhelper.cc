/*
 * Answers link, version, permission and host questions by querying the facade for XML and reading
 * attributes of the document element's children. getLinkedIdList is the shared step: it reads a
 * view's source or target list and returns a new[] array that the caller deletes. The supersede,
 * version and supporting-record lookups first read their view id from the engine configuration.
 * canAddHereOrBelow walks a view depth first, while canAddHere caches a per-view relationship map
 * and per-definition allowed and denied ids as "|"-delimited strings. Failures are traced and
 * returned as -1, an empty value or false.
 */
#include "hlnclient/HLNhelper.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/trace/TaVNtrace.h"
#include "platform/xml/QELXml.h"
#include "shared/env/env.h"

namespace {

constexpr const char* kModule = "QELHLNhelper";
constexpr const char* kSeparator = "|";

// The view id kept under engine configuration `key`; throws what the facade
// throws.
long viewIdOf(HLNinterfaces* hln, const char* key) {
  // A missing or non-numeric configured value becomes 0 through atol.
  return std::atol(hln->getEngineConfigValue(_bstr_t(key), 0).GetString());
}

// The entry list of a server answer: the children of the document element.
// Null node when the document has none.
pugi::xml_node entriesOf(const IXMLDOMDocument2Ptr& doc) { return doc->last_child(); }

// `name` of `entry` read with the atol rule; false when the entry lacks it.
bool readLong(const pugi::xml_node& entry, const char* name, long& value) {
  const pugi::xml_attribute a = entry.attribute(name);
  if (!a) return false;
  value = std::atol(a.value());
  return true;
}

bool contains(const CString& text, const CString& needle) { return text.Find(needle) >= 0; }

CString formatted(const char* format, long a) {
  CString s;
  s.Format(format, a);
  return s;
}

CString formatted(const char* format, long a, long b) {
  CString s;
  s.Format(format, a, b);
  return s;
}

}  // namespace

// filterEnabled only records whether QELFILTER is set, whatever its value. The caches start with
// view and definition -1, so the first canAddHere call rebuilds them.
HLNhelper::HLNhelper(HLNinterfaces* facade)
    : hlnInterfaces(facade),
      filterEnabled(qel::Env::Current()->getSetting("QELFILTER").has_value()),
      mapViewId(-1),
      relationshipMap(kSeparator),
      cacheDefinitionId(-1),
      allowedIds(kSeparator),
      deniedIds(kSeparator) {}

HLNhelper::HLNhelper(const HLNhelper& other) = default;
HLNhelper& HLNhelper::operator=(const HLNhelper& other) = default;
HLNhelper::~HLNhelper() = default;

// Returns 0 with a new[] array of matching component ids, or 0 with count 0 and a null array when
// none match. Returns -1 on a facade, fetch or parse failure, with the outputs left reset.
int HLNhelper::getLinkedIdList(long recordId, long viewId, int& count, long*& ids, bool targets) {
  const char* function = "HLNhelper::getLinkedIdList";
  count = 0;
  ids = nullptr;
  if (hlnInterfaces == nullptr) return -1;
  CString xml;
  try {
    xml = targets ? hlnInterfaces->getTargetList(viewId, recordId, 0, 0)
                  : hlnInterfaces->getSourceList(viewId, recordId, 0, 0);
  } catch (...) {
    TaVNOutputTrace(1, kModule, function, "Failed to get link xml for record ID: %ld", recordId);
    return -1;
  }
  IXMLDOMDocument2Ptr doc;
  if (!loadXMLstring(doc, _bstr_t(xml))) {
    TaVNOutputTrace(1, kModule, function, "Failed to load xml string");
    return -1;
  }
  // A parsed document without any node is an error, unlike an entry list with no match.
  if (!doc->first_child()) {
    TaVNOutputTrace(1, kModule, function, "Empty XML string");
    return -1;
  }
  std::vector<long> found;
  for (pugi::xml_node entry : entriesOf(doc).children()) {
    long entryView = 0, componentId = 0;
    // An entry without either attribute names no link.
    if (!readLong(entry, "FlPlnViewID", entryView) ||
        !readLong(entry, "FlPlnCmpntID", componentId))
      continue;
    // Entries of other views are skipped. For example, viewId 7 with entries (7,12), (3,40) and
    // (7,15) gives ids 12 and 15.
    if (entryView == viewId) found.push_back(componentId);
  }
  if (found.empty()) return 0;
  ids = new long[found.size()];
  for (size_t i = 0; i < found.size(); ++i) ids[i] = found[i];
  count = static_cast<int>(found.size());
  return 0;
}

int HLNhelper::getTargetIdList(long recordId, long viewId, int& count, long*& ids) {
  return getLinkedIdList(recordId, viewId, count, ids, true);
}

int HLNhelper::getSourceIdList(long recordId, long viewId, int& count, long*& ids) {
  return getLinkedIdList(recordId, viewId, count, ids, false);
}

long HLNhelper::getSupersededBy(long recordId) {
  const char* function = "HLNhelper::getSupersededBy";
  if (hlnInterfaces == nullptr) return -1;
  long viewId = 0;
  try {
    viewId = viewIdOf(hlnInterfaces, "NXSprsdViewID");
  } catch (...) {
    TaVNOutputTrace(1, kModule, function, "Failed to get supersede view ID");
    return -1;
  }
  int count = 0;
  long* ids = nullptr;
  if (getSourceIdList(recordId, viewId, count, ids) == -1) {
    TaVNOutputTrace(1, kModule, function, "Failed to get supersede record");
    return -1;
  }
  // Frees the array on every return below; ids[0] is copied out before that.
  std::unique_ptr<long[]> owned(ids);
  // No source link means not superseded and returns -1, as a failure does; with several links the
  // first listed wins.
  if (count == 0) return -1;
  if (count > 1) {
    TaVNOutputTrace(1, kModule, function, "Record %ld has been superseded by more than one record",
                    recordId);
  }
  return ids[0];
}

int HLNhelper::getAllVersions(long recordId, int& count, long*& ids) {
  const char* function = "HLNhelper::getAllVersions";
  count = 0;
  ids = nullptr;
  if (hlnInterfaces == nullptr) return -1;
  long viewId = 0;
  try {
    viewId = viewIdOf(hlnInterfaces, "NXVersionViewID");
  } catch (...) {
    TaVNOutputTrace(1, kModule, function, "Failed to get versions view ID");
    return -1;
  }
  // The server accepts cyclic version links: every id is taken once, and a
  // walk stops where it would meet an id again.
  std::vector<long> older, newer;
  // recordId is marked seen from the start, so a link leading back to it also stops a walk.
  std::set<long> seen = {recordId};
  // Pass 0 follows target links toward older versions and pass 1 follows source links toward newer
  // ones; each step follows only the first link.
  for (int pass = 0; pass < 2; ++pass) {
    const bool toOlder = pass == 0;
    long current = recordId;
    for (;;) {
      int found = 0;
      long* linked = nullptr;
      const int rc = toOlder ? getTargetIdList(current, viewId, found, linked)
                             : getSourceIdList(current, viewId, found, linked);
      std::unique_ptr<long[]> owned(linked);
      // A failing lookup ends that walk quietly, so the chain holds what was found and the method
      // still returns 0.
      if (rc == -1 || found == 0) break;
      if (found > 1) {
        TaVNOutputTrace(1, kModule, function,
                        toOlder ? "Record %ld has more than one older version"
                                : "Record %ld has more than one newer version",
                        current);
      }
      const long next = linked[0];
      if (!seen.insert(next).second) {
        TaVNOutputTrace(1, kModule, function,
                        "Record %ld is met again in the version chain of record %ld", next,
                        recordId);
        break;
      }
      (toOlder ? older : newer).push_back(next);
      current = next;
    }
  }
  // Oldest first: the older walk found them newest first.
  std::vector<long> chain(older.rbegin(), older.rend());
  chain.push_back(recordId);
  chain.insert(chain.end(), newer.begin(), newer.end());
  ids = new long[chain.size()];
  for (size_t i = 0; i < chain.size(); ++i) ids[i] = chain[i];
  count = static_cast<int>(chain.size());
  return 0;
}

int HLNhelper::getSupportingRecords(long recordId, int& count, long*& ids) {
  count = 0;
  ids = nullptr;
  if (hlnInterfaces == nullptr) return -1;
  long viewId = 0;
  try {
    viewId = viewIdOf(hlnInterfaces, "NXCrsRefViewID");
  } catch (...) {
    TaVNOutputTrace(1, kModule, "HLNhelper::getSupportingRecords",
                    "Failed to get supporting view ID");
    return -1;
  }
  return getTargetIdList(recordId, viewId, count, ids);
}

int HLNhelper::getPermissionList(long componentId, long hostId, int& count, QELperm_t*& list) {
  const char* function = "HLNhelper::getPermissionList";
  count = 0;
  list = nullptr;
  if (hlnInterfaces == nullptr) return -1;
  long definitionId = 0;
  try {
    // The component's definition id is read as a field and passed to the permission query.
    definitionId = std::atol(
        hlnInterfaces->getFilePlanComponentField(componentId, _bstr_t("FlPlnCmpntDefID"), false)
            .GetString());
  } catch (...) {
    TaVNOutputTrace(1, kModule, function, "Failed to get type ID");
    return -1;
  }
  CString xml;
  try {
    xml = hlnInterfaces->getPermissionList(componentId, hostId, definitionId);
  } catch (...) {
    TaVNOutputTrace(1, kModule, function, "Failed to get permission list xml");
    return -1;
  }
  IXMLDOMDocument2Ptr doc;
  if (!loadXMLstring(doc, _bstr_t(xml)) || !doc->first_child()) {
    TaVNOutputTrace(1, kModule, function, "Failed to load xml string");
    return -1;
  }
  std::vector<QELperm_t> entries;
  for (pugi::xml_node entry : entriesOf(doc).children()) {
    const pugi::xml_attribute name = entry.attribute("UsrGrpNm");
    const pugi::xml_attribute type = entry.attribute("UsrGrpTyp");
    const pugi::xml_attribute policy = entry.attribute("AccCtrlPlcyID");
    const pugi::xml_attribute mask = entry.attribute("FlPlnCmpntActnMsk");
    // An entry missing any of the four attributes is dropped without a trace.
    if (!name || !type || !policy || !mask) continue;
    QELperm_t p;
    p.groupName = name.value();
    p.groupType = std::atoi(type.value());
    p.policyId = std::atoi(policy.value());
    // Only three bits are read. For example, mask 140 (0x8C) sets action80, action08 and action04,
    // and any other bits are ignored.
    const int bits = std::atoi(mask.value());
    p.action08 = (bits & 0x08) != 0;
    p.action80 = (bits & 0x80) != 0;
    p.action04 = (bits & 0x04) != 0;
    entries.push_back(p);
  }
  if (entries.empty()) return 0;
  list = new QELperm_t[entries.size()];
  for (size_t i = 0; i < entries.size(); ++i) list[i] = entries[i];
  count = static_cast<int>(entries.size());
  return 0;
}

CString HLNhelper::getHostNameById(long hostId) {
  const char* function = "HLNhelper::getHostNameById";
  // Negative ids are rejected before any server call.
  if (hostId < 0) {
    TaVNOutputTrace(1, kModule, function, "Negative HostId");
    return CString();
  }
  if (hlnInterfaces == nullptr) return CString();
  CString xml;
  try {
    xml = hlnInterfaces->getHostByID(hostId);
  } catch (...) {
    TaVNOutputTrace(1, kModule, function, "Failed to get host information");
    return CString();
  }
  IXMLDOMDocument2Ptr doc;
  if (!loadXMLstring(doc, _bstr_t(xml))) {
    TaVNOutputTrace(1, kModule, function, "Failed to load xml string");
    return CString();
  }
  if (!doc->first_child()) {
    TaVNOutputTrace(1, kModule, function, "Empty XML string");
    return CString();
  }
  for (pugi::xml_node entry : entriesOf(doc).children()) {
    // A missing attribute reads as "" and never matches, so the first entry named RecHsNm supplies
    // the host name.
    if (std::string(entry.attribute("FlPlnCmpntAttrDefColNm").value()) == "RecHsNm")
      return CString(nodeText(entry));
  }
  return CString();
}

bool HLNhelper::canAddHereOrBelow(long componentId, long definitionId, long viewId) {
  // Without QELFILTER the check is skipped and every component is accepted.
  if (!filterEnabled) return true;
  // Depth first in the order the server lists the children, as a recursion
  // would go, but with an explicit stack and a visited set: the view may be
  // deep or cyclic.
  std::vector<long> stack = {componentId};
  std::set<long> visited;
  while (!stack.empty()) {
    const long id = stack.back();
    stack.pop_back();
    // A revisited id is traced and skipped, so a cycle cannot loop forever and shared children are
    // checked once.
    if (!visited.insert(id).second) {
      TaVNOutputTrace(1, kModule, "HLNhelper::canAddHereOrBelow",
                      "Component %ld is met again below component %ld in view %ld", id,
                      componentId, viewId);
      continue;
    }
    // Stops at the first allowed component, starting with componentId itself.
    if (canAddHere(id, definitionId, viewId)) return true;
    int count = 0;
    long* children = nullptr;
    // A component whose children cannot be read is treated as a leaf.
    if (getTargetIdList(id, viewId, count, children) == -1) continue;
    std::unique_ptr<long[]> owned(children);
    // Pushed in reverse so the first listed child is popped next. For example, children 4 and 5
    // are pushed as 5 then 4, and 4 is visited first.
    for (int i = count - 1; i >= 0; --i) stack.push_back(children[i]);
  }
  return false;
}

bool HLNhelper::canAddHere(long componentId, long definitionId, long viewId) {
  const char* function = "HLNhelper::canAddHere";
  // Delimited on both sides, so "|42|" never matches inside "|142|".
  const CString key = formatted("|%ld|", componentId);
  // Same view and definition use the cached answers. A new view rebuilds the relationship map and
  // clears both lists. Same view with a new definition only clears the lists, since the map
  // depends on the view alone.
  if (viewId == mapViewId && definitionId == cacheDefinitionId) {
    if (contains(allowedIds, key)) return true;
    if (contains(deniedIds, key)) return false;
  } else if (viewId != mapViewId) {
    relationshipMap = createRelationshipMap(viewId);
    mapViewId = viewId;
    cacheDefinitionId = definitionId;
    allowedIds = "";
    deniedIds = "";
  } else {
    cacheDefinitionId = definitionId;
    allowedIds = "";
    deniedIds = "";
  }
  if (hlnInterfaces == nullptr) return false;

  long ownDefinitionId = 0;
  try {
    ownDefinitionId = std::atol(
        hlnInterfaces->getFilePlanComponentField(componentId, _bstr_t("FlPlnCmpntDefID"), false)
            .GetString());
  } catch (...) {
    TaVNOutputTrace(1, kModule, function, "Failed to get definition ID for FPCId %ld",
                    componentId);
    return false;
  }
  // The pair own definition : requested definition must be listed. For example, own 3 and
  // requested 9 need "|3:9|". A miss is cached as denied.
  if (!contains(relationshipMap, formatted("|%ld:%ld|", ownDefinitionId, definitionId))) {
    deniedIds += key;
    TaVNOutputTrace(3, kModule, function, "Invalid relationship");
    return false;
  }

  CString xml;
  try {
    xml = hlnInterfaces->getEffectiveUserPermissionsList(componentId);
  } catch (...) {
    // Fetch and parse failures return false without caching, so a later call asks the server
    // again.
    TaVNOutputTrace(3, kModule, function, "Failed to get permission XML string");
    return false;
  }
  IXMLDOMDocument2Ptr doc;
  if (!loadXMLstring(doc, _bstr_t(xml))) {
    TaVNOutputTrace(1, kModule, function, "Failed to load permission XML string");
    return false;
  }
  if (!doc->first_child()) {
    TaVNOutputTrace(1, kModule, function, "Empty permission XML string");
    return false;
  }
  bool allowed = false;
  for (pugi::xml_node entry : entriesOf(doc).children()) {
    long entryDefinition = 0, mask = 0;
    if (!readLong(entry, "FlPlnCmpntDefID", entryDefinition) ||
        !readLong(entry, "FlPlnCmpntActnMsk", mask))
      continue;
    // Only the first entry for the requested definition counts, and only its 0x01 bit; with no
    // such entry the component is denied.
    if (entryDefinition == definitionId) {
      allowed = (mask & 0x01) != 0;
      break;
    }
  }
  (allowed ? allowedIds : deniedIds) += key;
  return allowed;
}

CString HLNhelper::createRelationshipMap(long viewId) {
  const char* function = "HLNhelper::createRelationshipMap";
  // Each relationship appends "src:tgt|", so pairs (3,9) and (4,9) give "|3:9|4:9|", every pair
  // delimited on both sides. A failure returns "|" or the pairs read so far.
  CString map(kSeparator);
  if (hlnInterfaces == nullptr) return map;
  CString xml;
  try {
    xml = hlnInterfaces->getRelationshipDefinitionListByFPViewID(viewId);
  } catch (...) {
    TaVNOutputTrace(1, kModule, function, "Failed to get relationship XML string");
    return map;
  }
  IXMLDOMDocument2Ptr doc;
  if (!loadXMLstring(doc, _bstr_t(xml))) {
    TaVNOutputTrace(1, kModule, function, "Failed to load relationship XML string");
    return map;
  }
  if (!doc->first_child()) {
    TaVNOutputTrace(1, kModule, function, "Empty relationship XML string");
    return map;
  }
  const pugi::xml_node list = entriesOf(doc);
  if (!list.first_child()) {
    TaVNOutputTrace(2, kModule, function, "No relationship is defined for ViewId %ld", viewId);
    return map;
  }
  for (pugi::xml_node entry : list.children()) {
    long source = 0, target = 0;
    if (!readLong(entry, "FlPlnCmpntDefSrcID", source) ||
        !readLong(entry, "FlPlnCmpntDefTgtID", target)) {
      TaVNOutputTrace(1, kModule, function, "Failed to extract relationship");
      // One malformed entry stops the read and returns the pairs gathered before it.
      return map;
    }
    map += formatted("%ld:%ld|", source, target);
  }
  return map;
}
