// The working copy of a file update, gathered over the file and written once.

#include "updates/splicedcopy.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace tqa::detail {
namespace {

// The source read ahead in blocks of this size; transfers of the write-out in pieces of
// this size.
constexpr int64_t kSplicedBlock = int64_t{1} << 20;
constexpr uint32_t kSplicedTransfer = 4u << 20;

}  // namespace

// The copy starts as one piece that points at the whole source, so nothing is read yet. Pieces are
// keyed by their offset in the copy and adjoin without gaps from 0 to size_; each is bytes of its
// own, zeros, or a range of the source starting at from. Edits rearrange pieces until WriteOut,
// after which calls go straight to out_.
CSplicedCopy::CSplicedCopy(std::unique_ptr<platform::NativeFile> source, IFile& out)
    : source_(std::move(source)), out_(out) {
  const int64_t size = source_ != nullptr && source_->valid() ? source_->Size() : -1;
  if (size < 0) return;
  if (size > 0) pieces_.emplace(0, SPiece{size, 0, {}, false});
  size_ = size;
}

CSplicedCopy::~CSplicedCopy() = default;

// True if the copy from at to its end is still the source from from to its end. With a copy of 100
// and a source of 90, at 30 and from 20 leave 70 on both sides; then each piece behind at must map
// to the source with that same shift of 10.
bool CSplicedCopy::KeepsSource(int64_t at, int64_t from) const {
  if (writtenOut_ || size_ < 0 || at < 0 || from < 0 || at > size_) return false;
  const int64_t sourceSize = source_->Size();
  if (sourceSize < 0 || size_ - at != sourceSize - from) return false;
  if (at == size_) return true;
  for (auto it = std::prev(pieces_.upper_bound(at)); it != pieces_.end(); ++it) {
    const SPiece& piece = it->second;
    const int64_t start = std::max(it->first, at);
    if (piece.from < 0 || piece.zeros || !piece.bytes.empty() || piece.from + (start - it->first) != from + (start - at))
      return false;
  }
  return true;
}

// Makes a piece start exactly at the offset, so that callers can erase or move whole pieces. A
// source piece at 0 of length 10, split at 4, becomes length 4 from 0 and length 6 from 4. Map
// iterators held by callers stay valid, and kept_ does not change.
std::map<int64_t, CSplicedCopy::SPiece>::iterator CSplicedCopy::SplitAt(int64_t at) {
  if (at >= size_) return pieces_.end();
  auto it = std::prev(pieces_.upper_bound(at));
  if (it->first == at) return it;
  const int64_t offset = at - it->first;
  SPiece& left = it->second;
  SPiece right{left.length - offset, left.from >= 0 ? left.from + offset : -1, {}, left.zeros};
  if (!left.bytes.empty()) {
    right.bytes = left.bytes.substr(static_cast<size_t>(offset));
    left.bytes.resize(static_cast<size_t>(offset));
  }
  left.length = offset;
  return pieces_.emplace_hint(std::next(it), at, std::move(right));
}

void CSplicedCopy::Shift(std::map<int64_t, SPiece>::iterator from, int64_t shift) {
  std::vector<std::pair<int64_t, SPiece>> moved;
  // All pieces are lifted out before any goes back, so a shifted key cannot collide with one not
  // yet moved. The end hint needs the moved pieces to land behind those that stay.
  for (auto it = from; it != pieces_.end(); it = pieces_.erase(it)) moved.emplace_back(it->first + shift, std::move(it->second));
  for (auto& m : moved) pieces_.emplace_hint(pieces_.end(), m.first, std::move(m.second));
}

void CSplicedCopy::Erase(std::map<int64_t, SPiece>::iterator from, std::map<int64_t, SPiece>::iterator to) {
  for (auto it = from; it != to; it = pieces_.erase(it)) kept_ -= it->second.bytes.size();
}

bool CSplicedCopy::ReadSource(int64_t at, uint8_t* out, uint32_t n) {
  // Large reads skip the cached block, which would only add a copy.
  if (n >= kSplicedBlock) return source_->Seek(at, 1) == at && source_->Read(out, n) == n;
  while (n > 0) {
    const int64_t block = at - at % kSplicedBlock;
    if (blockAt_ != block) {
      // Marked invalid first, so that a failed seek does not leave the old offset on a buffer that
      // no longer fits it.
      blockAt_ = -1;
      block_.resize(static_cast<size_t>(kSplicedBlock));
      if (source_->Seek(block, 1) != block) return false;
      block_.resize(source_->Read(block_.data(), static_cast<uint32_t>(kSplicedBlock)));
      blockAt_ = block;
    }
    const int64_t offset = at - block;
    const auto part = static_cast<uint32_t>(std::min<int64_t>(n, static_cast<int64_t>(block_.size()) - offset));
    if (offset >= static_cast<int64_t>(block_.size())) return false;  // the source is shorter than it was
    std::memcpy(out, block_.data() + offset, part);
    out += part;
    at += part;
    n -= part;
  }
  return true;
}

uint32_t CSplicedCopy::Write(const void* data, uint32_t count) {
  if (writtenOut_) return out_.Write(data, count);
  if (count == 0 || pos_ > std::numeric_limits<int64_t>::max() - count) return 0;
  // A write past the end first fills the distance with zeros: at size 10 and position 15, offsets
  // 10 to 15 become a zeros piece.
  if (pos_ > size_ && !SetSize(pos_)) return 0;
  if (writtenOut_) return out_.Write(data, count);  // the zeros up to it took the room left
  const int64_t end = pos_ + count;
  auto first = SplitAt(pos_);
  // The overwritten range is cut out at both ends; past the former end SplitAt gives end(), so an
  // append erases nothing.
  Erase(first, SplitAt(end));
  const auto* bytes = static_cast<const char*>(data);
  auto before = pieces_.lower_bound(pos_);
  if (before != pieces_.begin() && !std::prev(before)->second.bytes.empty()) {
    // Written on from the bytes of its own in front: one piece.
    SPiece& p = std::prev(before)->second;
    p.bytes.append(bytes, count);
    p.length += count;
  } else {
    pieces_.emplace_hint(before, pos_, SPiece{count, -1, std::string(bytes, count), false});
  }
  kept_ += count;
  size_ = std::max(size_, end);
  pos_ = end;
  if (TooLarge() && !WriteOut()) return 0;
  return count;
}

uint32_t CSplicedCopy::Read(void* data, uint32_t count) {
  if (writtenOut_) return out_.Read(data, count);
  if (pos_ >= size_ || count == 0) return 0;
  const auto n = static_cast<uint32_t>(std::min<int64_t>(count, size_ - pos_));
  auto* out = static_cast<uint8_t*>(data);
  int64_t at = pos_;
  for (auto it = std::prev(pieces_.upper_bound(at)); at < pos_ + n; ++it) {
    const SPiece& p = it->second;
    const int64_t offset = at - it->first;
    const auto part = static_cast<uint32_t>(std::min<int64_t>(p.length - offset, pos_ + n - at));
    if (!p.bytes.empty()) {
      std::memcpy(out, p.bytes.data() + offset, part);
    } else if (p.zeros) {
      std::memset(out, 0, part);
    } else if (!ReadSource(p.from + offset, out, part)) {
      // pos_ has not moved yet, so a failed read leaves the position where it was.
      return 0;
    }
    out += part;
    at += part;
  }
  pos_ += n;
  return n;
}

int64_t CSplicedCopy::GetSize() { return writtenOut_ ? out_.GetSize() : size_; }

int64_t CSplicedCopy::GetPosition() { return writtenOut_ ? out_.GetPosition() : pos_; }

int64_t CSplicedCopy::Seek(int64_t offset, uint32_t origin) {
  if (writtenOut_) return out_.Seek(offset, origin);
  const int64_t from = origin == kBegin ? 0 : origin == kCurrent ? pos_ : origin == kEnd ? size_ : -1;
  if (from < 0) return pos_;
  int64_t target;
  // An overflowing target is held at the nearest limit. Positions past the end are allowed; the
  // next Write fills up to them.
  if (__builtin_add_overflow(from, offset, &target)) target = offset < 0 ? 0 : std::numeric_limits<int64_t>::max();
  pos_ = std::max<int64_t>(target, 0);
  return pos_;
}

bool CSplicedCopy::SetSize(int64_t size) {
  if (writtenOut_) return out_.SetSize(size);
  if (size < 0) return false;
  if (size < size_) {
    Erase(SplitAt(size), pieces_.end());
  } else if (size > size_) {
    pieces_.emplace_hint(pieces_.end(), size_, SPiece{size - size_, -1, {}, true});
  }
  size_ = size;
  return !TooLarge() || WriteOut();
}

// Before the write-out, true means only that out_ was not asked to sync.
bool CSplicedCopy::Sync() { return !writtenOut_ || out_.Sync(); }

bool CSplicedCopy::InsertGap(int64_t position, uint64_t count) {
  if (writtenOut_) return out_.Insert(position, count);
  if (position >= size_ || count == 0) return true;
  // The gap holds what it held, as where the bytes behind are moved: the former bytes up
  // to the former end, zeros past it.
  const auto shift = static_cast<int64_t>(count);
  // With size 10, position 6 and count 8, held is 4: offsets 6 to 10 are kept, 10 to 14 become
  // zeros, and the old tail moves to 14.
  const int64_t held = std::min(shift, size_ - position);
  auto first = SplitAt(position);
  SplitAt(position + held);
  std::vector<std::pair<int64_t, SPiece>> gap;
  for (auto it = first; it != pieces_.end() && it->first < position + held; ++it) {
    gap.emplace_back(*it);
    // These bytes now exist twice, in the gap and in the shifted tail, so they count twice.
    kept_ += it->second.bytes.size();
  }
  Shift(first, shift);
  for (auto& g : gap) pieces_.emplace(g.first, std::move(g.second));
  if (held < shift) pieces_.emplace(position + held, SPiece{shift - held, -1, {}, true});
  size_ += shift;
  return !TooLarge() || WriteOut();
}

bool CSplicedCopy::RemoveRange(int64_t position, uint64_t count) {
  if (writtenOut_) return out_.Remove(position, count);
  if (position >= size_ || count == 0) return true;
  // The count is compared unsigned and cast only when it is below the remaining length, so a huge
  // one just removes up to the end.
  const int64_t end = count >= static_cast<uint64_t>(size_ - position) ? size_ : position + static_cast<int64_t>(count);
  auto last = SplitAt(end);
  Erase(SplitAt(position), last);
  // With size 10, removing 3 at 4 moves the pieces from 7 on back by 3, into the range just
  // emptied.
  Shift(pieces_.lower_bound(end), position - end);
  size_ -= end - position;
  return !TooLarge() || WriteOut();
}

bool CSplicedCopy::WriteOut() {
  if (writtenOut_) return true;
  if (out_.Seek(0, kBegin) != 0) return false;
  std::vector<uint8_t> buffer;
  const auto put = [&](const uint8_t* bytes, uint32_t n) { return out_.Write(bytes, n) == n; };
  // Map order and gapless pieces let the writes simply follow one another from 0.
  for (const auto& [at, p] : pieces_) {
    for (int64_t done = 0; done < p.length;) {
      const auto part = static_cast<uint32_t>(std::min<int64_t>(p.length - done, kSplicedTransfer));
      bool ok;
      if (!p.bytes.empty()) {
        ok = put(reinterpret_cast<const uint8_t*>(p.bytes.data()) + done, part);
      } else {
        if (buffer.size() < part) buffer.resize(kSplicedTransfer);
        // Cleared for each part, as the buffer may still hold source bytes from an earlier piece.
        if (p.zeros) std::memset(buffer.data(), 0, part);
        ok = (p.zeros || (source_->Seek(p.from + done, 1) == p.from + done && source_->Read(buffer.data(), part) == part)) &&
             put(buffer.data(), part);
      }
      if (!ok) return false;
      done += part;
    }
  }
  // The copy's file was empty: a length set again would be a step that changes nothing,
  // which some file systems refuse.
  if (out_.GetSize() != size_ && !out_.SetSize(size_)) return false;
  // out_ takes over the logical position, so the caller's next Read or Write continues where it
  // was.
  if (out_.Seek(pos_, kBegin) != pos_) return false;
  // State is dropped only after every step succeeded; a failure above keeps the pieces and the
  // source, and a later call starts again from 0.
  pieces_.clear();
  kept_ = 0;
  block_.clear();
  block_.shrink_to_fit();
  source_.reset();
  writtenOut_ = true;
  return true;
}

}  // namespace tqa::detail
