#pragma once
// ListWriter: builds a "<List>" document of empty "<Item .../>" entries, as
// the records server takes them (link and cross-reference documents), of any
// length, with attribute values escaped.
//
//   ListWriter w("\n");
//   w.item({{"FlPlnCmpntID", "7"}, {"FlPlnViewID", "12"}});
//   std::string doc = w.finish();   // "<List>\n<Item FlPlnCmpntID=\"7\" .../>\n</List>"
//
// Not thread-safe; one writer per document. May throw std::bad_alloc.
#include <initializer_list>
#include <string>
#include <utility>

class ListWriter {
 public:
  // `lineEnd` follows the start tag and every item.
  explicit ListWriter(std::string lineEnd = "");

  // Appends one item with the attributes in the order given. Names are
  // written as they are (REQUIRES: XML names); values are escaped.
  void item(std::initializer_list<std::pair<const char*, std::string>> attributes);

  // Closes the list and returns the document; the writer is then empty.
  std::string finish();

 private:
  std::string lineEnd_;
  std::string text_;
};

// `value` escaped for a double-quoted XML attribute (& < > " ' and the
// line-structure characters tab, line feed, carriage return, which an
// attribute would otherwise normalise to blanks).
std::string xmlAttributeEscape(const std::string& value);
