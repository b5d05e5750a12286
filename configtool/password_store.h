#pragma once
// QELAdmPwdMgr: the administrator password store, one entry per
// content-management server registered as a host application, kept in the
// scrambled file "qelhosts.txt" of the system directory (GetTaVNpath).
//
// File: the entries in list order joined by ", ", each "name|id|password",
// scrambled (hosts_scramble.h); an empty list is an empty file. The file is
// replaced whole after every change: written to a temporary file beside it
// (mode 0600) and renamed over it, so a crash leaves the old or the new file.
//
// Names and passwords are at most 11 bytes of printable ASCII without blank,
// "," or "|" (what the reader can split back); addEntry refuses others.
//
// A manager lives for one operation: constructed with the access phrase (it
// then loads the file), at most one change, destroyed. A missing file, a
// refused phrase or a malformed file leave it invalid: every operation then
// returns -1. Two programs changing the file at once are not coordinated.
//
// Trace: module "QELAdmPwdMgr", function the member's name ("QELAdmPwdMgr"
// for the constructor). Scrambled text and passwords are never traced.
// Files are reached through the environment seam. One thread.
#include <cstdint>
#include <string>

// The built-in access phrase.
inline constexpr char kQELAdmPwdPhrase[] = "wuzyktobanqevfigharx";

// Longest host name or password an entry holds.
inline constexpr int kQELPwdFieldMax = 11;

struct QELPwdEntry {
  char hostName[kQELPwdFieldMax + 1];
  int32_t hostId;
  char password[kQELPwdFieldMax + 1];
  QELPwdEntry* next;
};

class QELAdmPwdMgr {
 public:
  // Valid when `phrase` equals kQELAdmPwdPhrase exactly and the file loads
  // (entries read before a malformed one stay in the list).
  explicit QELAdmPwdMgr(const char* phrase);
  // Frees the entries; does not write the file.
  ~QELAdmPwdMgr();
  QELAdmPwdMgr(const QELAdmPwdMgr&) = delete;
  QELAdmPwdMgr& operator=(const QELAdmPwdMgr&) = delete;

  bool isManagerValid() const { return valid_; }

  // Adds or updates the entry of `hostName`: 0 done (also when nothing
  // changed; the file is then not written); -1 when invalid, another name
  // holds `hostId`, a field cannot be stored, or the file could not be
  // written (the list is then as before).
  int addEntry(const char* hostName, int32_t hostId, const char* password);
  // Removes the entry of `hostId` and writes the file: 0; -1 when invalid,
  // there is none, or the file could not be written (the entry then stays).
  int removeEntryByHostID(int32_t hostId);
  // The first entry with this exact name / id (owned by the manager): 0; -1
  // when there is none (traced) or the manager is invalid (not traced).
  int getEntryByHostName(const char* hostName, QELPwdEntry*& entry);
  int getEntryByHostID(int32_t hostId, QELPwdEntry*& entry);

  // File access: 0 or -1. loadEntries appends what it reads.
  int loadEntries();
  int saveEntries();

  int entryCount() const { return count_; }
  const QELPwdEntry* firstEntry() const { return first_; }

  // The hosts file's path: GetTaVNpath + "qelhosts.txt".
  static std::string hostsFilePath();

 private:
  void append(QELPwdEntry* entry);
  void unlink(QELPwdEntry* entry);

  QELPwdEntry* first_ = nullptr;
  int count_ = 0;
  bool valid_ = false;
};

// Whether `text` fits an entry field and reads back from the file.
bool isStorablePwdField(const char* text);
