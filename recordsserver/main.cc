// hollin-server: the reference records server (README.md).
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "recordsserver/records_server.h"
#include "shared/cli/version.h"

namespace {

// Printed to standard output for --help, and to standard error after an unknown option or a
// missing value.
const char kUsage[] =
    "usage: hollin-server [options]\n"
    "  --port N            port to listen on; 0 picks a free one (default 18080)\n"
    "  --bind ADDR         address to bind (default 127.0.0.1)\n"
    "  --db FILE           SQLite store (default hollin-server.db)\n"
    "  --sync MODE         full (default): an answered write survives a power loss;\n"
    "                      normal: faster, a power loss may undo the last writes\n"
    "  --seed FILE         seed file loaded into an empty store (default: the\n"
    "                      built-in copy of recordsserver/seed/default.xml)\n"
    "  --max-request N     largest request body in bytes, declared or chunked\n"
    "                      (default 4194304)\n"
    "  --threads N         serving threads, each for many connections (default 16)\n"
    "  --max-connections N connections open at once (default 4096)\n"
    "  --idle-timeout S    seconds after which a silent connection is closed (default 30)\n"
    "  --public-url URL    base URL that the WSDLs give as service address\n"
    "                      (default: http:// and the address the client reached)\n"
    "  --session-idle S    seconds after which an unused session expires (default 1800)\n"
    "  --quiet             no request log\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "The first line on standard output is \"listening on ADDR:PORT\".\n";

// Accepts only a whole decimal number within [min, max]: "" and "12x" fail on the empty or
// trailing text, and an overflow clamped by strtol to LONG_MAX lies above every max used here.
bool parseCount(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < min || v > max) return false;
  out = v;
  return true;
}

}  // namespace

// Options are read left to right, so a repeated option keeps its last value, and --help or
// --version ends the run before any later option is checked. Exit status is 2 for bad usage, 1
// when the server cannot start or fails while serving, and 0 otherwise.
int main(int argc, char** argv) {
  hollin::ServerOptions options;
  options.port = 18080;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the following argument by advancing i, so the loop does not read the value again as
    // an option.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "hollin-server: %s needs a value\n%s", name, kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::fputs(qel::cli::versionText("hollin-server").c_str(), stdout);
      return 0;
    } else if (a == "--port") {
      if (!parseCount(value("--port"), 0, 65535, n)) {
        std::fprintf(stderr, "hollin-server: bad --port\n");
        return 2;
      }
      options.port = int(n);
    } else if (a == "--bind") {
      options.bind = value("--bind");
    } else if (a == "--db") {
      options.db = value("--db");
    } else if (a == "--sync") {
      const std::string mode = value("--sync");
      if (mode == "full") {
        options.sync = hollin::Sync::kFull;
      } else if (mode == "normal") {
        options.sync = hollin::Sync::kNormal;
      } else {
        std::fprintf(stderr, "hollin-server: --sync is full or normal\n");
        return 2;
      }
    } else if (a == "--seed") {
      options.seed = value("--seed");
    } else if (a == "--max-request") {
      if (!parseCount(value("--max-request"), 1024, 1L << 30, n)) {
        std::fprintf(stderr, "hollin-server: bad --max-request\n");
        return 2;
      }
      options.maxRequestBytes = size_t(n);
    } else if (a == "--threads") {
      if (!parseCount(value("--threads"), 1, 1024, n)) {
        std::fprintf(stderr, "hollin-server: bad --threads\n");
        return 2;
      }
      options.threads = size_t(n);
    } else if (a == "--max-connections") {
      if (!parseCount(value("--max-connections"), 1, 1000000, n)) {
        std::fprintf(stderr, "hollin-server: bad --max-connections\n");
        return 2;
      }
      options.maxConnections = size_t(n);
    } else if (a == "--idle-timeout") {
      if (!parseCount(value("--idle-timeout"), 1, 24L * 3600, n)) {
        std::fprintf(stderr, "hollin-server: bad --idle-timeout\n");
        return 2;
      }
      options.idleTimeout = std::chrono::seconds(n);
    } else if (a == "--public-url") {
      options.publicUrl = value("--public-url");
      // Only the scheme is checked; the rest of the URL is taken as given.
      if (options.publicUrl.rfind("http://", 0) != 0 && options.publicUrl.rfind("https://", 0) != 0) {
        std::fprintf(stderr, "hollin-server: --public-url needs http:// or https://\n");
        return 2;
      }
    } else if (a == "--session-idle") {
      if (!parseCount(value("--session-idle"), 1, 365L * 24 * 3600, n)) {
        std::fprintf(stderr, "hollin-server: bad --session-idle\n");
        return 2;
      }
      options.sessionIdle = std::chrono::seconds(n);
    } else if (a == "--quiet") {
      options.logRequests = false;
    } else {
      std::fprintf(stderr, "hollin-server: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }

  // Block the stop signals in every thread; one thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Done before any thread exists, so every thread started later inherits the blocked mask and
  // only sigwait in the waiter receives SIGTERM and SIGINT.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a connection the peer has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  // Every connection is a descriptor: take what the hard limit allows, and
  // keep the connection limit below it.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    // The soft limit is raised to the hard limit; the value is read back because the raise can
    // fail.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur != RLIM_INFINITY && options.maxConnections + 64 > files.rlim_cur) {
      // 64 descriptors are kept spare: a soft limit of 1024 with 4096 connections asked for gives
      // 960, and a limit of 128 or less gives 64.
      options.maxConnections = files.rlim_cur > 128 ? size_t(files.rlim_cur - 64) : 64;
      std::fprintf(stderr, "hollin-server: at most %zu connections (open-file limit %llu)\n",
                   options.maxConnections, static_cast<unsigned long long>(files.rlim_cur));
    }
  }

  try {
    hollin::RecordsServer server(options);
    // Printed only after the server is built, so a port of 0 shows the port actually chosen, and
    // flushed so a process reading the pipe sees it at once.
    std::printf("listening on %s:%d\n", options.bind.c_str(), server.port());
    std::fflush(stdout);
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      std::fprintf(stderr, "hollin-server: %s, stopping\n", sig == SIGTERM ? "SIGTERM" : "SIGINT");
      // run() may not have started serving yet.
      for (int i = 0; i < 500 && !server.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      server.stop();
    });
    bool ok = server.run();
    if (!ok) {
      std::fprintf(stderr, "hollin-server: serving failed\n");
      // Wake the waiter so that it can be joined.
      pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hollin-server: %s\n", e.what());
    return 1;
  }
}
