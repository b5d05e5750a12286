/*
 * Reads one records-server component for the display page. read fetches the component's column
 * list and maps the columns through the component's definition, or lists them under their own
 * names when there is no definition. It then adds the location path, versions, supporting records
 * and the superseding record. Definitions and names are cached per object in definitions_ and
 * names_, so related ids repeated across records on one page reach the server once; read also
 * stores the name it parses into names_. When the main read fails, read returns before readable is
 * set, and a failed relation query leaves that relation unassigned.
 */
#include "platform/qelgui/internal/record_source.h"

#include <memory>
#include <set>

#include "hlnclient/HLNinterfaces.h"
#include "shared/wire/list_reader.h"

namespace qelgui {
namespace {

// Columns every component has; the rest belong to its definition.
const std::set<std::string> kComponentColumns = {"FlPlnCmpntID",      "FlPlnCmpntDefID",  "FlPlnCmpntParentID",
                                                 "FlPlnCmpntNm",      "FlPlnCmpntCrtDt",  "FlPlnCmpntSprsdDt"};

// Takes ownership of the helper's id array: unique_ptr<long[]> releases it with delete[] on
// return, so the array must come from new[]. A count of 0 with a null array yields an empty
// vector. Names start empty; the caller fills them.
std::vector<RelatedRecord> idsToRecords(int count, long* ids) {
  std::unique_ptr<long[]> owned(ids);
  std::vector<RelatedRecord> out;
  for (int i = 0; i < count; ++i) out.push_back(RelatedRecord{owned[i], ""});
  return out;
}

}  // namespace

RecordSource::RecordSource(HLNinterfaces* facade) : hln_(facade), helper_(facade) {}

// Only a successful fetch and parse is cached, so a failed id is asked again on the next call. The
// returned pointer stays valid for the object's lifetime because std::map nodes do not move on
// insertion.
const Definition* RecordSource::definition(long id) {
  auto it = definitions_.find(id);
  if (it != definitions_.end()) return &it->second;
  std::string xml, error;
  Definition d;
  if (!serverCall([&] { xml = hln_->getComponentDefinitionById(id).str(); }, error) || !parseDefinition(xml, d)) {
    return nullptr;
  }
  return &definitions_.emplace(id, std::move(d)).first->second;
}

// Unlike definitions, a failed read is cached as an empty name, so an unreadable related id costs
// one server call per object.
std::string RecordSource::nameOf(long id) {
  auto it = names_.find(id);
  if (it != names_.end()) return it->second;
  std::string name, error;
  if (!serverCall([&] { name = hln_->getFilePlanComponentField(id, _bstr_t("FlPlnCmpntNm"), false).str(); }, error)) {
    name.clear();
  }
  names_[id] = name;
  return name;
}

RecordInfo RecordSource::read(long id) {
  RecordInfo r;
  r.id = id;
  std::string xml;
  // serverCall writes the failure text straight into r.failure, which is what the page shows for
  // an unreadable record.
  if (!serverCall([&] { xml = hln_->getFilePlanComponentById(id).str(); }, r.failure)) return r;
  hollin_wire::ListReader doc;
  if (!doc.load(xml)) {
    r.failure = doc.error();
    return r;
  }
  // Entries without a FlPlnCmpntAttrDefColNm attribute are skipped, and emplace keeps the first
  // value when a column name repeats.
  std::map<std::string, std::string> columns;
  for (const hollin_wire::ListEntry& e : doc.items()) {
    if (std::optional<std::string> c = e.attr("FlPlnCmpntAttrDefColNm")) columns.emplace(*c, e.text());
  }
  r.readable = true;
  // operator[] inserts an empty value for a missing column. This is harmless to the fallback loop
  // below because all these common columns are in kComponentColumns.
  r.name = columns["FlPlnCmpntNm"];
  names_[id] = r.name;
  r.created = columns["FlPlnCmpntCrtDt"];
  r.superseded = columns["FlPlnCmpntSprsdDt"];

  const Definition* def = nullptr;
  try {
    // std::stol throws on an empty or non-numeric id, or on one out of range. The catch turns that
    // into the no-definition path instead of failing the record.
    def = definition(std::stol(columns["FlPlnCmpntDefID"]));
  } catch (const std::exception&) {
    def = nullptr;
  }
  if (def != nullptr) {
    r.definition = def->name;
    for (const AttributeDef& a : def->attributes) {
      auto v = columns.find(a.column);
      r.fields.push_back(RecordField{a.label, a.column, v == columns.end() ? "" : v->second, a.system});
    }
  } else {
    // Without its definition the columns still show, under their own names.
    for (const auto& [column, value] : columns) {
      // Filters out the six columns every component has, which are already shown as name, dates
      // and type.
      if (!kComponentColumns.count(column)) r.fields.push_back(RecordField{column, column, value, false});
    }
  }

  std::string pathXml, ignored;
  hollin_wire::ListReader path;
  // A failed path query is ignored and location stays empty. It does not make the record
  // unreadable.
  if (serverCall([&] { pathXml = hln_->getFullPathById(id, 0).str(); }, ignored) && path.load(pathXml)) {
    std::vector<hollin_wire::ListEntry> chain = path.items();
    // The last entry is the record itself.
    for (size_t i = 0; i + 1 < chain.size(); ++i) r.location.push_back(chain[i].attr("FlPlnCmpntNm").value_or(""));
  }

  int count = 0;
  long* ids = nullptr;
  // A return of 0 counts as success here. idsToRecords then owns and frees the array.
  if (helper_.getAllVersions(id, count, ids) == 0) {
    r.versions = idsToRecords(count, ids);
    for (RelatedRecord& v : *r.versions) v.name = nameOf(v.id);
  }
  // Resets count and ids so the second helper call does not start from the array already released
  // by idsToRecords.
  count = 0;
  ids = nullptr;
  if (helper_.getSupportingRecords(id, count, ids) == 0) {
    r.supporting = idsToRecords(count, ids);
    for (RelatedRecord& s : *r.supporting) s.name = nameOf(s.id);
  }
  // -1 is taken to mean no superseding record. Any other id is named through the cache.
  const long superseder = helper_.getSupersededBy(id);
  if (superseder != -1) r.supersededBy = related(superseder);
  return r;
}

}  // namespace qelgui
