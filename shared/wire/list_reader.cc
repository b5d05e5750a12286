/*
 * Parses a <List> document with pugixml and hands out ListEntry views over its root and its <Item>
 * children. load() clears the previous document and error, then refuses malformed XML, any
 * top-level document type node and any root other than List. On refusal it resets the document, so
 * items() comes back empty. ListEntry looks attributes up by name: attr() as a string, number() as
 * a strict signed decimal, and text() as the element's text.
 */
#include "shared/wire/list_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hollin_wire {

std::optional<std::string> ListEntry::attr(const char* name) const {
  pugi::xml_attribute a = node_.attribute(name);
  if (!a) return std::nullopt;
  return std::string(a.value());
}

std::optional<long long> ListEntry::number(const char* name) const {
  pugi::xml_attribute a = node_.attribute(name);
  if (!a) return std::nullopt;
  const char* s = a.value();
  // One leading sign is skipped for the digit check but still passed to strtoll; a lone sign
  // leaves no digits and is refused.
  const char* digits = (*s == '-' || *s == '+') ? s + 1 : s;
  if (!*digits) return std::nullopt;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
  }
  // errno is cleared first because strtoll sets it only on overflow, as for "9223372036854775808".
  errno = 0;
  long long n = std::strtoll(s, nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return n;
}

std::string ListEntry::text() const { return node_.text().get(); }

bool ListReader::load(const std::string& xml) {
  doc_.reset();
  error_.clear();
  // parse_doctype only so that a DOCTYPE shows up as a node and can be
  // refused; pugixml never loads external entities either way.
  pugi::xml_parse_result r =
      doc_.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_doctype);
  if (!r) {
    error_ = std::string("malformed XML: ") + r.description() + " at offset " +
             std::to_string(r.offset);
  } else {
    for (pugi::xml_node n = doc_.first_child(); n; n = n.next_sibling()) {
      if (n.type() == pugi::node_doctype) error_ = "a <List> document has no document type declaration";
    }
    if (error_.empty() && std::strcmp(doc_.document_element().name(), "List") != 0)
      error_ = std::string("root element is <") + doc_.document_element().name() + ">, not <List>";
  }
  if (!error_.empty()) {
    doc_.reset();
    return false;
  }
  return true;
}

std::vector<ListEntry> ListReader::items() const {
  std::vector<ListEntry> out;
  for (pugi::xml_node n : doc_.document_element().children("Item")) out.emplace_back(n);
  return out;
}

}  // namespace hollin_wire
