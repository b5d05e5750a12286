// The record attribute and record-id attribute of declarable items, the
// search for items by record id, and the installation path.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "shared/recattr/record_attr_names.h"
#include "utilities/QELUtilities.h"
#include "utilities/caches.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/environment.h"
#include "utilities/export_guard.h"

namespace {

bool cachedNames(const GxString& server, const GxString& itemType, GxString& recordAttr,
                 GxString& recordIdAttr) {
  return attrPairCache().GetCopy(server.c_str(), itemType.c_str(), [&](const void* o) {
    const auto* pair = static_cast<const TaVNattrPair*>(o);
    recordAttr = pair->recordAttr;
    recordIdAttr = pair->recordIdAttr;
  });
}

void cacheNames(const GxString& server, const GxString& itemType, const GxString& recordAttr,
                const GxString& recordIdAttr) {
  auto* pair = new TaVNattrPair{recordAttr, recordIdAttr};
  if (attrPairCache().Add(pair, server.c_str(), itemType.c_str()) != 0) delete pair;
}

// Text of an attribute; "" when it has no value.
GxString attrText(GxDDO* item, const GxString& name) {
  // Looks the attribute up by name on each call; a null value gives an empty string, so callers
  // cannot tell a null attribute from one holding "".
  const unsigned short id = item->dataId(name);
  GxAny value = item->getData(id);
  if (value.isNull()) return GxString();
  return value.asString();
}

// The text is stored as a GxAny under the id found for `name`; nothing here checks that the name
// exists on the item.
void setAttr(GxDDO* item, const GxString& name, const GxString& text) {
  item->setData(item->dataId(name), GxAny(text));
}

// Stores `ids` as the item's id list and marks it declared.
void storeDeclared(GxDDO* item, const GxString& rec, const GxString& recId,
                   const std::vector<long>& ids) {
  // The id list is written before the record attribute is set to "yes". For example, ids {7, 9}
  // are stored as "2::7:9:", the count followed by the ids, each closed by a colon.
  GxString list;
  EncodeLongArray2Str(list, static_cast<int>(ids.size()), ids.data());
  setAttr(item, recId, list);
  setAttr(item, rec, GxString("yes"));
}

// The frame shared by the functions that work on an item's record
// attributes: -1 for a null item or a failed name look-up, otherwise
// body(record attribute, record-id attribute), with any failure turned into -1.
template <class Body>
int withRecordAttrs(const char* function, GxDDO* item, Body body) {
  // The null check comes before guardConnector, so a null item gives -1 without entering the
  // guard. A names look-up that gives -3 is also turned into -1 here, so every record-id function
  // returns -1 on an undeclarable item.
  if (item == nullptr) return -1;
  return qelutil::guardConnector({function, true}, -1, [&] {
    GxString rec, recId;
    if (GetTaVNattrNamesByDDO(item, rec, recId) != 0) return -1;
    return body(rec, recId);
  });
}

}  // namespace

// Returns 0 when both names are found, -1 for a null item, an item without a datastore, a rule
// failure or a caught exception, and otherwise what rule.finish() returns (the item with neither
// attribute gives -3). Cached pairs are keyed by datastore name and item type, so any item of that
// type on that server gets the stored names.
int GetTaVNattrNamesByDDO(GxDDO* item, GxString& recordAttr, GxString& recordIdAttr) {
  if (item == nullptr) return -1;
  return qelutil::guardConnector({"GetTaVNattrNamesByDDO", true}, -1, [&] {
    const GxString itemType = item->getObjectType();
    GxDatastoreDVX* datastore = item->getDatastore();
    if (datastore == nullptr) return -1;
    const GxString server = datastore->getDatastoreName();
    if (cachedNames(server, itemType, recordAttr, recordIdAttr)) {
      OutputDebugStringA("INFO [GetTaVNattrByDDO]: got cached copy\n");
      return 0;
    }

    // With no attributes at all the loop never runs, and the outputs are left empty rather than
    // holding the caller's old values.
    recordAttr = "";
    recordIdAttr = "";
    qel::recattr::RecordAttrNameRule rule;
    auto fail = [&] {
      OutputDebugStringA(rule.message().c_str());
      return -1;
    };
    // Attribute indexes run from 1 to dataCount() inclusive.
    const unsigned short n = item->dataCount();
    for (unsigned short i = 1; i <= n; ++i) {
      const bool ok = rule.add(item->getDataName(i).str());
      // The outputs keep what was found so far, also on failure.
      recordAttr = GxString(rule.recordAttr());
      recordIdAttr = GxString(rule.recordIdAttr());
      if (!ok) return fail();
    }
    // Only a result of 0 is cached. A failed or -3 look-up scans the attributes again on every
    // call and prints its error message each time.
    const int found = rule.finish();
    if (found == -1) return fail();
    if (found == 0) cacheNames(server, itemType, recordAttr, recordIdAttr);
    return found;
  });
}

// A cache hit answers without creating an item. On a miss a temporary DDO of the type is created,
// owned by the unique_ptr and freed on return. An unknown item type makes createDDO throw, and the
// guard turns that into -1. A null itemType is rejected here with -1.
int GetTaVNattrNamesByItemType(GxDatastoreDVX* datastore, const char* itemType,
                               GxString& recordAttr, GxString& recordIdAttr) {
  if (datastore == nullptr || itemType == nullptr) return -1;
  return qelutil::guardConnector({"GetTaVNattrNamesByItemType", true}, -1, [&] {
    const GxString server = datastore->getDatastoreName();
    if (cachedNames(server, GxString(itemType), recordAttr, recordIdAttr)) {
      OutputDebugStringA("INFO [GetTaVNattrByItemType]: got cached copy\n");
      return 0;
    }
    std::unique_ptr<GxDDO> item(datastore->createDDO(GxString(itemType), 1));
    return GetTaVNattrNamesByDDO(item.get(), recordAttr, recordIdAttr);
  });
}

// Gives the same codes as the names look-up: 0 when declarable, -1 on failure, -3 when the type
// has neither attribute.
int IsDeclarableDDO(GxDDO* item) {
  if (item == nullptr) return -1;
  return qelutil::guardConnector({"IsDeclarableDDO", true}, -1, [&] {
    GxString rec, recId;
    return GetTaVNattrNamesByDDO(item, rec, recId);
  });
}

// A null itemType is not checked here; the nested call returns -1 for it.
int IsDeclarableItemType(GxDatastoreDVX* datastore, const char* itemType) {
  if (datastore == nullptr) return -1;
  return qelutil::guardConnector({"IsDeclarableItemType", true}, -1, [&] {
    GxString rec, recId;
    return GetTaVNattrNamesByItemType(datastore, itemType, rec, recId);
  });
}

// Only a null item gives -1. A failed or -3 names look-up, a null record attribute and any text
// other than exactly "yes" all give -3, so "Yes" counts as not declared.
int IsDeclaredDDO(GxDDO* item) {
  if (item == nullptr) return -1;
  return qelutil::guardConnector({"IsDeclaredDDO", true}, -1, [&] {
    GxString rec, recId;
    if (GetTaVNattrNamesByDDO(item, rec, recId) != 0) return -3;
    GxAny value = item->getData(item->dataId(rec));
    if (value.isNull()) return -3;
    return value.asString() == "yes" ? 0 : -3;
  });
}

// The count and the array come from DecodeStr2LongArray, and its result is returned unchanged. On
// success the caller owns `ids` and frees it with delete[]. A null id list gives -1 without
// calling the decoder.
int GetRecordID(GxDDO* item, int& count, long*& ids) {
  return withRecordAttrs("GetRecordID", item, [&](const GxString&, const GxString& recId) {
    GxAny value = item->getData(item->dataId(recId));
    if (value.isNull()) return -1;
    const GxString text = value.asString();
    return DecodeStr2LongArray(text.c_str(), count, ids);
  });
}

// The id is appended even if it is already in the list, so duplicates are kept. An empty or null
// list starts a new list of one id. A list that cannot be decoded makes the item not declared and
// gives -1.
int AddRecordID(GxDDO* item, long recordId) {
  return withRecordAttrs("AddRecordID", item, [&](const GxString& rec, const GxString& recId) {
    const GxString old = attrText(item, recId);
    std::vector<long> all;
    if (!old.isEmpty()) {
      int count = 0;
      long* ids = nullptr;
      if (DecodeStr2LongArray(old.c_str(), count, ids) != 0) {
        MarkDDOnotDeclared(item);
        return -1;
      }
      // The decoded array is owned by the unique_ptr from here on, so it is freed once its ids are
      // copied into the vector.
      const std::unique_ptr<long[]> owned(ids);
      all.assign(ids, ids + count);
    }
    all.push_back(recordId);
    storeDeclared(item, rec, recId, all);
    return 0;
  });
}

// Only the first occurrence of the id is removed: from "3::7:9:7:", removing 7 leaves "2::9:7:".
// An empty or undecodable list makes the item not declared and gives -1. An id that is not in the
// list gives -1 and leaves the list as it was.
int RemoveRecordID(GxDDO* item, long recordId) {
  return withRecordAttrs("RemoveRecordID", item, [&](const GxString& rec, const GxString& recId) {
    const GxString old = attrText(item, recId);
    int count = 0;
    long* ids = nullptr;
    if (old.isEmpty() || DecodeStr2LongArray(old.c_str(), count, ids) != 0) {
      MarkDDOnotDeclared(item);
      return -1;
    }
    const std::unique_ptr<long[]> owned(ids);
    std::vector<long> all(ids, ids + count);
    // Removing the only id goes through MarkDDOnotDeclared, which sets the record attribute to
    // "no" and nulls the list. It does not store the empty list "0::", which the decoder refuses.
    // A single id that does not match gives -1 with no change.
    if (all.size() == 1) return all[0] == recordId ? MarkDDOnotDeclared(item) : -1;
    auto it = std::find(all.begin(), all.end(), recordId);
    if (it == all.end()) return -1;
    all.erase(it);
    storeDeclared(item, rec, recId, all);
    return 0;
  });
}

// Sets the record attribute to "no" and nulls the id list. An undeclarable item gives -1 and is
// left as it was.
int MarkDDOnotDeclared(GxDDO* item) {
  return withRecordAttrs("MarkDDOnotDeclared", item, [&](const GxString& rec, const GxString& recId) {
    setAttr(item, rec, GxString("no"));
    item->setNull(item->dataId(recId));
    return 0;
  });
}

int GetItemId4eId(GxDatastoreDVX* datastore, long recordId, GxString itemType, int& count,
                  GxString*& itemIds) {
  // The outputs are reset before any check, so even a null datastore returns count 0 and a null
  // array.
  count = 0;
  itemIds = nullptr;
  if (datastore == nullptr) return -1;
  // Passed to guardConnector as its handler for a caught GxException. It frees an array already
  // handed out, so every failure ends with count 0 and a null output.
  auto forget = [&](const GxException*) {
    count = 0;
    delete[] itemIds;
    itemIds = nullptr;
  };
  auto steps = [&] {
    char pattern[32];
    // The colons keep one id from matching inside another. ":42:" is found in "2::42:7:", where
    // the first id follows the "::" after the count, but not in "1::420:" or "1::142:".
    std::snprintf(pattern, sizeof pattern, ":%ld:", recordId);
    std::string query;
    char buf[512];
    if (itemType == "***") {
      std::snprintf(buf, sizeof buf, "/*[@%s LIKE \"%%%s%%\"]", "eRecordID", pattern);
      query = buf;
    } else {
      query = "/" + itemType.str() + "[@eRecordID LIKE \"%" + pattern + "%\"]";
    }
    GxNVPair options[3];
    options[0].setName("MAX_RESULTS");
    options[0].setValue(GxAny("0"));
    options[1].setName("RETRIEVE_OPTION");
    options[1].setValue(GxAny(2050L));
    // The third option, named End, closes the option array, which is passed without a count.
    options[2].setName("End");
    GxAny answer = datastore->query(GxString(query), 7, options);
    // The unique_ptr owns the returned collection, so it is freed on return and on a thrown
    // exception. A null collection counts as zero results.
    std::unique_ptr<gxCollection> results(static_cast<gxCollection*>(answer));
    const long n = results ? results->count() : 0;
    // The count is written before the zero check, so no results gives -1 with count 0 and a null
    // array.
    count = static_cast<int>(n);
    if (n == 0) return -1;
    // The array is handed out through the output before the iteration. If a later iterator step or
    // item-id read throws, `forget` frees it.
    itemIds = new GxString[n];
    std::unique_ptr<gxIterator> it(results->createIterator());
    // The loop stops early if the iterator runs out. An entry that is not a GxDDO keeps an empty
    // string.
    for (long i = 0; i < n && it->more(); ++i) {
      auto* ddo = dynamic_cast<GxDDO*>(static_cast<gxDataObjectBase*>(it->next()));
      if (ddo != nullptr) itemIds[i] = ddo->getItemId();
    }
    return 0;
  };
  return qelutil::guardConnector({"GetItemId4eId", true}, -1, steps, forget);
}

int GetTaVNpath(GxString& path) {
  return qelutil::guardConnector({"GetTaVNpath"}, -1, [&] {
    // The path is set to "/" first, so every failure leaves "/".
    path = "/";
    std::optional<std::string> root = qelGetEnv("QELROOT");
    // An unset QELROOT or one shorter than two characters gives -1. A slash is added only when one
    // is missing: "/opt/qel" and "/opt/qel/" both give "/opt/qel/", and "ab" gives "ab/".
    if (!root || root->size() < 2) return -1;
    if (root->back() == '/')
      path = GxString(*root);
    else
      path = GxString(*root + "/");
    return 0;
  });
}
