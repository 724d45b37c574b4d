#pragma once
// A new native file written beside the file it is to replace (or to become), which no
// name leads to until it is complete: a failure or a killed process leaves the target
// as it was and nothing else behind.

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "tqa/ifile.h"

namespace tqa::filesystems {

// Whether the name leads (no link followed) to file, a regular file of this process.
bool NameLeadsTo(const std::string& name, const platform::NativeFile& file);

// The line of a replacement by a file written beside its target that said false: placed
// tells whether it took the target's name all the same (only the folder's sync failed).
const char* ReplaceFailure(bool placed);

class CBesideFile final : public IFile {
 public:
  CBesideFile() = default;
  ~CBesideFile() override;
  CBesideFile(const CBesideFile&) = delete;
  CBesideFile& operator=(const CBesideFile&) = delete;

  // An empty file in the folder of target (a native path), with the permission bits of
  // the file target names or, where there is none, those of a new file. A new file that
  // belongs to another (a side file of the regular file belongsTo names) takes instead
  // that file's group and permission bits, and its owner where the process may give it
  // (the superuser); where the group cannot be given, no more of the bits than a new
  // file has: never a mode wider than belongsTo's, nor group rights for another group.
  bool Open(const std::string& target, const std::string& belongsTo = {});
  // Synced and put in the target's place in one rename (or, where nothing has its name,
  // linked under it), then the folder synced; false (target as it was, unless only that
  // last sync failed) on failure.
  bool Replace();
  // The same only where no file has the target's name yet.
  bool Create();
  // Whether the file has taken its target's name: after a Replace that said false, that
  // only the folder's sync failed (the new bytes stand, which a crash may yet undo).
  bool placed() const { return NameLeadsTo(target_, file_); }

  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t GetSize() override;
  int64_t GetPosition() override;
  int64_t Seek(int64_t offset, uint32_t origin) override;
  bool SetSize(int64_t size) override;
  void Flush() override;
  bool Sync() override;
  // Drops the file unless it has taken its target's place.
  void Close() override;
  bool canRead() override { return file_.valid(); }
  bool canWrite() override { return file_.valid(); }

 private:
  platform::NativeFile file_;
  std::string target_;
};

}  // namespace tqa::filesystems
