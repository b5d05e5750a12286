/*
 * Sets up, and later removes, a throwaway content-management server with its own folder and
 * servers file. The constructor makes the folder, then installs a settings overlay pointing
 * GXSERVERS at the new file, then creates the first server through newTarget. newTarget returns
 * either a file path in the folder or a new PostgreSQL database, whose name it stores in
 * databases_. The destructor and the constructor's failure path undo these steps in the same
 * order: administration objects, then the overlay, then the databases, then the folder.
 */
#include "utilities/testing/gx_test_server.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "shared/sql/pg_test_cluster.h"

using qel::sql::testing::PgTestCluster;

std::string GxTestServer::newTarget(const std::string& name) {
  // Without PostgreSQL the target is a file in the temporary folder, e.g. name "QELTEST" gives
  // "<dir>/QELTEST.db".
  if (!PgTestCluster::requested()) return dir_ + "/" + name + ".db";
  PgTestCluster* cluster = PgTestCluster::shared();
  if (!cluster) throw std::runtime_error(PgTestCluster::unavailableReason());
  std::string lower;
  // Lowercased byte by byte, e.g. "QELTEST" becomes "qeltest"; the unsigned char cast keeps
  // tolower defined for bytes above 127.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Recorded so that both the destructor and a failed constructor drop it.
  databases_.push_back(cluster->newDatabaseName(lower));
  return cluster->connInfo(databases_.back());
}

namespace {
void dropDatabases(const std::vector<std::string>& names) {
  // The cluster is looked up only when there is something to drop, so runs without PostgreSQL
  // never touch it.
  PgTestCluster* cluster = names.empty() ? nullptr : PgTestCluster::shared();
  if (cluster)
    for (const std::string& n : names) cluster->dropDatabase(n);
}
}  // namespace

GxTestServer::GxTestServer(const std::string& name) : name_(name) {
  std::string pattern = qel::Env::Current()->tempDir() + "/qelgx-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = buf.data();
  serversFile_ = dir_ + "/gxservers.conf";

  // The overlay must be installed before createServer so that GXSERVERS already names this
  // folder's file.
  settings_.set("GXSERVERS", serversFile_);
  scope_.emplace(&settings_);

  try {
    GxStoreAdminDVX::createServer(serversFile_, name_, newTarget(name_));
    admin_ = std::make_unique<GxStoreAdminDVX>(serversFile_, name_);
    admin_->initQel(kQelAdminPw);
    admin_->addUser("alice", kAlicePw);
    admin_->addUser("bob", kBobPw);
    admin_->addGroup("Finance");
    admin_->addGroup("Legal");
    admin_->addMember("Finance", "alice");
    admin_->addMember("Legal", "alice");
  } catch (...) {
    admin_.reset();
    scope_.reset();
    dropDatabases(databases_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    throw;
  }
}

GxTestServer::~GxTestServer() {
  // Extra servers are closed first, while the overlay still makes GXSERVERS name their file.
  for (auto& e : extra_) e.reset();
  admin_.reset();
  scope_.reset();
  dropDatabases(databases_);
  std::error_code ec;
  // The error_code overload swallows removal failures instead of throwing from a destructor.
  std::filesystem::remove_all(dir_, ec);
}

GxStoreAdminDVX& GxTestServer::addServer(const std::string& name) {
  // The first empty slot of the four is used, so a fifth call throws.
  for (auto& e : extra_) {
    if (e) continue;
    GxStoreAdminDVX::createServer(serversFile_, name, newTarget(name));
    e = std::make_unique<GxStoreAdminDVX>(serversFile_, name);
    e->initQel(kQelAdminPw);
    return *e;
  }
  throw std::runtime_error("GxTestServer: too many extra servers");
}

std::unique_ptr<GxDatastoreDVX> GxTestServer::connect(const std::string& user,
                                                      const std::string& password,
                                                      const std::string& server) const {
  auto ds = std::make_unique<GxDatastoreDVX>();
  // An empty server name means the first server.
  ds->connect(GxString(server.empty() ? name_ : server), GxString(user), GxString(password),
              GxString(""));
  return ds;
}

std::string GxTestServer::writeFile(const std::string& fileName, const std::string& content) const {
  const std::string path = dir_ + "/" + fileName;
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}
