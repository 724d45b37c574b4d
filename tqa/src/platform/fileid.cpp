// File identity over stat(2).

#include "platform/fileid.h"

#include <sys/stat.h>

#include <string>

#include "platform/dirs.h"

namespace tqa::platform {

// Resolves both names, then compares what stat(2) finds there, so two hard links to one inode
// count as the same file.
bool SameFile(const std::string& a, const std::string& b) {
  const std::string ra = ResolveExisting(a);
  const std::string rb = ResolveExisting(b);
  if (ra.empty() || rb.empty()) return false;
  struct stat sa {};
  struct stat sb {};
  if (::stat(ra.c_str(), &sa) != 0 || ::stat(rb.c_str(), &sb) != 0) return false;
  // Inode numbers repeat across devices, so neither field is enough alone.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tqa::platform
