/*
 * Windows-style environment functions read and write the current qel::Env's settings, so a scoped
 * settings overlay changes what they see.
 */
#include "platform/win32/environment.h"

#include <cstring>

#include "shared/env/env.h"

std::optional<std::string> qelGetEnv(const char* name) {
  if (!name) return std::nullopt;
  return qel::Env::Current()->getSetting(name);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  std::optional<std::string> v = qelGetEnv(name);
  if (!v) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  // A null buffer or too small a size returns the size needed with the NUL: 6 for "value", while a
  // buffer that fits gets 5.
  if (!buffer || size < v->size() + 1) return static_cast<DWORD>(v->size() + 1);
  std::memcpy(buffer, v->c_str(), v->size() + 1);
  return static_cast<DWORD>(v->size());
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (!name || !*name || std::strchr(name, '=')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<std::string> v;
  // A null value leaves v empty, which setSetting is given as the request to remove the variable.
  if (value) v = value;
  if (!qel::Env::Current()->setSetting(name, v)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
