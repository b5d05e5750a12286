// Requests per second of hollin-server over keep-alive HTTP:
// getEngineConfigValue (a read) and addFilePlanComponent (a write); a host
// login with its handles (the server's side of TaVNlogon); the latency of
// active clients among idle connections, in process and against a server
// in a second process that holds 500 idle and 16 slow connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include "recordsserver/records_server.h"
#include "recordsserver/service.h"
#include "recordsserver/sessions.h"
#include "recordsserver/store.h"

namespace {

const char kEnvelopeStart[] =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">";

// Builds a SOAP 1.1 request. The session header is added only when `handle` is non-empty, so an
// empty handle gives a call with no session. The body element is named `op` in the namespace
// urn:halvor:gre:facade:<controller>. `args` is pasted in unescaped, so callers must escape any
// XML they pass as text, as addFilePlanComponent does with &lt;List&gt;.
std::string envelope(const std::string& controller, const std::string& op, const std::string& args,
                     const std::string& handle) {
  std::string header;
  if (!handle.empty()) {
    header = "<s:Header><h:SessionHandle xmlns:h=\"urn:halvor:gre:session\">" + handle +
             "</h:SessionHandle></s:Header>";
  }
  return kEnvelopeStart + header + "<s:Body><m:" + op + " xmlns:m=\"urn:halvor:gre:facade:" + controller +
         "\">" + args + "</m:" + op + "></s:Body></s:Envelope>";
}

std::string returnText(const std::string& body) {
  std::smatch m;
  // Takes the text of the first <return> element, provided it contains no '<'. If there is no such
  // element, the result is empty, the same as an empty <return/>. The regex is compiled again on
  // every call.
  if (std::regex_search(body, m, std::regex("<return>([^<]*)</return>"))) return m[1];
  return "";
}

// ---- raw HTTP over loopback, so that a benchmark controls its connections ----

int connectLoopback(int port) {
  // Returns -1 if either socket() or connect() fails; in the second case the socket is closed
  // first.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  // Turns off Nagle's algorithm so a small request is sent at once and is not held back waiting
  // for an ACK, which would inflate the measured latency. The result of setsockopt is not checked.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

std::string httpPost(const std::string& controller, const std::string& body) {
  // The request has no Connection header, so HTTP/1.1's default keep-alive lets the caller reuse
  // `fd`. Content-Length is the byte size of `body`: a 120-byte body gives "Content-Length: 120".
  return "POST /services/" + controller + "EJBService HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Sends one request on `fd` and reads its whole answer; true for a 200.
bool exchange(int fd, const std::string& request) {
  // The whole request must go out in one send(), or the call fails. MSG_NOSIGNAL makes a closed
  // peer return an error rather than raise SIGPIPE.
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  std::string in;
  char buf[8192];
  size_t headerEnd = std::string::npos, need = 0;
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, size_t(n));
    if (headerEnd == std::string::npos) {
      headerEnd = in.find("\r\n\r\n");
      if (headerEnd == std::string::npos) continue;
      size_t at = 0;
      // Each header line begins just after a '\n' that comes before headerEnd; Content-Length is
      // matched case-insensitively. If it is missing, `need` stays 0 and the answer is taken to
      // end with its headers.
      while ((at = in.find('\n', at)) != std::string::npos && at < headerEnd) {
        ++at;
        if (strncasecmp(in.c_str() + at, "Content-Length:", 15) == 0) need = std::stoul(in.substr(at + 15));
      }
    }
    // The answer is complete once the headers, the 4-byte blank line and `need` body bytes have
    // arrived. For example, headerEnd 100 and need 50 require 154 bytes. Success is judged only by
    // the first 12 bytes of the status line.
    if (in.size() >= headerEnd + 4 + need) return in.compare(0, 12, "HTTP/1.1 200") == 0;
  }
}

// Sorts `v` in place and returns the element at floor(p·n), capped at n−1. With 500 samples, p
// 0.99 gives index 495 and p 0.5 gives index 250. An empty vector gives 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Sends no session header, so it needs no login. It serves both the slow connections and the new
// client.
const std::string kVersionCall = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                 "<m:getEngineVersion xmlns:m=\"urn:halvor:gre:facade:LoginManager\"/>"
                                 "</s:Body></s:Envelope>";

// A server in a second process holds 500 idle connections and 16 slow ones
// (a request's headers sent a few bytes at a time); a new client connects
// and asks, again and again. Counters: the new client's latency in ms.
// Runs first, before this process has any thread of its own to fork with.
void BM_NewClientAmongIdleAndSlowConnections(benchmark::State& state) {
  std::string dir = (std::filesystem::temp_directory_path() / "hollin-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  // A pipe carries the child's port back to the parent. The server binds port 0, so only the child
  // knows which port it got.
  int ports[2];
  if (pipe(ports) != 0) std::abort();
  pid_t child = fork();
  // The child runs the server until it is killed. _exit skips the destructors and atexit handlers
  // it inherited from the parent.
  if (child == 0) {
    close(ports[0]);
    hollin::ServerOptions o;
    o.port = 0;
    o.db = dir + "/store.db";
    o.logRequests = false;
    hollin::RecordsServer server(o);
    int port = server.port();
    if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
    close(ports[1]);
    server.run();
    _exit(0);
  }
  close(ports[1]);
  int port = 0;
  // If the child dies before writing, read() returns 0 once the pipe's write end closes, and the
  // benchmark is skipped.
  if (read(ports[0], &port, sizeof port) != sizeof port) {
    state.SkipWithError("the server process did not start");
    return;
  }
  close(ports[0]);
  std::vector<int> held;
  // These connections never send anything. They stay open until the measurement is over.
  for (int i = 0; i < 500; ++i) held.push_back(connectLoopback(port));
  std::vector<int> slow;
  const std::string slowRequest = httpPost("LoginManager", kVersionCall);
  for (int i = 0; i < 16; ++i) slow.push_back(connectLoopback(port));
  std::atomic<bool> done{false};
  // Sends one byte of the request to each of the 16 slow connections every 100 ms, so an N-byte
  // request takes N×100 ms to finish. `done` stops it early.
  std::thread dripper([&] {
    for (size_t at = 0; !done && at < slowRequest.size(); ++at) {
      for (int fd : slow) send(fd, slowRequest.data() + at, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const std::string request = httpPost("LoginManager", kVersionCall);
  std::vector<double> ms;
  // Each sample covers a fresh connect, one request and its answer, and the close.
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int fd = connectLoopback(port);
    bool ok = fd >= 0 && exchange(fd, request);
    if (fd >= 0) close(fd);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (!ok) {
      state.SkipWithError("the new client was not answered");
      break;
    }
  }
  // The dripper is stopped and joined before its sockets are closed, so it never sends on a closed
  // descriptor.
  done = true;
  dripper.join();
  for (int fd : held) close(fd);
  for (int fd : slow) close(fd);
  // SIGTERM ends the server; waitpid reaps the child before its store directory is removed.
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}
// A fixed 500 iterations means p99 always rests on 500 samples. Real time is used because the work
// happens in another process.
BENCHMARK(BM_NewClientAmongIdleAndSlowConnections)->Iterations(500)->UseRealTime()->Unit(benchmark::kMillisecond);

// One server for the whole run, on a free port, with a store in a temp dir.
class BenchServer {
 public:
  // Built on first use, that is, by the first benchmark registered after the fork one. It lives
  // until static destruction at exit.
  static BenchServer& get() {
    static BenchServer instance;
    return instance;
  }
  int port() const { return server_->port(); }

  // A session's handles for the configuration and file-plan controllers.
  std::pair<std::string, std::string> login() {
    httplib::Client c("127.0.0.1", port());
    auto post = [&](const std::string& controller, const std::string& body) {
      auto r = c.Post(("/services/" + controller + "EJBService").c_str(), body, "text/xml");
      return r ? returnText(r->body) : std::string();
    };
    std::string key = post("LoginManager",
                           envelope("LoginManager", "integrationLogin",
                                    "<arg0>administrator</arg0><arg1>hollin-admin</arg1><arg2>HollinDS</arg2>"
                                    "<arg3/><arg4>en</arg4>",
                                    ""));
    std::string cfg = post("ClientController",
                           envelope("ClientController", "getConfigurationControllerAsString", "", key));
    std::string fpc = post("ClientController",
                           envelope("ClientController", "getFilePlanComponentControllerAsString", "", key));
    return {cfg, fpc};
  }

 private:
  BenchServer() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "hollin-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    hollin::ServerOptions o;
    // Port 0 lets the server pick a free port. The polling loop below makes sure the listener is
    // up before port() is read or any request is sent.
    o.port = 0;
    o.db = dir_ + "/store.db";
    o.logRequests = false;
    server_ = std::make_unique<hollin::RecordsServer>(o);
    thread_ = std::thread([this] { server_->run(); });
    while (!server_->running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BenchServer() {
    // stop() comes before join() so the thread has a reason to return. Errors while removing the
    // temp directory are ignored.
    server_->stop();
    thread_.join();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
  std::unique_ptr<hollin::RecordsServer> server_;
  std::thread thread_;
};

void runCalls(benchmark::State& state, const std::string& controller, const std::string& body) {
  // With Threads(4), each thread calls this function with its own client, and keep-alive reuses
  // that client's connection. The first non-200 answer ends the loop.
  httplib::Client c("127.0.0.1", BenchServer::get().port());
  c.set_keep_alive(true);
  c.set_tcp_nodelay(true);
  const std::string path = "/services/" + controller + "EJBService";
  for (auto _ : state) {
    auto r = c.Post(path.c_str(), body, "text/xml; charset=utf-8");
    if (!r || r->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(r->body.data());
  }
  // Set per thread; the library adds the threads' counts together.
  state.SetItemsProcessed(state.iterations());  // items/s = requests/s
}

void BM_GetEngineConfigValue(benchmark::State& state) {
  // Each benchmark thread logs in separately and so gets its own session.
  auto handles = BenchServer::get().login();
  runCalls(state, "ConfigurationController",
           envelope("ConfigurationController", "getEngineConfigValue",
                    "<arg0>NXDocumentID</arg0><arg1>0</arg1>", handles.first));
}
// Registers two runs, one with a single client thread and one with four.
BENCHMARK(BM_GetEngineConfigValue)->UseRealTime()->Threads(1)->Threads(4);

void BM_AddFilePlanComponent(benchmark::State& state) {
  auto handles = BenchServer::get().login();
  // The list in arg1 is XML carried as escaped text inside the SOAP argument.
  runCalls(state, "FilePlanComponentController",
           envelope("FilePlanComponentController", "addFilePlanComponent",
                    "<arg0>20</arg0><arg1>&lt;List&gt;"
                    "&lt;Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\"&gt;Bench record&lt;/Item&gt;"
                    "&lt;Item FlPlnCmpntAttrDefColNm=\"XtRecID\"&gt;QELLIB::@%@::PID&lt;/Item&gt;"
                    "&lt;Item FlPlnCmpntAttrDefColNm=\"RecHsID\"&gt;1&lt;/Item&gt;&lt;/List&gt;</arg1>"
                    "<arg2>102</arg2>",
                    handles.second));
}
BENCHMARK(BM_AddFilePlanComponent)->UseRealTime()->Threads(1)->Threads(4);

// The server's side of TaVNlogon: a host login, the eight controller
// handles, a logout. After the first, the host password is remembered.
void BM_HostLogin(benchmark::State& state) {
  // One connection carries every iteration. call() reads until "</soap:Envelope>" appears instead
  // of using Content-Length, and returns an empty string if sending or receiving fails.
  const int port = BenchServer::get().port();
  int fd = connectLoopback(port);
  auto call = [&](const std::string& controller, const std::string& body) {
    std::string request = httpPost(controller, body);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) return std::string();
    std::string in;
    char buf[8192];
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return std::string();
      in.append(buf, size_t(n));
      size_t end = in.find("</soap:Envelope>");
      if (end != std::string::npos) return returnText(in);
    }
  };
  const char* getters[] = {"getComponentDesignControllerAsString", "getConfigurationControllerAsString",
                           "getDefinitionControllerAsString", "getFilePlanComponentControllerAsString",
                           "getFilePlanDesignControllerAsString", "getLifeCycleDesignControllerAsString",
                           "getToolsControllerAsString", "getUserControllerAsString"};
  for (auto _ : state) {
    std::string key = call("LoginManager",
                           envelope("LoginManager", "integrationHostLogin",
                                    "<arg0>QELLIB::@%@::bench</arg0><arg1>1</arg1><arg2>host-pw</arg2>"
                                    "<arg3>HollinDS</arg3><arg4>&lt;List/&gt;</arg4><arg5>en</arg5>",
                                    ""));
    // A successful host login answers with a 32-character key. A failure leaves returnText empty.
    if (key.size() != 32) {
      state.SkipWithError("host login failed");
      break;
    }
    // Each iteration makes ten requests: the login, eight handle getters whose answers are
    // discarded, and a logout.
    for (const char* g : getters) call("ClientController", envelope("ClientController", g, "", key));
    call("ClientController", envelope("ClientController", "logout", "", key));
  }
  close(fd);
}
BENCHMARK(BM_HostLogin)->UseRealTime()->Unit(benchmark::kMillisecond);

// 64 connections, of which 48 stay idle: the latency of the 16 active ones,
// each asking over its own keep-alive connection.
void BM_SixteenActiveAmongFortyEightIdle(benchmark::State& state) {
  const int port = BenchServer::get().port();
  std::vector<int> idle;
  // The idle connections are opened before the login, so all 48 stay open through the login and
  // every measured call.
  for (int i = 0; i < 48; ++i) idle.push_back(connectLoopback(port));
  const auto handles = BenchServer::get().login();
  const std::string request =
      httpPost("ConfigurationController", envelope("ConfigurationController", "getEngineConfigValue",
                                                   "<arg0>NXDocumentID</arg0><arg1>0</arg1>", handles.first));
  // Each iteration collects 16 × 200 = 3,200 samples, so three iterations give 9,600.
  constexpr int kActive = 16, kCalls = 200;
  std::vector<double> ms;
  std::mutex mu;
  std::atomic<int> failures{0};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kActive; ++c) {
      // Each thread owns its connection and its own sample list. It merges the list into `ms`
      // under `mu` only once, at the end.
      clients.emplace_back([&] {
        std::vector<double> mine;
        int fd = connectLoopback(port);
        for (int i = 0; i < kCalls; ++i) {
          auto t0 = std::chrono::steady_clock::now();
          // A failed exchange stops that client's calls; the atomic counter is checked only after
          // every thread has joined.
          if (fd < 0 || !exchange(fd, request)) {
            ++failures;
            break;
          }
          mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        if (fd >= 0) close(fd);
        std::lock_guard<std::mutex> lock(mu);
        ms.insert(ms.end(), mine.begin(), mine.end());
      });
    }
    for (std::thread& t : clients) t.join();
  }
  for (int fd : idle) close(fd);
  if (failures > 0) state.SkipWithError("an active client was not answered");
  state.SetItemsProcessed(int64_t(ms.size()));
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_SixteenActiveAmongFortyEightIdle)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same read without HTTP: what the store and the SOAP layer cost.
void BM_GetEngineConfigValueNoHttp(benchmark::State& state) {
  // Uses its own store, separate from the shared BenchServer's, so there is no HTTP or socket in
  // the path.
  std::string dir = (std::filesystem::temp_directory_path() / "hollin-bench-XXXXXX").string();
  if (!mkdtemp(dir.data())) std::abort();
  {
    hollin::Store store(dir + "/store.db");
    // The store gets the default seed before the logins below run against it.
    store.loadSeedText(hollin::kDefaultSeed);
    // Sessions expire after 600 seconds of the table's timeout, which covers the handles used
    // during this run.
    hollin::SessionTable sessions(std::chrono::seconds(600));
    hollin::Service service(store, sessions);
    std::string key = returnText(service.call("LoginManager",
        envelope("LoginManager", "integrationLogin",
                 "<arg0>administrator</arg0><arg1>hollin-admin</arg1><arg2>HollinDS</arg2><arg3/><arg4>en</arg4>", ""))
        .body);
    std::string cfg = returnText(service.call("ClientController",
        envelope("ClientController", "getConfigurationControllerAsString", "", key)).body);
    std::string body = envelope("ConfigurationController", "getEngineConfigValue",
                                "<arg0>NXDocumentID</arg0><arg1>0</arg1>", cfg);
    for (auto _ : state) {
      hollin::SoapAnswer a = service.call("ConfigurationController", body);
      if (a.status != 200) {
        state.SkipWithError("call failed");
        break;
      }
    }
    state.SetItemsProcessed(state.iterations());
  }
  // The block above closes first, so the service, sessions and store are destroyed before their
  // directory is removed.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_GetEngineConfigValueNoHttp);

}  // namespace

// Supplies main(). Benchmarks run in the order registered, so the fork-based one runs before
// BenchServer starts its thread.
BENCHMARK_MAIN();
