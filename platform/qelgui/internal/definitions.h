#pragma once
// Component definitions as the records server describes them
// (getComponentDefinitionList, getComponentDefinitionById), and the call
// wrapper that turns the facade's thrown texts into a result.
#include <functional>
#include <string>
#include <vector>

namespace qelgui {

struct AttributeDef {
  std::string column;  // FlPlnCmpntAttrDefColNm
  std::string label;   // FlPlnCmpntAttrDefNm; the column when the server gives none
  std::string type;    // "string", "int", "date"
  bool required = false;
  bool system = false;  // filled by the integration (record key, host id)
  long maxLength = 0;   // 0: no limit given
};

struct Definition {
  long id = 0;
  std::string name;
  std::string kind;  // "container", "record"
  std::string titleColumn;
  std::vector<AttributeDef> attributes;  // only from getComponentDefinitionById
};

// The entries of a getComponentDefinitionList answer; entries without a
// numeric id are left out. False when the answer is not a <List>.
bool parseDefinitionList(const std::string& xml, std::vector<Definition>& out);

// A getComponentDefinitionById answer. False when it is not a <List> with
// a numeric FlPlnCmpntDefID; attribute entries without a column are left out.
bool parseDefinition(const std::string& xml, Definition& out);

// Runs a facade call; false with `error` set to the thrown text (or a
// generic one) when it throws anything.
bool serverCall(const std::function<void()>& call, std::string& error);

}  // namespace qelgui
