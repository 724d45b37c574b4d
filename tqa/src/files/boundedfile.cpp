// CBoundedFile: a window of a shared IFile, moved to before every transfer.

#include "tqa/boundedfile.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tqa {

CBoundedFile::CBoundedFile(std::shared_ptr<IFile> inner, int64_t start, int64_t size) {
  Create(std::move(inner), start, size);
}

CBoundedFile::~CBoundedFile() = default;

void CBoundedFile::Create(std::shared_ptr<IFile> inner, int64_t start, int64_t size) {
  // Start and size often come straight from a file's header.
  inner_ = std::move(inner);
  start_ = std::max<int64_t>(start, 0);
  size_ = std::clamp<int64_t>(size, 0, std::numeric_limits<int64_t>::max() - start_);
  end_ = start_ + size_;
  position_ = 0;
}

uint32_t CBoundedFile::Prepare(uint32_t count) {
  if (!inner_) return 0;
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(count, size_ - position_));
  const int64_t target = start_ + position_;
  // An inner file that cannot stand at the window's position would hand over other bytes.
  if (inner_->Seek(target, kBegin) != target) return 0;
  return n;
}

uint32_t CBoundedFile::Write(const void* data, uint32_t count) {
  const uint32_t n = Prepare(count);
  if (n == 0) return 0;
  const uint32_t done = std::min(inner_->Write(data, n), n);
  position_ += done;
  return done;
}

uint32_t CBoundedFile::Read(void* data, uint32_t count) {
  const uint32_t n = Prepare(count);
  if (n == 0) return 0;
  const uint32_t done = std::min(inner_->Read(data, n), n);
  position_ += done;
  return done;
}

int64_t CBoundedFile::Seek(int64_t offset, uint32_t origin) {
  int64_t base;
  switch (origin) {
    case kBegin: base = 0; break;
    case kCurrent: base = position_; break;
    case kEnd: base = size_; break;
    default: return position_;
  }
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : size_;
  position_ = std::clamp<int64_t>(target, 0, size_);
  return position_;
}

void CBoundedFile::Flush() {
  if (inner_) inner_->Flush();
}

bool CBoundedFile::canRead() { return inner_ && inner_->canRead(); }

bool CBoundedFile::canWrite() { return inner_ && inner_->canWrite(); }

}  // namespace tqa
