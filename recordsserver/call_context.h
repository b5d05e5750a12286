#pragma once
// What an operation handler works with.
#include <string>

#include "recordsserver/login_throttle.h"
#include "recordsserver/sessions.h"
#include "recordsserver/store.h"
#include "recordsserver/verified_passwords.h"

namespace hollin {

struct CallContext {
  Store& store;
  SessionTable& sessions;
  // The caller's session; null for the login manager's operations.
  const Session* session = nullptr;
  // Never null while a handler runs.
  LoginThrottle* throttle = nullptr;
  VerifiedPasswords* passwords = nullptr;
  // The caller's address without its port; "" when unknown.
  std::string peer;
};

}  // namespace hollin
