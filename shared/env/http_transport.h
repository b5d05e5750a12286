#pragma once
// The HTTP client interface the SOAP client sends through. The libcurl
// implementation lives in platform/soap; tests put counting or failing
// transports in its place through Env::newHttpTransport.
#include <string>
#include <vector>

namespace qel {

struct HttpResponse {
  long status = 0;
  std::string contentType;  // as sent, may be empty
  std::string body;
};

// Not thread-safe: one object serves one thread.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // GET url (redirects followed). Throws (qelsoap::SoapError for the libcurl
  // transport) when no HTTP answer came back: refused, timeout, resolve, TLS;
  // any status is an answer.
  virtual HttpResponse get(const std::string& url, long timeoutMs) = 0;
  // POST body with the given extra header lines ("Name: value"). Failure as get().
  virtual HttpResponse post(const std::string& url, const std::vector<std::string>& headers,
                            const std::string& body, long timeoutMs) = 0;
  // Closes kept-alive connections; the next request opens a new one.
  virtual void closeConnections() {}
};

}  // namespace qel
