#include "recordsserver/records_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "recordsserver/clock_text.h"
#include "recordsserver/operations.h"
#include "recordsserver/service.h"
#include "recordsserver/sessions.h"
#include "recordsserver/store.h"
#include "recordsserver/wsdl.h"
#include "shared/wire/hollin_wire.h"

namespace hollin {

namespace {

// "ADDR" of an IPv4 or IPv6 socket address; "" for anything else.
std::string addressText(const sockaddr* sa) {
  char text[INET6_ADDRSTRLEN] = "";
  if (sa == nullptr) return "";
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
  } else if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
  }
  return text;
}

int portOf(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  if (sa->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  return 0;
}

// The listening socket, bound before anything is served so that a taken
// port fails the constructor.
int listenOn(const std::string& bind, int port, int& boundPort) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(bind.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1024) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  // Several threads wait on it: one that loses the race must not block.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  boundPort = portOf(reinterpret_cast<sockaddr*>(&local));
  return fd;
}

// One request as it arrives.
struct Exchange {
  enum class Route { kSoap, kWsdl, kServiceGet, kHealth, kNotFound } route = Route::kNotFound;
  std::string controller;
  std::string body;
  bool answered = false;
  bool tooLarge = false;  // the body is being read past, then refused
  size_t skipped = 0;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "text/xml; charset=utf-8";
  std::string allow;  // for 405
  std::string operation;  // for the log
  std::string fault;
};

bool hasWsdlQuery(MHD_Connection* c) {
  bool found = false;
  MHD_get_connection_values(
      c, MHD_GET_ARGUMENT_KIND,
      [](void* cls, MHD_ValueKind, const char* key, const char*) -> MHD_Result {
        // "?wsdl", "?WSDL", "?Wsdl": SOAP tools differ in how they ask.
        if (key != nullptr && strcasecmp(key, "wsdl") == 0) {
          *static_cast<bool*>(cls) = true;
          return MHD_NO;
        }
        return MHD_YES;
      },
      &found);
  return found;
}

}  // namespace

struct RecordsServer::Impl {
  explicit Impl(const ServerOptions& o)
      : options(o), store(o.db, o.sync), sessions(o.sessionIdle), service(store, sessions) {}

  ServerOptions options;
  Store store;
  SessionTable sessions;
  Service service;
  int listenFd = -1;
  int port = 0;

  std::mutex mu;
  std::condition_variable cv;
  bool stopRequested = false;
  std::atomic<bool> serving{false};
  // Requests between their headers and their answer; a stop waits for them.
  std::atomic<int> inFlight{0};
  // Set while a stop waits for them: only then does the last one wake it
  // (otherwise every request would wake the thread in run()).
  std::atomic<bool> draining{false};

  static constexpr char kHealthPath[] = "/health";
  std::string wsdlPrefix = std::string("/") + hollin_wire::kFacadePath;
  std::string servicePrefix = std::string("/") + hollin_wire::kServicesPath;

  // The service base URL: the configured public one, else the address this
  // connection reached (never the Host header, which the client writes).
  std::string baseUrl(MHD_Connection* c) const {
    if (!options.publicUrl.empty()) return options.publicUrl;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    std::string host = options.bind;
    int localPort = port;
    if (info != nullptr && getsockname(info->connect_fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) {
      host = addressText(reinterpret_cast<sockaddr*>(&local));
      localPort = portOf(reinterpret_cast<sockaddr*>(&local));
    }
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(localPort) + "/";
  }

  static std::string peerOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info == nullptr ? std::string() : addressText(info->client_addr);
  }

  void route(Exchange& x, const std::string& url) const {
    const std::string suffix = "EJBService";
    auto controllerIn = [&](const std::string& rest, const std::string& end) -> std::string {
      if (rest.size() <= suffix.size() + end.size() ||
          rest.compare(rest.size() - end.size(), end.size(), end) != 0) {
        return "";
      }
      std::string name = rest.substr(0, rest.size() - end.size());
      if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return "";
      name.resize(name.size() - suffix.size());
      for (const std::string& c : controllerNames()) {
        if (c == name) return c;
      }
      return "";
    };
    if (url == kHealthPath) {
      x.route = Exchange::Route::kHealth;
    } else if (url.compare(0, wsdlPrefix.size(), wsdlPrefix) == 0) {
      x.controller = controllerIn(url.substr(wsdlPrefix.size()), ".wsdl");
      if (!x.controller.empty()) x.route = Exchange::Route::kWsdl;
    } else if (url.compare(0, servicePrefix.size(), servicePrefix) == 0) {
      x.controller = controllerIn(url.substr(servicePrefix.size()), "");
      if (!x.controller.empty()) x.route = Exchange::Route::kSoap;
    }
  }

  // `peer`: the caller's address when already known.
  void answer(MHD_Connection* c, const char* method, const std::string& url, const Reply& r,
              const std::string& peer = std::string()) {
    MHD_Response* res =
        MHD_create_response_from_buffer(r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(res, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
    if (!r.allow.empty()) MHD_add_response_header(res, MHD_HTTP_HEADER_ALLOW, r.allow.c_str());
    MHD_queue_response(c, static_cast<unsigned>(r.status), res);
    MHD_destroy_response(res);
    if (options.logRequests) {
      // Bodies carry passwords: only the method, path, operation and the
      // fault's reason (which never quotes a password) are logged. One
      // write per line, so that lines of several threads never mix.
      std::string line = localDateTimeNow();
      line.reserve(160 + r.fault.size());
      line += ' ';
      line += peer.empty() ? peerOf(c) : peer;
      line += ' ';
      line += method;
      line += ' ';
      line += r.operation.empty() ? url : r.operation;
      line += ' ';
      line += std::to_string(r.status);
      line += ' ';
      line += std::to_string(r.body.size());
      if (!r.fault.empty()) {
        line += " fault: ";
        line += r.fault;
      }
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }

  // How far past the limit a body is read (and dropped) to answer 413.
  size_t skipLimit() const { return options.maxRequestBytes * 4; }

  static Reply plain(int status, const std::string& text) {
    Reply r;
    r.status = status;
    r.body = text;
    r.contentType = "text/plain; charset=utf-8";
    return r;
  }

  MHD_Result onRequest(MHD_Connection* c, const char* url, const char* method, const char* uploadData,
                       size_t* uploadSize, void** state) {
    Exchange* x = static_cast<Exchange*>(*state);
    const std::string path = url ? url : "";
    const bool isPost = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
    const bool isGet = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    if (x == nullptr) {
      // Headers are in.
      x = new Exchange;
      *state = x;
      ++inFlight;
      route(*x, path);
      Reply early;
      bool now = true;
      if (x->route == Exchange::Route::kNotFound) {
        early = plain(404, "not found\n");
      } else if (x->route == Exchange::Route::kHealth) {
        // A POST's body is read and dropped: the answer comes after it.
        if (isGet) {
          early = plain(200, "ok\n");
        } else if (isPost) {
          x->tooLarge = true;
          now = false;
        } else {
          early = plain(405, "GET or POST /health\n");
          early.allow = "GET, HEAD, POST";
        }
      } else if (x->route == Exchange::Route::kWsdl) {
        if (isGet) {
          early.body = buildWsdl(x->controller, baseUrl(c));
          early.operation = "wsdl " + x->controller;
        } else {
          early = plain(405, "GET the WSDL\n");
          early.allow = "GET, HEAD";
        }
      } else if (isGet) {
        if (hasWsdlQuery(c)) {
          early.body = buildWsdl(x->controller, baseUrl(c));
        } else {
          early = plain(405, "POST SOAP requests here; GET ?wsdl for the WSDL\n");
          early.allow = "GET, HEAD, POST";
        }
        early.operation = "wsdl " + x->controller;
      } else if (!isPost) {
        early = plain(405, "POST SOAP requests here; GET ?wsdl for the WSDL\n");
        early.allow = "GET, HEAD, POST";
      } else {
        // A declared length far over the limit is refused before its body
        // is read (and the connection closed); a modest excess is read past
        // and refused at its end, so that the client hears the 413.
        const char* length = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        const unsigned long long declared = length ? std::strtoull(length, nullptr, 10) : 0;
        if (declared > skipLimit()) {
          early = plain(413, "request body too large\n");
        } else {
          x->tooLarge = declared > options.maxRequestBytes;
          now = false;
        }
      }
      if (now) {
        x->answered = true;
        answer(c, method, path, early);
      }
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      // Chunked bodies declare no length: the limit holds as they arrive.
      // Past it nothing is kept; past the skip limit too the connection is
      // closed, as no answer can be queued in the middle of an upload.
      if (!x->tooLarge && x->body.size() + *uploadSize > options.maxRequestBytes) {
        x->tooLarge = true;
        x->skipped = x->body.size();
        std::string().swap(x->body);
      }
      if (x->tooLarge) {
        x->skipped += *uploadSize;
        *uploadSize = 0;
        if (x->skipped > skipLimit()) {
          if (options.logRequests) {
            std::fprintf(stderr, "%s %s %s %s 413 closed: request body over %zu bytes\n", localDateTimeNow().c_str(),
                         peerOf(c).c_str(), method, path.c_str(), options.maxRequestBytes);
          }
          return MHD_NO;
        }
        return MHD_YES;
      }
      x->body.append(uploadData, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    if (x->answered) return MHD_YES;
    x->answered = true;
    if (x->route == Exchange::Route::kHealth) {
      answer(c, method, path, plain(200, "ok\n"));
      return MHD_YES;
    }
    if (x->tooLarge) {
      answer(c, method, path, plain(413, "request body too large\n"));
      return MHD_YES;
    }
    const std::string peer = peerOf(c);
    SoapAnswer a = service.call(x->controller, x->body, peer);
    Reply r;
    r.status = a.status;
    r.body = std::move(a.body);
    r.operation = x->controller + "." + (a.operation.empty() ? "?" : a.operation);
    r.fault = a.faultReason;
    answer(c, method, path, r, peer);
    return MHD_YES;
  }

  void onCompleted(void** state) {
    Exchange* x = static_cast<Exchange*>(*state);
    if (x == nullptr) return;
    delete x;
    *state = nullptr;
    if (--inFlight == 0 && draining) {
      std::lock_guard<std::mutex> lock(mu);
      cv.notify_all();
    }
  }
};

RecordsServer::RecordsServer(const ServerOptions& options) : impl_(new Impl(options)) {
  if (impl_->store.empty()) {
    if (options.seed.empty()) {
      impl_->store.loadSeedText(kDefaultSeed);
    } else {
      impl_->store.loadSeedFile(options.seed);
    }
  }
  if (!options.publicUrl.empty() && options.publicUrl.back() != '/') impl_->options.publicUrl += '/';
  impl_->listenFd = listenOn(options.bind, options.port, impl_->port);
  if (impl_->listenFd < 0) {
    throw std::runtime_error("cannot listen on " + options.bind + ":" + std::to_string(options.port));
  }
}

RecordsServer::~RecordsServer() {
  stop();
  // A server whose run() never started still holds its socket.
  if (impl_->listenFd >= 0) close(impl_->listenFd);
}

int RecordsServer::port() const { return impl_->port; }

bool RecordsServer::run() {
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    if (s.stopRequested || s.listenFd < 0) return s.stopRequested;
  }
  const unsigned threads = static_cast<unsigned>(s.options.threads == 0 ? 1 : s.options.threads);
  MHD_Daemon* daemon = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC | MHD_USE_TURBO, 0, nullptr, nullptr,
      [](void* cls, MHD_Connection* c, const char* url, const char* method, const char*, const char* data,
         size_t* size, void** state) -> MHD_Result {
        return static_cast<Impl*>(cls)->onRequest(c, url, method, data, size, state);
      },
      &s, MHD_OPTION_LISTEN_SOCKET, s.listenFd, MHD_OPTION_THREAD_POOL_SIZE, threads,
      MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(s.options.maxConnections),
      MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(s.options.idleTimeout.count()),
      MHD_OPTION_NOTIFY_COMPLETED,
      static_cast<MHD_RequestCompletedCallback>(
          [](void* cls, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
            static_cast<Impl*>(cls)->onCompleted(state);
          }),
      &s, MHD_OPTION_END);
  if (daemon == nullptr) return false;
  s.listenFd = -1;  // the daemon's now
  s.serving = true;
  {
    std::unique_lock<std::mutex> lock(s.mu);
    s.cv.wait(lock, [&] { return s.stopRequested; });
    // No new connections (closed at once, so that a client is refused
    // rather than left in the backlog); the requests in flight get their
    // answers.
    int fd = MHD_quiesce_daemon(daemon);
    if (fd >= 0) close(fd);
    s.draining = true;
    s.cv.wait_for(lock, std::chrono::seconds(10), [&] { return s.inFlight.load() == 0; });
    lock.unlock();
    MHD_stop_daemon(daemon);
  }
  s.serving = false;
  return true;
}

bool RecordsServer::running() const { return impl_->serving; }

void RecordsServer::stop() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->stopRequested = true;
  impl_->cv.notify_all();
}

}  // namespace hollin
