#pragma once
// An array whose elements live in a temporary file behind a fixed in-memory window (a
// ring buffer of 512 KiB), so that an index of millions of entries costs a fixed amount of
// memory. Touching an element outside the window slides the window, centred on it; the
// element size can change at run time, converting every stored element. Open rebinds the
// array to a named file (a side file of a recording) whose contents become the array and
// which then always holds exactly the count's elements (the persistent, "trim file" mode).
//
// File positions are 64-bit: an array of 2^32 - 1 elements of any size stays addressable.
//
// A persistent array changes its file all at once: element changes, appends and cuts go
// to a working copy of the file (begun by the first write-back that changes a byte),
// which Flush (and Clear, Open and the destructor) makes the file. A failed or short write
// leaves the file as the last successful Flush left it, never part of a change.
//
// Failures stick: the first failed read, write-back, append, conversion or file change is
// logged once, and from then on Flush, Append and Remove answer false and Failed() true,
// so that an owner (the POD table's Save) refuses to pass on contents the array could
// not keep. Elements read after a failure may be stale. Open starts afresh.
//
// Elements are raw bytes: T must be trivially copyable, and where the element size
// exceeds sizeof(T) the bytes beyond it belong to the element as well (a row entry with a
// variable number of cells); an element size that is no multiple of T's alignment needs
// a packed T. An element that was never written has undefined contents.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tqa/export.h"
#include "tqa/ifile.h"

namespace tqa {

class IFileSystem;
class CFileUpdate;

class TQA_API CPersistedArrayBase {
 public:
  static constexpr uint32_t kCacheBytes = 0x80000;
  // Larger elements would make even a one-element window a dangerous allocation.
  static constexpr uint32_t kMaxElementSize = 0x1000000;

  explicit CPersistedArrayBase(uint32_t elementSize);
  virtual ~CPersistedArrayBase();
  CPersistedArrayBase(const CPersistedArrayBase&) = delete;
  CPersistedArrayBase& operator=(const CPersistedArrayBase&) = delete;

  // Writes the window back to the file and, for a persistent array, makes the pending
  // change its file (one replacement of the whole file, or nothing). False, logged, when
  // anything fails, now or before (see Failed); callers that ignore it stay as they were.
  bool Flush();
  // Whether a write-back or a change of the file has failed since the array was bound.
  bool Failed() const { return failed_; }
  // Converts every element to the new size (cut, or zero-filled at the end); returns the
  // old size. A size of 0 or above kMaxElementSize is refused: nothing changes.
  uint32_t SetElementSize(uint32_t size);
  uint32_t GetElementSize() const { return elementSize_; }
  // Removes one element, the later ones moving down; true (also for an index beyond).
  // In a persistent array the file is changed through a copy that replaces it once
  // complete (CFileUpdate), so that a failure or a kill leaves it with the element or
  // without it, never half moved. False, the array as it was, when a write fails.
  bool Remove(uint32_t index);
  // Empties the array; it stays bound to its file (a persistent one is first written back
  // and cut to the old count).
  void Clear();
  // Rebinds the array: to the file at path on fs, opened for reading and writing and
  // created when missing, whose whole elements become the array; or, when fs is null or
  // the path empty, to a new temporary file (count 0). A persistent array's old file is
  // written back and cut to its count first. The array is persistent afterwards. When the
  // named file cannot be opened (read-only, missing folder) the array is bound to a new
  // temporary file, not persistent, and the answer is false.
  bool Open(IFileSystem* fs, const std::wstring& path);
  // Adds count elements of the element size after the last one, straight to the file:
  // filling a large array costs one write per call rather than window moves per element.
  // False (nothing added) when the count would pass UINT32_MAX or the write falls short.
  bool Append(const void* elements, uint32_t count);

  uint32_t GetCount() const { return count_; }
  void SetCount(uint32_t count) { count_ = count; }
  uint32_t GetWindowCount() const { return windowCount_; }
  uint32_t GetWindowFirst() const { return static_cast<uint32_t>(first_); }
  uint32_t GetWindowLast() const { return static_cast<uint32_t>(last_); }
  // Buffer position (in elements) of the window's first element.
  uint32_t GetRingStart() const { return static_cast<uint32_t>(ringStart_); }
  // Every write-back also cuts the file to count elements (never making it larger).
  void SetTrimFile(bool trim) { trimFile_ = trim; }
  bool GetTrimFile() const { return trimFile_; }
  // The backing file's length in bytes (0 without a file).
  int64_t GetFileSize() const;

 protected:
  // The bytes of element index; raises the count past it. Valid until the window moves.
  // Inside the window it costs no call: a walk through the array runs at memory speed.
  uint8_t* At(uint32_t index) {
    if (index < count_ && index >= first_ && index <= last_) return Slot(index);
    return AtMoving(index);
  }

 private:
  uint8_t* Slot(uint64_t index) {
    uint64_t position = index - first_ + ringStart_;  // below twice the window count
    if (position >= windowCount_) position -= windowCount_;
    return Window() + position * elementSize_;
  }
  uint8_t* Window() { return buffer_ ? buffer_.get() : MakeWindow(); }
  uint8_t* MakeWindow();
  uint8_t* AtMoving(uint32_t index);
  void ReadRange(uint64_t from, uint64_t to);
  bool WriteRange(uint64_t from, uint64_t to);
  bool Transfer(uint64_t from, uint64_t to, bool write);
  bool WriteBack();
  bool RemoveFromFile(uint32_t index);
  void ReloadWindow(uint32_t index);
  void MoveTo(uint64_t index);
  bool Resize(bool grow);
  // Persistent arrays: everything back to the file, the file exactly count elements long.
  bool SyncFile();
  bool Persistent() const;
  IFile* Work();
  std::string Name() const;
  bool Fail(const char* what);
  bool Prepare();
  bool Commit();
  bool Holds(int64_t at, const uint8_t* bytes, uint64_t length);
  void SetWindow(uint32_t elementSize);

  uint32_t count_ = 0;
  uint32_t elementSize_;
  std::unique_ptr<IFile> file_;
  // The named file of a persistent array (Open), which Remove changes through a copy.
  IFileSystem* fs_ = nullptr;
  std::wstring path_;
  uint32_t cacheBytes_ = kCacheBytes;
  uint32_t windowCount_ = 0;
  uint32_t windowStep_ = 0;
  // 64 bits wide so that a window near the end of the 32-bit index range cannot wrap.
  uint64_t first_ = 0;
  uint64_t last_ = 0;
  uint64_t ringStart_ = 0;
  // The window's bytes, made zeroed where an element is first touched: an array that is
  // made and given up unused (a recording's object keeps several per table) costs no
  // window. The allocator cannot be trusted to hand out fresh zero pages for it: once a
  // large block was freed, glibc serves blocks of that size from its heap and clears them.
  struct SFree {
    void operator()(uint8_t* bytes) const;
  };
  std::unique_ptr<uint8_t[], SFree> buffer_;
  bool trimFile_ = false;
  bool failed_ = false;
  // The working copy of a persistent file between the first change and the next Flush.
  std::unique_ptr<CFileUpdate> update_;
  std::vector<uint8_t> compare_;
};

template <typename T>
class TPersistedArray : public CPersistedArrayBase {
  static_assert(std::is_trivially_copyable_v<T>, "elements are stored as raw bytes");

 public:
  // Elements in the window of an array of T (as long as its element size stays sizeof(T)).
  static constexpr uint32_t kWindowCount = sizeof(T) >= kCacheBytes ? 1u : kCacheBytes / static_cast<uint32_t>(sizeof(T));

  TPersistedArray() : CPersistedArrayBase(sizeof(T)) {}
  T& operator[](uint32_t index) { return *reinterpret_cast<T*>(At(index)); }
  T& Append() { return (*this)[GetCount()]; }
  using CPersistedArrayBase::Append;
};

}  // namespace tqa
