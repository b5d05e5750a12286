// Request bodies and connections a client should not be able to abuse:
// chunked bodies past the limit, idle and slow connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recordsserver/test_client.h"

namespace hollin_test {
namespace {

// Peak resident memory of this process in KiB; resetPeak starts it afresh.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // A guard against a hung test, not a measurement.
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

bool sendAll(int fd, const std::string& data) {
  return send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

const char kVersionCall[] =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<m:getEngineVersion xmlns:m=\"urn:halvor:gre:facade:LoginManager\"/></s:Body></s:Envelope>";

class ConnectionLimitsTest : public ::testing::Test {
 protected:
  static hollin::ServerOptions small() {
    hollin::ServerOptions o;
    o.maxRequestBytes = 64 * 1024;
    o.threads = 2;
    o.idleTimeout = std::chrono::seconds(4);
    return o;
  }
  TempDir dir;
  InProcessServer server{dir.path() + "/store.db", small()};
  SoapClient client{server.port()};

  // Posts `total` bytes of a SOAP request as a chunked body, in 16 KiB
  // chunks: the envelope, then padding inside it.
  httplib::Result postChunked(size_t total) {
    auto sent = std::make_shared<size_t>(0);
    const std::string head = std::string(kVersionCall).substr(0, std::string(kVersionCall).find("</s:Envelope>"));
    return client.http().Post(
        "/services/LoginManagerEJBService",
        [sent, total, head](size_t, httplib::DataSink& sink) {
          std::string piece;
          if (*sent == 0) piece = head;
          const size_t want = std::min<size_t>(16 * 1024, total - *sent - 13);
          piece.append(want > piece.size() ? want - piece.size() : 0, ' ');
          if (!sink.write(piece.data(), piece.size())) return false;
          *sent += piece.size();
          if (*sent + 13 >= total) {
            sink.write("</s:Envelope>", 13);
            sink.done();
          }
          return true;
        },
        "text/xml");
  }
};

TEST_F(ConnectionLimitsTest, ChunkedBodiesAreHeldToTheLimit) {
  // A client writing to a connection the server closed must not die of it.
  signal(SIGPIPE, SIG_IGN);

  auto fits = postChunked(32 * 1024);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200) << fits->body;
  EXPECT_EQ(parseReply(fits->status, fits->body).result, "hollin-server 1.0");

  auto over = postChunked(100 * 1024);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 413);

  // Far past the limit: refused without ever being held in memory.
  resetPeak();
  const long before = peakKiB();
  auto huge = postChunked(size_t(128) * 1024 * 1024);
  EXPECT_TRUE(!huge || huge->status == 413);
  const long grown = peakKiB() - before;
  EXPECT_LT(grown, 32 * 1024) << "KiB";

  // The server goes on serving.
  SoapClient again(server.port());
  EXPECT_EQ(again.call("LoginManager", "getEngineVersion", {}).result, "hollin-server 1.0");
}

TEST_F(ConnectionLimitsTest, IdleAndSlowConnectionsHoldNoThread) {
  // Far more idle and half-sent requests than the server has threads.
  std::vector<int> idle, slow;
  for (int i = 0; i < 200; ++i) idle.push_back(connectTo(server.port()));
  for (int i = 0; i < 16; ++i) {
    int fd = connectTo(server.port());
    EXPECT_TRUE(sendAll(fd, "POST /services/LoginManagerEJBService HTTP/1.1\r\nHost: x\r\nContent-Le"));
    slow.push_back(fd);
  }
  for (int fd : idle) ASSERT_GE(fd, 0);

  // A request on an idle connection is answered (first, well inside the idle
  // timeout even on a loaded machine), and so is a new client.
  const std::string request = "POST /services/LoginManagerEJBService HTTP/1.1\r\nHost: x\r\n"
                              "Content-Type: text/xml\r\nContent-Length: " +
                              std::to_string(sizeof kVersionCall - 1) + "\r\n\r\n" + kVersionCall;
  ASSERT_TRUE(sendAll(idle[100], request));
  char buf[4096];
  ssize_t n = recv(idle[100], buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, size_t(n)).rfind("HTTP/1.1 200", 0), 0u);
  for (int i = 0; i < 20; ++i) {
    Reply r = client.call("LoginManager", "getEngineVersion", {});
    ASSERT_EQ(r.result, "hollin-server 1.0") << i;
  }

  // A connection that stays silent is closed by the server.
  EXPECT_EQ(recv(idle[0], buf, sizeof buf, 0), 0);
  EXPECT_EQ(recv(slow[0], buf, sizeof buf, 0), 0);
  for (int fd : idle) close(fd);
  for (int fd : slow) close(fd);
}

// A stop lets a request whose body is still coming finish: new connections
// are refused at once, the request gets its answer, then run() returns.
TEST(GracefulStop, ARequestInFlightIsAnsweredBeforeTheServerStops) {
  TempDir dir;
  hollin::ServerOptions o;
  o.port = 0;
  o.db = dir.path() + "/store.db";
  o.seed = defaultSeedPath();
  o.logRequests = false;
  hollin::RecordsServer server(o);
  std::thread serving([&] { server.run(); });
  while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  const int fd = connectTo(server.port());
  ASSERT_GE(fd, 0);
  const std::string body = kVersionCall;
  ASSERT_TRUE(sendAll(fd, "POST /services/LoginManagerEJBService HTTP/1.1\r\nHost: x\r\nContent-Type: text/xml\r\n"
                          "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
  // The interim answer says that the server holds the request's headers.
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  ASSERT_EQ(std::string(buf, size_t(n)).rfind("HTTP/1.1 100", 0), 0u) << std::string(buf, size_t(n));
  ASSERT_TRUE(sendAll(fd, body.substr(0, 40)));

  server.stop();
  for (;;) {  // until the server no longer accepts
    const int probe = connectTo(server.port());
    if (probe < 0) break;
    close(probe);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(sendAll(fd, body.substr(40)));
  std::string answer;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
    answer.append(buf, size_t(n));
    if (answer.find("</soap:Envelope>") != std::string::npos) break;
  }
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find("<return>hollin-server 1.0</return>"), std::string::npos) << answer;
  close(fd);
  serving.join();
  EXPECT_FALSE(server.running());
}

}  // namespace
}  // namespace hollin_test
