/*
 * Reads the servers file that maps server names to stores. Each line that is not a comment is NAME
 * = VALUE, where the value is either a PostgreSQL target kept as written or an SQLite path made
 * absolute against the file's folder. findServer reads the whole file on every call and returns
 * the first entry whose name matches.
 */
#include "platform/gx/internal/servers_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <unistd.h>

#include "platform/gx/internal/gx_throw.h"
#include "shared/env/env.h"

namespace gx_internal {
namespace {

using qel::trim;

// "s.conf" gives ".", "/s.conf" gives "/", and "/etc/gx/s.conf" gives "/etc/gx".
std::string folderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

bool isPgTarget(const std::string& value) {
  return value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0 || value.rfind("pg:", 0) == 0;
}

std::string pgConnInfo(const std::string& value) {
  return value.rfind("pg:", 0) == 0 ? value.substr(3) : value;
}

std::string serversFilePath() { return qel::Env::Current()->serversFile(); }

std::vector<ServerEntry> readServersFile(const std::string& file) {
  std::vector<ServerEntry> out;
  // Only a file that does not exist gives an empty list. Any other access failure falls through to
  // the open, which reports it.
  if (::access(file.c_str(), F_OK) != 0 && errno == ENOENT) return out;
  std::ifstream in(file);
  if (!in) {
    GX_THROW(GX_EXC_SERVERS_FILE, "cannot read servers file " + file + ": " + std::strerror(errno));
  }
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // A "#" starts a comment; paths with "#" are not supported.
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    line = trim(line);
    if (line.empty()) continue;
    size_t eq = line.find('=');
    std::string name = eq == std::string::npos ? "" : trim(line.substr(0, eq));
    std::string path = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
    if (!validName(name, "_.-") || path.empty())
      GX_THROW(GX_EXC_SERVERS_FILE, "servers file " + file + " line " + std::to_string(lineNo) +
                                        ": expected NAME = PATH");
    const bool pg = isPgTarget(path);
    // A relative SQLite path resolves against the file's folder, not the working directory:
    // "data/a.db" in /etc/gx/s.conf becomes /etc/gx/data/a.db.
    if (!pg && path[0] != '/') path = folderOf(file) + "/" + path;
    out.push_back({name, path, pg});
  }
  if (in.bad()) GX_THROW(GX_EXC_SERVERS_FILE, "error reading servers file " + file);
  return out;
}

ServerEntry findServer(const std::string& file, const std::string& name) {
  for (const ServerEntry& e : readServersFile(file))
    if (equalsNoCase(e.name, name)) return e;
  GX_THROW(GX_EXC_UNKNOWN_SERVER, "unknown server '" + name + "' (not listed in " + file + ")");
}

bool validName(const std::string& name, const char* extra) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              (c != '\0' && std::strchr(extra, c) != nullptr);
    if (!ok) return false;
  }
  return true;
}


}  // namespace gx_internal
