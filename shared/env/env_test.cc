#include "shared/env/env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qel::Env;

// Restores one real environment variable after a test changed it.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~SavedVariable() { Env::Default()->setSetting(name_, old_); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(Env, SettingsReadAndWriteTheProcessEnvironment) {
  SavedVariable saved("QEL_ENV_TEST");
  Env* env = Env::Default();
  EXPECT_TRUE(env->setSetting("QEL_ENV_TEST", std::string("")));
  EXPECT_EQ(env->getSetting("QEL_ENV_TEST"), std::optional<std::string>("")) << "empty is not unset";
  EXPECT_TRUE(env->setSetting("QEL_ENV_TEST", std::string("v")));
  EXPECT_STREQ(std::getenv("QEL_ENV_TEST"), "v");
  EXPECT_TRUE(env->setSetting("QEL_ENV_TEST", std::nullopt));
  EXPECT_EQ(env->getSetting("QEL_ENV_TEST"), std::nullopt);
  EXPECT_FALSE(env->setSetting("", std::string("v")));
  EXPECT_FALSE(env->setSetting("A=B", std::string("v")));
}

TEST(Env, DerivedDefaultsLiveInOnePlace) {
  struct Row {
    std::optional<std::string> root, servers, tmp;
    std::string wantRoot, wantServers, wantTmp;
  } rows[] = {
      {std::nullopt, std::nullopt, std::nullopt, "/", "/gxservers.conf", "/tmp"},
      {std::string(""), std::string(""), std::string(""), "/", "/gxservers.conf", "/tmp"},
      {std::string("/opt/qel"), std::nullopt, std::string("/var/t"), "/opt/qel",
       "/opt/qel/gxservers.conf", "/var/t"},
      {std::string("/opt/qel/"), std::nullopt, std::nullopt, "/opt/qel/", "/opt/qel/gxservers.conf",
       "/tmp"},
      {std::string("/opt/qel"), std::string("/etc/s.conf"), std::nullopt, "/opt/qel", "/etc/s.conf",
       "/tmp"},
  };
  for (const Row& r : rows) {
    qel::SettingsOverlay env(Env::Default());
    env.set("QELROOT", r.root);
    env.set("GXSERVERS", r.servers);
    env.set("TMPDIR", r.tmp);
    EXPECT_EQ(env.qelRoot(), r.wantRoot);
    EXPECT_EQ(env.serversFile(), r.wantServers);
    EXPECT_EQ(env.tempDir(), r.wantTmp);
  }
}

TEST(Env, ScopedOverridesNestAndRestore) {
  qel::SettingsOverlay outer(Env::Default());
  outer.set("GXSERVERS", std::string("/a"));
  qel::SettingsOverlay inner(&outer);
  inner.set("QELROOT", std::string("/r"));
  EXPECT_EQ(Env::Current(), Env::Default());
  {
    qel::ScopedEnv a(&outer);
    EXPECT_EQ(Env::Current()->serversFile(), "/a");
    {
      qel::ScopedEnv b(&inner);
      EXPECT_EQ(Env::Current()->serversFile(), "/a") << "inner falls through to outer";
      EXPECT_EQ(Env::Current()->qelRoot(), "/r");
      EXPECT_TRUE(Env::Current()->setSetting("X_ONLY_IN_OVERLAY", std::string("1")));
    }
    EXPECT_EQ(Env::Current(), &outer);
    EXPECT_EQ(Env::Current()->getSetting("X_ONLY_IN_OVERLAY"), Env::Default()->getSetting("X_ONLY_IN_OVERLAY"))
        << "the overlay's write stayed in the overlay";
  }
  EXPECT_EQ(Env::Current(), Env::Default());
  EXPECT_EQ(std::getenv("X_ONLY_IN_OVERLAY"), nullptr);
}

TEST(Env, OpenFileUsesTheModeAndClosesOnExec) {
  std::string path = Env::Default()->tempDir() + "/qel_env_test_" + std::to_string(getpid());
  int fd = Env::Default()->openFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  close(fd);
  EXPECT_EQ(Env::Default()->openFile(path, O_WRONLY | O_CREAT | O_EXCL, 0600), -1);
  EXPECT_EQ(errno, EEXIST);
  unlink(path.c_str());
}

TEST(Env, RandomBytesFillTheBuffer) {
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_EQ(Env::Default()->randomBytes(a, sizeof a), 0);
  ASSERT_EQ(Env::Default()->randomBytes(b, sizeof b), 0);
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 64), std::string(reinterpret_cast<char*>(b), 64));
}

TEST(Env, FillRandomFromContinuesShortReadsAndStopsAtAFailure) {
  // Each step of a scripted source: an errno to fail with, or bytes to give.
  struct Step {
    int error;
    std::string bytes;
  };
  struct Row {
    std::vector<Step> steps;
    size_t n;
    int wantRc;
    std::string wantPrefix;  // what the buffer starts with
    size_t wantReads;
    const char* why;
  } rows[] = {
      {{{0, "aa"}, {0, "bbb"}, {0, "c"}}, 6, 0, "aabbbc", 3, "short reads fill in order"},
      {{{EINTR, ""}, {EINTR, ""}, {0, "xyz"}}, 3, 0, "xyz", 3, "an interrupted read is asked again"},
      {{{0, "pq"}, {EIO, ""}, {0, "never"}}, 5, EIO, "pq", 2, "a failure after a part ends it"},
      {{}, 0, 0, "", 0, "nothing wanted, nothing read"},
  };
  for (const Row& r : rows) {
    size_t reads = 0;
    auto source = [&](void* p, size_t k) -> ssize_t {
      const Step& s = r.steps.at(reads++);
      if (s.error != 0) {
        errno = s.error;
        return -1;
      }
      size_t give = std::min(k, s.bytes.size());
      std::memcpy(p, s.bytes.data(), give);
      return static_cast<ssize_t>(give);
    };
    std::string buf(r.n, '\0');
    EXPECT_EQ(qel::fillRandomFrom(&buf[0], r.n, source), r.wantRc) << r.why;
    EXPECT_EQ(buf.substr(0, r.wantPrefix.size()), r.wantPrefix) << r.why;
    EXPECT_EQ(reads, r.wantReads) << r.why;
  }
}

TEST(Env, GenerationChangesWithEveryOverride) {
  const uint64_t g0 = Env::CurrentGeneration();
  uint64_t inside = 0;
  {
    qel::EnvWrapper a(Env::Default());
    qel::ScopedEnv scope(&a);
    inside = Env::CurrentGeneration();
    EXPECT_NE(inside, g0);
  }
  EXPECT_NE(Env::CurrentGeneration(), inside);
  // A new override at the same address still counts as a change.
  const uint64_t g1 = Env::CurrentGeneration();
  qel::EnvWrapper b(Env::Default());
  qel::ScopedEnv scope(&b);
  EXPECT_NE(Env::CurrentGeneration(), g1);
}

// A wrapper changes only what it overrides.
class FrozenClock : public qel::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::chrono::system_clock::time_point wallNow() override {
    return std::chrono::system_clock::time_point(std::chrono::seconds(86400));
  }
};

TEST(Env, WrapperForwardsWhatItDoesNotOverride) {
  FrozenClock env(Env::Default());
  qel::ScopedEnv scope(&env);
  EXPECT_EQ(Env::Current()->wallNow().time_since_epoch(), std::chrono::seconds(86400));
  auto before = std::chrono::steady_clock::now();
  EXPECT_GE(Env::Current()->steadyNow(), before);
  EXPECT_EQ(Env::Current()->newHttpTransport(), nullptr);
  EXPECT_EQ(Env::Current()->uiBackend(), nullptr);
  EXPECT_EQ(Env::Current()->outsideFunction("QELGui.dll", "ZuL_ShowFPCProfile"), nullptr);
}

// A stand-in for an outside function reaches callers through any wrapper.
void standIn() {}
class OutsideStandIn : public qel::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  OutsideFunction outsideFunction(const std::string& library, const std::string& name) override {
    return library == "X.dll" && name == "f" ? &standIn : EnvWrapper::outsideFunction(library, name);
  }
};

TEST(Env, OutsideFunctionStandInIsSeenThroughWrappers) {
  OutsideStandIn env(Env::Default());
  qel::ScopedEnv scope(&env);
  qel::SettingsOverlay overlay(Env::Current());
  qel::ScopedEnv inner(&overlay);
  EXPECT_EQ(Env::Current()->outsideFunction("X.dll", "f"), &standIn);
  EXPECT_EQ(Env::Current()->outsideFunction("X.dll", "g"), nullptr);
}

}  // namespace

namespace {

// Without a desktop an opener would start a browser on the caller's
// terminal; the seam refuses before starting anything.
TEST(Env, NoDesktopNoOpener) {
  qel::SettingsOverlay env(Env::Default());
  env.set("DISPLAY", std::nullopt);
  env.set("WAYLAND_DISPLAY", std::string(""));
  EXPECT_EQ(env.openWithDesktop("/nonexistent/page.html"), ENXIO);
}

}  // namespace
