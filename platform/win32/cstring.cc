/*
 * Implements CString over a std::string of UTF-8 bytes, so lengths and indexes are byte counts
 * cast between int and size_t. Null char pointers pass through view() and act as empty text.
 * Search and substring members turn out-of-range arguments into -1 or clamped ranges before
 * touching std::string, so out-of-range input never reaches it. Assignment from a pointer,
 * Replace, Insert and the formatting members read their input fully before s_ changes, so those
 * arguments may point into the string itself.
 */
#include "platform/win32/cstring.h"

#include "platform/win32/bstr.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

const char kWhiteSpace[] = " \t\n\v\f\r";

std::string_view view(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Only ASCII letters are mapped. Bytes of 0x80 and above, which make up UTF-8 sequences, pass
// through unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Maps any int to -1, 0 or 1; for example 5 gives 1.
int sign(int v) { return (v > 0) - (v < 0); }

// Formats in two passes. The first pass writes into a 256-byte stack buffer using a copy of ap,
// since a va_list can be consumed only once. If the result does not fit, s_ grows by n+1 bytes so
// vsnprintf has room for its NUL, the original ap formats straight into that space, and the NUL is
// cut off. For example, 1000 bytes of output gives n = 1000, a resize to old+1001, then old+1000.
void appendV(std::string& out, const char* fmt, va_list ap) {
  if (!fmt) return;
  va_list probe;
  va_copy(probe, ap);
  char small[256];
  int n = vsnprintf(small, sizeof small, fmt, probe);
  va_end(probe);
  if (n < 0) return;  // encoding error: leave the string as it was
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  size_t old = out.size();
  out.resize(old + static_cast<size_t>(n) + 1);
  vsnprintf(&out[old], static_cast<size_t>(n) + 1, fmt, ap);
  out.resize(old + static_cast<size_t>(n));
}

}  // namespace

CString::CString(const char* s) : s_(view(s)) {}

// The UTF-16 length is counted up to the terminating NUL before conversion.
CString::CString(const OLECHAR* s) {
  if (s) {
    size_t n = 0;
    while (s[n]) ++n;
    s_ = utf16ToUtf8(s, n);
  }
}

CString::CString(const _bstr_t& s) : s_(s.str()) {}

CString& CString::operator=(const OLECHAR* s) { return *this = CString(s); }

CString& CString::operator=(const _bstr_t& s) {
  s_ = s.str();
  return *this;
}

// Embedded NULs are kept because the length comes from the caller and not from a terminator.
CString::CString(const char* s, int length) {
  if (s && length > 0) s_.assign(s, static_cast<size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) s_.assign(static_cast<size_t>(repeat), ch);
}

CString& CString::operator=(const char* s) {
  s_.assign(view(s));  // safe even when s points into s_
  return *this;
}

CString& CString::operator=(const std::string& s) {
  s_ = s;
  return *this;
}

CString& CString::operator=(char ch) {
  s_.assign(1, ch);
  return *this;
}

CString& CString::operator+=(const char* s) {
  s_.append(view(s));
  return *this;
}

int CString::Compare(const char* s) const { return sign(std::string_view(s_).compare(view(s))); }

// Lowered bytes compare as unsigned, so bytes above 0x7F sort after ASCII. If one string is a
// prefix of the other, the shorter sorts first; for example "ab" against "ABC" gives -1.
int CString::CompareNoCase(const char* s) const {
  std::string_view b = view(s);
  size_t n = std::min(s_.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(asciiLower(s_[i]));
    unsigned char y = static_cast<unsigned char>(asciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return sign(static_cast<int>(s_.size() > b.size()) - static_cast<int>(s_.size() < b.size()));
}

int CString::Find(const char* sub, int start) const {
  // Here start may equal the length, because an empty needle can match at the end. The char
  // overload below rejects that position, since no byte lies there.
  if (!sub || start < 0 || static_cast<size_t>(start) > s_.size()) return -1;
  size_t pos = s_.find(sub, static_cast<size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(char ch, int start) const {
  if (start < 0 || static_cast<size_t>(start) >= s_.size()) return -1;
  size_t pos = s_.find(ch, static_cast<size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const {
  size_t pos = s_.rfind(ch);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::FindOneOf(const char* set) const {
  if (!set || !*set) return -1;
  size_t pos = s_.find_first_of(set);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// first is clamped to [0, len] before count is clamped to [0, len-first], so substr never sees an
// invalid position. For "hello", Mid(3, 99) cuts count to 2 and gives "lo".
CString CString::Mid(int first, int count) const {
  int len = GetLength();
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (first > len) first = len;
  if (count > len - first) count = len - first;
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

// For "hello", Right(99) clamps count to 5 and calls Mid(0, 5).
CString CString::Right(int count) const {
  int len = GetLength();
  if (count < 0) count = 0;
  if (count > len) count = len;
  return Mid(len - count, count);
}

CString& CString::MakeUpper() {
  for (char& c : s_) c = asciiUpper(c);
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : s_) c = asciiLower(c);
  return *this;
}

CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const char* set) { return TrimRight(set).TrimLeft(set); }
CString& CString::TrimLeft() { return TrimLeft(kWhiteSpace); }
CString& CString::TrimRight() { return TrimRight(kWhiteSpace); }

CString& CString::TrimLeft(char ch) {
  // A NUL ch would make an empty C-string set, so it changes nothing.
  char set[2] = {ch, 0};
  if (ch == 0) return *this;
  return TrimLeft(set);
}

CString& CString::TrimRight(char ch) {
  char set[2] = {ch, 0};
  if (ch == 0) return *this;
  return TrimRight(set);
}

CString& CString::TrimLeft(const char* set) {
  if (!set || !*set) return *this;
  // npos means every byte is in the set, so the whole string is erased.
  size_t pos = s_.find_first_not_of(set);
  s_.erase(0, pos == std::string::npos ? s_.size() : pos);
  return *this;
}

CString& CString::TrimRight(const char* set) {
  if (!set || !*set) return *this;
  size_t pos = s_.find_last_not_of(set);
  // npos means every byte is in the set, so erasing from 0 empties the string. Otherwise
  // everything after the last kept byte goes.
  s_.erase(pos == std::string::npos ? 0 : pos + 1);
  return *this;
}

// s_ is only read until the final swap. Scanning resumes after each match, so inserted text is
// never searched again: "aa" with "a" replaced by "aa" gives 2 replacements and "aaaa".
int CString::Replace(const char* from, const char* to) {
  std::string_view f = view(from);
  if (f.empty()) return 0;
  std::string t(view(to));  // copy: `to` may point into this string
  std::string out;
  int count = 0;
  size_t pos = 0;
  for (;;) {
    size_t hit = s_.find(f.data(), pos, f.size());
    if (hit == std::string::npos) break;
    out.append(s_, pos, hit - pos);
    out += t;
    pos = hit + f.size();
    ++count;
  }
  // With no match s_ is left exactly as it was.
  if (count == 0) return 0;
  out.append(s_, pos, std::string::npos);
  s_.swap(out);
  return count;
}

int CString::Replace(char from, char to) {
  int count = 0;
  for (char& c : s_) {
    if (c == from) {
      c = to;
      ++count;
    }
  }
  return count;
}

int CString::Remove(char ch) {
  size_t before = s_.size();
  s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, const char* s) {
  index = std::clamp(index, 0, GetLength());
  // The temporary std::string copies s before insert changes s_, so s may point into this string.
  s_.insert(static_cast<size_t>(index), std::string(view(s)));
  return GetLength();
}

int CString::Insert(int index, char ch) {
  index = std::clamp(index, 0, GetLength());
  s_.insert(static_cast<size_t>(index), 1, ch);
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  // An index at or past the end deletes nothing. std::string::erase itself caps count at the bytes
  // that remain.
  if (count > 0 && index < GetLength()) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

void CString::Format(const char* fmt, ...) {
  std::string out;
  va_list ap;
  va_start(ap, fmt);
  appendV(out, fmt, ap);  // arguments may point into this string: format first
  va_end(ap);
  s_.swap(out);
}

// Formatting into a separate string first keeps arguments that point into s_ valid until
// formatting is done.
void CString::AppendFormat(const char* fmt, ...) {
  std::string out;
  va_list ap;
  va_start(ap, fmt);
  appendV(out, fmt, ap);
  va_end(ap);
  s_ += out;
}

char* CString::GetBuffer(int minLength) {
  // The buffer only grows. New bytes are NUL, so ReleaseBuffer() finds the end of shorter text;
  // for example GetBuffer(10), then writing "abc", then ReleaseBuffer() gives length 3.
  if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
  return &s_[0];
}

char* CString::GetBufferSetLength(int length) {
  // A negative length is treated as 0.
  s_.resize(static_cast<size_t>(std::max(length, 0)));
  return &s_[0];
}

// A negative newLength cuts at the first NUL, searching no further than the current size. A
// newLength larger than the current size is ignored.
void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    s_.resize(strnlen(s_.c_str(), s_.size()));
  } else if (static_cast<size_t>(newLength) <= s_.size()) {
    s_.resize(static_cast<size_t>(newLength));
  }
}

CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }
CString operator+(const CString& a, const char* b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const char* a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
CString operator+(const CString& a, char b) {
  CString r(a);
  r += b;
  return r;
}
// CString r(a) with a char uses the repeat constructor with its default count of 1.
CString operator+(char a, const CString& b) {
  CString r(a);
  r += b;
  return r;
}
