/*
 * GUIDs are converted between the braced 38-character text form and the GUID struct, wrapped in
 * the COM-style CLSIDFromString, IIDFromString and StringFromGUID2. Parsing checks the fixed brace
 * and dash positions and then reads each field as hex; formatting prints upper-case hex in the
 * same layout.
 */
#include "platform/win32/guid.h"

#include <cstdio>

#include "platform/win32/bstr.h"

namespace {

// Accepts either letter case; -1 for anything that is not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on any non-hex character.
bool readHex(std::string_view text, size_t pos, int digits, uint64_t* out) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = hexValue(text[pos + static_cast<size_t>(i)]);
    if (h < 0) return false;
    // Four bits per digit, most significant first: "1A" gives 0x1A.
    v = (v << 4) | static_cast<uint64_t>(h);
  }
  *out = v;
  return true;
}

}  // namespace

bool parseGuid(std::string_view t, GUID* out) {
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  if (t.size() != 38 || t[0] != '{' || t[37] != '}' || t[9] != '-' || t[14] != '-' || t[19] != '-' ||
      t[24] != '-') {
    return false;
  }
  // Fields are built in a local, so *out is left unchanged on any failure.
  GUID g;
  uint64_t v;
  // Data1 is 8 digits at positions 1 to 8, Data2 4 digits at 10 to 13, Data3 4 digits at 15 to 18.
  if (!readHex(t, 1, 8, &v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!readHex(t, 10, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!readHex(t, 15, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // Data4 is eight two-digit bytes that skip the dash at 24: the fourth group gives bytes 0 and 1,
  // the last group bytes 2 to 7.
  static const size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!readHex(t, kBytePos[i], 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return true;
}

std::string guidToString(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buf;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  // With a non-null clsid, it is set to CLSID_NULL first, so every failure leaves it defined.
  if (!clsid) return E_POINTER;
  *clsid = CLSID_NULL;
  if (!text) return CO_E_CLASSSTRING;
  // Counting stops at 64 units; a string that long is past the 38-unit form and fails the size
  // check.
  size_t n = 0;
  while (text[n] && n < 64) ++n;
  // Non-ASCII units become U+FFFD and fail the hex check.
  if (!parseGuid(utf16ToUtf8(text, n), clsid)) {
    *clsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
  }
  return NOERROR;
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) { return CLSIDFromString(text, iid); }

int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax) {
  // The text needs 38 characters plus a terminator, so buffers under 39 units get 0; on success
  // the return counts the terminator, giving 39.
  if (!out || cchMax < 39) return 0;
  std::string s = guidToString(guid);
  for (size_t i = 0; i < s.size(); ++i) out[i] = static_cast<OLECHAR>(s[i]);
  out[s.size()] = 0;
  return static_cast<int>(s.size()) + 1;
}
