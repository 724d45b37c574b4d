#pragma once
// A memory stream that transfers at most a budget of bytes and can hide its size: the
// short reads, failed writes, unknown sizes and refused truncates every reader and writer
// must survive; and a stream that forwards to a memory file the test keeps.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "tqa/ifile.h"
#include "tqa/memfile.h"

namespace tqatest {

class ShortFile : public tqa::CMemFile {
 public:
  explicit ShortFile(int64_t writeBudget_ = std::numeric_limits<int64_t>::max()) : writeBudget(writeBudget_) {}

  int64_t readBudget = std::numeric_limits<int64_t>::max();
  int64_t writeBudget;
  bool hideSize = false;
  // False: the stream cannot be cut back (a failing disk that refuses the truncate too).
  bool truncates = true;

  uint32_t Read(void* data, uint32_t count) override {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, std::max<int64_t>(readBudget, 0)));
    const uint32_t got = CMemFile::Read(data, n);
    readBudget -= got;
    return got;
  }
  uint32_t Write(const void* data, uint32_t count) override {
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, std::max<int64_t>(writeBudget, 0)));
    const uint32_t put = n == 0 ? 0 : CMemFile::Write(data, n);
    writeBudget -= put;
    return put;
  }
  int64_t GetSize() override { return hideSize ? -1 : CMemFile::GetSize(); }
  bool SetSize(int64_t size) override { return (truncates || size >= CMemFile::GetSize()) && CMemFile::SetSize(size); }
};

// A stream that forwards to a memory file the test keeps, so that its bytes outlive an
// owner that destroys the stream.
class CForwardFile : public tqa::IFile {
 public:
  explicit CForwardFile(tqa::CMemFile* target) : t_(target) {}
  uint32_t Write(const void* data, uint32_t count) override { return t_->Write(data, count); }
  uint32_t Read(void* data, uint32_t count) override { return t_->Read(data, count); }
  int64_t GetSize() override { return t_->GetSize(); }
  int64_t GetPosition() override { return t_->GetPosition(); }
  int64_t Seek(int64_t offset, uint32_t origin) override { return t_->Seek(offset, origin); }
  bool SetSize(int64_t size) override { return t_->SetSize(size); }
  void Flush() override {}
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return true; }

 private:
  tqa::CMemFile* t_;
};

}  // namespace tqatest
