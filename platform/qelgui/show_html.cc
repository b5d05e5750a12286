// QEL_ShowHtml: the record display page.
#include <ctime>
#include <set>
#include <string>

#include "hlnclient/HLNinterfaces.h"
#include "platform/qelgui/QELGui.h"
#include "platform/qelgui/internal/definitions.h"
#include "platform/qelgui/internal/page_file.h"
#include "platform/qelgui/internal/record_page.h"
#include "platform/qelgui/internal/record_source.h"
#include "platform/trace/TaVNtrace.h"
#include "shared/env/env.h"

namespace {

constexpr const char* kModule = "QELGui";
constexpr const char* kFunction = "QEL_ShowHtml";

std::string orEmpty(const char* s) { return s != nullptr ? s : ""; }

std::string localTimeText() {
  // Takes the time from the qel::Env seam instead of the system clock directly, so tests can fix
  // it. localtime_r is the thread-safe form.
  const std::time_t now = std::chrono::system_clock::to_time_t(qel::Env::Current()->wallNow());
  std::tm tm{};
  localtime_r(&now, &tm);
  // "%Y-%m-%d %H:%M" gives 16 characters for four-digit years, well within the 32-byte buffer.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

long showHtml(const char* url, int count, long* ids, const char* userKey, const char* groupList,
              const char* hostPassword, const char* database, const char* libSer, const char* language) {
  // A count of 0 is valid: the page is then rendered without logging in, showing no records. A
  // negative count, or ids missing when count > 0, is rejected.
  if (url == nullptr || *url == '\0' || libSer == nullptr || *libSer == '\0' || count < 0 ||
      (count > 0 && ids == nullptr)) {
    TaVNOutputTrace(1, kModule, kFunction, "Invalid input");
    return kQELShowHtmlInvalidInput;
  }
  qelgui::PageInfo page;
  page.lang = orEmpty(language);
  page.server = url;
  page.generated = localTimeText();

  if (count > 0) {
    HLNinterfaces hln;
    std::string error;
    // Initialization and login run in one serverCall, so a failure in either is reported as a
    // logon failure with the server's text.
    const bool logged = qelgui::serverCall(
        [&] {
          hln.initialize(CString(url));
          hln.integrationHostLoginByName(_bstr_t(libSer), _bstr_t(orEmpty(userKey)), _bstr_t(orEmpty(hostPassword)),
                                         _bstr_t(orEmpty(database)), _bstr_t(orEmpty(groupList)),
                                         _bstr_t(orEmpty(language)));
        },
        error);
    if (!logged) {
      TaVNOutputTrace(1, kModule, kFunction, "Unable to log on to the records server: %s", error.c_str());
      return kQELShowHtmlLogonFailed;
    }
    {
      // The block ends the RecordSource, which holds a pointer to hln, before logout runs.
      qelgui::RecordSource source(&hln);
      std::set<long> seen;
      for (int i = 0; i < count; ++i) {
        // Each id is read only once. The first occurrence fixes its position on the page.
        if (seen.insert(ids[i]).second) page.records.push_back(source.read(ids[i]));
      }
    }
    std::string ignored;
    // A failed logout is ignored because the records are already read.
    qelgui::serverCall([&] { hln.logout(); }, ignored);
  }

  std::string path, error;
  if (!qelgui::writePrivatePage(qelgui::renderRecordPage(page), path, error)) {
    TaVNOutputTrace(1, kModule, kFunction, "Unable to write the page: %s", error.c_str());
    return kQELShowHtmlPageFailed;
  }
  TaVNOutputTrace(3, kModule, kFunction, "Page written to %s", path.c_str());
  // openWithDesktop returns 0 on success, otherwise an errno value that is traced.
  if (int err = qel::Env::Current()->openWithDesktop(path); err != 0) {
    TaVNOutputTrace(1, kModule, kFunction, "Unable to open %s with the desktop's opener (errno %d)", path.c_str(),
                    err);
    return kQELShowHtmlOpenFailed;
  }
  return kQELShowHtmlShown;
}

}  // namespace

long QEL_ShowHtml(const char* url, int count, long* ids, const char* userKey, const char* groupList,
                  const char* hostPassword, const char* database, const char* libSer, const char* language) {
  // Any exception from the body is turned into a page failure code so none crosses the exported C
  // entry point.
  try {
    return showHtml(url, count, ids, userKey, groupList, hostPassword, database, libSer, language);
  } catch (...) {
    TaVNOutputTrace(1, kModule, kFunction, "caught a critical error!");
    return kQELShowHtmlPageFailed;
  }
}
