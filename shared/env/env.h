#pragma once
// The one seam between the system and the world outside the process:
// settings (environment variables), clocks, files, random bytes, the HTTP
// transport, host names and the user at a dialog. Product code reaches these only through
// Env::Current(); a test installs a wrapper with ScopedEnv to fail the n-th
// call, freeze the clock or point a program at its own servers file.
//
// Threading: every method may be called from any thread. Installing or
// removing an override is process-wide; do it while no other thread of the
// process is inside the system.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shared/env/http_transport.h"
#include "shared/qel_export.h"

#define QELENV_API QEL_EXPORT

struct addrinfo;

namespace qelui {
class Backend;
}

namespace qel {

class QELENV_API Env {
 public:
  Env() = default;
  virtual ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The real environment of the process. Never null; never destroyed.
  static Env* Default();
  // The innermost ScopedEnv override, else Default(). Never null.
  static Env* Current();
  // Changes whenever the current env does (a ScopedEnv made or destroyed), so
  // that an object made from Current() can tell it is stale even when a new
  // override happens to live at the old one's address.
  static uint64_t CurrentGeneration();

  // ---- settings ----
  // The value of a setting (an environment variable), nullopt when unset;
  // an empty value is "".
  virtual std::optional<std::string> getSetting(const std::string& name);
  // Sets a setting, or removes it when value is nullopt. Returns false for an
  // empty name or one holding '='.
  virtual bool setSetting(const std::string& name, const std::optional<std::string>& value);

  // The installation folder: QELROOT when set and not empty, else "/".
  std::string qelRoot();
  // The content-management servers file: GXSERVERS when set and not empty,
  // else qelRoot() + "/gxservers.conf" (one "/" between them).
  std::string serversFile();
  // Folder for temporary files: TMPDIR when set and not empty, else "/tmp".
  std::string tempDir();

  // ---- clocks ----
  virtual std::chrono::system_clock::time_point wallNow();
  virtual std::chrono::steady_clock::time_point steadyNow();

  // ---- files ----
  // open(2) with O_CLOEXEC added: a descriptor, or -1 with errno set.
  virtual int openFile(const std::string& path, int flags, mode_t mode = 0);

  // ---- random bytes ----
  // Fills `out` with `n` bytes from the kernel's random source. Returns 0, or
  // the errno of the failure (the buffer is then undefined).
  // The default loops with fillRandomFrom over getrandom(2).
  virtual int randomBytes(void* out, size_t n);

  // ---- HTTP ----
  // A new transport for one thread's SOAP calls. Null (the default) means the
  // SOAP client's own transport.
  virtual std::unique_ptr<HttpTransport> newHttpTransport();
  // getaddrinfo(3): the addresses of `host` for the numeric `port`. 0 with
  // *out set (the caller frees it with freeaddrinfo), else an EAI_ code. It
  // may wait as long as the system's resolver does, so a caller with a
  // deadline calls it on a thread of its own; an override must then stay
  // alive until such a call has returned.
  virtual int resolveAddress(const char* host, const char* port, const addrinfo* hints, addrinfo** out);

  // ---- the user ----
  // Whether `fd` is a terminal (isatty).
  virtual bool isTerminal(int fd);
  // A dialog backend that takes precedence over the QELUI setting; null (the
  // default) lets the dialog layer choose by QELUI. Not owned by the caller.
  virtual qelui::Backend* uiBackend();
  // Shows a local file with the desktop's opener (xdg-open), without waiting
  // for it. Returns 0 when the opener was started, else an errno; ENXIO when
  // there is no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set), where
  // an opener would fall back to a browser on the caller's terminal.
  virtual int openWithDesktop(const std::string& path);

  // ---- outside libraries ----
  // A function standing in for function `name` of the outside library
  // `library` (its file name as LoadLibraryA takes it, e.g. "QELGui.dll"),
  // or null (the default): the caller then loads the library's own. A test,
  // or a program that answers an outside dialog itself, provides one here;
  // the caller casts it to the function's real type.
  using OutsideFunction = void (*)();
  virtual OutsideFunction outsideFunction(const std::string& library, const std::string& name);

  // ---- fault points ----
  // Asked at each named point where a test may make the system fail (for
  // instance "sql.step" before every SQL statement of a store). True means:
  // fail there as if the outside world had failed. The default never fails.
  virtual bool failHere(const char* point);
};

// The loop behind randomBytes, over a getrandom-like `read` (bytes given, or
// -1 with errno set): short reads continue where they ended, EINTR is asked
// again, any other failure ends it. Returns 0 or that errno. A wrapper that
// scripts the source reuses it, so tests drive the loop the default runs.
QELENV_API int fillRandomFrom(void* out, size_t n,
                              const std::function<ssize_t(void*, size_t)>& read);

// Forwards every call to a target; derive from it and override only what a
// test changes (LevelDB's EnvWrapper).
class QELENV_API EnvWrapper : public Env {
 public:
  // REQUIRES: target non-null and alive for this object's lifetime.
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  std::optional<std::string> getSetting(const std::string& name) override;
  bool setSetting(const std::string& name, const std::optional<std::string>& value) override;
  std::chrono::system_clock::time_point wallNow() override;
  std::chrono::steady_clock::time_point steadyNow() override;
  int openFile(const std::string& path, int flags, mode_t mode = 0) override;
  int randomBytes(void* out, size_t n) override;
  std::unique_ptr<HttpTransport> newHttpTransport() override;
  int resolveAddress(const char* host, const char* port, const addrinfo* hints, addrinfo** out) override;
  bool isTerminal(int fd) override;
  qelui::Backend* uiBackend() override;
  int openWithDesktop(const std::string& path) override;
  OutsideFunction outsideFunction(const std::string& library, const std::string& name) override;
  bool failHere(const char* point) override;

 private:
  Env* target_;
};

// Settings layered over another env: the given values win, the rest goes to
// the target. setSetting changes only the overlay. A program's --servers FILE
// is an overlay of GXSERVERS.
class QELENV_API SettingsOverlay : public EnvWrapper {
 public:
  explicit SettingsOverlay(Env* target) : EnvWrapper(target) {}
  // nullopt hides a setting of the target.
  void set(const std::string& name, std::optional<std::string> value);

  std::optional<std::string> getSetting(const std::string& name) override;
  bool setSetting(const std::string& name, const std::optional<std::string>& value) override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// Makes `env` the current env until destroyed, then reinstates the one that
// was current at construction. Nest in stack order.
class QELENV_API ScopedEnv {
 public:
  // REQUIRES: env non-null and alive until this object is destroyed.
  explicit ScopedEnv(Env* env);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env* previous_;
};

}  // namespace qel
