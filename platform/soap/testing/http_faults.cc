/*
 * Wraps every HTTP transport the env hands out in a FaultTransport that logs each GET and POST
 * into one shared State. On the request whose 1-based count equals the fault's nth, the transport
 * answers by itself without calling the wrapped transport. The env and all its transports hold the
 * same State through shared pointers, and its mutex guards the log, so the query methods see
 * requests from every thread.
 */
#include "platform/soap/testing/http_faults.h"

#include <mutex>
#include <utility>

#include "platform/soap/http_transport.h"
#include "platform/soap/soap_error.h"
#include "platform/soap/socket_transport.h"

namespace qelsoap_testing {

// Shared by the env and each transport it made; fault is fixed at construction, while seen grows
// under mutex by one entry per request.
struct HttpFaultEnv::State {
  explicit State(HttpFault f) : fault(std::move(f)) {}
  const HttpFault fault;
  mutable std::mutex mutex;
  std::vector<HttpRequestSeen> seen;
};

namespace {

class FaultTransport : public qel::HttpTransport {
 public:
  FaultTransport(std::shared_ptr<HttpFaultEnv::State> state,
                 std::unique_ptr<qel::HttpTransport> inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  qel::HttpResponse get(const std::string& url, long timeoutMs) override {
    if (failThis(false, url)) return injected();
    return inner_->get(url, timeoutMs);
  }
  qel::HttpResponse post(const std::string& url, const std::vector<std::string>& headers,
                         const std::string& body, long timeoutMs) override {
    if (failThis(true, url)) return injected();
    return inner_->post(url, headers, body, timeoutMs);
  }
  void closeConnections() override { inner_->closeConnections(); }

 private:
  // Records the request; true when it is the one to fail.
  bool failThis(bool post, const std::string& url) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->seen.push_back({post, url});
    // Exactly one request fails. With nth 3, the third call sees size 3 and fails, and the fourth
    // sees 4 and goes to the inner transport. The request is logged before the check, so the
    // failed one is counted too.
    return state_->fault.nth > 0 && static_cast<long>(state_->seen.size()) == state_->fault.nth;
  }
  qel::HttpResponse injected() const {
    const HttpFault& f = state_->fault;
    // Status 0 means a transport failure, raised as a connection SoapError. Any other status
    // yields a made-up text/plain response, and the inner transport is not called.
    if (f.status == 0) throw qelsoap::SoapError(qelsoap::SoapError::Kind::kConnection, f.text);
    qel::HttpResponse r;
    r.status = f.status;
    r.contentType = "text/plain";
    r.body = f.body;
    return r;
  }

  std::shared_ptr<HttpFaultEnv::State> state_;
  std::unique_ptr<qel::HttpTransport> inner_;
};

}  // namespace

HttpFaultEnv::HttpFaultEnv(qel::Env* target, HttpFault fault)
    : EnvWrapper(target), state_(std::make_shared<State>(std::move(fault))) {}

std::unique_ptr<qel::HttpTransport> HttpFaultEnv::newHttpTransport() {
  std::unique_ptr<qel::HttpTransport> inner = EnvWrapper::newHttpTransport();
  // When the wrapped env offers no transport, the default one is used, so requests still reach a
  // server.
  if (!inner) inner = qelsoap::newDefaultTransport();
  return std::make_unique<FaultTransport>(state_, std::move(inner));
}

std::vector<HttpRequestSeen> HttpFaultEnv::requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->seen;
}

size_t HttpFaultEnv::requestCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->seen.size();
}

bool HttpFaultEnv::fired() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Using >= rather than == keeps this true after later requests have gone past the failed one.
  return state_->fault.nth > 0 && static_cast<long>(state_->seen.size()) >= state_->fault.nth;
}

}  // namespace qelsoap_testing
