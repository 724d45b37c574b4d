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

#include "platform/files.h"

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

std::string MarkerOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".tqa-writing";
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

struct SMarker {
  std::string host;
  std::string boot;
  long long pid = 0;
  unsigned long long device = 0;
  unsigned long long inode = 0;
};

std::string MarkerText(uint64_t device, uint64_t inode) {
  std::ostringstream text;
  text << "tqa-writing 1\nhost " << HostName() << "\nboot " << BootId() << "\npid " << ::getpid() << "\ndevice "
       << device << "\ninode " << inode << "\n";
  return text.str();
}

// A marker as written above; false for anything else (a link, a folder, a file of other
// text, one larger than a marker can be).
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
  std::istringstream text(std::string(bytes, static_cast<size_t>(n)));
  std::string key, version;
  if (!(text >> key >> version) || key != "tqa-writing" || version != "1") return false;
  while (text >> key) {
    if (key == "host")
      text >> out.host;
    else if (key == "boot")
      text >> out.boot;
    else if (key == "pid")
      text >> out.pid;
    else if (key == "device")
      text >> out.device;
    else if (key == "inode")
      text >> out.inode;
    else
      return false;
  }
  return !out.host.empty() && out.pid > 0;
}

bool WriteMarker(const std::string& marker, const std::string& text) {
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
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

// Whether another object of this process holds the mark of the file.
bool HeldHereByAnother(uint64_t device, uint64_t inode, const NativeFile* own) {
  std::lock_guard<std::mutex> guard(heldMutex);
  for (const SHeld& h : held)
    if (h.device == device && h.inode == inode && h.file != own) return true;
  return false;
}

// What the marker beside path says of the file device and inode name.
bool MarkerSaysWriting(const std::string& path, uint64_t device, uint64_t inode, const NativeFile* own,
                       std::string& who) {
  SMarker m;
  if (!ReadMarker(MarkerOf(path), m) || m.device != device || m.inode != inode) return false;
  if (m.host != HostName()) {
    who = "process " + std::to_string(m.pid) + " on host " + m.host;
    return true;
  }
  if (m.boot != BootId()) return false;  // the machine was started again since
  if (m.pid == static_cast<long long>(::getpid())) {
    if (!HeldHereByAnother(device, inode, own)) return false;
    who = "another object of this process";
    return true;
  }
  if (::kill(static_cast<pid_t>(m.pid), 0) != 0 && errno == ESRCH) return false;
  who = "process " + std::to_string(m.pid);
  return true;
}

}  // namespace

bool MarkBeingWritten(NativeFile& file) {
  if (!file.valid() || HoldsWriterMark(file)) return file.valid();
  SHeld entry{&file, file.device(), file.inode(), std::string(), ::getpid()};
  int error = EINVAL;
  if (!locksUnavailable.load()) {
    struct flock range = MarkRange(F_WRLCK);
    error = ::fcntl(file.descriptor(), F_OFD_SETLK, &range) == 0 ? 0 : errno;
  }
  if (error != 0) {
    if (!NoLocksHere(error)) return false;  // another open file of it holds the mark
    std::string who;
    // Beside the file itself, where an updater looks, whatever link led the writer to it.
    const std::string path = RegularFileTarget(file.fullPath());
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_ino) != entry.inode ||
        static_cast<uint64_t>(st.st_dev) != entry.device ||
        MarkerSaysWriting(path, entry.device, entry.inode, &file, who))
      return false;
    entry.marker = MarkerOf(path);
    if (!WriteMarker(entry.marker, MarkerText(entry.device, entry.inode))) return false;
  }
  std::lock_guard<std::mutex> guard(heldMutex);
  held.push_back(std::move(entry));
  heldCount.fetch_add(1);
  return true;
}

void ReleaseWriterMark(NativeFile& file) {
  if (heldCount.load() == 0) return;
  std::lock_guard<std::mutex> guard(heldMutex);
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->file != &file) continue;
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
    held.erase(it);
    heldCount.fetch_sub(1);
    return;
  }
}

bool HoldsWriterMark(const NativeFile& file) {
  if (heldCount.load() == 0) return false;
  std::lock_guard<std::mutex> guard(heldMutex);
  for (const SHeld& h : held)
    if (h.file == &file) return true;
  return false;
}

bool BeingWritten(const std::string& path, const NativeFile* own, std::string& who) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto device = static_cast<uint64_t>(st.st_dev);
  const auto inode = static_cast<uint64_t>(st.st_ino);
  // The caller's own open file of it asks, so that a writer's own change is not refused
  // by its own mark; any other open file meets the mark.
  const bool ownFile = own != nullptr && own->valid() && own->device() == device && own->inode() == inode;
  int fd = ownFile ? own->descriptor() : ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  bool writing = false;
  if (fd >= 0 && !locksUnavailable.load()) {
    struct flock range = MarkRange(F_WRLCK);
    if (::fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK) {
      writing = true;
      who = "another process or object";
    }
  }
  if (fd >= 0 && !ownFile) ::close(fd);
  return writing || MarkerSaysWriting(path, device, inode, ownFile ? own : nullptr, who);
}

namespace detail {
void SetWriterLocksUnavailable(bool unavailable) { locksUnavailable.store(unavailable); }
}  // namespace detail

}  // namespace tqa::platform
