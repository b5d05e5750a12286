/*
 * Reads SOAP 1.1 document/literal requests and writes responses and faults. A request passes a raw
 * byte scan for characters XML forbids, is parsed by pugixml, and then its envelope namespace, its
 * mustUnderstand headers, its operation element and the operation's namespace are checked in turn.
 * Namespaces are resolved by walking xmlns attributes up the tree from each node, since element
 * and attribute names are read as plain qualified text. The operation is found in a lazily built
 * two-level index over operationTable, and its ArgType list drives reading arg0, arg1 and so on,
 * each trimmed and checked by type and dates converted to local time. Responses are concatenated
 * by hand to match pugixml's raw output; faults are built through a DOM.
 */
#include "recordsserver/soap_message.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

#include "recordsserver/clock_text.h"
#include "shared/wire/hollin_wire.h"
#include "shared/text/text.h"

namespace hollin {
namespace {

constexpr char kSoapEnvNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kActorNext[] = "http://schemas.xmlsoap.org/soap/actor/next";
constexpr char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";

// The part after the first colon, or the whole name when it has no prefix.
const char* localName(const pugi::xml_node& node) {
  const char* name = node.name();
  const char* colon = std::strchr(name, ':');
  return colon ? colon + 1 : name;
}

// An unprefixed name gives an empty view, which namespaceFor reads as the default namespace.
std::string_view prefixOf(const char* qname) {
  const char* colon = std::strchr(qname, ':');
  return colon ? std::string_view(qname, size_t(colon - qname)) : std::string_view();
}

// The namespace bound to `prefix` at `node` (the default namespace for "");
// it lives as long as the document. Every request asks several times: no
// name is built to look it up.
std::string_view namespaceFor(pugi::xml_node node, std::string_view prefix) {
  // Walks from the node up through its ancestors, so the nearest declaration of the prefix wins;
  // the walk ends past the document node.
  for (; node; node = node.parent()) {
    if (node.type() != pugi::node_element) continue;
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name.compare(0, 5, "xmlns") != 0) continue;
      // Matched whole: prefix "s" takes "xmlns:s" (length 6 + 1) but not "xmlns:sx"; the empty
      // prefix takes only "xmlns" itself, never "xmlnsx".
      const bool match = prefix.empty() ? name.size() == 5
                                        : name.size() == 6 + prefix.size() && name[5] == ':' && name.substr(6) == prefix;
      if (match) return a.value();
    }
  }
  // An unbound prefix yields "", which equals none of the namespaces compared against.
  return "";
}

std::string_view namespaceOf(const pugi::xml_node& node) {
  return namespaceFor(node, prefixOf(node.name()));
}

// Matches on local name only, whatever the prefix or namespace; the first such element wins.
pugi::xml_node childByLocalName(const pugi::xml_node& parent, const char* name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(localName(c), name) == 0) return c;
  }
  return pugi::xml_node();
}

// The nil attribute is recognised by the namespace its prefix is bound to, under any prefix; only
// "true" and "1" mean nil.
bool isNil(const pugi::xml_node& node) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const char* colon = std::strchr(a.name(), ':');
    if (!colon || std::strcmp(colon + 1, "nil") != 0) continue;
    if (namespaceFor(node, std::string_view(a.name(), size_t(colon - a.name()))) != kXsiNs) continue;
    return std::strcmp(a.value(), "true") == 0 || std::strcmp(a.value(), "1") == 0;
  }
  return false;
}

// Sign and digits are checked first, so strtoll never gets leading spaces, a lone sign or trailing
// junk; ERANGE catches values beyond long long, and min and max narrow the range: "4294967296"
// passes the digit check but exceeds INT32_MAX.
bool parseInteger(const std::string& text, long long min, long long max) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j) {
    if (text[j] < '0' || text[j] > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0' && v >= min && v <= max;
}

using qel::trim;

// Normalises `text` in place: numbers, booleans and dates are trimmed first, so " 7 " is stored as
// "7", while strings keep their whitespace; a valid dateTime is replaced by its local-time form.
bool checkArg(ArgType type, std::string& text) {
  switch (type) {
    case ArgType::kString:
      return true;
    case ArgType::kInt:
      text = trim(text);
      return parseInteger(text, INT32_MIN, INT32_MAX);
    case ArgType::kLong:
      text = trim(text);
      return parseInteger(text, LLONG_MIN, LLONG_MAX);
    case ArgType::kBool:
      text = trim(text);
      return text == "true" || text == "false" || text == "1" || text == "0";
    case ArgType::kDate:
      text = trim(text);
      if (!isWireDateTime(text)) return false;
      text = localDateTimeOf(text);
      return true;
  }
  // Reached only for a value outside the listed enumerators.
  return false;
}

std::string serialize(const pugi::xml_document& doc) {
  std::ostringstream out;
  // Raw format, no indentation or line breaks, the same layout buildSoapResponse writes by hand.
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

// Writes the XML declaration and a soap-prefixed Envelope, and returns its Body for the caller to
// fill.
pugi::xml_node startEnvelope(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node env = doc.append_child("soap:Envelope");
  env.append_attribute("xmlns:soap") = kSoapEnvNs;
  return env.append_child("soap:Body");
}

}  // namespace

bool isWireDateTime(const std::string& text) {
  // YYYY-MM-DDThh:mm:ss
  static const char pattern[] = "dddd-dd-ddTdd:dd:dd";
  // The fixed pattern is 19 characters; anything shorter cannot match and would be indexed out of
  // range below.
  if (text.size() < 19) return false;
  for (size_t i = 0; i < 19; ++i) {
    if (pattern[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
  }
  // atoi is given only the two digits the pattern loop has verified. Day goes up to 31 in any
  // month and second up to 60; the year is not range-checked.
  int month = std::atoi(text.substr(5, 2).c_str());
  int day = std::atoi(text.substr(8, 2).c_str());
  int hour = std::atoi(text.substr(11, 2).c_str());
  int minute = std::atoi(text.substr(14, 2).c_str());
  int second = std::atoi(text.substr(17, 2).c_str());
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  size_t i = 19;
  // A fraction needs at least one digit after the dot, and the following zone check starts after
  // the digits.
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits) return false;
  }
  std::string zone = text.substr(i);
  // The zone is either absent, "Z", or exactly six characters "±hh:mm": "+0100" is five characters
  // and fails.
  if (zone.empty() || zone == "Z") return true;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digit(zone[1]) &&
         digit(zone[2]) && zone[3] == ':' && digit(zone[4]) && digit(zone[5]);
}

namespace {

// XML 1.0's allowed characters: surrogates, U+FFFE, U+FFFF and anything above U+10FFFF fail.
bool isXmlChar(unsigned long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The value of the attribute `local` of `node` in the SOAP 1.1 envelope
// namespace; null when absent.
const char* envelopeAttribute(const pugi::xml_node& node, const char* local) {
  // Only prefixed attributes can be in the envelope namespace; an unprefixed mustUnderstand is in
  // no namespace and is skipped.
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    const char* colon = std::strchr(a.name(), ':');
    if (!colon || std::strcmp(colon + 1, local) != 0) continue;
    if (namespaceFor(node, std::string_view(a.name(), size_t(colon - a.name()))) == kSoapEnvNs) return a.value();
  }
  return nullptr;
}

}  // namespace

// Scans the raw bytes before any parsing, so the reported offset is into the body as sent. Raw
// control characters other than tab, line feed and carriage return are refused outright; character
// references are decoded and checked with isXmlChar. Bytes of 0x80 and above pass unexamined.
void requireXmlCharacters(const std::string& text, const std::string& what) {
  const char* const data = text.data();
  const size_t size = text.size();
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20 && c != '&') continue;  // nearly every byte
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      throw SoapFault("malformed XML in " + what + ": control character " + std::to_string(c) + " at offset " +
                      std::to_string(i));
    }
    // Only "&#" followed by at least one more character is a character reference; "&amp;#0;"
    // starts with "&a" and is left alone.
    if (c != '&' || i + 2 >= text.size() || text[i + 1] != '#') continue;
    size_t j = i + 2;
    const bool hex = text[j] == 'x';
    if (hex) ++j;
    unsigned long value = 0;
    size_t digits = 0;
    // Hex digits are accepted, but a decimal reference stops at its first letter. The value is
    // clamped at 0x110000, so a long run of digits cannot overflow and still fails isXmlChar:
    // "&#00000;" gives 0 over five digits and is refused.
    for (; j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j])); ++j, ++digits) {
      if (!hex && !std::isdigit(static_cast<unsigned char>(text[j]))) break;
      const int d = std::isdigit(static_cast<unsigned char>(text[j])) ? text[j] - '0'
                                                                      : std::tolower(text[j]) - 'a' + 10;
      value = std::min<unsigned long>(value * (hex ? 16 : 10) + d, 0x110000);
    }
    // A malformed reference is the parser's to refuse.
    if (digits == 0 || j >= text.size() || text[j] != ';') continue;
    if (!isXmlChar(value)) {
      throw SoapFault("malformed XML in " + what + ": " + text.substr(i, j + 1 - i) +
                      " is not a character XML allows");
    }
  }
}

namespace {

// SOAP 1.1: a header entry for this node (no actor, or the "next" one)
// that is marked mustUnderstand and that the server does not know faults.
void requireUnderstoodHeaders(const pugi::xml_node& header) {
  // The session handle header is skipped first: it is the one header the server understands, even
  // when marked mustUnderstand.
  for (pugi::xml_node h = header.first_child(); h; h = h.next_sibling()) {
    if (h.type() != pugi::node_element) continue;
    if (std::strcmp(localName(h), hollin_wire::kHeaderElement) == 0 &&
        namespaceOf(h) == hollin_wire::kHeaderNamespace) {
      continue;
    }
    const char* must = envelopeAttribute(h, "mustUnderstand");
    // Only "1" and "true" demand understanding; "0" or any other value lets the header through.
    if (must == nullptr || (std::strcmp(must, "1") != 0 && std::strcmp(must, "true") != 0)) continue;
    const char* actor = envelopeAttribute(h, "actor");
    // An empty actor counts as none; a header addressed to any other actor is not this node's
    // concern.
    if (actor != nullptr && *actor != '\0' && std::strcmp(actor, kActorNext) != 0) continue;
    // Names the header as {namespace}localName and faults with MustUnderstand rather than Client.
    throw SoapFault("header {" + std::string(namespaceOf(h)) + "}" + localName(h) + " is not understood",
                    FaultCode::kMustUnderstand);
  }
}

}  // namespace

namespace {

// The operation table's row, found without building a key: each request asks.
const Operation* operationNamed(std::string_view controller, std::string_view name) {
  using Names = std::unordered_map<std::string_view, const Operation*>;
  // Built once, on first use, from operationTable; its keys are views of the table's own name
  // strings, and a repeated controller and name pair keeps the later row.
  static const std::unordered_map<std::string_view, Names> index = [] {
    std::unordered_map<std::string_view, Names> m;
    for (const Operation& op : operationTable()) m[op.controller][op.name] = &op;
    return m;
  }();
  // Two lookups on views avoid building a combined key for every request.
  auto c = index.find(controller);
  if (c == index.end()) return nullptr;
  auto o = c->second.find(name);
  return o == c->second.end() ? nullptr : o->second;
}

}  // namespace

SoapRequest parseSoapRequest(const std::string& controller, const std::string& body) {
  // Runs first because once parsed, a NUL or "&#0;" would cut the value it sits in, and the offset
  // is reported against the raw body.
  requireXmlCharacters(body, "request");
  pugi::xml_document doc;
  // Default options: no DOCTYPE processing, so no entity can be pulled in.
  pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
  if (!parsed) throw SoapFault(std::string("malformed XML in request: ") + parsed.description());
  pugi::xml_node env = doc.document_element();
  // Both the local name and the namespace must be SOAP 1.1's; a SOAP 1.2 envelope gets
  // VersionMismatch with its namespace quoted.
  if (std::strcmp(localName(env), "Envelope") != 0 || namespaceOf(env) != kSoapEnvNs) {
    const std::string ns(namespaceOf(env));
    throw SoapFault("request is not a SOAP 1.1 Envelope" +
                        (ns.empty() ? std::string() : std::string(" (namespace ") + ns + ")"),
                    FaultCode::kVersionMismatch);
  }
  pugi::xml_node header = childByLocalName(env, "Header");
  // Headers are judged before the Body is looked at, so a not-understood header faults before any
  // missing Body does.
  if (header) requireUnderstoodHeaders(header);
  pugi::xml_node bodyNode = childByLocalName(env, "Body");
  if (!bodyNode) throw SoapFault("request has no SOAP Body");
  pugi::xml_node call;
  // The first element child is the operation; text and comments before it are skipped, and any
  // later elements are ignored.
  for (pugi::xml_node c = bodyNode.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      call = c;
      break;
    }
  }
  if (!call) throw SoapFault("request Body holds no operation element");

  SoapRequest req;
  // Looked up before its namespace is checked, so an unknown name is reported as such whatever
  // namespace it carries.
  req.operation = operationNamed(controller, localName(call));
  if (!req.operation) {
    throw SoapFault("unknown operation " + std::string(localName(call)) + " for " + controller);
  }
  const std::string_view ns = namespaceOf(call);
  const std::string_view nsPrefix = hollin_wire::kServiceNamespacePrefix;
  // The namespace must be the service prefix followed by exactly this controller: the prefix alone
  // or the controller name with extra characters fails. A namespace shorter than the prefix fails
  // the compare, so the substr call never runs past its end.
  if (ns.compare(0, nsPrefix.size(), nsPrefix) != 0 ||
      ns.substr(nsPrefix.size()) != controller) {
    throw SoapFault("operation element " + std::string(localName(call)) + " is not in namespace " +
                    std::string(nsPrefix) + controller);
  }
  if (header) {
    // Only the first session handle header is read; its presence is kept apart from its text, so
    // an empty header can be told from a missing one.
    for (pugi::xml_node h = header.first_child(); h; h = h.next_sibling()) {
      if (h.type() == pugi::node_element &&
          std::strcmp(localName(h), hollin_wire::kHeaderElement) == 0 &&
          namespaceOf(h) == hollin_wire::kHeaderNamespace) {
        req.sessionHandle = trim(h.text().get());
        req.hasSessionHandle = true;
        break;
      }
    }
  }
  const std::vector<ArgType>& types = req.operation->args;
  // Arguments are found by the name argElementName gives for each index, by local name, in any
  // order; elements beyond the operation's argument count are ignored.
  for (size_t i = 0; i < types.size(); ++i) {
    std::string name = hollin_wire::argElementName(i);
    pugi::xml_node arg = childByLocalName(call, name.c_str());
    if (!arg) {
      throw SoapFault("missing argument " + name + " of " + req.operation->name);
    }
    // A nil argument becomes "", which then passes only as a string: empty text fails every
    // numeric, boolean and date check.
    std::string text = isNil(arg) ? std::string() : std::string(arg.text().get());
    if (!checkArg(types[i], text)) {
      throw SoapFault("argument " + name + " of " + req.operation->name + " is not a valid " +
                      std::string(xsdType(types[i])) + ": \"" + text.substr(0, 64) + "\"");
    }
    req.args.push_back(std::move(text));
  }
  return req;
}

// Written directly rather than through a DOM: the same bytes as the DOM's
// raw output (soap_message_test compares them), at a fraction of the cost.
std::string buildSoapResponse(const Operation& op, const std::string& result) {
  // Ends with the open "<ns:" so the operation name follows directly.
  static const char kHead[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><ns:";
  std::string out;
  // A size hint only: escaping can make the output longer, and the string then grows as usual.
  out.reserve(sizeof kHead + 2 * std::strlen(op.name) + std::strlen(op.controller) + result.size() + 128);
  out += kHead;
  out += op.name;
  out += "Response xmlns:ns=\"";
  out += hollin_wire::kServiceNamespacePrefix;
  out += op.controller;
  if (op.result == ResultType::kNone) {
    // An operation without a result gets a self-closed element and no <return>.
    out += "\"/>";
  } else {
    out += "\"><return>";
    // As the DOM writes it: the text up to a NUL, &, < and > escaped, and
    // control characters but tab, line feed and carriage return as "&#NN;".
    for (const char* c = result.c_str(); *c; ++c) {
      const unsigned char u = static_cast<unsigned char>(*c);
      if (u == '&') {
        out += "&amp;";
      } else if (u == '<') {
        out += "&lt;";
      } else if (u == '>') {
        out += "&gt;";
      } else if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') {
        // Always two decimal digits, since u is below 32: byte 1 becomes "&#01;" and byte 27
        // "&#27;".
        const char ref[] = {'&', '#', char('0' + u / 10), char('0' + u % 10), ';'};
        out.append(ref, sizeof ref);
      } else {
        out += *c;
      }
    }
    out += "</return></ns:";
    out += op.name;
    out += "Response>";
  }
  out += "</soap:Body></soap:Envelope>";
  return out;
}

std::string buildSoapFault(const std::string& reason, bool clientFault) {
  // Keeps the two-code boolean form by mapping it onto FaultCode.
  return buildSoapFault(reason, clientFault ? FaultCode::kClient : FaultCode::kServer);
}

std::string buildSoapFault(const std::string& reason, FaultCode code, const std::string& detailNamespace) {
  // Indexed by FaultCode's numeric value, so this order must match the enum's declaration order.
  static const char* const kCodes[] = {"soap:Client", "soap:Server", "soap:VersionMismatch",
                                       "soap:MustUnderstand"};
  pugi::xml_document doc;
  pugi::xml_node body = startEnvelope(doc);
  pugi::xml_node fault = body.append_child("soap:Fault");
  fault.append_child("faultcode").text().set(kCodes[static_cast<int>(code)]);
  fault.append_child("faultstring").text().set(reason.c_str());
  // The reason is written twice, as faultstring and as the detail element's text; the DOM escapes
  // both.
  pugi::xml_node description = fault.append_child("detail").append_child(hollin_wire::kFaultDetailElement);
  // A default namespace keeps the element's name plain for readers that go
  // by name alone.
  if (!detailNamespace.empty()) description.append_attribute("xmlns") = detailNamespace.c_str();
  description.text().set(reason.c_str());
  return serialize(doc);
}

}  // namespace hollin
