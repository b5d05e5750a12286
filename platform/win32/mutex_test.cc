/*
 * Tests the Windows-style mutexes end to end: named and unnamed handles, recursion and owner-only
 * release, bad and closed handles, and the shared-memory name mapping. It also covers contention
 * and abandonment across processes through forked children, and the MutexApi seam. Named mutexes
 * get per-process names so parallel runs do not collide. shmExists looks at the backing object
 * under /dev/shm directly, which shows when the last close removes it. ChildOwner drives a second
 * process over two pipes, so the parent decides when the child releases the mutex or dies still
 * owning it.
 */
#include "platform/win32/mutex.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// A name no other test run uses.
std::string uniqueName(const char* what) {
  return std::string("QelTest.") + what + "." + std::to_string(getpid());
}

bool shmExists(const std::string& name) {
  // This is the same /dev/shm path that the mutex code compares against in stillLinked.
  return access(("/dev/shm" + qelMutexShmName(name.c_str())).c_str(), F_OK) == 0;
}

// A forked child that takes the named mutex, reports, then waits for one
// command: 'r' release and exit, 'x' exit while still owning it.
class ChildOwner {
 public:
  explicit ChildOwner(const std::string& name) {
    EXPECT_EQ(0, pipe(toChild_));
    EXPECT_EQ(0, pipe(toParent_));
    // Both pipes exist before the fork so parent and child share them; the child never leaves this
    // block, it ends in _exit.
    pid_ = fork();
    if (pid_ == 0) {
      HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
      // A zero-timeout wait makes the child report 'F' instead of blocking when the mutex is
      // already owned, so the parent's read below cannot hang.
      char c = (h && WaitForSingleObject(h, 0) == WAIT_OBJECT_0) ? 'L' : 'F';
      if (write(toParent_[1], &c, 1) != 1) _exit(2);
      if (read(toChild_[0], &c, 1) != 1) _exit(3);
      if (c == 'r') ReleaseMutex(h);
      _exit(0);  // no destructors: a plain exit, like a crash, for 'x'
    }
    char c = 0;
    // Blocks until the child has reported, so when the constructor returns the child already owns
    // the mutex or has failed.
    EXPECT_EQ(1, read(toParent_[0], &c, 1));
    locked_ = c == 'L';
  }
  bool locked() const { return locked_; }
  void finish(char command) {
    EXPECT_EQ(1, write(toChild_[1], &command, 1));
    int status = 0;
    // Reaping the child ensures that its exit, and with 'x' the abandonment of its ownership, has
    // happened before the parent's next wait.
    EXPECT_EQ(pid_, waitpid(pid_, &status, 0));
    // Exit codes 2 and 3 mark pipe failures in the child; only 0 passes.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]}) close(fd);
  }

 private:
  int toChild_[2];
  int toParent_[2];
  pid_t pid_ = -1;
  bool locked_ = false;
};

TEST(MutexTest, CreateOpensExistingName) {
  std::string name = uniqueName("open");
  HANDLE a = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
  HANDLE b = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(nullptr, b);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
  EXPECT_NE(a, b) << "each call returns its own handle";
  HANDLE c = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  EXPECT_NE(nullptr, c);
  // All three handles share one mapping in this process through the byName table, so only the
  // third close drops the last reference and unlinks the object.
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
  EXPECT_TRUE(CloseHandle(c));
  EXPECT_FALSE(shmExists(name)) << "the object goes away with its last handle";
  EXPECT_EQ(nullptr, OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_FALSE(shmExists(name)) << "a failed open creates nothing";
}

TEST(MutexTest, RecursionAndOwnership) {
  // The same sequence runs on a heap-backed unnamed mutex and on a shared-memory named one, since
  // both use the same recursive robust pthread mutex.
  for (const char* name : {static_cast<const char*>(nullptr), "QelTest.recursion"}) {
    SCOPED_TRACE(name ? name : "unnamed");
    std::string n = name ? uniqueName(name) : "";
    HANDLE h = CreateMutexA(nullptr, TRUE, name ? n.c_str() : nullptr);
    ASSERT_NE(nullptr, h);
    // Ownership is now two levels, one from initialOwner and one from this wait; the two releases
    // below bring it back to zero.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0)) << "the owner may wait again";
    std::thread([h] {
      EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0)) << "another thread cannot take it";
      EXPECT_FALSE(ReleaseMutex(h)) << "release by a non-owner fails";
      EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());
    }).join();
    EXPECT_TRUE(ReleaseMutex(h));
    std::thread([h] { EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0)) << "still owned once"; }).join();
    EXPECT_TRUE(ReleaseMutex(h));
    EXPECT_FALSE(ReleaseMutex(h)) << "released more often than taken";
    // With every level released a fresh thread can take it; it releases before it ends, so
    // CloseHandle below does not meet an abandoned owner.
    std::thread([h] {
      EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0));
      EXPECT_TRUE(ReleaseMutex(h));
    }).join();
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST(MutexTest, BadHandles) {
  // 0x1234 lies below 0x10000, where the handle table starts counting, so it never names a real
  // mutex.
  HANDLE bogus = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(bogus, 0));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(ReleaseMutex(bogus));
  EXPECT_FALSE(CloseHandle(bogus));
  EXPECT_FALSE(CloseHandle(nullptr));
  HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(nullptr, h);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h)) << "double close";
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(h, 0)) << "use after close";
}

TEST(MutexTest, HeldByAnotherProcessTimesOut) {
  std::string name = uniqueName("crossprocess");
  ChildOwner child(name);
  ASSERT_TRUE(child.locked());
  HANDLE h = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError()) << "the child created it";
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0));
  // A nonzero, finite timeout takes the pthread_mutex_clocklock path, whereas 0 above used
  // trylock.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 20)) << "a timed wait gives up too";
  EXPECT_FALSE(ReleaseMutex(h)) << "initialOwner is ignored for an existing mutex";
  child.finish('r');
  // The 5000 ms limit only bounds a failing run; finish returned after the child released and
  // exited, so this wait succeeds at once.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 5000)) << "released by the child";
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_TRUE(CloseHandle(h));
}

TEST(MutexTest, DeadOwnerProcessIsReportedAsAbandonedOnce) {
  std::string name = uniqueName("abandoned");
  HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(nullptr, h);
  ChildOwner child(name);
  ASSERT_TRUE(child.locked());
  child.finish('x');
  // The child ended in _exit while owning the mutex, so the robust mutex yields EOWNERDEAD, which
  // the wait marks consistent and reports as WAIT_ABANDONED with ownership.
  EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(h, 5000));
  std::thread([h] { EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0)) << "the waiter owns it now"; }).join();
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0)) << "abandonment is reported only once";
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_TRUE(CloseHandle(h));
}

TEST(MutexTest, DeadOwnerThreadIsReportedAsAbandoned) {
  HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(nullptr, h);
  // The thread takes the mutex and ends without releasing it, which abandons an unnamed mutex
  // inside this process.
  std::thread([h] { EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, INFINITE)); }).join();
  EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(h, 5000));
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0));
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_TRUE(CloseHandle(h));
}

TEST(MutexTest, ShmNameCarriesUserAndEscapesName) {
  std::string uid = std::to_string(getuid());
  EXPECT_EQ("/qel-mutex." + uid + ".CacheTaVNcfgInfo", qelMutexShmName("CacheTaVNcfgInfo"));
  // Backslash, slash and space become %5C, %2F and %20, so the whole name stays one file name
  // under /dev/shm.
  EXPECT_EQ("/qel-mutex." + uid + ".Global%5Ca%2Fb%20c", qelMutexShmName("Global\\a/b c"));
  // 400 escaped characters exceed the limit of 180, so the name becomes the first 160 characters,
  // then '~' and 16 hex digits of a hash over the whole name; a variant sharing those 160
  // characters still differs by its hash.
  std::string longName(400, 'n');
  std::string shm = qelMutexShmName(longName.c_str());
  EXPECT_LT(shm.size(), 255u);
  EXPECT_NE(shm, qelMutexShmName((longName + "x").c_str())) << "shortened names stay distinct";
  HANDLE h = CreateMutexA(nullptr, FALSE, longName.c_str());
  EXPECT_NE(nullptr, h) << "a long name still works";
  CloseHandle(h);
}

}  // namespace

namespace {

// Fails the Nth wait with a chosen result and counts calls; everything else is real.
class FailingWaits : public MutexApi {
 public:
  FailingWaits(int failAt, DWORD result) : failAt_(failAt), result_(result) {}
  DWORD waitForSingleObject(HANDLE h, DWORD ms) override {
    // waits_ counts every call, the failed one included, so after three calls it is 3 whatever
    // failAt_ is; the failed call never reaches the real mutex.
    return ++waits_ == failAt_ ? result_ : MutexApi::waitForSingleObject(h, ms);
  }
  BOOL releaseMutex(HANDLE h) override {
    ++releases_;
    return MutexApi::releaseMutex(h);
  }
  int waits_ = 0;
  int releases_ = 0;

 private:
  int failAt_;
  DWORD result_;
};

TEST(MutexApiTest, InstalledApiSeesEveryCallAndIsRemovedAgain) {
  HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(nullptr, h);
  // n picks which of the three waits fails; only successful waits are released, so releases_ must
  // be 2 each round and no ownership is left behind.
  for (int n = 1; n <= 3; ++n) {
    FailingWaits fake(n, WAIT_TIMEOUT);
    {
      ScopedMutexApi install(&fake);
      for (int call = 1; call <= 3; ++call) {
        DWORD r = WaitForSingleObject(h, 0);
        EXPECT_EQ(call == n ? WAIT_TIMEOUT : WAIT_OBJECT_0, r) << "fail at " << n << ", call " << call;
        if (r == WAIT_OBJECT_0) {
          EXPECT_TRUE(ReleaseMutex(h));
        }
      }
    }
    EXPECT_EQ(3, fake.waits_);
    EXPECT_EQ(2, fake.releases_);
  }
  FailingWaits unused(1, WAIT_FAILED);
  {
    // Installing and removing with no calls in between must restore the real api; unused.waits_
    // staying 0 shows the next wait bypasses it.
    ScopedMutexApi install(&unused);
  }
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0)) << "the real api is back";
  EXPECT_EQ(0, unused.waits_);
  EXPECT_TRUE(ReleaseMutex(h));
  EXPECT_TRUE(CloseHandle(h));
}

}  // namespace

namespace {

// Regression (LeakSanitizer): a mutex whose owner thread died was never
// freed, because this process's ownership count stayed above zero.
TEST(MutexRegressionTest, MutexOfDeadOwnerThreadIsFreedOnCloseRegression) {
  HANDLE h = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(nullptr, h);
  // The thread owns the mutex when it ends, so held stays at 1. CloseHandle must still free the
  // block: the destructor's trylock then gets EOWNERDEAD, takes the mutex itself and unlocks it.
  std::thread([h] { EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(h, 0)); }).join();
  EXPECT_TRUE(CloseHandle(h));  // the sanitizer build reports the block if it leaks
}

}  // namespace
