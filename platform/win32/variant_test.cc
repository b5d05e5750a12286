/*
 * Checks the VARIANT calls against fixed expectations. Ownership tests follow a counted dispatch
 * object through VariantCopy and VariantClear, and watch that by-reference targets stay untouched.
 * The conversion tests are tables of rows, each with a source VARIANT, a target or range, the
 * expected HRESULT and value, and a why string printed on failure. Every row's source is cleared
 * at the end of its own loop pass, which frees any BSTR it owns.
 */
#include "platform/win32/variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "platform/win32/com.h"

namespace {

// Counts live references so a test can see VariantClear/VariantCopy at work.
class Counted : public ComObject<IDispatch> {
 public:
  // The counter rises when an instance is built and falls when it is destroyed. A test reads it to
  // see whether the last release destroyed the object.
  explicit Counted(int* live) : live_(live) { ++*live_; }
  ~Counted() override { --*live_; }
  // These dispatch methods return fixed answers; none of the tests calls them.
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  // Points at the test's own counter, which must outlive the object.
  int* live_;
};

// Pins the numeric values the conversions rely on, above all VARIANT_TRUE being -1 rather than 1.
TEST(VariantTest, TagsAndBoolValuesHaveWireValues) {
  EXPECT_EQ(-1, VARIANT_TRUE) << "VARIANT_TRUE is all bits set, not 1";
  EXPECT_EQ(0, VARIANT_FALSE);
  EXPECT_EQ(0, VT_EMPTY);
  EXPECT_EQ(3, VT_I4);
  EXPECT_EQ(7, VT_DATE);
  EXPECT_EQ(8, VT_BSTR);
  EXPECT_EQ(9, VT_DISPATCH);
  EXPECT_EQ(11, VT_BOOL);
  EXPECT_EQ(13, VT_UNKNOWN);
  EXPECT_EQ(22, VT_INT);
  EXPECT_EQ(0x4000, VT_BYREF);
}

TEST(VariantTest, InitClearAndCopyOwnership) {
  VARIANT v;
  // Filling with 0xAB first shows that VariantInit resets vt from garbage rather than finding it
  // already zero.
  std::memset(&v, 0xAB, sizeof v);
  VariantInit(&v);
  EXPECT_EQ(VT_EMPTY, v.vt);

  // v owns this string. After the copy, v and c must each be cleared exactly once.
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"text");
  VARIANT c;
  VariantInit(&c);
  ASSERT_EQ(S_OK, VariantCopy(&c, &v));
  EXPECT_NE(v.bstrVal, c.bstrVal) << "a copy owns its own string";
  EXPECT_EQ(std::u16string(u"text"), std::u16string(c.bstrVal));
  EXPECT_EQ(S_OK, VariantClear(&v));  // ASan reports a leak or double free if ownership is wrong
  EXPECT_EQ(VT_EMPTY, v.vt);
  EXPECT_EQ(S_OK, VariantClear(&c));

  int live = 0;
  VARIANT d;
  VariantInit(&d);
  // After creation live reads 1, and d holds the single reference. The copy below adds a second
  // reference to the same object.
  ASSERT_EQ(S_OK, qelCreateInstance<Counted>(IID_IDispatch, reinterpret_cast<void**>(&d.pdispVal), &live));
  d.vt = VT_DISPATCH;
  EXPECT_EQ(1, live);
  VARIANT e;
  VariantInit(&e);
  ASSERT_EQ(S_OK, VariantCopy(&e, &d));
  EXPECT_EQ(S_OK, VariantClear(&d));
  EXPECT_EQ(1, live) << "the copy still holds a reference";
  EXPECT_EQ(S_OK, VariantClear(&e));
  EXPECT_EQ(0, live) << "VariantClear released the last reference";

  VARIANT bad;
  VariantInit(&bad);
  // 0x0FFE is not among the known tags, so VariantClear must refuse it.
  bad.vt = 0x0FFE;
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&bad));
  EXPECT_EQ(E_INVALIDARG, VariantClear(nullptr));

  LONG target = 5;
  VARIANT ref;
  VariantInit(&ref);
  // The reference points at a local, and clearing it must not change target.
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &target;
  EXPECT_EQ(S_OK, VariantClear(&ref)) << "by-reference values are not owned";
  EXPECT_EQ(5, target);
}

// Builds a by-value VT_I4 that owns nothing.
VARIANT makeI4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

// Builds a VT_BSTR that owns a newly allocated copy of s. The caller must clear it.
VARIANT makeBstr(const char16_t* s) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = SysAllocString(s);
  return r;
}

TEST(VariantTest, ChangeTypeTable) {
  struct Row {
    VARIANT src;
    VARTYPE to;
    HRESULT hr;
    const char16_t* text;  // expected BSTR text when `to` is VT_BSTR
    double number;         // expected value otherwise
    const char* why;
  };
  // A VT_BOOL true built over a zeroed VARIANT. It and the doubles below own nothing, so putting
  // copies of them in several rows and clearing each copy does no harm.
  VARIANT t = makeI4(0);
  t.vt = VT_BOOL;
  t.boolVal = VARIANT_TRUE;
  VARIANT r8;
  VariantInit(&r8);
  r8.vt = VT_R8;
  r8.dblVal = 2.5;
  VARIANT r8b = r8;
  r8b.dblVal = 3.5;
  VARIANT big = r8;
  big.dblVal = 3e9;
  VARIANT empty;
  VariantInit(&empty);
  VARIANT null;
  VariantInit(&null);
  null.vt = VT_NULL;
  // Each row is checked on its own. The BSTR sources are allocated here and freed at the end of
  // their own iteration.
  Row rows[] = {
      {makeI4(42), VT_BSTR, S_OK, u"42", 0, "integer prints in decimal"},
      {makeI4(-7), VT_INT, S_OK, nullptr, -7, "VT_I4 to VT_INT keeps the value"},
      {makeBstr(u" 123 "), VT_I4, S_OK, nullptr, 123, "text with blanks parses"},
      {makeBstr(u"12x"), VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0, "trailing garbage"},
      {makeBstr(u""), VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0, "empty text is no number"},
      {makeBstr(u"70000"), VT_I2, DISP_E_OVERFLOW, nullptr, 0, "out of VT_I2 range"},
      {makeBstr(u"-1"), VT_UI4, DISP_E_OVERFLOW, nullptr, 0, "negative into unsigned"},
      {makeBstr(u"1.5e3"), VT_R8, S_OK, nullptr, 1500, "exponent form"},
      {makeBstr(u"TRUE"), VT_BOOL, S_OK, nullptr, VARIANT_TRUE, "boolean text, any case"},
      {makeBstr(u"0"), VT_BOOL, S_OK, nullptr, VARIANT_FALSE, "zero is false"},
      {t, VT_I4, S_OK, nullptr, -1, "true converts to -1"},
      {t, VT_BSTR, S_OK, u"-1", 0, "true prints as -1 without VARIANT_ALPHABOOL"},
      {r8, VT_I4, S_OK, nullptr, 2, "2.5 rounds half to even"},
      {r8b, VT_I4, S_OK, nullptr, 4, "3.5 rounds half to even"},
      {big, VT_I4, DISP_E_OVERFLOW, nullptr, 0, "3e9 does not fit 32 bits"},
      {r8, VT_BSTR, S_OK, u"2.5", 0, "double prints shortest"},
      {empty, VT_I4, S_OK, nullptr, 0, "empty is zero"},
      {empty, VT_BSTR, S_OK, u"", 0, "empty is the empty string"},
      {null, VT_I4, DISP_E_TYPEMISMATCH, nullptr, 0, "null has no value"},
  };
  for (Row& r : rows) {
    VARIANT out;
    VariantInit(&out);
    // flags is 0, so booleans print as "-1" and "0".
    HRESULT hr = VariantChangeType(&out, &r.src, 0, r.to);
    EXPECT_EQ(r.hr, hr) << r.why;
    if (SUCCEEDED(hr) && SUCCEEDED(r.hr)) {
      EXPECT_EQ(r.to, out.vt) << r.why;
      if (r.to == VT_BSTR) {
        EXPECT_EQ(std::u16string(r.text), std::u16string(out.bstrVal, SysStringLen(out.bstrVal))) << r.why;
      } else {
        VARIANT asR8;
        VariantInit(&asR8);
        // Non-text results are read back by converting them to VT_R8. One double column then
        // covers every integer and boolean target, with VARIANT_TRUE reading as -1.
        ASSERT_EQ(S_OK, VariantChangeType(&asR8, &out, 0, VT_R8)) << r.why;
        EXPECT_EQ(r.number, asR8.dblVal) << r.why;
      }
    } else {
      // out started as VT_EMPTY, so a failed conversion must leave it that way.
      EXPECT_EQ(VT_EMPTY, out.vt) << r.why << ": failure leaves dest unchanged";
    }
    VariantClear(&out);
    // Frees the row's source BSTR, if it has one; the conversion never consumes its source.
    VariantClear(&r.src);
  }
}

TEST(VariantTest, ChangeTypeInPlaceAndAlphaBool) {
  VARIANT v = makeBstr(u"17");
  // The BSTR is parsed before dest is cleared, so one call can read src and then replace it.
  ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_I4)) << "dest may be src; the old BSTR is freed";
  EXPECT_EQ(VT_I4, v.vt);
  EXPECT_EQ(17, v.lVal);
  VARIANT b;
  VariantInit(&b);
  b.vt = VT_BOOL;
  b.boolVal = VARIANT_FALSE;
  // With VARIANT_ALPHABOOL, false prints as "False" instead of "0".
  ASSERT_EQ(S_OK, VariantChangeType(&b, &b, VARIANT_ALPHABOOL, VT_BSTR));
  EXPECT_EQ(std::u16string(u"False"), std::u16string(b.bstrVal));
  VariantClear(&b);

  LONG target = 99;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_I4 | VT_BYREF;
  ref.plVal = &target;
  VARIANT out;
  VariantInit(&out);
  // The tag is VT_I4|VT_BYREF, so the value is read through plVal and printed.
  ASSERT_EQ(S_OK, VariantChangeType(&out, &ref, 0, VT_BSTR)) << "by-reference source is dereferenced";
  EXPECT_EQ(std::u16string(u"99"), std::u16string(out.bstrVal));
  VariantClear(&out);
}

// One conversion from VARIANT to integer for SOAP arguments and results.
// Rows follow what the SOAP client's argument encoding did before it used
// this function, except where the row says otherwise.
TEST(VariantTest, VariantToIntegerTable) {
  // The limits of a 32-bit signed integer, passed as min and max to test the caller's range.
  constexpr long long kMin32 = -2147483647LL - 1, kMax32 = 2147483647LL;
  // Builds a VARIANT with the given tag and lets set fill the matching union member. It is
  // generic, so each row can pass its own lambda.
  auto tagged = [](VARTYPE vt, auto set) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    return v;
  };
  struct Row {
    const char* why;
    VARIANT v;
    long long min, max;
    HRESULT hr;
    long long value;  // when hr is S_OK
  } rows[] = {
      {"I4", makeI4(-42), LLONG_MIN, LLONG_MAX, S_OK, -42},
      {"I2", tagged(VT_I2, [](VARIANT& v) { v.iVal = -300; }), LLONG_MIN, LLONG_MAX, S_OK, -300},
      {"UI1 is unsigned", tagged(VT_UI1, [](VARIANT& v) { v.bVal = 200; }), LLONG_MIN, LLONG_MAX, S_OK, 200},
      {"I1 is signed", tagged(VT_I1, [](VARIANT& v) { v.cVal = -5; }), LLONG_MIN, LLONG_MAX, S_OK, -5},
      {"UI4 is unsigned", tagged(VT_UI4, [](VARIANT& v) { v.ulVal = 4000000000u; }), LLONG_MIN, LLONG_MAX, S_OK,
       4000000000LL},
      {"INT", tagged(VT_INT, [](VARIANT& v) { v.intVal = 7; }), LLONG_MIN, LLONG_MAX, S_OK, 7},
      {"I8", tagged(VT_I8, [](VARIANT& v) { v.llVal = 1LL << 40; }), LLONG_MIN, LLONG_MAX, S_OK, 1LL << 40},
      {"UI8 within 64 bits (new: was refused)", tagged(VT_UI8, [](VARIANT& v) { v.ullVal = 9; }), LLONG_MIN,
       LLONG_MAX, S_OK, 9},
      {"UI8 beyond 64 signed bits", tagged(VT_UI8, [](VARIANT& v) { v.ullVal = ~0ULL; }), LLONG_MIN, LLONG_MAX,
       DISP_E_OVERFLOW, 0},
      {"BOOL true is -1", tagged(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), LLONG_MIN, LLONG_MAX,
       S_OK, -1},
      {"BOOL false is 0", tagged(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_FALSE; }), LLONG_MIN, LLONG_MAX,
       S_OK, 0},
      {"any non-zero BOOL is true", tagged(VT_BOOL, [](VARIANT& v) { v.boolVal = 1; }), LLONG_MIN, LLONG_MAX,
       S_OK, -1},
      {"R8 rounds half away from zero", tagged(VT_R8, [](VARIANT& v) { v.dblVal = -2.5; }), LLONG_MIN, LLONG_MAX,
       S_OK, -3},
      {"R8 not finite", tagged(VT_R8, [](VARIANT& v) { v.dblVal = NAN; }), LLONG_MIN, LLONG_MAX, DISP_E_OVERFLOW, 0},
      {"R8 beyond 64 bits", tagged(VT_R8, [](VARIANT& v) { v.dblVal = 1e19; }), LLONG_MIN, LLONG_MAX,
       DISP_E_OVERFLOW, 0},
      {"BSTR digits", makeBstr(u"12"), LLONG_MIN, LLONG_MAX, S_OK, 12},
      {"BSTR signs", makeBstr(u"-12"), LLONG_MIN, LLONG_MAX, S_OK, -12},
      {"BSTR plus", makeBstr(u"+12"), LLONG_MIN, LLONG_MAX, S_OK, 12},
      {"BSTR 2147483647 fits 32 bits", makeBstr(u"2147483647"), kMin32, kMax32, S_OK, 2147483647LL},
      {"BSTR -2147483648 fits 32 bits", makeBstr(u"-2147483648"), kMin32, kMax32, S_OK, kMin32},
      {"BSTR 2147483648 does not", makeBstr(u"2147483648"), kMin32, kMax32, DISP_E_OVERFLOW, 0},
      {"I4 outside a narrower range", makeI4(40000), -32768, 32767, DISP_E_OVERFLOW, 0},
      {"BSTR beyond 64 bits", makeBstr(u"9223372036854775808"), LLONG_MIN, LLONG_MAX, DISP_E_OVERFLOW, 0},
      {"BSTR 12abc", makeBstr(u"12abc"), LLONG_MIN, LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
      {"BSTR trailing space", makeBstr(u"12 "), LLONG_MIN, LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
      {"BSTR leading space (changed: was taken, unlike a trailing one)", makeBstr(u" 12"), LLONG_MIN, LLONG_MAX,
       DISP_E_TYPEMISMATCH, 0},
      {"BSTR fraction", makeBstr(u"1.5"), LLONG_MIN, LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
      {"BSTR sign alone", makeBstr(u"-"), LLONG_MIN, LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
      {"BSTR non-ASCII digits", makeBstr(u"\uFF11"), LLONG_MIN, LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
      {"BSTR empty", makeBstr(u""), LLONG_MIN, LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
      {"BSTR null", tagged(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }), LLONG_MIN, LLONG_MAX,
       DISP_E_TYPEMISMATCH, 0},
      {"EMPTY", tagged(VT_EMPTY, [](VARIANT&) {}), LLONG_MIN, LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
      {"NULL", tagged(VT_NULL, [](VARIANT&) {}), LLONG_MIN, LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
      {"DATE is no integer", tagged(VT_DATE, [](VARIANT& v) { v.date = 2.0; }), LLONG_MIN, LLONG_MAX,
       DISP_E_TYPEMISMATCH, 0},
      {"by reference is not followed", tagged(VT_BYREF | VT_I4, [](VARIANT& v) { v.plVal = nullptr; }), LLONG_MIN,
       LLONG_MAX, DISP_E_TYPEMISMATCH, 0},
  };
  // out starts at 12345, so a failing call that wrote *out would show up in the second check.
  for (Row& r : rows) {
    long long out = 12345;
    EXPECT_EQ(variantToInteger(r.v, r.min, r.max, &out), r.hr) << r.why;
    EXPECT_EQ(out, r.hr == S_OK ? r.value : 12345) << r.why << (r.hr == S_OK ? "" : ": unchanged on failure");
    // Frees the BSTR rows. Tags that own nothing, including the by-reference row, are only reset.
    VariantClear(&r.v);
  }
}

}  // namespace
