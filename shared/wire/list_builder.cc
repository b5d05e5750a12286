/*
 * Builds <List> documents in a pugixml tree and serializes them with a recursive walk of its own.
 * appendNode writes each element with its attributes and children, escaping attribute values with
 * appendAttrValue and text with appendText. column, setAttr and setText check each string they
 * store with refuseNul. str() writes the whole tree on one line. lines() writes the <List> start
 * tag itself and puts lineEnd after it and after each child.
 */
#include "shared/wire/list_builder.h"

#include <cstring>
#include <stdexcept>

namespace hollin_wire {
namespace {

void refuseNul(const std::string& value) {
  // pugixml keeps C strings: a NUL would silently cut the value.
  if (value.find('\0') != std::string::npos)
    throw std::invalid_argument("a <List> document cannot carry a NUL character");
}

// Writes the byte in decimal, so 13 becomes "&#13;".
void appendReference(std::string* out, unsigned char c) {
  *out += "&#";
  *out += std::to_string(c);
  *out += ';';
}

// Values are always written inside double quotes, so '>' and the single quote need no escaping
// here.
void appendAttrValue(std::string* out, const char* value) {
  for (const char* p = value; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (*p) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '"': *out += "&quot;"; break;
      default:
        // Bytes from 0x80 up, such as UTF-8 sequences, are copied unchanged.
        if (c < 0x20) appendReference(out, c);
        else *out += *p;
    }
  }
}

void appendText(std::string* out, const char* value) {
  for (const char* p = value; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (*p) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;  // "]]>" must not appear raw
      default:
        // Tab and line feed stay raw in text, while carriage return becomes "&#13;".
        if (c < 0x20 && *p != '\t' && *p != '\n') appendReference(out, c);
        else *out += *p;
    }
  }
}

void appendNode(std::string* out, const pugi::xml_node& node) {
  switch (node.type()) {
    case pugi::node_element: {
      *out += '<';
      *out += node.name();
      for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        *out += ' ';
        *out += a.name();
        *out += "=\"";
        appendAttrValue(out, a.value());
        *out += '"';
      }
      // An element without children is self-closed, so an empty item is written as "<Item .../>".
      if (!node.first_child()) {
        *out += "/>";
        return;
      }
      *out += '>';
      for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) appendNode(out, c);
      *out += "</";
      *out += node.name();
      *out += '>';
      return;
    }
    case pugi::node_pcdata:
    case pugi::node_cdata:
      appendText(out, node.value());
      return;
    default:
      return;  // the builder makes elements and text only
  }
}

}  // namespace

ListBuilder::ListBuilder() : list_(doc_.append_child("List")) {}

pugi::xml_node ListBuilder::column(const std::string& name, const std::string& value) {
  refuseNul(name);
  refuseNul(value);
  // Both strings are checked before the item is appended, so a refused call leaves the document
  // unchanged.
  pugi::xml_node n = item();
  n.append_attribute("FlPlnCmpntAttrDefColNm") = name.c_str();
  n.text().set(value.c_str());
  return n;
}

std::string ListBuilder::str() const {
  std::string out;
  appendNode(&out, list_);
  return out;
}

// Writes the start tag by hand so that it is never self-closed and each child can be followed by
// lineEnd; with "\r\n" and two items, the text has three line breaks.
std::string ListBuilder::lines(const std::string& lineEnd) const {
  std::string out = "<List";
  for (pugi::xml_attribute a = list_.first_attribute(); a; a = a.next_attribute()) {
    out += ' ';
    out += a.name();
    out += "=\"";
    appendAttrValue(&out, a.value());
    out += '"';
  }
  out += '>';
  out += lineEnd;
  for (pugi::xml_node c = list_.first_child(); c; c = c.next_sibling()) {
    appendNode(&out, c);
    out += lineEnd;
  }
  out += "</List>";
  return out;
}

void setAttr(pugi::xml_node n, const char* name, const std::string& value) {
  refuseNul(value);
  n.append_attribute(name) = value.c_str();
}

void setAttr(pugi::xml_node n, const char* name, int64_t value) {
  // std::to_string gives only digits and a sign, for example "-42", so no NUL check is needed.
  n.append_attribute(name) = std::to_string(value).c_str();
}

void setText(pugi::xml_node n, const std::string& value) {
  refuseNul(value);
  n.text().set(value.c_str());
}

}  // namespace hollin_wire
