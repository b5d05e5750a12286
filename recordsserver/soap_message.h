#pragma once
// SOAP 1.1 envelopes of the records server, as fixed in hollin_wire.h:
// reading a document/literal wrapped request, writing a response or a fault.
#include <stdexcept>
#include <string>
#include <vector>

#include "recordsserver/operations.h"

namespace hollin {

// The SOAP 1.1 fault codes the server answers with.
enum class FaultCode {
  kClient,           // the caller's mistake: bad input, unknown id, bad handle
  kServer,           // the server's own failure
  kVersionMismatch,  // not a SOAP 1.1 envelope (a SOAP 1.2 one, say)
  kMustUnderstand,   // a header marked mustUnderstand that the server does not know
};

// A refused call. `clientFault` selects faultcode soap:Client over soap:Server.
class SoapFault : public std::runtime_error {
 public:
  SoapFault(const std::string& reason, bool clientFault = true)
      : std::runtime_error(reason), code_(clientFault ? FaultCode::kClient : FaultCode::kServer) {}
  SoapFault(const std::string& reason, FaultCode code) : std::runtime_error(reason), code_(code) {}
  bool clientFault() const { return code_ == FaultCode::kClient; }
  FaultCode code() const { return code_; }

 private:
  FaultCode code_;
};

struct SoapRequest {
  const Operation* operation = nullptr;
  std::string sessionHandle;  // text of the SessionHandle header; empty when absent
  bool hasSessionHandle = false;
  std::vector<std::string> args;  // wire texts, nil read as ""
};

// Parses `body` as a request to `controller`'s service. Throws SoapFault
// naming the reason: malformed XML (a reference to a character that XML
// does not allow, such as "&#0;", among it), an envelope other than SOAP
// 1.1 (VersionMismatch), a header marked mustUnderstand other than the
// session handle (MustUnderstand), no Body, an operation that the
// controller does not have, a wrong namespace, a missing argument or one
// whose text does not fit its type. A dateTime argument with a zone is
// converted to the server's local time ("YYYY-MM-DDThh:mm:ss").
SoapRequest parseSoapRequest(const std::string& controller, const std::string& body);

// The response envelope for `op` with `result` as the text of <return>
// (no <return> for operations without a result). The text is escaped.
std::string buildSoapResponse(const Operation& op, const std::string& result);

// The fault envelope: faultcode, faultstring = reason and
// <detail><Description>reason</Description></detail>, the Description in
// `detailNamespace` (the service's, as its WSDL declares it) unless empty.
std::string buildSoapFault(const std::string& reason, bool clientFault);
std::string buildSoapFault(const std::string& reason, FaultCode code, const std::string& detailNamespace = "");

// Throws SoapFault ("malformed XML in <what>: ...") when `text` holds a
// character or a character reference that XML 1.0 does not allow: a NUL
// (raw or "&#0;") would otherwise cut the value it is in.
void requireXmlCharacters(const std::string& text, const std::string& what);

// Whether `text` is a dateTime as the wire carries it:
// "YYYY-MM-DDThh:mm:ss", optionally followed by fractional seconds and a zone.
bool isWireDateTime(const std::string& text);

}  // namespace hollin
