/*
 * Sends HTTP GET and POST requests through one reused libcurl easy handle, and keeps one transport
 * per thread. get and post both go through perform, which resets the handle's options on each
 * attempt but keeps its connection cache. perform collects the body through onBody, counts header
 * bytes through onHeader, and maps any libcurl failure to a SoapError via kindOf and describe. A
 * failed request is sent again only when it went out on a reused connection and no byte of the
 * answer arrived. threadTransport keeps a thread_local slot tagged with the env generation, so a
 * change of env replaces the transport before its next use.
 */
#include "platform/soap/http_transport.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/soap/soap_error.h"
#include "platform/soap/socket_transport.h"
#include "shared/env/env.h"

namespace qelsoap {
namespace {

// curl_global_init must run before any easy handle exists; call_once means that two threads
// building their first transports at the same time run it a single time.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl write callback whose user pointer is out.body; returning fewer bytes than size*count
// would make libcurl abort the transfer with a write error.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct HeaderState {
  size_t bytes = 0;  // any byte of the answer, so a retry is known to be safe
};

// Header bytes are only counted, never kept; a nonzero count after a failure shows the server had
// begun answering, which rules out the retry.
size_t onHeader(char*, size_t size, size_t count, void* user) {
  static_cast<HeaderState*>(user)->bytes += size * count;
  return size * count;
}

// Every code not listed here, including CURLE_GOT_NOTHING, the send and receive errors and
// CURLE_UNSUPPORTED_PROTOCOL, becomes kConnection.
SoapError::Kind kindOf(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT: return SoapError::Kind::kConnectionRefused;
    case CURLE_OPERATION_TIMEDOUT: return SoapError::Kind::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return SoapError::Kind::kResolve;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED: return SoapError::Kind::kTls;
    default: return SoapError::Kind::kConnection;
  }
}

// Uses libcurl's error buffer when libcurl filled it, and otherwise the generic text for the code.
// The prefix follows kindOf, except for an unsupported protocol; e.g. a timeout with 100 ms gives
// "Timed out after 100 ms: ...", which the tests match by prefix.
std::string describe(CURLcode rc, const char* errbuf, long timeoutMs) {
  std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  if (rc == CURLE_UNSUPPORTED_PROTOCOL)
    return "Protocol refused (http and https only, never a redirect from https to http): " + detail;
  switch (kindOf(rc)) {
    case SoapError::Kind::kConnectionRefused: return "Connection refused: " + detail;
    case SoapError::Kind::kTimeout:
      return "Timed out after " + std::to_string(timeoutMs) + " ms: " + detail;
    case SoapError::Kind::kResolve: return "Unknown host: " + detail;
    case SoapError::Kind::kTls: return "TLS failure: " + detail;
    default: return "Connection failure: " + detail;
  }
}

}  // namespace

// curl_ stays null if curl_easy_init fails; perform then throws kConnection instead of using it.
CurlTransport::CurlTransport() {
  globalInit();
  curl_ = curl_easy_init();
}

CurlTransport::~CurlTransport() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

// Replacing the easy handle drops its whole connection cache, so the next request has to open a
// new connection.
void CurlTransport::closeConnections() {
  curl_easy_cleanup(static_cast<CURL*>(curl_));
  curl_ = curl_easy_init();
}

HttpResponse CurlTransport::get(const std::string& url, long timeoutMs) {
  return perform(url, nullptr, nullptr, timeoutMs);
}

HttpResponse CurlTransport::post(const std::string& url, const std::vector<std::string>& headers,
                                 const std::string& body, long timeoutMs) {
  return perform(url, &headers, &body, timeoutMs);
}

// headers and body are null for a GET, and a non-null body selects POST. The header list is built
// once, outside the retry loop, and ListGuard frees it on every exit, including a throw.
HttpResponse CurlTransport::perform(const std::string& url,
                                    const std::vector<std::string>* headers,
                                    const std::string* body, long timeoutMs) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) throw SoapError(SoapError::Kind::kConnection, "Connection failure: libcurl unavailable");
  // A zero or negative timeout becomes 300000 ms, used both for the whole transfer and for the
  // connect phase.
  if (timeoutMs <= 0) timeoutMs = 300000;

  struct curl_slist* list = nullptr;
  if (headers) {
    for (const auto& h : *headers) list = curl_slist_append(list, h.c_str());
    // Without this, bodies above 1 kB wait for a "100 Continue" round trip.
    list = curl_slist_append(list, "Expect:");
  }
  struct ListGuard {
    curl_slist* l;
    ~ListGuard() { curl_slist_free_all(l); }
  } guard{list};
  // Read once per call from the env that is current now, so a changed setting applies from the
  // next request on.
  const std::optional<std::string> caInfo = qel::Env::Current()->getSetting("QELSOAP_CAINFO");
  // A case-insensitive scheme test; it decides whether redirects may lead to plain http.
  const bool secure = url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;

  // Runs at most twice, because the retry branch continues only from attempt 0.
  for (int attempt = 0;; ++attempt) {
    HttpResponse out;
    HeaderState hs;
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_reset(c);  // keeps the connection cache
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never downgrades an https request to http.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    // Keeps libcurl from using process-wide signals for its timeouts, which several threads could
    // not share.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Without it each small request waits on delayed ACKs (Nagle).
    curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // https: the system's trusted authorities, or the file QELSOAP_CAINFO
    // names (e.g. a records server's own certificate).
    if (caInfo && !caInfo->empty()) curl_easy_setopt(c, CURLOPT_CAINFO, caInfo->c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &hs);
    if (body) {
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      // Custom headers, including the empty Expect:, are set only on POSTs; a GET sends none of
      // them.
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      // Only GETs follow redirects, at most five; a POST returns a 3xx status as its answer.
      curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    }
    // On the retry, the cached connection that just failed is bypassed for a newly opened one.
    if (attempt > 0) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);

    CURLcode rc = curl_easy_perform(c);
    long opened = 0;
    // NUM_CONNECTS counts the connections this transfer opened; 0 means it ran on a cached one,
    // which is how reused is derived below.
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &opened);
    connectionsOpened_ += opened;
    if (rc == CURLE_OK) {
      // Any completed exchange is returned whatever its status; callers judge the status.
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
      char* ct = nullptr;
      curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
      if (ct) out.contentType = ct;
      return out;
    }
    // A kept-alive connection the server had closed fails before any byte
    // of the answer; the request never reached the server, so it is safe
    // to send again, once, on a new connection.
    bool reused = opened == 0;
    bool closedEarly = rc == CURLE_GOT_NOTHING || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR;
    // All five conditions must hold. For example, an idle kept-alive socket the server had closed
    // gives CURLE_GOT_NOTHING with opened 0 and no bytes, and is retried. The same error on a
    // newly opened connection, or after some header bytes, is thrown.
    if (attempt == 0 && reused && closedEarly && hs.bytes == 0 && out.body.empty()) {
      ++retries_;
      continue;
    }
    throw SoapError(kindOf(rc), describe(rc, errbuf, timeoutMs));
  }
}

namespace {

// generation records the env generation under which transport was made.
struct ThreadSlot {
  uint64_t generation = 0;
  std::unique_ptr<HttpTransport> transport;
};

ThreadSlot& threadSlot() {
  thread_local ThreadSlot slot;
  return slot;
}

}  // namespace

HttpTransport& threadTransport() {
  ThreadSlot& slot = threadSlot();
  const uint64_t generation = qel::Env::CurrentGeneration();
  if (!slot.transport || slot.generation != generation) {
    // The old transport goes first, so that its connections never outlive
    // the env it was made for.
    slot.transport.reset();
    std::unique_ptr<HttpTransport> made = qel::Env::Current()->newHttpTransport();
    // An env that supplies no transport falls back to the socket transport's default.
    slot.transport = made ? std::move(made) : newDefaultTransport();
    slot.generation = generation;
  }
  return *slot.transport;
}

// Goes to the slot directly rather than through threadTransport, so it neither creates a transport
// nor compares generations.
void closeThreadConnections() {
  ThreadSlot& slot = threadSlot();
  if (slot.transport) slot.transport->closeConnections();
}

}  // namespace qelsoap
