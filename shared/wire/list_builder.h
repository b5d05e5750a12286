#pragma once
// Builds a <List> document of <Item> entries: the records server's answers
// and the documents the client sends (attributes, links, supersession).
//
//   ListBuilder doc;
//   setAttr(doc.item(), "FlPlnCmpntID", 4711);
//   doc.column("XtRecID", "A-1");          // <Item FlPlnCmpntAttrDefColNm="XtRecID">A-1</Item>
//   std::string xml = doc.str();          // no XML declaration
//
// Escaping: '&', '<' and '"' in attribute values, '&', '<' and '>' in text,
// and every control character below U+0020 as a decimal character reference
// ("&#13;"), except tab and line feed in text. Attribute values therefore
// keep tabs, line feeds and carriage returns, which a parser would otherwise
// turn into spaces. ListReader (and the records server) read every such
// document back to the same values. A value holding a NUL character cannot
// be represented and is refused.
//
// Threading: one builder per thread.
#include <cstdint>
#include <string>

#include <pugixml.hpp>

namespace hollin_wire {

class ListBuilder {
 public:
  ListBuilder();
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

  // The <List> element, for attributes of the whole list. Valid while the
  // builder lives.
  pugi::xml_node list() { return list_; }
  // Appends an empty <Item> and returns it. Valid while the builder lives.
  pugi::xml_node item() { return list_.append_child("Item"); }
  // Appends <Item FlPlnCmpntAttrDefColNm="name">value</Item>, the shape of
  // an attribute document's entry. Throws std::invalid_argument when name or
  // value holds a NUL character.
  pugi::xml_node column(const std::string& name, const std::string& value);

  // The document as text: "<List .../>" or "<List ...>...</List>".
  std::string str() const;
  // One entry per line: `lineEnd` after the start tag and after every entry,
  // "<List>\n<Item .../>\n</List>", and "<List>\n</List>" when empty.
  std::string lines(const std::string& lineEnd) const;

 private:
  pugi::xml_document doc_;
  pugi::xml_node list_;
};

// Adds attribute `name` to `n`. REQUIRES: name is an XML name. Throws
// std::invalid_argument when the value holds a NUL character.
void setAttr(pugi::xml_node n, const char* name, const std::string& value);
void setAttr(pugi::xml_node n, const char* name, int64_t value);

// Sets the text of `n`. Throws std::invalid_argument for a NUL character.
void setText(pugi::xml_node n, const std::string& value);

}  // namespace hollin_wire
