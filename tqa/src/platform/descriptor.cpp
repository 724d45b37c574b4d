// Native files over POSIX descriptors: the descriptor's own calls.

#include "platform/descriptor.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "platform/dirs.h"
#include "platform/faults.h"
#include "platform/filesystems.h"
#include "platform/transfers.h"

namespace tqa::platform {
namespace {


// Open-mode bits (the public EOpenMode values).
constexpr uint32_t kOpenAlways = 0x01, kOpenExisting = 0x02, kCreateNew = 0x04, kCreateAlways = 0x08;
constexpr uint32_t kRead = 0x10, kWrite = 0x20, kAtEnd = 0x40;
constexpr uint32_t kAttributeBits = 0xFFF000, kNormal = 0x1000, kReadOnly = 0x2000;
constexpr uint32_t kDeleteOnClose = 0x100000, kWriteThrough = 0x200000;

bool WithoutWritePermission(const struct stat& st) { return IsReadOnly(static_cast<uint32_t>(st.st_mode)); }

// write(2) with SIGPIPE held back on this thread: a write into a pipe or FIFO whose
// reader has gone fails with EPIPE instead of ending the process. A SIGPIPE the write
// raised is taken off again; one that was pending before stays for the host.
ssize_t WriteWithoutSigpipe(int fd, const unsigned char* p, size_t n) {
  sigset_t pipe {}, before {}, pending {};
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigemptyset(&pending);
  if (pthread_sigmask(SIG_BLOCK, &pipe, &before) != 0) return ::write(fd, p, n);
  const bool waiting = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  const ssize_t r = ::write(fd, p, n);
  const int error = errno;
  if (r < 0 && error == EPIPE && !waiting) {
    const struct timespec none {};
    while (sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return r;
}

// The descriptor that a name of the process's own descriptors names (/dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N); -1 for any other path.
int OwnDescriptor(const std::string& path) {
  const char* const standard[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd)
    if (path == standard[fd]) return fd;
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
    int fd = 0;
    const char* first = path.data() + prefix.size();
    const char* last = path.data() + path.size();
    const auto [end, error] = std::from_chars(first, last, fd);
    if (error == std::errc() && end == last && fd >= 0) return fd;
  }
  return -1;
}


void FillStatus(const struct stat& st, FileStatus& out) {
  out = FileStatus{};
  if (S_ISREG(st.st_mode))
    out.kind = FileStatus::EKind::Regular;
  else if (S_ISLNK(st.st_mode))
    out.kind = FileStatus::EKind::Link;
  else if (S_ISDIR(st.st_mode))
    out.kind = FileStatus::EKind::Folder;
  else if (S_ISFIFO(st.st_mode))
    out.kind = FileStatus::EKind::Fifo;
  out.device = static_cast<uint64_t>(st.st_dev);
  out.inode = static_cast<uint64_t>(st.st_ino);
  out.owner = static_cast<uint32_t>(st.st_uid);
  out.group = static_cast<uint32_t>(st.st_gid);
  out.permissions = static_cast<uint32_t>(st.st_mode & 07777);
  out.size = static_cast<int64_t>(st.st_size);
  out.stamp = StampOf(st);
}

}  // namespace

OpenPlan MapOpenMode(uint32_t mode) noexcept {
  OpenPlan plan;
  if (mode & kOpenAlways) {
    plan.mayOpen = true, plan.mayCreate = true;
  } else if (mode & kOpenExisting) {
    plan.mayOpen = true;
  } else if (mode & kCreateAlways) {
    plan.mayOpen = true, plan.mayCreate = true, plan.truncate = true;
  } else if (mode & kCreateNew) {
    plan.mayOpen = false, plan.mayCreate = true;
  } else {
    plan.mayOpen = true;
  }
  plan.read = (mode & kRead) != 0;
  plan.write = (mode & kWrite) != 0;
  plan.atEnd = (mode & kAtEnd) != 0;
  plan.readOnlyAttribute = (mode & kAttributeBits) != 0 && (mode & kNormal) == 0 && (mode & kReadOnly) != 0;
  plan.deleteOnClose = (mode & kDeleteOnClose) != 0;
  plan.writeThrough = (mode & kWriteThrough) != 0;
  if (plan.read && plan.write) {
    plan.accessFlags = O_RDWR;
  } else if (plan.write) {
    plan.accessFlags = O_WRONLY;
  } else if (plan.read) {
    plan.accessFlags = O_RDONLY;
  } else {
    plan.accessFlags = O_PATH;
  }
  return plan;
}

bool NativeFile::Open(const std::string& path, uint32_t mode) {
  Close();
  return OpenWithPlan(path, MapOpenMode(mode));
}

bool NativeFile::OpenStream(const std::string& path, uint32_t mode) {
  Close();
  OpenPlan plan = MapOpenMode(mode);
  plan.streams = true;
  return OpenWithPlan(path, plan);
}

bool NativeFile::OpenWithPlan(const std::string& path, const OpenPlan& plan) {
  if (path.empty() || HasNul(path)) {
    errno = ENOENT;
    return false;
  }
  int extra = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (plan.writeThrough ? O_DSYNC : 0);
  int fd = -1;
  bool created = false;
  // A disposition that may create names the file to make: its folder found ignoring case,
  // its own name exactly as given, so that it is never another file whose name differs in
  // case alone. One that only opens takes an existing file by its exact name or its one
  // case-insensitive match.
  const std::string target = plan.mayCreate ? ResolveForCreate(path) : path;
  std::string opened = target;
  // A stream named as one of the process's own descriptors (/dev/stderr) shares that
  // descriptor rather than opening its file anew: the stream's writes then go where the
  // process's own go, in their order (an open anew of a standard error redirected into a
  // file would write over it from its start), and a socket (a service's journal), which
  // no open by name reaches, is taken too.
  const int own = plan.streams ? OwnDescriptor(path) : -1;
  if (own >= 0 && (fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3)) < 0) return false;
  // An existing file first; then, where the disposition allows, a new file. O_EXCL keeps
  // a file that appears in between from being taken for a new one.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    if (plan.mayOpen) {
      std::string existing = plan.mayCreate ? target : ResolveExisting(path);
      if (!existing.empty()) {
        // A file to be emptied must be writable by the descriptor; O_PATH cannot be.
        int access = plan.accessFlags;
        if (plan.truncate && access == O_PATH) access = O_WRONLY;
        if (plan.truncate && access == O_RDONLY) access = O_RDWR;
        fd = OpenRetry(existing.c_str(), access | extra, 0);
        if (fd >= 0) {
          opened = existing;
          break;
        }
        if (errno != ENOENT) return false;
      }
    }
    if (!plan.mayCreate) {
      errno = ENOENT;
      return false;
    }
    int access = plan.accessFlags == O_PATH ? O_RDONLY : plan.accessFlags;
    mode_t permissions = plan.readOnlyAttribute ? 0444 : 0666;
    fd = OpenRetry(target.c_str(), access | O_CREAT | O_EXCL | extra, permissions);
    if (fd >= 0) {
      created = true;
      break;
    }
    if (errno != EEXIST || !plan.mayOpen) return false;
  }
  if (fd < 0) return false;

  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && (S_ISDIR(st.st_mode) || (S_ISSOCK(st.st_mode) && own < 0) || (S_ISFIFO(st.st_mode) && !plan.streams))) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    ok = false;
  }
  if (ok && own >= 0) {
    const int access = ::fcntl(fd, F_GETFL) & O_ACCMODE;
    if ((plan.write && access == O_RDONLY) || (plan.read && access == O_WRONLY)) {
      errno = EBADF;
      ok = false;
    }
  }
  // The read-only attribute holds even for root, who ignores permission bits.
  if (ok && !created && WithoutWritePermission(st) && (plan.write || plan.truncate)) {
    errno = EACCES;
    ok = false;
  }
  // A shared descriptor keeps the flags its owner gave it.
  if (ok && plan.accessFlags != O_PATH && own < 0) {
    int flags = ::fcntl(fd, F_GETFL);
    ok = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  }
  if (ok && plan.truncate && !created && S_ISREG(st.st_mode)) {
    int r;
    do {
      r = ::ftruncate(fd, 0);
    } while (r != 0 && errno == EINTR);
    ok = r == 0;
  }
  if (!ok) {
    const int error = errno;
    ::close(fd);
    if (created) ::unlink(target.c_str());
    errno = error;
    return false;
  }
  fd_ = fd;
  read_ = plan.read;
  write_ = plan.write;
  // A shared descriptor moves its own position, which its owner's writes move too.
  positional_ = S_ISREG(st.st_mode) && own < 0;
  position_ = 0;
  const EPlacing placing = positional_ ? PlacingOf(fd) : EPlacing::Local;
  guard_.Start(placing, plan.writeThrough);
  path_ = opened;
  absolute_ = FullPath(opened);
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  stamp_ = StampOf(st);
  stamped_ = !plan.truncate || created;  // an emptied file's time moved
  if (plan.deleteOnClose) deleteOnClose_ = AbsolutePath(opened);
  if (plan.atEnd && own < 0) Seek(0, 3);
  return true;
}

bool NativeFile::Reopen(uint32_t mode) {
  if (fd_ < 0) return false;
  OpenPlan plan = MapOpenMode(mode);
  plan.mayOpen = true, plan.mayCreate = false, plan.truncate = false, plan.readOnlyAttribute = false;
  NativeFile other;
  // The same file, even when it was renamed or unlinked since.
  std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (!other.OpenWithPlan(self, plan) && !other.OpenWithPlan(path_, plan)) return false;
  std::string keepDeleting = deleteOnClose_;
  deleteOnClose_.clear();
  // The same file: the stamp this handle knew stays, so that a change another process
  // made before the reopen is still seen.
  const bool keepStamp = stamped_ && other.device_ == device_ && other.inode_ == inode_;
  const FileHold* const hold = hold_;
  const int64_t holdValue = holdValue_;
  Close();
  fd_ = other.fd_;
  other.fd_ = -1;
  read_ = other.read_;
  write_ = other.write_;
  positional_ = other.positional_;
  position_ = other.position_;
  guard_.Start(other.guard_.placing(), other.guard_.dsync());
  stamped_ = keepStamp;
  device_ = other.device_;
  inode_ = other.inode_;
  deleteOnClose_ = plan.deleteOnClose && keepDeleting.empty() ? AbsolutePath(path_) : keepDeleting;
  other.deleteOnClose_.clear();
  // A writer's open file keeps its mark through a reopen for writing.
  if (hold != nullptr && write_) hold->renew(*this, holdValue);
  return true;
}

// Loops over EINTR and short counts until count bytes moved, the end, or an error.
uint32_t NativeFile::Read(void* data, uint32_t count) {
  if (fd_ < 0 || !read_ || data == nullptr) return 0;
  // A file KeptWhole is to check is read from what was written to it, never from the file
  // system: bytes it gave back wrong would be written on as meant, and the check, which
  // compares the file with what was written, would find them kept.
  if (kept_.keeping()) {
    const int64_t left = kept_.size() - position_;
    const uint32_t n = left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(count, left));
    if (n > 0 && !kept_.Read(position_, data, n)) return 0;
    position_ += n;
    return n;
  }
  if (!positional_)
    return Transfer(static_cast<unsigned char*>(data), count,
                    [this](unsigned char* p, size_t n) { return ::read(fd_, p, n); });
  if (guard_.inUserSpace() && guard_.Fetch(*this, position_, static_cast<unsigned char*>(data), count)) {
    position_ += count;
    return count;
  }
  if (guard_.byDescriptor()) {
    const uint32_t got = guard_.Read(*this, position_, static_cast<unsigned char*>(data), count);
    position_ += got;
    return got;
  }
  const uint32_t done = Transfer(static_cast<unsigned char*>(data), count, [this, at = position_](unsigned char* p, size_t n) mutable {
    const ssize_t r = ::pread(fd_, p, n, static_cast<off_t>(at));
    if (r > 0) at += r;
    return r;
  });
  position_ += done;
  return done;
}

bool NativeFile::Fault(uint32_t call, size_t& count) {
  const int error = CheckFault(static_cast<FaultCall>(call), absolute_, count);
  if (error != 0) errno = error;
  return error != 0;
}

uint32_t NativeFile::Write(const void* data, uint32_t count) {
  if (fd_ < 0 || !write_ || data == nullptr) return 0;
  if (count > 0) stamped_ = false;
  guard_.DropFetched();
  if (!positional_)
    return Transfer(static_cast<const unsigned char*>(data), count, [this](const unsigned char* p, size_t n) {
      return Fault(kFaultWrite, n) ? ssize_t{-1} : WriteWithoutSigpipe(fd_, p, n);
    });
  const uint32_t done =
      guard_.Guarded() ? guard_.Write(*this, position_, static_cast<const unsigned char*>(data), count, true)
                : Transfer(static_cast<const unsigned char*>(data), count,
                           [this, at = position_](const unsigned char* p, size_t n) mutable {
                             const ssize_t r = Fault(kFaultWrite, n) ? ssize_t{-1} : ::pwrite(fd_, p, n, static_cast<off_t>(at));
                             if (r > 0) kept_.Keep(at, p, static_cast<size_t>(r));
                             if (r > 0) at += r;
                             return r;
                           });
  position_ += done;
  return done;
}

int NativeFile::OpenSelf(int access) const {
  if (fd_ < 0) return -1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  int fd = OpenRetry(self.c_str(), access | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0 && !path_.empty()) fd = OpenRetry(path_.c_str(), access | O_CLOEXEC | O_NOCTTY, 0);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_dev) != device_ ||
                  static_cast<uint64_t>(st.st_ino) != inode_)) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

bool NativeFile::ReadBack(int64_t at, void* data, size_t n) {
  if (fd_ < 0 || at < 0 || (n > 0 && data == nullptr)) return false;
  if (n == 0) return true;
  if (!DropCached(at, static_cast<int64_t>(n))) return false;
  const int fd = OpenSelf(O_RDONLY);
  if (fd < 0) return false;
  const bool got = ReadAllAt(fd, data, n, at);
  ::close(fd);
  return got;
}

int64_t NativeFile::Seek(int64_t offset, uint32_t origin) {
  if (fd_ < 0) return -1;
  int whence = origin == 1 ? SEEK_SET : origin == 2 ? SEEK_CUR : origin == 3 ? SEEK_END : -1;
  if (whence < 0) return -1;
  if (!positional_) {
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
  }
  int64_t base = 0;
  if (whence == SEEK_CUR) base = position_;
  if (whence == SEEK_END && (base = Size()) < 0) return -1;
  // As lseek: no position before the start, none past what off_t holds.
  int64_t to = 0;
  if (__builtin_add_overflow(base, offset, &to) || to < 0) {
    errno = to < 0 ? EINVAL : EOVERFLOW;
    return -1;
  }
  position_ = to;
  return to;
}

int64_t NativeFile::Size() {
  if (kept_.keeping()) return kept_.size();
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool NativeFile::Truncate(int64_t size) {
  if (fd_ < 0 || !write_ || size < 0) return false;
  size_t none = 0;
  if (Fault(kFaultTruncate, none)) return false;
  stamped_ = false;
  guard_.DropFetched();
  // Guarded, the descriptor that cuts the file is one that writes nothing after: the
  // writer goes first, and the next write opens one that knows the new length. A file
  // system in user space may refuse to lengthen a file so (FAT32 through FUSE does): the
  // file grows by zeros written at its end instead.
  if (guard_.byDescriptor()) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    if (size > static_cast<int64_t>(st.st_size)) {
      if (!guard_.WriterFor(*this, size)) return false;
      kept_.KeepSize(size);
      return true;
    }
  }
  if (guard_.Guarded() && !guard_.Close()) return false;
  if (PlannedLack(kLackSameSizeCut, absolute_) && Size() == size) {
    errno = EPERM;
    return false;
  }
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r == 0) kept_.KeepSize(size);
  guard_.Cut(r == 0 ? size : -1);
  return r == 0;
}

bool NativeFile::Sync() {
  size_t none = 0;
  return fd_ >= 0 && write_ && !Fault(kFaultSync, none) && (!guard_.Guarded() || guard_.Close()) && ::fsync(fd_) == 0;
}

bool NativeFile::SyncData() {
  size_t none = 0;
  return fd_ >= 0 && write_ && !Fault(kFaultSync, none) && (!guard_.Guarded() || guard_.Close()) && ::fdatasync(fd_) == 0;
}

bool NativeFile::DropCached(int64_t at, int64_t n) {
  if (fd_ < 0 || at < 0 || n < 0) return false;
  guard_.DropFetched();
  // The kernel drops only the pages the range covers whole: the range goes out to the
  // pages it touches.
  static const int64_t page = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
  const int64_t from = at / page * page;
  const int64_t to = n > std::numeric_limits<int64_t>::max() - at - page ? 0 : (at + n + page - 1) / page * page;
  return ::posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(to == 0 ? 0 : to - from), POSIX_FADV_DONTNEED) == 0;
}

void NativeFile::Close() {
  if (fd_ < 0) return;
  // The hold lets go first: the writer's mark may still move the file's time.
  if (const FileHold* const hold = hold_; hold != nullptr) hold->release(*this);
  hold_ = nullptr;
  guard_.Stop();
  ::close(fd_);
  fd_ = -1;
  read_ = write_ = false;
  positional_ = false;
  position_ = 0;
  // Only the file this handle opened: a file put in its place since is left alone.
  struct stat st {};
  if (!deleteOnClose_.empty() && ::lstat(deleteOnClose_.c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_dev) == device_ && static_cast<uint64_t>(st.st_ino) == inode_)
    ::unlink(deleteOnClose_.c_str());
  deleteOnClose_.clear();
  // A file that was to take another's place and never did leaves nothing behind.
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
  tempName_.clear();
  anonymous_ = false;
  stamped_ = false;
  kept_.Stop();
}

bool StatusOf(const std::string& path, bool followLinks, FileStatus& out) {
  struct stat st {};
  if (path.empty() || HasNul(path) || (followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return false;
  FillStatus(st, out);
  return true;
}

bool NativeFile::Status(FileStatus& out) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  FillStatus(st, out);
  return true;
}

bool NativeFile::SetGroup(uint32_t group) {
  return fd_ >= 0 && ::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0;
}

bool NativeFile::SetOwner(uint32_t owner, uint32_t group, uint32_t permissions) {
  return fd_ >= 0 && ::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 &&
         ::fchmod(fd_, static_cast<mode_t>(permissions & 07777)) == 0;
}

}  // namespace tqa::platform
