#pragma once
// The servers file: "NAME = path" lines naming each server's SQLite file, or
// "NAME = postgresql://..." lines naming a PostgreSQL database.
#include <string>
#include <vector>

#include "shared/text/text.h"

namespace gx_internal {

struct ServerEntry {
  std::string name;
  // SQLite: the file's absolute path. PostgreSQL: the value as written.
  std::string path;
  bool postgres = false;
};

// Whether a servers-file value names a PostgreSQL database rather than a
// file: a "postgresql://" or "postgres://" URI, or "pg:" followed by libpq's
// "key=value ..." form.
bool isPgTarget(const std::string& value);
// The libpq connection string of such a value ("pg:" taken off).
std::string pgConnInfo(const std::string& value);

// The current environment's servers file (qel::Env::serversFile: $GXSERVERS,
// else $QELROOT/gxservers.conf, else "/gxservers.conf").
std::string serversFilePath();
// The entries in file order; an absent file gives none. Throws GxException
// 14 for an unreadable or malformed file.
std::vector<ServerEntry> readServersFile(const std::string& file);
// The entry named `name` (any letter case). Throws 16 when there is none.
ServerEntry findServer(const std::string& file, const std::string& name);
// Server, user and item type names: letters, digits and `extra`, 1..64 bytes.
bool validName(const std::string& name, const char* extra);
// Names compare without letter case.
using qel::equalsNoCase;

}  // namespace gx_internal
