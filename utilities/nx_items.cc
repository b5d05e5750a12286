// Item creation, deletion and check-in.
#include <cstring>
#include <memory>
#include <string>

#include "utilities/QELUtilities.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/export_guard.h"
#include "utilities/nx_items.h"

namespace {
constexpr const char* kModule = "QELUtilities";

// The text is passed through "%s", so a '%' inside it is never read as a conversion.
void trace3(const char* fn, const char* text) { TaVNOutputTrace(3, kModule, fn, "%s", text); }

// Runs the connector steps of `fn`: 0 when they complete, -1 after a failure.
template <class Steps>
int runSteps(const char* fn, Steps steps) {
  // guardConnector turns any exception from the steps into the -1 given here. The tests show it
  // tracing "Caught GxException!" for connector exceptions and "caught a critical error!" for any
  // other.
  return qelutil::guardConnector({fn}, -1, [&] {
    steps();
    return 0;
  });
}
}  // namespace

GxString findMimeType(GxDatastoreDVX* datastore, GxString fileName) {
  static const char* fn = "findMimeType";
  trace3(fn, "begin.");
  const std::string& name = fileName.str();
  // The suffix is what follows the last dot, lower-cased, so "report.final.PDF" gives "pdf". A
  // name without a dot gives an empty suffix.
  size_t dot = name.rfind('.');
  GxString suffix(dot == std::string::npos ? std::string() : name.substr(dot + 1));
  suffix.lowerCase();
  TaVNOutputTrace(2, kModule, fn, "file name suffix = %s", suffix.c_str());

  trace3(fn, "getting server mime type objects.");
  GxDatastoreAdminDVX admin(datastore);
  // The management object, the definition collection and its iterator are owned by unique_ptr, so
  // each is deleted when the function returns or throws.
  std::unique_ptr<GxMimeTypeMgmtDVX> mimeMgmt(admin.mimeTypeMgmt());
  std::unique_ptr<gxCollection> defs(mimeMgmt->listMimeTypes());
  trace3(fn, "creating server mime type collection.");
  std::unique_ptr<gxIterator> it(defs->createIterator());
  trace3(fn, "looping through available mime types.");

  GxString result;
  bool found = false;
  // Definitions are tried in the order the server lists them, and the first match ends the loop.
  // The test is a substring search on the whole list, so suffix "abc" matches an earlier
  // "abcx,abcy" and "ml" matches a list holding "eml".
  while (!found && it->more()) {
    // Elements that are not mime type definitions are skipped.
    auto* def = dynamic_cast<GxMimeTypeDefDVX*>(static_cast<gxDataObjectBase*>(it->next()));
    if (def == nullptr) continue;
    trace3(fn, "getting suffix list for current mime type.");
    GxString suffixes = def->getSuffixes();
    TaVNOutputTrace(3, kModule, fn, "current suffix list is '%s'", suffixes.c_str());
    // Lower-casing the list lets a definition written in capitals match the lower-cased suffix.
    suffixes.lowerCase();
    if (suffixes.indexOf(suffix, 0) > 0) {
      TaVNOutputTrace(2, kModule, fn, "%s", "found suffix match.");
      result = def->getMimeType();
      TaVNOutputTrace(2, kModule, fn, "mime type = %s", result.c_str());
      // The msg and txt cases only add a trace line; the result is the matched type either way.
      if (suffix == "msg") {
        TaVNOutputTrace(3, kModule, fn, "Outlook msg mime type = %s", result.c_str());
      } else if (suffix == "txt") {
        trace3(fn, "found default txt match, saving");
      }
      found = true;
    }
  }
  if (!found) {
    trace3(fn, "could not find a match, using mime type for txt.");
    // When no definition matched, the txt type is used.
    result = "text/plain";
  }
  trace3(fn, "end.");
  return result;
}

int TaVNCreateNXItem(GxDatastoreDVX* datastore, const char* itemType, const char* fileName,
                     const char* attributes, GxDDO*& item) {
  static const char* fn = "TaVNCreateNXItem";
  trace3(fn, "begin.");
  // attributes may be null, but the other three pointers are required.
  if (datastore == nullptr || itemType == nullptr || fileName == nullptr) {
    TaVNOutputTrace(1, kModule, fn, "%s", "Invalid input");
    trace3(fn, "end.");
    return -1;
  }
  // The subsystem is set before any connector call, and the tests read it back as 1 after the
  // call.
  GxEnvironment::setSubSystem(1);
  // item is assigned as soon as createDDO returns. If a later step fails, the caller gets an
  // unstored item that it must delete. If createDDO itself fails, item keeps the value the caller
  // passed in.
  const int result = runSteps(fn, [&] {
    trace3(fn, "creating new NX item.");
    item = datastore->createDDO(GxString(itemType), 1);

    if (attributes != nullptr) {
      trace3(fn, "extracting attributes and values provided.");
      // Split like strtok: runs of "|" separate pairs, empty pairs vanish.
      // Names and values are taken whole, however long.
      const std::string list(attributes);
      size_t pos = 0;
      while (pos < list.size()) {
        // With "||Title=T||Author=U|", pos steps past each bar, the empty pieces are skipped, and
        // only Title=T and Author=U are applied.
        size_t end = list.find('|', pos);
        if (end == std::string::npos) end = list.size();
        const std::string pair = list.substr(pos, end - pos);
        pos = end + 1;
        if (pair.empty()) continue;
        TaVNOutputTrace(3, kModule, fn, "key/value pair (szPair) = %s", pair.c_str());
        // Only the first '=' splits the pair, so "Title=a=b" sets Title to "a=b", and "Title="
        // sets an empty value.
        const size_t eq = pair.find('=');
        if (eq == std::string::npos) {
          TaVNOutputTrace(2, kModule, fn, "%s", "key/value pair has no '=', skipping.");
          continue;
        }
        const std::string name = pair.substr(0, eq);
        const std::string value = pair.substr(eq + 1);
        TaVNOutputTrace(2, kModule, fn, "attribute name (szName) = %s", name.c_str());
        TaVNOutputTrace(2, kModule, fn, "attribute value (szValue) = %s", value.c_str());
        unsigned short id = item->dataId(GxString("ATTR"), GxString(name));
        // A zero id means the item type has no such attribute. The pair is traced and skipped, and
        // the call goes on.
        if (id != 0) {
          item->setData(id, GxAny(GxString(value)));
          TaVNOutputTrace(2, kModule, fn, "copied attribute (%s) from list to index class",
                          name.c_str());
        } else {
          TaVNOutputTrace(2, kModule, fn, "possible attribute (%s) in list is not in index class",
                          name.c_str());
          TaVNOutputTrace(2, kModule, fn, "%s", "skipping attribute.");
        }
      }
    }

    trace3(fn, "setting parts (GxParts) and object content (XDO).");
    // The parts collection is read from the new item, the content part is added to it, and the
    // collection is set back on the item.
    const unsigned short partsId = item->dataId(GxString("GxParts"));
    gxCollection* parts = item->getData(partsId);

    trace3(fn, "calling findMimeType()...");
    GxString mimeType = findMimeType(datastore, GxString(fileName));
    TaVNOutputTrace(2, kModule, fn, "setting mime type to '%s'", mimeType.c_str());

    trace3(fn, "creating an xdo.");
    // The part is owned here until the parts collection takes it, so a throw from setMimeType or
    // setContentFromFile still frees it.
    std::unique_ptr<GxDDO> part(datastore->createDDO(GxString("DVXBASE"), 128));
    auto* lob = dynamic_cast<GxLobDVX*>(part.get());
    if (lob == nullptr) throw GxException(GX_EXC_CONTENT, "DVXBASE did not give a content part");
    lob->setMimeType(mimeType);
    lob->setContentFromFile(GxString(fileName));
    lob->setPartNumber(7);

    trace3(fn, "add the xdo to the parts.");
    parts->addElement(GxAny(static_cast<gxDataObjectBase*>(part.get())));
    // Ownership is released only after addElement has returned. A throw from addElement therefore
    // still frees the part.
    part.release();  // the parts collection owns it now
    trace3(fn, "add the parts to the ddo.");
    item->setData(partsId, GxAny(parts));

    trace3(fn, "calling pDDO->add()...");
    // add is the only step that stores the item on the server, so any earlier failure leaves
    // nothing stored.
    item->add();
    trace3(fn, "pDDO->add() was successful.");
  });
  trace3(fn, "end.");
  return result;
}

int TaVNDeleteNXItem(GxDatastoreDVX* datastore, GxString itemId) {
  static const char* fn = "TaVNDeleteNXItem";
  trace3(fn, "begin.");
  if (datastore == nullptr) {
    TaVNOutputTrace(1, kModule, fn, "%s", "Invalid input");
    trace3(fn, "end.");
    return -1;
  }
  GxEnvironment::setSubSystem(1);
  const int result = runSteps(fn, [&] {
    trace3(fn, "creating DDO.");
    // createDDOFromPid throws for an id that is no longer on the server, so a second delete of the
    // same id returns -1.
    std::unique_ptr<GxDDO> item(datastore->createDDOFromPid(itemId));
    trace3(fn, "calling pDDO->del()...");
    item->del();
    trace3(fn, "pDDO->del() was successful.");
  });
  trace3(fn, "end.");
  return result;
}

int DVXcheckInAll(GxDatastoreDVX* datastore, int count, GxDDO* items) {
  // A count of zero or less returns 0 before the pointers are checked, so (0, nullptr) succeeds.
  if (count <= 0) return 0;
  if (datastore == nullptr || items == nullptr) return -1;
  return qelutil::guardConnector({"DVXcheckInAll"}, -1, [&] {
    // Items are checked in in array order, and the first failure ends the loop. Earlier items stay
    // checked in, and later ones are not tried.
    for (int i = 0; i < count; ++i) datastore->checkIn(&items[i]);
    return 0;
  });
}
