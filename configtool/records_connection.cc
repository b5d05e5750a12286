/*
 * Recovers the records-server session after an expiry fault and caps HTTP time limits for short
 * look-ups. reconnectAfterExpiry builds a new connection from g_cfgInfo and swaps it into pHLNConn
 * only once it is logged in. ShortLookupScope installs a wrapping environment whose HTTP
 * transports clamp each request timeout to a limit until the scope ends.
 */
#include "configtool/records_connection.h"

#include <algorithm>
#include <cstring>

#include "configtool/internal/dialog_util.h"
#include "platform/soap/http_transport.h"

using qelconfig::trace;

// Matches by prefix, so any text starting with "expired handle" counts.
bool isExpiredSessionText(const char* text) {
  return text != nullptr && std::strncmp(text, "expired handle", 14) == 0;
}

bool reconnectAfterExpiry() {
  trace(2, "reconnectAfterExpiry", "records-server session expired; logging in again.");
  HLNinterfaces* fresh = nullptr;
  try {
    fresh = GetHLNConnection(g_cfgInfo.ZulSURL.c_str(), g_cfgInfo.ZulDB.c_str(), g_cfgInfo.ZulPwd.c_str());
  } catch (const char* text) {
    trace(1, "reconnectAfterExpiry", "error string = %s", text);
    return false;
  }
  // A null or not-logged-in connection is discarded, and pHLNConn keeps its old value.
  if (fresh == nullptr || !fresh->IsLoggedIn()) {
    delete fresh;
    return false;
  }
  // The old session is gone on the server; a logout would only fault.
  delete pHLNConn;
  pHLNConn = fresh;
  return true;
}

namespace {

class CappedTransport : public qel::HttpTransport {
 public:
  CappedTransport(std::unique_ptr<qel::HttpTransport> inner, long limitMs)
      : inner_(std::move(inner)), limitMs_(limitMs) {}
  qel::HttpResponse get(const std::string& url, long timeoutMs) override {
    return inner_->get(url, cap(timeoutMs));
  }
  qel::HttpResponse post(const std::string& url, const std::vector<std::string>& headers,
                         const std::string& body, long timeoutMs) override {
    return inner_->post(url, headers, body, cap(timeoutMs));
  }
  void closeConnections() override { inner_->closeConnections(); }

 private:
  // A zero or negative timeout becomes the limit; otherwise the smaller value wins, so 30000 with
  // limit 10000 gives 10000.
  long cap(long timeoutMs) const { return timeoutMs <= 0 ? limitMs_ : std::min(timeoutMs, limitMs_); }
  std::unique_ptr<qel::HttpTransport> inner_;
  long limitMs_;
};

}  // namespace

class ShortLookupScope::CappedEnv : public qel::EnvWrapper {
 public:
  CappedEnv(qel::Env* target, long limitMs) : EnvWrapper(target), limitMs_(limitMs) {}
  std::unique_ptr<qel::HttpTransport> newHttpTransport() override {
    std::unique_ptr<qel::HttpTransport> inner = EnvWrapper::newHttpTransport();
    // Falls back to a curl transport when the wrapped environment supplies none.
    if (!inner) inner = std::make_unique<qelsoap::CurlTransport>();
    return std::make_unique<CappedTransport>(std::move(inner), limitMs_);
  }

 private:
  long limitMs_;
};

ShortLookupScope::ShortLookupScope(long limitMs)
    : env_(std::make_unique<CappedEnv>(qel::Env::Current(), limitMs)),
      scope_(std::make_unique<qel::ScopedEnv>(env_.get())) {}

// Uninstalls the capped environment before env_ is freed.
ShortLookupScope::~ShortLookupScope() { scope_.reset(); }
