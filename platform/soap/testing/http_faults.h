#pragma once
// HttpFaultEnv: an environment wrapper whose HTTP transports count every
// request and can make the n-th one fail, so that a test tries every n of a
// sequence of SOAP calls.
//
//   qelsoap_testing::HttpFaultEnv env(qel::Env::Current(), HttpFault::failing(5));
//   qel::ScopedEnv scope(&env);
//   ... calls through the SOAP client ...
//   EXPECT_TRUE(env.fired());
//
// The SOAP client takes its thread's transport from the current env and makes
// a new one when the env changes (qelsoap::threadTransport), so only requests
// made while this env is current pass through it. Every transport it makes
// forwards to one made by the wrapped env, or to the default transport when
// that gives none.
//
// Threading: counting is thread-safe; the count covers every thread.
// The transports keep the counters alive, so they may outlive the env.
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shared/env/env.h"

namespace qelsoap_testing {

// What the n-th request gets instead of the server's answer.
struct HttpFault {
  long nth = 0;      // 1-based; 0: no request fails (counting only)
  long status = 0;   // not 0: this HTTP status with `body`, nothing sent
  std::string body;  // the answer's body for a status fault (text/plain)
  // For status 0: the text of the transport failure thrown
  // (qelsoap::SoapError of kind kConnection), as the libcurl transport does.
  std::string text = "Connection failure: injected";

  // The n-th request fails in the transport.
  static HttpFault failing(long nth) {
    HttpFault f;
    f.nth = nth;
    return f;
  }
  // The n-th request is answered with `status` and `body` by the transport.
  static HttpFault answering(long nth, long status, std::string body) {
    HttpFault f;
    f.nth = nth;
    f.status = status;
    f.body = std::move(body);
    return f;
  }
};

// One request as the transports saw it.
struct HttpRequestSeen {
  bool post = false;
  std::string url;
};

class HttpFaultEnv : public qel::EnvWrapper {
 public:
  // REQUIRES: target non-null and alive for this object's lifetime.
  explicit HttpFaultEnv(qel::Env* target, HttpFault fault = {});

  std::unique_ptr<qel::HttpTransport> newHttpTransport() override;

  // Requests made so far through this env's transports, the failed one
  // included, in order.
  std::vector<HttpRequestSeen> requests() const;
  size_t requestCount() const;
  // Whether the n-th request came and was failed.
  bool fired() const;

  // The counters, shared with the transports (defined in the .cc).
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qelsoap_testing
