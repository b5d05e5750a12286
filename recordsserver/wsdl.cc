/*
 * Builds the WSDL 1.1 description of one controller's SOAP service and returns it as indented
 * UTF-8 XML text. The operations whose controller matches are picked from operationTable() once,
 * and that same list is walked for each section in turn: schema elements, messages, port type,
 * document/literal binding, and finally the service port with its address. Every operation gets a
 * request element, a "Response" element and the shared Fault message. The session-header schema,
 * its message and the per-operation soap:header are written for every controller except
 * LoginManager.
 */
#include "recordsserver/wsdl.h"

#include <sstream>

#include <pugixml.hpp>

#include "shared/wire/hollin_wire.h"
#include "recordsserver/operations.h"

namespace hollin {

// The controller name sets three things. It is the suffix of the target namespace, the base of the
// service name and the last part of the address. For controller "X", the service is "XEJBService"
// and the location is baseUrl + kServicesPath + "XEJBService".
std::string buildWsdl(const std::string& controller, const std::string& baseUrl) {
  const std::string ns = std::string(hollin_wire::kServiceNamespacePrefix) + controller;
  const std::string service = controller + "EJBService";
  pugi::xml_document doc;
  // The declaration node is written as the document's first line, carrying version 1.0 and UTF-8.
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node defs = doc.append_child("definitions");
  defs.append_attribute("name") = service.c_str();
  defs.append_attribute("targetNamespace") = ns.c_str();
  // The default namespace is WSDL's, so unprefixed elements such as definitions, message, portType
  // and binding are WSDL elements.
  defs.append_attribute("xmlns") = "http://schemas.xmlsoap.org/wsdl/";
  defs.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/wsdl/soap/";
  defs.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
  defs.append_attribute("xmlns:tns") = ns.c_str();
  defs.append_attribute("xmlns:h") = hollin_wire::kHeaderNamespace;
  // Every controller but the login manager takes the session header.
  const bool withHeader = controller != "LoginManager";

  // This first schema holds the operation elements and the fault detail. "unqualified" makes their
  // child elements go on the wire without a namespace.
  pugi::xml_node schema = defs.append_child("types").append_child("xsd:schema");
  schema.append_attribute("targetNamespace") = ns.c_str();
  schema.append_attribute("elementFormDefault") = "unqualified";
  // The list keeps the table's order, so every section below names the operations in the same
  // order. With no match, the sections stay empty but a document is still returned.
  std::vector<const Operation*> ops;
  for (const Operation& op : operationTable()) {
    if (controller == op.controller) ops.push_back(&op);
  }
  for (const Operation* op : ops) {
    pugi::xml_node req = schema.append_child("xsd:element");
    req.append_attribute("name") = op->name;
    pugi::xml_node seq = req.append_child("xsd:complexType").append_child("xsd:sequence");
    // Argument elements are named by position through argElementName(i), not by meaning. String
    // arguments are nillable so that a null can be sent.
    for (size_t i = 0; i < op->args.size(); ++i) {
      pugi::xml_node e = seq.append_child("xsd:element");
      e.append_attribute("name") = hollin_wire::argElementName(i).c_str();
      e.append_attribute("type") = xsdType(op->args[i]);
      if (op->args[i] == ArgType::kString) e.append_attribute("nillable") = "true";
    }
    pugi::xml_node resp = schema.append_child("xsd:element");
    resp.append_attribute("name") = (std::string(op->name) + "Response").c_str();
    pugi::xml_node rseq = resp.append_child("xsd:complexType").append_child("xsd:sequence");
    // An operation with no result still gets a Response element with an empty sequence, so its
    // output message always has an element to point at.
    if (op->result != ResultType::kNone) {
      pugi::xml_node e = rseq.append_child("xsd:element");
      e.append_attribute("name") = "return";
      e.append_attribute("type") = xsdType(op->result);
      if (op->result == ResultType::kString) e.append_attribute("nillable") = "true";
    }
  }
  // The header element goes in a second schema inside the same types node, qualified so that it
  // carries the header namespace bound to "h".
  if (withHeader) {
    pugi::xml_node hs = defs.child("types").append_child("xsd:schema");
    hs.append_attribute("targetNamespace") = hollin_wire::kHeaderNamespace;
    hs.append_attribute("elementFormDefault") = "qualified";
    pugi::xml_node e = hs.append_child("xsd:element");
    e.append_attribute("name") = hollin_wire::kHeaderElement;
    e.append_attribute("type") = "xsd:string";
  }
  // The fault detail: <Description> in the service's namespace.
  pugi::xml_node fe = schema.append_child("xsd:element");
  // The element sits in the first schema, which is the service namespace, because the Fault
  // message below refers to it as "tns:".
  fe.append_attribute("name") = hollin_wire::kFaultDetailElement;
  fe.append_attribute("type") = "xsd:string";

  // The message is named after the header element and lives in the target namespace. The binding
  // refers to it as "tns:" while its part points at the "h:" element.
  if (withHeader) {
    pugi::xml_node msg = defs.append_child("message");
    msg.append_attribute("name") = hollin_wire::kHeaderElement;
    pugi::xml_node part = msg.append_child("part");
    part.append_attribute("name") = hollin_wire::kHeaderElement;
    part.append_attribute("element") = (std::string("h:") + hollin_wire::kHeaderElement).c_str();
  }
  {
    pugi::xml_node msg = defs.append_child("message");
    msg.append_attribute("name") = "Fault";
    pugi::xml_node part = msg.append_child("part");
    part.append_attribute("name") = "fault";
    part.append_attribute("element") = (std::string("tns:") + hollin_wire::kFaultDetailElement).c_str();
  }
  // Each operation gets two messages, its own name and its name plus "Response". Each has one
  // part, "parameters", that refers to the schema element of the same name, as document/literal
  // style expects.
  for (const Operation* op : ops) {
    for (const std::string& suffix : {std::string(), std::string("Response")}) {
      pugi::xml_node msg = defs.append_child("message");
      msg.append_attribute("name") = (op->name + suffix).c_str();
      pugi::xml_node part = msg.append_child("part");
      part.append_attribute("name") = "parameters";
      part.append_attribute("element") = ("tns:" + std::string(op->name) + suffix).c_str();
    }
  }
  // The portType is named after the controller, and the binding's type attribute below refers to
  // it by that name.
  pugi::xml_node portType = defs.append_child("portType");
  portType.append_attribute("name") = controller.c_str();
  for (const Operation* op : ops) {
    pugi::xml_node o = portType.append_child("operation");
    o.append_attribute("name") = op->name;
    o.append_child("input").append_attribute("message") = ("tns:" + std::string(op->name)).c_str();
    o.append_child("output").append_attribute("message") =
        ("tns:" + std::string(op->name) + "Response").c_str();
    // Every operation declares the same single fault, named "fault".
    pugi::xml_node f = o.append_child("fault");
    f.append_attribute("name") = "fault";
    f.append_attribute("message") = "tns:Fault";
  }
  pugi::xml_node binding = defs.append_child("binding");
  binding.append_attribute("name") = (controller + "Binding").c_str();
  binding.append_attribute("type") = ("tns:" + controller).c_str();
  pugi::xml_node sb = binding.append_child("soap:binding");
  sb.append_attribute("style") = "document";
  sb.append_attribute("transport") = "http://schemas.xmlsoap.org/soap/http";
  for (const Operation* op : ops) {
    pugi::xml_node o = binding.append_child("operation");
    o.append_attribute("name") = op->name;
    // The soapAction is the namespace, "#" and the operation name, for example ns + "#" + "op".
    o.append_child("soap:operation").append_attribute("soapAction") = (ns + "#" + op->name).c_str();
    pugi::xml_node in = o.append_child("input");
    in.append_child("soap:body").append_attribute("use") = "literal";
    // The header is declared on the input side only. Responses carry no session header.
    if (withHeader) {
      pugi::xml_node h = in.append_child("soap:header");
      h.append_attribute("message") = (std::string("tns:") + hollin_wire::kHeaderElement).c_str();
      h.append_attribute("part") = hollin_wire::kHeaderElement;
      h.append_attribute("use") = "literal";
    }
    o.append_child("output").append_child("soap:body").append_attribute("use") = "literal";
    pugi::xml_node f = o.append_child("fault");
    f.append_attribute("name") = "fault";
    pugi::xml_node sf = f.append_child("soap:fault");
    sf.append_attribute("name") = "fault";
    sf.append_attribute("use") = "literal";
  }
  pugi::xml_node svc = defs.append_child("service");
  svc.append_attribute("name") = service.c_str();
  pugi::xml_node port = svc.append_child("port");
  port.append_attribute("name") = (controller + "Port").c_str();
  port.append_attribute("binding") = ("tns:" + controller + "Binding").c_str();
  port.append_child("soap:address").append_attribute("location") =
      (baseUrl + hollin_wire::kServicesPath + service).c_str();

  std::ostringstream out;
  // The output is indented two spaces per level.
  doc.save(out, "  ", pugi::format_indent);
  return out.str();
}

}  // namespace hollin
