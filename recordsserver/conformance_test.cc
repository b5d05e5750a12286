// What a SOAP stack other than ours needs from the server: a WSDL that
// declares the session header and the faults, found however "?wsdl" is
// spelt, with an address the client cannot steer; faults for envelopes and
// headers the server cannot take.
#include <cstring>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "recordsserver/operations.h"
#include "recordsserver/test_client.h"

namespace hollin_test {
namespace {

// Elements are matched by namespace URI rather than by prefix, since a served WSDL may bind any
// prefix to these.
const char kWsdlNs[] = "http://schemas.xmlsoap.org/wsdl/";
const char kXsdNs[] = "http://www.w3.org/2001/XMLSchema";

// Returns the text after the first colon, or the whole name when there is no prefix;
// "soap:address" gives "address".
std::string localOf(const char* qname) {
  const char* colon = std::strchr(qname, ':');
  return colon ? colon + 1 : qname;
}

// The namespace a QName's prefix (or the default) has at `node`.
std::string nsAt(pugi::xml_node node, const char* qname) {
  // An unprefixed name looks for the default declaration xmlns, while "tns:Fault" looks for
  // xmlns:tns.
  const char* colon = std::strchr(qname, ':');
  std::string attr = colon ? "xmlns:" + std::string(qname, colon) : std::string("xmlns");
  // Walks from node up through its ancestors, so the nearest declaration wins; the type check
  // skips the document node.
  for (; node; node = node.parent()) {
    if (node.type() == pugi::node_element && node.attribute(attr.c_str())) return node.attribute(attr.c_str()).value();
  }
  // An undeclared prefix yields "", so it fails every namespace comparison below.
  return "";
}

// Matching by namespace and local name keeps the tests valid whatever prefixes the served WSDL
// uses.
bool is(pugi::xml_node n, const char* ns, const char* local) {
  return n.type() == pugi::node_element && localOf(n.name()) == local && nsAt(n, n.name()) == ns;
}

// Returns the first child element that has this namespace and local name and, when name is given,
// that name attribute. When none matches it returns an empty node, and pugixml calls on an empty
// node give empty results, so lookups can chain.
pugi::xml_node child(pugi::xml_node parent, const char* ns, const char* local, const char* name = nullptr) {
  for (pugi::xml_node c : parent.children()) {
    if (is(c, ns, local) && (!name || std::strcmp(c.attribute("name").value(), name) == 0)) return c;
  }
  return {};
}

// The global element a QName attribute refers to, searched in every schema.
bool declared(pugi::xml_node defs, pugi::xml_node at, const char* qname, const char* type) {
  // The QName is resolved at `at`, the element that carries the attribute, because its prefix is
  // declared in that element's scope.
  const std::string ns = nsAt(at, qname), local = localOf(qname);
  // Only direct children of wsdl:types count as schemas, and only a schema whose targetNamespace
  // equals the QName's namespace is searched.
  for (pugi::xml_node schema : child(defs, kWsdlNs, "types").children()) {
    if (!is(schema, kXsdNs, "schema") || schema.attribute("targetNamespace").value() != ns) continue;
    for (pugi::xml_node e : schema.children()) {
      // The type is compared by local name only, so "xsd:string" matches "string" whatever prefix
      // the schema uses.
      if (is(e, kXsdNs, "element") && local == e.attribute("name").value() &&
          localOf(e.attribute("type").value()) == type) {
        return true;
      }
    }
  }
  return false;
}

// Each test gets its own temporary directory, an in-process server storing to store.db there, and
// a client on its port. Members initialise in declaration order, so dir exists before server, and
// server before client.
class ConformanceTest : public ::testing::Test {
 protected:
  TempDir dir;
  InProcessServer server{dir.path() + "/store.db"};
  SoapClient client{server.port()};

  std::string wsdl(const std::string& controller) {
    // Fetches a controller's WSDL by its static path; a failed request records a test failure and
    // yields "", which the following XML parse rejects.
    auto r = client.http().Get(("/wsdl/com/halvor/gre/engine/ejb/facade/" + controller + "EJBService.wsdl").c_str());
    EXPECT_TRUE(r && r->status == 200);
    return r ? r->body : "";
  }
};

// For every controller, the Fault message part must name a Description element in the service's
// namespace, declared as a string. Each bound operation must carry that fault literally in both
// portType and binding. Operations outside LoginManager must also carry a literal SessionHandle
// header in the session namespace.
TEST_F(ConformanceTest, WsdlDeclaresTheSessionHeaderAndTheFaults) {
  for (const std::string& controller : hollin::controllerNames()) {
    SCOPED_TRACE(controller);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(wsdl(controller).c_str()));
    pugi::xml_node defs = doc.document_element();
    pugi::xml_node fault = child(defs, kWsdlNs, "message", "Fault");
    ASSERT_TRUE(fault);
    pugi::xml_node faultPart = child(fault, kWsdlNs, "part");
    // The detail element as faults carry it: <Description> in the service's namespace.
    EXPECT_EQ(nsAt(faultPart, faultPart.attribute("element").value()), "urn:halvor:gre:facade:" + controller);
    EXPECT_EQ(localOf(faultPart.attribute("element").value()), "Description");
    EXPECT_TRUE(declared(defs, faultPart, faultPart.attribute("element").value(), "string"));

    pugi::xml_node portType = child(defs, kWsdlNs, "portType");
    pugi::xml_node binding = child(defs, kWsdlNs, "binding");
    // The operations are counted so that a binding with none fails instead of passing vacuously.
    size_t ops = 0;
    for (pugi::xml_node op : binding.children()) {
      if (!is(op, kWsdlNs, "operation")) continue;
      ++ops;
      const char* name = op.attribute("name").value();
      SCOPED_TRACE(name);
      // The portType operation is found by the binding operation's name; if it is missing, the
      // empty node makes ptFault fail its assert.
      pugi::xml_node ptOp = child(portType, kWsdlNs, "operation", name);
      pugi::xml_node ptFault = child(ptOp, kWsdlNs, "fault");
      ASSERT_TRUE(ptFault);
      EXPECT_EQ(nsAt(ptFault, ptFault.attribute("message").value()), "urn:halvor:gre:facade:" + controller);
      EXPECT_EQ(localOf(ptFault.attribute("message").value()), "Fault");
      // The binding fault is paired with the portType fault through its name attribute.
      pugi::xml_node bFault = child(op, kWsdlNs, "fault", ptFault.attribute("name").value());
      ASSERT_TRUE(bFault);
      EXPECT_STREQ(child(bFault, "http://schemas.xmlsoap.org/wsdl/soap/", "fault").attribute("use").value(), "literal");

      pugi::xml_node header = child(child(op, kWsdlNs, "input"), "http://schemas.xmlsoap.org/wsdl/soap/", "header");
      // LoginManager operations run without a session, so their input declares no header.
      if (controller == "LoginManager") {
        EXPECT_FALSE(header);
        continue;
      }
      ASSERT_TRUE(header);
      EXPECT_STREQ(header.attribute("use").value(), "literal");
      // The header's message attribute is a QName, and only its local part is used to find the
      // message among the definitions.
      pugi::xml_node msg = child(defs, kWsdlNs, "message", localOf(header.attribute("message").value()).c_str());
      ASSERT_TRUE(msg);
      pugi::xml_node part = child(msg, kWsdlNs, "part", header.attribute("part").value());
      ASSERT_TRUE(part);
      const char* element = part.attribute("element").value();
      EXPECT_EQ(nsAt(part, element), "urn:halvor:gre:session");
      EXPECT_EQ(localOf(element), "SessionHandle");
      EXPECT_TRUE(declared(defs, part, element, "string"));
    }
    EXPECT_GT(ops, 0u);
  }
}

TEST_F(ConformanceTest, WsdlIsFoundHoweverTheQueryIsSpeltAndItsAddressIgnoresHost) {
  const std::string expected = wsdl("UserController");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(expected.c_str()));
  // Here pugixml's child() matches literal prefixed names, so this check relies on the served WSDL
  // spelling them "service", "port" and "soap:address".
  EXPECT_EQ(std::string(doc.document_element().child("service").child("port").child("soap:address")
                            .attribute("location").value()),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/services/UserControllerEJBService");
  httplib::Headers forged = {{"Host", "attacker.example:80"}};
  // The case of "wsdl" and an empty value after "=" make no difference; a longer word such as
  // "?wsdlx" is not a WSDL request, and that GET is answered 405.
  for (const char* query : {"?wsdl", "?WSDL", "?Wsdl", "?wsdl="}) {
    auto r = client.http().Get((std::string("/services/UserControllerEJBService") + query).c_str(), forged);
    ASSERT_TRUE(r) << query;
    EXPECT_EQ(r->status, 200) << query;
    EXPECT_EQ(r->body, expected) << query;
  }
  auto other = client.http().Get("/services/UserControllerEJBService?wsdlx");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 405);
}

// A SOAP 1.2 envelope gets VersionMismatch. A header marked mustUnderstand that the server does
// not know gets MustUnderstand, naming the header as {namespace}local. The same header without the
// mark is ignored and the call is answered.
TEST_F(ConformanceTest, ForeignEnvelopesAndHeadersGetTheirFaultCodes) {
  const std::string call = "<m:getEngineVersion xmlns:m=\"urn:halvor:gre:facade:LoginManager\"/>";
  Reply v12 = client.post("LoginManager", "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>" +
                                              call + "</e:Body></e:Envelope>");
  EXPECT_EQ(v12.status, 500);
  EXPECT_EQ(v12.faultcode, "soap:VersionMismatch") << v12.body;

  const std::string start = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header>";
  Reply must = client.post("LoginManager", start + "<t:Tx xmlns:t=\"urn:tx\" s:mustUnderstand=\"1\">7</t:Tx>"
                                                   "</s:Header><s:Body>" + call + "</s:Body></s:Envelope>");
  EXPECT_EQ(must.status, 500);
  EXPECT_EQ(must.faultcode, "soap:MustUnderstand") << must.body;
  EXPECT_EQ(must.description, "header {urn:tx}Tx is not understood");
  // The detail's element is the one the WSDL declares.
  pugi::xml_document fault;
  ASSERT_TRUE(fault.load_string(must.body.c_str()));
  pugi::xml_node description =
      fault.document_element().child("soap:Body").child("soap:Fault").child("detail").child("Description");
  // Resolves the Description element's own prefix or default namespace, which must be the
  // LoginManager service namespace that the WSDL declares.
  EXPECT_EQ(nsAt(description, description.name()), "urn:halvor:gre:facade:LoginManager");
  Reply optional = client.post("LoginManager", start + "<t:Tx xmlns:t=\"urn:tx\">7</t:Tx></s:Header><s:Body>" +
                                                   call + "</s:Body></s:Envelope>");
  EXPECT_EQ(optional.result, "hollin-server 1.0") << optional.body;
}

// A character reference to NUL in an argument refuses the whole call with a Client fault rather
// than cutting the value at the NUL. The same holds inside an attribute document passed as an
// argument.
TEST_F(ConformanceTest, ANulReferenceIsRefusedNotCutShort) {
  Login adm = loginAccount(client, "administrator", "hollin-admin");
  Reply set = callAs(client, adm, "ConfigurationController", "setEngineConfigValue",
                     {std::string("NXEmailID"), std::string("0"), std::string("99")});
  ASSERT_FALSE(set.fault);
  // The client's escaping would turn "&#0;" into "&amp;#0;": write it raw.
  const std::string raw =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header>"
      "<h:SessionHandle xmlns:h=\"urn:halvor:gre:session\">" + adm.handles.at("ConfigurationController") +
      "</h:SessionHandle></s:Header><s:Body><m:setEngineConfigValue "
      "xmlns:m=\"urn:halvor:gre:facade:ConfigurationController\"><arg0>NXEmailID</arg0><arg1>0</arg1>"
      "<arg2>21&#0;99</arg2></m:setEngineConfigValue></s:Body></s:Envelope>";
  Reply r = client.post("ConfigurationController", raw);
  EXPECT_EQ(r.faultcode, "soap:Client");
  EXPECT_EQ(r.description, "malformed XML in request: &#0; is not a character XML allows");
  // Reading the value back shows that the refused call changed nothing: it still holds the 99 set
  // before.
  EXPECT_EQ(callAs(client, adm, "ConfigurationController", "getEngineConfigValue",
                   {std::string("NXEmailID"), std::string("0")}).result, "99");
  // The same inside an attribute document.
  Reply add = callAs(client, adm, "FilePlanComponentController", "addFilePlanComponent",
                     {std::string("20"),
                      std::string("<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">A&#0;B</Item>"
                                  "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\">QELLIB::@%@::N</Item>"
                                  "<Item FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Item></List>"),
                      std::string("101")});
  // For the attribute document, only the "malformed XML in " prefix and the NUL message are
  // pinned, checked with rfind from 0 and find.
  EXPECT_EQ(add.description.rfind("malformed XML in ", 0), 0u) << add.body;
  EXPECT_NE(add.description.find("&#0; is not a character XML allows"), std::string::npos) << add.body;
}

}  // namespace
}  // namespace hollin_test
