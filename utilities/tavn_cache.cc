/*
 * Implements TaVNcache as three parallel arrays (objects, keys and subkeys), kept newest first at
 * index 0. Every public operation brackets its work with lock and unlock on one named Win32 mutex.
 * Construction decides whether the cache is usable: on any early return maxNum_ stays 0, which
 * Add, GetCopy and Reset test before touching the mutex, while the destructor tests mutex_
 * instead. Get is a thin wrapper over GetCopy, and objects leave the cache only through the
 * release function, on eviction, Reset or destruction.
 */
#include "utilities/tavn_cache.h"

#include "platform/win32/debug_output.h"
#include "platform/win32/mutex.h"

namespace {
// Upper bound, in milliseconds, on each wait for the mutex, including the destructor's wait.
constexpr DWORD kWaitMs = 5000;

std::string errorLine(const char* tag, const char* text) {
  return std::string("ERROR [") + tag + "]: " + text + "\n";
}
}  // namespace

TaVNcache::TaVNcache(const char* name, ReleaseFn release, int maxNum) {
  if (name == nullptr || *name == '\0') {
    OutputDebugStringA("ERROR [TaVNcache]: null cache name\n");
    return;
  }
  if (maxNum < 1) {
    OutputDebugStringA("ERROR [TaVNcache]: maxNum less than 1\n");
    return;
  }
  mutex_ = CreateMutexA(nullptr, FALSE, name);
  if (mutex_ == nullptr) {
    OutputDebugStringA("ERROR [TaVNcache]: cannot create mutex\n");
    return;
  }
  name_ = name;
  release_ = release;
  count_ = 0;
  maxNum_ = maxNum;
  // Zero-initialised so that unused slots hold null pointers.
  objects_ = new void*[maxNum]();
  keys_ = new GxString[maxNum];
  subkeys_ = new GxString[maxNum];
}

TaVNcache::~TaVNcache() {
  if (mutex_ == nullptr) return;  // construction failed: nothing is held
  // A failed wait is only reported. The destructor still releases every object and frees the
  // arrays.
  if (WaitForSingleObject(mutex_, kWaitMs) != WAIT_OBJECT_0)
    OutputDebugStringA("ERROR [~TaVNcache]: cannot get mutex handle\n");
  for (int i = 0; i < count_; ++i) release_(objects_[i]);
  count_ = 0;
  delete[] objects_;
  delete[] keys_;
  delete[] subkeys_;
  objects_ = nullptr;
  keys_ = subkeys_ = nullptr;
  if (!ReleaseMutex(mutex_)) OutputDebugStringA("ERROR [~TaVNcache]: cannot release mutex handle\n");
  if (!CloseHandle(mutex_)) OutputDebugStringA("ERROR [~TaVNcache]: cannot close mutex handle\n");
  mutex_ = nullptr;
}

bool TaVNcache::lock(const char* tag) {
  DWORD rc = WaitForSingleObject(mutex_, kWaitMs);
  if (rc == WAIT_OBJECT_0) return true;
  // An abandoned wait hands us the mutex although the operation fails: give
  // it back, or every other process would wait on us from now on.
  if (rc == WAIT_ABANDONED) ReleaseMutex(mutex_);
  OutputDebugStringA(errorLine(tag, "cannot get mutex handle").c_str());
  return false;
}

void TaVNcache::unlock(const char* tag) {
  if (!ReleaseMutex(mutex_)) OutputDebugStringA(errorLine(tag, "cannot release mutex").c_str());
}

int TaVNcache::Add(void* object, const char* key, const char* subkey) {
  if (maxNum_ == 0 || key == nullptr || object == nullptr) return -1;
  if (!lock("TaVNcacheAdd")) return -1;
  // Example with maxNum 3 and count 3: the object at index 2 is released and last drops to 1. The
  // loop then moves indices 1 and 0 up to 2 and 1, slot 0 takes the new entry, and count stays 3.
  int last = count_ - 1;
  if (count_ == maxNum_) {
    release_(objects_[last]);
    objects_[last] = nullptr;
    --last;
  }
  // Shifting from the back moves each entry before its slot is overwritten.
  for (int i = last; i >= 0; --i) {
    objects_[i + 1] = objects_[i];
    keys_[i + 1] = keys_[i];
    subkeys_[i + 1] = subkeys_[i];
  }
  objects_[0] = object;
  keys_[0] = key;
  // A null subkey is stored as empty, so a lookup with subkey "" finds it, while a null lookup
  // subkey matches any stored subkey.
  subkeys_[0] = subkey != nullptr ? subkey : "";
  if (count_ < maxNum_) ++count_;
  unlock("TaVNcacheAdd");
  return 0;
}

bool TaVNcache::GetCopy(const char* key, const char* subkey,
                        const std::function<void(const void*)>& copy) {
  if (maxNum_ == 0 || key == nullptr) return false;
  if (!lock("TaVNcacheGet")) return false;
  void* found = nullptr;
  for (int i = 0; i < count_; ++i) {
    // Scanning from index 0 finds the newest match first, which is how an older entry with equal
    // keys is shadowed.
    if (keys_[i] == key && (subkey == nullptr || subkeys_[i] == subkey)) {
      found = objects_[i];
      break;
    }
  }
  if (found != nullptr && copy) {
    // If copy throws, the mutex is given back before the exception propagates, so other processes
    // are not left waiting.
    try {
      copy(found);
    } catch (...) {
      unlock("TaVNcacheGet");
      throw;
    }
  }
  unlock("TaVNcacheGet");
  return found != nullptr;
}

void* TaVNcache::Get(const char* key, const char* subkey) {
  void* found = nullptr;
  // The lambda only captures the pointer, and the pointer is returned after the mutex has been
  // released.
  GetCopy(key, subkey, [&found](const void* o) { found = const_cast<void*>(o); });
  return found;
}

int TaVNcache::Reset() {
  if (maxNum_ == 0) return -1;
  if (!lock("TaVNcacheReset")) return -1;
  for (int i = 0; i < count_; ++i) {
    release_(objects_[i]);
    objects_[i] = nullptr;
  }
  count_ = 0;
  unlock("TaVNcacheReset");
  return 0;
}
