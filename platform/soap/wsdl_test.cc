/*
 * Tests WSDL parsing, URL resolution and endpoint checks by serving documents from memory and
 * inspecting either the parsed model or the SoapError text. One parameterized suite runs the same
 * assertions over the three binding styles that the test helpers generate. The other tests use
 * hand-written documents to cover qualified children, simple-type chains, broken input, imports
 * from another server and the import limit. A recording fetcher lets tests check which URLs the
 * parser asked for and in what order.
 */
#include "platform/soap/wsdl.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/soap/soap_error.h"
#include "platform/soap/testing/test_wsdl.h"

namespace qelsoap {
namespace {

using qelsoap_testing::TestOp;
using qelsoap_testing::WsdlStyle;

// The three cases are two arguments, three arguments of other simple types, and one operation with
// no arguments and an empty result type; the test at the end expects that last operation to have
// no output.
const std::vector<TestOp> kOps = {
    {"echo", {{"arg0", "string"}, {"arg1", "int"}}, "string"},
    {"count", {{"arg0", "long"}, {"arg1", "boolean"}, {"arg2", "dateTime"}}, "int"},
    {"logout", {}, ""},
};

// Serves documents by exact URL string. The URL is pushed before the lookup, so a request that
// then throws a 404 kHttp error still shows in fetched.
struct MapFetcher {
  std::map<std::string, std::string> docs;
  std::vector<std::string> fetched;
  std::string operator()(const std::string& url) {
    fetched.push_back(url);
    auto it = docs.find(url);
    if (it == docs.end()) throw SoapError(SoapError::Kind::kHttp, "404 " + url);
    return it->second;
  }
};

class WsdlStyles : public ::testing::TestWithParam<WsdlStyle> {};

TEST_P(WsdlStyles, OperationsCarryNamesTypesActionAndEndpoint) {
  const std::string url = "http://127.0.0.1:8000/wsdl/Svc.wsdl";
  MapFetcher f;
  f.docs[url] = qelsoap_testing::makeWsdl(GetParam(), "Svc", "urn:t:Svc",
                                          "http://127.0.0.1:8000/services/Svc", kOps);
  // std::ref makes the parser call this very object; std::function would otherwise copy f, and the
  // fetched list would fill up in the copy.
  auto m = parseWsdl(url, std::ref(f));
  // The operations are checked by position, so the model must keep them in the order kOps lists
  // them.
  ASSERT_EQ(m->operations.size(), 3u);
  const WsdlOperation& echo = m->operations[0];
  EXPECT_EQ(echo.name, "echo");
  EXPECT_EQ(echo.endpoint, "http://127.0.0.1:8000/services/Svc");
  EXPECT_EQ(echo.soapAction, "urn:t:Svc#echo");
  // Both rpc styles set rpc, and only rpc/encoded sets encoded. All three styles report a single
  // wrapper element named after the operation.
  EXPECT_EQ(echo.rpc, GetParam() != WsdlStyle::kDocumentWrapped);
  EXPECT_EQ(echo.encoded, GetParam() == WsdlStyle::kRpcEncoded);
  EXPECT_TRUE(echo.wrapped);
  EXPECT_EQ(echo.wrapperName, "echo");
  EXPECT_EQ(echo.wrapperNs, "urn:t:Svc");
  ASSERT_EQ(echo.inputs.size(), 2u);
  EXPECT_EQ(echo.inputs[0].name, "arg0");
  EXPECT_EQ(echo.inputs[0].type, XsdType::kString);
  EXPECT_EQ(echo.inputs[1].type, XsdType::kInt);
  EXPECT_TRUE(echo.inputs[0].ns.empty()) << "children are unqualified";
  EXPECT_TRUE(echo.hasOutput);
  // Only the local name of the result is compared, matching how outputName is documented to be
  // used.
  EXPECT_EQ(echo.outputName, "return");

  const WsdlOperation& count = m->operations[1];
  ASSERT_EQ(count.inputs.size(), 3u);
  EXPECT_EQ(count.inputs[0].type, XsdType::kLong);
  EXPECT_EQ(count.inputs[1].type, XsdType::kBoolean);
  EXPECT_EQ(count.inputs[2].type, XsdType::kDateTime);
  EXPECT_EQ(count.outputType, XsdType::kInt);

  EXPECT_FALSE(m->operations[2].hasOutput);
  EXPECT_TRUE(m->operations[2].inputs.empty());
}

TEST_P(WsdlStyles, ImportFromTheSameServerIsFollowed) {
  const std::string url = "http://h:1/a/Svc.wsdl";
  MapFetcher f;
  f.docs[url] = qelsoap_testing::makeWsdl(GetParam(), "Svc", "urn:t", "/services/Svc", kOps,
                                          "parts/Types.wsdl");
  f.docs["http://h:1/a/parts/Types.wsdl"] =
      qelsoap_testing::makeWsdlImportPart(GetParam(), "urn:t", kOps);
  // If the import were requested at any other URL, MapFetcher would throw a 404 and this call
  // would fail.
  auto m = parseWsdl(url, std::ref(f));
  ASSERT_EQ(m->operations.size(), 3u);
  EXPECT_EQ(m->operations[1].inputs.size(), 3u);
  EXPECT_EQ(m->operations[0].endpoint, "http://h:1/services/Svc") << "relative address resolved";
}

// The third argument builds each instance's name suffix from its style.
INSTANTIATE_TEST_SUITE_P(All, WsdlStyles,
                         ::testing::Values(WsdlStyle::kDocumentWrapped, WsdlStyle::kRpcLiteral,
                                           WsdlStyle::kRpcEncoded),
                         [](const auto& p) { return qelsoap_testing::styleName(p.param); });

TEST(Wsdl, ImportFromAnotherServerIsRefusedWithoutFetching) {
  MapFetcher f;
  // The foreign document is served too, so only the origin check, not a 404, can stop the parser
  // from using it.
  f.docs["http://h:1/S.wsdl"] = qelsoap_testing::makeWsdl(
      WsdlStyle::kRpcLiteral, "S", "urn:t", "http://h:1/s", kOps, "http://evil:1/T.wsdl");
  f.docs["http://evil:1/T.wsdl"] = qelsoap_testing::makeWsdlImportPart(WsdlStyle::kRpcLiteral,
                                                                       "urn:t", kOps);
  try {
    parseWsdl("http://h:1/S.wsdl", std::ref(f));
    FAIL() << "expected a refusal";
  } catch (const SoapError& e) {
    EXPECT_EQ(e.kind(), SoapError::Kind::kWsdl);
    EXPECT_NE(std::string(e.what()).find("another server"), std::string::npos) << e.what();
  }
  // Only the main document was requested: the import is refused before any fetch of the other
  // host.
  EXPECT_EQ(f.fetched, std::vector<std::string>{"http://h:1/S.wsdl"});
}

TEST(Wsdl, BrokenDocumentsFailWithAReason) {
  // The cases are unparsable XML, well-formed XML whose root is not definitions, and definitions
  // with no port; each message is matched as a substring.
  struct Case { const char* doc; const char* expect; } cases[] = {
      {"<not xml", "Invalid WSDL"},
      {"<a/>", "Not a WSDL"},
      {"<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\"/>", "no SOAP 1.1 port"},
  };
  for (const auto& c : cases) {
    MapFetcher f;
    f.docs["http://h/x"] = c.doc;
    try {
      parseWsdl("http://h/x", std::ref(f));
      // ADD_FAILURE rather than FAIL, so the loop still runs the remaining cases.
      ADD_FAILURE() << c.doc;
    } catch (const SoapError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(Wsdl, QualifiedChildrenAndNamedComplexTypes) {
  // The WSDL namespace is the default one and the SOAP and schema prefixes are unusual, so parsing
  // must go by namespace URI, not by prefix. elementFormDefault="qualified" gives the child "id"
  // the namespace urn:q, unlike the unqualified children checked earlier. The wrapper "op" refers
  // to the named type OpType, which must be followed to find that child.
  const char* doc = R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
      xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:x="http://www.w3.org/2001/XMLSchema"
      xmlns:t="urn:q" targetNamespace="urn:q">
    <types><x:schema targetNamespace="urn:q" elementFormDefault="qualified">
      <x:complexType name="OpType"><x:sequence><x:element name="id" type="x:long"/></x:sequence></x:complexType>
      <x:element name="op" type="t:OpType"/>
      <x:element name="opResponse"><x:complexType><x:sequence><x:element name="opResult" type="x:int"/></x:sequence></x:complexType></x:element>
    </x:schema></types>
    <message name="in"><part name="p" element="t:op"/></message>
    <message name="out"><part name="p" element="t:opResponse"/></message>
    <portType name="P"><operation name="op"><input message="t:in"/><output message="t:out"/></operation></portType>
    <binding name="B" type="t:P"><s:binding style="document" transport="http://schemas.xmlsoap.org/soap/http"/>
      <operation name="op"><s:operation soapAction=""/><input><s:body use="literal"/></input><output><s:body use="literal"/></output></operation></binding>
    <service name="S"><port name="SP" binding="t:B"><s:address location="https://h/svc"/></port></service>
  </definitions>)";
  MapFetcher f;
  f.docs["https://h/x.wsdl"] = doc;
  auto m = parseWsdl("https://h/x.wsdl", std::ref(f));
  ASSERT_EQ(m->operations.size(), 1u);
  const auto& op = m->operations[0];
  ASSERT_EQ(op.inputs.size(), 1u);
  EXPECT_EQ(op.inputs[0].ns, "urn:q");
  EXPECT_EQ(op.inputs[0].type, XsdType::kLong);
  EXPECT_EQ(op.outputName, "opResult");
  EXPECT_EQ(op.outputType, XsdType::kInt);
  // An https address with no port is kept exactly as written.
  EXPECT_EQ(op.endpoint, "https://h/svc");
}

TEST(Wsdl, ResolveUrlAndOrigin) {
  // The cases are a sibling, a parent, a dot segment, a root path, an absolute reference and a
  // base with no path.
  struct Case { const char* base; const char* ref; const char* expect; } cases[] = {
      {"http://h:1/a/b/c.wsdl", "d.wsdl", "http://h:1/a/b/d.wsdl"},
      {"http://h:1/a/b/c.wsdl", "../d.wsdl", "http://h:1/a/d.wsdl"},
      {"http://h:1/a/b/c.wsdl", "./x/d.wsdl", "http://h:1/a/b/x/d.wsdl"},
      {"http://h:1/a/b/c.wsdl", "/root.wsdl", "http://h:1/root.wsdl"},
      {"http://h:1/a/b/c.wsdl", "http://o/x", "http://o/x"},
      {"http://h:1", "x", "http://h:1/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveUrl(c.base, c.ref), c.expect) << c.base << " + " << c.ref;
  // urlOrigin lower-cases the scheme and host, fills in 80 or 443, drops user info, keeps IPv6
  // brackets, and returns "" for other schemes or when there is no scheme.
  EXPECT_EQ(urlOrigin("HTTP://Host/x"), "http://host:80");
  EXPECT_EQ(urlOrigin("https://u:p@host/x"), "https://host:443");
  EXPECT_EQ(urlOrigin("http://[::1]:8080/x"), "http://[::1]:8080");
  EXPECT_EQ(urlOrigin("file:///etc/passwd"), "") << "only http and https";
  EXPECT_EQ(urlOrigin("no-scheme"), "");
}

// A document whose part types resolve through simple types named `chain`
// (each "name:base"), the first one used by the operation's argument.
std::string wsdlWithSimpleTypes(const std::string& simpleTypes, const std::string& argType) {
  // The document has a single rpc/literal operation with no output, whose only part "a" has type
  // argType, so the test can read the resolved type of inputs[0].
  return R"(<definitions xmlns="http://schemas.xmlsoap.org/wsdl/"
      xmlns:s="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:x="http://www.w3.org/2001/XMLSchema"
      xmlns:t="urn:q" targetNamespace="urn:q">
    <types><x:schema targetNamespace="urn:q">)" + simpleTypes + R"(</x:schema></types>
    <message name="in"><part name="a" type=")" + argType + R"("/></message>
    <portType name="P"><operation name="op"><input message="t:in"/></operation></portType>
    <binding name="B" type="t:P"><s:binding style="rpc" transport="http://schemas.xmlsoap.org/soap/http"/>
      <operation name="op"><s:operation soapAction=""/><input><s:body use="literal"/></input></operation></binding>
    <service name="S"><port name="SP" binding="t:B"><s:address location="http://h/svc"/></port></service>
  </definitions>)";
}

// The name and base are pasted into the markup without escaping, so callers pass plain names only.
std::string simpleType(const char* name, const char* base) {
  return std::string("<x:simpleType name=\"") + name + "\"><x:restriction base=\"" + base +
         "\"/></x:simpleType>";
}

// "Id" is declared before "Code", so resolution must follow the chain Id -> Code -> x:long over
// two hops whatever the declaration order. For A -> B -> A, the message names A, the type the
// argument entered the cycle through.
TEST(Wsdl, SimpleTypeChainsResolveAndCyclesAreRefused) {
  struct Case { const char* why; std::string types; const char* arg; const char* failure; XsdType type; } cases[] = {
      {"chain down to a built-in type",
       simpleType("Id", "t:Code") + simpleType("Code", "x:long"), "t:Id", nullptr, XsdType::kLong},
      {"restricts itself", simpleType("Loop", "t:Loop"), "t:Loop",
       "WSDL simple type derives from itself: Loop", XsdType::kString},
      {"two types restricting each other",
       simpleType("A", "t:B") + simpleType("B", "t:A"), "t:A",
       "WSDL simple type derives from itself: A", XsdType::kString},
  };
  for (const auto& c : cases) {
    MapFetcher f;
    f.docs["http://h/x.wsdl"] = wsdlWithSimpleTypes(c.types, c.arg);
    try {
      auto m = parseWsdl("http://h/x.wsdl", std::ref(f));
      // Parsing succeeded, so this fails for any case that expected a refusal.
      EXPECT_EQ(c.failure, nullptr) << c.why;
      ASSERT_EQ(m->operations.size(), 1u);
      ASSERT_EQ(m->operations[0].inputs.size(), 1u);
      EXPECT_EQ(m->operations[0].inputs[0].type, c.type) << c.why;
    } catch (const SoapError& e) {
      // This ASSERT leaves the whole test on an unexpected error, so later cases are not run.
      ASSERT_NE(c.failure, nullptr) << c.why << ": " << e.what();
      EXPECT_EQ(e.kind(), SoapError::Kind::kWsdl);
      EXPECT_STREQ(e.what(), c.failure) << c.why;
    }
  }
}

// A server whose imports never end cannot keep the client fetching.
TEST(Wsdl, EndlessImportsStopAtALimit) {
  // Each answer imports a fresh URL (d1, d2, ...), so no URL repeats and only a count limit can
  // end the chain. served is captured by reference, so copies of the lambda still count into it.
  long served = 0;
  auto fetch = [&](const std::string& url) {
    ++served;
    const std::string next = "http://h/d" + std::to_string(served) + ".wsdl";
    (void)url;
    return std::string("<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\"><import location=\"") +
           next + "\"/></definitions>";
  };
  try {
    parseWsdl("http://h/d0.wsdl", fetch);
    FAIL() << "expected a refusal";
  } catch (const SoapError& e) {
    // rfind(prefix, 0) == 0 is a starts-with test; the message may go on after the prefix.
    EXPECT_EQ(std::string(e.what()).rfind("WSDL imports more than 64 documents", 0), 0u) << e.what();
  }
  // Exactly 64 documents are fetched, counting the first one; the next import is refused without
  // being fetched.
  EXPECT_EQ(served, 64);
}

TEST(Wsdl, EndpointRefusalTable) {
  // An http endpoint from an https WSDL is refused even with "*", as is any non-http scheme. The
  // host match ignores case, while a port difference alone is allowed. The host list may be
  // separated by a comma with a space or by a tab, and a partial name ("othe") does not match. An
  // endpoint with user info on another host is refused.
  struct Case { const char* wsdl; const char* endpoint; const char* hosts; const char* starts; } cases[] = {
      {"http://h:1/a.wsdl", "http://h:2/svc", "", ""},
      {"http://h/a.wsdl", "https://H/svc", "", ""},
      {"https://h/a.wsdl", "https://h:8443/svc", "", ""},
      {"https://h/a.wsdl", "http://h/svc", "*", "WSDL endpoint refused: http://h/svc is plain http"},
      {"HTTPS://h/a.wsdl", "HTTP://h/svc", "", "WSDL endpoint refused: HTTP://h/svc is plain http"},
      {"http://h/a.wsdl", "http://other/svc", "", "WSDL endpoint refused: http://other/svc is on another host"},
      {"http://h/a.wsdl", "http://other/svc", "x, other", ""},
      {"http://h/a.wsdl", "http://other/svc", "x\tOTHER", ""},
      {"http://h/a.wsdl", "http://other/svc", "othe", "WSDL endpoint refused: "},
      {"http://[::1]:8/a.wsdl", "http://[::1]:9/svc", "", ""},
      {"http://h/a.wsdl", "http://user@other/svc", "", "WSDL endpoint refused: "},
      {"http://h/a.wsdl", "ftp://h/svc", "*", "WSDL endpoint refused: ftp://h/svc is not an http or https URL"},
  };
  for (const auto& c : cases) {
    const std::string r = endpointRefusal(c.wsdl, c.endpoint, c.hosts);
    // An empty starts means no refusal is expected; otherwise only the prefix of the reason is
    // compared.
    if (!*c.starts) {
      EXPECT_EQ(r, "") << c.wsdl << " -> " << c.endpoint;
    } else {
      EXPECT_EQ(r.rfind(c.starts, 0), 0u) << c.wsdl << " -> " << c.endpoint << ": " << r;
    }
  }
}

}  // namespace
}  // namespace qelsoap
