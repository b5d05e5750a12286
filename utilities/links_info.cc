// Summary of the links of some records, shown in one message box.
#include <string>
#include <vector>

#include "hlnclient/HLNhelper.h"
#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtrace.h"
#include "platform/ui/winuser.h"
#include "utilities/QELUtilities.h"
#include "utilities/links_summary.h"

namespace {

constexpr const char* kModule = "QELUtilities";
constexpr const char* kFunction = "TaVNshowLinksInfo";
// Catalog text id shown, through catalogText, in an error box when the links of any one record
// cannot be read.
constexpr unsigned kFailureText = 3913;

// No owner window and no caption are given, and the button pressed is not used.
void show(const std::string& text, UINT type) { MessageBoxA(nullptr, text.c_str(), nullptr, type); }

}  // namespace

int TaVNshowLinksInfo(QELsession& session, int count, long* ids) {
  TaVNOutputTrace(3, kModule, kFunction, "Begins");
  // An empty or null request returns -1 before the session is checked, and no box is shown for it.
  if (count < 1 || ids == nullptr) {
    TaVNOutputTrace(1, kModule, kFunction, "Invalid input");
    return -1;
  }
  if (session.m_pHLN == nullptr) {
    TaVNOutputTrace(1, kModule, kFunction, "NULL QELsession");
    return -1;
  }
  try {
    HLNhelper helper(session.m_pHLN);
    // One RecordLinks per id, filled in the order given. The first record whose links cannot be
    // read shows the error box and ends the call, so no summary is built from the records read
    // before it.
    std::vector<RecordLinks> records(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (collectRecordLinks(helper, ids[i], records[static_cast<size_t>(i)], kFunction) != 0) {
        show(catalogText(kFailureText), MB_OK | MB_ICONERROR);
        return -1;
      }
    }
    const std::string summary = linksSummary(records);
    // When no record has extra versions, a superseding record or supporting records, the summary
    // is empty and no box appears, but the result is still 0.
    if (!summary.empty()) {
      TaVNOutputTrace(3, kModule, kFunction, "Showing message");
      show(summary, MB_OK | MB_ICONINFORMATION);
    }
  } catch (...) {
    // Out of memory; no exception leaves an export.
    return -1;
  }
  TaVNOutputTrace(3, kModule, kFunction, "Ends");
  return 0;
}
