/*
 * Checks the transport contract on both CurlTransport and SocketTransport through a typed suite,
 * then checks SocketTransport's own HTTP/1.1 answer parsing, request writing, name resolution and
 * proxy use. HttplibServer serves the well-formed answers. RawHttpServer's callback gets a
 * connection index, a request index on that connection and the raw request, and returns the raw
 * answer or nullopt to close without answering. Connection counts from the server and retry counts
 * from the transport show whether keep-alive and retries behaved as required.
 */
#include "platform/soap/http_transport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <netdb.h>
#include <thread>

#include "platform/soap/soap_error.h"
#include "platform/soap/socket_transport.h"
#include "platform/soap/testing/httplib_server.h"
#include "platform/soap/testing/raw_http_server.h"
#include "shared/env/env.h"

namespace qelsoap {
namespace {

using qelsoap_testing::HttplibServer;
using qelsoap_testing::RawHttpServer;

// libcurl's transport and the socket transport that serves plain-http POSTs
// itself hold the same contract.
template <class T>
class Transport : public ::testing::Test {};
using Transports = ::testing::Types<CurlTransport, SocketTransport>;
// Names each typed instantiation Curl or Socket in test output instead of by index.
class TransportNames {
 public:
  template <class T>
  static std::string GetName(int) {
    return std::is_same_v<T, CurlTransport> ? "Curl" : "Socket";
  }
};
TYPED_TEST_SUITE(Transport, Transports, TransportNames);

// Five POSTs of 0, 700, 1400, 2100 and 2800 bytes must share one connection; the larger ones cross
// 1 kB, where an Expect header would otherwise cost a round trip.
TYPED_TEST(Transport, KeepAliveReusesOneConnection) {
  HttplibServer s;
  s.server().Post("/p", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("echo:" + req.body, "text/xml; charset=utf-8");
  });
  TypeParam t;
  for (int i = 0; i < 5; ++i) {
    std::string body(i * 700, 'x');  // above 1 kB too: no "Expect: 100-continue" stall
    HttpResponse r = t.post(s.url("/p"), {"Content-Type: text/xml"}, body, 5000);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "echo:" + body);
    EXPECT_EQ(r.contentType, "text/xml; charset=utf-8");
  }
  EXPECT_EQ(t.connectionsOpened(), 1);
}

// The provider writes 1000 bytes of 'a' at offset 0, 'b' at 1000 and 'c' at 2000, then ends at
// 3000; the body must be all three joined in order.
TYPED_TEST(Transport, ChunkedAnswerIsReadWhole) {
  HttplibServer s;
  s.server().Post("/c", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
      if (offset < 3000) {
        std::string chunk(1000, static_cast<char>('a' + offset / 1000));
        sink.write(chunk.data(), chunk.size());
      } else {
        sink.done();
      }
      return true;
    });
  });
  TypeParam t;
  HttpResponse r = t.post(s.url("/c"), {}, "x", 5000);
  EXPECT_EQ(r.body, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
}

// A 500 with a body comes back as a response, not an exception; deciding what a status means is
// left to the SOAP client.
TYPED_TEST(Transport, AnyStatusIsAnAnswer) {
  HttplibServer s;
  s.server().Post("/e", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("<fault/>", "text/html");
  });
  TypeParam t;
  HttpResponse r = t.post(s.url("/e"), {}, "x", 5000);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "<fault/>");
}

// Connection 0 closes on its second request without a byte, so the second post fails on a reused
// connection and must be answered by request 0 of connection 1. The retry count may be 0 when
// libcurl resent by itself, hence at most one.
TYPED_TEST(Transport, ReusedConnectionClosedBeforeAnswerIsRetriedOnceOnAFreshOne) {
  RawHttpServer s([](int conn, int req, const std::string&) -> std::optional<std::string> {
    if (conn == 0 && req == 1) return std::nullopt;  // close silently, answer nothing
    return RawHttpServer::ok("c" + std::to_string(conn) + "r" + std::to_string(req));
  });
  TypeParam t;
  EXPECT_EQ(t.post(s.url(), {}, "1", 5000).body, "c0r0");
  // libcurl may resend by itself; either way exactly one retry on a new connection.
  EXPECT_EQ(t.post(s.url(), {}, "2", 5000).body, "c1r0");
  EXPECT_LE(t.retries(), 1);
  EXPECT_EQ(s.connections(), 2);
}

// A close on the first request of a connection happens on a fresh connection, so it surfaces as
// kConnection with no retry and a single connection.
TYPED_TEST(Transport, FreshConnectionClosedIsNotRetried) {
  RawHttpServer s([](int, int, const std::string&) -> std::optional<std::string> {
    return std::nullopt;
  });
  TypeParam t;
  try {
    t.post(s.url(), {}, "1", 5000);
    FAIL();
  } catch (const SoapError& e) {
    EXPECT_EQ(e.kind(), SoapError::Kind::kConnection) << e.what();
  }
  EXPECT_EQ(t.retries(), 0);
  EXPECT_EQ(s.connections(), 1);
}

// The silent server sleeps 600 ms against a 100 ms timeout. The second half posts to the port of a
// server already destroyed and expects a refused connection.
TYPED_TEST(Transport, TimeoutAndRefusalNameTheirCause) {
  RawHttpServer silent([](int, int, const std::string&) -> std::optional<std::string> {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return std::nullopt;
  });
  TypeParam t;
  try {
    t.post(silent.url(), {}, "1", 100);
    FAIL();
  } catch (const SoapError& e) {
    EXPECT_EQ(e.kind(), SoapError::Kind::kTimeout);
    EXPECT_EQ(std::string(e.what()).rfind("Timed out after 100 ms", 0), 0u) << e.what();
  }

  int port;
  {
    RawHttpServer closed([](int, int, const std::string&) { return std::nullopt; });
    port = closed.port();
  }
  try {
    t.post("http://127.0.0.1:" + std::to_string(port) + "/", {}, "1", 2000);
    FAIL();
  } catch (const SoapError& e) {
    EXPECT_EQ(e.kind(), SoapError::Kind::kConnectionRefused);
    EXPECT_EQ(std::string(e.what()).rfind("Connection refused", 0), 0u) << e.what();
  }
}

// A file URL must throw from both get and post.
TYPED_TEST(Transport, OnlyHttpAndHttpsAreFetched) {
  TypeParam t;
  EXPECT_THROW(t.get("file:///etc/hostname", 1000), SoapError);
  EXPECT_THROW(t.post("file:///etc/hostname", {}, "x", 1000), SoapError);
}

// ---- the socket transport's own reading of answers ----

struct Framing {
  const char* name;
  std::string answer;  // to the first request on a connection; later ones get a plain "ok"
  // Status and body expected from the first answer.
  long status;
  std::string body;
  // When false, the second request opens a new connection whose first answer is c.answer again, so
  // next.body equals body and the server counts two connections.
  bool connectionKept;
};

// Each case's first answer exercises one framing rule. The second request then shows, by its body
// and the connection count, whether the parser left the connection usable.
TEST(SocketTransport, AnswersAreFramedAsHttp11Says) {
  const Framing cases[] = {
      {"Content-Length", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5\r\n\r\nhello", 200, "hello", true},
      {"chunked, extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
       200, "abc0123456789", true},
      {"Connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", 200, "ok", false},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok", false},
      {"HTTP/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", 200, "ok", true},
      {"100 Continue first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Internal Server Error\r\nContent-Length: 7\r\n\r\n<fault>", 500, "<fault>",
       true},
      {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", 200, "ok", true},
      {"204 without a body", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", true},
      {"body to the connection's end", RawHttpServer::closing("HTTP/1.1 200 OK\r\n\r\nall of it"), 200, "all of it", false},
      {"bytes after the answer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK", 200, "ok", false},
  };
  // A new server and transport for each case keep the connection counts from leaking between
  // cases.
  for (const Framing& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer s([&](int, int req, const std::string&) -> std::optional<std::string> {
      return req == 0 ? c.answer : RawHttpServer::ok("next");
    });
    SocketTransport t;
    const HttpResponse r = t.post(s.url(), {"Content-Type: text/xml"}, "x", 5000);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    const HttpResponse next = t.post(s.url(), {}, "y", 5000);
    EXPECT_EQ(next.body, c.connectionKept ? "next" : c.body);
    EXPECT_EQ(s.connections(), c.connectionKept ? 1 : 2);
    EXPECT_EQ(t.retries(), 0);
  }
}

// Each malformed first answer must fail as kConnection with its reason in the message and no
// retry. The next request must then succeed on a second connection, whose answers are well-formed.
TEST(SocketTransport, BrokenAnswersFailWithoutRetryAndTheConnectionIsDropped) {
  const std::pair<std::string, const char*> cases[] = {
      {"SSH-2.0-OpenSSH\r\n\r\n", "not an HTTP/1 answer"},
      {RawHttpServer::closing("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), "ended before its Content-Length"},
      {RawHttpServer::closing("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"), "ended inside its headers"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "bad chunk size"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n", "a chunk longer than its size"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", "two different Content-Length"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", "bad Content-Length"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", "unsupported Transfer-Encoding"},
      {"HTTP/1.1 200 OK\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n", "longer than 65536 bytes"},
  };
  for (const auto& [answer, said] : cases) {
    SCOPED_TRACE(said);
    RawHttpServer s([&](int conn, int, const std::string&) -> std::optional<std::string> {
      return conn == 0 ? answer : RawHttpServer::ok("fine");
    });
    SocketTransport t;
    try {
      t.post(s.url(), {}, "x", 5000);
      ADD_FAILURE() << "no error";
    } catch (const SoapError& e) {
      EXPECT_EQ(e.kind(), SoapError::Kind::kConnection);
      EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
    }
    EXPECT_EQ(t.retries(), 0);
    EXPECT_EQ(t.post(s.url(), {}, "y", 5000).body, "fine");
    EXPECT_EQ(s.connections(), 2);
  }
}

// The request target loses its fragment, Host and Accept are added, Content-Length is computed,
// and the caller's empty Expect: line is not sent. A header holding a CRLF throws, and the server
// sees no further connection.
TEST(SocketTransport, RequestCarriesHostLengthAndHeadersAndNoLineBreakGetsIn) {
  std::string seen;
  RawHttpServer s([&](int, int, const std::string& request) -> std::optional<std::string> {
    seen = request;
    return RawHttpServer::ok("ok");
  });
  SocketTransport t;
  t.post(s.url("/services/X?wsdl#part"), {"SOAPAction: \"urn:a\"", "Expect:"}, "<body/>", 5000);
  const std::string host = "127.0.0.1:" + std::to_string(s.port());
  EXPECT_EQ(seen, "POST /services/X?wsdl HTTP/1.1\r\nHost: " + host +
                      "\r\nAccept: */*\r\nSOAPAction: \"urn:a\"\r\nContent-Length: 7\r\n\r\n<body/>");

  EXPECT_THROW(t.post(s.url(), {"X-A: 1\r\nX-Injected: 2"}, "x", 5000), SoapError);
  EXPECT_EQ(s.connections(), 1);
}

// localhost may resolve to ::1 first, so the transport must go on to the next address where the
// server listens. The .invalid name never resolves; kResolve or kTimeout both pass, but only
// within 1500 ms of a 1000 ms budget.
TEST(SocketTransport, HostNamesAreResolvedAndAnUnknownOneSaysSo) {
  RawHttpServer s([](int, int, const std::string&) -> std::optional<std::string> { return RawHttpServer::ok("named"); });
  SocketTransport t;
  // localhost may come as ::1 first, where nothing listens: the next address is tried.
  EXPECT_EQ(t.post("http://localhost:" + std::to_string(s.port()) + "/", {}, "x", 5000).body, "named");

  // However the resolver fails here (no such name, or no name server answering), the
  // request ends within its time.
  const auto start = std::chrono::steady_clock::now();
  try {
    t.post("http://no-such-host.invalid/", {}, "x", 1000);
    ADD_FAILURE() << "resolved";
  } catch (const SoapError& e) {
    EXPECT_TRUE(e.kind() == SoapError::Kind::kResolve || e.kind() == SoapError::Kind::kTimeout) << e.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

// A name server slower than the request's time: the request ends in its time
// all the same. The resolver's thread finishes after it, held back until the
// test lets it go (at most 3 s, so that a resolver on the request's own
// thread shows as a late answer rather than a hang).
class SlowNameServer : public qel::EnvWrapper {
 public:
  // Wraps the env current at construction and overrides only address resolution.
  SlowNameServer() : EnvWrapper(qel::Env::Current()) {}
  int resolveAddress(const char* host, const char* port, const addrinfo* hints, addrinfo** out) override {
    // Numeric lookups pass straight through; only name lookups wait, up to 3 s, for release.
    if (!(hints->ai_flags & AI_NUMERICHOST)) {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait_for(lock, std::chrono::seconds(3), [&] { return released_; });
    }
    // returned_ is counted only after the real lookup, so release can wait until held resolver
    // calls have finished.
    const int rc = EnvWrapper::resolveAddress(host, port, hints, out);
    std::lock_guard<std::mutex> lock(mu_);
    ++returned_;
    cv_.notify_all();
    return rc;
  }
  // Lets every held call go and waits until `calls` have returned.
  void release(int calls) {
    std::unique_lock<std::mutex> lock(mu_);
    released_ = true;
    cv_.notify_all();
    // Waiting here keeps names alive until the expected calls have left resolveAddress.
    cv_.wait(lock, [&] { return returned_ >= calls; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  int returned_ = 0;
};

// A 300 ms request against a held name server must end as a timeout, and within 2 s.
TEST(SocketTransport, ASlowNameServerDoesNotOutlastTheRequest) {
  RawHttpServer s([](int, int, const std::string&) -> std::optional<std::string> { return RawHttpServer::ok("late"); });
  SlowNameServer names;
  {
    // names is current only inside this block, and the transport is built and used under it.
    qel::ScopedEnv use(&names);
    SocketTransport t;
    const auto start = std::chrono::steady_clock::now();
    try {
      t.post("http://localhost:" + std::to_string(s.port()) + "/", {}, "x", 300);
      ADD_FAILURE() << "answered";
    } catch (const SoapError& e) {
      EXPECT_EQ(e.kind(), SoapError::Kind::kTimeout) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Timed out after 300 ms", 0), 0u) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  names.release(2);  // the literal-address attempt and the name's
}

// libcurl reads the proxy settings; a request they apply to goes through it.
TEST(SocketTransport, AProxyInTheEnvironmentIsHonoured) {
  std::string seen;
  RawHttpServer proxy([&](int, int, const std::string& request) -> std::optional<std::string> {
    seen = request;
    return RawHttpServer::ok("via proxy");
  });
  // Saves http_proxy, clears the no-proxy variables so that neither exempts the target, and on
  // exit puts back the saved value or unsets the variable.
  struct Restore {
    std::optional<std::string> was;
    Restore() {
      if (const char* v = ::getenv("http_proxy")) was = v;
      ::setenv("http_proxy", "", 1);
      ::unsetenv("no_proxy");
      ::unsetenv("NO_PROXY");
    }
    ~Restore() { was ? ::setenv("http_proxy", was->c_str(), 1) : ::unsetenv("http_proxy"); }
  } restore;
  ::setenv("http_proxy", proxy.url().c_str(), 1);
  SocketTransport t;
  // The .invalid host cannot resolve, so the answer can only come through the proxy, and a proxied
  // request names the absolute URL as its target.
  EXPECT_EQ(t.post("http://records.invalid/services/X", {}, "x", 5000).body, "via proxy");
  EXPECT_EQ(seen.rfind("POST http://records.invalid/services/X HTTP/1.1\r\n", 0), 0u) << seen;
}

}  // namespace
}  // namespace qelsoap
