#pragma once
// The frame maps of recordings kept as one file per preset whose frames are merged by a
// key each frame carries (a frame number, a time): the merge itself, each preset's keys
// read ahead a block at a time, and the map's entries added to its persisted array a
// block at a time. A map of any length is then made at the speed of reading its keys.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tqa/persistedarray.h"

namespace tqa::file::detail {

// Keys read ahead, and map entries gathered, this many at a time.
inline constexpr uint32_t kMergeBlock = 4096;

// One preset's keys ahead of the merge: those of its frames from `next` on, read a block
// at a time.
template <typename Key>
class TKeysAhead {
 public:
  TKeysAhead() = default;
  explicit TKeysAhead(uint32_t next) : first_(next), next_(next) {}

  // The key of frame next(): read ahead, or through read(first, keys), which appends the
  // keys of frames first, first + 1, ... and answers whether the preset's keys may go on
  // past those it gave (false: they end there). False when no key is left.
  template <typename Read>
  bool Head(Key& key, Read&& read) {
    if (next_ - first_ >= keys_.size()) {
      if (ended_) return false;
      first_ = next_;
      keys_.clear();
      ended_ = !read(first_, keys_);
      if (keys_.empty()) return false;
    }
    key = keys_[next_ - first_];
    return true;
  }
  // Frame next() is placed: the preset goes on at the one after it.
  void Take() { ++next_; }
  uint32_t next() const { return next_; }

 private:
  std::vector<Key> keys_;  // of frames first_, first_ + 1, ...
  uint32_t first_ = 0;
  uint32_t next_ = 0;
  bool ended_ = false;
};

// Places up to `wanted` frames of presets 0 to presets - 1 (at most 8), merged by key:
// each step places the preset whose next frame has the lowest key, the lower preset on
// equal keys. head(p, key) answers whether preset p has a next frame, and its key; a
// preset without one has none for the rest of the merge. place(p) places it. Ends early
// when no preset has a next frame; returns how many frames were placed.
template <typename Key, typename Head, typename Place>
uint64_t MergeByKey(uint32_t presets, uint64_t wanted, Head&& head, Place&& place) {
  // The presets still in the merge, in ascending order.
  uint32_t live[8];
  uint32_t count = 0;
  for (uint32_t p = 0; p < presets && p < 8; ++p) live[count++] = p;
  uint64_t placed = 0;
  for (; placed < wanted; ++placed) {
    int chosen = -1;
    Key best{};
    for (uint32_t i = 0; i < count;) {
      const uint32_t p = live[i];
      Key key{};
      if (!head(p, key)) {
        for (uint32_t j = i; j + 1 < count; ++j) live[j] = live[j + 1];
        --count;
        continue;
      }
      if (chosen < 0 || key < best) {
        chosen = static_cast<int>(p);
        best = key;
      }
      ++i;
    }
    if (chosen < 0) break;
    place(static_cast<uint32_t>(chosen));
  }
  return placed;
}

// Entries for the end of a map, added a block at a time: one write a block rather than a
// window move an entry. Once a block cannot be added (the map's file cannot grow), the
// map ends there: that block and every later entry are dropped, so that the map never
// holds an entry its file lost.
template <typename T>
class TMapAppender {
 public:
  explicit TMapAppender(TPersistedArray<T>& map) : map_(map) { block_.reserve(kMergeBlock); }
  TMapAppender(const TMapAppender&) = delete;
  TMapAppender& operator=(const TMapAppender&) = delete;
  ~TMapAppender() { Flush(); }

  // False once the map has ended.
  bool Add(const T& entry) {
    if (failed_) return false;
    block_.push_back(entry);
    return block_.size() < kMergeBlock || Flush();
  }
  bool Flush() {
    if (!failed_ && !block_.empty()) failed_ = !map_.Append(block_.data(), static_cast<uint32_t>(block_.size()));
    block_.clear();
    return !failed_;
  }
  bool failed() const { return failed_; }
  // The map's count with the entries not yet added.
  uint64_t count() const { return uint64_t{map_.GetCount()} + block_.size(); }

 private:
  TPersistedArray<T>& map_;
  std::vector<T> block_;
  bool failed_ = false;
};

// The presets of frames in order, one byte a frame, for a map that takes them later: in
// memory up to kInMemory of them (no window and no scratch file for most recordings),
// beyond that in a persisted array, so that a recording of any length holds at most
// about a window's bytes. A frame that cannot be kept ends the sequence.
class CPresetSequence {
 public:
  static constexpr uint32_t kInMemory = uint32_t{1} << 19;

  void Clear() {
    memory_.clear();
    appender_.reset();
    file_.reset();
    failed_ = false;
  }
  // False once the sequence has ended.
  bool Add(uint8_t preset) {
    if (failed_) return false;
    if (file_ != nullptr) {
      failed_ = !appender_->Add(preset);
      return !failed_;
    }
    memory_.push_back(preset);
    if (memory_.size() < kInMemory) return true;
    file_ = std::make_unique<TPersistedArray<uint8_t>>();
    if (!file_->Append(memory_.data(), static_cast<uint32_t>(memory_.size()))) {
      // The frames held so far stay; no more join them.
      file_.reset();
      failed_ = true;
      return true;
    }
    std::vector<uint8_t>().swap(memory_);
    appender_.emplace(*file_);
    return true;
  }
  // What Add took, ready to be read.
  void Flush() {
    if (appender_ && !appender_->Flush()) failed_ = true;
  }
  bool failed() const { return failed_; }
  uint64_t count() const { return file_ != nullptr ? file_->GetCount() : memory_.size(); }
  uint8_t operator[](uint32_t frame) { return file_ != nullptr ? (*file_)[frame] : memory_[frame]; }

 private:
  std::vector<uint8_t> memory_;
  std::unique_ptr<TPersistedArray<uint8_t>> file_;
  std::optional<TMapAppender<uint8_t>> appender_;
  bool failed_ = false;
};

}  // namespace tqa::file::detail
