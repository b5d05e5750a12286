#pragma once
// The SOAP client's default transport. A POST to a plain http:// address goes
// over a kept-alive socket of its own: libcurl's work per request was most of
// a SOAP call's time in the client. Everything else (GET, https, an address
// with user information, a proxy named by http_proxy, all_proxy or ALL_PROXY)
// goes through a CurlTransport it keeps, so that TLS, redirects and proxies
// behave as they always did.

#include <memory>
#include <string>
#include <vector>

#include "platform/soap/http_transport.h"

namespace qelsoap {

// Of its own POSTs: HTTP/1.1 with Content-Length, answers framed by
// Content-Length, chunked coding or the connection's end; "100 Continue" and
// other 1xx answers skipped; "Connection: close" and HTTP/1.0 honoured. The
// whole request, connect included, ends at timeoutMs. A reused connection
// that fails before any byte of the answer arrived is retried once on a fresh
// one. Header lines must not hold a line break; "Name:" with no value adds
// nothing (as libcurl, where it removes a header of its own). Host and
// Content-Length are the transport's.
// Not thread-safe: use one object per thread.
class SocketTransport : public HttpTransport {
 public:
  SocketTransport();
  ~SocketTransport() override;
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  HttpResponse get(const std::string& url, long timeoutMs) override;
  HttpResponse post(const std::string& url, const std::vector<std::string>& headers,
                    const std::string& body, long timeoutMs) override;
  void closeConnections() override;

  // Connections opened so far, its own and libcurl's.
  long connectionsOpened() const;
  // Requests retried on a fresh connection after a reused one had closed.
  long retries() const;

 private:
  struct Connection;
  CurlTransport& curl();

  std::unique_ptr<Connection> conn_;
  std::unique_ptr<CurlTransport> curl_;  // made on first use
  std::string in_;                       // answer bytes, kept for their capacity
  long opened_ = 0;
  long retries_ = 0;
};

// The transport a thread gets when its environment makes none.
std::unique_ptr<HttpTransport> newDefaultTransport();

}  // namespace qelsoap
