#pragma once
// Logged-in sessions: a random client key per login, one random handle per
// controller, idle expiry.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hollin {

struct Session {
  std::string clientKey;
  int64_t accountId = 0;
  std::string userName;
  bool admin = false;
  int64_t hostId = 0;  // 0 for a plain account login
  std::string dataSource;
  std::string language;
  std::vector<std::string> groups;  // a host login: as its host sent them; else the account's own
  std::map<std::string, std::string> handles;  // controller name -> handle
};

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

struct SessionLimits {
  size_t total = 10000;     // live sessions at most
  size_t perAccount = 32;   // per account; a new login ends its least recently used one
  size_t adminReserve = 100;  // of `total`, kept for administrator logins
};

class SessionTable {
 public:
  // `idle`: a session unused for longer expires. `clock` is injected for
  // tests; the default is the steady clock of the current environment
  // (qel::Env::Current()->steadyNow(), asked at each use).
  explicit SessionTable(std::chrono::seconds idle, SteadyClock clock = nullptr, SessionLimits limits = {});
  // At most `maxSessions` live at once, a hundredth of them kept for the
  // administrator.
  SessionTable(std::chrono::seconds idle, SteadyClock clock, size_t maxSessions);

  // Registers `session` under a new random 128-bit client key (32 hex
  // digits) and creates one handle for each of `controllers`. Returns the
  // client key. When the account already has `perAccount` sessions, the one
  // it used least recently ends (its handles then fault "session ended: ...").
  // Throws SoapFault (soap:Server) when the table is full for this login:
  // `total` live, or `total - adminReserve` for anyone but the administrator.
  // Thread-safe.
  std::string open(Session session, const std::vector<std::string>& controllers);

  // The session that `handle` opens on `controller` ("ClientController"
  // takes the client key). Throws SoapFault naming the reason (no header,
  // unknown handle, handle of another controller, expired session) and
  // touches the session on success. The copy returned is a snapshot.
  Session check(const std::string& controller, const std::string& handle, bool present);
  // The same without a copy: a session never changes once open, so the
  // pointer stays valid and true after the session ends.
  std::shared_ptr<const Session> use(const std::string& controller, const std::string& handle, bool present);

  // Ends the session of `clientKey`; false when there is none.
  bool close(const std::string& clientKey);

  // Number of live (not yet expired) sessions.
  size_t size();

 private:
  struct Entry {
    std::shared_ptr<const Session> session;
    std::chrono::steady_clock::time_point lastUse;
    uint64_t useOrder = 0;  // orders uses that the clock cannot tell apart
  };
  // Ends every session idle too long. check() runs it at most once a second
  // and checks its own session itself, so that a call does not walk the
  // whole table.
  void expireLocked(std::chrono::steady_clock::time_point now);
  std::chrono::steady_clock::time_point lastSweep_{};
  void eraseLocked(const std::string& clientKey);

  std::mutex mu_;
  std::chrono::seconds idle_;
  SteadyClock clock_;
  SessionLimits limits_;
  uint64_t uses_ = 0;
  std::map<std::string, Entry> byKey_;
  // handle -> (client key, controller)
  std::map<std::string, std::pair<std::string, std::string>> byHandle_;
  // Handles of sessions that expired or were displaced, with the fault a
  // late call hears instead of "unknown handle". Bounded.
  std::map<std::string, std::string> ended_;
  void rememberEndedLocked(const Entry& e, const std::string& reason);
};

}  // namespace hollin
