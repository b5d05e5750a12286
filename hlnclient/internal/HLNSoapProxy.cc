/*
 * Wraps one SOAP client COM object and an optional header handler that carries a session text, and
 * turns facade calls into IDispatch invocations. createWithHeader builds the client through
 * createClient (create, MSSoapInit on the WSDL, a five-minute timeout), attaches the header
 * handler and only then calls setReady. callString, callLong and callVoid each run checkReady
 * first, pack their HLNArg values into an HLNCallDescriptor and go through invoke. Failures
 * surface as a thrown const char* text; a server fault's text is cut down to what lies between its
 * Description tags.
 */
#include "hlnclient/internal/HLNSoapProxy.h"

#include <climits>
#include <cstring>
#include <string>

#include "hlnclient/internal/hln_message.h"
#include "platform/trace/TaVNtrace.h"

namespace {

constexpr DWORD kClassContext = 7;  // in-process server, in-process handler, local server
// 300000 ms is five minutes; createClient sets it as the client's "Timeout" connector property.
constexpr LONG kCallTimeoutMs = 300000;
// Fault descriptions are cut to this many bytes, terminator included, before the tags are
// searched, so a closing tag past the cut is not found and the whole cut text is thrown.
constexpr size_t kFaultBufferBytes = 512;

// UTF-8 of a BSTR cut to fit a buffer of `bytes` (terminator included),
// never inside a character.
std::string convertToBuffer(BSTR s, size_t bytes) {
  std::string text = utf16ToUtf8(s, SysStringLen(s));
  if (text.size() < bytes) return text;
  // Step back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, which the resize then
  // drops as well; e.g. "aé" (61 C3 A9) with bytes 3 gives cut 2 on A9, then 1 on C3, result "a".
  size_t cut = bytes - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Maps the IDispatch::Invoke failure codes to fixed texts; any other code gives nullptr, which
// invoke does not report.
const char* invokeFailureText(HRESULT hr) {
  switch (hr) {
    case DISP_E_UNKNOWNINTERFACE: return "Unable to invoke SoapClient method: DISP_E_UNKNOWNINTERFACE";
    case DISP_E_MEMBERNOTFOUND: return "Unable to invoke SoapClient method: DISP_E_MEMBERNOTFOUND";
    case DISP_E_PARAMNOTFOUND: return "Unable to invoke SoapClient method: DISP_E_PARAMNOTFOUND";
    case DISP_E_TYPEMISMATCH: return "Unable to invoke SoapClient method: DISP_E_TYPEMISMATCH";
    case DISP_E_NONAMEDARGS: return "Unable to invoke SoapClient method: DISP_E_NONAMEDARGS";
    case DISP_E_BADVARTYPE: return "Unable to invoke SoapClient method: DISP_E_BADVARTYPE";
    case DISP_E_EXCEPTION: return "Unable to invoke SoapClient method: DISP_E_EXCEPTION";
    case DISP_E_OVERFLOW: return "Unable to invoke SoapClient method: DISP_E_OVERFLOW";
    case DISP_E_UNKNOWNLCID: return "Unable to invoke SoapClient method: DISP_E_UNKNOWNLCID";
    case DISP_E_BADPARAMCOUNT: return "Unable to invoke SoapClient method: DISP_E_BADPARAMCOUNT";
    case DISP_E_PARAMNOTOPTIONAL: return "Unable to invoke SoapClient method: DISP_E_PARAMNOTOPTIONAL";
    default: return nullptr;
  }
}

// The fixed text thrown for a failed MSSoapInit cannot say why (a TLS
// failure, a refused endpoint); the trace gets the client's own cause.
void traceInitFailure(ISoapClient* client) noexcept {
  try {
    ComPtr<ISoapClientDiagnostics> diagnostics;
    // The diagnostics interface is optional; a client without it, or without a cause, leaves only
    // the fixed text.
    if (FAILED(client->QueryInterface(IID_ISoapClientDiagnostics,
                                      reinterpret_cast<void**>(diagnostics.ReleaseAndGetAddressOf()))))
      return;
    BSTR cause = nullptr;
    if (FAILED(diagnostics->get_InitFailure(&cause)) || cause == nullptr) return;
    const std::string text = utf16ToUtf8(cause, SysStringLen(cause));
    // The getter hands over the BSTR, so it is freed here once its text has been copied.
    SysFreeString(cause);
    TaVNOutputTrace(1, "QELHLN", "createClient", "MSSoapInit failed: %s", text.c_str());
  } catch (...) {
    // Only a diagnostic: the fixed text is still thrown.
  }
}

}  // namespace

// long can be wider than 32 bits; a value outside the VT_I4 range throws the same text as an
// overflowing Invoke instead of being truncated.
HLNArg HLNArg::Long(long value) {
  if (value < INT32_MIN || value > INT32_MAX)
    throw "Unable to invoke SoapClient method: DISP_E_OVERFLOW";
  HLNArg a;
  VariantInit(&a.v);
  a.v.vt = VT_I4;
  a.v.lVal = static_cast<LONG>(value);
  return a;
}

HLNArg HLNArg::Int(int value) {
  HLNArg a;
  VariantInit(&a.v);
  a.v.vt = VT_INT;
  a.v.intVal = value;
  return a;
}

HLNArg HLNArg::Bool(bool value) {
  HLNArg a;
  VariantInit(&a.v);
  a.v.vt = VT_BOOL;
  a.v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return a;
}

// The _bstr_t must outlive the call; a _bstr_t without string travels as a null BSTR.
HLNArg HLNArg::Str(const _bstr_t& value) {
  HLNArg a;
  VariantInit(&a.v);
  a.v.vt = VT_BSTR;
  a.v.bstrVal = static_cast<BSTR>(value);  // borrowed, neither copied nor freed
  return a;
}

HLNArg HLNArg::Date(double value) {
  HLNArg a;
  VariantInit(&a.v);
  a.v.vt = VT_DATE;
  a.v.date = value;
  return a;
}

// IDispatch::Invoke takes rgvarg in reverse order, so the arguments are stored last first: (a, b,
// c) becomes [c, b, a]. The VARIANTs are copied by value, so string arguments still point at the
// caller's BSTR.
HLNCallDescriptor::HLNCallDescriptor(const char* operation, std::initializer_list<HLNArg> arguments)
    : name(operation), count(static_cast<UINT>(arguments.size())) {
  args.reserve(arguments.size());
  for (auto it = arguments.end(); it != arguments.begin();) args.push_back((--it)->v);
}

HLNSoapProxy::HLNSoapProxy(const char* notReadyMessage)
    : clientCreated(false), handlerCreated(false), ready(false), notReadyMessage_(notReadyMessage) {}

HLNSoapProxy::~HLNSoapProxy() { releaseAll(); }

// Used by the destructor and by createWithHeader's failure path; it leaves the proxy with neither
// client nor handler.
void HLNSoapProxy::releaseAll() {
  if (clientCreated) client.Reset();
  clientCreated = false;
  if (handlerCreated) headerHandler.Reset();
  handlerCreated = false;
  client.Reset();
  headerHandler.Reset();
}

// The handler is attached to the client, so the client must exist first. A handler failure also
// releases the client, so the proxy is never ready with only half its objects.
void HLNSoapProxy::createWithHeader(const CString& wsdlUrl, const CString& headerText) {
  createClient(wsdlUrl);
  try {
    attachHeaderHandler(headerText);
  } catch (...) {
    releaseAll();
    throw;
  }
  setReady();
}

void HLNSoapProxy::createClient(const CString& wsdlUrl) {
  // Drops any previous client and handler and clears ready first, so a failed create leaves an
  // empty proxy that checkReady rejects.
  client.Reset();
  headerHandler.Reset();
  clientCreated = handlerCreated = ready = false;
  try {
    HRESULT hr = CoCreateInstance(CLSID_SoapClient30, nullptr, kClassContext, IID_ISoapClient,
                                  reinterpret_cast<void**>(client.ReleaseAndGetAddressOf()));
    clientCreated = true;
    if (FAILED(hr) || !client) throw "Unable to create SOAPClient object";

    try {
      _bstr_t url(wsdlUrl);
      _bstr_t empty("");
      // Only the WSDL URL is given; the other three MSSoapInit parameters are passed empty.
      if (FAILED(client->MSSoapInit(url, empty, empty, empty))) {
        traceInitFailure(client.Get());
        throw "Unable to initialize SOAPClient object";
      }
    } catch (const char*) {
      // Keeps the specific text; any other exception becomes the generic initialisation text.
      throw;
    } catch (...) {
      throw "Unable to initialize SOAPClient object";
    }

    try {
      _bstr_t name("Timeout");
      VARIANT timeout;
      VariantInit(&timeout);
      timeout.vt = VT_I4;
      timeout.lVal = kCallTimeoutMs;
      HRESULT thr = client->put_ConnectorProperty(name, timeout);
      VariantClear(&timeout);
      if (FAILED(thr)) throw "Unable to change soap timeout";
    } catch (const char*) {
      throw;
    } catch (...) {
      throw "Unable to change soap timeout";
    }
  } catch (...) {
    client.Reset();
    clientCreated = false;
    throw;
  }
}

void HLNSoapProxy::attachHeaderHandler(const CString& headerText) {
  try {
    CLSID clsid;
    _bstr_t progId(kSoapHeaderHandlerProgId);
    // The handler class is looked up by its ProgID on every attach.
    if (CLSIDFromProgID(progId, &clsid) != 0) throw "Unable to get CLSID for SoapHeaderHandler";

    HRESULT hr = CoCreateInstance(clsid, nullptr, kClassContext, IID_IClsHeaderHandler,
                                  reinterpret_cast<void**>(headerHandler.ReleaseAndGetAddressOf()));
    if (hr != 0) {
      switch (hr) {
        case REGDB_E_CLASSNOTREG:
          throw "Unable to create SoapHeaderHandler instance: REGDB_E_CLASSNOTREG";
        case E_NOINTERFACE:
          throw "Unable to create SoapHeaderHandler instance: E_NOINTERFACE";
        case CLASS_E_NOAGGREGATION:
          throw "Unable to create SoapHeaderHandler instance: CLASS_E_NOAGGREGATION";
        default:
          throw "Unable to create SoapHeaderHandler instance: unknown error";
      }
    }
    handlerCreated = true;

    // The string setter is the second method after IDispatch's seven.
    HRESULT setHr = headerHandler->put_HeaderText(_bstr_t(headerText));
    // _com_issue_error raises a _com_error, which the catch-all below turns into "Unknown error".
    if (FAILED(setHr)) _com_issue_error(setHr);

    // The client is given the handler by reference, while the proxy keeps its own pointer to it as
    // well.
    HRESULT attachHr = client->putref_HeaderHandler(headerHandler.Get());
    if (attachHr != 0) {
      if (attachHr == E_NOTIMPL) throw "Unable to set SoapClient HeaderHandler: E_NOTIMPL";
      if (attachHr == E_OUTOFMEMORY) throw "Unable to set SoapClient HeaderHandler: E_OUTOFMEMORY";
      throw "Unable to set SoapClient HeaderHandler: unknown error";
    }
  } catch (const char*) {
    throw;
  } catch (...) {
    throw "Unknown error";
  }
}

// Throws the message given at construction, so each proxy reports its own state text.
void HLNSoapProxy::checkReady() const {
  if (!ready) throw notReadyMessage_;
}

// Resolves the operation name to a DISPID on every call, then invokes it as a method with
// positional arguments only.
void HLNSoapProxy::invoke(HLNCallDescriptor& call, VARIANT* result, bool wantResult) {
  try {
    DISPID id = 0;
    try {
      LPOLESTR name = call.name;
      if (FAILED(client->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id)))
        throw "Unable to get SoapClient method ID";
    } catch (const char*) {
      throw;
    } catch (...) {
      throw "Unable to get SoapClient method ID";
    }

    EXCEPINFO info;
    // Zeroed, so a call that fills no exception info leaves bstrDescription null.
    std::memset(&info, 0, sizeof info);
    UINT argErr = static_cast<UINT>(-1);
    DISPPARAMS params;
    // With no arguments the array pointer is null, as DISPPARAMS allows for a zero count.
    params.rgvarg = call.count ? call.args.data() : nullptr;
    params.rgdispidNamedArgs = nullptr;
    params.cArgs = call.count;
    params.cNamedArgs = 0;
    HRESULT hr;
    try {
      hr = client->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &params,
                          wantResult ? result : nullptr, &info, &argErr);
    } catch (...) {
      throw "Unable to invoke SoapClient method";
    }

    // A description counts as a server fault even when hr succeeded; e.g. "x<Description>No host
    // 3</Description>" makes the call throw "No host 3".
    if (info.bstrDescription) {
      std::string text;
      try {
        text = convertToBuffer(info.bstrDescription, kFaultBufferBytes);
      } catch (...) {
        qelClearExcepInfo(&info);
        throw;
      }
      // The exception info strings are freed on every path before anything is thrown.
      qelClearExcepInfo(&info);
      CString fault = extractFaultDescription(CString(text));
      hln::throwText(fault.str());
    }
    qelClearExcepInfo(&info);
    if (SUCCEEDED(hr)) return;
    if (const char* text = invokeFailureText(hr)) throw text;
    // Other failures are not reported: the result stays empty.
    if (result) VariantClear(result);
  } catch (const char*) {
    // A failed call never hands back a partial result.
    if (result) VariantClear(result);
    throw;
  } catch (...) {
    if (result) VariantClear(result);
    throw "Unknown error";
  }
}

// 13 is the length of "<Description>". The text is returned whole when either tag is missing or
// the text between them is shorter than two characters.
CString HLNSoapProxy::extractFaultDescription(const CString& text) {
  const std::string& s = text.str();
  size_t open = s.find("<Description>");
  if (open == std::string::npos) return text;
  size_t close = s.find("</Description>");
  long long start = static_cast<long long>(open) + 13;
  if (close == std::string::npos) return text;
  long long end = static_cast<long long>(close);
  if (end - 1 > start) return CString(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  return text;
}

// Numeric results come back as decimal text, e.g. a VT_I4 of 42 gives "42".
CString HLNSoapProxy::callString(const char* operation, std::initializer_list<HLNArg> args) {
  checkReady();
  VARIANT result;
  VariantInit(&result);
  HLNCallDescriptor call(operation, args);
  invoke(call, &result, true);
  CString out;
  // Reading bstrVal under another tag would follow a garbage pointer: the
  // string member is read only when the tag says so; numbers give their
  // decimal text, anything else the empty string (as a null BSTR does).
  long long n = 0;
  if (result.vt == VT_BSTR) {
    if (result.bstrVal) out = CString(utf16ToUtf8(result.bstrVal, SysStringLen(result.bstrVal)));
  } else if (variantToInteger(result, LLONG_MIN, LLONG_MAX, &n) == S_OK) {
    out = CString(std::to_string(n));
  }
  VariantClear(&result);
  return out;
}

long HLNSoapProxy::callLong(const char* operation, std::initializer_list<HLNArg> args) {
  checkReady();
  VARIANT result;
  VariantInit(&result);
  HLNCallDescriptor call(operation, args);
  invoke(call, &result, true);
  // A result that holds no whole number reads as 0.
  long long n = 0;
  long out = variantToInteger(result, LONG_MIN, LONG_MAX, &n) == S_OK ? static_cast<long>(n) : 0;
  VariantClear(&result);
  return out;
}

// No result VARIANT is requested, so invoke passes a null result pointer to Invoke.
void HLNSoapProxy::callVoid(const char* operation, std::initializer_list<HLNArg> args) {
  checkReady();
  HLNCallDescriptor call(operation, args);
  invoke(call, nullptr, false);
}
