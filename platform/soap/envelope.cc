/*
 * Builds SOAP 1.1 request envelopes as strings and decodes answers with pugixml. buildEnvelope
 * writes the envelope and an optional header, then either a wrapper element or bare parts, with
 * one element per input through appendElement. parseAnswer takes the charset from Content-Type or
 * the XML declaration, converts the body to UTF-8 with iconv when needed, and parses it. It then
 * extracts either a fault text in SOAP 1.1 or 1.2 shape, or the result element matched by local
 * name. textOf and detailMarkup walk the tree iteratively through sibling and parent links instead
 * of recursing.
 */
#include "platform/soap/envelope.h"

#include <iconv.h>
#include <pugixml.hpp>

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/soap/soap_error.h"

namespace qelsoap {
namespace {

constexpr char kEnvNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kEncNs[] = "http://schemas.xmlsoap.org/soap/encoding/";

// Prefixes are ignored, so "soap:Body", "e:Body" and "Body" all match "Body" whatever their
// namespace.
const char* localOf(const char* qname) {
  const char* colon = std::strchr(qname, ':');
  return colon ? colon + 1 : qname;
}

bool localIs(pugi::xml_node n, const char* local) {
  return n.type() == pugi::node_element && std::strcmp(localOf(n.name()), local) == 0;
}

pugi::xml_node childByLocal(pugi::xml_node n, const char* local) {
  for (pugi::xml_node ch : n.children())
    if (localIs(ch, local)) return ch;
  return {};
}

pugi::xml_node firstElement(pugi::xml_node n) {
  for (pugi::xml_node ch : n.children())
    if (ch.type() == pugi::node_element) return ch;
  return {};
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An attribute with local name nil counts under any prefix or namespace; only the values "true"
// and "1" mean nil.
bool isNil(pugi::xml_node n) {
  for (pugi::xml_attribute a : n.attributes())
    if (!std::strcmp(localOf(a.name()), "nil") &&
        (!std::strcmp(a.value(), "true") || !std::strcmp(a.value(), "1")))
      return true;
  return false;
}

// The node after `n` in document order within `top`'s subtree, not entering
// n's children; null after the last one. Walking with this instead of
// recursion keeps a hostile answer nested 100,000 deep off the stack.
pugi::xml_node nextSkippingChildren(pugi::xml_node n, pugi::xml_node top) {
  // Climbs through parents until one has a next sibling. Reaching top ends the walk, so nodes
  // outside top's subtree are never visited.
  while (n && n != top) {
    if (pugi::xml_node s = n.next_sibling()) return s;
    n = n.parent();
  }
  return {};
}

// Text of an element: all text and CDATA below it, unescaped.
std::string textOf(pugi::xml_node top) {
  std::string out;
  pugi::xml_node n = top.first_child();
  while (n) {
    // Text is appended in document order, so "x<a>deep</a>y" gives "xdeepy"; comments and
    // processing instructions are skipped.
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) out += n.value();
    // The walk descends into an element's children; leaves and empty elements move on through
    // nextSkippingChildren.
    if (n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
    } else {
      n = nextSkippingChildren(n, top);
    }
  }
  return out;
}

pugi::xml_node nextElementSibling(pugi::xml_node n) {
  for (n = n.next_sibling(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) return n;
  return {};
}

// A detail element as "<Name>text</Name>", nested elements kept as markup
// so that an inner <Description> survives; an element with element children
// keeps only those. Iterative, like textOf.
std::string detailMarkup(pugi::xml_node top) {
  std::string out;
  pugi::xml_node n = top;
  for (;;) {
    const std::string name = localOf(n.name());
    // An element with element children gets only its opening tag here; the closing tag is written
    // while climbing back out below. Text lying beside those children is never written.
    if (pugi::xml_node child = firstElement(n)) {
      out += "<" + name + ">";
      n = child;
      continue;
    }
    // A leaf element is written with its prefix dropped and its parsed text, so <e:Description>x
    // &amp; y</e:Description> becomes "<Description>x & y</Description>".
    out += "<" + name + ">" + textOf(n) + "</" + name + ">";
    // Leave n: on to its next element sibling, closing the parents passed.
    for (;;) {
      // This is checked before looking for siblings, so siblings of top are left to the loop in
      // faultText.
      if (n == top) return out;
      if (pugi::xml_node sibling = nextElementSibling(n)) {
        n = sibling;
        break;
      }
      // When there is no element sibling, the walk steps up, closes that parent and looks for the
      // parent's sibling. Because n climbs one level at a time, it meets top before leaving the
      // subtree.
      n = n.parent();
      out += "</" + std::string(localOf(n.name())) + ">";
    }
  }
}

std::string faultText(pugi::xml_node fault) {
  std::string reason;
  pugi::xml_node detail;
  // A faultstring child marks the SOAP 1.1 shape, and only a lowercase detail child is looked for
  // with it.
  if (pugi::xml_node fs = childByLocal(fault, "faultstring")) {
    reason = textOf(fs);
    detail = childByLocal(fault, "detail");
  } else {  // SOAP 1.2 shape
    if (pugi::xml_node r = childByLocal(fault, "Reason")) {
      pugi::xml_node t = childByLocal(r, "Text");
      // Reason/Text is preferred; without it, the whole text of Reason is used.
      reason = textOf(t ? t : r);
    }
    detail = childByLocal(fault, "Detail");
    if (!detail) detail = childByLocal(fault, "detail");
  }
  std::string details;
  // With no detail element found, detail is a null node and the loop sees no children.
  for (pugi::xml_node ch : detail.children())
    if (ch.type() == pugi::node_element) details += detailMarkup(ch);
  if (reason.empty() && details.empty()) return "SOAP fault without a reason";
  // For example, reason "bad id" and one Description child give "bad id\n<Description>No such id
  // 5</Description>".
  return details.empty() ? reason : reason + "\n" + details;
}

std::string paramOf(const std::string& header, const char* name) {
  // Works on a lowercased copy, so the match ignores case and the returned value is lowercase. The
  // first occurrence of name anywhere in the header is used.
  std::string l = lower(header);
  auto pos = l.find(name);
  if (pos == std::string::npos) return "";
  pos += std::strlen(name);
  while (pos < l.size() && l[pos] == ' ') ++pos;
  if (pos >= l.size() || l[pos] != '=') return "";
  ++pos;
  while (pos < l.size() && l[pos] == ' ') ++pos;
  // A quoted value runs to the matching quote, and an unquoted one stops at ';', space or tab. So
  // "text/xml;charset=\"UTF-8\"" gives "utf-8". Without a closing quote, the rest of the header is
  // taken.
  char quote = pos < l.size() && (l[pos] == '"' || l[pos] == '\'') ? l[pos] : 0;
  if (quote) ++pos;
  auto end = quote ? l.find(quote, pos) : l.find_first_of("; \t", pos);
  return l.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

bool isUtf8Name(const std::string& cs) {
  // An empty name counts as UTF-8, so an answer that names no charset anywhere is parsed without
  // conversion.
  return cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii" || cs == "ascii";
}

void appendElement(std::string& out, const WsdlPart& part, const ArgText& value, bool encoded,
                   int index) {
  std::string prefix;
  std::string nsDecl;
  if (!part.ns.empty()) {
    // Each part gets its own prefix pN and its own namespace declaration, so parts in different
    // namespaces never share a prefix. Parts without a namespace stay unprefixed.
    prefix = "p" + std::to_string(index) + ":";
    nsDecl = " xmlns:p" + std::to_string(index) + "=\"" + xmlEscape(part.ns) + "\"";
  }
  out += "<" + prefix + part.name + nsDecl;
  if (encoded) out += std::string(" xsi:type=\"xsd:") + xsdTypeName(part.type) + "\"";
  // A nullopt value becomes a self-closed element with xsi:nil="true" and no text.
  if (!value) {
    out += " xsi:nil=\"true\"/>";
    return;
  }
  out += ">" + xmlEscape(*value) + "</" + prefix + part.name + ">";
}

}  // namespace


std::string buildEnvelope(const WsdlOperation& op, const std::vector<ArgText>& args,
                          const std::string& headerXml) {
  std::string out;
  out.reserve(512);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out += "<soap:Envelope xmlns:soap=\"";
  out += kEnvNs;
  out += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
  if (op.encoded) {
    out += " xmlns:soapenc=\"";
    out += kEncNs;
    out += "\"";
  }
  out += ">";
  // headerXml is inserted without escaping, so it must already be well-formed markup.
  if (!headerXml.empty()) out += "<soap:Header>" + headerXml + "</soap:Header>";
  out += "<soap:Body>";
  // A wrapped operation puts its parts inside a wrapper element, prefixed m: only when wrapperNs
  // is set. Otherwise the parts go directly into Body.
  if (op.wrapped) {
    bool qualified = !op.wrapperNs.empty();
    std::string tag = (qualified ? "m:" : "") + op.wrapperName;
    out += "<" + tag;
    if (qualified) out += " xmlns:m=\"" + xmlEscape(op.wrapperNs) + "\"";
    if (op.encoded) {
      out += " soap:encodingStyle=\"";
      out += kEncNs;
      out += "\"";
    }
    out += ">";
    for (size_t i = 0; i < op.inputs.size(); ++i)
      appendElement(out, op.inputs[i], i < args.size() ? args[i] : ArgText(), op.encoded,
                    static_cast<int>(i));
    out += "</" + tag + ">";
  } else {
    for (size_t i = 0; i < op.inputs.size(); ++i)
      appendElement(out, op.inputs[i], i < args.size() ? args[i] : ArgText(), op.encoded,
                    static_cast<int>(i));
  }
  out += "</soap:Body></soap:Envelope>";
  return out;
}

std::string answerCharset(const std::string& body, const std::string& contentType) {
  std::string cs = paramOf(contentType, "charset");
  if (!cs.empty()) return cs;
  // The declaration is searched only when the body starts with "<?xml", up to "?>" or across the
  // whole body if "?>" is absent.
  if (body.compare(0, 5, "<?xml") == 0) {
    auto end = body.find("?>");
    std::string decl = body.substr(0, end);
    cs = paramOf(decl, "encoding");
  }
  return cs;
}

std::string toUtf8(const std::string& text, const std::string& charset) {
  std::string cs = lower(charset);
  if (isUtf8Name(cs)) return text;
  iconv_t cd = iconv_open("UTF-8", cs.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw SoapError(SoapError::Kind::kCharset, "Unsupported charset of the answer: " + charset);
  // The buffer starts at four output bytes per input byte plus slack. On E2BIG it doubles, and dst
  // is re-pointed past the bytes already written because resize may move the buffer.
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* dst = &out[0];
  size_t outLeft = out.size();
  while (inLeft > 0) {
    size_t rc = iconv(cd, &in, &inLeft, &dst, &outLeft);
    // A non-error return means all input was consumed, so the loop condition ends the loop.
    if (rc != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      size_t used = out.size() - outLeft;
      out.resize(out.size() * 2);
      dst = &out[used];
      outLeft = out.size() - used;
    } else {
      iconv_close(cd);
      throw SoapError(SoapError::Kind::kCharset, "Answer is not valid " + charset);
    }
  }
  iconv_close(cd);
  // Trims the unused tail so that out holds exactly the converted bytes.
  out.resize(out.size() - outLeft);
  return out;
}

SoapAnswer parseAnswer(const WsdlOperation& op, const std::string& body,
                       const std::string& contentType) {
  std::string cs = lower(answerCharset(body, contentType));
  pugi::xml_document doc;
  pugi::xml_parse_result r;
  if (isUtf8Name(cs)) {
    r = doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8);
  } else {
    std::string utf8 = toUtf8(body, cs);
    // The declaration still names the old charset; pugixml ignores it when
    // told the encoding.
    r = doc.load_buffer(utf8.data(), utf8.size(), pugi::parse_default, pugi::encoding_utf8);
  }
  if (!r) throw SoapError(SoapError::Kind::kBadAnswer, "Answer is not XML");
  pugi::xml_node env = doc.document_element();
  if (!localIs(env, "Envelope"))
    throw SoapError(SoapError::Kind::kBadAnswer, "Answer is not a SOAP envelope");
  pugi::xml_node body_ = childByLocal(env, "Body");
  if (!body_) throw SoapError(SoapError::Kind::kBadAnswer, "SOAP answer has no Body");

  SoapAnswer a;
  // A Fault among the Body children wins over any result element.
  if (pugi::xml_node fault = childByLocal(body_, "Fault")) {
    a.fault = true;
    a.faultText = faultText(fault);
    return a;
  }
  // An operation without output returns an answer with present false.
  if (!op.hasOutput) return a;
  pugi::xml_node top = firstElement(body_);
  pugi::xml_node res;
  // Three shapes are tried in order. First, the first Body element is the result itself. Second,
  // that element has a child named outputName. Third, it has exactly one element child of any
  // name. Zero or several children leave present false.
  if (top && localIs(top, op.outputName.c_str())) {
    res = top;  // bare document style: the result element itself
  } else if (top) {
    res = childByLocal(top, op.outputName.c_str());
    if (!res) {
      // rpc answers often name the result part freely: take the only one.
      int count = 0;
      for (pugi::xml_node ch : top.children())
        if (ch.type() == pugi::node_element) {
          ++count;
          res = ch;
        }
      if (count != 1) res = pugi::xml_node();
    }
  }
  if (!res) return a;
  a.present = true;
  a.nil = isNil(res);
  a.result = textOf(res);
  return a;
}

bool oleDateToXsd(double date, std::string* out) {
  // Years 100..9999 as the automation types allow.
  if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0) return false;
  double whole = std::trunc(date);
  long long day = static_cast<long long>(whole);
  // The time of day comes from the absolute fraction. So -1.25 is day -1 (1899-12-29) plus
  // 0.25*86400 = 21600 s, which is 06:00:00.
  long long secs = std::llround(std::fabs(date - whole) * 86400.0);
  // For example, 1.99999999 rounds to 86400 s, which becomes day 2 at 00:00:00, i.e. 1900-01-01.
  if (secs >= 86400) {  // rounded up to midnight: the next calendar day
    secs -= 86400;
    day += 1;
  }
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  long long z = day - 25569 + 719468;
  // Floor division for negative z keeps era right for days before the cycle start; 146097 is the
  // number of days in a 400-year Gregorian cycle.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March (mp 0 is March), so January and February belong to the following
  // year, hence the increment of y.
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[96];
  // For example, 2.5 gives day 2, printed as 1900-01-01, and 43200 s, printed as 12:00:00.
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", y, m, d,
                secs / 3600, (secs / 60) % 60, secs % 60);
  *out = buf;
  return true;
}

}  // namespace qelsoap
