#pragma once
// A minimal IFile over a byte vector that somebody else owns: the QMS writer lets the
// user-frame-header filters write into memory through it, so that a length can be
// written in front of the bytes. Never grows past 1 GiB, the memory file's own limit.

#include <cstdint>
#include <vector>

#include "tqa/ifile.h"

class CVectorFile final : public tqa::IFile {
 public:
  static constexpr int64_t kLimit = 0x40000000;

  // The vector keeps what it holds; the position starts at 0. The vector must outlive
  // the file.
  explicit CVectorFile(std::vector<uint8_t>& buffer) : buffer_(&buffer) {}

  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t GetSize() override { return static_cast<int64_t>(buffer_->size()); }
  int64_t GetPosition() override { return position_; }
  // Clamped to [0, 1 GiB]; an unknown origin keeps the position.
  int64_t Seek(int64_t offset, uint32_t origin) override;
  // Negative sizes and sizes above 1 GiB are refused; the position is left alone.
  bool SetSize(int64_t size) override;
  void Flush() override {}
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return true; }

 private:
  std::vector<uint8_t>* buffer_;
  int64_t position_ = 0;
};
