// The five records-server definition ids, kept by the records server as
// engine configuration values.
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "hlnclient/HLNinterfaces.h"
#include "utilities/QELUtilities.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/export_guard.h"

namespace {

using qelutil::guardAll;
using qelutil::kModule;
// The scope argument every engine configuration call passes.
constexpr int kScope = 0;

// Each entry pairs the server's key name with the member that holds its value, so reading, writing
// and deleting all loop over this one table in the same order.
struct Key {
  const char* name;
  int32_t TaVNcfgInfo2_t::*member;
};

// Member order.
constexpr Key kKeys[] = {
    {"NXDocumentID", &TaVNcfgInfo2_t::NXDocumentID},
    {"NXEmailID", &TaVNcfgInfo2_t::NXEmailID},
    {"NXSprsdViewID", &TaVNcfgInfo2_t::NXSprsdViewID},
    {"NXVersionViewID", &TaVNcfgInfo2_t::NXVersionViewID},
    {"NXCrsRefViewID", &TaVNcfgInfo2_t::NXCrsRefViewID},
};

// Every public function checks this before touching the server; without the HLN interface it
// traces at level 1 and the caller returns -1 with no server call made.
bool loggedOn(QELsession& session, const char* function) {
  if (session.m_pHLN != nullptr) return true;
  TaVNOutputTrace(1, kModule, function, "NULL QELsession");
  return false;
}

// atol as the values were read where long is 32 bits: a value beyond the
// range saturates instead of being undefined.
int32_t atol32(const char* text) {
  // A null text reads as 0, the same as an empty or non-numeric value.
  if (text == nullptr) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = false;
  // At most one sign is taken; "+-5" stops at the second sign and yields 0.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  // The magnitude allowed for a negative value is one larger, so "-2147483648" gives INT32_MIN
  // while "2147483648" saturates to INT32_MAX.
  const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
  int64_t value = 0;
  for (; std::isdigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // The value is at most the limit before each step, so value * 10 + 9 cannot overflow int64.
    // Once past the limit it is clamped and the remaining digits are skipped, e.g. "99999999999"
    // gives 2147483647.
    if (value > limit) {
      value = limit;
      while (std::isdigit(*p)) ++p;
      break;
    }
  }
  // Parsing ends at the first non-digit, so "12ab" gives 12.
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

int GetTaVNcfgInfo2(QELsession& session, TaVNcfgInfo2_t& info) {
  if (!loggedOn(session, "GetTaVNcfgInfo2")) return -1;
  // Members are zeroed first, so after a failure the members not yet reached hold 0 rather than
  // the caller's values.
  info = TaVNcfgInfo2_t{};
  return guardAll({"GetTaVNcfgInfo2"}, -1, "Failed to Get Value from HLN", [&] {
    for (const Key& key : kKeys) {
      // Each key is read separately and converted through atol32; the first call that fails ends
      // the loop, and the members read before it keep their values.
      const CString text = session.m_pHLN->getEngineConfigValue(_bstr_t(key.name), kScope);
      info.*key.member = atol32(text.GetString());
    }
    return 0;
  });
}

// Writes the five values in table order as decimal text. The loop undoes nothing, so keys written
// before a failing call stay written.
int SetTaVNcfgInfo2(QELsession& session, TaVNcfgInfo2_t& info) {
  if (!loggedOn(session, "SetTaVNcfgInfo2")) return -1;
  return guardAll({"SetTaVNcfgInfo2"}, -1, "Failed to Set Value in HLN", [&] {
    for (const Key& key : kKeys) {
      // 16 bytes hold the longest value, "-2147483648", which is 11 characters plus the
      // terminator.
      char text[16];
      std::snprintf(text, sizeof text, "%d", static_cast<int>(info.*key.member));
      session.m_pHLN->setEngineConfigValue(_bstr_t(key.name), kScope, _bstr_t(text));
    }
    return 0;
  });
}

// Probes every key first, then deletes only the keys that answered, all in one guarded pass.
int CleanTaVNcfgInfo2(QELsession& session) {
  if (!loggedOn(session, "CleanTaVNcfgInfo2")) return -1;
  // One flag per table entry, all false until the probe of that key succeeds.
  bool present[sizeof kKeys / sizeof kKeys[0]] = {};
  for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
    // A key whose read fails is one the server does not hold: no deletion.
    present[i] = guardAll({"CleanTaVNcfgInfo2"}, false, nullptr, [&] {
      // The value read is discarded; only whether the read succeeds matters.
      session.m_pHLN->getEngineConfigValue(_bstr_t(kKeys[i].name), kScope);
      return true;
    });
  }
  // A failing delete ends the pass, so the keys after it remain on the server.
  return guardAll({"CleanTaVNcfgInfo2"}, -1, "Failed to Delete Value in HLN", [&] {
    for (size_t i = 0; i < sizeof kKeys / sizeof kKeys[0]; ++i) {
      if (present[i]) session.m_pHLN->deleteEngineConfigValue(_bstr_t(kKeys[i].name), kScope);
    }
    return 0;
  });
}
