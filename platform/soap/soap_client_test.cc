// The SOAP client component on the wire, against a small server in the test.
#include "platform/soap/soap_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "shared/env/env.h"
#include "shared/wire/hollin_wire.h"
#include "platform/soap/testing/http_faults.h"
#include "platform/soap/testing/soap_test_server.h"

namespace {

using qelsoap_testing::makeAnswer;
using qelsoap_testing::makeFault11;
using qelsoap_testing::makeFault12;
using qelsoap_testing::SoapCall;
using qelsoap_testing::SoapReply;
using qelsoap_testing::SoapTestServer;
using qelsoap_testing::TestOp;
using qelsoap_testing::WsdlStyle;

const std::vector<TestOp> kOps = {
    {"echo", {{"arg0", "string"}}, "string"},
    {"typed", {{"arg0", "long"}, {"arg1", "int"}, {"arg2", "boolean"}, {"arg3", "dateTime"}}, "int"},
    {"logout", {}, ""},
};

_bstr_t b(const char* s) { return _bstr_t(s); }

// Arguments in call order; the DISPPARAMS array holds them reversed.
struct Args {
  // Args never frees its VARIANTs: a BSTR passed to str() is stored as the pointer alone, so the
  // caller's _bstr_t still owns it and must outlive every call that uses these Args.
  std::vector<VARIANT> v;
  Args& str(BSTR s) { return push(VT_BSTR, [&](VARIANT& x) { x.bstrVal = s; }); }
  Args& i4(LONG n) { return push(VT_I4, [&](VARIANT& x) { x.lVal = n; }); }
  Args& integer(INT n) { return push(VT_INT, [&](VARIANT& x) { x.intVal = n; }); }
  Args& boolean(VARIANT_BOOL n) { return push(VT_BOOL, [&](VARIANT& x) { x.boolVal = n; }); }
  Args& date(DATE d) { return push(VT_DATE, [&](VARIANT& x) { x.date = d; }); }
  Args& real(double d) { return push(VT_R8, [&](VARIANT& x) { x.dblVal = d; }); }
  template <class F>
  Args& push(VARTYPE vt, F set) {
    VARIANT x;
    VariantInit(&x);
    x.vt = vt;
    set(x);
    v.insert(v.begin(), x);
    return *this;
  }
};

// argErr stays 0 when GetIDsOfNames fails, because the value -1 is only set once a dispatch id was
// found.
struct Outcome {
  HRESULT hr;
  std::string description;
  VARIANT result;
  UINT argErr;
};

class SoapClientTest : public ::testing::TestWithParam<WsdlStyle> {
 protected:
  // The WSDL cache is flushed on every construction because each test starts its own server, and a
  // WSDL cached by an earlier test would name an endpoint that no longer exists.
  SoapClientTest() {
    CoInitialize(nullptr);
    qelsoapFlushWsdlCache();
    server.addService("wsdl/Svc.wsdl", "Svc", GetParam(), kOps);
    // The default handler echoes the first argument back, or a nil answer when it arrived as nil;
    // "typed" always answers 42, and any other operation answers with empty text.
    server.setHandler([this](const SoapCall& c) {
      SoapReply r;
      if (c.op == "echo") r.body = makeAnswer(GetParam(), SoapTestServer::ns("Svc"), "echo",
                                             c.args.at(0) ? c.args[0]->c_str() : nullptr);
      else if (c.op == "typed") r.body = makeAnswer(GetParam(), SoapTestServer::ns("Svc"), "typed", "42");
      else r.body = makeAnswer(GetParam(), SoapTestServer::ns("Svc"), c.op, "");
      return r;
    });
  }
  // Results are cleared and the client is released before the thread's pooled connections are
  // closed, so no live client can reopen a connection while the server shuts down.
  ~SoapClientTest() override {
    for (VARIANT& v : results_) VariantClear(&v);
    client.Reset();
    qelsoapCloseConnections();  // lets the server stop at once
    CoUninitialize();
  }

  // An empty url means the service's own WSDL on the fixture's server; both the creation and
  // MSSoapInit must succeed or the test stops.
  void create(const std::string& url = "") {
    ASSERT_EQ(CoCreateInstance(CLSID_SoapClient30, nullptr, 7, IID_ISoapClient,
                               reinterpret_cast<void**>(client.ReleaseAndGetAddressOf())),
              S_OK);
    _bstr_t empty("");
    ASSERT_EQ(client->MSSoapInit(b((url.empty() ? server.base() + "wsdl/Svc.wsdl" : url).c_str()),
                                 empty, empty, empty),
              S_OK);
  }

  // Looks up the name first and returns at once if that fails; wantResult=false passes a null
  // result pointer, as a caller of an operation without a result would.
  Outcome call(const char* op, Args args = Args(), bool wantResult = true) {
    Outcome o{};
    VariantInit(&o.result);
    _bstr_t name(op);
    LPOLESTR n = name;
    DISPID id = 0;
    o.hr = client->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (FAILED(o.hr)) return o;
    EXCEPINFO info{};
    o.argErr = static_cast<UINT>(-1);
    DISPPARAMS p{args.v.empty() ? nullptr : args.v.data(), nullptr,
                 static_cast<UINT>(args.v.size()), 0};
    o.hr = client->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &p,
                          wantResult ? &o.result : nullptr, &info, &o.argErr);
    // The description is copied out before qelClearExcepInfo frees the EXCEPINFO strings.
    if (info.bstrDescription)
      o.description = utf16ToUtf8(info.bstrDescription, SysStringLen(info.bstrDescription));
    qelClearExcepInfo(&info);
    // Outcome holds a bitwise copy of the VARIANT, so only the fixture's copy in results_ is
    // cleared; the test must not clear o.result itself.
    results_.push_back(o.result);  // freed by the fixture
    return o;
  }

  // A null BSTR reads as "", so a nil result and an empty text look alike here;
  // NullBstrTravelsAsNil checks for the null pointer directly.
  static std::string text(const VARIANT& v) {
    EXPECT_EQ(v.vt, VT_BSTR);
    return v.vt == VT_BSTR && v.bstrVal ? utf16ToUtf8(v.bstrVal, SysStringLen(v.bstrVal)) : "";
  }

  SoapTestServer server;
  ComPtr<ISoapClient> client;
  std::vector<VARIANT> results_;
};

TEST_P(SoapClientTest, NonAsciiTextRoundTrip) {
  create();
  // The samples cover text outside ASCII (including a character beyond the 16-bit range), XML
  // markup characters, control whitespace that must survive, and the empty text, which must come
  // back as empty and not as nil.
  const char* samples[] = {"Grüße – 東京 😀", "a<b>&\"c'", "line\r\nbreak\ttab", ""};
  for (const char* s : samples) {
    _bstr_t arg(s);
    Outcome o = call("echo", Args().str(arg));
    ASSERT_EQ(o.hr, S_OK) << o.description;
    EXPECT_EQ(text(o.result), s);
    // The server's decoded view of the argument must match too, not just the echoed result.
    EXPECT_EQ(server.calls().back().args.at(0), std::optional<std::string>(s));
  }
}

TEST_P(SoapClientTest, ArgumentsAreEncodedByTheirWsdlTypes) {
  create();
  // The .75 fraction of the OLE date is three quarters of a day, which gives the 18:00:00 time
  // that the server must see, written with no zone.
  Outcome o = call("typed", Args().i4(-5).integer(7).boolean(VARIANT_TRUE).date(45658.75));
  ASSERT_EQ(o.hr, S_OK) << o.description;
  EXPECT_EQ(o.result.vt, VT_I4);
  EXPECT_EQ(o.result.lVal, 42);
  SoapCall c = server.calls().back();
  EXPECT_EQ(c.op, "typed");
  ASSERT_EQ(c.args.size(), 4u);
  EXPECT_EQ(*c.args[0], "-5");
  EXPECT_EQ(*c.args[1], "7");
  EXPECT_EQ(*c.args[2], "true");
  EXPECT_EQ(*c.args[3], "2025-01-01T18:00:00");
  // SOAPAction is the service namespace, '#', then the operation, sent inside double quotes.
  EXPECT_EQ(c.soapAction, "\"" + SoapTestServer::ns("Svc") + "#typed\"");
  // Only the rpc/encoded style sends an xsi:type on each argument; the literal styles send none,
  // which the server reports as empty strings.
  if (GetParam() == WsdlStyle::kRpcEncoded)
    EXPECT_EQ(c.argTypes, (std::vector<std::string>{"xsd:long", "xsd:int", "xsd:boolean", "xsd:dateTime"}));
  else
    EXPECT_EQ(c.argTypes, (std::vector<std::string>{"", "", "", ""}));
  // A second call with VARIANT_FALSE checks the other boolean spelling.
  o = call("typed", Args().i4(1).integer(2).boolean(VARIANT_FALSE).date(0));
  EXPECT_EQ(*server.calls().back().args[2], "false");
}

// A null BSTR must reach the server as nil (nullopt), not as empty text, and the nil echo must
// come back as a null BSTR with the VT_BSTR tag.
TEST_P(SoapClientTest, NullBstrTravelsAsNil) {
  create();
  Outcome o = call("echo", Args().str(nullptr));
  ASSERT_EQ(o.hr, S_OK) << o.description;
  EXPECT_EQ(server.calls().back().args.at(0), std::nullopt);
  EXPECT_EQ(o.result.vt, VT_BSTR);
  EXPECT_EQ(o.result.bstrVal, nullptr) << "a nil result is a null BSTR";
}

// Regression: a double given for a string part was rounded to an integer.
TEST_P(SoapClientTest, OtherTagsForAStringPartTravelAsTheirText) {
  create();
  // A double for a string part must keep its fraction ("1.5"), and integer and boolean tags travel
  // as their text.
  struct Row { Args args; const char* text; } rows[] = {
      {Args().real(1.5), "1.5"}, {Args().i4(-7), "-7"}, {Args().boolean(VARIANT_TRUE), "true"}};
  for (Row& r : rows) {
    Outcome o = call("echo", r.args);
    ASSERT_EQ(o.hr, S_OK) << r.text << ": " << o.description;
    EXPECT_EQ(server.calls().back().args.at(0), std::optional<std::string>(r.text));
  }
}

TEST_P(SoapClientTest, HeaderElementOnEveryRequestOnlyWithAHandler) {
  create();
  // Made before any handler is attached, so this request must carry no session header.
  call("logout", Args(), false);
  EXPECT_EQ(server.calls().back().sessionHandle, std::nullopt);

  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(_bstr_t(kSoapHeaderHandlerProgId), &clsid), S_OK);
  ComPtr<IClsHeaderHandler> handler;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, 7, IID_IClsHeaderHandler,
                             reinterpret_cast<void**>(handler.ReleaseAndGetAddressOf())),
            S_OK);
  // The key mixes XML markup characters with text outside ASCII, so the header element must be
  // escaped and encoded like any argument.
  const char* key = "key <&> Grüße";
  ASSERT_EQ(handler->put_HeaderText(_bstr_t(key)), S_OK);
  ASSERT_EQ(client->putref_HeaderHandler(handler.Get()), S_OK);
  // Three rounds of two calls, plus the first logout, make the 7 calls counted below; index 0 is
  // skipped because it predates the handler.
  for (int i = 0; i < 3; ++i) {
    _bstr_t arg("x");
    call("echo", Args().str(arg));
    call("logout", Args(), false);
  }
  auto calls = server.calls();
  ASSERT_EQ(calls.size(), 7u);
  for (size_t i = 1; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].sessionHandle, std::optional<std::string>(key)) << i;
    EXPECT_NE(calls[i].body.find(std::string("xmlns:h=\"") + hollin_wire::kHeaderNamespace + "\""),
              std::string::npos);
  }
  BSTR back = nullptr;
  ASSERT_EQ(handler->get_HeaderText(&back), S_OK);
  // The handler still returns the text it was given after the client has read it for every
  // request.
  EXPECT_EQ(utf16ToUtf8(back, SysStringLen(back)), key);
  SysFreeString(back);
}

TEST_P(SoapClientTest, FaultsFillExcepInfoWhateverStatusAndContentType) {
  // The cases cover a SOAP 1.1 fault with detail at 500, a fault with a success status and an HTML
  // content type, and a SOAP 1.2 fault at 400; with no detail the description is the fault text
  // alone, without the line feed.
  struct Case { int status; const char* type; std::string body; std::string expect; } cases[] = {
      {500, "text/xml; charset=utf-8",
       makeFault11("No such id", "<Description>No such id 5</Description>"),
       "No such id\n<Description>No such id 5</Description>"},
      {200, "text/html", makeFault11("ok status", ""), "ok status"},
      {400, "application/soap+xml", makeFault12("twelve", "<Description>d12</Description>"),
       "twelve\n<Description>d12</Description>"},
  };
  create();
  for (const auto& c : cases) {
    // The handler captures the case by reference; it is replaced on each pass, so it never
    // outlives the case it reads.
    server.setHandler([&](const SoapCall&) { return SoapReply{c.status, c.type, c.body, 0}; });
    _bstr_t arg("x");
    Outcome o = call("echo", Args().str(arg));
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.description, c.expect);
  }
}

TEST_P(SoapClientTest, HttpErrorsAndGarbageNameTheirCause) {
  create();
  server.setHandler([](const SoapCall&) { return SoapReply{503, "text/plain", "busy", 0}; });
  Outcome o = call("logout", Args(), false);
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_NE(o.description.find("HTTP status 503"), std::string::npos) << o.description;
  // A success status with a body that is not a SOAP envelope is still a failure, with its own
  // cause text.
  server.setHandler([](const SoapCall&) { return SoapReply{200, "text/html", "<html/>", 0}; });
  o = call("logout", Args(), false);
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_NE(o.description.find("not a SOAP envelope"), std::string::npos) << o.description;
}

TEST_P(SoapClientTest, ShortTimeoutFailsTheCall) {
  create();
  VARIANT ms;
  VariantInit(&ms);
  ms.vt = VT_I4;
  ms.lVal = 150;
  // The timeout must be set before the call; the description must begin with the exact
  // milliseconds that were set.
  ASSERT_EQ(client->put_ConnectorProperty(b("Timeout"), ms), S_OK);
  server.setHandler([](const SoapCall&) { return SoapReply{200, "text/xml", "", 500}; });
  Outcome o = call("logout", Args(), false);
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(o.description.rfind("Timed out after 150 ms", 0), 0u) << o.description;
}

TEST_P(SoapClientTest, OneMegabyteAnswer) {
  create();
  // A string of only 'x' would compare equal even if the body came back with chunks dropped in
  // equal pairs or out of order; a 'y' every 997 bytes ties each stretch to its offset.
  std::string big(1 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 997) big[i] = 'y';
  server.setHandler([&](const SoapCall&) {
    return SoapReply{200, "text/xml", makeAnswer(GetParam(), SoapTestServer::ns("Svc"), "echo", big.c_str()), 0};
  });
  _bstr_t arg("x");
  Outcome o = call("echo", Args().str(arg));
  ASSERT_EQ(o.hr, S_OK) << o.description;
  EXPECT_EQ(text(o.result), big);
}

TEST_P(SoapClientTest, AnswerCharsetIsHonoured) {
  create();
  server.setHandler([](const SoapCall&) {
    std::string body = makeAnswer(GetParam(), SoapTestServer::ns("Svc"), "echo", "Gr@@e");
    body.replace(body.find("@@"), 2, "\xFC\xDF");  // "üß" in ISO-8859-1
    return SoapReply{200, "text/xml; charset=ISO-8859-1", body, 0};
  });
  _bstr_t arg("x");
  Outcome o = call("echo", Args().str(arg));
  ASSERT_EQ(o.hr, S_OK) << o.description;
  // The client must decode the answer by the charset named in its Content-Type; reading these
  // bytes as UTF-8 would not yield "Grüße".
  EXPECT_EQ(text(o.result), "Grüße");
}

TEST_P(SoapClientTest, DispatchErrors) {
  create();
  Outcome o = call("noSuchOperation");
  EXPECT_EQ(o.hr, DISP_E_UNKNOWNNAME);
  // No operation is spelt exactly "ECHO", so this succeeds only through the match that ignores
  // ASCII case; the null BSTR keeps the argument count right.
  o = call("ECHO", Args().str(nullptr));
  EXPECT_EQ(o.hr, S_OK) << "names ignore case";
  o = call("echo");
  EXPECT_EQ(o.hr, DISP_E_BADPARAMCOUNT);
  _bstr_t notNumber("abc");
  // The second argument is text that is not digits, for the int part; in the reversed array of
  // four it sits at slot 4 - 1 - 1 = 2.
  o = call("typed", Args().i4(1).str(notNumber).boolean(0).date(0));
  EXPECT_EQ(o.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(o.argErr, 2u) << "slot of the second argument in the reversed array";
  // The failing value is the date, the last argument, so it sits at slot 0.
  o = call("typed", Args().i4(1).integer(2).boolean(0).date(1e9));
  EXPECT_EQ(o.hr, DISP_E_OVERFLOW);
  EXPECT_EQ(o.argErr, 0u);
}

// The thread's transport comes from the current env, and only requests made
// while that env is current pass through it.
TEST_P(SoapClientTest, RequestsGoThroughTheTransportOfTheCurrentEnv) {
  _bstr_t x("x");
  // The counting env wraps the current one and only becomes current inside the block; both the
  // WSDL fetch (a GET) and the echo (a POST) must pass through it.
  qelsoap_testing::HttpFaultEnv counting(qel::Env::Current());
  {
    qel::ScopedEnv scope(&counting);
    create();
    EXPECT_EQ(text(call("echo", Args().str(x)).result), "x");
  }
  const std::vector<qelsoap_testing::HttpRequestSeen> seen = counting.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].post);
  EXPECT_EQ(seen[0].url, server.base() + "wsdl/Svc.wsdl");
  EXPECT_TRUE(seen[1].post);
  // This call runs after the scope closed, so the count must stay at 2: the client must not have
  // kept the env's transport.
  EXPECT_EQ(text(call("echo", Args().str(x)).result), "x");
  EXPECT_EQ(counting.requestCount(), 2u) << "the env's transport outlived its scope";

  // A failed request: the transport's text, or the status of the answer.
  const struct {
    qelsoap_testing::HttpFault fault;
    std::string description;
  } rows[] = {
      {qelsoap_testing::HttpFault::failing(1), "Connection failure: injected"},
      {qelsoap_testing::HttpFault::answering(1, 503, "busy"), "HTTP status 503 from " + server.base()},
  };
  // Each row makes a fresh failing env current for one call; only the start of the description is
  // compared, since the text goes on after the named cause.
  for (const auto& r : rows) {
    qelsoap_testing::HttpFaultEnv failing(qel::Env::Current(), r.fault);
    qel::ScopedEnv scope(&failing);
    Outcome o = call("echo", Args().str(x));
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.description.substr(0, r.description.size()), r.description);
    // fired() confirms that the failure came from the injected fault and not from the server.
    EXPECT_TRUE(failing.fired());
  }
}

// An integer result is read whole or refused: a reply such as "12abc" must
// not pass as 12.
TEST_P(SoapClientTest, IntegerResultsAreReadWholeOrRefused) {
  create();
  // The rows test both 32-bit limits, blanks around digits (accepted), trailing junk, values one
  // past each limit, an overflow beyond 64 bits, empty text, a fraction and hex; only plain
  // decimal digits within range pass.
  const struct { const char* reply; bool ok; LONG value; } rows[] = {
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"0", true, 0},
      {" 42 ", true, 42},
      {"12abc", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"1.5", false, 0},
      {"0x10", false, 0},
  };
  for (const auto& r : rows) {
    server.setHandler([&](const SoapCall&) {
      return SoapReply{200, "text/xml", makeAnswer(GetParam(), SoapTestServer::ns("Svc"), "typed", r.reply), 0};
    });
    Outcome o = call("typed", Args().i4(1).integer(2).boolean(0).date(0));
    if (r.ok) {
      EXPECT_EQ(o.hr, S_OK) << "[" << r.reply << "] " << o.description;
      EXPECT_EQ(o.result.vt, VT_I4) << r.reply;
      EXPECT_EQ(o.result.lVal, r.value) << r.reply;
    } else {
      EXPECT_EQ(o.hr, DISP_E_EXCEPTION) << "[" << r.reply << "]";
      // A refused result must leave the result VARIANT empty, and the description quotes the raw
      // reply after a fixed prefix.
      EXPECT_EQ(o.result.vt, VT_EMPTY) << r.reply;
      EXPECT_EQ(o.description, std::string("Result of typed is not a 32-bit integer: ") + r.reply);
    }
  }
}

// Each TEST_P above runs once for each of the three WSDL styles, with the instances named by
// styleName.
INSTANTIATE_TEST_SUITE_P(Styles, SoapClientTest,
                         ::testing::Values(WsdlStyle::kDocumentWrapped, WsdlStyle::kRpcLiteral,
                                           WsdlStyle::kRpcEncoded),
                         [](const auto& p) { return qelsoap_testing::styleName(p.param); });

// This fixture starts no server itself; each test builds the server and clients it needs.
class SoapClientPlain : public ::testing::Test {
 protected:
  SoapClientPlain() {
    CoInitialize(nullptr);
    qelsoapFlushWsdlCache();
  }
  ~SoapClientPlain() override {
    qelsoapCloseConnections();
    CoUninitialize();
  }
  // What the client's diagnostics say about its last MSSoapInit; "(none)"
  // for no cause.
  static std::string initFailure(const ComPtr<ISoapClient>& c) {
    ComPtr<ISoapClientDiagnostics> d;
    EXPECT_EQ(c->QueryInterface(IID_ISoapClientDiagnostics,
                                reinterpret_cast<void**>(d.ReleaseAndGetAddressOf())),
              S_OK);
    if (!d) return "(no diagnostics)";
    BSTR text = nullptr;
    EXPECT_EQ(d->get_InitFailure(&text), S_OK);
    if (!text) return "(none)";
    std::string out = utf16ToUtf8(text, SysStringLen(text));
    SysFreeString(text);
    return out;
  }
  static ComPtr<ISoapClient> make() {
    ComPtr<ISoapClient> c;
    EXPECT_EQ(CoCreateInstance(CLSID_SoapClient30, nullptr, 7, IID_ISoapClient,
                               reinterpret_cast<void**>(c.ReleaseAndGetAddressOf())),
              S_OK);
    return c;
  }
};

TEST_F(SoapClientPlain, ConnectionRefusedNamesTheCause) {
  ComPtr<ISoapClient> c = make();
  {
    SoapTestServer server;
    server.addService("wsdl/Svc.wsdl", "Svc", WsdlStyle::kDocumentWrapped, kOps);
    _bstr_t e("");
    ASSERT_EQ(c->MSSoapInit(b((server.base() + "wsdl/Svc.wsdl").c_str()), e, e, e), S_OK);
    // The pooled connection is closed before the server goes, so the later call must open a new
    // connection to a port that no longer listens.
    qelsoapCloseConnections();
  }  // server gone; the parsed WSDL stays
  _bstr_t name("logout");
  LPOLESTR n = name;
  DISPID id;
  // The name still resolves once the server is gone, because the parsed WSDL stays with the client
  // after a successful MSSoapInit.
  ASSERT_EQ(c->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
  EXCEPINFO info{};
  UINT err = static_cast<UINT>(-1);
  DISPPARAMS p{nullptr, nullptr, 0, 0};
  EXPECT_EQ(c->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &p, nullptr, &info, &err),
            DISP_E_EXCEPTION);
  ASSERT_NE(info.bstrDescription, nullptr);
  std::string d = utf16ToUtf8(info.bstrDescription, SysStringLen(info.bstrDescription));
  EXPECT_EQ(d.rfind("Connection refused", 0), 0u) << d;
  qelClearExcepInfo(&info);
}

TEST_F(SoapClientPlain, InitFailuresAndWsdlCache) {
  SoapTestServer server;
  server.addService("wsdl/Svc.wsdl", "Svc", WsdlStyle::kRpcLiteral, kOps);
  // The document is cut off after its first tag, so it is fetched but cannot be parsed.
  server.addDocument("wsdl/Broken.wsdl", "<definitions");
  _bstr_t e("");
  ComPtr<ISoapClient> c = make();
  EXPECT_EQ(c->MSSoapInit(nullptr, e, e, e), E_INVALIDARG);
  {
    // The capture covers only this one init, so the joined debug output must be exactly one
    // prefixed line that ends in a line feed.
    DebugOutputCapture debug;
    EXPECT_EQ(c->MSSoapInit(b((server.base() + "wsdl/Missing.wsdl").c_str()), e, e, e), E_FAIL);
    EXPECT_EQ(debug.joined(), "ERROR [MSSoapInit]: HTTP status 404 fetching " + server.base() +
                                  "wsdl/Missing.wsdl\n");
  }
  EXPECT_EQ(c->MSSoapInit(b((server.base() + "wsdl/Broken.wsdl").c_str()), e, e, e), E_FAIL);
  // A URL that is neither http nor https is refused for the WSDL itself, not just for an endpoint.
  EXPECT_EQ(c->MSSoapInit(b("file:///etc/hostname"), e, e, e), E_FAIL);
  // The count is read after the failed inits, so only the successful fetch of Svc.wsdl adds to it.
  int before = server.wsdlGets();
  _bstr_t url((server.base() + "wsdl/Svc.wsdl").c_str());
  EXPECT_EQ(c->MSSoapInit(url, e, e, e), S_OK);
  // A second, separate client with the same URL must be served from the process-wide cache without
  // a new GET.
  EXPECT_EQ(make()->MSSoapInit(url, e, e, e), S_OK);
  EXPECT_EQ(server.wsdlGets(), before + 1) << "the second client uses the cached WSDL";
  qelsoapCloseConnections();
}

TEST_F(SoapClientPlain, ConnectorPropertiesAndHandlerChecks) {
  ComPtr<ISoapClient> c = make();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 300000;
  // 300000 ms is accepted, so there is no upper limit at this value; 0 is refused because the
  // timeout must be greater than zero.
  EXPECT_EQ(c->put_ConnectorProperty(b("Timeout"), v), S_OK);
  v.lVal = 0;
  EXPECT_EQ(c->put_ConnectorProperty(b("Timeout"), v), E_INVALIDARG);
  EXPECT_EQ(c->put_ConnectorProperty(b("NoSuchProperty"), v), E_INVALIDARG);
  // A foreign dispatch object cannot write headers.
  ComPtr<ISoapClient> other = make();
  // Another SOAP client is an IDispatch but not a header handler of this library, so it is
  // refused; null detaches and succeeds even though nothing was attached.
  EXPECT_EQ(c->putref_HeaderHandler(other.Get()), E_NOINTERFACE);
  EXPECT_EQ(c->putref_HeaderHandler(nullptr), S_OK);
  // Passing an outer unknown asks for aggregation, which the class refuses.
  ComPtr<IUnknown> agg;
  EXPECT_EQ(CoCreateInstance(CLSID_SoapClient30, c.Get(), 7, IID_IUnknown,
                             reinterpret_cast<void**>(agg.ReleaseAndGetAddressOf())),
            CLASS_E_NOAGGREGATION);
}

TEST_F(SoapClientPlain, HttpsVerifiedAgainstTheConfiguredAuthority) {
  // QELSOAP_TEST_TLS_DIR is the directory that holds the test certificate and key; the server
  // started with them serves https.
  const std::string dir = QELSOAP_TEST_TLS_DIR;
  SoapTestServer server(dir + "/test_cert.pem", dir + "/test_key.pem");
  server.addService("wsdl/Svc.wsdl", "Svc", WsdlStyle::kDocumentWrapped, kOps);
  server.setHandler([](const SoapCall& c) {
    return SoapReply{200, "text/xml",
                     makeAnswer(WsdlStyle::kDocumentWrapped, SoapTestServer::ns("Svc"), "echo",
                                c.args.at(0)->c_str()), 0};
  });
  _bstr_t e("");
  _bstr_t url((server.base() + "wsdl/Svc.wsdl").c_str());
  ASSERT_EQ(server.base().rfind("https://", 0), 0u);

  // The overlay becomes the current env, so settings changed through it are what the clients read,
  // with no change to the process environment.
  qel::SettingsOverlay settings(qel::Env::Current());
  qel::ScopedEnv scope(&settings);
  // With QELSOAP_CAINFO unset only the system's trusted authorities apply, and the test
  // certificate is not among them, so the fetch fails as a TLS failure.
  settings.set("QELSOAP_CAINFO", std::nullopt);
  ComPtr<ISoapClient> refused = make();
  EXPECT_EQ(refused->MSSoapInit(url, e, e, e), E_FAIL) << "an unknown authority is refused";
  EXPECT_EQ(initFailure(refused).rfind("TLS failure: ", 0), 0u) << initFailure(refused);

  // A new client is made once the setting names the test certificate as the authority.
  settings.set("QELSOAP_CAINFO", dir + "/test_cert.pem");
  ComPtr<ISoapClient> c = make();
  ASSERT_EQ(c->MSSoapInit(url, e, e, e), S_OK);
  _bstr_t name("echo"), arg("über TLS");
  LPOLESTR n = name;
  DISPID id;
  ASSERT_EQ(c->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
  VARIANT a;
  VariantInit(&a);
  a.vt = VT_BSTR;
  a.bstrVal = arg;
  DISPPARAMS p{&a, nullptr, 1, 0};
  VARIANT r;
  VariantInit(&r);
  EXCEPINFO info{};
  UINT err = static_cast<UINT>(-1);
  // A full call over TLS checks that the endpoint, not only the WSDL fetch, is verified against
  // the same authority.
  EXPECT_EQ(c->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &p, &r, &info, &err), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(utf16ToUtf8(r.bstrVal, SysStringLen(r.bstrVal)), "über TLS");
  VariantClear(&r);
  qelClearExcepInfo(&info);
  qelsoapCloseConnections();
}

// A WSDL may not send the calls somewhere weaker or elsewhere: an https
// WSDL naming an http endpoint would put the host password on the wire in
// clear, and an endpoint on another host is refused unless configured.
TEST_F(SoapClientPlain, EndpointsWeakerOrElsewhereAreRefused) {
  const std::string dir = QELSOAP_TEST_TLS_DIR;
  SoapTestServer tls(dir + "/test_cert.pem", dir + "/test_key.pem");
  SoapTestServer plain;
  // Down.wsdl names plain http with the https server's port, so the refusal can only come from the
  // scheme and not from the host or port.
  const std::string httpsPort = std::to_string(tls.port());
  const std::string httpPort = std::to_string(plain.port());
  const std::string ns = SoapTestServer::ns("Svc");
  auto wsdlNaming = [&](const std::string& endpoint) {
    return qelsoap_testing::makeWsdl(WsdlStyle::kDocumentWrapped, "Svc", ns, endpoint, kOps);
  };
  tls.addDocument("wsdl/Down.wsdl", wsdlNaming("http://127.0.0.1:" + httpsPort + "/services/Svc"));
  tls.addDocument("wsdl/Up.wsdl", wsdlNaming("https://127.0.0.1:" + httpsPort + "/services/Svc"));
  // The https server sends this path on to the plain server over http; the fetch must refuse to
  // follow it.
  tls.addRedirect("wsdl/Moved.wsdl", "http://127.0.0.1:" + httpPort + "/wsdl/Svc.wsdl");
  plain.addDocument("wsdl/Svc.wsdl", wsdlNaming("http://127.0.0.1:" + httpPort + "/services/Svc"));
  plain.addDocument("wsdl/Away.wsdl", wsdlNaming("http://localhost:" + httpPort + "/services/Svc"));
  plain.addDocument("wsdl/File.wsdl", wsdlNaming("file:///etc/passwd"));
  plain.setHandler([&](const SoapCall&) {
    return SoapReply{200, "text/xml", makeAnswer(WsdlStyle::kDocumentWrapped, ns, "logout", ""), 0};
  });

  qel::SettingsOverlay settings(qel::Env::Current());
  qel::ScopedEnv scope(&settings);
  settings.set("QELSOAP_CAINFO", dir + "/test_cert.pem");
  const struct {
    std::string url;
    // A nullopt value clears QELSOAP_ENDPOINT_HOSTS for that row; it is set again before each
    // client is made.
    std::optional<std::string> hosts;  // QELSOAP_ENDPOINT_HOSTS
    std::string failure;               // "" = accepted
  } rows[] = {
      {tls.base() + "wsdl/Down.wsdl", std::nullopt,
       "WSDL endpoint refused: http://127.0.0.1:" + httpsPort + "/services/Svc is plain http, "
       "but the WSDL came over https"},
      {tls.base() + "wsdl/Down.wsdl", std::string("*"), "WSDL endpoint refused: "},
      {tls.base() + "wsdl/Up.wsdl", std::nullopt, ""},
      {tls.base() + "wsdl/Moved.wsdl", std::nullopt, "Protocol refused"},
      {plain.base() + "wsdl/Svc.wsdl", std::nullopt, ""},
      {plain.base() + "wsdl/Away.wsdl", std::nullopt,
       "WSDL endpoint refused: http://localhost:" + httpPort +
           "/services/Svc is on another host than the WSDL (127.0.0.1); list localhost in "
           "QELSOAP_ENDPOINT_HOSTS to allow it"},
      {plain.base() + "wsdl/Away.wsdl", std::string("example.org, LOCALHOST"), ""},
      {plain.base() + "wsdl/Away.wsdl", std::string("*"), ""},
      {plain.base() + "wsdl/Away.wsdl", std::string("localhost.example.org"), "WSDL endpoint refused: "},
      {plain.base() + "wsdl/File.wsdl", std::string("*"),
       "WSDL endpoint refused: file:///etc/passwd is not an http or https URL"},
  };
  _bstr_t e("");
  // Each row uses a new client; accepted rows must leave no recorded cause, refused ones a cause
  // that starts with the expected text.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.url + " hosts=" + r.hosts.value_or("(unset)"));
    // The rows with "*" show that allowing every host still does not allow a weaker scheme or a
    // non-http URL; "localhost.example.org" shows that the list is matched by whole host names,
    // and "LOCALHOST" shows that letter case is ignored.
    settings.set("QELSOAP_ENDPOINT_HOSTS", r.hosts);
    ComPtr<ISoapClient> c = make();
    DebugOutputCapture debug;
    const HRESULT hr = c->MSSoapInit(b(r.url.c_str()), e, e, e);
    if (r.failure.empty()) {
      EXPECT_EQ(hr, S_OK) << initFailure(c);
      EXPECT_EQ(initFailure(c), "(none)");
      continue;
    }
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(initFailure(c).substr(0, r.failure.size()), r.failure) << initFailure(c);
    // The debug line and the diagnostics must carry the same cause text.
    EXPECT_EQ(debug.joined(), "ERROR [MSSoapInit]: " + initFailure(c) + "\n");
    // A refused client sends nothing.
    _bstr_t name("logout");
    LPOLESTR n = name;
    DISPID id;
    // E_UNEXPECTED shows that the refused init left the client uninitialised, so it cannot send
    // anything.
    EXPECT_EQ(c->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_SYSTEM_DEFAULT, &id), E_UNEXPECTED);
  }
  // No row sends a request, so the plain server must never have received a SOAP call.
  EXPECT_TRUE(plain.calls().empty());
  qelsoapCloseConnections();
}

}  // namespace
