/*
 * Turns a PageInfo into one XHTML string by appending to an Html buffer in document order. The
 * order is the header, a table of contents when there are several records, then one section per
 * record with its facts, attributes and relations. Html::text sends every caller or server string
 * through pageEscape, while raw carries only fixed markup; keeping that split is what keeps the
 * output well-formed. pageEscape walks the input one UTF-8 sequence at a time with xmlCharAt,
 * replacing what XML 1.0 cannot carry and escaping markup characters. Section ids "r<id>" are
 * shared by the contents list and the relation links.
 */
#include "platform/qelgui/internal/record_page.h"

#include <cstdint>

namespace qelgui {
namespace {

// Bytes written in place of each character or byte that xmlCharAt rejects.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The UTF-8 sequence at `s[i]`: its length (1 for a byte that starts no
// well-formed sequence) and whether XML 1.0 allows the character.
struct XmlChar {
  size_t length;
  bool allowed;
};

// Classifies a sequence by its lead byte, then checks the continuation bytes and the decoded
// value. Lead bytes 0x80–0xC1 and 0xF5–0xFF give {1,false}, so only that byte is replaced and
// scanning resumes at the next. Example: 0xC2 0x80 gives cp = (0x02<<6)|0x00 = 0x80, exactly the
// two-byte minimum, so {2,true}. 0xE0 0x80 0x80 gives 0, below 0x800, and is rejected as overlong.
XmlChar xmlCharAt(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Below 0x20 only tab, line feed and carriage return pass; every other ASCII byte is allowed.
  if (b0 < 0x80) return {1, b0 >= 0x20 || b0 == '\t' || b0 == '\n' || b0 == '\r'};
  size_t n = 0;
  uint32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return {1, false};
  }
  // A sequence cut off by the end of the input consumes only its lead byte.
  if (i + n > s.size()) return {1, false};
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {1, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  const uint32_t minimum = n == 3 ? 0x800 : n == 4 ? 0x10000 : 0x80;
  // Rejects overlong forms, values past 0x10FFFF and surrogates. A well-formed 0xFFFE or 0xFFFF
  // consumes its full length but is disallowed, so it becomes a single replacement.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {1, false};
  return {n, cp != 0xFFFE && cp != 0xFFFF};
}

// Append-only builder: text() is the path for data from the caller or server; raw() should receive
// constant markup.
class Html {
 public:
  Html& raw(std::string_view s) {
    out_ += s;
    return *this;
  }
  Html& text(std::string_view s) {
    out_ += pageEscape(s);
    return *this;
  }
  Html& number(long n) {
    out_ += std::to_string(n);
    return *this;
  }
  std::string str() const { return out_; }

 private:
  std::string out_;
};

// The anchor is added only for another record that has its own section on this page, so each href
// points at an existing id. The record itself is bolded and labelled instead.
void relatedItem(Html& h, const RelatedRecord& r, const Texts& t, bool self, bool onPage) {
  h.raw(self ? "<li class=\"self\">" : "<li>");
  if (onPage && !self) {
    h.raw("<a href=\"#r").number(r.id).raw("\">");
  }
  h.raw("<span class=\"rid\">").number(r.id).raw("</span>");
  if (r.name.empty()) {
    h.raw("<span class=\"muted\"> ").text(t.pageUnknownName).raw("</span>");
  } else {
    h.raw(" ").text(r.name);
  }
  if (onPage && !self) h.raw("</a>");
  if (self) h.raw(" <span class=\"muted\">(").text(t.pageThisRecord).raw(")</span>");
  h.raw("</li>\n");
}

// Linear scan, so each relation list costs records × entries comparisons.
bool onPage(const PageInfo& page, long id) {
  for (const RecordInfo& r : page.records) {
    if (r.id == id) return true;
  }
  return false;
}

void relations(Html& h, const PageInfo& page, const RecordInfo& r, const Texts& t) {
  h.raw("<h3>").text(t.pageRelations).raw("</h3>\n<dl class=\"relations\">\n");

  h.raw("<dt>").text(t.pageVersions).raw("</dt>\n<dd>");
  // The versions list includes the record itself, so one entry or none means there are no other
  // versions.
  if (!r.versions) {
    h.raw("<span class=\"muted\">").text(t.pageNotReadable).raw("</span>");
  } else if (r.versions->size() <= 1) {
    h.text(t.pageOnlyVersion);
  } else {
    h.raw("<ol class=\"versions\">\n");
    for (const RelatedRecord& v : *r.versions) relatedItem(h, v, t, v.id == r.id, onPage(page, v.id));
    h.raw("</ol>");
  }
  h.raw("</dd>\n");

  h.raw("<dt>").text(t.pageSupersededBy).raw("</dt>\n<dd>");
  // Unlike versions and supporting, an empty supersededBy is not a failed query; it means not
  // superseded.
  if (r.supersededBy) {
    h.raw("<ul class=\"superseded-by\">\n");
    relatedItem(h, *r.supersededBy, t, false, onPage(page, r.supersededBy->id));
    h.raw("</ul>");
  } else {
    h.text(t.pageNotSuperseded);
  }
  h.raw("</dd>\n");

  h.raw("<dt>").text(t.pageSupporting).raw("</dt>\n<dd>");
  if (!r.supporting) {
    h.raw("<span class=\"muted\">").text(t.pageNotReadable).raw("</span>");
  } else if (r.supporting->empty()) {
    h.text(t.pageNoSupporting);
  } else {
    h.raw("<ul class=\"supporting\">\n");
    for (const RelatedRecord& s : *r.supporting) relatedItem(h, s, t, false, onPage(page, s.id));
    h.raw("</ul>");
  }
  h.raw("</dd>\n</dl>\n");
}

void fact(Html& h, const char* label, const std::string& value) {
  h.raw("<tr><th>").text(label).raw("</th><td>").text(value).raw("</td></tr>\n");
}

void record(Html& h, const PageInfo& page, const RecordInfo& r, const Texts& t) {
  h.raw("<section class=\"record\" id=\"r").number(r.id).raw("\">\n<h2><span class=\"rid\">")
      .text(t.pageRecord).raw(" ").number(r.id).raw("</span>");
  // An unreadable record shows only its id and the failure text, because its other fields carry
  // nothing then.
  if (!r.readable) {
    h.raw("</h2>\n<p class=\"failure\">").text(t.pageUnreadable);
    if (!r.failure.empty()) h.raw(" <span class=\"muted\">").text(r.failure).raw("</span>");
    h.raw("</p>\n</section>\n");
    return;
  }
  h.raw(" ").text(r.name).raw("</h2>\n<table class=\"facts\">\n");
  fact(h, t.pageType, r.definition);
  std::string where;
  // Joins the names root first: {"A","B"} gives "A / B"; an empty location gives an empty cell.
  for (const std::string& part : r.location) where += (where.empty() ? "" : " / ") + part;
  fact(h, t.pageLocation, where);
  fact(h, t.pageCreated, r.created);
  if (!r.superseded.empty()) fact(h, t.pageSuperseded, r.superseded);
  h.raw("</table>\n");

  h.raw("<h3>").text(t.pageAttributes).raw("</h3>\n");
  bool any = false;
  // The attributes table appears only if some field has a value; otherwise the no-attributes note
  // is shown.
  for (const RecordField& f : r.fields) any = any || !f.value.empty();
  if (!any) {
    h.raw("<p>").text(t.pageNoAttributes).raw("</p>\n");
  } else {
    h.raw("<table class=\"attributes\">\n");
    // What people filled in first; the integration's own columns after it.
    std::vector<const RecordField*> ordered;
    // Two passes keep definition order within each group. Fields title, key (system), date come
    // out as title, date, key.
    for (const RecordField& f : r.fields) {
      if (!f.system) ordered.push_back(&f);
    }
    for (const RecordField& f : r.fields) {
      if (f.system) ordered.push_back(&f);
    }
    for (const RecordField* field : ordered) {
      const RecordField& f = *field;
      // Empty values are skipped here too, so rows count only the filled fields.
      if (f.value.empty()) continue;
      h.raw(f.system ? "<tr class=\"system\"><th>" : "<tr><th>").text(f.label);
      if (f.system) h.raw(" <span class=\"muted\">(").text(t.pageSystem).raw(")</span>");
      h.raw("</th><td>").text(f.value).raw("</td></tr>\n");
    }
    h.raw("</table>\n");
  }
  relations(h, page, r, t);
  h.raw("</section>\n");
}

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:2em auto;max-width:60em;padding:0 1em;color:#222;background:#fff}"
    "h1{font-size:1.6em;margin-bottom:0.2em}"
    "h2{font-size:1.25em;border-bottom:1px solid #bbb;padding-bottom:0.2em}"
    "h3{font-size:1em;margin:1.2em 0 0.4em}"
    ".meta,.muted{color:#666}"
    ".rid{font-variant-numeric:tabular-nums;color:#555}"
    "section.record{margin:1.5em 0 2.5em}"
    "table{border-collapse:collapse}"
    "th,td{text-align:left;vertical-align:top;padding:0.2em 1em 0.2em 0}"
    "th{font-weight:normal;color:#555;white-space:nowrap}"
    "td{white-space:pre-wrap;word-break:break-word}"
    "tr.system td{color:#666}"
    "dt{font-weight:bold;margin-top:0.6em}"
    "dd{margin-left:1.5em}"
    "li.self{font-weight:bold}"
    ".failure{color:#a00}"
    "nav ul{padding-left:1.2em}";

}  // namespace

// Consumes one sequence per step. Example: "a<" followed by a bell byte gives "a", "&lt;", then
// the replacement. '\r' becomes a character reference because a parser turns a literal one into a
// line feed. Quotes are escaped so the result is also usable inside attribute values.
std::string pageEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size();) {
    const auto [n, allowed] = xmlCharAt(text, i);
    if (!allowed) {
      out += kReplacement;
      i += n;
      continue;
    }
    // Only single bytes can be markup characters; accepted multi-byte sequences are copied
    // unchanged.
    if (n == 1) {
      switch (text[i]) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\r': out += "&#13;"; break;
        default: out += text[i];
      }
    } else {
      out.append(text, i, n);
    }
    i += n;
  }
  return out;
}

// The texts for page.lang supply every label. page.server and page.generated go through text()
// like record data.
std::string renderRecordPage(const PageInfo& page) {
  const Texts& t = textsFor(page.lang);
  Html h;
  h.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"")
      .text(t.lang).raw("\" xml:lang=\"").text(t.lang).raw("\">\n<head>\n<meta charset=\"UTF-8\"/>\n")
      .raw("<meta name=\"robots\" content=\"noindex\"/>\n<title>").text(t.pageTitle).raw("</title>\n<style>")
      .raw(kStyle).raw("</style>\n</head>\n<body>\n<header>\n<h1>").text(t.pageTitle).raw("</h1>\n<p class=\"meta\">")
      .text(t.pageServer).raw(": ").text(page.server).raw(" \xC2\xB7 ").text(t.pageShown).raw(": ")
      .text(page.generated).raw("</p>\n</header>\n");
  // No records gives a note, and one record gets no contents list. Two or more get one link per
  // record; unreadable records are labelled with the unreadable text instead of a name.
  if (page.records.empty()) {
    h.raw("<p>").text(t.pageNoRecords).raw("</p>\n");
  } else if (page.records.size() > 1) {
    h.raw("<nav>\n<ul>\n");
    for (const RecordInfo& r : page.records) {
      h.raw("<li><a href=\"#r").number(r.id).raw("\"><span class=\"rid\">").number(r.id).raw("</span> ")
          .text(r.readable ? r.name : std::string(t.pageUnreadable)).raw("</a></li>\n");
    }
    h.raw("</ul>\n</nav>\n");
  }
  for (const RecordInfo& r : page.records) record(h, page, r, t);
  h.raw("</body>\n</html>\n");
  return h.str();
}

}  // namespace qelgui
