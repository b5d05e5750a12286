/*
 * Keeps live sessions in two maps under one mutex. byKey_ maps a client key to its entry, and
 * byHandle_ maps every handle to its key and controller; for ClientController, the handle is the
 * client key itself. Close, expiry and displacement all remove through eraseLocked, so both maps
 * stay in step. Sessions ended by expiry or displacement leave their handles in ended_, so a late
 * call hears the reason instead of "unknown handle".
 */
#include "recordsserver/sessions.h"

#include "recordsserver/password_hash.h"
#include "recordsserver/soap_message.h"
#include "shared/env/env.h"

namespace hollin {
namespace {
constexpr size_t kEndedMemory = 4096;
constexpr char kExpired[] = "expired handle: the session was idle too long";
constexpr char kDisplaced[] = "session ended: its account opened too many newer sessions";
}  // namespace

SessionTable::SessionTable(std::chrono::seconds idle, SteadyClock clock, SessionLimits limits)
    : idle_(idle),
      clock_(clock ? std::move(clock) : [] { return qel::Env::Current()->steadyNow(); }),
      limits_(limits) {}

// The reserve is a hundredth by integer division: 10000 keeps 100 for administrators, while 50
// keeps none.
SessionTable::SessionTable(std::chrono::seconds idle, SteadyClock clock, size_t maxSessions)
    : SessionTable(idle, std::move(clock), SessionLimits{maxSessions, SessionLimits{}.perAccount, maxSessions / 100}) {}

std::string SessionTable::open(Session session, const std::vector<std::string>& controllers) {
  std::lock_guard<std::mutex> lock(mu_);
  auto now = clock_();
  // Expired sessions go first, so they count against neither the per-account nor the total limit.
  expireLocked(now);
  // The account's own sessions first: a login that floods the table ends
  // its own older sessions rather than locking anyone else out.
  size_t mine = 0;
  auto leastUsed = byKey_.end();
  for (auto it = byKey_.begin(); it != byKey_.end(); ++it) {
    if (it->second.session->accountId != session.accountId) continue;
    ++mine;
    if (leastUsed == byKey_.end() || it->second.useOrder < leastUsed->second.useOrder) leastUsed = it;
  }
  // Only one session is displaced. At perAccount 32 with 32 open, it drops to 31 before the new
  // one is added.
  if (mine >= limits_.perAccount && leastUsed != byKey_.end()) {
    rememberEndedLocked(leastUsed->second, kDisplaced);
    eraseLocked(leastUsed->first);
  }
  // With total 10000 and reserve 100, others get 9900. The comparison keeps the unsigned
  // subtraction from wrapping when the reserve exceeds the total.
  const size_t room = session.admin || limits_.total < limits_.adminReserve ? limits_.total
                                                                              : limits_.total - limits_.adminReserve;
  if (byKey_.size() >= room) {
    throw SoapFault("too many open sessions: log out or wait for idle ones to expire", false);
  }
  std::string key;
  do {
    key = toHex(randomBytes(16));
  } while (byKey_.count(key) || byHandle_.count(key));
  session.clientKey = key;
  byHandle_[key] = {key, "ClientController"};
  for (const std::string& c : controllers) {
    if (c == "ClientController" || c == "LoginManager") continue;
    std::string h;
    do {
      h = toHex(randomBytes(16));
    } while (byKey_.count(h) || byHandle_.count(h) || h == key);
    session.handles[c] = h;
    byHandle_[h] = {key, c};
  }
  byKey_[key] = Entry{std::make_shared<const Session>(std::move(session)), now, ++uses_};
  return key;
}

Session SessionTable::check(const std::string& controller, const std::string& handle, bool present) {
  return *use(controller, handle, present);
}

std::shared_ptr<const Session> SessionTable::use(const std::string& controller, const std::string& handle,
                                                 bool present) {
  std::lock_guard<std::mutex> lock(mu_);
  auto now = clock_();
  // The full sweep runs at most once a second, or at once if the clock reads earlier than the last
  // sweep.
  if (now - lastSweep_ >= std::chrono::seconds(1) || now < lastSweep_) expireLocked(now);
  if (!present) throw SoapFault("missing SessionHandle header for " + controller);
  if (handle.empty()) throw SoapFault("empty SessionHandle header for " + controller);
  auto h = byHandle_.find(handle);
  if (h == byHandle_.end()) {
    auto ended = ended_.find(handle);
    if (ended != ended_.end()) throw SoapFault(ended->second);
    throw SoapFault("unknown handle for " + controller);
  }
  Entry& e = byKey_.at(h->second.first);
  // With idle 600s, a session last used 601s ago ends here even if no sweep has run yet.
  if (now - e.lastUse > idle_) {
    // Expired, its sweep still due: as if the sweep had run.
    rememberEndedLocked(e, kExpired);
    // Copied because eraseLocked removes the byHandle_ node that h->second.first lives in.
    eraseLocked(std::string(h->second.first));
    throw SoapFault(kExpired);
  }
  // A handle from another controller faults without touching the session.
  if (h->second.second != controller) {
    throw SoapFault("handle belongs to " + h->second.second + ", not to " + controller);
  }
  e.lastUse = now;
  e.useOrder = ++uses_;
  return e.session;
}

bool SessionTable::close(const std::string& clientKey) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!byKey_.count(clientKey)) return false;
  eraseLocked(clientKey);
  return true;
}

size_t SessionTable::size() {
  std::lock_guard<std::mutex> lock(mu_);
  expireLocked(clock_());
  return byKey_.size();
}

void SessionTable::eraseLocked(const std::string& clientKey) {
  auto it = byKey_.find(clientKey);
  if (it == byKey_.end()) return;
  byHandle_.erase(clientKey);
  for (const auto& kv : it->second.session->handles) byHandle_.erase(kv.second);
  byKey_.erase(it);
}

void SessionTable::rememberEndedLocked(const Entry& e, const std::string& reason) {
  // When full, the map is cleared whole rather than trimmed, so older reasons fall back to
  // "unknown handle".
  if (ended_.size() >= kEndedMemory) ended_.clear();
  ended_[e.session->clientKey] = reason;
  for (const auto& kv : e.session->handles) ended_[kv.second] = reason;
}

void SessionTable::expireLocked(std::chrono::steady_clock::time_point now) {
  lastSweep_ = now;
  for (auto it = byKey_.begin(); it != byKey_.end();) {
    if (now - it->second.lastUse > idle_) {
      rememberEndedLocked(it->second, kExpired);
      // The key is copied and the iterator advanced first, because eraseLocked erases the current
      // node.
      std::string key = it->first;
      ++it;
      eraseLocked(key);
    } else {
      ++it;
    }
  }
}

}  // namespace hollin
