#pragma once
// The record display page: what it shows of each record, and the page as
// one self-contained XHTML document (no scripts, no outside resources).
//
// Every text that comes from the records server or the caller is escaped
// for XML; characters that XML 1.0 cannot carry (control characters other
// than tab, line feed and carriage return, and bytes that are not UTF-8) are
// shown as U+FFFD, so the page is always well-formed.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/qelgui/internal/texts.h"

namespace qelgui {

struct RelatedRecord {
  long id = 0;
  std::string name;  // "" when it could not be read
};

struct RecordField {
  std::string label;   // the definition's label, else the column name
  std::string column;
  std::string value;
  bool system = false;  // filled by the integration, not by a person
};

// One record as the page shows it.
struct RecordInfo {
  long id = 0;
  bool readable = false;  // false: only `id` and `failure` mean anything
  std::string failure;    // the server's reason when not readable
  std::string name;
  std::string definition;               // record type name
  std::vector<std::string> location;    // container names, root first
  std::string created, superseded;      // as the server gives them; "" when none
  std::vector<RecordField> fields;      // in the definition's order
  // Relations; nullopt when the query failed.
  std::optional<std::vector<RelatedRecord>> versions;  // oldest first, the record itself included
  std::optional<std::vector<RelatedRecord>> supporting;
  std::optional<RelatedRecord> supersededBy;           // none when not superseded
};

struct PageInfo {
  std::string lang;       // the page's language code
  std::string server;     // the records server's address, shown in the header
  std::string generated;  // when the page was made, shown in the header
  std::vector<RecordInfo> records;
};

// The page as UTF-8 XHTML text.
std::string renderRecordPage(const PageInfo& page);

// `text` as XML character data or attribute value (see the top of the file).
std::string pageEscape(std::string_view text);

}  // namespace qelgui
