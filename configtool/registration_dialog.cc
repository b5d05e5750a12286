// The records-server registration dialog 104, and the two routines the logon
// shares with it: building a connection and reading the database aliases.
#include <cstring>
#include <string>

#include <strings.h>

#include "configtool/config_tool.h"
#include "configtool/internal/dialog_util.h"
#include "configtool/records_connection.h"
#include "configtool/resource_ids.h"
#include "platform/win32/com.h"
#include "platform/xml/QELXml.h"

using qelconfig::itemText;
using qelconfig::setLabel;
using qelconfig::text;
using qelconfig::trace;

namespace {

// Tag written with every trace line of the dialog helpers below; the exported routines at the end
// trace under their own function names instead.
constexpr const char* kReg = "eRRegDlgProc";

// Message texts are thrown as C strings that outlive the throw, as the
// facade's are; the catalog's texts are kept here for the process.
const char* throwableText(unsigned int id) {
  static std::string texts[3];
  // The three ids thrown in this file each get their own slot: 3017 goes to slot 0, 3014 to slot
  // 1, and any other id (here 3016) to slot 2.
  const int slot = id == 3017 ? 0 : id == 3014 ? 1 : 2;
  texts[slot] = text(id);
  return texts[slot].c_str();
}

void addAlias(HWND dialog, const char* alias) {
  trace(3, kReg, "adding %s to combo box", alias);
  // The box is created with CBS_SORT, so CB_ADDSTRING inserts in sorted place and an entry's box
  // index need not equal its index in g_DBAliases; selection therefore goes by text.
  SendDlgItemMessageA(dialog, IDC_REG_DATABASE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(alias));
}

// Selects the entry whose text equals `alias` byte by byte (the box's own
// search ignores letter case).
void selectExact(HWND dialog, const std::string& alias) {
  // The reported length excludes the terminating nul, so the buffer gets one extra byte and is
  // shrunk back before comparing; a negative length (CB_ERR) skips the entry. If no entry matches,
  // the current selection stays as it was.
  const LRESULT count = SendDlgItemMessageA(dialog, IDC_REG_DATABASE, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendDlgItemMessageA(dialog, IDC_REG_DATABASE, CB_GETLBTEXTLEN, i, 0);
    if (length < 0) continue;
    std::string entry(static_cast<size_t>(length) + 1, '\0');
    SendDlgItemMessageA(dialog, IDC_REG_DATABASE, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&entry[0]));
    entry.resize(static_cast<size_t>(length));
    if (entry == alias) {
      SendDlgItemMessageA(dialog, IDC_REG_DATABASE, CB_SETCURSEL, i, 0);
      return;
    }
  }
}

// Adds every alias, then selects the stored database name. A stored name the server did not list
// is appended so the saved value stays visible: aliases {"A","B"} with stored "C" give a box of A,
// B, C with C selected. An empty stored name selects nothing.
void fillAliasBox(HWND dialog) {
  for (int i = 0; i < g_nDBAliases; ++i) addAlias(dialog, g_DBAliases[i].GetString());
  const std::string stored = g_cfgInfo.ZulDB.str();
  trace(3, kReg, "looking to set to %s", stored.c_str());
  for (int i = 0; i < g_nDBAliases; ++i) {
    trace(3, kReg, "combo box item %d = %s", i, g_DBAliases[i].GetString());
    if (g_DBAliases[i].str() == stored) {
      trace(3, kReg, "found match, set to index %d", i);
      selectExact(dialog, stored);
      return;
    }
  }
  if (!stored.empty()) {
    trace(3, kReg, "database not found in list");
    addAlias(dialog, stored.c_str());
    selectExact(dialog, stored);
  }
}

// Frees and empties the shared alias list; delete[] on a null pointer does nothing, so a second
// call in a row has no effect.
void clearAliases() {
  delete[] g_DBAliases;
  g_DBAliases = nullptr;
  g_nDBAliases = 0;
}

// Runs when the dialog opens: catalog texts replace the template placeholders, the fields show the
// current g_cfgInfo, and the aliases are read from the server only when a connection is already
// initialized; without one the box holds just the stored database name, if any.
void initRegistration(HWND dialog) {
  trace(3, kReg, "init.");
  trace(3, kReg, "set text box labels.");
  setLabel(dialog, IDC_REG_HOST_LABEL, 1132);
  setLabel(dialog, IDC_REG_SERVER_URL_LABEL, 1133);
  setLabel(dialog, IDC_REG_PORT_LABEL, 1134);
  setLabel(dialog, IDC_REG_DATABASE_LABEL, 1135);
  setLabel(dialog, IDC_REG_CLIENT_URL_LABEL, 1136);
  setLabel(dialog, IDC_REG_PASSWORD_LABEL, 1137);
  setLabel(dialog, IDOK, 1004);
  setLabel(dialog, IDCANCEL, 1002);
  // The caption is catalog text 1115, then " - ", then text 1122.
  SetWindowTextA(dialog, (text(1115) + " - " + text(1122)).c_str());

  trace(3, kReg, "set text box values (if any).");
  SetDlgItemTextA(dialog, IDC_REG_HOST, g_cfgInfo.ZulHost.c_str());
  SetDlgItemTextA(dialog, IDC_REG_SERVER_URL, g_cfgInfo.ZulSURL.c_str());
  SetDlgItemTextA(dialog, IDC_REG_PORT, std::to_string(g_cfgInfo.ZulORB).c_str());

  trace(3, kReg, "reset DB alias list.");
  SendDlgItemMessageA(dialog, IDC_REG_DATABASE, CB_RESETCONTENT, 0, 0);
  // Clearing before the condition keeps a list read from an earlier server from showing when there
  // is no connection now.
  clearAliases();
  trace(3, kReg, "recompute and repopulate DB alias list.");
  if (pHLNConn != nullptr && pHLNConn->IsInitialized()) {
    trace(3, kReg, "calling GetHLNDBAliases()...");
    GetHLNDBAliases(pHLNConn);
    trace(3, kReg, "GetHLNDBAliases() was successful.");
    trace(3, kReg, "number of databases = %d", g_nDBAliases);
  }
  fillAliasBox(dialog);
  SetDlgItemTextA(dialog, IDC_REG_CLIENT_URL, g_cfgInfo.ZulURL.c_str());
  SetDlgItemTextA(dialog, IDC_REG_PASSWORD, g_cfgInfo.ZulPwd.c_str());
}

// Reads the aliases of whatever URL was typed through a throwaway connection, destroyed at the end
// of the block before the short-lookup scope ends; the aliases stay behind in the shared globals.
// A failed read leaves the list empty, so the box then shows only the stored name.
void serverUrlLeft(HWND dialog) {
  trace(3, kReg, "server URL edit box has lost focus.");
  const std::string url = itemText(dialog, IDC_REG_SERVER_URL);
  {
    // Leaving a field must not hold the program while a server is silent.
    ShortLookupScope shortLookup;
    HLNinterfaces temporary{CString(url)};
    GetHLNDBAliases(&temporary);
  }
  trace(3, kReg, "GetHLNDBAliases() was successful.");
  trace(3, kReg, "number of databases = %d", g_nDBAliases);
  // Emptying the box first keeps the refill from adding every name a second time.
  SendDlgItemMessageA(dialog, IDC_REG_DATABASE, CB_RESETCONTENT, 0, 0);
  fillAliasBox(dialog);
}

// The port is validated and the connection built before anything is written to g_cfgInfo, so a bad
// port or a thrown connection error leaves the configuration untouched and the dialog open for
// correction.
void registrationSave(HWND dialog) {
  trace(3, kReg, "hit OK.");
  trace(3, kReg, "get text from edit boxes.");
  const std::string host = itemText(dialog, IDC_REG_HOST);
  const std::string serverUrl = itemText(dialog, IDC_REG_SERVER_URL);
  const std::string port = itemText(dialog, IDC_REG_PORT);
  const std::string database = itemText(dialog, IDC_REG_DATABASE);
  const std::string clientUrl = itemText(dialog, IDC_REG_CLIENT_URL);
  const std::string password = itemText(dialog, IDC_REG_PASSWORD);
  trace(2, kReg, "HLN host name = %s", host.c_str());
  trace(2, kReg, "HLN server URL = %s", serverUrl.c_str());
  trace(2, kReg, "HLN server ORB port = %s", port.c_str());
  trace(2, kReg, "HLN database name = %s", database.c_str());
  trace(2, kReg, "HLN client URL = %s", clientUrl.c_str());

  int32_t orbPort = 0;
  if (!qelconfig::parseLeadingInt(port, &orbPort)) {
    // A number that does not fit would be stored as something else.
    trace(1, kReg, "ORB port is too large.");
    qelconfig::errorBox(dialog, text(3028), 1115);
    SetFocus(GetDlgItem(dialog, IDC_REG_PORT));
    // Selecting the whole port text lets the user overtype it at once.
    SendDlgItemMessageA(dialog, IDC_REG_PORT, EM_SETSEL, 0, -1);
    return;
  }

  HLNinterfaces* connection = nullptr;
  try {
    // An empty server URL yields nullptr rather than a throw, so the save goes ahead and the
    // registered flag ends up 0.
    connection = GetHLNConnection(serverUrl, database, password);
  } catch (const char* message) {
    trace(3, kReg, "exception was thrown while trying to get HLN connection");
    trace(3, kReg, "error string = %s", message);
    qelconfig::errorBox(dialog, message, 1115);
    return;
  }
  g_cfgInfo.ZulHost = host;
  g_cfgInfo.ZulSURL = serverUrl;
  g_cfgInfo.ZulORB = orbPort;
  g_cfgInfo.ZulDB = database;
  g_cfgInfo.ZulURL = clientUrl;
  g_cfgInfo.ZulPwd = password;
  trace(3, kReg, "calling SetTaVNcfgInfo()...");
  // By this point g_cfgInfo in memory already holds the new values; when storing fails, the new
  // connection is released, pHLNConn keeps the old one and the dialog ends with -1.
  if (SetTaVNcfgInfo(g_pDatastore, g_cfgInfo) != 0) {
    trace(1, kReg, "SetTaVNcfgInfo() failed!");
    qelconfig::errorBox(dialog, text(3015), 1115);
    dropHLNConnection(connection);
    EndDialog(dialog, -1);
    trace(3, kReg, "end OK.");
    return;
  }
  trace(3, kReg, "SetTaVNcfgInfo() was successful.");
  // The old connection is logged out and deleted before the new one takes its place in pHLNConn.
  dropHLNConnection(pHLNConn);
  pHLNConn = connection;
  // GetHLNConnection logs in only when a URL, a listed database and a password were all given, so
  // IsLoggedIn decides the registered flag.
  if (pHLNConn != nullptr && pHLNConn->IsLoggedIn()) {
    trace(3, kReg, "server URL, database, admin password are set, so set registered flag to true.");
    g_bRegistered = 1;
  } else {
    trace(3, kReg, "could not get HLN connection, so ensure registered flag is false.");
    g_bRegistered = 0;
  }
  EndDialog(dialog, 1);
  trace(3, kReg, "end OK.");
}

}  // namespace

// Returns nullptr for an empty URL; an unlogged connection when the database is empty, or when it
// is listed and the password is empty; otherwise a logged-in one. Throws catalog text 3017 when
// the connection does not initialize, 3016 when login fails and 3014 when the database is not
// listed, freeing the connection first each time. The caller owns the result, and a non-empty
// database refills g_DBAliases.
HLNinterfaces* GetHLNConnection(CString serverUrl, CString database, CString password) {
  constexpr const char* kFn = "GetHLNConnection";
  if (serverUrl.IsEmpty()) return nullptr;
  trace(3, kFn, "initializing HLN connection.");
  trace(3, kFn, "HLN server URL = %s", serverUrl.GetString());
  auto* connection = new HLNinterfaces(serverUrl);
  if (!connection->IsInitialized()) {
    delete connection;
    throw throwableText(3017);
  }
  if (database.IsEmpty()) return connection;
  trace(3, kFn, "checking if DB %s is valid", database.GetString());
  GetHLNDBAliases(connection);
  for (int i = 0; i < g_nDBAliases; ++i) {
    trace(3, kFn, "DB item %d = %s", i, g_DBAliases[i].GetString());
    // Byte-for-byte comparison, so an alias that differs only in letter case counts as not found.
    if (g_DBAliases[i].str() != database.str()) continue;
    trace(3, kFn, "found match, database is valid");
    if (password.IsEmpty()) return connection;
    trace(3, kFn, "logging in to HLN as HLN admin...");
    try {
      // Logs in as the user "administrator" with the given password against the chosen database;
      // the last two arguments are passed empty.
      connection->integrationLogin(_bstr_t("administrator"), _bstr_t(password.GetString()),
                                   _bstr_t(database.GetString()), _bstr_t(""), _bstr_t(""));
    } catch (const char* message) {
      trace(1, kFn, "exception thrown while trying to log in to HLN");
      trace(1, kFn, "error string = %s", message);
      dropHLNConnection(connection);
      throw throwableText(3016);
    }
    trace(3, kFn, "we have server URL, database and password");
    return connection;
  }
  dropHLNConnection(connection);
  throw throwableText(3014);
}

// Replaces the shared alias list with the JNDIName attributes of the children of the first root
// element named "List" in any letter case. Returns -1 only for a caught exception; XML that does
// not load, or has no List root, returns 0 with an empty list.
int GetHLNDBAliases(HLNinterfaces* connection) {
  constexpr const char* kFn = "GetHLNDBAliases";
  trace(3, kFn, "begin.");
  clearAliases();
  try {
    trace(3, kFn, "calling pHLNConn->getDataSourceList()...");
    const CString xml = connection->getDataSourceList();
    trace(3, kFn, "xml = %s", xml.GetString());
    trace(3, kFn, "load XML.");
    IXMLDOMDocument2Ptr document;
    if (!loadXMLstring(document, _bstr_t(xml.GetString()))) {
      trace(3, kFn, "end.");
      return 0;
    }
    int roots = 0;
    // The root count is only traced.
    for (pugi::xml_node n = document->first_child(); n; n = n.next_sibling()) ++roots;
    trace(3, kFn, "number of root nodes = %d", roots);
    for (pugi::xml_node root = document->first_child(); root; root = root.next_sibling()) {
      trace(3, kFn, "current node name = %s", root.name());
      if (strcasecmp(root.name(), "List") != 0) continue;
      int count = 0;
      for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) ++count;
      trace(2, kFn, "number of DB aliases = %d", count);
      // At least one element is allocated even when count is 0, while g_nDBAliases records the
      // true count.
      g_DBAliases = new CString[count > 0 ? count : 1];
      g_nDBAliases = count;
      int j = 0;
      // j advances in the loop header, so a child skipped by the continue below still takes its
      // index and leaves an empty string there: three children with the second lacking JNDIName
      // give "x", "", "z".
      for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling(), ++j) {
        trace(3, kFn, "current sub node name = %s", child.name());
        pugi::xml_attribute name = child.attribute("JNDIName");
        if (!name) continue;
        trace(2, kFn, "adding %s to array of JNDI names", name.value());
        g_DBAliases[j] = name.value();
      }
      // Only the first List root is read.
      break;
    }
  } catch (const _com_error& e) {
    trace(1, kFn, "caught COM error!");
    CString details;
    const CString source(e.Source());
    details.Format("Error: 0x%08X, %s", static_cast<unsigned int>(e.Error()), source.GetString());
    trace(1, kFn, "details = %s", details.GetString());
    return -1;
  } catch (const char* message) {
    trace(1, kFn, "caught exception!");
    trace(1, kFn, "error string = %s", message);
    return -1;
  } catch (...) {
    trace(1, kFn, "caught error!");
    return -1;
  }
  trace(3, kFn, "end.");
  return 0;
}

// Hands the init and save steps, and the handler for the server URL field, to the shared OK/Cancel
// dialog procedure.
INT_PTR eRRegDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  return qelconfig::okCancelDialog(dialog, message, wParam, initRegistration, registrationSave, IDC_REG_SERVER_URL, serverUrlLeft);
}
