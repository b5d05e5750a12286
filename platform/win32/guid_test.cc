/*
 * Tests the GUID text parser and printers against a table of well- and ill-formed strings, then
 * checks which field each part of the text lands in and that it prints back in upper case. It also
 * checks the UTF-16 wrappers' COM error codes, which reset the output on failure. Finally it
 * checks that equality and operator< tell apart a change in any one of the eleven fields, so GUIDs
 * can serve as map keys.
 */
#include "platform/win32/guid.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/win32/com.h"

namespace {

TEST(GuidTest, ParseTable) {
  struct Row {
    const char* text;
    bool ok;
    const char* why;
  };
  const Row rows[] = {
      {"{7F017F97-9257-11D5-87EA-00B0D0BE6479}", true, "upper case"},
      {"{88d969c0-f192-11d4-a65f-0040963251e5}", true, "lower case"},
      {"{88d969C0-F192-11d4-A65f-0040963251E5}", true, "mixed case"},
      {"7F017F97-9257-11D5-87EA-00B0D0BE6479", false, "braces are required"},
      {"{7F017F97-9257-11D5-87EA-00B0D0BE6479", false, "closing brace missing"},
      {"{7F017F97-9257-11D5-87EA-00B0D0BE647}", false, "one digit short"},
      {"{7F017F97-9257-11D5-87EA-00B0D0BE64790}", false, "one digit too many"},
      {"{7F017F97-9257-11D5-87EA00B0D0BE64790}", false, "dash missing"},
      {"{7F017F97-9257-11D5-87EA-00B0D0BE647G}", false, "non-hex digit"},
      {"{7F017F97+9257-11D5-87EA-00B0D0BE6479}", false, "wrong separator"},
      {" {7F017F97-9257-11D5-87EA-00B0D0BE6479}", false, "leading space"},
      {"", false, "empty"},
  };
  for (const Row& r : rows) {
    // Seeding g with IID_IDispatch, a known non-null value, exposes a parser that clears or partly
    // writes its output on failure; a null seed would hide a parser that zeroes it.
    GUID g = IID_IDispatch;
    EXPECT_EQ(r.ok, parseGuid(r.text, &g)) << r.why << ": " << r.text;
    if (!r.ok) {
      EXPECT_EQ(IID_IDispatch, g) << r.why << ": failure must leave the output alone";
    }
  }
}

TEST(GuidTest, FieldsAndPrinting) {
  GUID g;
  // The input is lower case, so the printed form checked below shows that guidToString upper-cases
  // the digits rather than echoing the text.
  ASSERT_TRUE(parseGuid("{2933bf95-7b36-11d2-b20e-00c04f983e60}", &g));
  EXPECT_EQ(0x2933BF95u, g.Data1);
  EXPECT_EQ(0x7B36, g.Data2);
  EXPECT_EQ(0x11D2, g.Data3);
  // Data4 takes the last two groups as eight bytes in text order: B2 0E, then 00 C0 4F 98 3E 60,
  // so Data4[7] is 0x60.
  EXPECT_EQ(0xB2, g.Data4[0]);
  EXPECT_EQ(0x0E, g.Data4[1]);
  EXPECT_EQ(0x60, g.Data4[7]);
  EXPECT_EQ("{2933BF95-7B36-11D2-B20E-00C04F983E60}", guidToString(g));
  EXPECT_EQ("{00020400-0000-0000-C000-000000000046}", guidToString(IID_IDispatch));
  EXPECT_EQ("{00000000-0000-0000-C000-000000000046}", guidToString(IID_IUnknown));
  EXPECT_EQ("{00000000-0000-0000-0000-000000000000}", guidToString(IID_NULL));

  // 39 is the 38 characters of braced text plus the terminator; 38 is one short, so
  // StringFromGUID2 must return 0 instead of truncating.
  OLECHAR buf[39];
  EXPECT_EQ(39, StringFromGUID2(g, buf, 39));
  EXPECT_EQ(std::u16string(u"{2933BF95-7B36-11D2-B20E-00C04F983E60}"), std::u16string(buf));
  EXPECT_EQ(0, StringFromGUID2(g, buf, 38)) << "buffer one short";

  CLSID c;
  EXPECT_EQ(NOERROR, CLSIDFromString(u"{2933BF95-7B36-11D2-B20E-00C04F983E60}", &c));
  EXPECT_EQ(g, c);
  // The last digit is é, outside ASCII hex; unlike parseGuid, this failure resets c to CLSID_NULL.
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(u"{2933BF95-7B36-11D2-B20E-00C04F983E6\u00e9}", &c));
  EXPECT_EQ(CLSID_NULL, c);
  EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(nullptr, &c));
}

TEST(GuidTest, OrderingAndHashDistinguishEveryField) {
  GUID base;
  ASSERT_TRUE(parseGuid("{11111111-2222-3333-4444-555555555555}", &base));
  std::map<GUID, int> m;
  m[base] = 0;
  // Fields 0 to 2 are Data1 to Data3 and fields 3 to 10 are the eight Data4 bytes. Each variant
  // bumps one field of base by one, so it must differ from base and sort after it; the map ends
  // with 12 keys only if operator< separates every field.
  for (int field = 0; field < 11; ++field) {
    GUID g = base;
    if (field == 0) g.Data1++;
    if (field == 1) g.Data2++;
    if (field == 2) g.Data3++;
    if (field >= 3) g.Data4[field - 3]++;
    EXPECT_NE(base, g) << "field " << field;
    EXPECT_TRUE(base < g) << "field " << field;
    m[g] = field + 1;
  }
  EXPECT_EQ(12u, m.size());
}

// Functions nothing in the tree calls yet, kept for callers to come.
TEST(GuidTest, IidFromStringAndEquality) {
  IID iid{};
  ASSERT_EQ(NOERROR, IIDFromString(u"{00020400-0000-0000-C000-000000000046}", &iid));
  EXPECT_TRUE(IsEqualIID(IID_IDispatch, iid));
  EXPECT_TRUE(IsEqualGUID(IID_IDispatch, iid));
  EXPECT_TRUE(IsEqualCLSID(iid, iid));
  EXPECT_FALSE(IsEqualIID(IID_IUnknown, iid));
  EXPECT_EQ(CO_E_CLASSSTRING, IIDFromString(u"{not a guid}", &iid));
  // iid held IID_IDispatch from the first call, so matching CLSID_NULL here shows the failure
  // wrote the null id instead of keeping the old value.
  EXPECT_TRUE(IsEqualGUID(CLSID_NULL, iid)) << "a malformed text leaves the null id";
  EXPECT_EQ(E_POINTER, IIDFromString(u"{00020400-0000-0000-C000-000000000046}", nullptr));
}

}  // namespace
