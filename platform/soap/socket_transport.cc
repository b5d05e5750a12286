#include "platform/soap/socket_transport.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/soap/soap_error.h"
#include "shared/env/env.h"
#include "shared/text/text.h"

namespace qelsoap {
namespace {

using Kind = SoapError::Kind;

// An answer's status line and headers together; more is a broken server.
constexpr size_t kMaxHead = 64 * 1024;

struct Target {
  std::string host;       // brackets of an IPv6 address removed
  std::string port;       // digits
  std::string authority;  // as written, for the Host header
  std::string path;       // "/" at least, query kept, fragment dropped
};

bool printable(const std::string& s) {
  return std::none_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7f;
  });
}

// The parts of a plain http:// address served here; anything unusual is
// left to libcurl.
std::optional<Target> plainTarget(const std::string& url) {
  const size_t start = 7;
  if (!qel::equalsNoCase(std::string_view(url).substr(0, start), "http://")) return std::nullopt;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string::npos) end = url.size();
  Target t;
  t.authority = url.substr(start, end - start);
  if (t.authority.empty() || t.authority.find('@') != std::string::npos) return std::nullopt;
  std::string port;
  if (t.authority[0] == '[') {
    const size_t close = t.authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    t.host = t.authority.substr(1, close - 1);
    if (close + 1 < t.authority.size()) {
      if (t.authority[close + 1] != ':') return std::nullopt;
      port = t.authority.substr(close + 2);
    }
  } else {
    const size_t colon = t.authority.find(':');
    t.host = t.authority.substr(0, colon);
    if (colon != std::string::npos) port = t.authority.substr(colon + 1);
  }
  if (port.empty()) port = "80";
  if (t.host.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long number = std::stol(port);
  if (number < 1 || number > 65535) return std::nullopt;
  t.port = std::to_string(number);
  const size_t fragment = url.find('#', end);
  t.path = url.substr(end, fragment == std::string::npos ? std::string::npos : fragment - end);
  if (t.path.empty() || t.path[0] == '?') t.path.insert(0, "/");
  if (!printable(t.authority) || !printable(t.path)) return std::nullopt;
  return t;
}

// libcurl reads these itself; a request they apply to goes through it.
bool proxyConfigured() {
  qel::Env* env = qel::Env::Current();
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
    const std::optional<std::string> value = env->getSetting(name);
    if (value && !value->empty()) return true;
  }
  return false;
}

SoapError broken(const std::string& what) { return SoapError(Kind::kConnection, "Connection failure: " + what); }

// poll() waits in real time, so the deadline is kept on the real clock.
class Deadline {
 public:
  explicit Deadline(long ms)
      : ms_(ms), end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
  // Waits until fd is ready for `events`; false once the time is up.
  bool wait(int fd, short events) const {
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, events, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return true;  // the next read or write says what is wrong
    }
  }
  std::chrono::steady_clock::time_point end() const { return end_; }
  SoapError timedOut(const std::string& what) const {
    return SoapError(Kind::kTimeout, "Timed out after " + std::to_string(ms_) + " ms: " + what);
  }

 private:
  long ms_;
  std::chrono::steady_clock::time_point end_;
};

// The addresses of t's host. A name is resolved on a thread of its own, so
// that the request's deadline holds while a slow name server keeps the
// resolver waiting (its own timeouts are far longer); a thread given up on
// frees its answer itself.
addrinfo* resolve(const Target& t, const Deadline& deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
  addrinfo* found = nullptr;
  qel::Env* env = qel::Env::Current();
  if (env->resolveAddress(t.host.c_str(), t.port.c_str(), &hints, &found) == 0) return found;  // an address

  struct Job {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false, abandoned = false;
    int rc = 0;
    addrinfo* found = nullptr;
  };
  auto job = std::make_shared<Job>();
  std::thread([job, env, host = t.host, port = t.port] {
    addrinfo named{};
    named.ai_family = AF_UNSPEC;
    named.ai_socktype = SOCK_STREAM;
    named.ai_flags = AI_NUMERICSERV;
    addrinfo* answer = nullptr;
    const int rc = env->resolveAddress(host.c_str(), port.c_str(), &named, &answer);
    std::lock_guard<std::mutex> lock(job->mu);
    if (job->abandoned) {
      if (rc == 0) ::freeaddrinfo(answer);
      return;
    }
    job->rc = rc;
    job->found = rc == 0 ? answer : nullptr;
    job->done = true;
    job->cv.notify_one();
  }).detach();
  std::unique_lock<std::mutex> lock(job->mu);
  if (!job->cv.wait_until(lock, deadline.end(), [&] { return job->done; })) {
    job->abandoned = true;
    throw deadline.timedOut("Resolving timed out for " + t.host);
  }
  if (job->rc != 0) throw SoapError(Kind::kResolve, "Unknown host: Could not resolve host: " + t.host);
  return job->found;
}

int openConnection(const Target& t, const Deadline& deadline) {
  addrinfo* found = resolve(t, deadline);
  struct Release {
    addrinfo* list;
    ~Release() { ::freeaddrinfo(list); }
  } release{found};

  const std::string where = "Failed to connect to " + t.host + " port " + t.port;
  int error = 0;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const int one = 1;
    // Without it each small request waits on delayed ACKs (Nagle).
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (result != 0 && errno == EINPROGRESS) {
      if (!deadline.wait(fd, POLLOUT)) {
        ::close(fd);
        throw deadline.timedOut(where);
      }
      int soError = 0;
      socklen_t len = sizeof soError;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      result = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (result == 0) return fd;
    error = errno;
    ::close(fd);
  }
  if (error == ECONNREFUSED) throw SoapError(Kind::kConnectionRefused, "Connection refused: " + where + ": Connection refused");
  if (error == ETIMEDOUT) throw deadline.timedOut(where);
  throw broken(where + ": " + std::strerror(error));
}

std::string requestHead(const Target& t, const std::vector<std::string>& headers, size_t bodySize) {
  std::string head;
  head.reserve(160 + t.path.size() + t.authority.size());
  head.append("POST ").append(t.path).append(" HTTP/1.1\r\nHost: ").append(t.authority).append("\r\nAccept: */*\r\n");
  for (const std::string& line : headers) {
    if (line.find_first_of("\r\n") != std::string::npos)
      throw broken("a header line holds a line break: " + line.substr(0, line.find_first_of("\r\n")));
    const size_t colon = line.find(':');
    if (colon != std::string::npos && line.find_first_not_of(" \t", colon + 1) == std::string::npos) continue;
    head.append(line).append("\r\n");
  }
  head.append("Content-Length: ").append(std::to_string(bodySize)).append("\r\n\r\n");
  return head;
}

void sendAll(int fd, const std::string& head, const std::string& body, const Deadline& deadline) {
  size_t sent = 0;
  const size_t total = head.size() + body.size();
  while (sent < total) {
    iovec parts[2];
    int count = 0;
    if (sent < head.size()) parts[count++] = {const_cast<char*>(head.data()) + sent, head.size() - sent};
    const size_t bodySent = sent > head.size() ? sent - head.size() : 0;
    if (bodySent < body.size()) parts[count++] = {const_cast<char*>(body.data()) + bodySent, body.size() - bodySent};
    msghdr m{};
    m.msg_iov = parts;
    m.msg_iovlen = static_cast<size_t>(count);
    const ssize_t n = ::sendmsg(fd, &m, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!deadline.wait(fd, POLLOUT)) throw deadline.timedOut("sending the request");
    } else {
      throw broken(std::string("Send failure: ") + std::strerror(errno));
    }
  }
}

using qel::equalsNoCase;

// Without the spaces and tabs around it (a header value, a list item).
std::string_view trimmed(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool hasToken(std::string_view list, const char* token) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    if (equalsNoCase(trimmed(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The answer on one connection, read from `in` and more received into it.
class AnswerReader {
 public:
  AnswerReader(int fd, std::string& in, const Deadline& deadline) : fd_(fd), in_(in), deadline_(deadline) {}

  // Any byte of the answer arrived (so sending again is not safe).
  bool started() const { return !in_.empty(); }
  // The connection may carry the next request.
  bool keepAlive() const { return keep_; }

  HttpResponse read() {
    HttpResponse r;
    bool chunked = false;
    bool hasLength = false;
    size_t length = 0;
    do {
      const size_t headStart = at_;
      const std::string_view status = line(headStart, "the answer ended before its status line");
      if (status.size() < 12 || status.compare(0, 7, "HTTP/1.") != 0 || !digit(status[7]) || status[8] != ' ' ||
          !digit(status[9]) || !digit(status[10]) || !digit(status[11]))
        throw broken("not an HTTP/1 answer: " + std::string(status.substr(0, 40)));
      const bool http10 = status[7] == '0';
      r.status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
      keep_ = !http10;
      chunked = false;
      hasLength = false;
      r.contentType.clear();
      for (;;) {
        const std::string_view h = line(headStart, "the answer ended inside its headers");
        if (h.empty()) break;
        const size_t colon = h.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = h.substr(0, colon);
        const std::string_view value = trimmed(h.substr(colon + 1));
        if (equalsNoCase(name, "Content-Type")) {
          r.contentType.assign(value);
        } else if (equalsNoCase(name, "Content-Length")) {
          const size_t n = number(value, 10, "Content-Length");
          if (hasLength && length != n) throw broken("two different Content-Length headers");
          hasLength = true;
          length = n;
        } else if (equalsNoCase(name, "Transfer-Encoding")) {
          const size_t comma = value.rfind(',');
          chunked = equalsNoCase(trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1)), "chunked");
          if (!chunked) throw broken("unsupported Transfer-Encoding: " + std::string(value));
        } else if (equalsNoCase(name, "Connection")) {
          if (hasToken(value, "close")) keep_ = false;
          else if (http10 && hasToken(value, "keep-alive")) keep_ = true;
        }
      }
      if (r.status == 101) throw broken("the server switched protocols");
    } while (r.status >= 100 && r.status < 200);  // interim answers ("100 Continue") come before the real one

    if (r.status == 204 || r.status == 304) {
      // no body
    } else if (chunked) {
      for (;;) {
        const std::string_view sizeLine = line(at_, "the answer ended inside a chunk's size");
        const size_t size = number(trimmed(sizeLine.substr(0, sizeLine.find(';'))), 16, "chunk size");
        if (size == 0) break;
        need(size, "the answer ended inside a chunk");
        r.body.append(in_, at_, size);
        at_ += size;
        if (!line(at_, "the answer ended after a chunk").empty()) throw broken("a chunk longer than its size");
      }
      while (!line(at_, "the answer ended inside its trailer").empty()) {
      }
    } else if (hasLength) {
      need(length, "the answer ended before its Content-Length");
      r.body.assign(in_, at_, length);
      at_ += length;
    } else {
      while (receive()) {
      }
      r.body.assign(in_, at_, std::string::npos);
      at_ = in_.size();
      keep_ = false;  // the end of the connection was the end of the answer
    }
    if (at_ != in_.size()) keep_ = false;  // bytes nobody asked for: do not read them as the next answer
    return r;
  }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // Whole number of `base` digits, nothing else.
  static size_t number(std::string_view text, int base, const char* what) {
    if (text.empty() || text.size() > 15) throw broken(std::string("bad ") + what + ": " + std::string(text));
    size_t n = 0;
    for (char c : text) {
      int v = digit(c) ? c - '0' : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                 : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (v < 0) throw broken(std::string("bad ") + what + ": " + std::string(text));
      n = n * static_cast<size_t>(base) + static_cast<size_t>(v);
    }
    return n;
  }

  // More bytes into in_; false at the connection's end.
  bool receive() {
    // The answer cannot be there the moment the request left: waiting
    // first saves a read that would only say so.
    if (in_.empty() && !deadline_.wait(fd_, POLLIN)) throw deadline_.timedOut("waiting for the answer");
    char buf[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        in_.append(buf, static_cast<size_t>(n));
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!deadline_.wait(fd_, POLLIN)) throw deadline_.timedOut("waiting for the answer");
        continue;
      }
      throw broken(std::string("Recv failure: ") + std::strerror(errno));
    }
  }

  void need(size_t bytes, const char* ended) {
    while (in_.size() - at_ < bytes) {
      if (!receive()) throw broken(ended);
    }
  }

  // The next line from at_ without its end ("\r\n" or "\n"); valid until
  // the next receive. A head longer than kMaxHead from headStart is broken.
  std::string_view line(size_t headStart, const char* ended) {
    size_t nl;
    while ((nl = in_.find('\n', at_)) == std::string::npos) {
      if (in_.size() - headStart > kMaxHead) throw broken("answer headers longer than 65536 bytes");
      if (!receive()) throw broken(in_.empty() ? "Empty reply from server" : ended);
    }
    if (nl - headStart > kMaxHead) throw broken("answer headers longer than 65536 bytes");
    std::string_view l(in_.data() + at_, nl - at_);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    at_ = nl + 1;
    return l;
  }

  int fd_;
  std::string& in_;
  const Deadline& deadline_;
  size_t at_ = 0;
  bool keep_ = false;
};

}  // namespace

struct SocketTransport::Connection {
  int fd;
  std::string key;  // host and port
  Connection(int f, std::string k) : fd(f), key(std::move(k)) {}
  ~Connection() { ::close(fd); }
};

SocketTransport::SocketTransport() = default;
SocketTransport::~SocketTransport() = default;

CurlTransport& SocketTransport::curl() {
  if (!curl_) curl_ = std::make_unique<CurlTransport>();
  return *curl_;
}

HttpResponse SocketTransport::get(const std::string& url, long timeoutMs) { return curl().get(url, timeoutMs); }

HttpResponse SocketTransport::post(const std::string& url, const std::vector<std::string>& headers,
                                   const std::string& body, long timeoutMs) {
  const std::optional<Target> target = plainTarget(url);
  if (!target || proxyConfigured()) return curl().post(url, headers, body, timeoutMs);
  if (timeoutMs <= 0) timeoutMs = 300000;
  const std::string head = requestHead(*target, headers, body.size());
  const Deadline deadline(timeoutMs);
  const std::string key = target->host + ' ' + target->port;
  if (conn_ && conn_->key != key) conn_.reset();

  for (int attempt = 0;; ++attempt) {
    const bool reused = conn_ != nullptr;
    if (!reused) {
      conn_ = std::make_unique<Connection>(openConnection(*target, deadline), key);
      ++opened_;
    }
    in_.clear();
    AnswerReader reader(conn_->fd, in_, deadline);
    try {
      sendAll(conn_->fd, head, body, deadline);
      HttpResponse r = reader.read();
      if (!reader.keepAlive()) conn_.reset();
      return r;
    } catch (const SoapError& e) {
      conn_.reset();
      // A kept-alive connection the server had closed fails before any
      // byte of the answer; the request never reached the server, so it is
      // safe to send again, once, on a new connection.
      if (attempt == 0 && reused && !reader.started() && e.kind() == Kind::kConnection) {
        ++retries_;
        continue;
      }
      throw;
    }
  }
}

void SocketTransport::closeConnections() {
  conn_.reset();
  if (curl_) curl_->closeConnections();
}

long SocketTransport::connectionsOpened() const { return opened_ + (curl_ ? curl_->connectionsOpened() : 0); }

long SocketTransport::retries() const { return retries_ + (curl_ ? curl_->retries() : 0); }

std::unique_ptr<HttpTransport> newDefaultTransport() { return std::make_unique<SocketTransport>(); }

}  // namespace qelsoap
