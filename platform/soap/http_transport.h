#pragma once
// HTTP/1.1 transport of the SOAP client, over libcurl, and the calling
// thread's transport that every SOAP client on the thread sends through.

#include <memory>
#include <string>
#include <vector>

#include "shared/env/http_transport.h"

namespace qelsoap {

// The transport interface is the environment seam's (shared/env).
using HttpResponse = qel::HttpResponse;
using HttpTransport = qel::HttpTransport;

// libcurl transport with one easy handle, so keep-alive connections are
// reused between requests. https peers are verified against the system's
// authorities, or against the PEM file named by the setting QELSOAP_CAINFO
// (read from the current environment at each request) when set and not
// empty. TCP_NODELAY is on; only http and https are allowed; a reused
// connection that closed before any byte of the answer arrived is retried
// once on a fresh connection.
// Not thread-safe: use one object per thread.
class CurlTransport : public HttpTransport {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  HttpResponse get(const std::string& url, long timeoutMs) override;
  HttpResponse post(const std::string& url, const std::vector<std::string>& headers,
                    const std::string& body, long timeoutMs) override;

  // Closes every kept-alive connection (the next request opens a new one).
  void closeConnections() override;

  // Connections opened so far (a reused connection adds nothing).
  long connectionsOpened() const { return connectionsOpened_; }
  // Requests retried on a fresh connection after a reused one had closed.
  long retries() const { return retries_; }

 private:
  HttpResponse perform(const std::string& url, const std::vector<std::string>* headers,
                       const std::string* body, long timeoutMs);
  void* curl_;
  long connectionsOpened_ = 0;
  long retries_ = 0;
};

// The calling thread's transport. Made on first use from the current
// environment (qel::Env::Current()->newHttpTransport(); newDefaultTransport()
// of socket_transport.h when that gives null), and made anew when the current env has changed since
// (qel::Env::CurrentGeneration), so that a test's transport serves only the
// requests made while its env is current. Destroyed at thread exit. Every
// SOAP client on a thread shares it, and so its connections.
HttpTransport& threadTransport();

// Closes the kept-alive connections of the calling thread's transport, if it
// has one; never makes one.
void closeThreadConnections();

}  // namespace qelsoap
