// Names and copies beside a file: hidden names, the files made to take a file's place,
// and what such a file needs to know of its target.

#include "platform/beside.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/descriptor.h"
#include "platform/dirs.h"
#include "platform/faults.h"
#include "platform/filesystems.h"
#include "platform/transfers.h"

namespace tqa::platform {

namespace detail {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace detail

namespace {

using detail::FolderOf;
using detail::NameOf;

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
  guard_.Start(PlacingOf(fd), false);
  path_ = name.empty() ? full : name;
  absolute_ = name.empty() ? FullPath(folder) + "/" : FullPath(name);
  tempName_ = name;
  anonymous_ = name.empty();
  kept_.Stop();
  if (!name.empty()) kept_.Start();
  device_ = static_cast<uint64_t>(st.st_dev);
  inode_ = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool NativeFile::CopyFrom(NativeFile& source) {
  if (fd_ < 0 || !write_ || source.fd_ < 0) return false;
  guard_.DropFetched();
  off_t in = 0;
  // The bytes of a file KeptWhole is to check pass through this process, and so do those
  // of guarded writes.
  bool kernelCopy = !kept_.keeping() && !guard_.Guarded();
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
            positional_ && guard_.Guarded() ? guard_.Write(*this, position_, buffer.data(), static_cast<uint32_t>(got), false)
            : positional_ ? Transfer(buffer.data(), static_cast<uint32_t>(got),
                                   [this, at = position_](const unsigned char* p, size_t k) mutable {
                                     const ssize_t r = ::pwrite(fd_, p, k, static_cast<off_t>(at));
                                     if (r > 0) kept_.Keep(at, p, static_cast<size_t>(r));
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
  kept_.Stop();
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
  kept_.Stop();
  path_ = full;
  absolute_ = FullPath(full);
  return true;
}

void NativeFile::Discard() { Close(); }

bool NewFileKeepsOwner(const std::string& path) {
  struct stat file {}, folder {};
  if (path.empty() || HasNul(path) || ::stat(path.c_str(), &file) != 0 ||
      ::stat(FolderOf(AbsolutePath(path)).c_str(), &folder) != 0)
    return false;
  const gid_t made = (folder.st_mode & S_ISGID) != 0 ? folder.st_gid : ::getegid();
  return file.st_uid == ::geteuid() && file.st_gid == made;
}

uint32_t NewFilePermissions() {
  // The kernel reports the umask without changing it; umask(2) can only be read by
  // setting it, which would race with files other threads create meanwhile.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") != 0) continue;
    uint32_t mask = 0;
    for (char c : line.substr(6)) {
      if (c >= '0' && c <= '7') mask = mask * 8 + static_cast<uint32_t>(c - '0');
    }
    return 0666u & ~mask;
  }
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666u & ~static_cast<uint32_t>(mask);
}

bool FilePermissions(const std::string& path, uint32_t& permissions) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  permissions = static_cast<uint32_t>(st.st_mode & 07777);
  return true;
}

uint64_t LinkCount(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  uint64_t names = static_cast<uint64_t>(st.st_nlink);
  if (names < 2) return names;
  // A set of files changed under its journal keeps each file's former bytes under a
  // second name in the recording's folder, the file's own or one above it
  // (".<recording>.tqa-journal-<n>"), meant to keep those bytes when the file is
  // replaced: that name is the kit's, no user's.
  std::string folder = path;
  for (int level = 0; level < 16 && names > 1; ++level) {
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos) break;
    folder = slash == 0 ? "/" : folder.substr(0, slash);
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] != '.' || name.find(".tqa-journal-") == std::string::npos) continue;
        struct stat other {};
        if (::lstat((folder + (folder == "/" ? "" : "/") + name).c_str(), &other) == 0 && other.st_dev == st.st_dev &&
            other.st_ino == st.st_ino && names > 1)
          --names;
      }
      ::closedir(dir);
    }
    if (folder == "/") break;
  }
  return names;
}

std::string RegularFileTarget(const std::string& path) {
  const std::string existing = ResolveExisting(path);
  if (existing.empty()) return {};
  const std::string target = RealPath(existing);
  if (target.empty()) return {};
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return target;
}

}  // namespace tqa::platform
