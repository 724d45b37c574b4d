// Native files over POSIX descriptors.

#include "platform/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <linux/magic.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <utility>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dirs.h"
#include "platform/faults.h"
#include "platform/writerlock.h"

namespace tqa::platform {
namespace {

// Open-mode bits (the public EOpenMode values).
constexpr uint32_t kOpenAlways = 0x01, kOpenExisting = 0x02, kCreateNew = 0x04, kCreateAlways = 0x08;
constexpr uint32_t kRead = 0x10, kWrite = 0x20, kAtEnd = 0x40;
constexpr uint32_t kAttributeBits = 0xFFF000, kNormal = 0x1000, kReadOnly = 0x2000;
constexpr uint32_t kDeleteOnClose = 0x100000, kWriteThrough = 0x200000;

// One read(2) or write(2) moves at most this much on Linux.
constexpr size_t kMaxTransfer = 0x40000000;

bool WithoutWritePermission(const struct stat& st) { return IsReadOnly(static_cast<uint32_t>(st.st_mode)); }

ChangeStamp StampOf(const struct stat& st) {
  int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  if (detail::timesPlanned.load(std::memory_order_relaxed)) {
    const int64_t grain = detail::PlannedTimes().granularityNs;
    ns -= ((ns % grain) + grain) % grain;
  }
  return {ns, static_cast<int64_t>(st.st_size)};
}

int64_t ClockNow() {
  struct timespec clock {};
  ::clock_gettime(CLOCK_REALTIME, &clock);
  return int64_t{clock.tv_sec} * 1000000000 + clock.tv_nsec;
}

// futimens(2) of the modification time: a chosen one, the access time given again as it
// was (some FUSE file systems, exFAT's among them, ignore a time set beside an omitted
// one), or, for ns < 0, the present for both, which is all a writer that is not the
// owner may set.
int SetModificationTime(int fd, int64_t ns, const struct timespec& accessed) {
  if (detail::timesPlanned.load(std::memory_order_relaxed)) {
    const TimePlan plan = detail::PlannedTimes();
    if (plan.presentRefused || (ns >= 0 && plan.chosenRefused)) {
      errno = EPERM;
      return -1;
    }
  }
  struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
  if (ns >= 0) times[0] = accessed, times[1] = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  return ::futimens(fd, times);
}

int OpenRetry(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The type of the file system mounted from device, as the process's mount table names it;
// empty when no mount names it.
std::string MountedType(dev_t device) {
  std::ifstream table("/proc/self/mountinfo");
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::string line;
  while (std::getline(table, line)) {
    // "id parent major:minor root mount-point options [optional fields] - type source ..."
    std::istringstream fields(line);
    std::string id, parent, numbers;
    if (!(fields >> id >> parent >> numbers) || numbers != wanted) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    if (rest >> type) return type;
  }
  return {};
}

// The type of the file system on device whose statfs kind is kind, as MountedType gives
// it. A device keeps its file system while it is mounted: the answer is kept, with the
// file system's kind, since a device number freed by an unmount is given to the next
// mount (a loop device, FUSE's numbers), which may be another.
std::string DeviceFileSystemType(dev_t device, int64_t kind) {
  static std::mutex lock;
  static std::map<std::pair<dev_t, int64_t>, std::string> known;
  const std::pair<dev_t, int64_t> key{device, kind};
  std::lock_guard<std::mutex> guard(lock);
  if (const auto it = known.find(key); it != known.end()) return it->second;
  return known.emplace(key, MountedType(device)).first->second;
}

// Where the open file fd lies: on a local file system, or on one in user space (FUSE)
// whose daemon places every transfer at its offset, or on one whose daemon may place a
// transfer by what the descriptor it came through did before rather than by its offset
// (NativeFile guards the transfers of such files). FAT32 through FUSE (fusefat, mounted
// as fuse.fusefat) does so, for reads as for writes; so may any daemon not known to do
// otherwise. A FUSE file system over a block device (fuseblk, as exfat-fuse mounts)
// places every transfer at its offset, whatever descriptor it comes through and whatever
// that did before: reads and writes that jump, writes past the end, truncations either
// way and several descriptors at once land where asked there, so its files are not
// guarded and a jump costs no open.
enum class EPlacing { Local, AtOffset, ByDescriptor };

EPlacing PlacingOf(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0 || static_cast<uint64_t>(fs.f_type) != FUSE_SUPER_MAGIC) return EPlacing::Local;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return EPlacing::ByDescriptor;
  const std::string type = DeviceFileSystemType(st.st_dev, static_cast<int64_t>(fs.f_type));
  return type == "fuseblk" || type.rfind("fuseblk.", 0) == 0 ? EPlacing::AtOffset : EPlacing::ByDescriptor;
}

// How much ReadBehind reads at once: what one read request to a FUSE daemon carries by
// default (32 pages). More comes to several requests, one after the other, and took
// longer on exFAT through FUSE.
constexpr int64_t kFetchBehind = 128 * 1024;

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

int CloseChecked(int& fd) {
  if (fd < 0) return 0;
  const int r = ::close(fd);
  fd = -1;
  // A close interrupted has let the descriptor go all the same; what it flushed is unknown.
  return r;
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
  guarded_ = placing == EPlacing::ByDescriptor;
  inUserSpace_ = placing != EPlacing::Local;
  dsync_ = plan.writeThrough;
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
  int64_t floorNs = kNoFloor;
  const bool marked = HoldsWriterMark(*this, &floorNs);
  Close();
  fd_ = other.fd_;
  other.fd_ = -1;
  read_ = other.read_;
  write_ = other.write_;
  positional_ = other.positional_;
  position_ = other.position_;
  guarded_ = other.guarded_;
  inUserSpace_ = other.inUserSpace_;
  dsync_ = other.dsync_;
  stamped_ = keepStamp;
  device_ = other.device_;
  inode_ = other.inode_;
  deleteOnClose_ = plan.deleteOnClose && keepDeleting.empty() ? AbsolutePath(path_) : keepDeleting;
  other.deleteOnClose_.clear();
  // A writer's open file keeps its mark through a reopen for writing.
  if (marked && write_) MarkBeingWritten(*this, floorNs);
  return true;
}

// Loops over EINTR and short counts until count bytes moved, the end, or an error.
template <typename Byte, typename Call>
uint32_t Transfer(Byte* data, uint32_t count, Call call) {
  uint64_t done = 0;
  while (done < count) {
    size_t chunk = static_cast<size_t>(count - done);
    if (chunk > kMaxTransfer) chunk = kMaxTransfer;
    ssize_t n = call(data + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<uint32_t>(done);
}

namespace {

// n bytes at at through fd, written or read, looping over EINTR and short counts; false
// when fewer move.
bool MoveAllAt(int fd, bool write, unsigned char* bytes, size_t n, int64_t at) {
  for (size_t done = 0; done < n;) {
    const size_t part = std::min(n - done, kMaxTransfer);
    const off_t where = static_cast<off_t>(at) + static_cast<off_t>(done);
    const ssize_t r = write ? ::pwrite(fd, bytes + done, part, where) : ::pread(fd, bytes + done, part, where);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

bool WriteAllAt(int fd, const void* data, size_t n, int64_t at) {
  return MoveAllAt(fd, true, static_cast<unsigned char*>(const_cast<void*>(data)), n, at);
}

bool ReadAllAt(int fd, void* data, size_t n, int64_t at) { return MoveAllAt(fd, false, static_cast<unsigned char*>(data), n, at); }

}  // namespace

uint32_t NativeFile::Read(void* data, uint32_t count) {
  if (fd_ < 0 || !read_ || data == nullptr) return 0;
  // A file KeptWhole is to check is read from what was written to it, never from the file
  // system: bytes it gave back wrong would be written on as meant, and the check, which
  // compares the file with what was written, would find them kept.
  if (keeping_) {
    const int64_t left = keptSize_ - position_;
    const uint32_t n = left <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(count, left));
    if (n > 0 && !KeptRead(position_, data, n)) return 0;
    position_ += n;
    return n;
  }
  if (!positional_)
    return Transfer(static_cast<unsigned char*>(data), count,
                    [this](unsigned char* p, size_t n) { return ::read(fd_, p, n); });
  if (inUserSpace_ && ReadBehind(position_, static_cast<unsigned char*>(data), count)) {
    position_ += count;
    return count;
  }
  if (guarded_) {
    const uint32_t got = ReadGuarded(position_, static_cast<unsigned char*>(data), count);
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
  if (!positional_)
    return Transfer(static_cast<const unsigned char*>(data), count, [this](const unsigned char* p, size_t n) {
      return Fault(kFaultWrite, n) ? ssize_t{-1} : WriteWithoutSigpipe(fd_, p, n);
    });
  const uint32_t done =
      Guarded() ? WriteGuarded(position_, static_cast<const unsigned char*>(data), count, true)
                : Transfer(static_cast<const unsigned char*>(data), count,
                           [this, at = position_](const unsigned char* p, size_t n) mutable {
                             const ssize_t r = Fault(kFaultWrite, n) ? ssize_t{-1} : ::pwrite(fd_, p, n, static_cast<off_t>(at));
                             if (r > 0) Keep(at, p, static_cast<size_t>(r));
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

bool NativeFile::CloseGuarded() {
  CloseChecked(reader_);
  return CloseChecked(writer_) == 0;
}

bool NativeFile::LastByte(int64_t end, unsigned char& out) {
  if (end_ == end && lastKnown_) {
    out = lastByte_;
    return true;
  }
  if (keeping_ && KeptRead(end - 1, &out, 1)) return true;
  // A descriptor of its own, which has moved nothing: its one read is placed as asked.
  const int fd = OpenSelf(O_RDONLY);
  const bool got = fd >= 0 && ReadAllAt(fd, &out, 1, end - 1);
  if (fd >= 0) ::close(fd);
  return got;
}

bool NativeFile::WriterFor(int64_t at) {
  if (writer_ >= 0 && writerAt_ == at) return true;
  // The former writer closes first: it must not write on from a length another gives.
  if (!CloseGuarded()) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  const int64_t end = static_cast<int64_t>(st.st_size);
  if (end != end_) end_ = end, lastKnown_ = false;
  writer_ = OpenSelf((read_ ? O_RDWR : O_WRONLY) | (dsync_ ? O_DSYNC : 0));
  if (writer_ < 0) return false;
  writerAt_ = -1;
  if (at < end || (at == 0 && end == 0)) return true;
  // At or past the end: from the last byte on, through zeros up to at.
  unsigned char last = 0;
  if (end > 0 && !LastByte(end, last)) return false;
  const int64_t from = end > 0 ? end - 1 : 0;
  std::vector<unsigned char> lead(static_cast<size_t>(std::min<int64_t>(at - from, int64_t{1} << 20)), 0);
  if (end > 0) lead[0] = last;
  for (int64_t done = from; done < at;) {
    const auto part = static_cast<size_t>(std::min<int64_t>(at - done, static_cast<int64_t>(lead.size())));
    if (!WriteAllAt(writer_, lead.data(), part, done)) return false;
    if (done == from && end > 0) lead[0] = 0;
    done += static_cast<int64_t>(part);
  }
  writerAt_ = end_ = at;
  lastByte_ = at > end ? 0 : last;
  lastKnown_ = true;
  return true;
}

uint32_t NativeFile::WriteGuarded(int64_t at, const unsigned char* data, uint32_t count, bool faults) {
  if (count == 0) return 0;
  if (!WriterFor(at)) return 0;
  return Transfer(data, count, [this, faults, at](const unsigned char* p, size_t n) mutable {
    const ssize_t r = faults && Fault(kFaultWrite, n) ? ssize_t{-1} : ::pwrite(writer_, p, n, static_cast<off_t>(at));
    if (r <= 0) {
      writerAt_ = -1;  // what it did is unknown: the next write opens anew
      return r;
    }
    Keep(at, p, static_cast<size_t>(r));
    // A reader opened before knows the former length: the next read opens anew.
    CloseChecked(reader_);
    const int64_t stop = at + r;
    // One that ends short of the end leaves the last byte as it was.
    if (end_ >= 0 && stop >= end_) end_ = stop, lastByte_ = p[r - 1], lastKnown_ = true;
    at = writerAt_ = stop;
    return r;
  });
}

// A FUSE daemon is handed each read the page cache misses, a round trip each (and
// fusefat walks the file's clusters from its start for each one that does not go on from
// the last). The kernel reads ahead of reads that go on from the last, but a read that
// goes back is given its own pages alone: a recording walked backwards (a user scrubbing
// back through it) cost a round trip every few small frames, ten times and more the walk
// forwards. A read that goes back, to before the bytes read so last, is made as one read
// of the kFetchBehind bytes that end where it ends (one request to the daemon), whose
// pages the reads behind it then find; where the file is guarded, on a descriptor opened
// anew, which has moved nothing before. Asking the kernel for those pages alone
// (POSIX_FADV_WILLNEED) came to more requests, and waiting for them. False where the read
// is not such a read or could not be made so (the caller then reads as it would have).
bool NativeFile::ReadBehind(int64_t at, unsigned char* data, uint32_t count) {
  const int64_t last = lastReadAt_;
  lastReadAt_ = at;
  const int64_t to = at + count;
  if (last < 0 || at >= last || count == 0 || count >= kFetchBehind) return false;
  if (at >= fetchedFrom_ && to <= fetchedTo_) {
    // Once the reads reach the last bytes asked for, the ones before those are asked for.
    if (at < fetchedFrom_ + kFetchBehind) AskBehind();
    return false;
  }
  const int64_t from = std::max<int64_t>(0, to - kFetchBehind);
  int fd = fd_;
  if (guarded_) {
    CloseChecked(reader_);
    reader_ = OpenSelf(O_RDONLY);
    readerAt_ = -1;
    if (reader_ < 0) return false;
    fd = reader_;
  }
  thread_local std::vector<unsigned char> fetched;
  fetched.resize(static_cast<size_t>(to - from));
  // Short (the read reaches past the end): read as asked.
  if (!ReadAllAt(fd, fetched.data(), fetched.size(), from)) return false;
  std::memcpy(data, fetched.data() + (at - from), count);
  fetchedFrom_ = from;
  fetchedTo_ = to;
  if (guarded_) readerAt_ = to;
  AskBehind();
  return true;
}

// The kFetchBehind bytes before those read or asked for so, asked for without waiting
// (POSIX_FADV_WILLNEED: the kernel sends the request and the daemon answers while the
// reads take what is in), as the kernel reads ahead of reads that go on; only where the
// file is not guarded, whose daemon places every read at its offset.
void NativeFile::AskBehind() {
  if (guarded_ || fetchedFrom_ <= 0) return;
  const int64_t below = std::max<int64_t>(0, fetchedFrom_ - kFetchBehind);
  (void)::posix_fadvise(fd_, static_cast<off_t>(below), static_cast<off_t>(fetchedFrom_ - below), POSIX_FADV_WILLNEED);
  fetchedFrom_ = below;
}

uint32_t NativeFile::ReadGuarded(int64_t at, unsigned char* data, uint32_t count) {
  if (count == 0) return 0;
  if (reader_ < 0 || readerAt_ != at) {
    CloseChecked(reader_);
    reader_ = OpenSelf(O_RDONLY);
    if (reader_ < 0) return 0;
  }
  const uint32_t done = Transfer(data, count, [this, at](unsigned char* p, size_t n) mutable {
    const ssize_t r = ::pread(reader_, p, n, static_cast<off_t>(at));
    if (r > 0) at += r;
    return r;
  });
  readerAt_ = done == count ? at + done : -1;
  return done;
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
  if (keeping_) return keptSize_;
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool NativeFile::Truncate(int64_t size) {
  if (fd_ < 0 || !write_ || size < 0) return false;
  size_t none = 0;
  if (Fault(kFaultTruncate, none)) return false;
  stamped_ = false;
  // Guarded, the descriptor that cuts the file is one that writes nothing after: the
  // writer goes first, and the next write opens one that knows the new length. A file
  // system in user space may refuse to lengthen a file so (FAT32 through FUSE does): the
  // file grows by zeros written at its end instead.
  if (guarded_) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    if (size > static_cast<int64_t>(st.st_size)) {
      if (!WriterFor(size)) return false;
      KeepSize(size);
      return true;
    }
  }
  if (Guarded() && !CloseGuarded()) return false;
  if (PlannedLack(kLackSameSizeCut, absolute_) && Size() == size) {
    errno = EPERM;
    return false;
  }
  int r;
  do {
    r = ::ftruncate(fd_, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  if (r == 0) KeepSize(size);
  end_ = r == 0 ? size : -1;
  lastKnown_ = false;
  return r == 0;
}

bool NativeFile::Sync() {
  size_t none = 0;
  return fd_ >= 0 && write_ && !Fault(kFaultSync, none) && (!Guarded() || CloseGuarded()) && ::fsync(fd_) == 0;
}

bool NativeFile::SyncData() {
  size_t none = 0;
  return fd_ >= 0 && write_ && !Fault(kFaultSync, none) && (!Guarded() || CloseGuarded()) && ::fdatasync(fd_) == 0;
}

bool NativeFile::DropCached(int64_t at, int64_t n) {
  if (fd_ < 0 || at < 0 || n < 0) return false;
  // The kernel drops only the pages the range covers whole: the range goes out to the
  // pages it touches.
  static const int64_t page = std::max<long>(::sysconf(_SC_PAGESIZE), 1);
  const int64_t from = at / page * page;
  const int64_t to = n > std::numeric_limits<int64_t>::max() - at - page ? 0 : (at + n + page - 1) / page * page;
  return ::posix_fadvise(fd_, static_cast<off_t>(from), static_cast<off_t>(to == 0 ? 0 : to - from), POSIX_FADV_DONTNEED) == 0;
}

namespace {

// How far past the clock the kit's own changes may set a file's time. A change that finds
// the file's time in the present tick of a coarse file system steps past it rather than
// wait for the clock; so that no such step lies far ahead (a process that may not choose
// the time could not pass it but by waiting that long), a change waits while its step
// would go further. A time further ahead than this came from elsewhere (a clock that runs
// fast), or the clock went back.
constexpr int64_t kAheadNs = int64_t{2} * 1000000000;
// The least steps past a time that the file systems keep: nanoseconds; exFAT's 10 ms;
// the whole seconds of ext2 and of ext4 with small inodes; FAT's 2 s. The kernel cuts a
// time set to what the file system keeps, so the stamp read back tells which is enough.
constexpr int64_t kSteps[] = {1, 10000000, 1000000000, 2000000000};

}  // namespace

bool NativeFile::AdvanceChangeTime(int64_t floorNs, ChangeStamp& now) {
  struct stat st {};
  if (fd_ < 0 || !write_ || ::fstat(fd_, &st) != 0) return false;
  now = StampOf(st);
  // Later than the time the file has now too, where the time can be chosen: the writes of
  // the change itself set it to the kernel's coarse clock, which a reader may have seen
  // meanwhile.
  const int64_t floor = std::max(floorNs, now.mtimeNs);
  auto restat = [&]() {
    if (::fstat(fd_, &st) != 0) return false;
    now = StampOf(st);
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  auto pause = std::chrono::microseconds(200);
  auto wait = [&]() {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
    return true;
  };
  // A chosen time: the present where it is later, else the least moment past the floor
  // the file system keeps. A floor far ahead of the clock is stepped past at once (the
  // time never goes back under the owner's hand); one near it only as far as kAheadNs
  // past the clock, waiting for the clock otherwise.
  bool chosen = true;
  for (;;) {
    const int64_t clock = ClockNow();
    const bool farAhead = floor > clock + kAheadNs;
    int64_t tried = -1;
    bool tooFar = false;
    for (const int64_t step : kSteps) {
      const int64_t target = std::max(clock, floor + step);
      if (target == tried) continue;
      if (!farAhead && target > clock + kAheadNs) {
        tooFar = true;
        break;
      }
      tried = target;
      if (SetModificationTime(fd_, target, st.st_atim) != 0) {
        if (errno != EPERM && errno != EACCES) return false;
        chosen = false;
        break;
      }
      if (!restat()) return false;
      if (now.mtimeNs > floor) return true;
    }
    if (!chosen) break;
    if (!tooFar || !wait()) return false;
  }
  // Only the present, which any writer may set: a process that is not the file's owner.
  // It must leave a stamp no object read before the lock holds: later than floorNs, so
  // while the clock is within the tick the file system keeps of it (or behind one of the
  // kit's steps ahead), wait for it (at most a tick, 10 ms on exFAT and a second or two on
  // the coarsest, and kAheadNs). A file whose time lies further ahead (a card from a
  // camera whose clock runs fast) cannot be given a later one: the present is earlier,
  // and so differs from every stamp an object may hold of it but the one the file would
  // have again should a change land exactly at that time once the clock reaches it.
  for (;;) {
    if (SetModificationTime(fd_, -1, st.st_atim) != 0 || !restat()) return false;
    if (now.mtimeNs > floorNs || floorNs > ClockNow() + kAheadNs) return true;
    if (!wait()) return false;
  }
}

void NativeFile::Close() {
  if (fd_ < 0) return;
  ReleaseWriterMark(*this);
  CloseGuarded();
  ::close(fd_);
  fd_ = -1;
  read_ = write_ = false;
  positional_ = false;
  position_ = 0;
  freshWrites_ = guarded_ = inUserSpace_ = dsync_ = false;
  writerAt_ = readerAt_ = end_ = lastReadAt_ = -1;
  fetchedFrom_ = fetchedTo_ = 0;
  lastKnown_ = false;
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
  Unkeep();
}

void NativeFile::Keep(int64_t at, const unsigned char* data, size_t n) {
  if (!keeping_ || n == 0) return;
  if (at < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<int64_t>::max() - at)) return LoseKept();
  const int64_t end = at + static_cast<int64_t>(n);
  if (spill_ == nullptr && end > kKeptInMemory && !Spill()) return LoseKept();
  if (spill_ != nullptr) {
    if (!WriteAllAt(spill_->fd_, data, n, at)) return LoseKept();
  } else {
    if (kept_.size() < static_cast<size_t>(end)) kept_.resize(static_cast<size_t>(end));  // a gap reads back as zeros
    std::memcpy(kept_.data() + at, data, n);
  }
  keptSize_ = std::max(keptSize_, end);
}

void NativeFile::KeepSize(int64_t size) {
  if (!keeping_ || size < 0) return;
  if (spill_ == nullptr && size > kKeptInMemory && !Spill()) return LoseKept();
  if (spill_ != nullptr) {
    if (::ftruncate(spill_->fd_, static_cast<off_t>(size)) != 0) return LoseKept();
  } else {
    kept_.resize(static_cast<size_t>(size));
  }
  keptSize_ = size;
}

bool NativeFile::KeptRead(int64_t at, void* out, size_t n) const {
  if (at < 0 || static_cast<uint64_t>(n) > static_cast<uint64_t>(std::max<int64_t>(keptSize_ - at, 0))) return false;
  if (spill_ != nullptr) return ReadAllAt(spill_->fd_, out, n, at);
  if (n > 0) std::memcpy(out, kept_.data() + at, n);
  return true;
}

// The bytes kept so far to a scratch file that holds them from then on.
bool NativeFile::Spill() {
  auto spill = std::make_unique<NativeFile>();
  if (!spill->OpenAnonymousBeside(TempFolder() + "/tqa.tmp", 0600)) return false;
  spill->Unkeep();  // a scratch file is not checked itself
  if (!WriteAllAt(spill->fd_, kept_.data(), kept_.size(), 0)) return false;
  spill_ = std::move(spill);
  std::string().swap(kept_);
  return true;
}

void NativeFile::LoseKept() {
  Unkeep();
  keptLost_ = true;
}

void NativeFile::Unkeep() {
  keeping_ = keptLost_ = false;
  std::string().swap(kept_);
  spill_.reset();
  keptSize_ = 0;
}

bool NativeFile::KeptWhole() {
  if (fd_ < 0) return false;
  if (tempName_.empty()) return true;
  // What this handle says of the length may be what the file system held before a
  // truncation it dropped: the length checked is the one written.
  if (!keeping_ || !CloseGuarded()) return false;
  const int64_t size = keptSize_;
  // Closed, for the file system to take what it holds back until the close, and opened
  // again by its name, which is ours until the rename and must lead to the same file: a
  // descriptor that has moved nothing, whose transfers go where they are asked to.
  const auto openAgain = [&]() {
    const int closed = ::close(fd_);
    fd_ = OpenRetry(tempName_.c_str(), O_RDWR | O_CLOEXEC, 0);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || static_cast<uint64_t>(st.st_dev) != device_ ||
                     static_cast<uint64_t>(st.st_ino) != inode_ || !S_ISREG(st.st_mode))) {
      // Another file has the name: it is left alone.
      ::close(fd_);
      fd_ = -1;
      tempName_.clear();
    }
    if (fd_ < 0) {
      // Nothing open is left: the copy goes as Close would take it.
      if (!tempName_.empty()) ::unlink(tempName_.c_str());
      tempName_.clear();
      deleteOnClose_.clear();
      read_ = write_ = positional_ = anonymous_ = stamped_ = false;
      position_ = 0;
      Unkeep();
      return false;
    }
    return closed == 0;
  };
  std::vector<unsigned char> meant(static_cast<size_t>(std::min<int64_t>(size, int64_t{1} << 20)));
  std::vector<unsigned char> back(meant.size());
  // Where the first read back differs, written once more from its start on a descriptor
  // opened anew; a second difference is the answer.
  for (int round = 0; round < 2; ++round) {
    if (round > 0) {
      if (!openAgain()) return false;
      for (int64_t done = 0; done < size;) {
        const auto part = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(meant.size())));
        if (!KeptRead(done, meant.data(), part) || !WriteAllAt(fd_, meant.data(), part, done)) return false;
        done += static_cast<int64_t>(part);
      }
      // Cut only where it is longer: some file systems refuse a truncation they need not make.
      struct stat st {};
      if (::fstat(fd_, &st) != 0 || (st.st_size > size && ::ftruncate(fd_, static_cast<off_t>(size)) != 0)) return false;
    }
    if (!Sync() || !openAgain()) return false;
    struct stat st {};
    if (!DropCached(0, size) || ::fstat(fd_, &st) != 0) return false;
    if (static_cast<int64_t>(st.st_size) != size) continue;
    bool same = true;
    for (int64_t done = 0; same && done < size;) {
      const auto part = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(meant.size())));
      if (!KeptRead(done, meant.data(), part) || !ReadAllAt(fd_, back.data(), part, done)) return false;
      same = std::memcmp(back.data(), meant.data(), part) == 0;
      done += static_cast<int64_t>(part);
    }
    if (same) return true;
  }
  return false;
}

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr char kTempMark[] = ".tqa-";
constexpr char kTempEnd[] = ".tmp";

// A hidden name beside target that no other file has, for a file about to take its place:
// ".<name>.tqa-<process>-<count>.tmp".
std::string HiddenNameBeside(const std::string& target) {
  static std::atomic<uint32_t> counter{0};
  return FolderOf(target) + "/." + NameOf(target) + kTempMark + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + kTempEnd;
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The process that made name, where name is a hidden name HiddenNameBeside gave for the
// file base or for one of the kit's hidden files beside it (".<base>.tqa-undo", whose
// temporary names begin with "..<base>.tqa-"); 0 for any other name.
pid_t MakerOfTempName(const std::string& name, const std::string& base) {
  const size_t endSize = sizeof kTempEnd - 1, markSize = sizeof kTempMark - 1;
  if (name.size() < 1 + base.size() + markSize + 3 + endSize || name[0] != '.' ||
      name.compare(name.size() - endSize, endSize, kTempEnd) != 0)
    return 0;
  const std::string stem = name.substr(0, name.size() - endSize);
  const size_t mark = stem.rfind(kTempMark);
  if (mark == std::string::npos || mark < 1) return 0;
  const std::string of = stem.substr(1, mark - 1), numbers = stem.substr(mark + markSize);
  const std::string own = "." + base + kTempMark;
  if (of != base && of.compare(0, own.size(), own) != 0) return 0;
  const size_t dash = numbers.find('-');
  if (dash == std::string::npos || !AllDigits(numbers.substr(0, dash)) || !AllDigits(numbers.substr(dash + 1))) return 0;
  const long long pid = std::stoll(numbers.substr(0, dash));
  return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? static_cast<pid_t>(pid) : 0;
}

// Whether errno after link(2) says the file system has no hard links: exFAT refuses them
// (EPERM), FAT and some FUSE file systems have none.
bool NoHardLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK; }

enum class ENamed { Linked, Moved, Failed };

// Gives the file at from the name to as well, never in place of a file that has that name.
// Where the file system has no hard links the file is renamed there instead, still never
// over another: with RENAME_NOREPLACE where the file system takes it, else once no file
// has the name. A file that appeared in that last moment would be replaced; the kit names
// its journals under the update lock of their file, and a new file's name is not one two
// savers take at once.
ENamed NameWithoutReplacing(const std::string& from, const std::string& to) {
  const bool planned = PlannedLack(kLackLinks, FullPath(to));
  if (!planned && ::link(from.c_str(), to.c_str()) == 0) return ENamed::Linked;
  if (!planned && !NoHardLinks(errno)) return ENamed::Failed;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ENamed::Moved;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return ENamed::Failed;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return ENamed::Failed;
  }
  return ::rename(from.c_str(), to.c_str()) == 0 ? ENamed::Moved : ENamed::Failed;
}

// Sets the mode of a file just made. A file system that keeps no modes has none to set:
// FAT refuses fchmod (exFAT takes it and keeps nothing), and the file has the mode the
// mount gives every file. fullPath names the file, or its folder for a nameless one.
bool SetNewFileMode(int fd, mode_t mode, const std::string& fullPath) {
  if (PlannedLack(kLackModes, fullPath)) return true;
  if (::fchmod(fd, mode) == 0) return true;
  return errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM;
}

}  // namespace

bool SyncFolder(const std::string& folder) {
  if (CheckFault(kFaultSync, FullPath(folder) + "/") != 0) return false;
  const int fd = OpenRetry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  ::close(fd);
  return ok;
}

bool SyncFolderOf(const std::string& path) { return SyncFolder(FolderOf(AbsolutePath(path))); }

namespace {

// The file system's magic number (statfs), -1 where it cannot be told.
int64_t FileSystemKind(const std::string& folder) {
  struct statfs fs {};
  return ::statfs(folder.c_str(), &fs) == 0 ? static_cast<int64_t>(fs.f_type) : -1;
}

// The type of the file system that holds path's folder, as the mount table names it;
// empty where it cannot be told.
std::string FolderFileSystemType(const std::string& path) {
  const std::string folder = FolderOf(AbsolutePath(path));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  return DeviceFileSystemType(st.st_dev, FileSystemKind(folder));
}

}  // namespace

bool SyncKeepsNewNames(const std::string& path) {
  const std::string type = FolderFileSystemType(path);
  // ext2's own driver syncs no folder for a new file; ext2 mounted by the ext4 driver
  // would, but the mount table does not tell the two apart.
  return type == "ext4" || type == "ext3" || type == "xfs";
}

bool HasNamelessFiles(const std::string& path) {
  if (PlannedLack(kLackLinks, FullPath(path))) return false;
  const std::string type = FolderFileSystemType(path);
  return type == "ext2" || type == "ext3" || type == "ext4" || type == "xfs" || type == "btrfs" || type == "f2fs" ||
         type == "tmpfs";
}

std::vector<std::string> RemoveStaleCopies(const std::vector<std::string>& targets) {
  // The names looked for, by folder: one look at each.
  std::map<std::string, std::vector<std::string>> wanted;
  for (const std::string& target : targets) {
    const std::string full = AbsolutePath(target);
    if (!full.empty()) wanted[FolderOf(full)].push_back(NameOf(full));
  }
  std::vector<std::string> removed;
  const auto now = std::chrono::system_clock::now();
  for (const auto& [folder, bases] : wanted) {
    // The names alone: only those of the kit's form are looked at closer.
    std::vector<std::string> names;
    if (!ListNames(folder, names)) continue;
    for (const std::string& name : names) {
      pid_t maker = 0;
      for (size_t k = 0; maker == 0 && k < bases.size(); ++k) maker = MakerOfTempName(name, bases[k]);
      if (maker == 0) continue;
      // Where no file has a nameless form (exFAT, FAT), a file being written to take a
      // place has its hidden name from the start, before its maker holds the lock: one whose
      // maker still runs is its, unless it has not been written for an hour (a card written
      // on another machine, whose process numbers mean nothing here).
      const std::string path = folder + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      const bool running = maker == ::getpid() || ::kill(maker, 0) == 0 || errno != ESRCH;
      const auto written = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
      if (running && now - written < std::chrono::hours(1)) continue;
      if (RemoveFile(path)) removed.push_back(path);
    }
  }
  return removed;
}

void RemoveStaleCopies(const std::string& target) { RemoveStaleCopies(std::vector<std::string>{target}); }

bool NativeFile::OpenAnonymousBeside(const std::string& target, uint32_t permissions) {
  Close();
  if (target.empty() || HasNul(target)) return false;
  const std::string full = AbsolutePath(target);
  if (full.empty()) return false;
  const std::string folder = FolderOf(full);
  const mode_t mode = static_cast<mode_t>(permissions & 07777);
  // A file system without hard links has no nameless files either: they are named by link.
  int fd = PlannedLack(kLackLinks, FullPath(folder) + "/") ? (errno = EOPNOTSUPP, -1)
                                                           : OpenRetry(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  std::string name;
  if (fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return false;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      name = HiddenNameBeside(full);
      fd = OpenRetry(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
  }
  // The umask has narrowed the bits given at creation.
  struct stat st {};
  if (!SetNewFileMode(fd, mode, name.empty() ? FullPath(folder) + "/" : FullPath(name)) || ::fstat(fd, &st) != 0) {
    ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
    return false;
  }
  fd_ = fd;
  read_ = write_ = true;
  positional_ = true;
  position_ = 0;
  const EPlacing placing = PlacingOf(fd);
  guarded_ = placing == EPlacing::ByDescriptor;
  inUserSpace_ = placing != EPlacing::Local;
  path_ = name.empty() ? full : name;
  absolute_ = name.empty() ? FullPath(folder) + "/" : FullPath(name);
  tempName_ = name;
  anonymous_ = name.empty();
  Unkeep();
  keeping_ = !name.empty();
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool NativeFile::CopyFrom(NativeFile& source) {
  if (fd_ < 0 || !write_ || source.fd_ < 0) return false;
  off_t in = 0;
  // The bytes of a file KeptWhole is to check pass through this process, and so do those
  // of guarded writes.
  bool kernelCopy = !keeping_ && !Guarded();
  std::vector<unsigned char> buffer;
  for (;;) {
    size_t chunk = 1 << 24;
    if (Fault(kFaultWrite, chunk)) return false;
    ssize_t n = -1;
    if (kernelCopy) {
      off_t out = static_cast<off_t>(position_);
      n = ::copy_file_range(source.fd_, &in, fd_, positional_ ? &out : nullptr, chunk, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernelCopy = false;
        continue;
      }
      if (positional_) position_ = out;
    } else {
      if (buffer.empty()) buffer.resize(1 << 20);
      if (chunk > buffer.size()) chunk = buffer.size();
      n = ::pread(source.fd_, buffer.data(), chunk, in);
      if (n > 0) {
        // This file's own transfer, without another planned fault.
        size_t got = static_cast<size_t>(n);
        const uint32_t put =
            positional_ && Guarded() ? WriteGuarded(position_, buffer.data(), static_cast<uint32_t>(got), false)
            : positional_ ? Transfer(buffer.data(), static_cast<uint32_t>(got),
                                   [this, at = position_](const unsigned char* p, size_t k) mutable {
                                     const ssize_t r = ::pwrite(fd_, p, k, static_cast<off_t>(at));
                                     if (r > 0) Keep(at, p, static_cast<size_t>(r));
                                     if (r > 0) at += r;
                                     return r;
                                   })
                        : Transfer(buffer.data(), static_cast<uint32_t>(got),
                                   [this](const unsigned char* p, size_t k) { return ::write(fd_, p, k); });
        if (positional_) position_ += put;
        if (put != got) return false;
        in += n;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

bool NativeFile::LinkOver(const std::string& target) {
  if (fd_ < 0 || (!anonymous_ && tempName_.empty())) return false;
  const std::string full = AbsolutePath(target);
  if (full.empty() || !Sync()) return false;
  std::string from = tempName_;
  if (anonymous_) {
    from = HiddenNameBeside(full);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (CheckFault(kFaultRename, FullPath(from)) != 0 || ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, from.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return false;
  }
  if (CheckFault(kFaultRename, FullPath(full)) != 0 || ::rename(from.c_str(), full.c_str()) != 0) {
    ::unlink(from.c_str());
    if (!anonymous_) tempName_.clear();
    return false;
  }
  tempName_.clear();
  anonymous_ = false;
  Unkeep();
  path_ = full;
  absolute_ = FullPath(full);
  return SyncFolder(FolderOf(full));
}

bool NativeFile::LinkNew(const std::string& target) {
  if (fd_ < 0 || (!anonymous_ && tempName_.empty())) return false;
  const std::string full = AbsolutePath(target);
  if (full.empty() || !Sync() || !LinkNewName(full)) return false;
  return SyncFolder(FolderOf(full));
}

bool NativeFile::LinkNewName(const std::string& target) {
  if (fd_ < 0 || (!anonymous_ && tempName_.empty())) return false;
  const std::string full = AbsolutePath(target);
  if (full.empty() || CheckFault(kFaultRename, FullPath(full)) != 0) return false;
  // link(2) never replaces: a file that appeared at the name meanwhile is kept.
  if (anonymous_) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, full.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  } else {
    const ENamed named = NameWithoutReplacing(tempName_, full);
    if (named == ENamed::Failed) return false;
    if (named == ENamed::Linked) ::unlink(tempName_.c_str());
  }
  tempName_.clear();
  anonymous_ = false;
  Unkeep();
  path_ = full;
  absolute_ = FullPath(full);
  return true;
}

void NativeFile::Discard() { Close(); }

namespace {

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

bool NewFileKeepsOwner(const std::string& path) {
  struct stat file {}, folder {};
  if (path.empty() || HasNul(path) || ::stat(path.c_str(), &file) != 0 ||
      ::stat(FolderOf(AbsolutePath(path)).c_str(), &folder) != 0)
    return false;
  const gid_t made = (folder.st_mode & S_ISGID) != 0 ? folder.st_gid : ::getegid();
  return file.st_uid == ::geteuid() && file.st_gid == made;
}

bool UpdateLock::Acquire(const std::string& path, int timeoutMs) {
  Release();
  const std::string existing = ResolveExisting(path);
  if (existing.empty()) return false;
  const int fd = OpenRetry(existing.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return false;
    }
    std::this_thread::sleep_for(pause);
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
  device_ = inode_ = 0;
}

}  // namespace tqa::platform
