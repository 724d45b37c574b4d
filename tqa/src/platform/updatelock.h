#pragma once
// The update lock that every updater of the kit takes on the file it changes.

#include <cstdint>
#include <string>

#include "platform/stamps.h"

namespace tqa::platform {

// The update lock of a file: an exclusive advisory lock (flock) that every updater of
// the kit takes on the file it changes, so that two processes never change one file at
// once. Readers take none.
class UpdateLock {
 public:
  UpdateLock() = default;
  ~UpdateLock() { Release(); }
  UpdateLock(const UpdateLock&) = delete;
  UpdateLock& operator=(const UpdateLock&) = delete;

  // Locks the file path names, waiting up to timeoutMs for another holder; false on
  // timeout or when the file cannot be opened.
  bool Acquire(const std::string& path, int timeoutMs);
  // Whether path still names the file that is locked (an update by rename puts a new
  // file in its place).
  bool Current() const;
  uint64_t device() const { return device_; }
  uint64_t inode() const { return inode_; }
  // The locked file's stamp as it was once the lock was taken.
  const ChangeStamp& stamp() const { return stamp_; }
  void Release();

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
  ChangeStamp stamp_;
};

}  // namespace tqa::platform
