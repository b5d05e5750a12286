#pragma once
// The records server's SQLite store: schema, seeding and one transaction
// per call.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recordsserver/db.h"

namespace hollin {

// How a commit reaches the disk (README.md, "Durability"). kFull: the
// write-ahead log is synced at every commit, so an answered write survives
// a power loss. kNormal: synced at checkpoints only, so a power loss may
// undo the last answered writes (never corrupting the store); a crash of
// the process alone loses nothing in either mode.
enum class Sync { kNormal, kFull };

class Store {
 public:
  // Opens or creates the database at `path` (":memory:" for a private one;
  // a new file gets mode 0600) and creates the schema when missing. Throws
  // DbError.
  explicit Store(const std::string& path, Sync sync = Sync::kFull);

  // Whether the store holds no data yet (never seeded).
  bool empty();

  // Loads the seed file `path` in one transaction. Throws std::runtime_error
  // naming the fault (file, element, reason); the store is unchanged then.
  // REQUIRES: empty().
  void loadSeedFile(const std::string& path);
  // Same from the seed text itself.
  void loadSeedText(const std::string& text);

  // Runs `fn` inside one write transaction, rolling back when it throws
  // (the exception propagates). Calls are serialised: thread-safe.
  void transact(const std::function<void(Db&)>& fn);

  // Runs `fn` inside one read transaction on a read-only connection of its
  // own, so that reads wait neither for each other nor for a write's commit
  // (write-ahead log). A statement that writes fails. Thread-safe. A
  // ":memory:" store has a single connection: its reads are transact()s.
  void read(const std::function<void(Db&)>& fn);

 private:
  std::unique_ptr<Db> openReader();

  const std::string path_;
  std::mutex mu_;
  std::unique_ptr<Db> db_;
  std::mutex readersMu_;                     // held only to take or give back one
  std::vector<std::unique_ptr<Db>> readers_;  // idle read connections
};

}  // namespace hollin
