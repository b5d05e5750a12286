#pragma once
// The tool's long-lived records-server session: a login again once when the
// server let it expire, and short time limits for look-ups that merely
// leaving a field starts. One thread (the dialogs').
#include <memory>

#include "configtool/config_tool.h"
#include "shared/env/env.h"

// Whether `text` is the records server's fault for an expired session.
bool isExpiredSessionText(const char* text);

// Replaces pHLNConn with a new administrator connection built from
// g_cfgInfo (ZulSURL, ZulDB, ZulPwd). True when the new one is logged in;
// otherwise pHLNConn stays as it was.
bool reconnectAfterExpiry();

// Runs `call` (which uses pHLNConn); when it throws the expired-session
// fault, logs in again once and runs it again. Any other message text, or a
// failed new login, is thrown on as `call` threw it.
template <class Call>
auto withRecordsSession(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const char* text) {
    if (!isExpiredSessionText(text) || !reconnectAfterExpiry()) throw;
  }
  return call();
}

// While alive, every HTTP request of this thread's SOAP calls (WSDL fetch,
// connect and answer) gives up after `limitMs`, so a look-up that leaving a
// field starts cannot hold the program for minutes.
class ShortLookupScope {
 public:
  static constexpr long kDefaultLimitMs = 10000;
  explicit ShortLookupScope(long limitMs = kDefaultLimitMs);
  ~ShortLookupScope();
  ShortLookupScope(const ShortLookupScope&) = delete;
  ShortLookupScope& operator=(const ShortLookupScope&) = delete;

 private:
  class CappedEnv;
  std::unique_ptr<CappedEnv> env_;
  std::unique_ptr<qel::ScopedEnv> scope_;
};
