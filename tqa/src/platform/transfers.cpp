// The loops every transfer of the file room goes through.

#include "platform/transfers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace tqa::platform {

int OpenRetry(const char* path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path, flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int CloseChecked(int& fd) {
  if (fd < 0) return 0;
  const int r = ::close(fd);
  // Cleared even when close fails, so a second call returns 0 and cannot close a descriptor opened
  // since under the same number.
  fd = -1;
  return r;
}

bool MoveAllAt(int fd, bool write, unsigned char* bytes, size_t n, int64_t at) {
  for (size_t done = 0; done < n;) {
    // A transfer of 0x50000000 bytes asks for 0x40000000 first, then for what is left.
    const size_t part = std::min(n - done, kMaxTransfer);
    const off_t where = static_cast<off_t>(at) + static_cast<off_t>(done);
    const ssize_t r = write ? ::pwrite(fd, bytes + done, part, where) : ::pread(fd, bytes + done, part, where);
    if (r < 0 && errno == EINTR) continue;
    // Zero is the end of the file on a read, where going on would loop forever. Bytes moved before
    // a failure stay moved.
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAllAt(int fd, const void* data, size_t n, int64_t at) {
  return MoveAllAt(fd, true, static_cast<unsigned char*>(const_cast<void*>(data)), n, at);
}

bool ReadAllAt(int fd, void* data, size_t n, int64_t at) { return MoveAllAt(fd, false, static_cast<unsigned char*>(data), n, at); }

}  // namespace tqa::platform
