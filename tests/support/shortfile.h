#pragma once
// A memory stream that transfers at most a budget of bytes and can hide its size: the
// short reads, failed writes, unknown sizes and refused truncates every reader and writer
// must survive.

#include <algorithm>
#include <cstdint>
#include <limits>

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

}  // namespace tqatest
