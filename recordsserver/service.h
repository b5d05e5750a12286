#pragma once
// The records server's request handling, independent of the HTTP layer:
// a SOAP body in, a status and a body out.
#include <chrono>
#include <string>

#include "recordsserver/login_throttle.h"
#include "recordsserver/sessions.h"
#include "recordsserver/store.h"
#include "recordsserver/verified_passwords.h"

namespace hollin {

struct SoapAnswer {
  int status = 200;  // 200, or 500 with a fault
  std::string body;
  std::string operation;  // for the request log; empty when unknown
  std::string faultReason;  // for the request log; empty on success
};

class Service {
 public:
  // `store` and `sessions` must outlive the service. Throws
  // std::runtime_error when the random source gives nothing.
  Service(Store& store, SessionTable& sessions, ThrottleLimits throttle = {})
      : store_(store), sessions_(sessions), throttle_(throttle) {}

  // Handles one SOAP request to `controller`'s service from the address
  // `peer` (failed logins are throttled per address; "" when unknown).
  // Never throws: every failure becomes a fault (soap:Server for internal
  // errors, whose details go to stderr rather than to the caller).
  // Thread-safe.
  SoapAnswer call(const std::string& controller, const std::string& body, const std::string& peer = "");

 private:
  Store& store_;
  SessionTable& sessions_;
  LoginThrottle throttle_;
  VerifiedPasswords passwords_;
};

}  // namespace hollin
