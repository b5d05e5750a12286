/*
 * Implements the automation SOAP client and header handler objects and registers their factories.
 * MSSoapInit loads a WSDL model through a process-wide cache and checks every operation's endpoint
 * against the QELSOAP_ENDPOINT_HOSTS setting; only then is model_ set, and until it is,
 * GetIDsOfNames and Invoke return E_UNEXPECTED. Invoke maps a DISPID to an operation and encodes
 * each argument by its XSD type. It adds the header handler's XML, posts the envelope through the
 * thread's transport, and turns a fault, an HTTP error or the decoded result into its return.
 * SoapError and ArgFailure exceptions become HRESULTs at each method's edge.
 */
#include "platform/soap/soap_client.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include "platform/soap/envelope.h"
#include "shared/wire/hollin_wire.h"
#include "platform/soap/http_transport.h"
#include "platform/soap/soap_error.h"
#include "platform/soap/wsdl.h"
#include "shared/env/env.h"
#include "shared/text/text.h"

namespace qelsoap {
namespace {

// 30 s, used until a Timeout connector property is set.
constexpr long kDefaultTimeoutMs = 30000;

// A null BSTR narrows to an empty string, so callers here cannot tell null from empty.
std::string narrow(BSTR s) { return s ? utf16ToUtf8(s, SysStringLen(s)) : std::string(); }

using qel::equalsNoCase;

// ---- WSDL cache, process-wide.
std::mutex gCacheMutex;
// Allocated once and never freed, so the map still exists during static destruction; every access
// must hold gCacheMutex.
std::map<std::string, std::shared_ptr<const WsdlModel>>& cache() {
  static auto* m = new std::map<std::string, std::shared_ptr<const WsdlModel>>;
  return *m;
}

std::shared_ptr<const WsdlModel> loadWsdl(const std::string& url, const std::string& service,
                                          const std::string& port, long timeoutMs) {
  // Keyed by all three parts, so the same WSDL with another service or port is parsed and cached
  // separately.
  std::string key = url + '\n' + service + '\n' + port;
  {
    std::lock_guard<std::mutex> lock(gCacheMutex);
    auto it = cache().find(key);
    // The lock is released before fetching, so two threads that miss at once both parse, and the
    // later store replaces the earlier model.
    if (it != cache().end()) return it->second;
  }
  // parseWsdl calls this for each URL it needs, fetched on the calling thread's transport with the
  // init's timeout. Any status other than 200 fails as kWsdl, and the body is converted to UTF-8
  // from the charset found in the body or its content type.
  auto fetch = [timeoutMs](const std::string& u) {
    HttpResponse r = threadTransport().get(u, timeoutMs);
    if (r.status != 200)
      throw SoapError(SoapError::Kind::kWsdl,
                      "HTTP status " + std::to_string(r.status) + " fetching " + u);
    std::string cs = answerCharset(r.body, r.contentType);
    return toUtf8(r.body, cs);
  };
  auto model = parseWsdl(url, fetch, service, port);
  std::lock_guard<std::mutex> lock(gCacheMutex);
  cache()[key] = model;
  return model;
}

// ---- Header handler.

// What the client asks a header handler of this library for.
struct ISoapHeaderWriter : IUnknown {
  // Appends the header element(s) for one request to *xml.
  virtual HRESULT writeHeaderXml(std::string* xml) = 0;
};

}  // namespace
}  // namespace qelsoap

// Gives ISoapHeaderWriter the interface id that putref_HeaderHandler queries for, to recognise
// this library's handlers.
QEL_DECLARE_INTERFACE(qelsoap::ISoapHeaderWriter, IUnknown, 0x5E7A0C32, 0x4B2D, 0x4F6A, 0x9C, 0x1E,
                      0x3D, 0x52, 0x8B, 0x6F, 0x20, 0x42);

namespace qelsoap {
namespace {

// Holds one text set through HeaderText and writes it, XML-escaped, as the header element of each
// request. Its dispatch methods expose no names.
class HeaderHandler : public ComObject<IClsHeaderHandler, ISoapHeaderWriter> {
 public:
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  HRESULT get_HeaderText(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    // Before any put, the getter returns S_OK with a null BSTR; after a put, even of a null BSTR,
    // it returns a string, empty in that case.
    if (!hasText_) return S_OK;
    std::u16string u = utf8ToUtf16(text_);
    *text = SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT put_HeaderText(BSTR text) override {
    try {
      text_ = narrow(text);
      hasText_ = true;
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // Appends rather than assigns. The element is written even when no text was ever set, and its
  // content is then empty.
  HRESULT writeHeaderXml(std::string* xml) override {
    if (!xml) return E_POINTER;
    try {
      *xml += "<h:";
      *xml += hollin_wire::kHeaderElement;
      *xml += " xmlns:h=\"";
      *xml += hollin_wire::kHeaderNamespace;
      *xml += "\">" + xmlEscape(text_) + "</h:";
      *xml += hollin_wire::kHeaderElement;
      *xml += ">";
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  std::string text_;
  bool hasText_ = false;
};

// ---- Argument and result conversion.

struct ArgFailure {
  // The HRESULT Invoke returns, after setting argErr to the failing argument's slot.
  HRESULT hr;
};

// The integer an argument holds, within [lo, hi]; refused as the
// conversion says.
long long integerArg(const VARIANT& v, long long lo = LLONG_MIN, long long hi = LLONG_MAX) {
  long long n = 0;
  HRESULT hr = variantToInteger(v, lo, hi, &n);
  if (FAILED(hr)) throw ArgFailure{hr};
  return n;
}

// Follows one level of a by-reference VARIANT. An empty or null argument, and a null BSTR for
// string types, give nullopt; anything else gives the lexical XSD form, or throws ArgFailure.
ArgText encodeArg(const VARIANT& in, XsdType type) {
  const VARIANT* vp = &in;
  if (vp->vt == (VT_BYREF | VT_VARIANT)) {
    if (!vp->pvarVal) throw ArgFailure{DISP_E_TYPEMISMATCH};
    vp = vp->pvarVal;
  }
  const VARIANT& v = *vp;
  if (v.vt == VT_EMPTY || v.vt == VT_NULL) return std::nullopt;
  switch (type) {
    case XsdType::kInt:
    case XsdType::kLong:
    case XsdType::kShort:
    case XsdType::kByte: {
      // Bounds depend on the type; e.g. 300 for xsd:byte lies outside [-128, 127] and is refused
      // with whatever failure variantToInteger reports. kLong uses the full long long range.
      long long lo = type == XsdType::kInt ? INT_MIN : type == XsdType::kShort ? SHRT_MIN
                   : type == XsdType::kByte ? SCHAR_MIN : LLONG_MIN;
      long long hi = type == XsdType::kInt ? INT_MAX : type == XsdType::kShort ? SHRT_MAX
                   : type == XsdType::kByte ? SCHAR_MAX : LLONG_MAX;
      return std::to_string(integerArg(v, lo, hi));
    }
    case XsdType::kBoolean: {
      // Only the exact strings true, false, 1 and 0 are accepted, so "True" is a type mismatch.
      // Other types go through integer conversion, where any nonzero value means true.
      if (v.vt == VT_BSTR) {
        std::string s = narrow(v.bstrVal);
        if (s == "true" || s == "1") return std::string("true");
        if (s == "false" || s == "0") return std::string("false");
        throw ArgFailure{DISP_E_TYPEMISMATCH};
      }
      return std::string(integerArg(v) ? "true" : "false");
    }
    case XsdType::kDateTime: {
      if (v.vt == VT_BSTR) return narrow(v.bstrVal);  // already lexical
      if (v.vt != VT_DATE && v.vt != VT_R8) throw ArgFailure{DISP_E_TYPEMISMATCH};
      std::string out;
      if (!oleDateToXsd(v.date, &out)) throw ArgFailure{DISP_E_OVERFLOW};
      return out;
    }
    case XsdType::kDouble: {
      double d;
      if (v.vt == VT_R8 || v.vt == VT_DATE) d = v.dblVal;
      else if (v.vt == VT_R4) d = v.fltVal;
      else d = static_cast<double>(integerArg(v));
      char buf[40];
      // %.17g keeps enough digits to round-trip any double; e.g. 0.1 becomes 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return std::string(buf);
    }
    case XsdType::kString:
    case XsdType::kOther: {
      if (v.vt == VT_BSTR) {
        if (!v.bstrVal) return std::nullopt;  // a null BSTR travels as nil
        return narrow(v.bstrVal);
      }
      if (v.vt == VT_BOOL) return std::string(v.boolVal ? "true" : "false");
      // A double keeps its digits; before the integer conversion, which
      // would round it.
      if (v.vt == VT_R8) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v.dblVal);
        return std::string(buf);
      }
      return std::to_string(integerArg(v));
    }
  }
  // Reached only for an XsdType value none of the cases above covers.
  throw ArgFailure{DISP_E_TYPEMISMATCH};
}

// Does nothing when the caller passed no EXCEPINFO; otherwise it sets the source and description
// and E_FAIL as scode, which Invoke pairs with DISP_E_EXCEPTION.
void setException(EXCEPINFO* info, const std::string& source, const std::string& text) {
  if (!info) return;
  qelClearExcepInfo(info);
  std::u16string s = utf8ToUtf16(source), d = utf8ToUtf16(text);
  info->bstrSource = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  info->bstrDescription = SysAllocStringLen(d.data(), static_cast<UINT>(d.size()));
  info->scode = E_FAIL;
}

// Each client object holds its own model, Timeout, EndPointURL override and header writer.
class SoapClient : public ComObject<ISoapClient, ISoapClientDiagnostics> {
 public:
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }

  // A DISPID is an operation's index plus one, so 0 and negative ids never name an operation. Only
  // the first name is resolved; any further names would be named arguments, so they are marked
  // unknown and the call returns DISP_E_UNKNOWNNAME.
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!model_) return E_UNEXPECTED;
    if (count == 0) return E_INVALIDARG;
    try {
      std::string name = names[0] ? utf16ToUtf8(std::u16string_view(names[0])) : std::string();
      ids[0] = DISPID_UNKNOWN;
      const auto& ops = model_->operations;
      for (size_t i = 0; i < ops.size() && ids[0] == DISPID_UNKNOWN; ++i)
        if (ops[i].name == name) ids[0] = static_cast<DISPID>(i + 1);
      // Automation names ignore case; an exact match wins.
      for (size_t i = 0; i < ops.size() && ids[0] == DISPID_UNKNOWN; ++i)
        if (equalsNoCase(ops[i].name, name.c_str())) ids[0] = static_cast<DISPID>(i + 1);
      for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;  // no named arguments
      return ids[0] == DISPID_UNKNOWN || count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // Serves only method calls through IID_NULL on a loaded model.
  HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* info, UINT* argErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (!model_) return E_UNEXPECTED;
    if (id < 1 || static_cast<size_t>(id) > model_->operations.size() ||
        !(flags & DISPATCH_METHOD))
      return DISP_E_MEMBERNOTFOUND;
    const WsdlOperation& op = model_->operations[static_cast<size_t>(id - 1)];
    UINT argc = params ? params->cArgs : 0;
    if (params && params->cNamedArgs) return DISP_E_NONAMEDARGS;
    // Every WSDL input must be passed by position; none is optional.
    if (argc != op.inputs.size()) return DISP_E_BADPARAMCOUNT;
    if (argc && !params->rgvarg) return E_POINTER;
    try {
      std::vector<ArgText> args;
      args.reserve(argc);
      for (UINT i = 0; i < argc; ++i) {
        // With three arguments, op.inputs[0] pairs with rgvarg[2]. On a failure argErr reports the
        // rgvarg index, the numbering automation uses.
        UINT slot = argc - 1 - i;  // rgvarg holds the last argument first
        try {
          args.push_back(encodeArg(params->rgvarg[slot], op.inputs[i].type));
        } catch (const ArgFailure& f) {
          if (argErr) *argErr = slot;
          return f.hr;
        }
      }
      std::string header;
      if (writer_) {
        HRESULT hr = writer_->writeHeaderXml(&header);
        if (FAILED(hr)) return hr;
      }
      std::string body = buildEnvelope(op, args, header);
      // A non-empty EndPointURL property takes the place of the WSDL endpoint for every operation.
      std::string endpoint = endpoint_.empty() ? op.endpoint : endpoint_;
      HttpResponse r = threadTransport().post(
          endpoint,
          {"Content-Type: text/xml; charset=utf-8", "SOAPAction: \"" + op.soapAction + "\""},
          body, timeoutMs_);
      // The body is parsed before the status is judged, so a SOAP fault sent with an error status,
      // e.g. 500, still reaches the caller as its fault text. An unparsable body reports the HTTP
      // status instead, unless the status was 2xx, where the parse error stands.
      SoapAnswer a;
      try {
        a = parseAnswer(op, r.body, r.contentType);
      } catch (const SoapError& e) {
        if (r.status >= 200 && r.status < 300) throw;
        throw SoapError(SoapError::Kind::kHttp, "HTTP status " + std::to_string(r.status) +
                                                    " from " + endpoint);
      }
      if (a.fault) {
        setException(info, op.name, a.faultText);
        return DISP_E_EXCEPTION;
      }
      // A parsed answer without a fault is still an HTTP error when its status is outside 2xx.
      if (r.status < 200 || r.status >= 300)
        throw SoapError(SoapError::Kind::kHttp,
                        "HTTP status " + std::to_string(r.status) + " from " + endpoint);
      // result is null when the caller discards the return value, and then nothing is decoded.
      if (result) {
        VariantClear(result);
        return decodeResult(op, a, result, info);
      }
      return S_OK;
    } catch (const SoapError& e) {
      setException(info, op.name, e.what());
      return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  // The fourth argument is ignored. A failed init keeps any model from an earlier successful one
  // and records the reason for get_InitFailure.
  HRESULT MSSoapInit(BSTR wsdlUrl, BSTR service, BSTR port, BSTR) override {
    try {
      initFailure_.reset();
      std::string url = narrow(wsdlUrl);
      if (url.empty()) return E_INVALIDARG;
      std::shared_ptr<const WsdlModel> model = loadWsdl(url, narrow(service), narrow(port), timeoutMs_);
      // Checked on every init, cached WSDL or not: the setting may change.
      const std::string hosts =
          qel::Env::Current()->getSetting("QELSOAP_ENDPOINT_HOSTS").value_or("");
      for (const WsdlOperation& op : model->operations) {
        // One refused endpoint fails the whole init and leaves model_ unchanged.
        std::string refusal = endpointRefusal(url, op.endpoint, hosts);
        if (!refusal.empty()) throw SoapError(SoapError::Kind::kWsdl, refusal);
      }
      model_ = std::move(model);
      return S_OK;
    } catch (const SoapError& e) {
      // The HRESULT cannot say why; the debugger output and the diagnostics can.
      initFailure_ = e.what();
      OutputDebugStringA(("ERROR [MSSoapInit]: " + std::string(e.what()) + "\n").c_str());
      return E_FAIL;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_FAIL;
    }
  }

  HRESULT get_InitFailure(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!initFailure_) return S_OK;
    try {
      std::u16string u = utf8ToUtf16(*initFailure_);
      *text = SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
      return *text ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // Timeout must convert to an integer in [1, LONG_MAX], and EndPointURL must be a BSTR; an empty
  // one brings back the WSDL endpoints. Any other name is E_INVALIDARG.
  HRESULT put_ConnectorProperty(BSTR name, VARIANT value) override {
    try {
      std::string n = narrow(name);
      if (equalsNoCase(n, "Timeout")) {
        long long ms;
        if (variantToInteger(value, 1, LONG_MAX, &ms) != S_OK) return E_INVALIDARG;
        timeoutMs_ = static_cast<long>(ms);
        return S_OK;
      }
      if (equalsNoCase(n, "EndPointURL")) {
        if (value.vt != VT_BSTR) return E_INVALIDARG;
        endpoint_ = narrow(value.bstrVal);
        return S_OK;
      }
      return E_INVALIDARG;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_INVALIDARG;
    }
  }

  // Only handlers that implement ISoapHeaderWriter are accepted, and null detaches the current
  // handler.
  HRESULT putref_HeaderHandler(IDispatch* handler) override {
    if (!handler) {
      writer_ = nullptr;
      return S_OK;
    }
    ComPtr<ISoapHeaderWriter> w;
    HRESULT hr = handler->QueryInterface(QEL_IIDOF(ISoapHeaderWriter),
                                         reinterpret_cast<void**>(w.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return E_NOINTERFACE;
    writer_ = w;
    return S_OK;
  }

 private:
  // Converts the answer's text by the operation's output type. An absent result leaves VT_EMPTY,
  // and integer types of every width come back as VT_I4. strtoll skips leading spaces and the loop
  // below skips trailing ones, so " 42 " gives 42, while "4.2" or 3000000000 fail.
  HRESULT decodeResult(const WsdlOperation& op, const SoapAnswer& a, VARIANT* out, EXCEPINFO* info) {
    if (!a.present) return S_OK;  // stays VT_EMPTY
    switch (op.outputType) {
      case XsdType::kInt:
      case XsdType::kLong:
      case XsdType::kShort:
      case XsdType::kByte: {
        out->vt = VT_I4;
        out->lVal = 0;
        // A nil integer result is VT_I4 0.
        if (a.nil) return S_OK;
        char* end = nullptr;
        errno = 0;
        long long n = std::strtoll(a.result.c_str(), &end, 10);
        while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
        if (a.result.empty() || *end || errno == ERANGE || n < INT_MIN || n > INT_MAX) {
          out->vt = VT_EMPTY;
          setException(info, op.name, "Result of " + op.name + " is not a 32-bit integer: " +
                                          a.result.substr(0, 64));
          return DISP_E_EXCEPTION;
        }
        out->lVal = static_cast<LONG>(n);
        return S_OK;
      }
      case XsdType::kBoolean:
        out->vt = VT_BOOL;
        // Booleans ignore nil and treat only true or 1 as true; anything else, the empty string
        // included, is false.
        out->boolVal = (a.result == "true" || a.result == "1") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      default: {
        out->vt = VT_BSTR;
        out->bstrVal = nullptr;
        if (a.nil) return S_OK;  // a nil string is a null BSTR
        std::u16string u = utf8ToUtf16(a.result);
        out->bstrVal = SysAllocStringLen(u.data(), static_cast<UINT>(u.size()));
        if (!out->bstrVal) {
          out->vt = VT_EMPTY;
          return E_OUTOFMEMORY;
        }
        return S_OK;
      }
    }
  }

  std::shared_ptr<const WsdlModel> model_;
  std::optional<std::string> initFailure_;
  long timeoutMs_ = kDefaultTimeoutMs;
  std::string endpoint_;
  ComPtr<ISoapHeaderWriter> writer_;
};

}  // namespace
}  // namespace qelsoap

// call_once lets this run both from the load-time initializer and from explicit calls while
// registering each class a single time.
extern "C" HRESULT qelsoapRegister() {
  static std::once_flag once;
  std::call_once(once, [] {
    QelRegisterClass(CLSID_SoapClient30, nullptr, qelFactoryFor<qelsoap::SoapClient>());
    QelRegisterClass(CLSID_SoapHeaderHandler, kSoapHeaderHandlerProgId,
                     qelFactoryFor<qelsoap::HeaderHandler>());
  });
  return S_OK;
}

// Drops every cached model; clients already initialized keep their own shared_ptr to theirs.
extern "C" void qelsoapFlushWsdlCache() {
  std::lock_guard<std::mutex> lock(qelsoap::gCacheMutex);
  qelsoap::cache().clear();
}

// Affects only the calling thread's transport.
extern "C" void qelsoapCloseConnections() { qelsoap::closeThreadConnections(); }
