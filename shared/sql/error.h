#pragma once
// The one exception of the SQL layer.
#include <stdexcept>
#include <string>

namespace qel::sql {

class SqlError : public std::runtime_error {
 public:
  // What a caller may want to react to, the same for every engine.
  enum class Kind {
    kBusy,        // another connection holds the lock (after the busy timeout)
    kConstraint,  // a constraint (unique, foreign key, check, not null) failed
    kCannotOpen,  // the database file could not be opened or created
    kOther,
  };

  // `operation` says what failed ("open", "prepare", "bind 3", "step",
  // "exec: <start of the SQL>"); `message` is the engine's text; `sysErrno`
  // the errno of a failed file call at open, else 0.
  SqlError(Kind kind, int code, std::string operation, std::string message, int sysErrno = 0)
      : std::runtime_error(operation.empty() ? message : operation + ": " + message),
        kind_(kind),
        code_(code),
        sysErrno_(sysErrno),
        operation_(std::move(operation)),
        message_(std::move(message)) {}

  Kind kind() const { return kind_; }
  // The engine's own code (SQLite: the extended result code).
  int code() const { return code_; }
  int sysErrno() const { return sysErrno_; }
  const std::string& operation() const { return operation_; }
  const std::string& message() const { return message_; }

 private:
  Kind kind_;
  int code_;
  int sysErrno_;
  std::string operation_;
  std::string message_;
};

}  // namespace qel::sql
