// The permission entries of a file-plan component, as the registered host
// sees them.
#include <cstdlib>
#include <iterator>
#include <memory>

#include "hlnclient/HLNinterfaces.h"
#include "platform/trace/TaVNtrace.h"
#include "platform/xml/QELXml.h"
#include "utilities/QELUtilities.h"

namespace {

constexpr const char* kModule = "QELUtilities";
constexpr const char* kFunction = "TaVNgetPermList";

}  // namespace

// Returns 0 with `list` and `count` set, or -1 with both left as they were; every failure except
// one escaping to the outer catch is traced at level 1.
int TaVNgetPermList(GxDatastoreDVX* datastore, QELsession& session, long componentId, int& count,
                    TaVNperm_t*& list) {
  if (session.m_pHLN == nullptr) {
    TaVNOutputTrace(1, kModule, kFunction, "NULL QELsession");
    return -1;
  }
  try {
    TaVNcfgInfo_t info;
    if (GetTaVNcfgInfo(datastore, info) != 0) {
      TaVNOutputTrace(1, kModule, kFunction, "Failed to get TaVNconfig");
      return -1;
    }
    long definitionId = 0;
    // The component's definition id is read from one of its fields as text; std::atol yields 0
    // when that text does not start with a number.
    try {
      definitionId = std::atol(
          session.m_pHLN->getFilePlanComponentField(componentId, _bstr_t("FlPlnCmpntDefID"), false)
              .GetString());
    } catch (...) {
      TaVNOutputTrace(1, kModule, kFunction, "Failed to get type ID");
      return -1;
    }
    CString xml;
    try {
      // The list is asked for as the configured host sees it, for the definition id read above.
      xml = session.m_pHLN->getPermissionList(componentId, info.HostID, definitionId);
    } catch (...) {
      TaVNOutputTrace(1, kModule, kFunction, "Failed to get permission list xml");
      return -1;
    }
    IXMLDOMDocument2Ptr doc;
    if (!loadXMLstring(doc, _bstr_t(xml))) {
      TaVNOutputTrace(1, kModule, kFunction, "Failed to load xml string");
      return -1;
    }
    const pugi::xml_node entries = doc->first_child();
    // Every child node of the document's first node counts as one entry, and the loop below visits
    // the same children, so `found` bounds the writes into entryList.
    const int found = static_cast<int>(std::distance(entries.begin(), entries.end()));
    // With no entries the call succeeds with count 0 and leaves `list` untouched.
    if (found < 1) {
      count = 0;
      return 0;
    }
    // Filled completely before it is handed out: a bad entry fails the
    // call and the caller gets nothing to release.
    std::unique_ptr<TaVNperm_t[]> entryList(new TaVNperm_t[found]);
    int i = 0;
    for (pugi::xml_node entry : entries.children()) {
      const pugi::xml_attribute name = entry.attribute("UsrGrpNm");
      const pugi::xml_attribute type = entry.attribute("UsrGrpTyp");
      const pugi::xml_attribute policy = entry.attribute("AccCtrlPlcyID");
      const pugi::xml_attribute mask = entry.attribute("FlPlnCmpntActnMsk");
      // All four attributes are required; on this return unique_ptr frees the partly filled array.
      if (!name || !type || !policy || !mask) {
        TaVNOutputTrace(1, kModule, kFunction, "Incomplete permission entry %d", i + 1);
        return -1;
      }
      TaVNperm_t& p = entryList[i++];
      p.groupName = name.value();
      p.groupType = std::atoi(type.value());
      p.policyId = std::atoi(policy.value());
      // The mask sets three flags, for example 136 (0x88) sets action08 and action80 and clears
      // action04; text that is not a number gives 0, so all three are cleared.
      const int bits = std::atoi(mask.value());
      p.action08 = (bits & 0x08) != 0;
      p.action80 = (bits & 0x80) != 0;
      p.action04 = (bits & 0x04) != 0;
    }
    // Ownership passes to the caller, who must free the array with delete[], since it came from
    // new[].
    list = entryList.release();
    count = found;
    return 0;
  } catch (...) {
    // Out of memory; no exception leaves an export.
    return -1;
  }
}
