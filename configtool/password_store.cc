/*
 * Keeps the administrator password entries as a singly linked list that is loaded from the
 * scrambled hosts file and saved back to it. The constructor checks the phrase and then calls
 * loadEntries, which splits the unscrambled text into name|id|password tokens and appends them.
 * addEntry and removeEntryByHostID change the list, call saveEntries, and undo the change in
 * memory when the save fails. saveEntries joins the list back into text, checks that it reads
 * back, scrambles it and replaces the file through a temporary file and rename. Lookups and
 * changes return -1 while valid_ is false.
 */
#include "configtool/password_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "configtool/hosts_scramble.h"
#include "platform/trace/TaVNtrace.h"
#include "shared/env/env.h"
#include "utilities/QELUtilities.h"

namespace {

// Module name given to every trace line written by this file.
constexpr const char* kModule = "QELAdmPwdMgr";

// Zero-fills the fixed field and copies at most kQELPwdFieldMax bytes, so the last byte always
// stays a terminator; a 12-byte source would keep only its first 11. Callers check lengths first
// so that nothing is cut silently.
void copyField(char (&dst)[kQELPwdFieldMax + 1], const std::string& src) {
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src.data(), src.size() < sizeof dst - 1 ? src.size() : sizeof dst - 1);
}

// Accepts only what loadEntries can split back: at most kQELPwdFieldMax bytes, each printable
// ASCII from 33 to 126 other than ',' and '|'. Blank (32) is excluded because the reader also
// splits on blanks. An empty string passes.
bool storable(const std::string& s) {
  if (s.size() > static_cast<size_t>(kQELPwdFieldMax)) return false;
  for (unsigned char c : s) {
    if (c < 33 || c > 126 || c == ',' || c == '|') return false;
  }
  return true;
}

// The id text of a token: leading digits with an optional sign, 0 when there
// are none. False when the number does not fit 32 bits.
bool parseId(const std::string& text, int32_t* id) {
  size_t i = 0;
  bool negative = false;
  // A leading sign is consumed, and negative records whether it was '-'.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Stops before long long can overflow. INT32_MAX + 1 is still allowed so that "-2147483648"
    // parses to INT32_MIN, while "2147483648" is refused by the range check below.
    if (v > static_cast<long long>(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  *id = static_cast<int32_t>(v);
  return true;
}

// Loops because write may accept fewer bytes than asked. EINTR retries, while an error or a
// zero-byte write ends with false.
bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Appends the whole file to data in 4096-byte chunks until end of file. EINTR retries, and any
// other read error returns false with what was read so far left in data.
bool readAll(int fd, std::string* data) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data->append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

// The null check comes before the conversion to std::string that storable needs.
bool isStorablePwdField(const char* text) { return text != nullptr && storable(text); }

std::string QELAdmPwdMgr::hostsFilePath() {
  GxString dir;
  GetTaVNpath(dir);
  // The file name is appended directly to the directory text, with no separator inserted here.
  return dir.str() + "qelhosts.txt";
}

// valid_ is set only after the phrase matches, and it is dropped again when loading fails. A
// missing or malformed file therefore leaves the manager invalid, holding whatever entries were
// read before the failure.
QELAdmPwdMgr::QELAdmPwdMgr(const char* phrase) {
  if (phrase == nullptr || std::strcmp(phrase, kQELAdmPwdPhrase) != 0) {
    TaVNOutputTrace(1, kModule, "QELAdmPwdMgr", "Authentication request failed.");
    return;
  }
  TaVNOutputTrace(3, kModule, "QELAdmPwdMgr", "Authentication request successful.");
  valid_ = true;
  if (loadEntries() != 0) valid_ = false;
}

QELAdmPwdMgr::~QELAdmPwdMgr() {
  while (first_ != nullptr) {
    QELPwdEntry* next = first_->next;
    delete first_;
    first_ = next;
  }
}

// Walks a pointer-to-pointer to the last next field, so an empty list and a nonempty one take the
// same path. Appending keeps file order, which saveEntries writes back unchanged.
void QELAdmPwdMgr::append(QELPwdEntry* entry) {
  entry->next = nullptr;
  QELPwdEntry** tail = &first_;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  ++count_;
}

// Removes the entry by pointer identity without freeing it. If the entry is not in the list,
// nothing changes, count_ included.
void QELAdmPwdMgr::unlink(QELPwdEntry* entry) {
  for (QELPwdEntry** p = &first_; *p != nullptr; p = &(*p)->next) {
    if (*p == entry) {
      *p = entry->next;
      entry->next = nullptr;
      --count_;
      return;
    }
  }
}

// A null hostName never matches, so the loop runs through and reports not found. Only the first
// match is returned, and entry is left untouched on a miss.
int QELAdmPwdMgr::getEntryByHostName(const char* hostName, QELPwdEntry*& entry) {
  if (!valid_) return -1;
  for (QELPwdEntry* e = first_; e != nullptr; e = e->next) {
    if (hostName != nullptr && std::strcmp(e->hostName, hostName) == 0) {
      entry = e;
      return 0;
    }
  }
  TaVNOutputTrace(3, kModule, "getEntryByHostName", "Cannot find password entry.");
  return -1;
}

// Returns the first entry with this id. loadEntries does not check for duplicate ids, so a file
// holding duplicates shows only the first one here.
int QELAdmPwdMgr::getEntryByHostID(int32_t hostId, QELPwdEntry*& entry) {
  if (!valid_) return -1;
  for (QELPwdEntry* e = first_; e != nullptr; e = e->next) {
    if (e->hostId == hostId) {
      entry = e;
      return 0;
    }
  }
  TaVNOutputTrace(3, kModule, "getEntryByHostID", "Cannot find password entry.");
  return -1;
}

int QELAdmPwdMgr::addEntry(const char* hostName, int32_t hostId, const char* password) {
  const char* function = "addEntry";
  if (!valid_) return -1;
  // Both fields must pass the same rule the reader can split back. The id needs no check because
  // any int32_t prints and parses back.
  if (!isStorablePwdField(hostName) || !isStorablePwdField(password)) {
    // Cutting would store a name or password that no longer matches.
    TaVNOutputTrace(1, kModule, function, "Host name or password cannot be stored.");
    return -1;
  }
  QELPwdEntry* byName = nullptr;
  QELPwdEntry* byId = nullptr;
  // Both lookups run up front. Their -1 results are ignored, and the null initial values stand for
  // not found; a miss also traces "Cannot find password entry.".
  getEntryByHostName(hostName, byName);
  getEntryByHostID(hostId, byId);
  if (byName != nullptr) {
    TaVNOutputTrace(3, kModule, function, "Host name was found.");
    // Copy taken before any change, so a failed save can restore the old id and password.
    const QELPwdEntry before = *byName;
    if (byName->hostId == hostId) {
      TaVNOutputTrace(3, kModule, function, "Host IDs match.");
      // An unchanged entry returns 0 without writing the file.
      if (std::strcmp(byName->password, password) == 0) return 0;
      TaVNOutputTrace(3, kModule, function, "Update password.");
      copyField(byName->password, password);
    } else {
      TaVNOutputTrace(3, kModule, function, "Host IDs do not match.");
      // Another entry already holding hostId refuses the change, which keeps ids unique across
      // names.
      if (byId != nullptr && byId != byName) {
        TaVNOutputTrace(3, kModule, function, "Some other host name is using this host ID.");
        return -1;
      }
      TaVNOutputTrace(3, kModule, function, "Update host ID and password.");
      byName->hostId = hostId;
      copyField(byName->password, password);
    }
    // On a failed save the entry is restored from before, so the list matches the file still on
    // disk.
    if (saveEntries() != 0) {
      std::memcpy(byName->password, before.password, sizeof before.password);
      byName->hostId = before.hostId;
      return -1;
    }
    return 0;
  }
  // A new name whose id is already taken is refused.
  if (byId != nullptr) {
    TaVNOutputTrace(3, kModule, function, "Some other host name is using this host ID.");
    return -1;
  }
  TaVNOutputTrace(3, kModule, function, "Creating a new password entry.");
  // Value-initialised, so both char fields start zeroed and next is null.
  auto* entry = new QELPwdEntry{};
  copyField(entry->hostName, hostName);
  entry->hostId = hostId;
  copyField(entry->password, password);
  // Appended before the save because saveEntries writes the list as it stands. On failure the
  // entry is unlinked and freed again.
  append(entry);
  if (saveEntries() != 0) {
    unlink(entry);
    delete entry;
    return -1;
  }
  return 0;
}

// Searches with a pointer-to-pointer so the unlink needs no previous node. p still points at the
// slot the entry filled, which lets the failure path reinsert it at its old position.
int QELAdmPwdMgr::removeEntryByHostID(int32_t hostId) {
  if (!valid_) return -1;
  QELPwdEntry** p = &first_;
  while (*p != nullptr && (*p)->hostId != hostId) p = &(*p)->next;
  // An unknown id returns -1 without touching the file.
  if (*p == nullptr) return -1;
  QELPwdEntry* entry = *p;
  *p = entry->next;
  --count_;
  if (saveEntries() != 0) {
    // Put it back where it was.
    entry->next = *p;
    *p = entry;
    ++count_;
    return -1;
  }
  // The entry is freed only after the file reflects its removal.
  delete entry;
  return 0;
}

// Entries already in the list are kept and new ones are appended after them. A malformed token
// stops loading with -1, after the tokens before it were appended.
int QELAdmPwdMgr::loadEntries() {
  const char* function = "loadEntries";
  TaVNOutputTrace(2, kModule, function, "Loading QEL password entries.");
  TaVNOutputTrace(3, kModule, function, "Getting QEL hosts file name.");
  const std::string path = hostsFilePath();
  TaVNOutputTrace(2, kModule, function, "QEL hosts file name = %s", path.c_str());
  // A missing file is a failure, not an empty store; only an existing empty file counts as zero
  // entries.
  const int fd = qel::Env::Current()->openFile(path, O_RDONLY);
  if (fd < 0) {
    TaVNOutputTrace(3, kModule, function, "File not found.");
    return -1;
  }
  std::string scrambled;
  const bool read = readAll(fd, &scrambled);
  ::close(fd);
  if (!read) {
    TaVNOutputTrace(1, kModule, function, "Cannot read the file.");
    return -1;
  }
  // An empty file is an empty store and is not passed to the unscrambler.
  if (scrambled.empty()) return 0;
  TaVNOutputTrace(3, kModule, function, "Encrypted buffer length = %d", static_cast<int>(scrambled.size()));
  const std::string plain = unscrambleHostsText(scrambled);
  size_t pos = 0;
  while (pos < plain.size()) {
    // Commas and blanks are skipped one at a time, so any run of them separates tokens: " ,A|1|a,,
    // B|2 " gives the tokens "A|1|a" and "B|2".
    if (plain[pos] == ',' || plain[pos] == ' ') {
      ++pos;
      continue;
    }
    size_t end = plain.find_first_of(", ", pos);
    if (end == std::string::npos) end = plain.size();
    const std::string token = plain.substr(pos, end - pos);
    pos = end;
    // The name runs to the first bar and the password follows the last bar. With a single bar,
    // "B|2" gives name B, id 2 and password "2".
    const size_t bar = token.find('|');
    if (bar == std::string::npos) {
      TaVNOutputTrace(1, kModule, function, "Malformed password entry.");
      return -1;
    }
    const std::string name = token.substr(0, bar);
    const std::string password = token.substr(token.rfind('|') + 1);
    int32_t id = 0;
    // parseId reads only the leading digits after the first bar, so "1|a" gives id 1. Overlong
    // fields are refused rather than cut.
    if (!parseId(token.substr(bar + 1), &id) || name.size() > static_cast<size_t>(kQELPwdFieldMax) ||
        password.size() > static_cast<size_t>(kQELPwdFieldMax)) {
      TaVNOutputTrace(1, kModule, function, "Malformed password entry.");
      return -1;
    }
    auto* entry = new QELPwdEntry{};
    copyField(entry->hostName, name);
    entry->hostId = id;
    copyField(entry->password, password);
    append(entry);
    TaVNOutputTrace(3, kModule, function, "Added entry (%s|%d)", entry->hostName, entry->hostId);
  }
  return 0;
}

// Builds "name|id|password" tokens joined by ", " in list order; A/1/a then B/2/b gives "A|1|a,
// B|2|b". An empty list yields empty text and so an empty file.
int QELAdmPwdMgr::saveEntries() {
  const char* function = "saveEntries";
  TaVNOutputTrace(2, kModule, function, "Saving QEL password entries.");
  TaVNOutputTrace(3, kModule, function, "Getting QEL hosts file name.");
  const std::string path = hostsFilePath();
  TaVNOutputTrace(2, kModule, function, "QEL hosts file name = %s", path.c_str());
  std::string plain;
  if (first_ != nullptr) {
    TaVNOutputTrace(3, kModule, function, "Number of passwords = %d", count_);
    for (const QELPwdEntry* e = first_; e != nullptr; e = e->next) {
      if (!plain.empty()) plain += ", ";
      plain += std::string(e->hostName) + "|" + std::to_string(e->hostId) + "|" + e->password;
    }
  }
  // hostsTextRoundTrips decides whether the text would read back. If it would not, nothing is
  // written and the caller restores its list.
  if (!hostsTextRoundTrips(plain)) {
    TaVNOutputTrace(1, kModule, function, "The entries would not read back from the hosts file.");
    return -1;
  }
  const std::string scrambled = scrambleHostsText(plain);
  TaVNOutputTrace(3, kModule, function, "Encrypted buffer length = %d", static_cast<int>(scrambled.size()));

  qel::Env* env = qel::Env::Current();
  // The process id in the name keeps two processes sharing the directory from using the same
  // temporary file. The file sits beside the target so the rename stays within one directory.
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  // O_EXCL refuses to open an existing file rather than writing into it; the 0600 mode applies
  // when the file is created.
  int fd = env->openFile(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    // Left by a crashed run of a process that had our pid.
    ::unlink(temp.c_str());
    fd = env->openFile(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
  }
  if (fd < 0) {
    TaVNOutputTrace(1, kModule, function, "Cannot create %s: %s", temp.c_str(), std::strerror(errno));
    return -1;
  }
  // fchmod sets exactly 0600 whatever the umask did at creation. fsync puts the bytes on disk
  // before the rename makes them the hosts file. The chain stops at the first failing step.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, scrambled) && ::fsync(fd) == 0;
  // errno is saved before close can overwrite it, for the trace below.
  const int writeErrno = errno;
  // close runs even when a write step failed, and a failing close also fails the save.
  ok = (::close(fd) == 0) && ok;
  // rename replaces the old file in one step, so readers see either the old content or the new,
  // never a partial write.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  // On any failure the temporary file is removed and the old hosts file stays as it was.
  if (!ok) {
    TaVNOutputTrace(1, kModule, function, "Cannot write %s: %s", path.c_str(),
                    std::strerror(errno ? errno : writeErrno));
    ::unlink(temp.c_str());
    return -1;
  }
  return 0;
}
