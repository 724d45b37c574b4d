#pragma once
// Writes gathered in memory and passed on to another stream in large pieces, for writers
// that emit many small ones (a text document, a piece at a time): one call per block
// rather than one per piece. Anything else the stream is asked first passes on what is
// gathered.

#include <algorithm>
#include <cstdint>
#include <string>

#include "tqa/ifile.h"

namespace tqa::files {

class CWriteBuffer final : public IFile {
 public:
  static constexpr size_t kBlock = 1 << 20;

  // Multi-byte values keep the target's byte order.
  explicit CWriteBuffer(IFile& target) : target_(target) { swapBytes = target.swapBytes; }
  ~CWriteBuffer() override { Pass(); }
  CWriteBuffer(const CWriteBuffer&) = delete;
  CWriteBuffer& operator=(const CWriteBuffer&) = delete;

  // Whether every byte written so far has reached the target.
  bool Pass() {
    if (ok_ && !pending_.empty()) {
      for (size_t done = 0; ok_ && done < pending_.size();) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(pending_.size() - done, 0x40000000u));
        ok_ = target_.Write(pending_.data() + done, n) == n;
        done += n;
      }
    }
    pending_.clear();
    return ok_;
  }

  // After a write that fell short nothing more is taken. A large write goes straight on.
  uint32_t Write(const void* data, uint32_t count) override {
    if (!ok_) return 0;
    if (count >= kBlock) {
      if (!Pass()) return 0;
      const uint32_t n = target_.Write(data, count);
      ok_ = n == count;
      return n;
    }
    pending_.append(static_cast<const char*>(data), count);
    if (pending_.size() >= kBlock && !Pass()) return 0;
    return count;
  }
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override { return Pass() ? target_.Read(data, count) : 0; }
  int64_t GetSize() override { return Pass() ? target_.GetSize() : -1; }
  int64_t GetPosition() override { return Pass() ? target_.GetPosition() : -1; }
  int64_t Seek(int64_t offset, uint32_t origin) override { return Pass() ? target_.Seek(offset, origin) : -1; }
  bool SetSize(int64_t size) override { return Pass() && target_.SetSize(size); }
  void Flush() override {
    if (Pass()) target_.Flush();
  }
  bool Sync() override { return Pass() && target_.Sync(); }
  void Close() override { Pass(); }
  bool canRead() override { return target_.canRead(); }
  bool canWrite() override { return target_.canWrite(); }

 private:
  IFile& target_;
  std::string pending_;
  bool ok_ = true;
};

}  // namespace tqa::files
