/*
 * Implements the VARIANT lifetime and conversion calls declared in variant.h. VariantClear and
 * VariantCopy manage what a tag owns, which is a BSTR or an interface reference. VariantChangeType
 * works in three steps. First, extract reads the source into the neutral Value, dereferencing
 * VT_BYREF. Next, parseText turns text into a number or boolean when the target is not VT_BSTR.
 * Then toInteger, toReal or toText fills a local VARIANT, which replaces dest only after every
 * step has succeeded. variantToInteger is separate: it reads the tag directly, with stricter text
 * rules and rounding half away from zero.
 */
#include "platform/win32/variant.h"

#include <cerrno>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

#include "platform/win32/com.h"
#include "shared/text/text.h"

namespace {

// Lists the tags accepted as a plain value. VT_VARIANT, VT_DECIMAL, VT_VOID, VT_HRESULT and any
// tag with VT_ARRAY set fall to false, so VariantClear, VariantCopy and VariantChangeType reject
// them with DISP_E_BADVARTYPE.
bool isKnownScalar(VARTYPE t) {
  switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// A by-reference tag is valid when it points to a VARIANT or to a known scalar. VT_EMPTY and
// VT_NULL have nothing to point at, so VT_EMPTY|VT_BYREF is refused. Any other high bit leaves
// base outside the list.
bool isValidTag(VARTYPE vt) {
  if (vt & VT_BYREF) {
    VARTYPE base = vt & ~VT_BYREF;
    return base == VT_VARIANT || (isKnownScalar(base) && base != VT_EMPTY && base != VT_NULL);
  }
  return isKnownScalar(vt);
}

// A value taken out of a VARIANT for conversion.
struct Value {
  // kind says which single field holds the value: i for kSigned, u for kUnsigned, d for kReal, b
  // for kBool, text for kText. The other fields stay at their defaults.
  enum Kind { kEmpty, kSigned, kUnsigned, kReal, kBool, kText } kind = kEmpty;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  bool b = false;
  std::u16string text;
};

// Fetches the value of a by-value tag (or a by-reference one, dereferenced).
HRESULT extract(const VARIANT* v, Value* out) {
  VARTYPE vt = v->vt;
  bool ref = (vt & VT_BYREF) != 0;
  VARTYPE base = vt & ~VT_BYREF;
  // A VT_VARIANT reference is followed one level only. If the referenced VARIANT is itself a
  // VARIANT reference, the call returns DISP_E_BADVARTYPE instead of recursing again, so a chain
  // of references cannot loop.
  if (ref && base == VT_VARIANT) {
    if (!v->pvarVal) return E_INVALIDARG;
    if (v->pvarVal->vt & VT_BYREF && (v->pvarVal->vt & ~VT_BYREF) == VT_VARIANT) return DISP_E_BADVARTYPE;
    return extract(v->pvarVal, out);
  }
  // Every other by-reference tag is read through byref, so a null pointer is refused here before
  // any case dereferences it.
  if (ref && !v->byref) return E_INVALIDARG;
  switch (base) {
    case VT_EMPTY:
      out->kind = Value::kEmpty;
      return S_OK;
    // The byte is cast to signed char so it is sign-extended: a stored -5 stays -5 in i.
    case VT_I1:
      out->kind = Value::kSigned;
      out->i = ref ? *static_cast<signed char*>(v->byref) : static_cast<signed char>(v->cVal);
      return S_OK;
    case VT_I2:
      out->kind = Value::kSigned;
      out->i = ref ? *v->piVal : v->iVal;
      return S_OK;
    case VT_I4:
      out->kind = Value::kSigned;
      out->i = ref ? *v->plVal : v->lVal;
      return S_OK;
    case VT_INT:
      out->kind = Value::kSigned;
      out->i = ref ? *v->pintVal : v->intVal;
      return S_OK;
    case VT_I8:
      out->kind = Value::kSigned;
      out->i = ref ? *v->pllVal : v->llVal;
      return S_OK;
    case VT_UI1:
      out->kind = Value::kUnsigned;
      out->u = ref ? *v->pbVal : v->bVal;
      return S_OK;
    case VT_UI2:
      out->kind = Value::kUnsigned;
      out->u = ref ? *static_cast<USHORT*>(v->byref) : v->uiVal;
      return S_OK;
    case VT_UI4:
      out->kind = Value::kUnsigned;
      out->u = ref ? *static_cast<ULONG*>(v->byref) : v->ulVal;
      return S_OK;
    case VT_UINT:
      out->kind = Value::kUnsigned;
      out->u = ref ? *v->puintVal : v->uintVal;
      return S_OK;
    case VT_UI8:
      out->kind = Value::kUnsigned;
      out->u = ref ? *static_cast<ULONGLONG*>(v->byref) : v->ullVal;
      return S_OK;
    case VT_R4:
      out->kind = Value::kReal;
      out->d = ref ? *static_cast<float*>(v->byref) : v->fltVal;
      return S_OK;
    case VT_R8:
      out->kind = Value::kReal;
      out->d = ref ? *v->pdblVal : v->dblVal;
      return S_OK;
    // A DATE is carried as its plain double, so it converts exactly like VT_R8.
    case VT_DATE:
      out->kind = Value::kReal;
      out->d = ref ? *v->pdate : v->date;
      return S_OK;
    // Any non-zero VARIANT_BOOL counts as true, not only VARIANT_TRUE.
    case VT_BOOL:
      out->kind = Value::kBool;
      out->b = (ref ? *v->pboolVal : v->boolVal) != VARIANT_FALSE;
      return S_OK;
    // A null BSTR is read as an empty literal. The length comes from SysStringLen rather than a
    // terminator, so embedded zero units are kept.
    case VT_BSTR: {
      BSTR s = ref ? *v->pbstrVal : v->bstrVal;
      out->kind = Value::kText;
      out->text.assign(s ? s : u"", SysStringLen(s));
      return S_OK;
    }
    // VT_NULL has no value, so converting it to a number or to text fails alike.
    case VT_NULL:
      return DISP_E_TYPEMISMATCH;
    // VT_CY, VT_ERROR, VT_DISPATCH and VT_UNKNOWN are known tags without a conversion here, so
    // they give DISP_E_TYPEMISMATCH. Any other base gives DISP_E_BADVARTYPE.
    default:
      return isKnownScalar(base) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
  }
}

using qel::equalsNoCase;

// strtod in the C locale whatever the process locale is.
bool parseDouble(const std::string& s, double* out) {
  // The C locale object is created once, on the first call. If newlocale fails, parsing falls back
  // to plain strtod in the process locale.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  if (s.empty()) return false;
  char* end = nullptr;
  // errno is cleared so that an ERANGE seen below comes from this call.
  errno = 0;
  double d = cLocale ? strtod_l(s.c_str(), &end, cLocale) : std::strtod(s.c_str(), &end);
  // Leftover characters reject the whole string: "12x" stops at 'x' and fails.
  if (end != s.c_str() + s.size()) return false;
  // Overflow to infinity is refused, as with "1e400". Underflow also sets ERANGE but keeps its
  // tiny result, so "1e-400" is accepted.
  if (errno == ERANGE && std::isinf(d)) return false;
  *out = d;
  return true;
}

// Turns text into a number or a boolean.
HRESULT parseText(Value* v, bool wantBool) {
  // Surrounding blanks are trimmed first, so " 123 " parses as 123.
  std::string s = qel::trim(utf16ToUtf8(v->text));
  // The words "true" and "false" are tried only for a VT_BOOL target. For any other target, "true"
  // falls through and fails as a number.
  if (wantBool) {
    if (equalsNoCase(s, "true")) {
      v->kind = Value::kBool;
      v->b = true;
      return S_OK;
    }
    if (equalsNoCase(s, "false")) {
      v->kind = Value::kBool;
      v->b = false;
      return S_OK;
    }
  }
  // Whole integers keep full 64-bit precision; anything else goes through double.
  if (!s.empty()) {
    char* end = nullptr;
    errno = 0;
    // A whole number that fits, such as "-12", becomes kSigned. A value past LLONG_MAX sets ERANGE
    // and falls through to strtoull.
    long long ll = std::strtoll(s.c_str(), &end, 10);
    if (end == s.c_str() + s.size() && errno == 0) {
      v->kind = Value::kSigned;
      v->i = ll;
      return S_OK;
    }
    // Unsigned parsing is skipped after a leading '-', because strtoull would wrap "-1" to
    // ULLONG_MAX instead of failing. "18446744073709551615" fails strtoll and is kept whole here
    // as kUnsigned.
    if (s[0] != '-') {
      errno = 0;
      unsigned long long ull = std::strtoull(s.c_str(), &end, 10);
      if (end == s.c_str() + s.size() && errno == 0) {
        v->kind = Value::kUnsigned;
        v->u = ull;
        return S_OK;
      }
    }
  }
  double d;
  // Text that is neither a whole integer nor a double, including empty text, gives
  // DISP_E_TYPEMISMATCH. "1.5e3" fails both integer parses and arrives here as 1500.
  if (!parseDouble(s, &d)) return DISP_E_TYPEMISMATCH;
  v->kind = Value::kReal;
  v->d = d;
  return S_OK;
}

// Round half to even, as automation conversions do.
double roundEven(double d) {
  // The caller's rounding mode is saved and restored, so the floating-point environment is left as
  // it was. Under FE_TONEAREST, nearbyint sends ties to even: 2.5 gives 2, 3.5 gives 4 and -2.5
  // gives -2.
  int old = std::fegetround();
  std::fesetround(FE_TONEAREST);
  double r = std::nearbyint(d);
  std::fesetround(old);
  return r;
}

// Range-checks a Value against the limits of T. *out is written only on the S_OK paths; every
// overflow returns before the store.
template <class T>
HRESULT toInteger(const Value& v, T* out) {
  using L = std::numeric_limits<T>;
  switch (v.kind) {
    case Value::kEmpty:
      *out = 0;
      return S_OK;
    case Value::kBool:
      // True becomes every bit set: -1 for a signed T and the maximum for an unsigned one, for
      // example 255 for BYTE.
      if (!L::is_signed) {
        *out = v.b ? L::max() : 0;  // VARIANT_TRUE is all bits set
      } else {
        *out = v.b ? static_cast<T>(-1) : 0;
      }
      return S_OK;
    case Value::kSigned:
      if (L::is_signed) {
        // 70000 into SHORT exceeds 32767 and returns DISP_E_OVERFLOW. For an unsigned T, any
        // negative value, such as -1 into ULONG, overflows.
        if (v.i < static_cast<int64_t>(L::min()) || v.i > static_cast<int64_t>(L::max())) return DISP_E_OVERFLOW;
      } else if (v.i < 0 || static_cast<uint64_t>(v.i) > static_cast<uint64_t>(L::max())) {
        return DISP_E_OVERFLOW;
      }
      *out = static_cast<T>(v.i);
      return S_OK;
    case Value::kUnsigned:
      if (v.u > static_cast<uint64_t>(L::max())) return DISP_E_OVERFLOW;
      *out = static_cast<T>(v.u);
      return S_OK;
    case Value::kReal: {
      // NaN has no integer value and is reported as overflow. Infinities are caught by the range
      // check below.
      if (std::isnan(v.d)) return DISP_E_OVERFLOW;
      // The value is rounded before the range check, so 32767.4 fits a SHORT while 32767.5 rounds
      // to 32768 and overflows. 3e9 overflows LONG.
      double r = roundEven(v.d);
      // Compare in long double so that the 64-bit limits are exact.
      if (static_cast<long double>(r) < static_cast<long double>(L::min()) ||
          static_cast<long double>(r) > static_cast<long double>(L::max())) {
        return DISP_E_OVERFLOW;
      }
      *out = static_cast<T>(r);
      return S_OK;
    }
    // Text is normally parsed into a number before this is called. A kText value that still
    // arrives here is a type mismatch.
    case Value::kText:
      break;
  }
  return DISP_E_TYPEMISMATCH;
}

// Widens any non-text kind to double, with true as -1.0 to match the integer conversions. A 64-bit
// integer above 2^53 may lose low bits in the cast.
HRESULT toReal(const Value& v, double* out) {
  switch (v.kind) {
    case Value::kEmpty:
      *out = 0;
      return S_OK;
    case Value::kBool:
      *out = v.b ? -1.0 : 0.0;
      return S_OK;
    case Value::kSigned:
      *out = static_cast<double>(v.i);
      return S_OK;
    case Value::kUnsigned:
      *out = static_cast<double>(v.u);
      return S_OK;
    case Value::kReal:
      *out = v.d;
      return S_OK;
    case Value::kText:
      break;
  }
  return DISP_E_TYPEMISMATCH;
}

// Prints a Value as UTF-8; flags only matter for booleans. buf's 64 bytes hold any %lld, %llu or
// %.17g result.
HRESULT toText(const Value& v, unsigned short flags, std::string* out) {
  char buf[64];
  switch (v.kind) {
    case Value::kEmpty:
      out->clear();
      return S_OK;
    case Value::kBool:
      if (flags & VARIANT_ALPHABOOL) {
        *out = v.b ? "True" : "False";
      } else {
        *out = v.b ? "-1" : "0";
      }
      return S_OK;
    case Value::kSigned:
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.i));
      *out = buf;
      return S_OK;
    case Value::kUnsigned:
      std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v.u));
      *out = buf;
      return S_OK;
    case Value::kReal: {
      // Shortest text that reads back to the same double, in the C locale.
      static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
      // uselocale switches only the calling thread, for both snprintf and strtod. It returns the
      // previous locale so it can be restored.
      locale_t old = cLocale ? uselocale(cLocale) : nullptr;
      // Tries 15, 16 and then 17 significant digits, keeping the first that reads back exactly.
      // 2.5 stops at "2.5", while 0.1+0.2 needs 17 digits to become "0.30000000000000004". NaN
      // never compares equal, so it keeps the 17-digit text.
      for (int prec = 15; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, v.d);
        if (std::strtod(buf, nullptr) == v.d) break;
      }
      if (old) uselocale(old);
      *out = buf;
      return S_OK;
    }
    // A kText value reaches here only from a by-reference BSTR source, since a plain VT_BSTR
    // source is copied without conversion.
    case Value::kText:
      *out = utf16ToUtf8(v.text);
      return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

// Zeroing every byte sets vt to VT_EMPTY, which is 0, and nulls every pointer member. The old
// contents are overwritten, not released.
void VariantInit(VARIANTARG* v) { std::memset(v, 0, sizeof *v); }

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // An unknown tag returns before anything is touched, so v keeps its contents.
  if (!isValidTag(v->vt)) return DISP_E_BADVARTYPE;
  // The switch tests the full tag, so by-reference tags such as VT_BSTR|VT_BYREF match no case and
  // what they point to is never freed.
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      // Both members share storage; IDispatch derives from IUnknown singly.
      if (v->punkVal) v->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Self-copy returns early, because clearing dest first would free the very string or reference
  // about to be copied.
  if (dest == src) return S_OK;
  // src is checked before dest is cleared, so an invalid src leaves dest as it was.
  if (!isValidTag(src->vt)) return DISP_E_BADVARTYPE;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  // Starts from a bitwise copy, then gives dest its own resource: a fresh BSTR of the same length,
  // or one extra AddRef on the shared interface. Null pointers stay null, and by-reference values
  // copy only the pointer.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    // dest has already been cleared, so on allocation failure it is left VT_EMPTY.
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
    src->punkVal->AddRef();
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, unsigned short flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // A by-reference target is refused. A by-reference source is allowed, and extract dereferences
  // it.
  if (!isValidTag(src->vt) || !isValidTag(vt) || (vt & VT_BYREF)) return DISP_E_BADVARTYPE;
  // Equal tags are copied unchanged. Since vt never has VT_BYREF here, a by-reference source never
  // takes this path and is always converted.
  if (src->vt == vt) {
    if (dest == src) return S_OK;
    return VariantCopy(dest, src);
  }
  // Any valid source converts to VT_EMPTY just by clearing dest, without reading the source value,
  // even for VT_NULL.
  if (vt == VT_EMPTY) {
    HRESULT hr = VariantClear(dest);
    return hr;
  }
  Value v;
  HRESULT hr = extract(src, &v);
  if (FAILED(hr)) return hr;
  // Text is parsed only when the target is not VT_BSTR, so a BSTR reached through a reference
  // keeps its exact text.
  if (v.kind == Value::kText && vt != VT_BSTR) {
    hr = parseText(&v, vt == VT_BOOL);
    if (FAILED(hr)) return hr;
  }
  // The result is built in a local VARIANT so dest is untouched until every step has succeeded.
  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  switch (vt) {
    // VT_I1 is converted through a signed char, so its range is -128 to 127.
    case VT_I1: {
      signed char c = 0;
      hr = toInteger(v, &c);
      out.cVal = static_cast<CHAR>(c);
      break;
    }
    case VT_I2:
      hr = toInteger(v, &out.iVal);
      break;
    case VT_I4:
      hr = toInteger(v, &out.lVal);
      break;
    case VT_INT:
      hr = toInteger(v, &out.intVal);
      break;
    case VT_I8:
      hr = toInteger(v, &out.llVal);
      break;
    case VT_UI1:
      hr = toInteger(v, &out.bVal);
      break;
    case VT_UI2:
      hr = toInteger(v, &out.uiVal);
      break;
    case VT_UI4:
      hr = toInteger(v, &out.ulVal);
      break;
    case VT_UINT:
      hr = toInteger(v, &out.uintVal);
      break;
    case VT_UI8:
      hr = toInteger(v, &out.ullVal);
      break;
    case VT_R4: {
      double d;
      hr = toReal(v, &d);
      // A finite value beyond float's range, such as 1e39, overflows. Infinities and NaN pass
      // through the cast as they are.
      if (SUCCEEDED(hr) && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8:
      hr = toReal(v, &out.dblVal);
      break;
    case VT_DATE:
      hr = toReal(v, &out.date);
      break;
    // A boolean keeps its truth. Anything else is true when its numeric value is non-zero, so "0"
    // and VT_EMPTY give VARIANT_FALSE.
    case VT_BOOL:
      if (v.kind == Value::kBool) {
        out.boolVal = v.b ? VARIANT_TRUE : VARIANT_FALSE;
      } else {
        double d;
        hr = toReal(v, &d);
        out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      }
      break;
    case VT_BSTR: {
      std::string text;
      hr = toText(v, flags, &text);
      if (SUCCEEDED(hr)) {
        // The UTF-8 text is turned back into UTF-16 and copied into a new BSTR of exactly its
        // length.
        std::u16string w = utf8ToUtf16(text);
        out.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
        if (!out.bstrVal) hr = E_OUTOFMEMORY;
      }
      break;
    }
    // VT_CY, VT_ERROR, VT_DISPATCH, VT_UNKNOWN and VT_NULL are valid tags, but there is no
    // conversion to them.
    default:
      hr = DISP_E_TYPEMISMATCH;
      break;
  }
  // Only a BSTR allocated above needs freeing. out.vt was set before the switch, so this test
  // matches only the VT_BSTR target.
  if (FAILED(hr)) {
    if (out.vt == VT_BSTR) SysFreeString(out.bstrVal);
    return hr;
  }
  // Clear dest only now: src may be dest, and it was read above.
  hr = VariantClear(dest);
  // If dest holds an unknown tag, VariantClear fails and leaves dest alone, so the new BSTR is
  // freed here instead.
  if (FAILED(hr)) {
    if (out.vt == VT_BSTR) SysFreeString(out.bstrVal);
    return hr;
  }
  *dest = out;
  return S_OK;
}

// Reads only by-value tags. No by-reference tag matches a case, so those give DISP_E_TYPEMISMATCH
// without being dereferenced.
HRESULT variantToInteger(const VARIANT& v, long long min, long long max, long long* out) {
  long long n = 0;
  switch (v.vt) {
    case VT_I1: n = static_cast<signed char>(v.cVal); break;
    case VT_I2: n = v.iVal; break;
    case VT_I4: n = v.lVal; break;
    case VT_INT: n = v.intVal; break;
    case VT_I8: n = v.llVal; break;
    case VT_UI1: n = v.bVal; break;
    case VT_UI2: n = v.uiVal; break;
    case VT_UI4: n = v.ulVal; break;
    case VT_UINT: n = v.uintVal; break;
    // A VT_UI8 value above LLONG_MAX, such as ~0ULL, cannot be held in n, so it overflows before
    // the caller's range is checked.
    case VT_UI8:
      if (v.ullVal > static_cast<ULONGLONG>(LLONG_MAX)) return DISP_E_OVERFLOW;
      n = static_cast<long long>(v.ullVal);
      break;
    // Any non-zero VARIANT_BOOL, even 1, gives -1.
    case VT_BOOL: n = v.boolVal != VARIANT_FALSE ? -1 : 0; break;
    case VT_R8:
      // 9.2e18 keeps llround inside the 64-bit range.
      if (!std::isfinite(v.dblVal) || std::fabs(v.dblVal) > 9.2e18) return DISP_E_OVERFLOW;
      // llround sends halves away from zero, unlike VariantChangeType: -2.5 gives -3 here but -2
      // there.
      n = std::llround(v.dblVal);
      break;
    case VT_BSTR: {
      // Checked by hand: strtoll would also take leading spaces and stop
      // quietly at the first non-digit.
      UINT len = SysStringLen(v.bstrVal);
      // An optional sign is allowed at index 0 only. i is the first index that must hold a digit.
      UINT i = len > 0 && (v.bstrVal[0] == u'-' || v.bstrVal[0] == u'+') ? 1 : 0;
      // A sign alone, or a string of length 0, has no digits and fails.
      if (i == len) return DISP_E_TYPEMISMATCH;
      std::string digits;
      for (UINT j = 0; j < len; ++j) {
        char16_t c = v.bstrVal[j];
        // Only ASCII '0' to '9' pass, so full-width digits, spaces and '.' fail. The sign is
        // copied into digits as well, so strtoll sees it.
        if (j >= i && (c < u'0' || c > u'9')) return DISP_E_TYPEMISMATCH;
        digits += static_cast<char>(c);
      }
      errno = 0;
      n = std::strtoll(digits.c_str(), nullptr, 10);
      // ERANGE marks digits beyond 64 bits, for example "9223372036854775808".
      if (errno == ERANGE) return DISP_E_OVERFLOW;
      break;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
  // The caller's bounds apply to every tag. "2147483648" parses fine but exceeds a 32-bit max, so
  // it overflows.
  if (n < min || n > max) return DISP_E_OVERFLOW;
  *out = n;
  return S_OK;
}
