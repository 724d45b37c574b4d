#include "formats/qms/vectorfile.h"

#include <algorithm>
#include <cstring>

uint32_t CVectorFile::Write(const void* data, uint32_t count) {
  if (position_ + int64_t{count} > kLimit) {
    if (position_ >= kLimit) return 0;
    count = static_cast<uint32_t>(kLimit - position_);
  }
  if (count == 0) return 0;
  const auto end = static_cast<size_t>(position_) + count;
  // Growing zero-fills, which also closes a gap left by a seek past the end.
  if (end > buffer_->size()) buffer_->resize(end);
  std::memcpy(buffer_->data() + position_, data, count);
  position_ += count;
  return count;
}

uint32_t CVectorFile::Read(void* data, uint32_t count) {
  const auto size = static_cast<uint64_t>(buffer_->size());
  const auto at = static_cast<uint64_t>(position_);
  if (at >= size) return 0;
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, size - at));
  if (n != 0) std::memcpy(data, buffer_->data() + at, n);
  position_ += n;
  return n;
}

int64_t CVectorFile::Seek(int64_t offset, uint32_t origin) {
  int64_t base = 0;
  switch (origin) {
    case kBegin: base = 0; break;
    case kCurrent: base = position_; break;
    case kEnd: base = GetSize(); break;
    default: offset = 0; base = position_; break;
  }
  // Both terms lie within a few GiB of zero or are clamped first, so the sum cannot wrap.
  const int64_t clampedOffset = std::clamp<int64_t>(offset, -2 * kLimit, 2 * kLimit);
  position_ = std::clamp<int64_t>(base + clampedOffset, 0, kLimit);
  return position_;
}

bool CVectorFile::SetSize(int64_t size) {
  if (static_cast<uint64_t>(size) > static_cast<uint64_t>(kLimit)) return false;
  buffer_->resize(static_cast<size_t>(size));
  return true;
}
