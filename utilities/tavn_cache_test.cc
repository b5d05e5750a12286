// TaVNcache: ordering, eviction, keys, failed construction, the named mutex
// across processes.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "utilities/caches.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/mutex.h"
#include "utilities/tavn_cache.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Objects are ints; the release function records which ones left the cache.
std::vector<int>* g_released = nullptr;
// Records the value of each released int when a test has installed g_released, then deletes it, so
// tests can check which objects left and in what order.
void releaseInt(void* p) {
  int* v = static_cast<int*>(p);
  if (g_released) g_released->push_back(*v);
  delete v;
}

// Combines the process id with a per-call counter, so that no two caches in these tests, or in
// concurrent test runs, share a named mutex.
std::string uniqueName(const char* base) {
  static std::atomic<int> n{0};
  return std::string("QelTest.") + base + "." + std::to_string(getpid()) + "." +
         std::to_string(n++);
}

class TaVNcacheTest : public ::testing::Test {
 protected:
  void SetUp() override { g_released = &released_; }
  // Clearing the recorder means releases after the test, such as from static caches, are not
  // recorded.
  void TearDown() override { g_released = nullptr; }
  static int valueOf(void* p) { return p ? *static_cast<int*>(p) : -999; }
  std::vector<int> released_;
};

TEST_F(TaVNcacheTest, EvictsOldestInInsertionOrder) {
  TaVNcache cache(uniqueName("evict").c_str(), releaseInt, 3);
  ASSERT_EQ(3, cache.maxNum());
  EXPECT_EQ(0, cache.Add(new int(1), "A", nullptr));
  EXPECT_EQ(0, cache.Add(new int(2), "B", nullptr));
  EXPECT_EQ(0, cache.Add(new int(3), "C", nullptr));
  EXPECT_THAT(released_, IsEmpty());
  // Reading A does not protect it: eviction follows insertion, not use.
  EXPECT_EQ(1, valueOf(cache.Get("A", nullptr)));
  // With the cache full as C, B, A, this Add releases A (the oldest) and stores D in front,
  // leaving D, C, B.
  EXPECT_EQ(0, cache.Add(new int(4), "D", nullptr));
  EXPECT_THAT(released_, ElementsAre(1));
  EXPECT_EQ(nullptr, cache.Get("A", nullptr));
  EXPECT_EQ(2, valueOf(cache.Get("B", nullptr)));
  EXPECT_EQ(3, valueOf(cache.Get("C", nullptr)));
  EXPECT_EQ(4, valueOf(cache.Get("D", nullptr)));
  EXPECT_EQ(3, cache.count());
}

TEST_F(TaVNcacheTest, SameKeysTwiceKeepsBothAndNewerWins) {
  TaVNcache cache(uniqueName("dup").c_str(), releaseInt, 2);
  cache.Add(new int(1), "K", "s");
  cache.Add(new int(2), "K", "s");
  EXPECT_EQ(2, cache.count());
  EXPECT_EQ(2, valueOf(cache.Get("K", "s")));
  // Both count towards the capacity: a third entry evicts the first.
  cache.Add(new int(3), "X", nullptr);
  // Capacity 2 held K(2) and K(1). Adding X releases the last slot, value 1, so K now resolves
  // only to 2.
  EXPECT_THAT(released_, ElementsAre(1));
  EXPECT_EQ(2, valueOf(cache.Get("K", "s")));
}

TEST_F(TaVNcacheTest, SecondKeyMatching) {
  TaVNcache cache(uniqueName("subkey").c_str(), releaseInt, 5);
  cache.Add(new int(1), "SRV", "Doc");
  cache.Add(new int(2), "SRV", nullptr);  // stored with subkey ""
  cache.Add(new int(3), "OTHER", "Doc");
  struct Row { const char* key; const char* sub; int want; const char* why; };
  const Row rows[] = {
      {"SRV", nullptr, 2, "null subkey matches any, newest first"},
      {"SRV", "Doc", 1, "subkey must be equal"},
      {"SRV", "", 2, "an entry added with null subkey has \"\""},
      {"SRV", "Mail", -999, "no such subkey"},
      {"srv", nullptr, -999, "keys compare exactly"},
      {"OTHER", "Doc", 3, "first key selects"},
  };
  // Each row checks one lookup, and the streamed text names the rule the row checks when it fails.
  for (const Row& r : rows) EXPECT_EQ(r.want, valueOf(cache.Get(r.key, r.sub))) << r.why;
  EXPECT_EQ(nullptr, cache.Get(nullptr, nullptr));
}

TEST_F(TaVNcacheTest, AddRejectsNullKeyOrObject) {
  TaVNcache cache(uniqueName("null").c_str(), releaseInt, 2);
  int local = 5;
  // The pointer is to a local variable. Because the key is null, the cache refuses it and never
  // releases it.
  EXPECT_EQ(-1, cache.Add(&local, nullptr, "x"));
  EXPECT_EQ(-1, cache.Add(nullptr, "k", "x"));
  EXPECT_EQ(0, cache.count());
}

TEST_F(TaVNcacheTest, ResetReleasesAllInIndexOrder) {
  TaVNcache cache(uniqueName("reset").c_str(), releaseInt, 4);
  // Reset on an empty cache succeeds, because its loop runs over zero entries.
  EXPECT_EQ(0, cache.Reset());  // empty cache
  cache.Add(new int(1), "a", nullptr);
  cache.Add(new int(2), "b", nullptr);
  cache.Add(new int(3), "c", nullptr);
  EXPECT_EQ(0, cache.Reset());
  // Reset releases in index order, which is newest first, so 3 goes before 2 and 1.
  EXPECT_THAT(released_, ElementsAre(3, 2, 1));
  EXPECT_EQ(0, cache.count());
  EXPECT_EQ(nullptr, cache.Get("a", nullptr));
}

TEST_F(TaVNcacheTest, DestructorReleasesEverything) {
  {
    TaVNcache cache(uniqueName("dtor").c_str(), releaseInt, 4);
    cache.Add(new int(1), "a", nullptr);
    cache.Add(new int(2), "b", nullptr);
  }
  // The destructor also releases from index 0, newest first.
  EXPECT_THAT(released_, ElementsAre(2, 1));
}

TEST_F(TaVNcacheTest, FailedConstructionMessagesAndBehaviour) {
  struct Row { const char* name; int maxNum; const char* message; };
  const Row rows[] = {
      {nullptr, 3, "ERROR [TaVNcache]: null cache name\n"},
      {"", 3, "ERROR [TaVNcache]: null cache name\n"},
      {"QelTest.zero", 0, "ERROR [TaVNcache]: maxNum less than 1\n"},
      {"QelTest.negative", -2, "ERROR [TaVNcache]: maxNum less than 1\n"},
  };
  for (const Row& r : rows) {
    // A capture is created per row, so each row expects only its own constructor message. Add, Get
    // and Reset return before touching the mutex and add nothing.
    DebugOutputCapture cap;
    TaVNcache cache(r.name, releaseInt, r.maxNum);
    EXPECT_THAT(cap.texts(), ElementsAre(r.message));
    EXPECT_EQ(0, cache.maxNum());
    int* obj = new int(9);
    EXPECT_EQ(-1, cache.Add(obj, "k", nullptr));
    // A refused Add leaves the object with the caller, which frees it here.
    delete obj;
    EXPECT_EQ(nullptr, cache.Get("k", nullptr));
    EXPECT_EQ(-1, cache.Reset());
    EXPECT_THAT(cap.texts(), ElementsAre(r.message)) << "no further messages";
  }
  EXPECT_THAT(released_, IsEmpty());
}

TEST(TaVNcacheStatics, TheTwoLibraryCaches) {
  // Checks the name and capacity of each of the library's two shared caches.
  EXPECT_EQ("CacheTaVNattrPair", attrPairCache().name().str());
  EXPECT_EQ(20, attrPairCache().maxNum());
  EXPECT_EQ("CacheTaVNcfgInfo", cfgInfoCache().name().str());
  EXPECT_EQ(3, cfgInfoCache().maxNum());
}

// Seeded random operations against a deque model of the same behaviour.
TEST_F(TaVNcacheTest, MatchesModelUnderRandomOperations) {
  struct Entry { std::string key, sub; int value; };
  // The fixed seed makes a failing step number reproducible.
  std::mt19937 rng(4242);
  const int cap = 4;
  TaVNcache cache(uniqueName("model").c_str(), releaseInt, cap);
  std::deque<Entry> model;
  std::vector<int> modelReleased;
  const char* keys[] = {"a", "b", "c"};
  const char* subs[] = {nullptr, "x", "y"};
  int next = 0;
  for (int step = 0; step < 2000; ++step) {
    // Half of the steps add, four in ten look up and one in ten resets. Keys and subkeys come from
    // small sets, so duplicate keys and subkey shadowing occur often.
    const int op = static_cast<int>(rng() % 10);
    const char* key = keys[rng() % 3];
    const char* sub = subs[rng() % 3];
    if (op < 5) {
      const int v = next++;
      ASSERT_EQ(0, cache.Add(new int(v), key, sub));
      // Mirrors eviction: when the model is full, its back (oldest) value is released before the
      // new entry goes to the front.
      if (static_cast<int>(model.size()) == cap) {
        modelReleased.push_back(model.back().value);
        model.pop_back();
      }
      // A null subkey is stored as empty, as Add does.
      model.push_front({key, sub ? sub : "", v});
    } else if (op < 9) {
      int want = -999;
      for (const Entry& e : model) {
        // Same rule as GetCopy: the first hit from the front wins, and a null subkey matches any.
        if (e.key == key && (sub == nullptr || e.sub == sub)) {
          want = e.value;
          break;
        }
      }
      ASSERT_EQ(want, valueOf(cache.Get(key, sub))) << "step " << step;
    } else {
      ASSERT_EQ(0, cache.Reset());
      // Reset releases newest first, which iterating the deque from the front reproduces.
      for (const Entry& e : model) modelReleased.push_back(e.value);
      model.clear();
    }
    ASSERT_EQ(static_cast<int>(model.size()), cache.count());
    // Comparing the whole release history at every step catches an object released at the wrong
    // moment, not just a wrong final set.
    ASSERT_EQ(modelReleased, released_) << "step " << step;
  }
}


// GetCopy copies under the mutex, so another thread's Add evicting the same
// entry cannot free it in the middle of the copy (the sanitizer build turns
// such a use after free into a failure).
TEST(TaVNcacheThreads, GetCopyIsSafeAgainstConcurrentEviction) {
  auto releaseString = [](void* p) { delete static_cast<std::string*>(p); };
  // Capacity 1 makes every Add by the writer evict the very entry the reader may be copying.
  TaVNcache cache(uniqueName("threads").c_str(), releaseString, 1);
  const std::string payload(200, 'p');
  cache.Add(new std::string(payload), "k", nullptr);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 3000; ++i) cache.Add(new std::string(payload), "k", nullptr);
    stop = true;
  });
  int copies = 0;
  while (!stop) {
    std::string copy;
    // The copy is made inside GetCopy while the mutex is held, so any found entry must equal the
    // payload.
    if (cache.GetCopy("k", nullptr, [&](const void* o) { copy = *static_cast<const std::string*>(o); })) {
      ASSERT_EQ(payload, copy);
      ++copies;
    }
  }
  writer.join();
  EXPECT_GT(copies, 0);
}


// Fails chosen mutex calls while doing the real work underneath, so that
// ownership stays balanced.
class FailingMutexApi : public MutexApi {
 public:
  bool failCreate = false, failWait = false, failRelease = false, failClose = false;
  HANDLE createMutex(void* sec, BOOL owner, LPCSTR name) override {
    return failCreate ? nullptr : MutexApi::createMutex(sec, owner, name);
  }
  DWORD waitForSingleObject(HANDLE h, DWORD ms) override {
    // Reports WAIT_TIMEOUT without waiting, so the mutex is not owned and no release is due.
    return failWait ? WAIT_TIMEOUT : MutexApi::waitForSingleObject(h, ms);
  }
  BOOL releaseMutex(HANDLE h) override {
    // The real release runs before the failure is reported, so the test does not keep ownership of
    // the mutex.
    const BOOL ok = MutexApi::releaseMutex(h);
    return failRelease ? FALSE : ok;
  }
  BOOL closeHandle(HANDLE h) override {
    const BOOL ok = MutexApi::closeHandle(h);
    return failClose ? FALSE : ok;
  }
};

TEST_F(TaVNcacheTest, CannotCreateMutex) {
  FailingMutexApi api;
  api.failCreate = true;
  ScopedMutexApi scope(&api);
  DebugOutputCapture cap;
  TaVNcache cache(uniqueName("nocreate").c_str(), releaseInt, 3);
  EXPECT_EQ(0, cache.maxNum());
  EXPECT_THAT(cap.texts(), ElementsAre("ERROR [TaVNcache]: cannot create mutex\n"));
  // Without a mutex the cache is unusable, so Reset fails without printing anything further.
  EXPECT_EQ(-1, cache.Reset());
}

TEST_F(TaVNcacheTest, MutexFailureMessagesPerOperation) {
  enum Op { kAdd, kGet, kReset };
  struct Row { Op op; bool failWait; int rc; const char* message; };
  const Row rows[] = {
      {kAdd, true, -1, "ERROR [TaVNcacheAdd]: cannot get mutex handle\n"},
      {kAdd, false, 0, "ERROR [TaVNcacheAdd]: cannot release mutex\n"},
      {kGet, true, -1, "ERROR [TaVNcacheGet]: cannot get mutex handle\n"},
      {kGet, false, 0, "ERROR [TaVNcacheGet]: cannot release mutex\n"},
      {kReset, true, -1, "ERROR [TaVNcacheReset]: cannot get mutex handle\n"},
      {kReset, false, 0, "ERROR [TaVNcacheReset]: cannot release mutex\n"},
  };
  for (const Row& r : rows) {
    TaVNcache cache(uniqueName("fail").c_str(), releaseInt, 3);
    // Added before the failing API is installed, so that Get has an entry to find when only the
    // release fails.
    cache.Add(new int(1), "k", nullptr);
    FailingMutexApi api;
    api.failWait = r.failWait;
    // Each row fails exactly one side. A failed wait makes the operation return -1, while a failed
    // release is only reported and the operation still returns 0.
    api.failRelease = !r.failWait;
    DebugOutputCapture cap;
    {
      ScopedMutexApi scope(&api);
      int rc = 0;
      if (r.op == kAdd) {
        int* obj = new int(2);
        rc = cache.Add(obj, "k2", nullptr);
        if (rc != 0) delete obj;
      } else if (r.op == kGet) {
        // Get has no return code, so "found" maps to 0 and "not found" to -1.
        rc = cache.Get("k", nullptr) != nullptr ? 0 : -1;
      } else {
        rc = cache.Reset();
      }
      EXPECT_EQ(r.rc, rc) << r.message;
    }
    EXPECT_THAT(cap.texts(), ElementsAre(r.message));
  }
}

TEST_F(TaVNcacheTest, DestructorMessagesGoOnRegardless) {
  auto* cache = new TaVNcache(uniqueName("dtorfail").c_str(), releaseInt, 3);
  cache->Add(new int(1), "k", nullptr);
  FailingMutexApi api;
  // Every mutex call fails, yet the destructor still releases the object and reports the three
  // failures in order.
  api.failWait = api.failRelease = api.failClose = true;
  DebugOutputCapture cap;
  {
    ScopedMutexApi scope(&api);
    delete cache;
  }
  EXPECT_THAT(released_, ElementsAre(1));
  EXPECT_THAT(cap.texts(), ElementsAre("ERROR [~TaVNcache]: cannot get mutex handle\n",
                                       "ERROR [~TaVNcache]: cannot release mutex handle\n",
                                       "ERROR [~TaVNcache]: cannot close mutex handle\n"));
}

// A child process that takes the named mutex and reports back.
class MutexHolder {
 public:
  // When `dieHolding`, the child exits while holding the mutex.
  MutexHolder(const std::string& name, bool dieHolding) {
    // The child reports over up. The parent lets the child go by closing its write end of down.
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) ADD_FAILURE() << "pipe";
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
      // The child sends 'y' only once it owns the mutex, so the parent's read below proves the
      // mutex is held before the test goes on.
      char ok = (h != nullptr && WaitForSingleObject(h, 5000) == WAIT_OBJECT_0) ? 'y' : 'n';
      if (write(up[1], &ok, 1) != 1) _exit(2);
      // Exiting without ReleaseMutex leaves the mutex abandoned for the next waiter.
      if (dieHolding) _exit(0);
      char c;
      // read returns 0 when the parent closes its end. The loop repeats only when read reports an
      // error.
      while (read(down[0], &c, 1) < 0) {
      }
      ReleaseMutex(h);
      CloseHandle(h);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    release_ = down[1];
    char ok = 0;
    if (read(up[0], &ok, 1) != 1 || ok != 'y') ADD_FAILURE() << "child did not take the mutex";
    close(up[0]);
  }
  ~MutexHolder() { finish(); }
  void finish() {
    // pid_ becomes -1 after the first call, so the destructor does nothing after an explicit
    // finish.
    if (pid_ <= 0) return;
    // Closing the write end ends the child's read, so the child releases the mutex and exits.
    // waitpid then reaps it.
    close(release_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST_F(TaVNcacheTest, MutexHeldByAnotherProcessMakesAddTimeOut) {
  const std::string name = uniqueName("held");
  TaVNcache cache(name.c_str(), releaseInt, 3);
  ASSERT_EQ(3, cache.maxNum());
  MutexHolder holder(name, false);
  DebugOutputCapture cap;
  int* obj = new int(1);
  // The child holds the mutex, so the wait runs its full 5000 ms and the Add fails.
  EXPECT_EQ(-1, cache.Add(obj, "k", nullptr));
  delete obj;  // not stored: still the caller's
  EXPECT_THAT(cap.texts(), ElementsAre("ERROR [TaVNcacheAdd]: cannot get mutex handle\n"));
  EXPECT_EQ(0, cache.count());
  holder.finish();
  // Once the child has released the mutex, operations succeed again.
  EXPECT_EQ(0, cache.Add(new int(2), "k", nullptr));
  EXPECT_EQ(2, valueOf(cache.Get("k", nullptr)));
}

// An owner that died leaves an abandoned mutex: that one operation fails,
// and the mutex must not stay owned by us afterwards.
TEST_F(TaVNcacheTest, AbandonedMutexFailsOnceThenRecovers) {
  const std::string name = uniqueName("abandoned");
  TaVNcache cache(name.c_str(), releaseInt, 3);
  { MutexHolder holder(name, true); }
  DebugOutputCapture cap;
  // This wait returns WAIT_ABANDONED. lock gives the mutex back and reports a failure, so the Get
  // returns null.
  EXPECT_EQ(nullptr, cache.Get("k", nullptr));
  EXPECT_THAT(cap.texts(), ElementsAre("ERROR [TaVNcacheGet]: cannot get mutex handle\n"));
  EXPECT_EQ(0, cache.Add(new int(3), "k", nullptr));
  // Another process can take the mutex again: we did not keep it.
  MutexHolder again(name, false);
  again.finish();
}

}  // namespace
