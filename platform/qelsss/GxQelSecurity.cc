/*
 * Implements ReEvaluate in three phases: read the item's record-id list from its record
 * attributes, then fetch and map each record's permission list, then merge, normalize and either
 * compare the entries or write them on the item. Failures in the first two phases return a code
 * before the item's access control is touched. The item is handled through the administrator
 * datastore; when it belongs to another datastore, an object built from its pid is owned for the
 * call and receives the entries. failWith traces each failure under one module and function name
 * before returning its code.
 */
#include "platform/qelsss/GxQelSecurity.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hlnclient/HLNinterfaces.h"
#include "platform/gx/gxdvx.h"
#include "platform/qelsss/internal/permission_mapping.h"
#include "platform/trace/TaVNtrace.h"
#include "shared/recattr/record_attr_names.h"
#include "shared/recattr/record_id_list.h"

namespace {

constexpr const char* kModule = "QELSSS";
constexpr const char* kFunction = "ReEvaluate";

int failWith(int code, const char* what, const std::string& detail) {
  TaVNOutputTrace(1, kModule, kFunction, "%s: %s", what, detail.c_str());
  return code;
}

// Sort key of an entry: kind, then principal with ASCII letters lower-cased. For example, kind 2
// and "Fin" give "2:fin".
std::string lowerKey(const GxAclEntryDVX& e) {
  std::string s = std::to_string(e.kind) + ":" + e.principal;
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Takes copies so it can sort them. The sort ignores letter case, but the final == compares the
// entries themselves, so only the order is case-blind.
bool sameEntries(std::vector<GxAclEntryDVX> a, std::vector<GxAclEntryDVX> b) {
  auto order = [](const GxAclEntryDVX& x, const GxAclEntryDVX& y) { return lowerKey(x) < lowerKey(y); };
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  return a == b;
}

}  // namespace

GxQelSecurity::GxQelSecurity(GxDatastoreDVX* datastore, HLNinterfaces* facade, long hostId)
    : datastore_(datastore), facade_(facade), hostId_(hostId) {}

GxQelSecurity::~GxQelSecurity() {}

int GxQelSecurity::ReEvaluate(GxDDO* item, bool keepExisting, bool verifyOnly) {
  if (item == nullptr || datastore_ == nullptr || facade_ == nullptr)
    return failWith(kInvalidInput, "Invalid input", "null item, datastore or facade");

  // The item's record ids, read from the item as it is in memory.
  std::unique_ptr<GxDDO> own;  // the item reached through the administrator datastore
  GxDDO* target = item;
  std::vector<long> ids;
  std::string libServer;
  try {
    // An item of another datastore is reached by its pid through the administrator datastore; own
    // keeps that object alive until return. The attribute names and values below are still read
    // from the caller's item.
    if (item->getDatastore() != datastore_) {
      own.reset(datastore_->createDDOFromPid(item->getPidString()));
      target = own.get();
    }
    libServer = datastore_->getDatastoreName().str();
    std::vector<std::string> names;
    // Data items are numbered from 1 through dataCount().
    for (unsigned short i = 1; i <= item->dataCount(); ++i) names.push_back(item->getDataName(i).str());
    std::string rec, recId;
    if (qel::recattr::findRecordAttrNames(names.data(), names.size(), rec, recId) != 0)
      return failWith(kNoRecordId, "No record id", "item type " + item->getObjectType().str() +
                                                       " has no record attributes");
    GxAny value = item->getData(item->dataId(GxString(recId.c_str())));
    if (value.isNull()) return failWith(kNoRecordId, "No record id", recId + " has no value");
    std::optional<std::vector<long>> list = qel::recattr::parseRecordIdList(value.asString().str());
    if (!list) return failWith(kNoRecordId, "No record id", recId + " holds no id list");
    // Duplicate record ids are dropped, keeping the first order, so each record's list is fetched
    // once.
    std::set<long> seen;
    for (long id : *list)
      if (seen.insert(id).second) ids.push_back(id);
  } catch (const GxException& e) {
    return failWith(kConnectorFailure, "Connector failure", e.description());
  }

  // Each record's permission list, as this host sees it.
  std::vector<GxAclEntryDVX> entries;
  for (long id : ids) {
    std::string answer;
    try {
      // getPermissionList needs the record's definition id, so it is read first for each record.
      // atol gives 0 when the field text is not numeric.
      CString definition = facade_->getFilePlanComponentField(id, _bstr_t("FlPlnCmpntDefID"), false);
      answer = facade_->getPermissionList(id, hostId_, std::atol(definition.GetString())).GetString();
    } catch (const char* text) {
      return failWith(kRecordsServerFailure, "Records-server failure", text ? text : "");
    } catch (...) {
      return failWith(kRecordsServerFailure, "Records-server failure", "record " + std::to_string(id));
    }
    // One list that cannot be mapped aborts the whole run before anything is written.
    if (!qelsss::addPermissionList(answer, libServer, entries))
      return failWith(kRecordsServerFailure, "Records-server failure",
                      "no permission list for record " + std::to_string(id));
  }

  try {
    GxAccessControlDVX acl(datastore_);
    // With keepExisting the present entries are appended, and normalized then merges their rights
    // with the records' rights per principal.
    if (keepExisting) {
      std::vector<GxAclEntryDVX> present = acl.getEntries(target);
      entries.insert(entries.end(), present.begin(), present.end());
    }
    entries = qelsss::normalized(entries);
    // The present entries are normalized too, so the comparison matches the form setEntries would
    // be given.
    if (verifyOnly) return sameEntries(qelsss::normalized(acl.getEntries(target)), entries) ? kOk : kMismatch;
    acl.setEntries(target, entries);
  } catch (const GxException& e) {
    return failWith(kConnectorFailure, "Connector failure", e.description());
  }
  return kOk;
}
