/*
 * Turns the records server's XML answers about component definitions into Definition values, and
 * wraps facade calls so that a throw becomes false plus an error text. Both parsers first load the
 * whole answer with ListReader and give false when that fails; the output is touched only after a
 * successful load.
 */
#include "platform/qelgui/internal/definitions.h"

#include "shared/wire/list_reader.h"

namespace qelgui {

using hollin_wire::ListEntry;
using hollin_wire::ListReader;

bool parseDefinitionList(const std::string& xml, std::vector<Definition>& out) {
  ListReader doc;
  if (!doc.load(xml)) return false;
  out.clear();
  // An entry without a numeric FlPlnCmpntDefID is skipped. A missing name, kind or title column
  // becomes "".
  for (const ListEntry& e : doc.items()) {
    std::optional<long long> id = e.number("FlPlnCmpntDefID");
    if (!id) continue;
    Definition d;
    d.id = static_cast<long>(*id);
    d.name = e.attr("FlPlnCmpntDefNm").value_or("");
    d.kind = e.attr("FlPlnCmpntDefTyp").value_or("");
    d.titleColumn = e.attr("FlPlnCmpntDefTtlColNm").value_or("");
    out.push_back(std::move(d));
  }
  return true;
}

bool parseDefinition(const std::string& xml, Definition& out) {
  ListReader doc;
  if (!doc.load(xml)) return false;
  // In a single-definition answer, the definition's own fields sit on the <List> element itself
  // and its attribute columns are the items.
  std::optional<long long> id = doc.list().number("FlPlnCmpntDefID");
  if (!id) return false;
  Definition d;
  d.id = static_cast<long>(*id);
  d.name = doc.list().attr("FlPlnCmpntDefNm").value_or("");
  d.kind = doc.list().attr("FlPlnCmpntDefTyp").value_or("");
  d.titleColumn = doc.list().attr("FlPlnCmpntDefTtlColNm").value_or("");
  for (const ListEntry& e : doc.items()) {
    std::optional<std::string> column = e.attr("FlPlnCmpntAttrDefColNm");
    if (!column || column->empty()) continue;
    AttributeDef a;
    a.column = *column;
    a.label = e.attr("FlPlnCmpntAttrDefNm").value_or("");
    // An attribute with no display name is labelled by its column. For example, column "X" with no
    // FlPlnCmpntAttrDefNm shows as "X".
    if (a.label.empty()) a.label = a.column;
    a.type = e.attr("FlPlnCmpntAttrDefTyp").value_or("string");
    // The flags come as numbers: any non-zero value is true, and a missing one counts as 0.
    a.required = e.number("FlPlnCmpntAttrDefRqd").value_or(0) != 0;
    a.system = e.number("FlPlnCmpntAttrDefSys").value_or(0) != 0;
    a.maxLength = static_cast<long>(e.number("FlPlnCmpntAttrDefLen").value_or(0));
    d.attributes.push_back(std::move(a));
  }
  // out is assigned only here, so every false return leaves the caller's Definition untouched.
  out = std::move(d);
  return true;
}

bool serverCall(const std::function<void()>& call, std::string& error) {
  try {
    call();
    return true;
  } catch (const char* text) {
    error = text != nullptr ? text : "";
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unexpected failure";
  }
  return false;
}

}  // namespace qelgui
