#pragma once
// libQELGui: the record profile dialog and the record display page.
//
// Both exports catch everything: no exception leaves them. Both run on the
// caller's thread, which for the profile is also the thread of the facade
// it is given; the dialog is modal on it. Trace lines: module "QELGui".
#include "platform/ui/winuser.h"
#include "platform/win32/qelwin.h"
#include "shared/qel_export.h"

#define QELGUI_API QEL_EXPORT

class HLNinterfaces;

// The profile callback: (records-server host, facade, attribute document
// in/out). 0: the document was filled and completed, and the dialog shows
// it; anything else: the dialog keeps its fields as they were.
typedef long(WINAPI* ZuLProfileCallback)(const char* host, HLNinterfaces* facade, _bstr_t& attributes);

// The record profile dialog: the user chooses the record type (the server's
// record definitions, `*recordType` preselected when it is one of them), the
// folder in the file plan (only folders where the user may place that type,
// or below which such folders lie; the user's "DefaultFolder" configuration
// value preselected when usable), completes one field per attribute column
// (system columns read-only) and may add links to other records (new
// version of, supersedes, is supported by; the view ids are the engine
// configuration values NXVersionViewID, NXSprsdViewID and NXCrsRefViewID).
// `callback` (may be null) is called with the attribute document each time
// a type is chosen; its answer refreshes the fields.
//
// `host`: shown in the title (may be null). `facade`: logged in, not owned.
// `parent`: owner window, may be null. `reserved1`, `reserved2`: pass 0.
// On 0 (completed): `*recordType` is the chosen definition id, `*parentId`
// the chosen folder, `attributes` a <List> of one <Item
// FlPlnCmpntAttrDefColNm="..."> per column of the definition with its value
// as text, `links` a <List> of <Item FlPlnViewID="..." FlPlnCmpntID="..."/>
// (<List/> when none). 1: cancelled, nothing written. 2: failed (no facade,
// null out-pointers, the server's definitions unreadable, no record type,
// or no dialog backend), traced at level 1, nothing written.
QELGUI_API long ZuL_ShowFPCProfile(const char* host, HLNinterfaces* facade, HWND parent,
                                   ZuLProfileCallback callback, long reserved1, long reserved2,
                                   long* recordType, long* parentId, _bstr_t& attributes, _bstr_t& links);

// Result codes of QEL_ShowHtml.
enum QELShowHtmlResult : long {
  kQELShowHtmlShown = 0,
  kQELShowHtmlInvalidInput = 1,  // no URL or library server, count < 0, or no ids for count > 0
  kQELShowHtmlLogonFailed = 2,   // the records server refused the host logon or cannot be reached
  kQELShowHtmlPageFailed = 3,    // the page could not be written
  kQELShowHtmlOpenFailed = 4,    // the desktop's opener could not be started
};

// Shows records `ids[0]` .. `ids[count-1]` (each once, in the order given)
// in one page: fields, type, location, versions, the record superseding each
// and supporting records. Logs on at `url` (the records server's base URL)
// as host `libSer` (host name) with `hostPassword`, data source `database`,
// the user `userKey` and its `groupList`, in `language`, and logs out again;
// with no ids no logon is made. A record the server will not give shows as
// unreadable. The page is XHTML (every text escaped, no password), written
// with mode 0600 to the user's private folder under the temporary folder, and
// opened with the desktop's opener (Env::openWithDesktop) without waiting.
// Returns a QELShowHtmlResult. Null strings other than `url` and `libSer`
// count as "".
QELGUI_API long QEL_ShowHtml(const char* url, int count, long* ids, const char* userKey, const char* groupList,
                             const char* hostPassword, const char* database, const char* libSer,
                             const char* language);
