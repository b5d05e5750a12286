#pragma once
// The texts that QELGui shows, in the languages it ships (English, German).
// The library keeps its own texts, as a separate product would; the page
// takes the language its caller names, the dialog the user-interface
// language of QELGetLang.
#include <string>

namespace qelgui {

struct Texts {
  const char* lang;  // "en", "de"

  // record display page
  const char* pageTitle;
  const char* pageServer;
  const char* pageShown;
  const char* pageNoRecords;
  const char* pageRecord;  // before the id in a heading
  const char* pageUnreadable;
  const char* pageType;
  const char* pageLocation;
  const char* pageCreated;
  const char* pageSuperseded;
  const char* pageAttributes;
  const char* pageNoAttributes;
  const char* pageSystem;
  const char* pageRelations;
  const char* pageVersions;
  const char* pageOnlyVersion;
  const char* pageThisRecord;
  const char* pageSupersededBy;
  const char* pageNotSuperseded;
  const char* pageSupporting;
  const char* pageNoSupporting;
  const char* pageNotReadable;  // a relation query failed
  const char* pageUnknownName;  // a related record whose name cannot be read

  // record profile dialog
  const char* dlgTitle;
  const char* dlgType;
  const char* dlgLocation;
  const char* dlgFolders;
  const char* dlgUp;
  const char* dlgAttributes;
  const char* dlgLinks;
  const char* dlgView;
  const char* dlgTarget;
  const char* dlgAdd;
  const char* dlgRemove;
  const char* dlgOk;
  const char* dlgCancel;
  const char* dlgNoLocation;
  const char* linkVersion;
  const char* linkSupersede;
  const char* linkCrossRef;
  const char* msgPrefillFailed;
  const char* msgChooseLocation;
  const char* msgNotHere;  // %s: folder name, %s: record type
  const char* msgPlacementUnknown;
  const char* msgRequired;  // %s: label
  const char* msgNotNumber;  // %s: label
  const char* msgNotDate;    // %s: label
  const char* msgTargetId;
  const char* msgUnknownTarget;  // %ld: id
  const char* msgTargetNotRecord;  // %ld: id
  const char* msgNoRelationship;   // %s: view, %s: type, %ld: id
  const char* msgLinkTwice;
  const char* msgServerFailed;     // %s: the server's text
};

// The texts of `lang` ("de..." German, anything else English).
const Texts& textsFor(const std::string& lang);

}  // namespace qelgui
