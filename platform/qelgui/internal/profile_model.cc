/*
 * Builds the dialog's picture of the records server through the facade and keeps it for later
 * queries. load() reads every definition's kind, the full definition of each record type, the
 * hierarchy view id and the link view ids. The later queries reuse that state: kinds_ tells
 * containers from records, hierarchyView_ drives browsing, and relationships_ caches link rules
 * per view. Each query wraps its facade calls in serverCall, parses the XML answer with
 * ListReader, and reports failure as false plus an error text. Before load(), kinds_ is empty, so
 * childFolders finds no containers. The static helpers need no server; they build or read the
 * documents the dialog hands back.
 */
#include "platform/qelgui/internal/profile_model.h"

#include <cstdlib>

#include "hlnclient/HLNinterfaces.h"
#include "shared/wire/list_builder.h"
#include "shared/wire/list_reader.h"

namespace qelgui {

using hollin_wire::ListEntry;
using hollin_wire::ListReader;

namespace {

// Parses an answer into doc; on failure it prefixes the reader's own message, so the error says
// the reply could not be read rather than that the call failed.
bool loadList(ListReader& doc, const std::string& xml, std::string& error) {
  if (doc.load(xml)) return true;
  error = "unreadable answer: " + doc.error();
  return false;
}

}  // namespace

// helper_ wraps the same facade and answers the placement check in childFolders.
ProfileModel::ProfileModel(HLNinterfaces* facade) : hln_(facade), helper_(std::make_unique<HLNhelper>(facade)) {}

bool ProfileModel::load(std::string& error) {
  std::string xml;
  std::vector<Definition> all;
  // Stops at the first failing call or unreadable definition, so on false recordTypes_ and kinds_
  // may hold what was read so far.
  if (!serverCall([&] { xml = hln_->getComponentDefinitionList().str(); }, error)) return false;
  if (!parseDefinitionList(xml, all)) {
    error = "unreadable definition list";
    return false;
  }
  // Every definition's kind is kept, but only kind "record" costs a second call for the full
  // definition. With ten definitions of which three are records, load makes 1 + 3 = 4 definition
  // calls.
  for (const Definition& d : all) {
    kinds_[d.id] = d.kind;
    if (d.kind != "record") continue;
    Definition full;
    if (!serverCall([&] { xml = hln_->getComponentDefinitionById(d.id).str(); }, error)) return false;
    if (!parseDefinition(xml, full)) {
      error = "unreadable definition " + std::to_string(d.id);
      return false;
    }
    recordTypes_.push_back(std::move(full));
  }

  ListReader views;
  if (!serverCall([&] { xml = hln_->getFilePlanViewList(true).str(); }, error) || !loadList(views, xml, error)) {
    return false;
  }
  // If several views are typed hierarchy, the last one listed wins. An entry without an id sets 0,
  // which the check below then reports as missing.
  for (const ListEntry& v : views.items()) {
    if (v.attr("FlPlnViewTyp").value_or("") == "hierarchy") hierarchyView_ = static_cast<long>(v.number("FlPlnViewID").value_or(0));
  }
  if (hierarchyView_ == 0) {
    error = "the records server has no file-plan hierarchy view";
    return false;
  }

  // Each link view is optional. A failing call's text goes to `ignored`, and a value that atol
  // reads as zero or less (non-numeric text included) is skipped, so linkViews_ holds zero to
  // three entries in this order.
  const std::pair<LinkKind, const char*> keys[] = {{LinkKind::Version, "NXVersionViewID"},
                                                   {LinkKind::Supersede, "NXSprsdViewID"},
                                                   {LinkKind::CrossReference, "NXCrsRefViewID"}};
  for (const auto& [kind, key] : keys) {
    std::string value, ignored;
    if (!serverCall([&] { value = hln_->getEngineConfigValue(_bstr_t(key), 0).str(); }, ignored)) continue;
    const long id = std::atol(value.c_str());
    if (id > 0) linkViews_.push_back(LinkView{kind, id});
  }
  return true;
}

// Linear search over the loaded record types; null for an id that is not a record type.
const Definition* ProfileModel::recordType(long id) const {
  for (const Definition& d : recordTypes_) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

// Unknown ids answer false.
bool ProfileModel::isRecordDefinition(long definition) const {
  auto it = kinds_.find(definition);
  return it != kinds_.end() && it->second == "record";
}

bool ProfileModel::childFolders(long folder, long definition, std::vector<Folder>& out, std::string& error) {
  std::string xml;
  ListReader doc;
  if (!serverCall([&] { xml = hln_->getTargetList(hierarchyView_, folder, 0, 0).str(); }, error) ||
      !loadList(doc, xml, error)) {
    return false;
  }
  out.clear();
  // An entry is kept only when it has both numbers, its definition is known as a container, and
  // the helper allows the definition there or below. Records and other kinds in the folder are
  // skipped.
  for (const ListEntry& e : doc.items()) {
    const std::optional<long long> id = e.number("FlPlnCmpntID");
    const std::optional<long long> def = e.number("FlPlnCmpntDefID");
    if (!id || !def) continue;
    auto kind = kinds_.find(static_cast<long>(*def));
    if (kind == kinds_.end() || kind->second != "container") continue;
    if (!helper_->canAddHereOrBelow(static_cast<long>(*id), definition, hierarchyView_)) continue;
    out.push_back(Folder{static_cast<long>(*id), e.attr("FlPlnCmpntNm").value_or("")});
  }
  return true;
}

bool ProfileModel::folderPath(long folder, std::vector<Folder>& out, std::string& error) {
  std::string xml;
  ListReader doc;
  if (!serverCall([&] { xml = hln_->getFullPathById(folder, 0).str(); }, error) || !loadList(doc, xml, error)) {
    return false;
  }
  out.clear();
  for (const ListEntry& e : doc.items()) {
    // Each path entry is copied as is, with id 0 and an empty name when attributes are missing.
    // Only the last entry, the folder itself, is checked to be a container, so out is already
    // filled when false is returned.
    out.push_back(Folder{static_cast<long>(e.number("FlPlnCmpntID").value_or(0)), e.attr("FlPlnCmpntNm").value_or("")});
  }
  const std::vector<ListEntry> items = doc.items();
  if (items.empty() || kinds_[static_cast<long>(items.back().number("FlPlnCmpntDefID").value_or(0))] != "container") {
    error = "component " + std::to_string(folder) + " is not a folder";
    return false;
  }
  return true;
}

bool ProfileModel::mayPlaceHere(long folder, long definition, bool& allowed, std::string& error) {
  std::string xml;
  ListReader doc;
  if (!serverCall([&] { xml = hln_->getEffectiveUserPermissionsList(folder).str(); }, error) ||
      !loadList(doc, xml, error)) {
    return false;
  }
  allowed = false;
  for (const ListEntry& e : doc.items()) {
    // An empty optional never equals definition, and the first matching entry decides. With no
    // match, allowed stays false. Example: mask 0x05 has bit 0x01 set, giving true; mask 0x04
    // gives false.
    if (e.number("FlPlnCmpntDefID") == definition) {
      allowed = (e.number("FlPlnCmpntActnMsk").value_or(0) & 0x01) != 0;
      break;
    }
  }
  return true;
}

std::optional<long> ProfileModel::defaultFolder() {
  std::string value, ignored;
  _bstr_t key("DefaultFolder");
  // Any failure reading the value means no default, so the error text is dropped.
  if (!serverCall([&] { value = hln_->getUserConfigValue(0, key).str(); }, ignored)) return std::nullopt;
  char* end = nullptr;
  const long id = std::strtol(value.c_str(), &end, 10);
  // strtol must consume the whole string: "12" gives 12; "12a" stops at "a" and is rejected; "0"
  // and "-3" fail the positive check.
  if (value.empty() || *end != '\0' || id <= 0) return std::nullopt;
  return id;
}

bool ProfileModel::findTarget(long viewId, long targetId, Link& link, std::string& error) {
  std::string xml;
  ListReader doc;
  if (!serverCall([&] { xml = hln_->getFilePlanComponentById(targetId).str(); }, error) ||
      !loadList(doc, xml, error)) {
    return false;
  }
  // The answer is built in a local and copied out only after call and parse succeed, so `link`
  // stays untouched on false. Other columns are ignored, and missing ones leave 0 and "".
  Link found;
  found.viewId = viewId;
  found.targetId = targetId;
  for (const ListEntry& e : doc.items()) {
    const std::string column = e.attr("FlPlnCmpntAttrDefColNm").value_or("");
    if (column == "FlPlnCmpntDefID") found.targetDefinition = std::atol(e.text().c_str());
    if (column == "FlPlnCmpntNm") found.targetName = e.text();
  }
  link = found;
  return true;
}

bool ProfileModel::linkAllowed(long viewId, long sourceDefinition, long targetDefinition, bool& allowed,
                               std::string& error) {
  // A view's source/target pairs are fetched once and cached; later calls for that view make no
  // server call. A failed fetch caches nothing, so the next call retries it.
  auto it = relationships_.find(viewId);
  if (it == relationships_.end()) {
    std::string xml;
    ListReader doc;
    if (!serverCall([&] { xml = hln_->getRelationshipDefinitionListByFPViewID(viewId).str(); }, error) ||
        !loadList(doc, xml, error)) {
      return false;
    }
    std::vector<std::pair<long, long>> pairs;
    for (const ListEntry& e : doc.items()) {
      pairs.emplace_back(static_cast<long>(e.number("FlPlnCmpntDefSrcID").value_or(-1)),
                         static_cast<long>(e.number("FlPlnCmpntDefTgtID").value_or(-1)));
    }
    it = relationships_.emplace(viewId, std::move(pairs)).first;
  }
  allowed = false;
  for (const auto& [source, target] : it->second) {
    if (source == sourceDefinition && target == targetDefinition) allowed = true;
  }
  return true;
}

std::string ProfileModel::attributeDocument(const Definition& type, const std::map<std::string, std::string>& values) {
  hollin_wire::ListBuilder doc;
  // One entry per column of the type, in its order: values for columns the type lacks are dropped,
  // and missing ones are written empty.
  for (const AttributeDef& a : type.attributes) {
    auto v = values.find(a.column);
    doc.column(a.column, v == values.end() ? "" : v->second);
  }
  return doc.str();
}

bool ProfileModel::readAttributeDocument(const std::string& xml, std::map<std::string, std::string>& values) {
  ListReader doc;
  if (!doc.load(xml)) return false;
  values.clear();
  for (const ListEntry& e : doc.items()) {
    // emplace keeps the first entry of a repeated column; entries without the column attribute are
    // skipped.
    if (std::optional<std::string> column = e.attr("FlPlnCmpntAttrDefColNm")) values.emplace(*column, e.text());
  }
  return true;
}

std::string ProfileModel::linksDocument(const std::vector<Link>& links) {
  hollin_wire::ListBuilder doc;
  for (const Link& l : links) {
    // Each link becomes one item with only the view and target ids; the target's definition and
    // name are not written.
    pugi::xml_node n = doc.item();
    hollin_wire::setAttr(n, "FlPlnViewID", static_cast<int64_t>(l.viewId));
    hollin_wire::setAttr(n, "FlPlnCmpntID", static_cast<int64_t>(l.targetId));
  }
  return doc.str();
}

}  // namespace qelgui
