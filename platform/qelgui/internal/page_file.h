#pragma once
// Where the record display pages go: one folder per user under the
// temporary folder (Env::tempDir()), "qelgui-<uid>", mode 0700 and owned by
// the user; each page a new file of mode 0600 with a random name. A folder
// of that name that is not a real directory of this user with no access for
// others is refused, never used.
#include <string>

namespace qelgui {

// Writes `content` as a new page file. Returns true with `path` set, or
// false with `error` set (nothing is left behind). Files go through the
// environment seam (Env::openFile, Env::randomBytes).
bool writePrivatePage(const std::string& content, std::string& path, std::string& error);

// The page folder of the current user (it may not exist yet).
std::string pageFolder();

}  // namespace qelgui
