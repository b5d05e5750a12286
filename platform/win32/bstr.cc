/*
 * Implements a heap-based BSTR family and the _bstr_t wrapper on top of it. Each BSTR is one
 * malloc block holding a 4-byte byte length, the text and a zero terminator. The returned pointer
 * points past the prefix, so SysFreeString and byteLen step back kPrefix bytes to reach the block
 * and the stored length. The Sys* functions all end in allocBytes, and _bstr_t allocates through
 * allocOrThrow, which turns a null result into _com_error(E_OUTOFMEMORY). UTF-8 enters through
 * utf8ToUtf16 and leaves through utf16ToUtf8, and _bstr_t caches the UTF-8 form in narrow_ until
 * its BSTR is replaced or handed out writable.
 */
#include "platform/win32/bstr.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/win32/com_error.h"
#include "platform/win32/cstring.h"

namespace {

// Size of the uint32_t byte-length header in front of every BSTR's text.
constexpr size_t kPrefix = sizeof(uint32_t);
// U+FFFD, emitted by both converters for each ill-formed UTF-8 subsequence and each unpaired
// surrogate.
constexpr char16_t kReplacement = 0xFFFD;

// Counts code units up to the first 0; s must be non-null and terminated, which every caller
// checks first.
size_t olestrLen(const OLECHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Allocates the prefix, `bytes` bytes of text and a 2-byte terminator.
BSTR allocBytes(const void* src, size_t bytes) {
  // Rejects lengths whose byte count would not fit the uint32_t prefix with room for the
  // terminator; null is the out-of-memory result callers test for.
  if (bytes > UINT32_MAX - kPrefix - sizeof(OLECHAR)) return nullptr;
  // Round up so that an odd byte length still ends in a whole 0 code unit.
  size_t total = kPrefix + bytes + sizeof(OLECHAR) + (bytes & 1);
  char* block = static_cast<char*>(std::malloc(total));
  if (!block) return nullptr;
  uint32_t len32 = static_cast<uint32_t>(bytes);
  std::memcpy(block, &len32, kPrefix);
  char* text = block + kPrefix;
  // A null source gives zero-filled text, which operator+= relies on before copying both halves
  // in.
  if (src) {
    std::memcpy(text, src, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  // Clears the terminator and, for odd lengths, the pad byte: with bytes = 3, total is 10 and text
  // offsets 3 to 5 are zeroed.
  std::memset(text + bytes, 0, total - kPrefix - bytes);
  // Callers get the text pointer, not the block start; SysFreeString undoes this offset.
  return reinterpret_cast<BSTR>(text);
}

uint32_t byteLen(BSTR s) {
  uint32_t len;
  // memcpy reads the prefix without type-punning the char buffer as a uint32_t.
  std::memcpy(&len, reinterpret_cast<const char*>(s) - kPrefix, kPrefix);
  return len;
}

// Picks 1 to 4 bytes by range and splits cp into 6-bit groups; U+00FC gives 0xC3 0xBC. Surrogates
// never arrive here because utf16ToUtf8 replaces them first.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The UINT_MAX / 2 limit keeps the UINT cast exact and the doubled byte count within range; both
// that limit and a null allocation throw _com_error(E_OUTOFMEMORY) instead of returning null.
BSTR allocOrThrow(const OLECHAR* s, size_t len) {
  if (len > UINT_MAX / 2) _com_issue_error(E_OUTOFMEMORY);
  BSTR b = SysAllocStringLen(s, static_cast<UINT>(len));
  if (!b) _com_issue_error(E_OUTOFMEMORY);
  return b;
}

// The BSTR length is the UTF-16 unit count after conversion, not n, and embedded NUL bytes within
// n are kept.
BSTR fromUtf8(const char* s, size_t n) {
  std::u16string w = utf8ToUtf16(std::string_view(s, n));
  return allocOrThrow(w.data(), w.size());
}

}  // namespace

BSTR SysAllocString(const OLECHAR* s) {
  if (!s) return nullptr;
  size_t n = olestrLen(s);
  // Same limit as allocOrThrow, but failure returns null as the header describes.
  if (n > UINT_MAX / 2) return nullptr;
  return SysAllocStringLen(s, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(const OLECHAR* s, UINT len) {
  // Widening to size_t before multiplying keeps len * 2 from wrapping in UINT; allocBytes then
  // applies the prefix limit.
  return allocBytes(s, static_cast<size_t>(len) * sizeof(OLECHAR));
}

// Odd byte lengths are allowed; allocBytes pads them so a whole zero code unit still follows.
BSTR SysAllocStringByteLen(const char* s, UINT len) { return allocBytes(s, len); }

INT SysReAllocString(BSTR* pbstr, const OLECHAR* s) {
  if (!pbstr) return FALSE;
  // A null source frees the old string, leaves *pbstr null and still reports success.
  if (!s) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  size_t n = olestrLen(s);
  if (n > UINT_MAX / 2) return FALSE;
  return SysReAllocStringLen(pbstr, s, static_cast<UINT>(n));
}

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* s, UINT len) {
  if (!pbstr) return FALSE;
  // Allocate before freeing: `s` may point into the old string.
  BSTR fresh = SysAllocStringLen(s, len);
  if (!fresh) return FALSE;
  // The old string is freed only after the copy succeeded, so a failure leaves *pbstr untouched.
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

void SysFreeString(BSTR s) {
  if (s) std::free(reinterpret_cast<char*>(s) - kPrefix);
}

// Integer division drops a trailing odd byte: a 3-byte string has length 1.
UINT SysStringLen(BSTR s) { return s ? byteLen(s) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR s) { return s ? byteLen(s) : 0; }

std::u16string utf8ToUtf16(std::string_view in) {
  std::u16string out;
  // Each input byte yields at most one code unit (a 4-byte sequence becomes 2 units), so this
  // reservation always suffices.
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // Lead byte: sequence length and the valid range of the second byte
    // (excludes overlong forms, surrogates and values above U+10FFFF).
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      // 0xF0 needs a second byte of at least 0x90 and 0xF4 one of at most 0x8F, so the largest
      // decodable value is U+10FFFF.
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // Bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a sequence; each becomes its own U+FFFD.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (size_t k = 0; k < need; ++k, ++j) {
      // Only the first continuation byte has the narrowed range; later ones accept any 0x80 to
      // 0xBF.
      unsigned char lo_k = k == 0 ? lo : 0x80;
      unsigned char hi_k = k == 0 ? hi : 0xBF;
      if (j >= n || p[j] < lo_k || p[j] > hi_k) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    if (!ok) {
      // The maximal ill-formed prefix (lead plus valid continuations) is one U+FFFD.
      out += kReplacement;
      // j stops at the offending byte, which is decoded afresh: for E6 9D 'z', j points at 'z',
      // giving one U+FFFD and then 'z'.
      i = j;
      continue;
    }
    // Above the BMP a surrogate pair is built: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D and
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i = j;
  }
  return out;
}

std::string utf16ToUtf8(const char16_t* s, size_t len) {
  std::string out;
  // A null pointer gives an empty string whatever len says.
  if (!s) return out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one is combined and both units consumed: 0xD83D 0xDE00
    // gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

// ---- _bstr_t

_bstr_t::_bstr_t(const char* s) {
  // A null pointer leaves no string; otherwise strlen sets the length, so text stops at the first
  // NUL.
  if (s) wstr_ = fromUtf8(s, std::strlen(s));
}

_bstr_t::_bstr_t(const OLECHAR* s) {
  if (s) wstr_ = allocOrThrow(s, olestrLen(s));
}

// With fCopy false bstr is adopted as is, null included; with fCopy true a null bstr also leaves
// no string.
_bstr_t::_bstr_t(BSTR bstr, bool fCopy) {
  if (!fCopy) {
    wstr_ = bstr;
  } else if (bstr) {
    // Copies SysStringLen units rather than stopping at the first 0, so embedded zeros survive.
    wstr_ = allocOrThrow(bstr, SysStringLen(bstr));
  }
}

// All s.size() bytes are converted, and an empty std::string still yields a non-null empty BSTR.
_bstr_t::_bstr_t(const std::string& s) : wstr_(fromUtf8(s.data(), s.size())) {}

_bstr_t::_bstr_t(const CString& s) : wstr_(fromUtf8(s.GetString(), s.str().size())) {}

_bstr_t::_bstr_t(const std::u16string& s) : wstr_(allocOrThrow(s.data(), s.size())) {}

_bstr_t::_bstr_t(const _bstr_t& other) {
  // Only the BSTR is copied; narrow_ stays null and is rebuilt on the first UTF-8 read.
  if (other.wstr_) wstr_ = allocOrThrow(other.wstr_, other.length());
}

// Takes the BSTR, cache and flag, leaving other with no string so its destructor frees nothing.
_bstr_t::_bstr_t(_bstr_t&& other) noexcept
    : wstr_(other.wstr_), narrow_(other.narrow_), exposed_(other.exposed_) {
  other.wstr_ = nullptr;
  other.narrow_ = nullptr;
  other.exposed_ = false;
}

_bstr_t::~_bstr_t() { reset(); }

void _bstr_t::reset() noexcept {
  dropCache();
  SysFreeString(wstr_);
  wstr_ = nullptr;
  exposed_ = false;
}

void _bstr_t::dropCache() noexcept {
  delete[] narrow_;
  narrow_ = nullptr;
}

// Copy first, then move: if the copy throws, *this keeps its old string.
_bstr_t& _bstr_t::operator=(const _bstr_t& other) {
  if (this != &other) {
    _bstr_t tmp(other);
    *this = std::move(tmp);
  }
  return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept {
  if (this != &other) {
    // Frees this object's own string and cache; the self check keeps this from freeing other's.
    reset();
    wstr_ = other.wstr_;
    narrow_ = other.narrow_;
    exposed_ = other.exposed_;
    other.wstr_ = nullptr;
    other.narrow_ = nullptr;
    other.exposed_ = false;
  }
  return *this;
}

// Each builds a temporary and move-assigns, so a failed conversion leaves *this unchanged.
_bstr_t& _bstr_t::operator=(const char* s) { return *this = _bstr_t(s); }
_bstr_t& _bstr_t::operator=(const OLECHAR* s) { return *this = _bstr_t(s); }
_bstr_t& _bstr_t::operator=(const std::string& s) { return *this = _bstr_t(s); }
_bstr_t& _bstr_t::operator=(const CString& s) { return *this = _bstr_t(s); }

// Converts lazily into narrow_. Until the BSTR is handed out writable the cache is returned as is;
// after GetBSTR or GetAddress each read reconverts and compares with the cache.
_bstr_t::operator const char*() const {
  if (!wstr_) return nullptr;
  if (narrow_ && !exposed_) return narrow_;
  std::string u8 = utf16ToUtf8(wstr_, SysStringLen(wstr_));
  // Handed out writable: the text may have changed behind our back. Keep the
  // old pointer when it has not, so that it stays valid as promised.
  if (narrow_ && std::strlen(narrow_) == u8.size() && std::memcmp(narrow_, u8.data(), u8.size()) == 0) {
    return narrow_;
  }
  // nothrow new lets an allocation failure become _com_error like the other paths.
  char* fresh = new (std::nothrow) char[u8.size() + 1];
  if (!fresh) _com_issue_error(E_OUTOFMEMORY);
  std::memcpy(fresh, u8.c_str(), u8.size() + 1);
  // Reached only when no cache exists or the text differs, so unchanged text keeps earlier
  // pointers valid.
  delete[] narrow_;
  narrow_ = fresh;
  return narrow_;
}

BSTR _bstr_t::copy(bool fCopy) const {
  // For fCopy false or no string the held pointer itself is returned and this object keeps
  // ownership.
  if (!fCopy || !wstr_) return wstr_;
  return allocOrThrow(wstr_, length());
}

BSTR& _bstr_t::GetBSTR() {
  // The caller may rewrite or replace the string through the reference, so the cache is dropped
  // and exposed_ makes later UTF-8 reads recheck.
  dropCache();
  exposed_ = true;
  return wstr_;
}

BSTR* _bstr_t::GetAddress() {
  // Freeing first leaves a null slot for an out-parameter, so the old string is not leaked when
  // the callee writes a new one.
  reset();
  exposed_ = true;
  return &wstr_;
}

void _bstr_t::Attach(BSTR s) {
  // Attaching the string already held must not free it.
  if (s == wstr_) return;
  reset();
  wstr_ = s;
}

BSTR _bstr_t::Detach() noexcept {
  BSTR s = wstr_;
  wstr_ = nullptr;
  // The cache is freed but the BSTR is not; the caller now owns it.
  dropCache();
  exposed_ = false;
  return s;
}

// Copies through a temporary, so the caller keeps ownership of s; null leaves no string.
void _bstr_t::Assign(BSTR s) { *this = _bstr_t(s, true); }

_bstr_t& _bstr_t::operator+=(const _bstr_t& s) {
  // Appending no string changes nothing; appending to no string copies s, so the result holds a
  // string if either side does.
  if (!s.wstr_) return *this;
  if (!wstr_) return *this = s;
  size_t a = length(), b = s.length();
  if (a + b > UINT_MAX / 2) _com_issue_error(E_OUTOFMEMORY);
  // The zero-filled buffer is filled by both memcpy calls before Attach frees the old string,
  // which is what makes b += b work when s.wstr_ equals wstr_.
  BSTR joined = SysAllocStringLen(nullptr, static_cast<UINT>(a + b));
  if (!joined) _com_issue_error(E_OUTOFMEMORY);
  std::memcpy(joined, wstr_, a * sizeof(OLECHAR));
  std::memcpy(joined + a, s.wstr_, b * sizeof(OLECHAR));
  Attach(joined);
  return *this;
}

_bstr_t _bstr_t::operator+(const _bstr_t& s) const {
  _bstr_t r(*this);
  r += s;
  return r;
}

_bstr_t operator+(const char* a, const _bstr_t& b) {
  _bstr_t r(a);
  r += b;
  return r;
}

_bstr_t operator+(const OLECHAR* a, const _bstr_t& b) {
  _bstr_t r(a);
  r += b;
  return r;
}

// Code units compare numerically over the shorter length, then the shorter string is smaller. No
// string has length 0, so it equals an empty string and the loop never indexes a null pointer.
int _bstr_t::compare(const _bstr_t& s) const noexcept {
  unsigned int la = length(), lb = s.length();
  unsigned int n = la < lb ? la : lb;
  for (unsigned int i = 0; i < n; ++i) {
    if (wstr_[i] != s.wstr_[i]) return wstr_[i] < s.wstr_[i] ? -1 : 1;
  }
  return la < lb ? -1 : (la > lb ? 1 : 0);
}

// Converts afresh on each call; it neither reads nor fills narrow_.
std::string _bstr_t::str() const { return wstr_ ? utf16ToUtf8(wstr_, length()) : std::string(); }

std::u16string _bstr_t::u16str() const { return wstr_ ? std::u16string(wstr_, length()) : std::u16string(); }
