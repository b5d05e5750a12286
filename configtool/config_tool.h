#pragma once
// QELconfig: the administrator's program that joins a content-management
// server to the records server. One modal main dialog (102) opens five modal
// sub-dialogs; all of them share the tool state below.
//
// Threading: everything here belongs to the program's one thread (the
// dialogs' thread); nothing is locked.
//
// Dialog procedures follow the Win32 contract: they answer TRUE for the
// messages they handle and FALSE otherwise; their dialogs end with
//   1 (or more) OK, 0 Cancel, -1 failed (after the dialog showed why).
#include "hlnclient/HLNinterfaces.h"
#include "platform/ui/winuser.h"
#include "platform/win32/cstring.h"
#include "utilities/QELUtilities.h"

class QELAdmPwdMgr;

// ---- tool state (created empty at start-up) ----
extern int g_bLoggedOn;                 // logged on to the content-management server
extern int g_bRegistered;               // records server reachable, logged in as its administrator
extern GxDatastoreDVX* g_pDatastore;    // the content-management session (owned)
extern HLNinterfaces* pHLNConn;         // the records-server connection (owned), may be null
extern GxString g_strAdminUser;         // user id entered at logon
extern GxString g_strAdminPwd;          // password entered at logon
extern GxString g_strNXServer;          // content-management server chosen at logon
extern TaVNcfgInfo_t g_cfgInfo;         // the system configuration record
extern CString g_strNXDocId;            // the five records-server definitions
extern CString g_strNXEmailId;
extern CString g_strNXSprsdViewId;
extern CString g_strNXCrsRefViewId;
extern CString g_strNXVersionViewId;
extern CString* g_DBAliases;            // database aliases the records server offers (new[])
extern int g_nDBAliases;
extern QELAdmPwdMgr* g_pPwdMgr;         // alive only inside one password-store operation

// Logs the records-server connection out (a failure there is ignored, as the
// server would expire it anyway) and deletes it; sets `connection` to null.
// Safe with a null connection.
void dropHLNConnection(HLNinterfaces*& connection);

// Ends every session the state holds (records server logged out, datastore
// disconnected and deleted), frees the alias list and empties every member.
// At start-up and for tests that run the program again in one process.
void resetToolState();

// ---- program ----
// The program: COM for this thread, the main dialog, COM again. Returns the
// main dialog's result (0 after a normal close, -1 when no dialog backend
// could show it).
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// ---- dialog procedures ----
INT_PTR MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR LoginDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR eRRegDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR eRInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR HostAppDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR NXInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// ---- records-server connection ----
// A new connection on `serverUrl` (owned by the caller), or null when the URL
// is empty. It is initialised, and logged in as "administrator" exactly when
// `database` is among the aliases the server offers (compared byte by byte)
// and `password` is not empty. Throws a message text (a QELLoadString text)
// when it cannot be initialised (3017), the alias is not offered (3014) or
// the login is refused (3016); no connection is left behind then.
HLNinterfaces* GetHLNConnection(CString serverUrl, CString database, CString password);

// Replaces g_DBAliases / g_nDBAliases with the aliases `connection` offers
// (getDataSourceList: entries of a top-level "List", attribute "JNDIName").
// Returns 0, or -1 after a caught failure (the list keeps what was read).
// Never throws.
int GetHLNDBAliases(HLNinterfaces* connection);

// ---- content-management side ----
// The document item types (classification 2) of the connected `datastore`:
// their number, with `itemTypes` a new[] array of that many names (caller
// delete[]s it). 0 after a connector exception, which is shown in an error
// box owned by `owner`; an array already handed back stays the caller's.
int GetDVXItemTypes(HWND owner, GxDatastoreDVX* datastore, GxString*& itemTypes);

// Puts the logon password into the password store for LibSer/HostID and into
// QELPwd of the configuration record, which is written. Failures are traced
// only. Returns 0. `owner` is not used.
int UpdateAdminPassword(HWND owner);
