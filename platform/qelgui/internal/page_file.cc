/*
 * Writes a record display page as a new file in a per-user folder under the environment's
 * temporary folder. pageFolder names the folder, privateFolder creates it if needed and refuses it
 * unless it is a real directory owned by the effective user with no group or other bits.
 * writePrivatePage then picks a random file name, creates the file exclusively with mode 0600,
 * writes it fully and closes it. If anything fails after creation, the file is unlinked and path
 * is cleared.
 */
#include "platform/qelgui/internal/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/env/env.h"

namespace qelgui {
namespace {

std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Makes the folder when missing and checks that it is private.
bool privateFolder(const std::string& folder, std::string& error) {
  // The seam has no mkdir; the folder's checks below hold whoever made it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = errnoText("cannot create " + folder, errno);
    return false;
  }
  // lstat does not follow a symbolic link, so a link under the folder's name fails the S_ISDIR
  // test below instead of being followed.
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) {
    error = errnoText("cannot examine " + folder, errno);
    return false;
  }
  // Any group or other permission bit refuses the folder. For example, mode 0755 & 077 = 055,
  // which is non-zero.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    error = folder + " is not a private folder of this user (a directory of the user with mode 0700)";
    return false;
  }
  return true;
}

}  // namespace

std::string pageFolder() {
  // The effective uid keeps users apart; uid 1000, for example, gives "<tempDir>/qelgui-1000".
  return qel::Env::Current()->tempDir() + "/qelgui-" + std::to_string(static_cast<unsigned long>(::geteuid()));
}

bool writePrivatePage(const std::string& content, std::string& path, std::string& error) {
  qel::Env* env = qel::Env::Current();
  const std::string folder = pageFolder();
  if (!privateFolder(folder, error)) return false;

  unsigned char random[8];
  if (int err = env->randomBytes(random, sizeof random); err != 0) {
    error = errnoText("no random bytes for the page name", err);
    return false;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = "records-";
  // Each byte becomes two lowercase hex digits, so 0xA7 gives 'a' (0xA7 >> 4 = 10) and '7' (0xA7 &
  // 15). The 8 bytes make 16 characters after "records-".
  for (unsigned char b : random) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  path = folder + "/" + name + ".html";

  // O_EXCL with O_NOFOLLOW makes creation fail if anything, including a link, already has this
  // name, so an existing file is never reused.
  const int fd = env->openFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = errnoText("cannot create " + path, errno);
    path.clear();
    return false;
  }
  size_t done = 0;
  int err = 0;
  // write may write fewer bytes than asked, so the loop continues from done. A call interrupted by
  // a signal is retried.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // A close error counts too, but only when no write error was recorded first.
  if (::close(fd) != 0 && err == 0) err = errno;
  // On any error the partly written file is removed, so a failure leaves no page behind.
  if (err != 0) {
    ::unlink(path.c_str());
    error = errnoText("cannot write " + path, err);
    path.clear();
    return false;
  }
  return true;
}

}  // namespace qelgui
