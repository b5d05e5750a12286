// The content-management information dialog 107: the item type that holds
// e-mail, chosen among the server's document item types that carry the
// record attributes.
#include <strings.h>

#include <memory>

#include "configtool/config_tool.h"
#include "configtool/internal/dialog_util.h"
#include "configtool/resource_ids.h"

using qelconfig::itemText;
using qelconfig::setLabel;
using qelconfig::text;
using qelconfig::trace;

namespace {

constexpr const char* kNx = "NXInfoDlgProc";

// Builds one line per part, each led by a resource string: description, error id and code, then
// every text entry, then file, function and line for each location, in that order.
std::string exceptionMessage(const GxException& e) {
  std::string message = text(3040) + "\n";
  message += text(3041) + e.description() + "\n";
  message += text(3042) + std::to_string(e.errorId()) + "\n";
  message += text(3043) + std::to_string(e.code()) + "\n";
  for (long i = 0; i < e.textCount(); ++i) message += text(3044) + e.text(i) + "\n";
  for (long i = 0; i < e.locationCount(); ++i) {
    const GxExceptionLocation& l = e.locationAtIndex(i);
    message += text(3045) + l.fileName() + "\n";
    message += text(3046) + l.functionName() + "\n";
    message += text(3047) + std::to_string(l.lineNumber()) + "\n";
  }
  return message;
}

void initNxInfo(HWND dialog) {
  trace(3, kNx, "init.");
  setLabel(dialog, IDC_NX_SERVER_LABEL, 1123);
  setLabel(dialog, IDC_NX_ITEM_TYPE_LABEL, 1124);
  setLabel(dialog, IDOK, 1004);
  setLabel(dialog, IDCANCEL, 1002);
  SetWindowTextA(dialog, (text(1118) + " - " + text(1122)).c_str());
  trace(3, kNx, "set server name to server name in struct.");
  SetDlgItemTextA(dialog, IDC_NX_SERVER, g_strNXServer.c_str());
  trace(3, kNx, "calling GetDVXItemTypes()...");
  GxString* itemTypes = nullptr;
  // The count of names stored, or 0 after an error that GetDVXItemTypes has already shown in a
  // box.
  const int count = GetDVXItemTypes(dialog, g_pDatastore, itemTypes);
  trace(3, kNx, "numItemTypes = %d", count);
  for (int i = 0; i < count; ++i) {
    // A nonzero result from IsDeclarableItemType leaves the type out; only types giving 0 are
    // offered.
    if (IsDeclarableItemType(g_pDatastore, itemTypes[i].c_str()) != 0) continue;
    trace(3, kNx, "adding %s to combo box", itemTypes[i].c_str());
    SendDlgItemMessageA(dialog, IDC_NX_ITEM_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(itemTypes[i].c_str()));
  }
  delete[] itemTypes;
  // The first entry that begins with the stored name, in any letter case.
  const std::string stored = g_cfgInfo.Outlook.str();
  const LRESULT count2 = SendDlgItemMessageA(dialog, IDC_NX_ITEM_TYPE, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count2; ++i) {
    const LRESULT length = SendDlgItemMessageA(dialog, IDC_NX_ITEM_TYPE, CB_GETLBTEXTLEN, i, 0);
    // Sized length + 1 for the terminator that CB_GETLBTEXT writes, then trimmed back to the text.
    std::string entry(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    SendDlgItemMessageA(dialog, IDC_NX_ITEM_TYPE, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&entry[0]));
    entry.resize(static_cast<size_t>(length > 0 ? length : 0));
    // Only stored.size() characters are compared, ignoring case, so a stored "mail" selects
    // "MailDoc". An empty stored name matches the first entry, so a non-empty list always starts
    // with a selection.
    if (strncasecmp(entry.c_str(), stored.c_str(), stored.size()) == 0) {
      SendDlgItemMessageA(dialog, IDC_NX_ITEM_TYPE, CB_SETCURSEL, i, 0);
      return;
    }
  }
  if (!stored.empty()) trace(3, kNx, "cannot find Outlook item type from server!");
}

void saveNxInfo(HWND dialog) {
  trace(3, kNx, "hit OK.");
  trace(3, kNx, "grab values from controls.");
  // The server box is read but its text is not used; only the item type is saved.
  itemText(dialog, IDC_NX_SERVER);
  const std::string itemType = itemText(dialog, IDC_NX_ITEM_TYPE);
  trace(3, kNx, "set to struct.");
  g_cfgInfo.Outlook = itemType;
  trace(3, kNx, "calling SetTaVNcfgInfo()...");
  // Failure ends the dialog with -1, which runSection shows as this section's error status;
  // success ends it with 1.
  if (SetTaVNcfgInfo(g_pDatastore, g_cfgInfo) != 0) {
    trace(3, kNx, "SetTaVNcfgInfo() failed!");
    qelconfig::errorBox(dialog, text(3015), 1118);
    EndDialog(dialog, -1);
    return;
  }
  EndDialog(dialog, 1);
}

}  // namespace

int GetDVXItemTypes(HWND owner, GxDatastoreDVX* datastore, GxString*& itemTypes) {
  constexpr const char* kFn = "GetDVXItemTypes";
  trace(3, kFn, "begin.");
  std::unique_ptr<gxCollection> entities;
  std::unique_ptr<gxIterator> it;
  try {
    // A null datastore goes through the same catch as a server exception: error box, then 0 types.
    if (datastore == nullptr) throw GxException(GX_EXC_BAD_ARGUMENT);
    trace(3, kFn, "calling GxDatastoreDVX->listEntities()...");
    entities.reset(datastore->listEntities());
    const long count = entities ? entities->count() : 0;
    // At least one slot is allocated even for an empty collection, so on this path the caller gets
    // an array to delete[]. Only the first `stored` entries are filled.
    itemTypes = new GxString[count > 0 ? count : 1];
    it.reset(entities->createIterator());
    trace(3, kFn, "preparing to iterate through the entities.");
    int stored = 0;
    while (it->more()) {
      // Entities that are not item type definitions are skipped, and of the rest only
      // document-classified ones are stored, so `stored` never exceeds count.
      auto* entity = dynamic_cast<GxItemTypeDefDVX*>(it->next().asObject());
      if (entity == nullptr) continue;
      const GxString name = entity->getName();
      trace(2, kFn, "current entity name = %s", name.c_str());
      if (entity->getClassification() == GX_CLASS_DOCUMENT) {
        trace(2, kFn, "entity is of the right type, so add it to the array.");
        itemTypes[stored++] = name;
      }
    }
    it.reset();
    trace(3, kFn, "end.");
    return stored;
  } catch (const GxException& e) {
    trace(3, kFn, "caught GxException!");
    const std::string message = exceptionMessage(e);
    trace(1, kFn, "GxException = %s", message.c_str());
    qelconfig::errorBox(owner, message, 1118);
    return 0;
  }
}

INT_PTR NXInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  // No edit box is watched for focus loss. OK saves through saveNxInfo, and Cancel ends with 0.
  return qelconfig::okCancelDialog(dialog, message, wParam, initNxInfo, saveNxInfo);
}
