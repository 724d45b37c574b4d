#pragma once
// A stream that opens and closes gaps by itself, without moving the bytes behind them:
// IFile::Insert and IFile::Remove hand it theirs.

#include <cstdint>

namespace tqa::detail {

class ISplicing {
 public:
  // As IFile::Insert and IFile::Remove.
  virtual bool InsertGap(int64_t position, uint64_t count) = 0;
  virtual bool RemoveRange(int64_t position, uint64_t count) = 0;

 protected:
  ~ISplicing() = default;
};

}  // namespace tqa::detail
