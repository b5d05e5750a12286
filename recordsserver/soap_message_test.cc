/*
 * Checks request parsing and response writing: a request's arguments, session header and nil
 * values come through, each bad request is refused with its reason, a DOCTYPE entity does not leak
 * content, dateTimes are validated and converted to local time, and characters XML forbids are
 * refused. It also checks VersionMismatch and MustUnderstand codes, the fault envelope's fields,
 * that buildSoapResponse writes the same bytes as a pugixml DOM for every operation and many
 * result texts, and that namespace prefixes are matched whole with the nearest declaration
 * winning.
 */
#include "recordsserver/soap_message.h"

#include <ctime>
#include <sstream>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace hollin {
namespace {

// Binds the envelope namespace to prefix "e" and declares xsi so arguments can be nil; an optional
// header goes before the Body.
std::string envelope(const std::string& inner, const std::string& header = "") {
  return "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         header + "<e:Body>" + inner + "</e:Body></e:Envelope>";
}

// The fault's reason, or "" when the body parses.
std::string faultOf(const std::string& controller, const std::string& body) {
  try {
    parseSoapRequest(controller, body);
  } catch (const SoapFault& f) {
    return f.what();
  }
  return "";
}

TEST(SoapMessage, ReadsArgumentsHeaderAndNil) {
  // arg0 arrives with its entity decoded, arg1's spaces are trimmed away, so its type is one
  // checkArg trims, and the nil arg2 reads as empty.
  SoapRequest r = parseSoapRequest(
      "ConfigurationController",
      envelope("<setEngineConfigValue xmlns=\"urn:halvor:gre:facade:ConfigurationController\">"
               "<arg0 xmlns=\"\">K&amp;1</arg0><arg1 xmlns=\"\"> 7 </arg1><arg2 xmlns=\"\" xsi:nil=\"true\"/>"
               "</setEngineConfigValue>",
               "<e:Header><x:SessionHandle xmlns:x=\"urn:halvor:gre:session\">abc</x:SessionHandle></e:Header>"));
  ASSERT_NE(r.operation, nullptr);
  EXPECT_STREQ(r.operation->name, "setEngineConfigValue");
  EXPECT_TRUE(r.hasSessionHandle);
  EXPECT_EQ(r.sessionHandle, "abc");
  EXPECT_EQ(r.args, (std::vector<std::string>{"K&1", "7", ""}));
}

// Only each expected prefix is compared, since the first row's reason ends with pugixml's own
// description.
TEST(SoapMessage, RefusesBadRequestsWithAReason) {
  const std::string ns = "xmlns:m=\"urn:halvor:gre:facade:ConfigurationController\"";
  struct Row {
    std::string body, expected;
  } rows[] = {
      {"<e:Envelope", "malformed XML in request: "},
      {"<Envelope/>", "request is not a SOAP 1.1 Envelope"},
      {"<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", "request has no SOAP Body"},
      {envelope(""), "request Body holds no operation element"},
      {envelope("<m:nope " + ns + "/>"), "unknown operation nope for ConfigurationController"},
      {envelope("<m:getHostByID xmlns:m=\"urn:other\"><arg0>1</arg0></m:getHostByID>"),
       "operation element getHostByID is not in namespace urn:halvor:gre:facade:ConfigurationController"},
      {envelope("<m:getHostByID " + ns + "/>"), "missing argument arg0 of getHostByID"},
      {envelope("<m:getHostByID " + ns + "><arg0>1x</arg0></m:getHostByID>"),
       "argument arg0 of getHostByID is not a valid xsd:long: \"1x\""},
      {envelope("<m:getEngineConfigValue " + ns + "><arg0>k</arg0><arg1>4294967296</arg1></m:getEngineConfigValue>"),
       "argument arg1 of getEngineConfigValue is not a valid xsd:int: \"4294967296\""},
  };
  for (const Row& r : rows) {
    std::string got = faultOf("ConfigurationController", r.body);
    EXPECT_EQ(got.substr(0, r.expected.size()), r.expected) << r.body << "\n got: " << got;
    // Guards against a row that parses: an empty result must not pass unnoticed.
    EXPECT_FALSE(got.empty());
  }
}

// Passes whether the parser refuses the document or accepts it, so long as no text from the
// referenced file turns up in the argument.
TEST(SoapMessage, NoEntityExpansion) {
  std::string body =
      "<!DOCTYPE e:Envelope [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
      envelope("<m:getEngineConfigValue xmlns:m=\"urn:halvor:gre:facade:ConfigurationController\">"
               "<arg0>&x;</arg0><arg1>0</arg1></m:getEngineConfigValue>");
  std::string fault = faultOf("ConfigurationController", body);
  if (fault.empty()) {
    SoapRequest r = parseSoapRequest("ConfigurationController", body);
    EXPECT_EQ(r.args[0].find("root"), std::string::npos);
  }
}

TEST(SoapMessage, WireDateTime) {
  struct Row {
    const char* text;
    bool ok;
  } rows[] = {
      {"2026-12-11T10:20:30", true},     {"2026-12-11T10:20:30.125", true},
      {"2026-12-11T10:20:30Z", true},    {"2026-12-11T10:20:30+01:00", true},
      {"2026-12-11 10:20:30", false},    {"2026-13-11T10:20:30", false},
      {"2026-12-11T24:00:00", false},    {"2026-12-11", false},
      {"2026-12-11T10:20:30.", false},   {"2026-12-11T10:20:30+0100", false},
  };
  // The stream names the row that disagreed.
  for (const Row& r : rows) EXPECT_EQ(isWireDateTime(r.text), r.ok) << r.text;
}

// One instant written in several zones reaches the handler as the same
// local time; a time without a zone is taken as local already.
TEST(SoapMessage, DateTimeWithAZoneIsConvertedToLocalTime) {
  const std::time_t instant = 1772348400;  // 2026-03-01T07:00:00Z
  std::tm tm{};
  localtime_r(&instant, &tm);
  char expected[32];
  // The expected text is formatted in the machine's own zone, so the test holds wherever it runs.
  std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", &tm);
  const std::string ns = "xmlns:m=\"urn:halvor:gre:facade:FilePlanComponentController\"";
  struct Row {
    const char* sent;
    std::string stored;
  } rows[] = {
      {"2026-03-01T12:00:00+05:00", expected}, {"2026-03-01T03:30:00-03:30", expected},
      {"2026-03-01T07:00:00Z", expected},      {"2026-03-01T07:00:00.250Z", expected},
      {"2026-02-28T23:00:00-08:00", expected}, {"2026-03-01T12:00:00", "2026-03-01T12:00:00"},
      {"2026-03-01T12:00:00.5", "2026-03-01T12:00:00"},
  };
  for (const Row& r : rows) {
    SoapRequest req = parseSoapRequest(
        "FilePlanComponentController",
        envelope("<m:supercede " + ns + "><arg0>&lt;List/&gt;</arg0><arg1>" + r.sent + "</arg1></m:supercede>"));
    EXPECT_EQ(req.args[1], r.stored) << r.sent;
  }
}

TEST(SoapMessage, CharactersXmlDoesNotAllowAreRefused) {
  const std::string ns = "xmlns:m=\"urn:halvor:gre:facade:ConfigurationController\"";
  auto call = [&](const std::string& value) {
    return envelope("<m:getEngineConfigValue " + ns + "><arg0>" + value + "</arg0><arg1>0</arg1></m:getEngineConfigValue>");
  };
  // Decimal, hex and zero-padded references, a control character, a noncharacter, a surrogate and
  // one above U+10FFFF.
  for (const char* bad : {"a&#0;b", "a&#x0;b", "a&#00000;b", "&#x1;", "&#8;", "&#xFFFE;", "&#xD800;", "&#1114112;"}) {
    std::string got = faultOf("ConfigurationController", call(bad));
    EXPECT_EQ(got.rfind("malformed XML in request: &#", 0), 0u) << bad << ": " << got;
  }
  // The prefix before the NUL is the same in both calls, so the position of "a" in call("a") plus
  // one is the NUL's offset in the raw body.
  EXPECT_EQ(faultOf("ConfigurationController", call(std::string("a") + '\0' + "b")),
            "malformed XML in request: control character 0 at offset " +
                std::to_string(call("a").find("a</arg0>") + 1));
  // What XML allows passes, whole.
  SoapRequest ok = parseSoapRequest("ConfigurationController", call("&#9;&#xA;&#13;&#x20;&#xE9;&#x1F600;&amp;#0;\t"));
  EXPECT_EQ(ok.args[0], "\t\n\r \xC3\xA9\xF0\x9F\x98\x80&#0;\t");
  // Documents inside arguments are held to the same rule.
  EXPECT_THROW(requireXmlCharacters("<List><Item>&#0;</Item></List>", "attribute document"), SoapFault);
}

TEST(SoapMessage, EnvelopeVersionAndMustUnderstand) {
  const std::string ns = "xmlns:m=\"urn:halvor:gre:facade:LoginManager\"";
  const std::string call = "<m:getEngineVersion " + ns + "/>";
  auto codeOf = [&](const std::string& body) {
    try {
      parseSoapRequest("LoginManager", body);
    } catch (const SoapFault& f) {
      return f.code();
    }
    return FaultCode::kServer;  // "no fault" in this table
  };
  const std::string soap12 = "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>" + call +
                             "</e:Body></e:Envelope>";
  // Builds one header entry; its closing tag is the element name up to the first space.
  auto header = [&](const std::string& attrs, const std::string& name = "x:Trace xmlns:x=\"urn:other\"") {
    return envelope(call, "<e:Header><" + name + " " + attrs + ">1</" + name.substr(0, name.find(' ')) +
                              "></e:Header>");
  };
  struct Row {
    std::string body;
    FaultCode code;
  } rows[] = {
      {soap12, FaultCode::kVersionMismatch},
      {"<Envelope><Body>" + call + "</Body></Envelope>", FaultCode::kVersionMismatch},
      {header("e:mustUnderstand=\"1\""), FaultCode::kMustUnderstand},
      {header("e:mustUnderstand=\"true\""), FaultCode::kMustUnderstand},
      {header("e:mustUnderstand=\"1\" e:actor=\"http://schemas.xmlsoap.org/soap/actor/next\""),
       FaultCode::kMustUnderstand},
      {header("e:mustUnderstand=\"0\""), FaultCode::kServer},
      {header(""), FaultCode::kServer},
      {header("e:mustUnderstand=\"1\" e:actor=\"urn:some-other-node\""), FaultCode::kServer},
      // mustUnderstand in no namespace is not SOAP's.
      {header("mustUnderstand=\"1\""), FaultCode::kServer},
      {header("e:mustUnderstand=\"1\"", "h:SessionHandle xmlns:h=\"urn:halvor:gre:session\""), FaultCode::kServer},
  };
  for (const Row& r : rows) EXPECT_EQ(codeOf(r.body), r.code) << r.body;
  EXPECT_EQ(faultOf("LoginManager", soap12),
            "request is not a SOAP 1.1 Envelope (namespace http://www.w3.org/2003/05/soap-envelope)");
  EXPECT_EQ(faultOf("LoginManager", header("e:mustUnderstand=\"1\"")), "header {urn:other}Trace is not understood");

  pugi::xml_document doc;
  // The fault envelope must parse and carry the code as its faultcode text.
  ASSERT_TRUE(doc.load_string(buildSoapFault("x", FaultCode::kMustUnderstand).c_str()));
  EXPECT_STREQ(doc.document_element().child("soap:Body").child("soap:Fault").child_value("faultcode"),
               "soap:MustUnderstand");
}

TEST(SoapMessage, FaultCarriesReasonInDescription) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(buildSoapFault("bad <thing> & more", true).c_str()));
  pugi::xml_node fault = doc.document_element().child("soap:Body").child("soap:Fault");
  EXPECT_STREQ(fault.child_value("faultcode"), "soap:Client");
  EXPECT_STREQ(fault.child_value("faultstring"), "bad <thing> & more");
  // The DOM's escaping round-trips the angle brackets and ampersand in both places.
  EXPECT_STREQ(fault.child("detail").child_value("Description"), "bad <thing> & more");
  ASSERT_TRUE(doc.load_string(buildSoapFault("x", false).c_str()));
  EXPECT_STREQ(doc.document_element().child("soap:Body").child("soap:Fault").child_value("faultcode"),
               "soap:Server");
}

}  // namespace
}  // namespace hollin

namespace hollin {
namespace {

// The response as a DOM writes it (the way the server wrote it before it
// wrote the text directly): the written text must be the same, byte for byte.
std::string responseByDom(const Operation& op, const std::string& result) {
  // Writes the same envelope through pugixml, with the service namespace spelled out here, so a
  // changed prefix in buildSoapResponse shows up as a mismatch.
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node env = doc.append_child("soap:Envelope");
  env.append_attribute("xmlns:soap") = "http://schemas.xmlsoap.org/soap/envelope/";
  pugi::xml_node resp = env.append_child("soap:Body").append_child((std::string("ns:") + op.name + "Response").c_str());
  resp.append_attribute("xmlns:ns") = (std::string("urn:halvor:gre:facade:") + op.controller).c_str();
  if (op.result != ResultType::kNone) resp.append_child("return").text().set(result.c_str());
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw);
  return out.str();
}

TEST(SoapMessage, ResponsesAreWhatTheDomWrites) {
  std::string everyByte;
  // Every byte but NUL; the NUL is covered by "cut\0here", built with its length so the string
  // keeps the byte.
  for (int c = 1; c < 256; ++c) everyByte += char(c);
  const std::string results[] = {
      "", "20", "<List><Item RecHsNm=\"A &amp; B\">x</Item></List>", "a & b < c > d \" ' ]]>",
      "tab\tline\ncarriage\rend", "Grüße, 日本", everyByte, std::string("cut\0here", 8), "&amp;&#13;",
  };
  for (const Operation& op : operationTable()) {
    for (const std::string& r : results) {
      // Every operation of the table with every text, result or not; ASSERT stops at the first
      // difference.
      ASSERT_EQ(buildSoapResponse(op, r), responseByDom(op, r)) << op.controller << "." << op.name << " " << r;
    }
  }
  // And a reader gets the result back.
  const Operation* get = findOperation("ConfigurationController", "getEngineConfigValue");
  ASSERT_NE(get, nullptr);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(buildSoapResponse(*get, results[3]).c_str()));
  // Envelope, Body, response element, return: quotes, apostrophes and "]]>" come back unchanged.
  EXPECT_EQ(std::string(doc.document_element().first_child().first_child().child_value("return")), results[3]);
}

}  // namespace
}  // namespace hollin

namespace hollin {
namespace {

// Namespace prefixes are looked up whole: "s" is not "sx", "xmlns" is not
// "xmlnsx", and the nearest declaration wins.
TEST(SoapMessage, NamespacePrefixesAreMatchedWhole) {
  // "sx" is declared before "s" to show prefixes are not matched by their start, and the
  // operation's own "m" overrides the Body's wrong one.
  const std::string ok =
      "<s:Envelope xmlns:sx=\"urn:other\" xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body xmlns:m=\"urn:wrong\"><m:getEngineVersion xmlns:mm=\"urn:wrong\" xmlns:m=\"urn:halvor:gre:facade:LoginManager\"/>"
      "</s:Body></s:Envelope>";
  SoapRequest r = parseSoapRequest("LoginManager", ok);
  ASSERT_NE(r.operation, nullptr);
  EXPECT_STREQ(r.operation->name, "getEngineVersion");
  // "xmlnsx" is not a namespace declaration and must not be taken for the default one.
  const std::string byDefault =
      "<Envelope xmlnsx=\"urn:other\" xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body>"
      "<getEngineVersion xmlns=\"urn:halvor:gre:facade:LoginManager\"/></Body></Envelope>";
  EXPECT_NO_THROW(parseSoapRequest("LoginManager", byDefault));
  // "mm" bound to the right namespace does not count for prefix "m".
  const std::string wrong =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
      "<m:getEngineVersion xmlns:mm=\"urn:halvor:gre:facade:LoginManager\" xmlns:m=\"urn:halvor:gre:facade:LoginManagerX\"/>"
      "</s:Body></s:Envelope>";
  EXPECT_EQ(faultOf("LoginManager", wrong),
            "operation element getEngineVersion is not in namespace urn:halvor:gre:facade:LoginManager");
  // A namespace equal to the service prefix alone lacks the controller and is refused.
  const std::string shortNs =
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
      "<m:getEngineVersion xmlns:m=\"urn:halvor:gre:facade:\"/></s:Body></s:Envelope>";
  EXPECT_EQ(faultOf("LoginManager", shortNs),
            "operation element getEngineVersion is not in namespace urn:halvor:gre:facade:LoginManager");
}

}  // namespace
}  // namespace hollin
