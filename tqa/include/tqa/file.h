#pragma once
// The byte stream over a file of the operating system.

#include <cstdint>
#include <memory>
#include <string>

#include "tqa/export.h"
#include "tqa/ifile.h"

namespace tqa {

namespace platform {
class NativeFile;
}
struct CFileHandleAccess;

class TQA_API CFile : public IFile {
 public:
  CFile();
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens the file with the open-mode bits (EOpenMode); false when it cannot be opened.
  bool Open(const std::wstring& path, uint32_t mode);
  // A new CFile opened with Open, or null.
  static std::unique_ptr<IFile> Create(const std::wstring& path, uint32_t mode);

  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t GetSize() override;
  int64_t GetPosition() override;
  // Positions beyond the end are allowed; an unknown origin returns 0 without moving.
  int64_t Seek(int64_t offset, uint32_t origin) override;
  // The position is kept, even where it now lies beyond the end.
  bool SetSize(int64_t size) override;
  // Flush writes the file through to the disk, as Sync does; Sync also says whether that
  // worked.
  void Flush() override;
  bool Sync() override;
  // Writes the file's bytes and length through to the disk, not its times (fdatasync):
  // what a reader after a crash needs; false when that fails.
  bool SyncData();
  void Close() override;
  bool canRead() override;
  bool canWrite() override;
  // Opens the same file again with other access; the old handle stays on failure.
  bool Reopen(uint32_t mode) override;

  // The full path given when the file was opened.
  const std::wstring& path() const { return path_; }

 private:
  friend class CFileUpdate;
  friend struct CFileHandleAccess;
  // Open, also taking a FIFO or a pipe where streams is set (CFileHandleAccess::OpenStream).
  bool OpenNative(const std::wstring& path, uint32_t mode, bool streams);
  std::unique_ptr<platform::NativeFile> handle_;
  std::wstring path_;
  bool canRead_ = false;
  bool canWrite_ = false;
};

}  // namespace tqa
