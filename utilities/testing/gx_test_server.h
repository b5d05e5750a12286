#pragma once
// GxTestServer: a real, temporary content-management server for tests.
//
// Construction makes a fresh temporary folder with its own servers file,
// makes GXSERVERS name it for as long as this object lives (a settings
// overlay of the environment seam installed over the current env),
// creates the server, defines what the integration needs (gxadmin init-qel:
// "QELconfig", "qeladmin", "QELDocument", "QELMail", MIME types) and adds the
// users below. Destruction removes the folder.
//
// When the run asks for PostgreSQL (QEL_TEST_SQL_ENGINE=postgres, see
// shared/sql/pg_test_cluster.h) each server is a new database of the
// process's private cluster, dropped at destruction; construction then
// throws std::runtime_error with the reason when no cluster can start.
//
//   user      password    groups
//   qeladmin  kQelAdminPw (none)
//   alice     kAlicePw    Finance, Legal
//   bob       kBobPw      (none)
//
// Threading: one test thread. Not copyable. Several may be alive at once
// when destroyed in reverse order of construction (the overlays nest); the
// newest one's GXSERVERS is then in force.
// Failure: construction throws GxException or std::runtime_error.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gx/gxdvx.h"
#include "platform/gx/gx_store_admin_dvx.h"
#include "shared/env/env.h"

class GxTestServer {
 public:
  static constexpr const char* kQelAdminPw = "qeladmin-secret";
  static constexpr const char* kAlicePw = "alice-pw";
  static constexpr const char* kBobPw = "bob-pw";

  explicit GxTestServer(const std::string& name = "QELTEST");
  ~GxTestServer();
  GxTestServer(const GxTestServer&) = delete;
  GxTestServer& operator=(const GxTestServer&) = delete;

  const std::string& name() const { return name_; }
  const std::string& dir() const { return dir_; }
  const std::string& serversFile() const { return serversFile_; }

  // Administration of the server (define item types, users, groups).
  GxStoreAdminDVX& admin() { return *admin_; }

  // Creates one more server `name` in the same servers file, initialised
  // like the first one; returns its administration object (owned by this).
  GxStoreAdminDVX& addServer(const std::string& name);

  // A new datastore connected to server `server` (default: this one) as
  // `user`. Throws GxException when the logon fails.
  std::unique_ptr<GxDatastoreDVX> connect(const std::string& user, const std::string& password,
                                          const std::string& server = "") const;
  std::unique_ptr<GxDatastoreDVX> connectAdmin() const {
    return connect("qeladmin", kQelAdminPw);
  }

  // Writes `content` to a new file `fileName` in the temporary folder and
  // returns its full path.
  std::string writeFile(const std::string& fileName, const std::string& content) const;

 private:
  std::string name_;
  std::string dir_;
  std::string serversFile_;
  qel::SettingsOverlay settings_{qel::Env::Current()};
  std::optional<qel::ScopedEnv> scope_;
  std::unique_ptr<GxStoreAdminDVX> admin_;
  std::unique_ptr<GxStoreAdminDVX> extra_[4];
  std::vector<std::string> databases_;  // on PostgreSQL, to drop

  // The servers-file value for a new server `name`.
  std::string newTarget(const std::string& name);
};
