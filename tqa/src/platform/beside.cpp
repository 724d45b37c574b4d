// What a file written beside its target needs to know of that target.

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/dirs.h"
#include "platform/files.h"

namespace tqa::platform {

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
