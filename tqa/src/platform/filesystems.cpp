// What the file room knows of each file system.

#include "platform/filesystems.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <linux/magic.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/beside.h"
#include "platform/dirs.h"
#include "platform/faults.h"

namespace tqa::platform {
namespace {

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

// The file system's magic number (statfs), -1 where it cannot be told.
int64_t FileSystemKind(const std::string& folder) {
  struct statfs fs {};
  return ::statfs(folder.c_str(), &fs) == 0 ? static_cast<int64_t>(fs.f_type) : -1;
}

// The type of the file system that holds path's folder, as the mount table names it;
// empty where it cannot be told.
std::string FolderFileSystemType(const std::string& path) {
  const std::string folder = detail::FolderOf(AbsolutePath(path));
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  return DeviceFileSystemType(st.st_dev, FileSystemKind(folder));
}

}  // namespace

EPlacing PlacingOf(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0 || static_cast<uint64_t>(fs.f_type) != FUSE_SUPER_MAGIC) return EPlacing::Local;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return EPlacing::ByDescriptor;
  const std::string type = DeviceFileSystemType(st.st_dev, static_cast<int64_t>(fs.f_type));
  return type == "fuseblk" || type.rfind("fuseblk.", 0) == 0 ? EPlacing::AtOffset : EPlacing::ByDescriptor;
}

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

}  // namespace tqa::platform
