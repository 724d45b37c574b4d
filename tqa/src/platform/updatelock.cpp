// The update lock every updater of the kit takes.

#include "platform/updatelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/dirs.h"
#include "platform/transfers.h"

namespace tqa::platform {

bool UpdateLock::Acquire(const std::string& path, int timeoutMs) {
  // A lock already held is dropped first, even if the new one then cannot be had.
  Release();
  const std::string existing = ResolveExisting(path);
  if (existing.empty()) return false;
  // flock needs no write access, and O_NONBLOCK keeps the open from hanging on a FIFO.
  const int fd = OpenRetry(existing.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    // Polls, since a blocking flock takes no timeout; one try is made even when timeoutMs is 0 or
    // less.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return false;
    }
    std::this_thread::sleep_for(pause);
    // The pauses run 1, 2, 4, 8, 16 and then 32 ms, where they stay.
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = existing;
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  // Read under the lock, so no other holder's change can fall between the stamp and the lock.
  stamp_ = StampOf(st);
  return true;
}

bool UpdateLock::Current() const {
  struct stat st {};
  return fd_ >= 0 && ::stat(path_.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == device_ &&
         static_cast<uint64_t>(st.st_ino) == inode_;
}

void UpdateLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the descriptor releases the lock
  fd_ = -1;
  // path_ and stamp_ keep their last values; fd_ alone tells whether a lock is held.
  device_ = inode_ = 0;
}

}  // namespace tqa::platform
