#pragma once
// The record profile of a declaration: QELGui's profile dialog, the callback
// that fills the dialog's attribute document from the items being declared,
// and the record-key step that writes the two system attributes (XtRecID,
// RecHsID). Internal to QELUtilities (TaVNdeclare); visible to its tests.
//
// The attribute document: its last child node is the list; each child
// element of the list is one entry, whose attribute FlPlnCmpntAttrDefColNm
// names a column and whose text is the value. Entries without that attribute
// are skipped. Element names are never examined.
#include <string>

#include "platform/gx/gxdvx.h"
#include "platform/ui/winuser.h"
#include "platform/win32/bstr.h"
#include "utilities/QELUtilities.h"

class HLNinterfaces;

// The profile callback as the dialog calls it: the first two arguments are
// ignored, the third is the dialog's current attribute document (in and
// out). Returns 0 when the document was filled and completed by the
// record-key step, 1 otherwise.
typedef long(WINAPI* ZuLProfileCallback)(const char* zulHost, HLNinterfaces* facade,
                                         _bstr_t& attributes);

// QELGui's profile dialog, exported unmangled as "ZuL_ShowFPCProfile":
//   zulHost     ZulHost of the configuration record
//   facade      the session's logged-in facade
//   parent      parent window (null: none)
//   callback    called when the user chooses a record type
//   reserved1, reserved2   0
//   recordType  in: the proposed file-plan component definition id (0 none);
//               out: the chosen one
//   parentId    out: the parent file-plan component chosen
//   attributes  out: the attribute document
//   links       out: the links document (<List> of entries with FlPlnViewID)
// Returns 0 completed, 1 cancelled by the user, anything else failed.
typedef long(WINAPI* ZuLShowFPCProfileFn)(const char* zulHost, HLNinterfaces* facade, HWND parent,
                                          ZuLProfileCallback callback, long reserved1,
                                          long reserved2, long* recordType, long* parentId,
                                          _bstr_t& attributes, _bstr_t& links);

namespace qelutil {

// The outside library and export the dialog is loaded from.
constexpr const char* kProfileLibrary = "QELGui.dll";
constexpr const char* kProfileExport = "ZuL_ShowFPCProfile";

// The exported name of a C++ function named kProfileExport of type
// ZuLShowFPCProfileFn (Itanium C++ ABI), as QELGui exports it when it gives
// the function C++ linkage.
std::string profileExportCxxName();

// The dialog to call: the environment seam's stand-in for kProfileExport of
// kProfileLibrary when there is one (Env::outsideFunction), else the
// library's own, loaded at first use and kept loaded. Null when the library
// or the export cannot be found (traced at level 1); the export is looked up
// by its plain name, then by profileExportCxxName(). Thread-safe.
ZuLShowFPCProfileFn profileDialog();

// Writes the record key and the host id into `attributes`:
//   one item:  LibSer "::@%@::" <the item's persistent identifier>
//   several:   LibSer "::@%@::" "::@%@::" <the object type shared by all
//              items, or "***" when they differ>
// into the entry of column "XtRecID", and HostID (decimal) into the entry of
// column "RecHsID" (the first entry of each). Returns 0 with the document
// rewritten; -1 with `attributes` unchanged when count < 1, items is null,
// the text is not an XML document, it lacks either entry, or reading an item
// fails (a connector failure is dumped anonymously). Other exceptions (out
// of memory) pass to the caller.
int recordKeyStep(_bstr_t& attributes, const TaVNcfgInfo_t& config, int count, GxDDO* items);

// The profile callback handed to the dialog. Reads the declaration that the
// running profile step published (see runProfileStep); fills each entry
// whose column names a plain attribute of the items with that attribute's
// text (items visited from the last to the first, so the lowest-numbered
// item carrying a name wins; a null value empties the entry), then lets the
// host callback edit a copy (kept when it returns 0), then runs the
// record-key step. Returns 0 when all went well, else 1; on 1 the document
// is the filled one (host changes kept as above), except after an
// unexpected failure (no document, out of memory, a host callback that
// throws), when it is as the dialog gave it. Never throws. Never shows a
// message box.
long WINAPI profileCallback(const char* zulHost, HLNinterfaces* facade, _bstr_t& attributes);

enum class ProfileOutcome { kCompleted, kCancelled, kFailed };

// The profile step of a declaration: publishes count, items, config and
// hostCallback for profileCallback (they stay published afterwards), calls
// the dialog with ZulHost, the facade, no parent, profileCallback, 0, 0,
// `recordType` (proposed in, chosen out), `parentId`, `attributes` and
// `links`, then runs the record-key step on the attribute document.
// kCompleted: the outputs are as the dialog set them, with the record key
// and host id written. kCancelled: the dialog answered 1. kFailed: the
// dialog could not be loaded, threw, answered another non-zero value, or the
// record-key step failed. Never throws.
// REQUIRES: no other profile step runs in the process (the published
// declaration is one per process); config and items outlive the call.
ProfileOutcome runProfileStep(int count, GxDDO* items, const TaVNcfgInfo_t* config,
                              TaVNHostCallback hostCallback, HLNinterfaces* facade,
                              long& recordType, long& parentId, _bstr_t& attributes,
                              _bstr_t& links);

}  // namespace qelutil
