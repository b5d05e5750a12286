// The cost of one SOAP call against the real hollin-server, started as a
// process: a bare keep-alive POST of the same size to its /health route (no
// SOAP work), the same call as a raw SOAP request, and the facade call
// (HLNinterfaces) of getEngineConfigValue and addFilePlanComponent. Each
// gives calls/s, p50 and p99; the run ends with the ratios to the bare
// round trip.
//
// Flags (before Google Benchmark's own): --server=PATH (default: the
// hollin-server of this build), --sync=full|normal (the server's --sync,
// default full), --server-log (the server's request log to a file in the
// temporary store folder; default on, as operators run it; --no-server-log
// runs the server --quiet).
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
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "hlnclient/HLNinterfaces.h"

namespace {

// Filled in by main from its own flags before any benchmark runs. The server reads it only when it
// is first started, so a change after that does not reach the running process.
struct Config {
  std::string server = HOLLIN_SERVER_EXE;
  std::string sync = "full";
  bool log = true;
} config;

// ---- the server process ----

class ServerProcess {
 public:
  // The function-local static starts the server on the first call, whether from a benchmark or
  // from RawSession. Its initialisation is thread-safe, so the 16 threads of a run share one
  // process. The destructor stops the server at static teardown, after main returns.
  static ServerProcess& get() {
    static ServerProcess instance;
    return instance;
  }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  ServerProcess() {
    // mkdtemp replaces the XXXXXX in place, which is why dir_.data() is passed; dir_ then holds
    // the real folder name.
    dir_ = (std::filesystem::temp_directory_path() / "hollin-soap-bench-XXXXXX").string();
    if (!mkdtemp(dir_.data())) std::abort();
    int out[2];
    if (pipe(out) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      // In the child, stdout becomes the pipe's write end, so its first line reaches the parent.
      // The server gets --port 0 and announces the port it actually bound in that line.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string log = config.log ? dir_ + "/requests.log" : "/dev/null";
      // When freopen or execv fails, the child exits without writing a line. The parent's read
      // then reaches end of file and reports that the server did not start.
      if (!freopen(log.c_str(), "w", stderr)) _exit(126);
      const std::string db = dir_ + "/store.db";
      std::vector<const char*> argv = {config.server.c_str(), "--port", "0", "--db", db.c_str(),
                                       "--sync", config.sync.c_str()};
      if (!config.log) argv.push_back("--quiet");
      argv.push_back(nullptr);
      execv(config.server.c_str(), const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    // The parent closes its copy of the write end so that read returns 0 when the child exits
    // early. Without this, the loop below would block forever.
    close(out[1]);
    // "listening on ADDR:PORT"
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const size_t colon = line.rfind(':');
    // rfind with position 0 is a starts-with test.
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
      std::fprintf(stderr, "soap_bench: %s did not start (%s)\n", config.server.c_str(), line.c_str());
      std::exit(1);
    }
    port_ = std::stoi(line.substr(colon + 1));
  }
  ~ServerProcess() {
    // Waits for the server to exit before its folder, with store.db and the log, is removed. The
    // error_code overload keeps a removal failure from throwing during exit.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// ---- a lean keep-alive HTTP client, the same for the bare and the SOAP request ----

class Connection {
 public:
  explicit Connection(int port) {
    // On a socket or connect failure fd_ stays -1, and every exchange then returns 0.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
    int one = 1;
    // Disables Nagle's algorithm so each small request goes out at once instead of waiting on an
    // acknowledgement.
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    in_.reserve(1 << 16);
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }

  // Sends `request` and reads its whole answer into body(); the status, or
  // 0 when the connection failed.
  int exchange(const std::string& request) {
    // MSG_NOSIGNAL turns a closed peer into an error return rather than SIGPIPE. A partial send
    // also counts as failure.
    if (fd_ < 0 || send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return 0;
    in_.clear();
    size_t headerEnd = std::string::npos, need = 0;
    char buf[16384];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      in_.append(buf, size_t(n));
      if (headerEnd == std::string::npos) {
        // Until the blank line arrives, more data is read. Once it has arrived, the headers are
        // scanned once for Content-Length. When the header is absent, need stays 0 and the body is
        // empty.
        headerEnd = in_.find("\r\n\r\n");
        if (headerEnd == std::string::npos) continue;
        // Matching starts just after each newline, so the status line is never examined, and only
        // lines before headerEnd are checked.
        for (size_t at = 0; (at = in_.find('\n', at)) != std::string::npos && at < headerEnd;) {
          ++at;
          if (strncasecmp(in_.c_str() + at, "Content-Length:", 15) == 0) need = std::strtoul(in_.c_str() + at + 15, nullptr, 10);
        }
      }
      // Worked example: with headerEnd 100 and need 50, the answer is complete at 154 bytes, and
      // the body is bytes 104 to 153.
      if (in_.size() >= headerEnd + 4 + need) {
        body_.assign(in_, headerEnd + 4, need);
        // In "HTTP/1.1 200 OK" the status code starts at offset 9, so atoi yields 200.
        return in_.size() > 12 ? std::atoi(in_.c_str() + 9) : 0;
      }
    }
  }
  const std::string& body() const { return body_; }

 private:
  int fd_ = -1;
  std::string in_, body_;
};

std::string post(const std::string& path, const std::string& body) {
  // HTTP/1.1 keeps the connection open by default, so no Connection header is sent.
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string envelope(const std::string& controller, const std::string& op, const std::string& args,
                     const std::string& handle) {
  std::string header;
  // The login call passes an empty handle, so its envelope has no SOAP header.
  if (!handle.empty()) {
    header = "<s:Header><h:SessionHandle xmlns:h=\"urn:halvor:gre:session\">" + handle +
             "</h:SessionHandle></s:Header>";
  }
  return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">" + header + "<s:Body><m:" + op +
         " xmlns:m=\"urn:halvor:gre:facade:" + controller + "\">" + args + "</m:" + op + "></s:Body></s:Envelope>";
}

std::string returnText(const std::string& body) {
  // Returns the text between the first <return> and the first </return>, or "" when either is
  // missing. For "<return>abc</return>", a is 0 and b is 11, giving substr(8, 3), which is "abc".
  // Entities are left unescaped.
  const size_t a = body.find("<return>"), b = body.find("</return>");
  return a == std::string::npos || b == std::string::npos ? std::string() : body.substr(a + 8, b - a - 8);
}

const char kRecordXml[] =
    "<List><Item FlPlnCmpntAttrDefColNm=\"FlPlnCmpntTtl\">Bench record</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"XtRecID\">QELLIB::@%@::PID</Item>"
    "<Item FlPlnCmpntAttrDefColNm=\"RecHsID\">1</Item></List>";

// One administrator session for the raw requests: the two handles they use.
struct RawSession {
  std::string configuration, filePlan;
  static const RawSession& get() {
    // Built once: a login through LoginManager gives a key, which then travels as the session
    // header of the two ClientController calls that return the controller handles.
    static const RawSession s = [] {
      RawSession r;
      Connection c(ServerProcess::get().port());
      auto call = [&](const std::string& controller, const std::string& body) {
        c.exchange(post("/services/" + controller + "EJBService", body));
        return returnText(c.body());
      };
      const std::string key = call("LoginManager", envelope("LoginManager", "integrationLogin",
                                                            "<arg0>administrator</arg0><arg1>hollin-admin</arg1>"
                                                            "<arg2>HollinDS</arg2><arg3/><arg4>en</arg4>",
                                                            ""));
      r.configuration =
          call("ClientController", envelope("ClientController", "getConfigurationControllerAsString", "", key));
      r.filePlan =
          call("ClientController", envelope("ClientController", "getFilePlanComponentControllerAsString", "", key));
      return r;
    }();
    return s;
  }
};

std::string configRequest() {
  return post("/services/ConfigurationControllerEJBService",
              envelope("ConfigurationController", "getEngineConfigValue", "<arg0>NXDocumentID</arg0><arg1>0</arg1>",
                       RawSession::get().configuration));
}

// Escapes only <, > and &, which is enough for element text. For example, "<List>" becomes
// "&lt;List&gt;".
std::string escaped(const std::string& xml) {
  std::string out;
  for (char ch : xml) out += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
  return out;
}

std::string addRequest() {
  // The raw request carries kRecordXml escaped as the text of arg1, while the facade benchmark
  // passes the same text unescaped.
  return post("/services/FilePlanComponentControllerEJBService",
              envelope("FilePlanComponentController", "addFilePlanComponent",
                       "<arg0>20</arg0><arg1>" + escaped(kRecordXml) + "</arg1><arg2>102</arg2>",
                       RawSession::get().filePlan));
}

// ---- timing ----

std::mutex resultsMu;
// Written only by single-thread runs, and read by printRatios once all benchmarks have finished.
std::map<std::string, double> p50s;  // by benchmark name, for the ratios

double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Nearest rank, using index floor(p·n) clamped to n−1. For 200 samples, p99 is index 198 and p50
  // is index 100. An empty vector gives 0.
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

template <class F>
void timed(benchmark::State& state, const char* key, F&& call) {
  std::vector<double> us;
  // Reserves room for 131072 samples so that growth rarely reallocates inside the timed loop.
  us.reserve(1 << 17);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    // A failed call ends this thread's loop and marks the run as errored. The samples taken so far
    // still feed the counters.
    if (!call()) {
      state.SkipWithError("the call failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  // Counts successful calls only, which gives calls/s.
  state.SetItemsProcessed(int64_t(us.size()));
  // With several threads: each thread's figure, averaged.
  const double p50 = percentile(us, 0.50), p99 = percentile(us, 0.99);
  // kAvgThreads reports the mean of each thread's own p50, not the median of all samples together.
  state.counters["p50_us"] = benchmark::Counter(p50, benchmark::Counter::kAvgThreads);
  state.counters["p99_us"] = benchmark::Counter(p99, benchmark::Counter::kAvgThreads);
  // Only uncontended runs feed the ratios. Otherwise the Threads(16) run would overwrite the base
  // with latency measured under contention.
  if (state.threads() == 1) {
    std::lock_guard<std::mutex> lock(resultsMu);
    p50s[key] = p50;
  }
}

void BM_BarePost(benchmark::State& state) {
  // The body is as long as the getEngineConfigValue envelope.
  const std::string soap = configRequest();
  // The body starts 4 bytes after the blank line. Worked example: a 600-byte request whose headers
  // end at offset 150 gives a body of 446 'x' characters.
  const std::string request = post("/health", std::string(soap.size() - soap.find("\r\n\r\n") - 4, 'x'));
  // Each benchmark thread opens its own connection, so Threads(16) means 16 concurrent keep-alive
  // connections.
  Connection c(ServerProcess::get().port());
  timed(state, "bare", [&] { return c.exchange(request) == 200; });
}
// Registers a 1-thread run and a 16-thread run. Real time is measured because most of each call is
// spent waiting on the server.
BENCHMARK(BM_BarePost)->UseRealTime()->Threads(1)->Threads(16);

void BM_RawSoap_getEngineConfigValue(benchmark::State& state) {
  const std::string request = configRequest();
  Connection c(ServerProcess::get().port());
  timed(state, "raw get", [&] { return c.exchange(request) == 200; });
}
BENCHMARK(BM_RawSoap_getEngineConfigValue)->UseRealTime()->Threads(1)->Threads(16);

void BM_RawSoap_addFilePlanComponent(benchmark::State& state) {
  const std::string request = addRequest();
  Connection c(ServerProcess::get().port());
  timed(state, "raw add", [&] { return c.exchange(request) == 200; });
}
// Runs single-threaded only; each iteration sends one more add of the same record to the server's
// store.
BENCHMARK(BM_RawSoap_addFilePlanComponent)->UseRealTime();

// The facade logs in as the administrator on its own session.
template <class F>
void facade(benchmark::State& state, const char* key, F&& call) {
  // Each benchmark thread builds its own facade and logs in its own session. A login failure skips
  // the run with the thrown text.
  HLNinterfaces f{CString(ServerProcess::get().url())};
  try {
    f.integrationLogin("administrator", "hollin-admin", "HollinDS", "", "en");
  } catch (const char* text) {
    state.SkipWithError(text);
    return;
  }
  timed(state, key, [&] {
    try {
      // A thrown text is printed and becomes false, which timed reports as a failed run.
      call(f);
      return true;
    } catch (const char* text) {
      std::fprintf(stderr, "soap_bench: %s\n", text);
      return false;
    }
  });
}

void BM_Facade_getEngineConfigValue(benchmark::State& state) {
  facade(state, "facade get", [](HLNinterfaces& f) { benchmark::DoNotOptimize(f.getEngineConfigValue("NXDocumentID", 0)); });
}
BENCHMARK(BM_Facade_getEngineConfigValue)->UseRealTime();

void BM_Facade_addFilePlanComponent(benchmark::State& state) {
  facade(state, "facade add", [](HLNinterfaces& f) { benchmark::DoNotOptimize(f.addFilePlanComponent(20, kRecordXml, 102)); });
}
BENCHMARK(BM_Facade_addFilePlanComponent)->UseRealTime();

void printRatios() {
  auto p50 = [](const char* name) {
    auto it = p50s.find(name);
    return it == p50s.end() ? 0.0 : it->second;
  };
  const double bare = p50("bare");
  // Prints nothing when the bare run is absent, for example when a filter excluded it. Other
  // missing rows are skipped. Worked example: bare 50 us and raw get 80 us give 1.60x, and a
  // server SOAP work line of 30 us at 0.60x.
  if (bare <= 0) return;
  std::printf("\np50 ratios to the bare round trip (%.1f us), server --sync %s%s:\n", bare, config.sync.c_str(),
              config.log ? ", request log on" : ", --quiet");
  const std::pair<const char*, const char*> rows[] = {
      {"raw SOAP getEngineConfigValue", "raw get"},
      {"raw SOAP addFilePlanComponent", "raw add"},
      {"facade getEngineConfigValue", "facade get"},
      {"facade addFilePlanComponent", "facade add"},
  };
  for (const auto& [label, name] : rows) {
    if (p50(name) > 0) std::printf("  %-32s %8.1f us  %5.2fx\n", label, p50(name), p50(name) / bare);
  }
  const double raw = p50("raw get");
  const double fac = p50("facade get");
  if (raw > 0) std::printf("  server SOAP work (raw - bare)    %8.1f us  %5.2fx\n", raw - bare, (raw - bare) / bare);
  // The client work figure is facade minus raw, also expressed relative to the bare round trip.
  if (raw > 0 && fac > 0) std::printf("  client work (facade - raw)       %8.1f us  %5.2fx\n", fac - raw, (fac - raw) / bare);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest = {argv[0]};
  // Consumes its own flags before benchmark::Initialize. Anything else, including an unknown
  // --sync value, is passed on, and ReportUnrecognizedArguments then makes main return 2.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--server=", 0) == 0) {
      config.server = a.substr(9);
    } else if (a == "--sync=full" || a == "--sync=normal") {
      // Drops the 7-character "--sync=" prefix, leaving "full" or "normal".
      config.sync = a.substr(7);
    } else if (a == "--server-log" || a == "--no-server-log") {
      config.log = a == "--server-log";
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (benchmark::ReportUnrecognizedArguments(n, rest.data())) return 2;
  benchmark::AddCustomContext("hollin-server", config.server);
  benchmark::AddCustomContext("sync", config.sync);
  benchmark::AddCustomContext("request log", config.log ? "on (file)" : "off");
  benchmark::RunSpecifiedBenchmarks();
  printRatios();
  benchmark::Shutdown();
  return 0;
}
