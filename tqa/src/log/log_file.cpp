#include <cerrno>

#include "filesystems/filehandle.h"
#include "log/reentry.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"

namespace tqa {

bool CLog::SetFile(IFileSystem* fileSystem, std::wstring path) {
  if (fileSystem == nullptr) return false;
  // Open always (created when missing), write, at the end so that an existing file is
  // appended to, shared for reading and writing with other processes.
  constexpr uint32_t kMode = EOpenMode::OpenAlways | EOpenMode::Write | EOpenMode::AtEnd |
                          EOpenMode::ShareWrite | EOpenMode::ShareRead;
  static_assert(kMode == 865);
  if (logging::Writing(this)) return false;
  // On the native file system the log appends to whatever takes appends: besides a
  // regular file, a pipe or a FIFO (standard error of a host piped into a pager or a
  // journal), a terminal, a device.
  std::unique_ptr<IFile> file = dynamic_cast<CFileSystem*>(fileSystem) != nullptr
                                    ? CFileHandleAccess::OpenStream(path, kMode)
                                    : fileSystem->OpenFile(path, kMode);
  if (!file) return false;
  std::unique_lock lock(mutex_);
  const logging::WritingScope writing(this);
  if (target_ || closed_) {
    lock.unlock();
    file.reset();
    errno = EEXIST;
    return false;
  }
  target_ = std::move(file);
  // Everything written so far goes first, in one write at the end of the file.
  if (pending_.size() != 0) {
    // The buffer never holds more than 1 GiB, so one 32-bit write takes it all.
    static_assert(CMemFile::kMaxSize <= UINT32_MAX);
    target_->Write(pending_.data(), static_cast<uint32_t>(pending_.size()));
  }
  pending_.Destroy();
  filename_ = std::move(path);
  return true;
}

bool CLog::SetFile(std::wstring path) { return SetFile(tqa::fileSystem(), std::move(path)); }

}  // namespace tqa
