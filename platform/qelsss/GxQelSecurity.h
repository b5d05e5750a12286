#pragma once
// GxQelSecurity (libQELSSS): brings an item's access control in line with
// the records it was declared as. For each record id on the item it asks the
// records server for the record's permission list as seen by this host, maps
// the groups and action bits to access-control entries (README.md has the
// mapping) and writes them on the item through the administrator datastore,
// inside whatever transaction the caller has open on it.
//
// Ownership: the datastore and the facade belong to the caller and must
// outlive the object; the facade must be logged in.
// Threading: the facade's thread (HLNinterfaces is used on one thread only).
// Failure: ReEvaluate returns a code, never throws.
#include "shared/qel_export.h"

#define QELSSS_API QEL_EXPORT

class GxDatastoreDVX;
class GxDDO;
class HLNinterfaces;

class QELSSS_API GxQelSecurity {
 public:
  enum Result : int {
    kOk = 0,
    kNoRecordId = 1,            // the item type has no record attributes, or the item no (readable) id list
    kRecordsServerFailure = 2,  // a records-server call failed, or its answer was not a permission list
    kConnectorFailure = 3,      // reading or writing the item through the connector failed
    kInvalidInput = 4,          // null item, datastore or facade
    kMismatch = 5,              // verify only: the item's entries differ from the records'
  };

  // `datastore`: connected as an administrator ("qeladmin"); `facade`: a
  // logged-in records-server session; `hostId`: this content-management
  // host's id on the records server (HostID of the configuration record).
  GxQelSecurity(GxDatastoreDVX* datastore, HLNinterfaces* facade, long hostId);
  ~GxQelSecurity();
  GxQelSecurity(const GxQelSecurity&) = delete;
  GxQelSecurity& operator=(const GxQelSecurity&) = delete;

  // Re-evaluates `item` (of the administrator datastore, or of another
  // datastore on the same server: it is then reached by its identifier).
  // keepExisting: add the records' entries to the item's present ones
  //   instead of replacing them.
  // verifyOnly: write nothing; kOk when the item's entries already are what
  //   a re-evaluation would write, kMismatch otherwise.
  // On any code but kOk nothing was written. The declaration passes false,
  // false.
  int ReEvaluate(GxDDO* item, bool keepExisting, bool verifyOnly);

 private:
  GxDatastoreDVX* datastore_;
  HLNinterfaces* facade_;
  long hostId_;
};
