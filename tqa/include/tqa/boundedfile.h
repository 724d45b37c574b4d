#pragma once
// A window of another IFile shown as a file of its own, from position 0. Windows may
// share one inner file: each keeps its own position and seeks before every transfer.

#include <cstdint>
#include <memory>

#include "tqa/ifile.h"

namespace tqa {

class TQA_API CBoundedFile : public IFile {
 public:
  CBoundedFile() = default;
  // A negative start or size counts as 0; a size that would pass the largest offset is cut.
  CBoundedFile(std::shared_ptr<IFile> inner, int64_t start, int64_t size);
  CBoundedFile(const CBoundedFile&) = default;
  CBoundedFile& operator=(const CBoundedFile&) = default;
  ~CBoundedFile() override;

  void Create(std::shared_ptr<IFile> inner, int64_t start, int64_t size);
  int64_t GetStartPos() const { return start_; }

  uint32_t Write(const void* data, uint32_t count) override;
  [[nodiscard]] uint32_t Read(void* data, uint32_t count) override;
  int64_t GetSize() override { return size_; }
  int64_t GetPosition() override { return position_; }
  int64_t Seek(int64_t offset, uint32_t origin) override;
  bool SetSize(int64_t) override { return false; }
  void Flush() override;
  void Close() override {}
  bool canRead() override;
  bool canWrite() override;

 private:
  // The transfer length allowed at the position, after moving the inner file there.
  uint32_t Prepare(uint32_t count);

  std::shared_ptr<IFile> inner_;
  int64_t start_ = 0;
  int64_t end_ = 0;
  int64_t size_ = 0;
  int64_t position_ = 0;
};

}  // namespace tqa
