// GxLobDVX: a content part (MIME type, part number, content bytes).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gx/gx_ddo.h"
#include "platform/gx/internal/datastore_impl.h"
#include "platform/gx/internal/fault_point.h"
#include "platform/gx/internal/gx_throw.h"
#include "shared/env/env.h"

using namespace gx_internal;

namespace gx_internal {

// Makes a part bound to the given datastore; the caller owns the returned object.
GxLobDVX* newPart(GxDatastoreDVX* ds) {
  GxLobDVX* p = new GxLobDVX;
  ddoImpl(p)->ds = ds;
  return p;
}

}  // namespace gx_internal

// ---- GxLobDVX ---------------------------------------------------------------

GxLobDVX::GxLobDVX() { ddoImpl(this)->isPart = true; }
// Copying and assignment pass straight to GxDDO, as the part keeps all its state in the shared
// implementation.
GxLobDVX::GxLobDVX(const GxLobDVX& other) : GxDDO(other) {}
GxLobDVX& GxLobDVX::operator=(const GxLobDVX& other) {
  GxDDO::operator=(other);
  return *this;
}
GxLobDVX::~GxLobDVX() {}
// Returns a GxLobDVX so a copy made through a GxDDO pointer stays a part.
GxDDO* GxLobDVX::clone() const { return new GxLobDVX(*this); }

void GxLobDVX::setMimeType(const GxString& mimeType) { ddoImpl(this)->mime = mimeType.str(); }
GxString GxLobDVX::getMimeType() const { return GxString(ddoImpl(this)->mime); }
void GxLobDVX::setPartNumber(long partNumber) { ddoImpl(this)->partNumber = partNumber; }
long GxLobDVX::getPartNumber() const { return ddoImpl(this)->partNumber; }

// The fault point runs before the file is opened, and the data is read into a temporary and
// swapped in only after the read succeeded, so any failure leaves the old content in place.
void GxLobDVX::setContentFromFile(const GxString& fileName) {
  faultPoint(GxFaultOp::kSetContentFromFile);
  std::ifstream in(fileName.str(), std::ios::binary);
  if (!in) GX_THROW(GX_EXC_CONTENT, "cannot read content file '" + fileName.str() + "': " + std::strerror(errno));
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) GX_THROW(GX_EXC_CONTENT, "error reading content file '" + fileName.str() + "'");
  ddoImpl(this)->content.swap(data);
}

// Null data with size 0 clears the content; null data with a non-zero size throws
// GX_EXC_BAD_ARGUMENT.
void GxLobDVX::setContent(const char* data, unsigned long size) {
  if (!data && size) GX_THROW(GX_EXC_BAD_ARGUMENT, "setContent: null data");
  ddoImpl(this)->content.assign(data ? data : "", size);
}

unsigned long GxLobDVX::getContentSize() const { return ddoImpl(this)->content.size(); }
// Points into the part's own buffer, so a later setContent or setContentFromFile can invalidate
// it.
const char* GxLobDVX::getContent() const { return ddoImpl(this)->content.data(); }

// Creates or truncates the file with mode 0600 and loops because write may take fewer bytes than
// asked; EINTR is retried, errno is saved before close so the message names the write error, and a
// failing close is reported too.
void GxLobDVX::writeContentToFile(const GxString& fileName) const {
  int fd = qel::Env::Current()->openFile(fileName.str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) GX_THROW(GX_EXC_CONTENT, "cannot write '" + fileName.str() + "': " + std::strerror(errno));
  const char* p = ddoImpl(this)->content.data();
  size_t left = ddoImpl(this)->content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      GX_THROW(GX_EXC_CONTENT, "cannot write '" + fileName.str() + "': " + std::strerror(err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) GX_THROW(GX_EXC_CONTENT, "cannot write '" + fileName.str() + "': " + std::strerror(errno));
}
