#pragma once
// Reads what the record display page shows of a record through a logged-in
// facade: its columns, type, location and relations (versions, the record
// superseding it, supporting records).
//
// Failure: never throws. A record whose own answer fails is unreadable
// (with the server's reason); a failed relation query leaves that relation
// unknown; a related record whose name cannot be read keeps an empty name.
// Threading: the facade's thread. The facade must outlive the object.
#include <map>
#include <string>

#include "hlnclient/HLNhelper.h"
#include "platform/qelgui/internal/definitions.h"
#include "platform/qelgui/internal/record_page.h"

class HLNinterfaces;

namespace qelgui {

class RecordSource {
 public:
  explicit RecordSource(HLNinterfaces* facade);
  RecordInfo read(long id);

 private:
  const Definition* definition(long id);
  std::string nameOf(long id);
  RelatedRecord related(long id) { return RelatedRecord{id, nameOf(id)}; }

  HLNinterfaces* hln_;
  HLNhelper helper_;
  std::map<long, Definition> definitions_;
  std::map<long, std::string> names_;
};

}  // namespace qelgui
