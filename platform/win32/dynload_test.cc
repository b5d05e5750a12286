/*
 * Tests of the module loader with a probe library reached as qelprobe.dll: one handle under every
 * name, exports by name and ordinal but not a dependency's, counting down to unload and back, and
 * failures together with the main program.
 */
#include "platform/win32/dynload.h"

#include <climits>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

using IntFn = int (*)();
using IntIntFn = int (*)(int);

// The program's real path, the value GetModuleFileNameA is expected to give for the main program;
// empty if realpath fails.
std::string selfPath() {
  char buf[PATH_MAX];
  return ::realpath("/proc/self/exe", buf) ? buf : "";
}

// Every spelling a Windows caller may use reaches the same file and handle.
TEST(DynLoad, NamesOfOneFileGiveOneHandle) {
  // This first load holds the file through the loop. Each row adds one load and frees it, so the
  // count ends where it began.
  HMODULE h = LoadLibraryA("qelprobe.dll");
  ASSERT_NE(h, nullptr) << GetLastError();
  struct Row {
    const char* name;
    const char* why;
  } rows[] = {
      {"qelprobe.dll", "the Windows file name"},
      {"QELPROBE.DLL", "file names compared without case"},
      {"qelprobe", "no extension means .dll"},
      {"libqelprobe.so", "the shared-object name as it stands"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(GetModuleHandleA(row.name), h) << row.name << ": " << row.why;
    HMODULE again = LoadLibraryA(row.name);
    EXPECT_EQ(again, h) << row.name << ": " << row.why;
    EXPECT_TRUE(FreeLibrary(again)) << row.name;
  }
  char path[PATH_MAX];
  // The resolved path holds a slash and is used as given, so looking it up reaches the same entry.
  ASSERT_GT(GetModuleFileNameA(h, path, sizeof path), 0u);
  EXPECT_EQ(GetModuleHandleA(path), h) << "a full path";

  // The module that holds an address is the same module.
  FARPROC fn = GetProcAddress(h, "ProbeAnswer");
  ASSERT_NE(fn, nullptr);
  HMODULE fromAddress = nullptr;
  // UNCHANGED_REFCOUNT leaves the count at one, so the single FreeLibrary at the end balances the
  // first load.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(fn), &fromAddress));
  EXPECT_EQ(fromAddress, h);
  EXPECT_TRUE(FreeLibrary(h));
}

TEST(DynLoad, ExportsByNameAndOrdinalButNotThoseOfDependencies) {
  HMODULE h = LoadLibraryA("qelprobe.dll");
  ASSERT_NE(h, nullptr);
  auto answer = reinterpret_cast<IntFn>(GetProcAddress(h, "ProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // The probe's ordinal table is expected to map 3 to a one-argument function and 9 to the same
  // address as ProbeAnswer.
  auto byOrdinal = reinterpret_cast<IntIntFn>(GetProcAddress(h, MAKEINTRESOURCE(3)));
  ASSERT_NE(byOrdinal, nullptr);
  EXPECT_EQ(byOrdinal(21), 42);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(h, MAKEINTRESOURCE(9))), reinterpret_cast<void*>(answer));

  struct Row {
    LPCSTR name;
    const char* why;
  } missing[] = {
      {"NoSuchExport", "not exported"},
      {MAKEINTRESOURCE(4), "ordinal not in the table"},
      {"LoadLibraryA", "exported by libqelwin, a dependency of the probe"},
      {"qel_ordinal_exports_missing", "no such table entry"},
  };
  // The last error is cleared for each case, so the check shows that GetProcAddress itself set
  // ERROR_PROC_NOT_FOUND.
  for (const Row& row : missing) {
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, row.name), nullptr) << row.why;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND)) << row.why;
  }
  EXPECT_TRUE(FreeLibrary(h));
}

// ProbeState is expected to give 7 on the first call after a fresh load and more on later calls. A
// 7 after the reload below therefore shows that the file was unloaded and loaded anew.
TEST(DynLoad, LastFreeUnloadsAndTheHandleComesBack) {
  HMODULE h = LoadLibraryA("qelprobe.dll");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(LoadLibraryA("qelprobe.dll"), h);
  auto state = reinterpret_cast<IntFn>(GetProcAddress(h, "ProbeState"));
  ASSERT_NE(state, nullptr);
  state();
  const int advanced = state();
  EXPECT_GT(advanced, 7);

  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleA("qelprobe.dll"), h) << "one load still outstanding";
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ(GetModuleHandleA("qelprobe.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The handle is still known, so this fails in the RTLD_NOLOAD lookup with ERROR_INVALID_HANDLE.
  EXPECT_EQ(GetProcAddress(h, "ProbeAnswer"), nullptr) << "the file is gone";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // loads is zero now, so FreeLibrary refuses the handle.
  EXPECT_FALSE(FreeLibrary(h)) << "no load outstanding";

  HMODULE again = LoadLibraryA("qelprobe.dll");
  EXPECT_EQ(again, h) << "the handle names the file, not one load of it";
  auto fresh = reinterpret_cast<IntFn>(GetProcAddress(again, "ProbeState"));
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh(), 7) << "a fresh load ran the library's constructors again";
  EXPECT_TRUE(FreeLibrary(again));
}

TEST(DynLoad, FailuresAndTheMainProgram) {
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("no-such-library.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(GetModuleHandleA("no-such-library.dll"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
  // A function address is not in the known set, so it is refused without being read as an entry.
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&selfPath)));

  HMODULE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  EXPECT_FALSE(FreeLibrary(self)) << "the program is never unloaded";
  HMODULE fromAddress = nullptr;
  // A counting lookup from an address in the program still gives the program's entry and counts
  // nothing.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCSTR>(&selfPath), &fromAddress));
  EXPECT_EQ(fromAddress, self);

  char path[PATH_MAX];
  const std::string exe = selfPath();
  EXPECT_EQ(GetModuleFileNameA(nullptr, path, sizeof path), exe.size());
  EXPECT_EQ(path, exe);
  char small[5];
  // sizeof small is 5: four path bytes and a NUL fit, and a return equal to the size shows the
  // cut.
  EXPECT_EQ(GetModuleFileNameA(self, small, sizeof small), sizeof small) << "cut: returns the size";
  EXPECT_EQ(std::string(small), exe.substr(0, 4));
}

}  // namespace
