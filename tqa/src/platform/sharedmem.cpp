/*
 * Wraps POSIX shared memory objects in a heap record holding the descriptor, the size and at most
 * one view. CreateMapping and OpenMapping make the record, MapView and UnmapView work on its view,
 * and CloseMapping undoes it all and frees the record, so the pointer is dead afterwards. Only the
 * record that created the name removes it.
 */
#include "platform/sharedmem.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tqa::platform {

struct SMapping {
  int fd = -1;
  uint64_t size = 0;
  std::string path;
  bool created = false;
  void* view = nullptr;
};

namespace {

// The object's name: a slash, then the UTF-8 name, which may not hold a slash itself.
bool ObjectName(const std::string& name, std::string& path) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) return false;
  path = "/" + name;
  return true;
}

}  // namespace

ECreateResult CreateMapping(const std::string& name, uint64_t size, SMapping*& mapping) {
  mapping = nullptr;
  std::string path;
  if (size == 0 || !ObjectName(name, path) || size > static_cast<uint64_t>(INT64_MAX)) return ECreateResult::Failed;
  // O_EXCL joins the check for the name and its creation in one step, so of two creators one gets
  // NameTaken.
  const int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? ECreateResult::NameTaken : ECreateResult::Failed;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    // Left behind, the name would make later creations answer NameTaken.
    shm_unlink(path.c_str());
    return ECreateResult::Failed;
  }
  mapping = new SMapping{fd, size, path, true, nullptr};
  return ECreateResult::Created;
}

SMapping* OpenMapping(const std::string& name) {
  std::string path;
  if (!ObjectName(name, path)) return nullptr;
  const int fd = shm_open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st {};
  // A creator sizes its object only after making the name, so an opener in between sees size 0 and
  // gets null.
  if (fstat(fd, &st) != 0 || st.st_size <= 0) {
    close(fd);
    return nullptr;
  }
  return new SMapping{fd, static_cast<uint64_t>(st.st_size), path, false, nullptr};
}

void* MapView(SMapping* mapping) {
  if (mapping == nullptr || mapping->view != nullptr || mapping->size > SIZE_MAX) return nullptr;
  void* p = mmap(nullptr, static_cast<size_t>(mapping->size), PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
  if (p == MAP_FAILED) return nullptr;
  mapping->view = p;
  return p;
}

void UnmapView(SMapping* mapping) {
  if (mapping == nullptr || mapping->view == nullptr) return;
  munmap(mapping->view, static_cast<size_t>(mapping->size));
  mapping->view = nullptr;
}

void CloseMapping(SMapping* mapping) {
  if (mapping == nullptr) return;
  UnmapView(mapping);
  close(mapping->fd);
  // Unlinking takes away only the name; views other processes have mapped stay usable.
  if (mapping->created) shm_unlink(mapping->path.c_str());
  delete mapping;
}

}  // namespace tqa::platform
