#include "shared/env/env.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

extern char** environ;

namespace qel {
namespace {

// getenv and setenv race with each other; every access of the process's
// environment goes through this lock.
std::mutex& environMutex() {
  static std::mutex m;
  return m;
}

std::atomic<Env*>& currentEnv() {
  static std::atomic<Env*> current{nullptr};
  return current;
}

std::atomic<uint64_t>& generation() {
  static std::atomic<uint64_t> g{0};
  return g;
}

bool validName(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos;
}

std::string nonEmpty(Env* env, const char* name, const char* fallback) {
  std::optional<std::string> v = env->getSetting(name);
  return v && !v->empty() ? *v : std::string(fallback);
}

}  // namespace

Env::~Env() = default;

Env* Env::Default() {
  static Env* env = new Env;  // never destroyed: used from static destructors
  return env;
}

Env* Env::Current() {
  Env* e = currentEnv().load(std::memory_order_acquire);
  return e ? e : Default();
}

uint64_t Env::CurrentGeneration() { return generation().load(std::memory_order_acquire); }

std::optional<std::string> Env::getSetting(const std::string& name) {
  std::lock_guard<std::mutex> lock(environMutex());
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

bool Env::setSetting(const std::string& name, const std::optional<std::string>& value) {
  if (!validName(name)) return false;
  std::lock_guard<std::mutex> lock(environMutex());
  int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  return rc == 0;
}

std::string Env::qelRoot() { return nonEmpty(this, "QELROOT", "/"); }

std::string Env::serversFile() {
  std::optional<std::string> file = getSetting("GXSERVERS");
  if (file && !file->empty()) return *file;
  std::string root = qelRoot();
  if (root.back() != '/') root += '/';
  return root + "gxservers.conf";
}

std::string Env::tempDir() { return nonEmpty(this, "TMPDIR", "/tmp"); }

std::chrono::system_clock::time_point Env::wallNow() { return std::chrono::system_clock::now(); }

std::chrono::steady_clock::time_point Env::steadyNow() { return std::chrono::steady_clock::now(); }

int Env::openFile(const std::string& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int fillRandomFrom(void* out, size_t n, const std::function<ssize_t(void*, size_t)>& read) {
  auto* p = static_cast<unsigned char*>(out);
  size_t got = 0;
  while (got < n) {
    // Large requests may come back short; an interrupted wait is retried.
    ssize_t r = read(p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    got += static_cast<size_t>(r);
  }
  return 0;
}

int Env::randomBytes(void* out, size_t n) {
  return fillRandomFrom(out, n, [](void* p, size_t k) { return ::getrandom(p, k, 0); });
}

std::unique_ptr<HttpTransport> Env::newHttpTransport() { return nullptr; }

int Env::resolveAddress(const char* host, const char* port, const addrinfo* hints, addrinfo** out) {
  return ::getaddrinfo(host, port, hints, out);
}

bool Env::isTerminal(int fd) { return ::isatty(fd) == 1; }

qelui::Backend* Env::uiBackend() { return nullptr; }

int Env::openWithDesktop(const std::string& path) {
  auto set = [this](const char* name) {
    std::optional<std::string> v = getSetting(name);
    return v && !v->empty();
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) return ENXIO;
  // Started in its own child that exits at once, so the opener is reparented
  // and never left as a zombie of the host.
  const char* argv[] = {"xdg-open", path.c_str(), nullptr};
  pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    pid_t opener;
    int rc = ::posix_spawnp(&opener, "xdg-open", nullptr, nullptr,
                            const_cast<char* const*>(argv), environ);
    ::_exit(rc == 0 ? 0 : 127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : ENOENT;
}

Env::OutsideFunction Env::outsideFunction(const std::string&, const std::string&) {
  return nullptr;
}

bool Env::failHere(const char*) { return false; }

std::optional<std::string> EnvWrapper::getSetting(const std::string& name) {
  return target_->getSetting(name);
}
bool EnvWrapper::setSetting(const std::string& name, const std::optional<std::string>& value) {
  return target_->setSetting(name, value);
}
std::chrono::system_clock::time_point EnvWrapper::wallNow() { return target_->wallNow(); }
std::chrono::steady_clock::time_point EnvWrapper::steadyNow() { return target_->steadyNow(); }
int EnvWrapper::openFile(const std::string& path, int flags, mode_t mode) {
  return target_->openFile(path, flags, mode);
}
int EnvWrapper::randomBytes(void* out, size_t n) { return target_->randomBytes(out, n); }
std::unique_ptr<HttpTransport> EnvWrapper::newHttpTransport() {
  return target_->newHttpTransport();
}
int EnvWrapper::resolveAddress(const char* host, const char* port, const addrinfo* hints, addrinfo** out) {
  return target_->resolveAddress(host, port, hints, out);
}

bool EnvWrapper::isTerminal(int fd) { return target_->isTerminal(fd); }
qelui::Backend* EnvWrapper::uiBackend() { return target_->uiBackend(); }
int EnvWrapper::openWithDesktop(const std::string& path) { return target_->openWithDesktop(path); }
Env::OutsideFunction EnvWrapper::outsideFunction(const std::string& library,
                                                 const std::string& name) {
  return target_->outsideFunction(library, name);
}
bool EnvWrapper::failHere(const char* point) { return target_->failHere(point); }

struct SettingsOverlay::Impl {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>> values;
};

void SettingsOverlay::set(const std::string& name, std::optional<std::string> value) {
  if (!impl_) impl_ = std::make_shared<Impl>();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->values[name] = std::move(value);
}

std::optional<std::string> SettingsOverlay::getSetting(const std::string& name) {
  if (impl_) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->values.find(name);
    if (it != impl_->values.end()) return it->second;
  }
  return EnvWrapper::getSetting(name);
}

bool SettingsOverlay::setSetting(const std::string& name,
                                 const std::optional<std::string>& value) {
  if (!validName(name)) return false;
  set(name, value);
  return true;
}

ScopedEnv::ScopedEnv(Env* env) : previous_(currentEnv().exchange(env, std::memory_order_acq_rel)) {
  generation().fetch_add(1, std::memory_order_acq_rel);
}

ScopedEnv::~ScopedEnv() {
  currentEnv().store(previous_, std::memory_order_release);
  generation().fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace qel
