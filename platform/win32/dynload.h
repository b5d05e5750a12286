#pragma once
// Dynamic loading with Windows conventions, over dlopen.
//
// A module handle (HMODULE) names one loaded file: every way of reaching the
// same file (LoadLibraryA, GetModuleHandleA, GetModuleHandleExA from an
// address inside it) yields the same handle, so data registered per module
// (dialog templates) is found whichever way a caller got the handle. Handles
// stay valid for the life of the process; once the file is unloaded, calls
// that need it loaded fail.
//
// File names: "X.dll" (also ".ocx", ".drv", or no extension) is looked up as
// "libX.so"; a name ending in ".so" or holding ".so." is used as given; a name
// holding "/" is a path. A bare name is searched by the dynamic loader's rules
// and then in the folder of libqelwin itself, where the port's libraries are
// installed side by side; there the name may differ in letter case, as
// Windows file names do not see case.
//
// Ordinals: a library that exports functions by ordinal lists them with
// QEL_EXPORT_ORDINALS (below), the counterpart of a module-definition file.
//
// All functions are thread-safe and set GetLastError() on failure.
#include "platform/win32/qelwin_export.h"
#include "platform/win32/wintypes.h"

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;

// A function pointer as GetProcAddress hands it out; cast it to the real type.
// void(void) rather than Windows' INT_PTR(void): the compiler accepts a cast
// from it to any function type without a warning.
using FARPROC = void (*)();

#ifndef MAKEINTRESOURCEA
// An integer resource id (or ordinal) passed where a name is expected.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// True when a name argument carries an integer id rather than a string.
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#endif

inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;
inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Loads a library (or counts one more load of a loaded one). Returns its
// handle, or null with ERROR_MOD_NOT_FOUND (the loader's reason goes to the
// debugger output). Each successful call is balanced by one FreeLibrary.
QELWIN_API HMODULE LoadLibraryA(LPCSTR fileName);

// One load less; the file is unloaded when nothing holds it any more.
// FALSE with ERROR_INVALID_HANDLE for an unknown handle, a handle with no
// outstanding LoadLibraryA, or the main program's handle.
QELWIN_API BOOL FreeLibrary(HMODULE module);

// The handle of an already loaded file, without loading it and without
// counting a load; null (ERROR_MOD_NOT_FOUND) when it is not loaded. A null
// name gives the main program's handle.
QELWIN_API HMODULE GetModuleHandleA(LPCSTR moduleName);

// GetModuleHandleA, or with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS the module
// holding the address `moduleName` points at. Unless
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is given, a load is counted as
// by LoadLibraryA. FALSE (and *module null) when there is no such module.
// REQUIRES: module non-null.
QELWIN_API BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);

// The address of an exported function by name, or by ordinal when
// IS_INTRESOURCE(procName). Only what the module itself exports is found,
// not the exports of the libraries it depends on. Null with
// ERROR_PROC_NOT_FOUND, or ERROR_INVALID_HANDLE for a handle of a file that
// is not loaded.
QELWIN_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// Copies the module's full path (at most size-1 bytes and a NUL) and returns
// its length without the NUL; when cut, returns `size`. 0 for an unknown
// handle. A null handle names the main program.
QELWIN_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// ---- port extension: ordinal exports ----
struct QelOrdinalExport {
  WORD ordinal;
  const char* name;  // the exported (undecorated) name it stands for
};
// Lists a library's ordinal exports; use once per library at namespace scope:
//   QEL_EXPORT_ORDINALS({14, "HtmlHelpA"});
#define QEL_EXPORT_ORDINALS(...)                                                              \
  extern "C" __attribute__((visibility("default"))) const QelOrdinalExport qel_ordinal_exports[] = { \
      __VA_ARGS__, {0, nullptr}}
