/*
 * ListWriter builds the document in text_, which starts as the open tag followed by the line end.
 * item appends one empty element whose values are escaped by xmlAttributeEscape. finish adds the
 * close tag, hands back the text and resets the writer, so one writer can produce several
 * documents in turn.
 */
#include "utilities/list_writer.h"

ListWriter::ListWriter(std::string lineEnd) : lineEnd_(std::move(lineEnd)), text_("<List>" + lineEnd_) {}

void ListWriter::item(std::initializer_list<std::pair<const char*, std::string>> attributes) {
  text_ += "<Item";
  for (const auto& a : attributes) {
    text_ += ' ';
    text_ += a.first;
    text_ += "=\"";
    text_ += xmlAttributeEscape(a.second);
    text_ += '"';
  }
  text_ += "/>";
  text_ += lineEnd_;
}

std::string ListWriter::finish() {
  // text_ is moved out to avoid a copy, then reassigned on the next line so the writer again holds
  // a fresh "<List>".
  std::string done = std::move(text_) + "</List>";
  text_ = "<List>" + lineEnd_;
  return done;
}

std::string xmlAttributeEscape(const std::string& value) {
  std::string out;
  // Reserving the input size covers the case where nothing needs escaping. Each escape only makes
  // the string longer.
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c; break;
    }
  }
  return out;
}
