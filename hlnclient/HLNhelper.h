#pragma once
// HLNhelper: questions that take several records-server calls and a look into
// the server's XML answers: supersession, version chains, supporting records,
// permission entries, host names and placement in the file plan.
//
// Failure: no member throws a message text. Each query answers with its
// failure value (-1, an empty string, false) after one level-1 trace line
// (module "QELHLNhelper", function "HLNhelper::<member>"). An answer entry
// that lacks an attribute the query reads is skipped.
//
// Ownership: the helper never owns its facade; it must not outlive it. Id
// and entry arrays handed out are allocated with new[] and released by the
// caller with delete[]; they are null whenever the count is 0.
//
// State: the relationship map of one view and two placement caches for one
// (view, definition) pair; they are rebuilt when that pair changes and never
// refreshed otherwise, so a change on the server after a decision was cached
// is not seen by the same object. Copies copy the caches and share the
// facade.
//
// Threading: used on the thread of its facade; nothing is locked.

#include "hlnclient/HLNinterfaces.h"
#include "platform/win32/cstring.h"

// One permission entry of a file-plan component.
struct QELHLN_API QELperm_t {
  CString groupName;   // UsrGrpNm
  int groupType = 0;   // UsrGrpTyp
  int policyId = 0;    // AccCtrlPlcyID
  bool action08 = false;  // bit 0x08 of FlPlnCmpntActnMsk
  bool action80 = false;  // bit 0x80
  bool action04 = false;  // bit 0x04
};

class QELHLN_API HLNhelper {
 public:
  // Works through `facade` (logged in, not owned; may be null, then every
  // query fails). The placement rules are on when the setting "QELFILTER"
  // exists (any value) at construction.
  explicit HLNhelper(HLNinterfaces* facade);
  HLNhelper(const HLNhelper& other);
  HLNhelper& operator=(const HLNhelper& other);
  ~HLNhelper();

  // The record that supersedes `recordId` in the view "NXSprsdViewID", or -1
  // when there is none or the look-up fails. With several superseders the
  // first of the server's answer is returned (traced at level 1).
  long getSupersededBy(long recordId);

  // The version chain of `recordId` in the view "NXVersionViewID", oldest
  // first, `recordId` itself between its older and newer versions; only the
  // first of several older or newer versions is followed. A record met a
  // second time ends the walk in that direction (traced at level 1), so a
  // cyclic chain yields each record once. Returns 0 with count >= 1 and a
  // new[] array; -1 with count 0 and ids null.
  int getAllVersions(long recordId, int& count, long*& ids);

  // The targets of `recordId` in the view "NXCrsRefViewID". Returns 0 with
  // the count and a new[] array (null when none); -1 with count 0, ids null.
  int getSupportingRecords(long recordId, int& count, long*& ids);

  // The permission entries of `componentId` as seen by host `hostId`.
  // Returns 0 with the count and a new[] array (null when none; entries
  // lacking an attribute are left out); -1 with count 0 and list null.
  int getPermissionList(long componentId, long hostId, int& count, QELperm_t*& list);

  // The name (column "RecHsNm") of host `hostId`; "" when the id is negative,
  // the host is unknown or the answer unreadable.
  CString getHostNameById(long hostId);

  // Whether a component of `definitionId` may be placed at `componentId` or
  // anywhere below it (its targets in `viewId`, depth first). True at once,
  // with no server call, when the placement rules are off. A component met a
  // second time is not followed again (traced at level 1), so a cycle in the
  // view ends. Server failures count as "not here".
  bool canAddHereOrBelow(long componentId, long definitionId, long viewId);

 private:
  int getLinkedIdList(long recordId, long viewId, int& count, long*& ids, bool targets);
  int getTargetIdList(long recordId, long viewId, int& count, long*& ids);
  int getSourceIdList(long recordId, long viewId, int& count, long*& ids);
  bool canAddHere(long componentId, long definitionId, long viewId);
  CString createRelationshipMap(long viewId);

  HLNinterfaces* hlnInterfaces;
  bool filterEnabled;
  long mapViewId;
  CString relationshipMap;
  long cacheDefinitionId;
  CString allowedIds;
  CString deniedIds;
};
