// The writer's mark on a recording it is writing: a lock of its open file, or a marker
// beside the file where the file system keeps no locks.

#include "platform/writerlock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/beside.h"
#include "platform/descriptor.h"

namespace tqa::platform {
namespace {

// One byte no file reaches (nor the kit's other locks, which are flocks of whole files),
// with room below the largest offset for the end of the range.
constexpr off_t kMarkByte = static_cast<off_t>(0x7FFFFFFFFFFF0000LL);

std::atomic<bool> locksUnavailable{false};

// The open files of this process that hold a mark: the marker's path where they keep one
// (empty for a lock).
struct SHeld {
  const NativeFile* file;
  uint64_t device;
  uint64_t inode;
  std::string marker;
  pid_t process;  // that made it: a child forked since shares the open file, not the mark
  int64_t floorNs;
};
std::mutex heldMutex;
std::vector<SHeld> held;
std::atomic<int> heldCount{0};

struct flock MarkRange(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kMarkByte;
  range.l_len = 1;
  return range;
}

// The errors of a file system (or a kernel) that keeps no such locks, as against a lock
// another holds.
bool NoLocksHere(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EINVAL || error == ENOSYS;
}

std::string FirstLine(const char* file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

const std::string& BootId() {
  static const std::string id = FirstLine("/proc/sys/kernel/random/boot_id");
  return id;
}

// The process namespace this process sees others in ("pid:[4026531836]"): process numbers
// of another mean nothing here.
const std::string& PidNamespace() {
  static const std::string ns = [] {
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
  }();
  return ns;
}

// When process pid started, in the clock ticks since the boot /proc gives (its stat's
// 22nd field): a number reused by a later process comes with another. Empty when it
// cannot be read.
std::string StartOf(long long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return {};
  // The name in parentheses may hold spaces and parentheses of its own.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  // Fields 3 to 22 follow the name.
  for (int i = 3; i <= 22; ++i)
    if (!(rest >> field)) return {};
  return field;
}

struct SMarker {
  std::string host;
  std::string boot;
  long long pid = 0;
  std::string started;  // empty in markers of earlier versions
  std::string pidns;    // the same
  unsigned long long device = 0;
  unsigned long long inode = 0;
  std::string text;     // as read, and the marker's own inode, for its removal
  uint64_t markerInode = 0;
};

std::string MarkerText(uint64_t device, uint64_t inode) {
  std::ostringstream text;
  text << "tqa-writing 1\nhost " << HostName() << "\nboot " << BootId() << "\npid " << ::getpid();
  if (const std::string started = StartOf(::getpid()); !started.empty()) text << "\nstarted " << started;
  if (!PidNamespace().empty()) text << "\npidns " << PidNamespace();
  text << "\ndevice " << device << "\ninode " << inode << "\n";
  return text.str();
}

// A marker as written above; false for anything else (a link, a folder, a file of other
// text, one larger than a marker can be). Lines of keys it does not know are passed over,
// so that a later version may add some.
bool ReadMarker(const std::string& marker, SMarker& out) {
  const int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  char bytes[1024];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < static_cast<off_t>(sizeof bytes))
    n = ::pread(fd, bytes, sizeof bytes - 1, 0);
  ::close(fd);
  if (n <= 0) return false;
  out.text.assign(bytes, static_cast<size_t>(n));
  out.markerInode = static_cast<uint64_t>(st.st_ino);
  std::istringstream text(out.text);
  std::string line;
  if (!std::getline(text, line) || line != "tqa-writing 1") return false;
  while (std::getline(text, line)) {
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    std::istringstream value(space == std::string::npos ? std::string() : line.substr(space + 1));
    bool ok = true;
    if (key == "host")
      ok = static_cast<bool>(value >> out.host);
    else if (key == "boot")
      ok = static_cast<bool>(value >> out.boot);
    else if (key == "pid")
      ok = static_cast<bool>(value >> out.pid);
    else if (key == "started")
      ok = static_cast<bool>(value >> out.started);
    else if (key == "pidns")
      ok = static_cast<bool>(value >> out.pidns);
    else if (key == "device")
      ok = static_cast<bool>(value >> out.device);
    else if (key == "inode")
      ok = static_cast<bool>(value >> out.inode);
    if (!ok) return false;
  }
  return !out.host.empty() && out.pid > 0;
}

// A new marker in place of whatever was there (a stale one, another file's): made anew,
// never written over, so that a look that found a stale one removes no other.
bool WriteMarker(const std::string& marker, const std::string& text) {
  ::unlink(marker.c_str());
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = ::close(fd) == 0 && done == text.size();
  if (!ok) ::unlink(marker.c_str());
  return ok;
}

// Removes the marker read as m, where it is still that one: the same file holding the
// same text.
bool RemoveMarker(const std::string& marker, const SMarker& m) {
  SMarker now;
  if (!ReadMarker(marker, now) || now.markerInode != m.markerInode || now.text != m.text) return false;
  return ::unlink(marker.c_str()) == 0 || errno == ENOENT;
}

enum class EMarker { None, Stale, Writing };

// What the marker beside path says of the file device and inode name: nothing (none, one
// of another file, or the caller's own), a writer (who), or that its writer is gone (why).
// heldMutex is held by the caller.
EMarker JudgeMarker(const std::string& path, uint64_t device, uint64_t inode, const NativeFile* own, SMarker& m,
                    std::string& who, std::string& why) {
  if (!ReadMarker(WriterMarkerOf(path), m)) return EMarker::None;
  const bool thisFile = m.device == device && m.inode == inode;
  if (m.host != HostName()) {
    if (!thisFile) return EMarker::None;
    who = "process " + std::to_string(m.pid) + " on host " + m.host;
    return EMarker::Writing;
  }
  if (m.boot != BootId()) {
    why = "by a writer of an earlier boot of this machine";
    return EMarker::Stale;
  }
  if (!m.pidns.empty() && !PidNamespace().empty() && m.pidns != PidNamespace()) {
    if (!thisFile) return EMarker::None;
    who = "process " + std::to_string(m.pid) + " of another process namespace of this host";
    return EMarker::Writing;
  }
  const std::string pid = std::to_string(m.pid);
  if (m.pid == static_cast<long long>(::getpid()) && (m.started.empty() || m.started == StartOf(m.pid))) {
    // This process knows its own writers.
    for (const SHeld& h : held) {
      if (h.marker.empty() || h.device != m.device || h.inode != m.inode) continue;
      if (h.file == own || !thisFile) return EMarker::None;
      who = "another object of this process";
      return EMarker::Writing;
    }
    why = "no object of this process (" + pid + ") writes the file";
    return EMarker::Stale;
  }
  if (::kill(static_cast<pid_t>(m.pid), 0) != 0 && errno == ESRCH) {
    why = "process " + pid + " has ended";
    return EMarker::Stale;
  }
  if (!m.started.empty()) {
    const std::string started = StartOf(m.pid);
    if (!started.empty() && started != m.started) {
      why = "process " + pid + " has ended, and its number is another process's now";
      return EMarker::Stale;
    }
  }
  if (!thisFile) return EMarker::None;
  who = "process " + pid;
  return EMarker::Writing;
}

}  // namespace

std::string WriterMarkerOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".tqa-writing";
}

// What the file's own Close and Reopen tell the mark: it goes before the file closes,
// and a reopen for writing marks the file again with the floor it was marked with.
const FileHold kWriterHold{[](NativeFile& file) { ReleaseWriterMark(file); },
                           [](NativeFile& file, int64_t floorNs) { MarkBeingWritten(file, floorNs); }};

bool MarkBeingWritten(NativeFile& file, int64_t floorNs) {
  if (!file.valid() || HoldsWriterMark(file)) return file.valid();
  SHeld entry{&file, file.device(), file.inode(), std::string(), ::getpid(), floorNs};
  int error = EINVAL;
  if (!locksUnavailable.load()) {
    struct flock range = MarkRange(F_WRLCK);
    error = ::fcntl(file.descriptor(), F_OFD_SETLK, &range) == 0 ? 0 : errno;
  }
  std::lock_guard<std::mutex> guard(heldMutex);
  if (error != 0) {
    if (!NoLocksHere(error)) return false;  // another open file of it holds the mark
    // Beside the file itself, where an updater looks, whatever link led the writer to it.
    const std::string path = RegularFileTarget(file.fullPath());
    struct stat st {};
    SMarker m;
    std::string who, why;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_ino) != entry.inode ||
        static_cast<uint64_t>(st.st_dev) != entry.device ||
        JudgeMarker(path, entry.device, entry.inode, &file, m, who, why) == EMarker::Writing)
      return false;
    entry.marker = WriterMarkerOf(path);
    // Made under the lock of the list, so that no look of this process takes it for a
    // stale one of its own before it is listed.
    if (!WriteMarker(entry.marker, MarkerText(entry.device, entry.inode))) return false;
  }
  held.push_back(std::move(entry));
  heldCount.fetch_add(1);
  file.SetHold(&kWriterHold, floorNs);
  return true;
}

void ReleaseWriterMark(NativeFile& file) {
  file.SetHold(nullptr, 0);
  if (heldCount.load() == 0) return;
  int64_t floorNs = kNoFloor;
  {
    std::lock_guard<std::mutex> guard(heldMutex);
    auto it = held.begin();
    while (it != held.end() && it->file != &file) ++it;
    if (it == held.end()) return;
    // Only a marker that still names this process and this file: another writer may
    // have made its own since.
    SMarker m;
    if (!it->marker.empty() && ReadMarker(it->marker, m) && m.pid == static_cast<long long>(::getpid()) &&
        m.device == it->device && m.inode == it->inode && m.host == HostName())
      ::unlink(it->marker.c_str());
    // The lock goes with the descriptor; where this open file stays open (a stream
    // handed back after its recording was finished), it is let go now.
    if (it->marker.empty() && file.valid() && it->process == ::getpid()) {
      struct flock range = MarkRange(F_UNLCK);
      ::fcntl(file.descriptor(), F_OFD_SETLK, &range);
    }
    if (it->process == ::getpid()) floorNs = it->floorNs;
    held.erase(it);
    heldCount.fetch_sub(1);
  }
  // The writer's last write may have left the time the former file had (a recording
  // written within one tick of the clock): it moves on, for objects that read that file.
  // Where it cannot, the stamp still differs wherever the length does.
  if (floorNs != kNoFloor && file.valid()) {
    ChangeStamp now;
    static_cast<void>(file.AdvanceChangeTime(floorNs, now));
  }
}

bool HoldsWriterMark(const NativeFile& file, int64_t* floorNs) {
  if (heldCount.load() == 0) return false;
  std::lock_guard<std::mutex> guard(heldMutex);
  for (const SHeld& h : held)
    if (h.file == &file) {
      if (floorNs != nullptr) *floorNs = h.floorNs;
      return true;
    }
  return false;
}

bool BeingWritten(const std::string& path, const NativeFile* own, SWriterSeen& seen, bool removeStale) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto device = static_cast<uint64_t>(st.st_dev);
  const auto inode = static_cast<uint64_t>(st.st_ino);
  // The caller's own open file of it asks, so that a writer's own change is not refused
  // by its own mark; any other open file meets the mark.
  const bool ownFile = own != nullptr && own->valid() && own->device() == device && own->inode() == inode;
  int fd = ownFile ? own->descriptor() : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  bool locked = false;
  if (fd >= 0 && !locksUnavailable.load()) {
    struct flock range = MarkRange(F_WRLCK);
    locked = ::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
  }
  if (fd >= 0 && !ownFile) ::close(fd);
  SMarker m;
  std::string who, why;
  EMarker verdict;
  {
    std::lock_guard<std::mutex> guard(heldMutex);
    verdict = JudgeMarker(path, device, inode, ownFile ? own : nullptr, m, who, why);
  }
  if (verdict == EMarker::Stale && removeStale && RemoveMarker(WriterMarkerOf(path), m)) seen.removed = why;
  if (locked) {
    seen.who = "another process or object";
    return true;
  }
  if (verdict != EMarker::Writing) return false;
  seen.who = who;
  seen.marker = WriterMarkerOf(path);
  return true;
}

bool BeingWritten(const std::string& path, const NativeFile* own, std::string& who) {
  SWriterSeen seen;
  if (!BeingWritten(path, own, seen, false)) return false;
  who = seen.who;
  return true;
}

namespace detail {
void SetWriterLocksUnavailable(bool unavailable) { locksUnavailable.store(unavailable); }
}  // namespace detail

}  // namespace tqa::platform
