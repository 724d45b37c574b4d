#pragma once
// An IFile that presents the uncompressed content of another IFile. Reading accepts the
// kit's own container ("TGZF", two zero bytes, int64 uncompressed size, then one zlib
// stream), a plain gzip member without optional header fields, and anything else, which
// passes through unchanged. Writing produces the container form; the size field is
// filled in by Close.
//
// Random access is emulated: a backward seek restarts decompression, a forward seek
// decompresses and discards. Callers read sequentially.

#include <cstdint>
#include <memory>

#include "tqa/ifile.h"

namespace tqa {

class TQA_API CGZFile : public IFile {
 public:
  static constexpr uint32_t kBufferSize = 0x4000;

  // mode: the Read (0x10) or the Write (0x20) open-mode bit. The gzip file takes nothing,
  // and the caller keeps inner, when the mode has both bits or neither, when it writes
  // into a non-empty file or reads an empty one; such a gzip file answers every
  // operation with 0 or false (see took()).
  CGZFile(std::unique_ptr<IFile>&& inner, uint32_t mode);
  CGZFile(const CGZFile&) = delete;
  CGZFile& operator=(const CGZFile&) = delete;
  ~CGZFile() override;

  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t GetSize() override;
  int64_t GetPosition() override;
  int64_t Seek(int64_t offset, uint32_t origin) override;
  bool SetSize(int64_t size) override { (void)size; return false; }
  void Flush() override;
  // The inner file's Sync; false once a write to it has fallen short.
  bool Sync() override;
  // Finish: writing, the end of the stream and the size field go out, then the inner
  // file is closed.
  void Close() override;
  // Close, saying whether every byte written reached the inner file (synced to the disk
  // where it is a native file): false when any write to it or that sync failed (the
  // compressed data are then incomplete).
  bool Finish();
  bool canRead() override;
  bool canWrite() override;

  // Whether the gzip file holds an inner file (false after Close or a refused construction).
  bool took() const { return inner_ != nullptr; }
  bool passThrough() const { return passThrough_; }

 private:
  struct Stream;
  bool FlushBuffer(uint32_t bytes);

  std::unique_ptr<IFile> inner_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::unique_ptr<uint8_t[]> skipBuffer_;
  uint32_t bufferSize_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  uint32_t mode_ = 0;
  std::unique_ptr<Stream> stream_;
  bool passThrough_ = true;
  int64_t dataStart_ = 0;
  // A write to the inner file fell short: the stream takes nothing more.
  bool failed_ = false;
};

}  // namespace tqa
