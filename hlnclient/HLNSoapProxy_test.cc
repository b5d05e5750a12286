// The proxies' shared machinery, through a fake SOAP client.
#include "hlnclient/internal/HLNSoapProxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "hlnclient/internal/HLNproxies.h"
#include "hlnclient/internal/hln_message.h"
#include "hlnclient/testing/fake_soap_client.h"

namespace {

using hln_testing::FakeSoap;
using hln_testing::Reply;

// Each test runs with COM initialised on its thread for its whole lifetime. It has its own
// FakeSoap, whose recorded clients, scripted replies and failure switches the tests set and read.
class ProxyTest : public ::testing::Test {
 protected:
  ProxyTest() { CoInitialize(nullptr); }
  ~ProxyTest() override { CoUninitialize(); }

  // Runs f and returns the text it threw ("" when it returned).
  template <class F>
  static std::string thrown(F&& f) {
    try {
      f();
    } catch (const char* text) {
      // Only const char* throws are caught; any other exception type escapes and fails the test.
      return text;
    }
    return "";
  }

  FakeSoap fake;
};

// The using-declaration makes extractFaultDescription public in Exposed, so the table can call it
// without a proxy.
struct Exposed : HLNSoapProxy {
  using HLNSoapProxy::extractFaultDescription;
};

TEST(ExtractFaultDescription, Table) {
  // The text between the first opening tag and the closing tag after it is returned only when it
  // has at least two characters. Otherwise the whole input comes back unchanged.
  struct Case { const char* in; const char* out; const char* why; } cases[] = {
      {"before <Description>several words here</Description> after", "several words here",
       "text around the element is dropped"},
      {"no element at all", "no element at all", "no <Description>: whole text"},
      {"x<Description>a</Description>y", "x<Description>a</Description>y", "one character: whole"},
      {"<Description>ab</Description>", "ab", "two characters are enough"},
      {"<Description></Description>", "<Description></Description>", "empty: whole"},
      {"<Description>open only", "<Description>open only", "closing tag missing"},
      {"</Description>x<Description>abc", "</Description>x<Description>abc",
       "closing tag before the opening one"},
      {"r\n<Description>first</Description><Description>second</Description>", "first",
       "first element wins"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Exposed::extractFaultDescription(CString(c.in)).str(), c.out) << c.why;
}

TEST_F(ProxyTest, CreationInitialisesWithUrlAndThreeEmptyStringsAndSetsTimeout) {
  HLNLoginManager lm(CString("http://h/x/LoginManagerEJBService.wsdl"));
  ASSERT_EQ(fake.clients.size(), 1u);
  EXPECT_EQ(fake.clients[0].wsdl, "http://h/x/LoginManagerEJBService.wsdl");
  // The client's initialisation gets three empty extra arguments after the WSDL URL.
  EXPECT_THAT(fake.clients[0].initExtras, ::testing::ElementsAre("", "", ""));
  ASSERT_EQ(fake.clients[0].properties.size(), 1u);
  EXPECT_EQ(fake.clients[0].properties[0].first, "Timeout");
  EXPECT_EQ(fake.clients[0].properties[0].second.vt, VT_I4);
  // Timeout is the only property set, as a 32-bit integer of 300000.
  EXPECT_EQ(fake.clients[0].properties[0].second.lVal, 300000);
  EXPECT_FALSE(fake.clients[0].headerText) << "the login manager has no header handler";
}

TEST_F(ProxyTest, CreationStepFailuresThrowTheirTextAndReleaseTheClient) {
  struct Case { HRESULT FakeSoap::*step; const char* text; } cases[] = {
      {&FakeSoap::createHr, "Unable to create SOAPClient object"},
      {&FakeSoap::initHr, "Unable to initialize SOAPClient object"},
      {&FakeSoap::timeoutHr, "Unable to change soap timeout"},
      {&FakeSoap::attachHr, "Unable to set SoapClient HeaderHandler: unknown error"},
  };
  for (const auto& c : cases) {
    // Every step is reset to success first, so each case fails exactly one step. A live-client
    // count of 0 shows the partly built client is released on every failure path.
    fake.createHr = fake.initHr = fake.timeoutHr = fake.attachHr = S_OK;
    fake.*(c.step) = E_FAIL;
    EXPECT_EQ(thrown([] { HLNToolsController t(CString("http://h/T.wsdl"), CString("k")); }), c.text);
    EXPECT_EQ(fake.liveClients(), 0) << c.text;
  }
}

TEST_F(ProxyTest, HeaderHandlerAttachResultTable) {
  // Only E_NOTIMPL and E_OUTOFMEMORY are named in the attach message. Any other result, S_FALSE
  // included, reads "unknown error", and only S_OK lets construction finish.
  struct Case { HRESULT hr; const char* text; } cases[] = {
      {E_NOTIMPL, "Unable to set SoapClient HeaderHandler: E_NOTIMPL"},
      {E_OUTOFMEMORY, "Unable to set SoapClient HeaderHandler: E_OUTOFMEMORY"},
      {E_FAIL, "Unable to set SoapClient HeaderHandler: unknown error"},
      {S_FALSE, "Unable to set SoapClient HeaderHandler: unknown error"},
      {S_OK, ""},
  };
  for (const auto& c : cases) {
    fake.attachHr = c.hr;
    EXPECT_EQ(thrown([] { HLNUserController u(CString("http://h/U.wsdl"), CString("k")); }), c.text)
        << std::hex << c.hr;
  }
}

TEST_F(ProxyTest, HeaderTextReachesTheRealHandlerAttachedToTheClient) {
  // Non-ASCII text checks that the header text reaches the handler unchanged through the string
  // conversions.
  HLNConfigurationController cfg(CString("http://h/C.wsdl"), CString("handle-Grüße-7"));
  ASSERT_EQ(fake.clients.size(), 1u);
  EXPECT_EQ(fake.clients[0].headerText, std::optional<std::string>("handle-Grüße-7"));
}

// A header handler whose creation or setter is scripted.
struct ScriptedHandler : ComObject<IClsHeaderHandler> {
  // Static, so the instance the factory creates, which the test cannot reach, follows the value
  // the test sets.
  static HRESULT setterHr;
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT get_HeaderText(BSTR*) override { return E_NOTIMPL; }
  // The setter returns whatever setterHr holds at the time of the call.
  HRESULT put_HeaderText(BSTR) override { return setterHr; }
};
HRESULT ScriptedHandler::setterHr = S_OK;

TEST_F(ProxyTest, HeaderHandlerCreationTable) {
  // Three creation failures are named. E_OUTOFMEMORY falls back to "unknown error" here, unlike in
  // the attach table, where it is named.
  struct Case { HRESULT hr; const char* text; } cases[] = {
      {REGDB_E_CLASSNOTREG, "Unable to create SoapHeaderHandler instance: REGDB_E_CLASSNOTREG"},
      {E_NOINTERFACE, "Unable to create SoapHeaderHandler instance: E_NOINTERFACE"},
      {CLASS_E_NOAGGREGATION, "Unable to create SoapHeaderHandler instance: CLASS_E_NOAGGREGATION"},
      {E_FAIL, "Unable to create SoapHeaderHandler instance: unknown error"},
      {E_OUTOFMEMORY, "Unable to create SoapHeaderHandler instance: unknown error"},
  };
  for (const auto& c : cases) {
    HRESULT hr = c.hr;
    // The override hands back a null interface with the scripted HRESULT; as a loop-body local it
    // is destroyed at the end of each pass.
    ScopedClassOverride handler(kSoapHeaderHandlerProgId, [hr](IUnknown*, REFIID, void** ppv) {
      *ppv = nullptr;
      return hr;
    });
    EXPECT_EQ(thrown([] { HLNDefinitionController d(CString("http://h/D.wsdl"), CString("k")); }),
              c.text);
    EXPECT_EQ(fake.liveClients(), 0) << "client released after a failed construction";
  }
}

TEST_F(ProxyTest, FailingStringSetterBecomesUnknownError) {
  // A failing put_HeaderText is not reported by its HRESULT but as the bare "Unknown error" text.
  ScriptedHandler::setterHr = E_OUTOFMEMORY;
  ScopedClassOverride handler(kSoapHeaderHandlerProgId, qelFactoryFor<ScriptedHandler>());
  EXPECT_EQ(thrown([] { HLNToolsController t(CString("http://h/T.wsdl"), CString("k")); }),
            "Unknown error");
  // setterHr is static and outlives this test, so it is restored; the same factory then lets
  // construction succeed.
  ScriptedHandler::setterHr = S_OK;
  EXPECT_EQ(thrown([] { HLNToolsController t(CString("http://h/T.wsdl"), CString("k")); }), "");
}

TEST_F(ProxyTest, UnregisteredHeaderHandlerFailsControllersButNotTheLoginManager) {
  // With an empty ComFactory under the ProgID, controllers are expected to fail at the CLSID
  // lookup. The login manager, which has no header handler, still builds and calls.
  ScopedClassOverride gone(kSoapHeaderHandlerProgId, ComFactory());
  EXPECT_EQ(thrown([] { HLNClientController c(CString("http://h/C.wsdl"), CString("k")); }),
            "Unable to get CLSID for SoapHeaderHandler");
  EXPECT_EQ(thrown([] {
              HLNLoginManager lm(CString("http://h/L.wsdl"));
              lm.getEngineVersion();
            }),
            "");
}

TEST_F(ProxyTest, InvokeHresultTable) {
  // Eleven DISP_E codes are reported by name. The remaining codes, general failures and S_FALSE
  // throw nothing and leave a default or the replied result.
  struct Case { HRESULT hr; const char* text; } cases[] = {
      {DISP_E_UNKNOWNINTERFACE, "Unable to invoke SoapClient method: DISP_E_UNKNOWNINTERFACE"},
      {DISP_E_MEMBERNOTFOUND, "Unable to invoke SoapClient method: DISP_E_MEMBERNOTFOUND"},
      {DISP_E_PARAMNOTFOUND, "Unable to invoke SoapClient method: DISP_E_PARAMNOTFOUND"},
      {DISP_E_TYPEMISMATCH, "Unable to invoke SoapClient method: DISP_E_TYPEMISMATCH"},
      {DISP_E_NONAMEDARGS, "Unable to invoke SoapClient method: DISP_E_NONAMEDARGS"},
      {DISP_E_BADVARTYPE, "Unable to invoke SoapClient method: DISP_E_BADVARTYPE"},
      {DISP_E_EXCEPTION, "Unable to invoke SoapClient method: DISP_E_EXCEPTION"},
      {DISP_E_OVERFLOW, "Unable to invoke SoapClient method: DISP_E_OVERFLOW"},
      {DISP_E_UNKNOWNLCID, "Unable to invoke SoapClient method: DISP_E_UNKNOWNLCID"},
      {DISP_E_BADPARAMCOUNT, "Unable to invoke SoapClient method: DISP_E_BADPARAMCOUNT"},
      {DISP_E_PARAMNOTOPTIONAL, "Unable to invoke SoapClient method: DISP_E_PARAMNOTOPTIONAL"},
      // Not reported: the result stays empty.
      {static_cast<HRESULT>(0x80020002), ""},
      {DISP_E_UNKNOWNNAME, ""},
      {DISP_E_BADINDEX, ""},
      {DISP_E_ARRAYISLOCKED, ""},
      {E_FAIL, ""},
      {E_OUTOFMEMORY, ""},
      {S_FALSE, ""},
  };
  HLNUserController user(CString("http://h/U.wsdl"), CString("k"));
  HLNConfigurationController cfg(CString("http://h/C.wsdl"), CString("k"));
  for (const auto& c : cases) {
    Reply r;
    r.hr = c.hr;
    r.kind = Reply::kLong;
    r.number = 42;
    // The same HRESULT is scripted once with a long reply for getuserid and once with a string
    // reply for getHostList, so both result kinds are checked.
    fake.replies["getuserid"] = r;
    r.kind = Reply::kString;
    r.text = "text";
    fake.replies["getHostList"] = r;
    long id = -1;
    CString hosts("unset");
    EXPECT_EQ(thrown([&] { id = user.getuserid(); }), c.text) << std::hex << c.hr;
    EXPECT_EQ(thrown([&] { hosts = cfg.getHostList(); }), c.text) << std::hex << c.hr;
    if (!*c.text) {
      // For unreported codes, S_FALSE still yields the reply (42 and "text"). A failure yields 0
      // and an empty string, replacing the -1 and "unset" set above.
      bool success = c.hr >= 0;
      EXPECT_EQ(id, success ? 42 : 0) << std::hex << c.hr;
      EXPECT_EQ(hosts.str(), success ? "text" : "") << std::hex << c.hr;
    }
  }
}

TEST_F(ProxyTest, FaultDescriptionWinsWhateverTheHresult) {
  HLNConfigurationController cfg(CString("http://h/C.wsdl"), CString("k"));
  // A <Description> in the reply's description is thrown whatever the HRESULT, even S_OK.
  for (HRESULT hr : {S_OK, DISP_E_EXCEPTION, E_FAIL, DISP_E_BADPARAMCOUNT}) {
    Reply r;
    r.hr = hr;
    r.description = "Server said\n<Description>No host with id 9</Description>";
    fake.replies["getHostByID"] = r;
    EXPECT_EQ(thrown([&] { cfg.getHostByID(9); }), "No host with id 9") << std::hex << hr;
  }
}

TEST_F(ProxyTest, LongFaultDescriptionIsCutToTheBufferAtACharacterBoundary) {
  HLNConfigurationController cfg(CString("http://h/C.wsdl"), CString("k"));
  Reply r;
  r.hr = DISP_E_EXCEPTION;
  // 300 two-byte characters make 600 bytes. A 511-byte cut would end after the first byte of the
  // 256th character, so 510 bytes, 255 whole characters, are expected.
  std::string big;
  while (big.size() < 600) big += "ü";  // two bytes each
  r.description = big;  // byte 511 is the second byte of a character
  fake.replies["getHostList"] = r;
  std::string text = thrown([&] { cfg.getHostList(); });
  EXPECT_EQ(text.size(), 510u) << "511 bytes would split a character";
  EXPECT_EQ(text, r.description->substr(0, 510));
}

TEST_F(ProxyTest, ThrownFaultTextsStayValidAndAreShared) {
  HLNConfigurationController cfg(CString("http://h/C.wsdl"), CString("k"));
  Reply r;
  r.hr = DISP_E_EXCEPTION;
  // first and again are compared as pointers: the same fault text thrown twice, with another in
  // between, is expected at the same still-readable address.
  const char* first = nullptr;
  const char* again = nullptr;
  r.description = "fault one";
  fake.replies["getHostList"] = r;
  try { cfg.getHostList(); } catch (const char* t) { first = t; }
  r.description = "fault two";
  fake.replies["getHostList"] = r;
  try { cfg.getHostList(); } catch (const char*) {}
  r.description = "fault one";
  fake.replies["getHostList"] = r;
  try { cfg.getHostList(); } catch (const char* t) { again = t; }
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "fault one");
  EXPECT_EQ(first, again);
}

TEST(HlnMessage, RingKeepsTheLastDistinctTextsAndReusesTheOldestSlot) {
  // Capacity 3: after "first", "second" and "third", keeping "fourth" reuses the slot of "first".
  // So d equals a and a now reads "fourth", while b and c are unchanged.
  hln::RecentTexts ring(3);
  const char* a = ring.keep("first");
  EXPECT_STREQ(a, "first");
  EXPECT_EQ(ring.keep("first"), a) << "equal texts share one copy";
  const char* b = ring.keep("second");
  const char* c = ring.keep("third");
  EXPECT_EQ(ring.size(), 3u);
  const char* d = ring.keep("fourth");
  EXPECT_STREQ(d, "fourth") << "a new text is never replaced by a fixed one";
  EXPECT_EQ(d, a) << "the oldest slot is reused";
  EXPECT_EQ(ring.size(), 3u) << "memory stays at the capacity";
  EXPECT_STREQ(b, "second") << "the texts kept after it are untouched";
  EXPECT_STREQ(c, "third");
  EXPECT_EQ(ring.keep("second"), b);
  // Only the text of the re-kept "first" is checked, not which slot it lands in.
  EXPECT_STREQ(ring.keep("first"), "first") << "an evicted text is kept again";
}

// Regression: after 65,536 distinct fault texts every new fault came back as
// the generic DISP_E_EXCEPTION text, and none was ever freed.
TEST(HlnMessage, EveryNewFaultKeepsItsTextAndRecentPointersStayValid) {
  // Slot i % kRecentTexts holds the pointer last written there, so after the loop the array holds
  // the last kRecentTexts results. 70000 texts run past the 65,536 of the regression note.
  const char* recent[hln::kRecentTexts] = {};
  for (int i = 0; i < 70000; ++i) {
    const std::string text = "fault " + std::to_string(i);
    const char* kept = hln::internText(text);
    ASSERT_STREQ(kept, text.c_str()) << i;
    recent[i % hln::kRecentTexts] = kept;
  }
  // The last 64 are all still readable, unchanged.
  for (int i = 70000 - static_cast<int>(hln::kRecentTexts); i < 70000; ++i)
    EXPECT_STREQ(recent[i % hln::kRecentTexts], ("fault " + std::to_string(i)).c_str());
}

TEST(HlnMessage, ThreadsKeepTheirOwnTexts) {
  // The other thread's 1000 new texts must leave this thread's pointer intact.
  const char* mine = hln::internText("main thread's fault");
  std::thread other([] {
    for (int i = 0; i < 1000; ++i) hln::internText("other " + std::to_string(i));
  });
  other.join();
  EXPECT_STREQ(mine, "main thread's fault") << "another thread's faults evict nothing here";
}

TEST_F(ProxyTest, LookupAndInvokeFailures) {
  HLNConfigurationController cfg(CString("http://h/C.wsdl"), CString("k"));
  // A failing method-ID lookup and an exception thrown inside it give the same message; each
  // switch is cleared before the next case.
  fake.idsHr = DISP_E_UNKNOWNNAME;
  EXPECT_EQ(thrown([&] { cfg.getHostList(); }), "Unable to get SoapClient method ID");
  fake.idsHr = S_OK;
  fake.throwInIds = true;
  EXPECT_EQ(thrown([&] { cfg.getHostList(); }), "Unable to get SoapClient method ID");
  fake.throwInIds = false;
  Reply r;
  r.throwInInvoke = true;
  fake.replies["getHostList"] = r;
  EXPECT_EQ(thrown([&] { cfg.getHostList(); }), "Unable to invoke SoapClient method");
  // With no scripted reply left, a call after the thrown failures still succeeds.
  fake.replies.clear();
  EXPECT_EQ(thrown([&] { cfg.getHostList(); }), "") << "the proxy stays usable";
}

TEST_F(ProxyTest, ResultConversion) {
  HLNConfigurationController cfg(CString("http://h/C.wsdl"), CString("k"));
  Reply r;
  r.kind = Reply::kNullString;
  fake.replies["getHostList"] = r;
  EXPECT_EQ(cfg.getHostList().str(), "") << "a null string member gives an empty string";
  r.kind = Reply::kString;
  r.text = "Grüße – 東京";
  fake.replies["getHostList"] = r;
  EXPECT_EQ(cfg.getHostList().str(), "Grüße – 東京");
  r.kind = Reply::kLong;
  r.number = 77;
  fake.replies["getHostList"] = r;
  // A long reply under a string operation is turned into its decimal digits, not read as a string
  // pointer.
  EXPECT_EQ(cfg.getHostList().str(), "77") << "a number under a string operation is not a pointer";
}

// A long operation reads its result through the one VARIANT-to-integer
// conversion. Regression: digits that arrived as a string read as 0.
TEST_F(ProxyTest, LongResultTable) {
  HLNUserController user(CString("http://h/U.wsdl"), CString("k"));
  // A string reply of plain digits converts. A trailing space, letters, an empty or null string
  // and no value all give 0. Long replies keep the full 32-bit range, including its minimum.
  struct Row { Reply::Kind kind; const char* text; LONG number; long expected; } rows[] = {
      {Reply::kLong, "", -77, -77},
      {Reply::kLong, "", 2147483647, 2147483647L},
      {Reply::kLong, "", -2147483647 - 1, -2147483648L},
      {Reply::kString, "42", 0, 42},
      {Reply::kString, "2147483647", 0, 2147483647L},
      {Reply::kString, "12 ", 0, 0},
      {Reply::kString, "12abc", 0, 0},
      {Reply::kString, "", 0, 0},
      {Reply::kNullString, "", 0, 0},
      {Reply::kNone, "", 0, 0},
  };
  for (const Row& row : rows) {
    Reply r;
    r.kind = row.kind;
    r.text = row.text;
    r.number = row.number;
    fake.replies["getuserid"] = r;
    EXPECT_EQ(user.getuserid(), row.expected) << "\"" << row.text << "\" kind " << row.kind;
  }
}

TEST_F(ProxyTest, LongOutsideThirtyTwoBitsIsRefusedBeforeAnyCall) {
  if (sizeof(long) <= 4) GTEST_SKIP() << "long is 32 bits here";
  HLNConfigurationController cfg(CString("http://h/C.wsdl"), CString("k"));
  // 0x100000000 is just past 32 bits. It is expected to fail as DISP_E_OVERFLOW with no call
  // recorded by the fake.
  EXPECT_EQ(thrown([&] { cfg.getHostByID(0x100000000L); }),
            "Unable to invoke SoapClient method: DISP_E_OVERFLOW");
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
