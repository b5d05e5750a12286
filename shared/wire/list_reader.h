#pragma once
// Reads a <List> document of <Item> entries (see list_builder.h): the
// records server's answers and the documents it receives.
//
//   ListReader doc;
//   if (!doc.load(xml)) ... doc.error() ...
//   for (const ListEntry& item : doc.items())
//     if (std::optional<long long> id = item.number("FlPlnCmpntID")) ...
//
// Attributes are read by name; an attribute the reader does not ask for is
// ignored, one it asks for and that is absent reads as std::nullopt. Parsing
// uses pugixml and never resolves external entities: a document with a
// document type declaration is refused outright.
//
// Threading: one reader per thread; entries are views into their reader and
// valid while it lives and is not loaded again.
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace hollin_wire {

// The <List> element or one <Item>.
class ListEntry {
 public:
  explicit ListEntry(pugi::xml_node node) : node_(node) {}

  // The attribute's value, std::nullopt when the entry has no such attribute.
  std::optional<std::string> attr(const char* name) const;
  // The attribute as a whole decimal number (optional sign, digits only, in
  // the 64-bit range); std::nullopt when absent or not such a number.
  std::optional<long long> number(const char* name) const;
  // The entry's text ("" when it has none).
  std::string text() const;

 private:
  pugi::xml_node node_;
};

class ListReader {
 public:
  ListReader() = default;
  ListReader(const ListReader&) = delete;
  ListReader& operator=(const ListReader&) = delete;

  // Parses `xml`. False when it is not well-formed, carries a document type
  // declaration, or its root element is not <List>; error() then says why
  // and the reader holds no entries.
  bool load(const std::string& xml);
  const std::string& error() const { return error_; }

  // The <List> element itself (attributes of the whole list).
  // REQUIRES: the last load() succeeded.
  ListEntry list() const { return ListEntry(doc_.document_element()); }
  // The <Item> children of <List>, in document order; other elements are
  // skipped. Empty when the last load() failed.
  std::vector<ListEntry> items() const;

 private:
  pugi::xml_document doc_;
  std::string error_;
};

}  // namespace hollin_wire
