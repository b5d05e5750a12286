/*
 * Starts a private PostgreSQL server for tests and hands out connection strings to it. start()
 * finds the server programs and makes a temporary folder. It runs initdb with a random password
 * passed in a file that is then removed, then launches postgres on a free loopback port and polls
 * until it answers; at the end it writes a pass file that clients use instead of a password.
 * shared() tries once per process and keeps either the cluster or the failure reason, while
 * startOn() builds a separate cluster on a given address. The destructor, in the starting process
 * only, stops the server and deletes the folder.
 */
#include "shared/sql/pg_test_cluster.h"

#include <arpa/inet.h>
#include <cctype>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "shared/env/env.h"

namespace qel::sql::testing {
namespace {

// The role name is given to initdb, written into the pass file and used as the user in connInfo().
constexpr char kRole[] = "qeltest";

// A missing setting reads as "".
std::string setting(const char* name) { return qel::Env::Current()->getSetting(name).value_or(""); }

// QEL_PG_BINDIR wins outright. Otherwise the version is read with atoi from the path part after
// "/usr/lib/postgresql/" ("/usr/lib/postgresql/16/bin/postgres" gives 16). The highest version
// that has an executable initdb beside postgres is chosen; the result is "" when none qualifies.
std::string binDir() {
  std::string dir = setting("QEL_PG_BINDIR");
  if (!dir.empty()) return dir;
  glob_t g{};
  std::string best;
  int bestVersion = -1;
  if (::glob("/usr/lib/postgresql/*/bin/postgres", 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      std::string p = g.gl_pathv[i];
      int version = std::atoi(p.c_str() + std::strlen("/usr/lib/postgresql/"));
      // Dropping 8 characters removes "postgres" and leaves ".../bin/", where initdb is looked up.
      if (version > bestVersion && ::access((p.substr(0, p.size() - 8) + "initdb").c_str(), X_OK) == 0) {
        bestVersion = version;
        best = p.substr(0, p.size() - 9);  // without "/postgres"
      }
    }
  }
  ::globfree(&g);
  return best;
}

// With drop set, the child switches to uid/gid before exec.
struct RunAs {
  bool drop = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// Starts `argv` with its output in `log`, as `as`. With `tied`, the child
// gets SIGQUIT (the server's immediate shutdown) when this process dies.
pid_t spawn(const std::vector<std::string>& argv, const RunAs& as, const std::string& log, bool tied) {
  // execv needs a null-terminated array; the pointers refer into `argv`, which lives until execv
  // has copied them.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // O_APPEND lets initdb and postgres share one log. O_CLOEXEC does not affect stdout and stderr,
  // because descriptors made by dup2 do not inherit it.
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // Taken before fork, so the child can tell whether its parent had already died before the death
  // signal was armed.
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    // Groups and gid are changed while still root, since after setuid that is no longer permitted;
    // any failure exits with 126.
    if (as.drop && (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0)) ::_exit(126);
    // After setuid: changing credentials clears the parent-death signal.
    if (tied && (::prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || ::getppid() != parent)) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fd);
  // -1 when the log cannot be opened or fork fails; the parent closes its copy of the log.
  return pid;
}

// Binding port 0 on loopback lets the kernel choose a free port, which is read back before the
// socket closes. Another process may take it before postgres binds, which start() answers with a
// retry; 0 means failure.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

// Only the last 600 characters of the log go into error reasons.
std::string tail(const std::string& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  return s.size() > 600 ? s.substr(s.size() - 600) : s;
}

// True only when the whole text was written and close succeeded.
bool writeFile(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && ok;
}

// Every byte except letters, digits and / . _ - becomes %XX ("t 1" gives "t%201"), so names and
// the pass-file path fit in the URI.
std::string uriEncode(const std::string& s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::unique_ptr<PgTestCluster>& instance() {
  static std::unique_ptr<PgTestCluster> cluster;
  return cluster;
}
std::string& reason() {
  static std::string r;
  return r;
}

}  // namespace

bool PgTestCluster::requested() { return setting("QEL_TEST_SQL_ENGINE") == "postgres"; }

// `tried` makes the start happen at most once; later calls return the same cluster, or null with
// reason() set.
PgTestCluster* PgTestCluster::shared() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    std::unique_ptr<PgTestCluster> c(new PgTestCluster);
    std::string why = c->start();
    if (why.empty()) {
      instance() = std::move(c);
    } else {
      reason() = "no PostgreSQL cluster: " + why;
    }
  }
  return instance().get();
}

std::string PgTestCluster::unavailableReason() { return reason(); }

// host_ is set before start(), so listen_addresses, the readiness ping and the pass file all use
// `address`.
std::unique_ptr<PgTestCluster> PgTestCluster::startOn(const std::string& address, const std::string& clientNetwork,
                                                      std::string* why) {
  std::unique_ptr<PgTestCluster> c(new PgTestCluster);
  c->host_ = address;
  std::string failed = c->start(clientNetwork);
  if (failed.empty()) return c;
  if (why) *why = "no PostgreSQL cluster on " + address + ": " + failed;
  return nullptr;
}

// ownerPid_ is set first, so a destructor run after a failed start still cleans up in this
// process.
std::string PgTestCluster::start(const std::string& clientNetwork) {
  ownerPid_ = ::getpid();
  const std::string bin = binDir();
  if (bin.empty()) return "no server programs in /usr/lib/postgresql/*/bin (install postgresql)";
  for (const char* p : {"/initdb", "/postgres"})
    if (::access((bin + p).c_str(), X_OK) != 0) return "no " + bin + p;
  std::string tmpl = qel::Env::Current()->tempDir() + "/qelpg.XXXXXX";
  if (!::mkdtemp(&tmpl[0])) return std::string("cannot make a temporary folder: ") + std::strerror(errno);
  dir_ = tmpl;
  RunAs as;
  // As root the folder is opened to 0711, so the server's user can pass through it without listing
  // it.
  if (::geteuid() == 0) {
    // The server refuses to run as root.
    struct passwd* pw = ::getpwnam("postgres");
    if (!pw) pw = ::getpwnam("nobody");
    if (!pw) return "running as root and neither user postgres nor nobody exists";
    as = {true, pw->pw_uid, pw->pw_gid};
    if (::chmod(dir_.c_str(), 0711) != 0) return "cannot open the folder to the server's user";
  }
  const std::string data = dir_ + "/data";
  const std::string initPw = dir_ + "/initpw";
  unsigned char raw[12];
  if (qel::Env::Current()->randomBytes(raw, sizeof raw) != 0) return "no random bytes for the password";
  std::string password;
  // 12 random bytes become a 24-character hex password.
  for (unsigned char b : raw) password += "0123456789abcdef"[b >> 4], password += "0123456789abcdef"[b & 15];
  if (::mkdir(data.c_str(), 0700) != 0 || !writeFile(initPw, password + "\n")) return "cannot write " + dir_;
  // The dropped-privilege initdb must own the data folder and read the password file.
  if (as.drop && (::chown(data.c_str(), as.uid, as.gid) != 0 || ::chown(initPw.c_str(), as.uid, as.gid) != 0))
    return "cannot give the data folder to the server's user";

  const std::string log = dir_ + "/server.log";
  pid_t init = spawn({bin + "/initdb", "-D", data, "-U", kRole, "-A", "scram-sha-256", "--pwfile=" + initPw,
                      "-E", "UTF8", "--locale=C", "--no-sync"},
                     as, log, true);
  int status = 0;
  // Success needs initdb to exit normally with status 0.
  if (init < 0 || ::waitpid(init, &status, 0) != init || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "initdb failed: " + tail(log);
  ::unlink(initPw.c_str());
  // The appended line lets clients in `clientNetwork` log in with the role's password.
  if (!clientNetwork.empty()) {
    std::ofstream hba(data + "/pg_hba.conf", std::ios::app);
    hba << "host all all " << clientNetwork << " scram-sha-256\n";
    if (!hba) return "cannot write pg_hba.conf";
  }

  // Up to five ports are tried; only a server that exits during startup, not one that hangs, leads
  // to another try.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = freePort();
    if (port_ == 0) return "no free loopback port";
    serverPid_ = spawn({bin + "/postgres", "-D", data, "-p", std::to_string(port_), "-c", "listen_addresses=" + host_,
                        "-c", "unix_socket_directories=", "-c", "fsync=off", "-c", "synchronous_commit=off",
                        "-c", "full_page_writes=off", "-c", "shared_buffers=16MB", "-c", "max_connections=200",
                        "-c", "dynamic_shared_memory_type=mmap"},
                       as, log, true);
    if (serverPid_ < 0) return "cannot start postgres";
    const std::string ping = "host=" + host_ + " port=" + std::to_string(port_) + " dbname=postgres connect_timeout=2";
    // The ping is retried every 50 ms for up to 60 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      if (PQping(ping.c_str()) == PQPING_OK) {
        passFile_ = dir_ + "/pgpass";
        // The pass-file line matches this host and port, any database, and the role.
        if (!writeFile(passFile_, host_ + ":" + std::to_string(port_) + ":*:" + kRole + ":" + password + "\n"))
          return "cannot write the pass file";
        return "";
      }
      // WNOHANG reaps an exited server without blocking, so it leaves no zombie.
      if (::waitpid(serverPid_, &status, WNOHANG) == serverPid_) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A server still running but not answering is stopped and no other port is tried.
    if (!exited) {
      stop();
      return "postgres did not accept connections: " + tail(log);
    }
    serverPid_ = 0;  // most likely the port was taken meanwhile: try another
  }
  return "postgres did not start: " + tail(log);
}

// SIGINT is followed by up to 30 s of waiting in 20 ms steps, then SIGKILL and a blocking wait.
// Zeroing serverPid_ makes a second call do nothing.
void PgTestCluster::stop() noexcept {
  if (serverPid_ <= 0) return;
  ::kill(serverPid_, SIGINT);  // fast shutdown: ends the sessions, no waiting for clients
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(serverPid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(serverPid_, SIGKILL);
      ::waitpid(serverPid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  serverPid_ = 0;
}

PgTestCluster::~PgTestCluster() {
  // A forked child that exits must leave its parent's cluster alone.
  if (::getpid() != ownerPid_) return;
  stop();
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// The URI carries no password; libpq reads it from the pass file named in the query.
std::string PgTestCluster::connInfo(const std::string& dbname) const {
  return "postgresql://" + std::string(kRole) + "@" + host_ + ":" + std::to_string(port_) + "/" + uriEncode(dbname) +
         "?passfile=" + uriEncode(passFile_);
}

std::string PgTestCluster::newDatabaseName(const std::string& prefix) {
  // The pid keeps names apart between processes sharing the cluster, and the counter (from 1)
  // within one process.
  return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++next_);
}

void PgTestCluster::dropDatabase(const std::string& dbname) noexcept {
  // The connection goes to the "postgres" database, since the one being dropped cannot be in use
  // by this session. Failures are ignored, and PQfinish runs even when connecting failed.
  PGconn* c = PQconnectdb(connInfo("postgres").c_str());
  if (PQstatus(c) == CONNECTION_OK) {
    char* quoted = PQescapeIdentifier(c, dbname.c_str(), dbname.size());
    if (quoted) {
      PQclear(PQexec(c, (std::string("DROP DATABASE IF EXISTS ") + quoted + " WITH (FORCE)").c_str()));
      PQfreemem(quoted);
    }
  }
  PQfinish(c);
}

}  // namespace qel::sql::testing
