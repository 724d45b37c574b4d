// CMemFile: a growable byte buffer, or a view onto memory that belongs to someone else.

#include "tqa/memfile.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace tqa {

namespace {

// Serves reads and writes from one memory block, either owned or borrowed. Seek may place the
// position past the end, up to kMaxSize; Read returns 0 there, while Write, if growing is allowed,
// extends the block through SetSize and zeroes the space between. Release frees the block only
// when it is owned, and leaves length and capacity for its callers to set.
int64_t ClampedTarget(int64_t base, int64_t offset) {
  int64_t target;
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : static_cast<int64_t>(CMemFile::kMaxSize);
  return std::clamp<int64_t>(target, 0, CMemFile::kMaxSize);
}

}  // namespace

CMemFile::CMemFile(const CMemFile& other)
    : IFile(), position_(other.position_), grow_(other.grow_), length_(other.length_) {
  // The copy gets a buffer of its own even when the source only views borrowed memory.
  if (other.capacity_) {
    data_ = new uint8_t[other.capacity_];
    capacity_ = other.capacity_;
    if (length_) std::memcpy(data_, other.data_, length_);
  }
}

CMemFile::CMemFile(CMemFile&& other) noexcept
    : IFile(other),
      position_(other.position_),
      grow_(other.grow_),
      owned_(other.owned_),
      data_(std::exchange(other.data_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

CMemFile& CMemFile::operator=(const CMemFile& other) {
  // Copying into a temporary first means that a failed allocation throws before this object has
  // changed.
  if (this != &other) *this = CMemFile(other);
  return *this;
}

CMemFile& CMemFile::operator=(CMemFile&& other) noexcept {
  if (this != &other) {
    Release();
    IFile::operator=(other);
    position_ = other.position_;
    grow_ = other.grow_;
    owned_ = other.owned_;
    data_ = std::exchange(other.data_, nullptr);
    length_ = std::exchange(other.length_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

CMemFile::~CMemFile() { Release(); }

std::unique_ptr<CMemFile> CMemFile::Create() { return std::make_unique<CMemFile>(); }

void CMemFile::Release() {
  // Owned memory must come from new[], including what Attach is given with owned set.
  if (owned_) delete[] data_;
  data_ = nullptr;
}

void CMemFile::Attach(uint8_t* data, uint64_t size, bool owned) {
  if (data != data_) Release();  // attaching our own buffer again must not free it
  data_ = data;
  // Null data gives an empty stream whatever size says. The position is not reset.
  length_ = capacity_ = data ? size : 0;
  owned_ = owned;
}

uint8_t* CMemFile::Detach() {
  length_ = capacity_ = 0;
  // The caller now holds the pointer and, if the block was owned, must free it with delete[].
  return std::exchange(data_, nullptr);
}

void CMemFile::Destroy() {
  Release();
  length_ = capacity_ = 0;
}

void CMemFile::Reset() {
  // Capacity stays, so later writes reuse the buffer.
  SetSize(0);
  SetPosition(0);
}

bool CMemFile::SetSize(int64_t size) {
  if (size < 0 || static_cast<uint64_t>(size) > kMaxSize) return false;
  const uint64_t wanted = static_cast<uint64_t>(size);
  // Attached memory that is not ours is never grown in place nor freed: growth moves it
  // into a buffer of our own.
  if (wanted > capacity_ || (!owned_ && wanted > length_)) {
    // Doubles from at least 1: capacity 100 with 250 wanted gives 400.
    uint64_t capacity = std::max<uint64_t>(capacity_, 1);
    while (capacity < wanted) capacity *= 2;
    uint8_t* grown = new (std::nothrow) uint8_t[capacity];
    // Nothing has changed yet, so the old content stays usable.
    if (!grown) return false;
    if (length_) std::memcpy(grown, data_, length_);
    Release();
    data_ = grown;
    capacity_ = capacity;
    owned_ = true;
  }
  length_ = wanted;
  return true;
}

uint32_t CMemFile::Write(const void* data, uint32_t count) {
  const uint64_t position = static_cast<uint64_t>(position_);
  if (!grow_) {
    if (position >= length_) return 0;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, length_ - position));
  } else {
    if (position + count > kMaxSize) {
      if (position >= kMaxSize) return 0;
      count = static_cast<uint32_t>(kMaxSize - position);
    }
    if (count != 0 && position + count > length_) {
      const uint64_t oldLength = length_;
      if (!SetSize(static_cast<int64_t>(position + count))) return 0;
      // With length 10, a write of 4 at 15 makes the length 19 and zeroes bytes 10 to 14, which
      // the new buffer leaves unset.
      if (position > oldLength) std::memset(data_ + oldLength, 0, position - oldLength);
    }
  }
  // data_ may be null while the stream is empty, so memcpy is skipped for a zero count.
  if (count) std::memcpy(data_ + position, data, count);
  position_ += count;
  return count;
}

uint32_t CMemFile::Read(void* data, uint32_t count) {
  const uint64_t position = static_cast<uint64_t>(position_);
  if (position >= length_) return 0;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, length_ - position));
  std::memcpy(data, data_ + position, n);
  position_ += n;
  return n;
}

int64_t CMemFile::Seek(int64_t offset, uint32_t origin) {
  switch (origin) {
    case kBegin: position_ = ClampedTarget(0, offset); break;
    case kCurrent: position_ = ClampedTarget(position_, offset); break;
    case kEnd: position_ = ClampedTarget(static_cast<int64_t>(length_), offset); break;
    default: break;
  }
  return position_;
}

}  // namespace tqa
