#pragma once
// Native files over POSIX descriptors, with the open-mode bits of the file-system
// interface. Paths are UTF-8 with '/' separators; callers convert before they come here.

#include <cstdint>
#include <string>

namespace tqa::platform {

// What an open-mode bit set asks of open(2) and of this layer.
struct OpenPlan {
  bool read = false;            // data may be read
  bool write = false;           // data may be written
  bool mayOpen = true;          // an existing file is opened
  bool mayCreate = false;       // a missing file is created
  bool truncate = false;        // an existing file is emptied
  bool atEnd = false;           // the position starts at the end
  bool readOnlyAttribute = false;  // a created file gets no write permission
  bool deleteOnClose = false;
  bool writeThrough = false;
  int accessFlags = 0;          // O_RDONLY, O_WRONLY, O_RDWR or O_PATH (no data access)
};

// The open-mode table: dispositions (first of OpenAlways, OpenExisting, CreateAlways,
// CreateNew wins; none means existing only), access, attributes and flags. Sharing bits
// have no effect across processes here.
OpenPlan MapOpenMode(uint32_t mode) noexcept;

class NativeFile {
 public:
  NativeFile() = default;
  ~NativeFile() { Close(); }
  NativeFile(const NativeFile&) = delete;
  NativeFile& operator=(const NativeFile&) = delete;

  // Opens path with the mode's plan; false (and nothing open) on failure. Directories,
  // FIFOs and sockets are refused; an existing file without write permission is refused
  // for writing or emptying even to root.
  bool Open(const std::string& path, uint32_t mode);
  // Opens the same file again with other access and flags, keeping this one on failure.
  bool Reopen(uint32_t mode);
  bool valid() const { return fd_ >= 0; }

  // Whole transfers, looping over EINTR and short counts; the bytes moved.
  uint32_t Read(void* data, uint32_t count);
  uint32_t Write(const void* data, uint32_t count);
  // origin 1, 2, 3: from the beginning, the position, the end; -1 on failure.
  int64_t Seek(int64_t offset, uint32_t origin);
  int64_t Size();
  bool Truncate(int64_t size);
  bool Sync();
  void Close();

 private:
  bool OpenWithPlan(const std::string& path, const OpenPlan& plan);

  int fd_ = -1;
  bool read_ = false;
  bool write_ = false;
  std::string path_;            // as opened, for Reopen
  std::string deleteOnClose_;   // unlinked at close when not empty and still this file
  uint64_t device_ = 0;
  uint64_t inode_ = 0;
};

}  // namespace tqa::platform
