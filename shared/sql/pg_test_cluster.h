#pragma once
// For tests and benchmarks: a private PostgreSQL cluster in a temporary
// folder, listening on a free loopback port (no Unix socket), with one
// password-protected role. Started at first use, stopped (and its folder
// removed) when the process that started it exits.
//
// The server programs come from /usr/lib/postgresql/<version>/bin (the
// highest version), or the folder the setting QEL_PG_BINDIR names. Run as
// root, the server runs as the user "postgres" (else "nobody"), as it refuses
// to run as root; the role's pass file stays the caller's, mode 0600.
//
// Threading: start and use from one thread; the connection strings may be
// used from any thread or child process.
#include <memory>
#include <string>

namespace qel::sql::testing {

class PgTestCluster {
 public:
  // The process's cluster, started on first call; null when none can be
  // started (then unavailableReason() says why, for a skipped test).
  static PgTestCluster* shared();
  static std::string unavailableReason();

  // A cluster of the caller's own (not the shared one) listening on
  // `address` only (an IPv4 address of this machine) and accepting the
  // role's password from clients in `clientNetwork` ("10.1.0.0/16") as well
  // as from the address itself: for tests whose clients are other network
  // namespaces. Null with the reason in `why` when it cannot start.
  static std::unique_ptr<PgTestCluster> startOn(const std::string& address, const std::string& clientNetwork,
                                                std::string* why);

  // Whether this test run asks for PostgreSQL: the setting QEL_TEST_SQL_ENGINE
  // is "postgres" (read through qel::Env). Test programs are registered once
  // per engine with it.
  static bool requested();

  // A connection string (URI with the pass file, no password) for database
  // `dbname` as the cluster's role.
  std::string connInfo(const std::string& dbname) const;
  // A database name unused so far in this process ("<prefix>_<pid>_<n>").
  std::string newDatabaseName(const std::string& prefix);
  // Drops database `dbname`, ending its connections. Never throws.
  void dropDatabase(const std::string& dbname) noexcept;
  int port() const { return port_; }
  const std::string& passFile() const { return passFile_; }

  ~PgTestCluster();
  PgTestCluster(const PgTestCluster&) = delete;
  PgTestCluster& operator=(const PgTestCluster&) = delete;

 private:
  PgTestCluster() = default;
  // Empty on success, else the reason.
  std::string start(const std::string& clientNetwork = "");
  void stop() noexcept;

  std::string dir_;
  std::string passFile_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
  int serverPid_ = 0;
  int ownerPid_ = 0;
  long next_ = 0;
};

}  // namespace qel::sql::testing
