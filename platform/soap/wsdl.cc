/*
 * Reads a WSDL 1.1 description and the documents it imports into a WsdlModel, which lists each
 * SOAP operation of one port with its endpoint, style, wrapper and typed parts. addDefinitions and
 * addSchema fetch documents through the caller's fetcher and keep them alive in a Collection. They
 * index messages, port types, bindings, schema elements and types by namespace and local name, and
 * load refuses documents from another origin or beyond kMaxDocuments. parseWsdl then picks a port,
 * follows it to its binding and port type, and for each binding operation asks shapeOf how the
 * input and output messages map to body elements, with typeOfRef and typeOfElement reducing
 * declared types to an XsdType. urlOrigin and resolveUrl give the URL rules for imports, and
 * endpointRefusal judges an endpoint against the WSDL's host and an allow list.
 */
#include "platform/soap/wsdl.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "platform/soap/soap_error.h"

namespace qelsoap {
namespace {

constexpr char kWsdlNs[] = "http://schemas.xmlsoap.org/wsdl/";
constexpr char kSoapNs[] = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr char kXsdNs[] = "http://www.w3.org/2001/XMLSchema";
// Counted over all documents loaded for one parse, the main WSDL included.
constexpr size_t kMaxDocuments = 64;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* localOf(const char* qname) {
  const char* colon = std::strchr(qname, ':');
  return colon ? colon + 1 : qname;
}

// Namespace bound to the prefix of qname at node (default namespace when
// there is no prefix).
std::string namespaceOf(pugi::xml_node node, const char* qname) {
  const char* colon = std::strchr(qname, ':');
  // Looks for the xmlns declaration on this node and then on each ancestor, so the nearest binding
  // wins; an undeclared prefix yields an empty string.
  std::string attr = colon ? "xmlns:" + std::string(qname, colon) : std::string("xmlns");
  for (pugi::xml_node n = node; n; n = n.parent()) {
    pugi::xml_attribute a = n.attribute(attr.c_str());
    if (a) return a.value();
  }
  return "";
}

std::string nodeNamespace(pugi::xml_node node) { return namespaceOf(node, node.name()); }

bool is(pugi::xml_node node, const char* ns, const char* local) {
  // Both the local name and the namespace its prefix resolves to must match.
  return std::strcmp(localOf(node.name()), local) == 0 && nodeNamespace(node) == ns;
}

struct QName {
  std::string ns, local;
  // Orders by namespace, then local name, so QName can key the std::maps in Collection.
  bool operator<(const QName& o) const { return std::tie(ns, local) < std::tie(o.ns, o.local); }
};

QName qnameAt(pugi::xml_node node, const char* attrValue) {
  return {namespaceOf(node, attrValue), localOf(attrValue)};
}

// Everything collected from the WSDL and the documents it imports.
struct Collection {
  // Owns every parsed document. The nodes stored in the maps below point into these documents, so
  // the documents must live as long as the Collection.
  std::vector<std::unique_ptr<pugi::xml_document>> docs;
  std::map<QName, pugi::xml_node> messages, portTypes, bindings, elements, complexTypes,
      simpleTypes;
  std::vector<pugi::xml_node> services;
  // URLs already fetched, so an import cycle or a repeated import is read only once.
  std::set<std::string> visited;
  // urlOrigin of the first URL; every import must have the same origin.
  std::string origin;
};

std::string targetNs(pugi::xml_node n) {
  for (; n; n = n.parent()) {
    pugi::xml_attribute a = n.attribute("targetNamespace");
    if (a) return a.value();
  }
  return "";
}

void addSchema(Collection& c, pugi::xml_node schema, const std::string& url, const WsdlFetcher& f);

std::unique_ptr<pugi::xml_document> load(Collection& c, const std::string& url,
                                         const WsdlFetcher& fetch) {
  // Imports must come from the same scheme, host and port as the WSDL itself, as normalised by
  // urlOrigin.
  if (urlOrigin(url) != c.origin)
    throw SoapError(SoapError::Kind::kWsdl, "WSDL import from another server refused: " + url);
  // A server that imports without end would keep the client fetching.
  if (c.docs.size() >= kMaxDocuments)
    throw SoapError(SoapError::Kind::kWsdl, "WSDL imports more than " +
                                                std::to_string(kMaxDocuments) + " documents: " + url);
  std::string text = fetch(url);
  auto doc = std::make_unique<pugi::xml_document>();
  pugi::xml_parse_result r = doc->load_buffer(text.data(), text.size(), pugi::parse_default);
  if (!r)
    throw SoapError(SoapError::Kind::kWsdl,
                    "Invalid WSDL document " + url + ": " + r.description());
  return doc;
}

void addSchema(Collection& c, pugi::xml_node schema, const std::string& url,
               const WsdlFetcher& fetch) {
  std::string tns = schema.attribute("targetNamespace").value();
  for (pugi::xml_node n : schema.children()) {
    const char* local = localOf(n.name());
    const char* name = n.attribute("name").value();
    if (!std::strcmp(local, "element") && *name) c.elements[{tns, name}] = n;
    else if (!std::strcmp(local, "complexType") && *name) c.complexTypes[{tns, name}] = n;
    else if (!std::strcmp(local, "simpleType") && *name) c.simpleTypes[{tns, name}] = n;
    else if ((!std::strcmp(local, "import") || !std::strcmp(local, "include")) &&
             n.attribute("schemaLocation")) {
      // schemaLocation is resolved against the document that names it, not against the top WSDL.
      std::string ref = resolveUrl(url, n.attribute("schemaLocation").value());
      // Checked before load, so a schema that imports itself, directly or through others, is
      // fetched only once.
      if (!c.visited.insert(ref).second) continue;
      auto doc = load(c, ref, fetch);
      pugi::xml_node root = doc->document_element();
      c.docs.push_back(std::move(doc));
      // A fetched document whose root is not an XSD schema is kept but adds no declarations.
      if (is(root, kXsdNs, "schema")) addSchema(c, root, ref, fetch);
    }
  }
}

void addDefinitions(Collection& c, const std::string& url, const WsdlFetcher& fetch) {
  // Marked as visited before loading, so wsdl:imports that loop back return here instead of
  // recursing.
  if (!c.visited.insert(url).second) return;
  auto doc = load(c, url, fetch);
  pugi::xml_node defs = doc->document_element();
  c.docs.push_back(std::move(doc));
  // A wsdl:import may point at a bare schema; its declarations are indexed as if they sat inside
  // wsdl:types.
  if (is(defs, kXsdNs, "schema")) {
    addSchema(c, defs, url, fetch);
    return;
  }
  if (!is(defs, kWsdlNs, "definitions"))
    throw SoapError(SoapError::Kind::kWsdl, "Not a WSDL 1.1 document: " + url);
  // Messages, port types and bindings are keyed by this document's targetNamespace; an imported
  // document uses its own.
  std::string tns = defs.attribute("targetNamespace").value();
  for (pugi::xml_node n : defs.children()) {
    const char* local = localOf(n.name());
    const char* name = n.attribute("name").value();
    if (!std::strcmp(local, "import") && n.attribute("location")) {
      addDefinitions(c, resolveUrl(url, n.attribute("location").value()), fetch);
    } else if (!std::strcmp(local, "types")) {
      for (pugi::xml_node s : n.children())
        if (is(s, kXsdNs, "schema")) addSchema(c, s, url, fetch);
    } else if (!std::strcmp(local, "message")) {
      c.messages[{tns, name}] = n;
    } else if (!std::strcmp(local, "portType")) {
      c.portTypes[{tns, name}] = n;
    } else if (!std::strcmp(local, "binding")) {
      c.bindings[{tns, name}] = n;
    } else if (!std::strcmp(local, "service")) {
      // Services are kept in the order met, with imported ones placed where their import appears;
      // this order decides the default port in parseWsdl.
      c.services.push_back(n);
    }
  }
}

template <class Map>
pugi::xml_node find(const Map& m, const QName& q) {
  // An exact namespace and local-name match is tried first. Otherwise the first entry in map order
  // with the same local name is returned, which is the one with the smallest namespace string, and
  // a null node if there is none.
  auto it = m.find(q);
  if (it != m.end()) return it->second;
  // Tolerate WSDLs whose prefixes do not resolve: match the local name alone.
  for (const auto& [k, v] : m)
    if (k.local == q.local) return v;
  return {};
}

// Follows a chain of simple types restricting one another down to a built-in
// type. A chain that comes back to a type it passed (a type restricting
// itself, directly or not) is refused rather than followed forever.
XsdType typeOfRef(const Collection& c, pugi::xml_node at, const char* typeAttr) {
  // Identity of each simple type node already followed, used to detect a restriction cycle.
  std::set<pugi::xml_node_struct*> passed;
  QName q = qnameAt(at, typeAttr);
  for (;;) {
    // A type in the XSD namespace ends the chain: a simple type restricting xsd:int gives kInt.
    if (q.ns == kXsdNs) return xsdTypeFromLocalName(q.local);
    pugi::xml_node st = find(c.simpleTypes, q);
    // A name with no simpleType declaration, such as a soapenc type, stops the walk and is mapped
    // by its local name below.
    if (!st) break;
    if (!passed.insert(st.internal_object()).second)
      throw SoapError(SoapError::Kind::kWsdl,
                      "WSDL simple type derives from itself: " + q.local);
    pugi::xml_node restriction = st.find_child([](pugi::xml_node n) {
      return !std::strcmp(localOf(n.name()), "restriction");
    });
    // A simple type defined without a restriction base is mapped by its own local name, which
    // gives kOther unless that name equals a built-in type name.
    if (!restriction || !restriction.attribute("base")) break;
    q = qnameAt(restriction, restriction.attribute("base").value());
  }
  // Encoded WSDLs name soapenc types the same way as XSD ones.
  return xsdTypeFromLocalName(q.local);
}

// Type of an xsd:element declaration (attribute or inline simple type).
XsdType typeOfElement(const Collection& c, pugi::xml_node el) {
  if (el.attribute("type")) return typeOfRef(c, el, el.attribute("type").value());
  for (pugi::xml_node st : el.children()) {
    if (!std::strcmp(localOf(st.name()), "simpleType")) {
      for (pugi::xml_node r : st.children())
        if (!std::strcmp(localOf(r.name()), "restriction") && r.attribute("base"))
          return typeOfRef(c, r, r.attribute("base").value());
    }
  }
  // Elements with complex content or no type at all are treated as strings.
  return XsdType::kString;
}

// The complex type of an element: inline, or named by its type attribute.
pugi::xml_node complexTypeOf(const Collection& c, pugi::xml_node el) {
  for (pugi::xml_node ct : el.children())
    if (!std::strcmp(localOf(ct.name()), "complexType")) return ct;
  if (el.attribute("type")) {
    QName q = qnameAt(el, el.attribute("type").value());
    // Built-in XSD types are never complex, so a type in the XSD namespace yields no complex type.
    if (q.ns != kXsdNs) return find(c.complexTypes, q);
  }
  return {};
}

bool qualifiedChildren(pugi::xml_node decl, pugi::xml_node child) {
  pugi::xml_attribute form = child.attribute("form");
  // An explicit form attribute wins; otherwise the enclosing schema's elementFormDefault decides,
  // and unqualified applies when neither is set.
  if (form) return std::strcmp(form.value(), "qualified") == 0;
  for (pugi::xml_node n = decl; n; n = n.parent())
    if (is(n, kXsdNs, "schema"))
      return std::strcmp(n.attribute("elementFormDefault").value(), "qualified") == 0;
  return false;
}

// Child elements of a wrapper element's sequence (or all), in order.
bool sequenceParts(const Collection& c, pugi::xml_node wrapperEl, std::vector<WsdlPart>& out) {
  pugi::xml_node ct = complexTypeOf(c, wrapperEl);
  if (!ct) return false;
  std::string tns = targetNs(ct);
  for (pugi::xml_node group : ct.children()) {
    const char* g = localOf(group.name());
    // Only sequence or all groups directly under the complex type are read; choice, complexContent
    // and attributes add no parts.
    if (std::strcmp(g, "sequence") && std::strcmp(g, "all")) continue;
    for (pugi::xml_node el : group.children()) {
      if (std::strcmp(localOf(el.name()), "element")) continue;
      WsdlPart p;
      // A ref part takes the referenced element's name and namespace; its type comes from that
      // declaration, or is string when the declaration is not found.
      if (el.attribute("ref")) {
        QName q = qnameAt(el, el.attribute("ref").value());
        pugi::xml_node target = find(c.elements, q);
        p.name = q.local;
        p.ns = q.ns;
        p.type = target ? typeOfElement(c, target) : XsdType::kString;
      } else {
        p.name = el.attribute("name").value();
        // Local elements get the schema's target namespace only when they are qualified.
        p.ns = qualifiedChildren(ct, el) ? tns : "";
        p.type = typeOfElement(c, el);
      }
      out.push_back(p);
    }
  }
  // True whenever a complex type was found, even one with no child elements, so such a wrapper
  // still counts as wrapped.
  return true;
}

struct MessageShape {
  // When wrapped is true, arguments go inside one wrapper element named wrapperName in wrapperNs;
  // otherwise each part is its own body element.
  bool wrapped = false;
  std::string wrapperName, wrapperNs;
  std::vector<WsdlPart> parts;
};

MessageShape shapeOf(const Collection& c, pugi::xml_node message, bool rpc,
                     const std::string& opName) {
  MessageShape s;
  std::vector<pugi::xml_node> parts;
  for (pugi::xml_node p : message.children())
    if (!std::strcmp(localOf(p.name()), "part")) parts.push_back(p);
  // RPC always wraps in an element named after the operation; the wrapper namespace is set later
  // by parseWsdl from soap:body or the binding.
  if (rpc) {
    s.wrapped = true;
    s.wrapperName = opName;
    for (pugi::xml_node p : parts) {
      WsdlPart wp;
      wp.name = p.attribute("name").value();
      // A part typed by neither attribute, or by an undeclared element, keeps the type WsdlPart
      // starts with.
      if (p.attribute("type")) wp.type = typeOfRef(c, p, p.attribute("type").value());
      else if (p.attribute("element")) {
        pugi::xml_node el = find(c.elements, qnameAt(p, p.attribute("element").value()));
        if (el) wp.type = typeOfElement(c, el);
      }
      s.parts.push_back(wp);
    }
    return s;
  }
  // Document style is wrapped only when the message has a single element part whose element has a
  // complex type. For example, a part element="tns:add" declared with a sequence of a and b gives
  // wrapper "add" with parts a and b.
  if (parts.size() == 1 && parts[0].attribute("element")) {
    QName q = qnameAt(parts[0], parts[0].attribute("element").value());
    pugi::xml_node el = find(c.elements, q);
    // Unlike in the bare case below, an undeclared single element is an error here.
    if (!el) throw SoapError(SoapError::Kind::kWsdl, "WSDL element not declared: " + q.local);
    std::vector<WsdlPart> children;
    if (sequenceParts(c, el, children)) {
      s.wrapped = true;
      s.wrapperName = q.local;
      s.wrapperNs = targetNs(el);
      s.parts = children;
      return s;
    }
  }
  // Bare document style: every part is one body element.
  for (pugi::xml_node p : parts) {
    WsdlPart wp;
    if (p.attribute("element")) {
      QName q = qnameAt(p, p.attribute("element").value());
      pugi::xml_node el = find(c.elements, q);
      wp.name = q.local;
      // The element's own schema namespace is preferred over the one the part's prefix resolves
      // to.
      wp.ns = el ? targetNs(el) : q.ns;
      if (el) wp.type = typeOfElement(c, el);
    } else {
      wp.name = p.attribute("name").value();
      if (p.attribute("type")) wp.type = typeOfRef(c, p, p.attribute("type").value());
    }
    s.parts.push_back(wp);
  }
  return s;
}

pugi::xml_node soapChild(pugi::xml_node n, const char* local) {
  for (pugi::xml_node ch : n.children())
    if (is(ch, kSoapNs, local)) return ch;
  return {};
}

pugi::xml_node wsdlChild(pugi::xml_node n, const char* local, const char* name = nullptr) {
  // Matches the local name only, ignoring the namespace; when name is given, it must also equal
  // the name attribute.
  for (pugi::xml_node ch : n.children())
    if (!std::strcmp(localOf(ch.name()), local) &&
        (!name || !std::strcmp(ch.attribute("name").value(), name)))
      return ch;
  return {};
}

}  // namespace

XsdType xsdTypeFromLocalName(const std::string& local) {
  // Unsigned types map to the next wider signed type: unsignedByte to short, unsignedShort to int
  // and unsignedInt to long. integer becomes long, and float and decimal become double.
  static const std::map<std::string, XsdType> kTypes = {
      {"string", XsdType::kString},     {"normalizedString", XsdType::kString},
      {"token", XsdType::kString},      {"anyURI", XsdType::kString},
      {"int", XsdType::kInt},           {"integer", XsdType::kLong},
      {"long", XsdType::kLong},         {"short", XsdType::kShort},
      {"byte", XsdType::kByte},         {"unsignedByte", XsdType::kShort},
      {"unsignedShort", XsdType::kInt}, {"unsignedInt", XsdType::kLong},
      {"boolean", XsdType::kBoolean},   {"dateTime", XsdType::kDateTime},
      {"double", XsdType::kDouble},     {"float", XsdType::kDouble},
      {"decimal", XsdType::kDouble},
  };
  auto it = kTypes.find(local);
  // Any other name gives kOther.
  return it == kTypes.end() ? XsdType::kOther : it->second;
}

const char* xsdTypeName(XsdType t) {
  switch (t) {
    case XsdType::kString: return "string";
    case XsdType::kInt: return "int";
    case XsdType::kLong: return "long";
    case XsdType::kShort: return "short";
    case XsdType::kByte: return "byte";
    case XsdType::kBoolean: return "boolean";
    case XsdType::kDateTime: return "dateTime";
    case XsdType::kDouble: return "double";
    case XsdType::kOther: break;
  }
  // kOther, and any value outside the enumerators, is named anyType.
  return "anyType";
}

std::string urlOrigin(const std::string& url) {
  auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return "";
  std::string scheme = lower(url.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return "";
  auto hostStart = schemeEnd + 3;
  auto hostEnd = url.find_first_of("/?#", hostStart);
  std::string authority = url.substr(hostStart, hostEnd == std::string::npos
                                                    ? std::string::npos
                                                    : hostEnd - hostStart);
  auto at = authority.rfind('@');
  // rfind keeps only what follows the last @, so user info that itself contains @ is dropped
  // whole.
  if (at != std::string::npos) authority = authority.substr(at + 1);
  authority = lower(authority);
  auto bracket = authority.rfind(']');
  auto colon = authority.rfind(':');
  // A colon before the closing bracket belongs to an IPv6 address, not a port: for http, "[::1]"
  // becomes "[::1]:80".
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket))
    authority += scheme == "https" ? ":443" : ":80";
  return scheme + "://" + authority;
}

namespace {

// "scheme" and "host" (lower case, no port; IPv6 keeps its brackets) of an
// origin as urlOrigin gives it.
std::pair<std::string, std::string> schemeAndHost(const std::string& origin) {
  const size_t sep = origin.find("://");
  if (sep == std::string::npos) return {};
  std::string host = origin.substr(sep + 3);
  const size_t colon = host.rfind(':');
  const size_t bracket = host.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket))
    host.resize(colon);
  return {origin.substr(0, sep), host};
}

bool listedHost(const std::string& list, const std::string& host) {
  size_t i = 0;
  while (i < list.size()) {
    const size_t end = list.find_first_of(", \t", i);
    // Names are split on commas, spaces and tabs and lower-cased. Empty names from adjacent
    // separators never match, and "*" matches any host.
    const std::string name = lower(list.substr(i, end == std::string::npos ? end : end - i));
    if (name == "*" || (!name.empty() && name == host)) return true;
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return false;
}

}  // namespace

std::string endpointRefusal(const std::string& wsdlUrl, const std::string& endpoint,
                            const std::string& otherHosts) {
  const auto [wsdlScheme, wsdlHost] = schemeAndHost(urlOrigin(wsdlUrl));
  const auto [scheme, host] = schemeAndHost(urlOrigin(endpoint));
  if (scheme.empty())
    return "WSDL endpoint refused: " + endpoint + " is not an http or https URL";
  if (wsdlScheme == "https" && scheme != "https")
    return "WSDL endpoint refused: " + endpoint +
           " is plain http, but the WSDL came over https (" + wsdlUrl + ")";
  // The host must equal the WSDL's host or be listed in otherHosts.
  if (host != wsdlHost && !listedHost(otherHosts, host))
    return "WSDL endpoint refused: " + endpoint + " is on another host than the WSDL (" +
           wsdlHost + "); list " + host + " in QELSOAP_ENDPOINT_HOSTS to allow it";
  return "";
}

std::string resolveUrl(const std::string& base, const std::string& ref) {
  // A ref containing "://" counts as absolute and is returned unchanged.
  if (ref.find("://") != std::string::npos) return ref;
  std::string origin;
  auto schemeEnd = base.find("://");
  auto pathStart = schemeEnd == std::string::npos ? 0 : base.find('/', schemeEnd + 3);
  if (pathStart == std::string::npos) pathStart = base.size();
  origin = base.substr(0, pathStart);
  if (!ref.empty() && ref[0] == '/') return origin + ref;
  std::string dir = base.substr(0, base.find_first_of("?#"));
  auto slash = dir.rfind('/');
  // The directory is the base path up to its last slash, with query and fragment removed first; a
  // base with no path gives the root.
  dir = slash == std::string::npos || slash < pathStart ? origin + "/" : dir.substr(0, slash + 1);
  std::string joined = dir + ref;
  // Collapse "./" and "../" segments of the path.
  std::string path = joined.substr(origin.size());
  std::vector<std::string> segs;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg == "..") {
      // The leading empty segment is never popped, so ".." cannot climb above the root: "/../x"
      // gives "/x".
      if (segs.size() > 1) segs.pop_back();
    } else if (seg != ".") {
      segs.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (size_t k = 0; k < segs.size(); ++k) out += (k ? "/" : "") + segs[k];
  if (out.empty() || out[0] != '/') out = "/" + out;
  return origin + out;
}

std::shared_ptr<const WsdlModel> parseWsdl(const std::string& url, const WsdlFetcher& fetch,
                                           const std::string& serviceName,
                                           const std::string& portName) {
  Collection c;
  // The first URL's origin becomes the one every import must share; a URL without an http or https
  // scheme is refused.
  c.origin = urlOrigin(url);
  if (c.origin.empty()) throw SoapError(SoapError::Kind::kWsdl, "Not a WSDL URL: " + url);
  addDefinitions(c, url, fetch);

  // Pick the port: named ones, else the first with a SOAP 1.1 address.
  pugi::xml_node port, address;
  for (pugi::xml_node svc : c.services) {
    // An empty serviceName or portName accepts any; the first matching port that has a
    // soap:address is chosen.
    if (!serviceName.empty() && serviceName != svc.attribute("name").value()) continue;
    for (pugi::xml_node p : svc.children()) {
      if (std::strcmp(localOf(p.name()), "port")) continue;
      if (!portName.empty() && portName != p.attribute("name").value()) continue;
      pugi::xml_node a = soapChild(p, "address");
      if (!a) continue;
      port = p;
      address = a;
      break;
    }
    if (port) break;
  }
  if (!port) throw SoapError(SoapError::Kind::kWsdl, "WSDL has no SOAP 1.1 port: " + url);
  // find falls back to local-name matching, so a binding named through an unresolved prefix is
  // still found.
  pugi::xml_node binding = find(c.bindings, qnameAt(port, port.attribute("binding").value()));
  if (!binding) throw SoapError(SoapError::Kind::kWsdl, "WSDL port names an unknown binding");
  pugi::xml_node portType = find(c.portTypes, qnameAt(binding, binding.attribute("type").value()));
  if (!portType) throw SoapError(SoapError::Kind::kWsdl, "WSDL binding names an unknown portType");
  pugi::xml_node soapBinding = soapChild(binding, "binding");
  if (!soapBinding) throw SoapError(SoapError::Kind::kWsdl, "WSDL binding is not SOAP 1.1");
  // A soap:binding without a style defaults to document; a soap:operation style overrides it per
  // operation below.
  std::string defaultStyle = soapBinding.attribute("style").as_string("document");

  // The endpoint is resolved against the WSDL's own URL.
  std::string endpoint = resolveUrl(url, address.attribute("location").value());

  auto model = std::make_shared<WsdlModel>();
  model->url = url;
  for (pugi::xml_node bop : binding.children()) {
    if (std::strcmp(localOf(bop.name()), "operation")) continue;
    WsdlOperation op;
    op.name = bop.attribute("name").value();
    op.endpoint = endpoint;
    pugi::xml_node soapOp = soapChild(bop, "operation");
    std::string style = defaultStyle;
    if (soapOp) {
      op.soapAction = soapOp.attribute("soapAction").value();
      if (soapOp.attribute("style")) style = soapOp.attribute("style").value();
    }
    op.rpc = style == "rpc";
    pugi::xml_node ptOp = wsdlChild(portType, "operation", op.name.c_str());
    if (!ptOp)
      throw SoapError(SoapError::Kind::kWsdl, "WSDL operation missing from portType: " + op.name);
    pugi::xml_node in = wsdlChild(ptOp, "input"), out = wsdlChild(ptOp, "output");
    pugi::xml_node bin = wsdlChild(bop, "input");
    pugi::xml_node body = bin ? soapChild(bin, "body") : pugi::xml_node();
    if (body) {
      // Encoding is read from the input's soap:body only, not from the output's.
      op.encoded = std::strcmp(body.attribute("use").value(), "encoded") == 0;
      // For RPC the wrapper namespace comes from soap:body's namespace attribute; when that is
      // absent, the binding's target namespace is used after the input is read.
      if (op.rpc) op.wrapperNs = body.attribute("namespace").value();
    }
    if (in) {
      pugi::xml_node msg = find(c.messages, qnameAt(in, in.attribute("message").value()));
      if (!msg) throw SoapError(SoapError::Kind::kWsdl, "WSDL message missing for " + op.name);
      MessageShape s = shapeOf(c, msg, op.rpc, op.name);
      op.wrapped = s.wrapped;
      op.wrapperName = s.wrapperName;
      // Document style takes the namespace from the wrapper element's schema, which leaves an RPC
      // namespace taken from soap:body untouched.
      if (!op.rpc) op.wrapperNs = s.wrapperNs;
      op.inputs = s.parts;
    } else {
      // With no input in the portType, the operation still has a wrapper named after itself and no
      // inputs.
      op.wrapperName = op.name;
    }
    if (op.rpc && op.wrapperNs.empty()) op.wrapperNs = targetNs(binding);
    if (out) {
      pugi::xml_node msg = find(c.messages, qnameAt(out, out.attribute("message").value()));
      if (msg) {
        // Only the first output part becomes the return value. A response with no parts, or an
        // output message that cannot be found, leaves hasOutput false.
        MessageShape s = shapeOf(c, msg, op.rpc, op.name + "Response");
        if (!s.parts.empty()) {
          op.hasOutput = true;
          op.outputName = s.parts[0].name;
          op.outputType = s.parts[0].type;
        }
      }
    }
    model->operations.push_back(std::move(op));
  }
  return model;
}

}  // namespace qelsoap
