// The persisted array: a ring-buffer window over a temporary file.

#include "tqa/persistedarray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "updates/wholefile.h"

namespace tqa {

namespace {

// length bytes at at; what lies past the file's end reads as zeros. False when the file
// holds bytes there that it does not give.
bool ReadElementBytesOrZeros(IFile* f, int64_t at, uint8_t* bytes, uint32_t length) {
  const uint32_t got = f->Seek(at, IFile::kBegin) == at ? f->Read(bytes, length) : 0;
  if (got >= length) return true;
  std::memset(bytes + got, 0, length - got);
  return f->GetSize() <= at + static_cast<int64_t>(got);
}

}  // namespace

CPersistedArrayBase::CPersistedArrayBase(uint32_t elementSize)
    : elementSize_(std::clamp<uint32_t>(elementSize, 1, kMaxElementSize)), file_(fileSystem()->CreateTempFile()) {
  SetWindow(elementSize_);
  last_ = first_ + windowCount_ - 1;
  if (!file_) Fail("cannot create");
}

CPersistedArrayBase::~CPersistedArrayBase() {
  // Nobody is left to tell: a write-back that fails here is logged (Fail), and the file
  // keeps what the last Flush gave it.
  SyncFile();
  if (update_) update_->Abort();
  update_.reset();
  count_ = 0;
  if (file_) file_->Close();
}

bool CPersistedArrayBase::Persistent() const { return fs_ != nullptr && !path_.empty(); }

IFile* CPersistedArrayBase::Work() { return update_ ? update_->file() : file_.get(); }

std::string CPersistedArrayBase::Name() const {
  return Persistent() ? fmt::format("\"{}\"", toutf8(path_)) : std::string("its scratch file");
}

// The first failure is logged and sticks: every later write-back, append, removal and
// Flush answers false, and a persistent array's pending change is abandoned, so that its
// file keeps what the last successful Flush gave it. what null: the caller has logged.
bool CPersistedArrayBase::Fail(const char* what) {
  if (update_) update_->Abort();
  update_.reset();
  if (!failed_ && what != nullptr)
    logger()->WriteLine(fmt::format("CPersistedArray: Error: {} {}; the array's changes are not kept.", what, Name()));
  failed_ = true;
  return false;
}

// A persistent array's file changes through a working copy (CFileUpdate), begun by the
// first write-back that changes a byte and made the file by the next Flush: whatever
// fails, or wherever the process dies, the file holds what the last Flush left or all of
// what this one brings. A scratch file is written in place.
bool CPersistedArrayBase::Prepare() {
  if (failed_) return false;
  if (!Persistent() || update_) return true;
  auto update = std::make_unique<CFileUpdate>();
  if (!update->Begin(fs_, path_, file_.get(), true)) return Fail(nullptr);  // Begin logs
  update_ = std::move(update);
  return true;
}

bool CPersistedArrayBase::Commit() {
  if (failed_) return false;
  if (!update_) return true;
  const bool committed = update_->Commit();  // logs what fails
  std::unique_ptr<IFile> reopened = update_->OpenResult(OpenExisting | Read | Write);
  update_.reset();
  if (!committed) return Fail(nullptr);
  // The file the path names now; without it later reads would see the replaced one.
  if (!reopened) return Fail("cannot open again");
  file_ = std::move(reopened);
  return true;
}

// Whether the file already holds these bytes at at: a write-back of a window that was
// only read costs no working copy.
bool CPersistedArrayBase::Holds(int64_t at, const uint8_t* bytes, uint64_t length) {
  constexpr uint32_t kChunk = 0x10000;
  compare_.resize(kChunk);
  if (file_->Seek(at, IFile::kBegin) != at) return false;
  for (uint64_t done = 0; done < length;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, length - done));
    if (file_->Read(compare_.data(), n) != n || std::memcmp(compare_.data(), bytes + done, n) != 0) return false;
    done += n;
  }
  return true;
}

int64_t CPersistedArrayBase::GetFileSize() const {
  if (update_) return update_->file()->GetSize();
  return file_ ? file_->GetSize() : 0;
}

void CPersistedArrayBase::SFree::operator()(uint8_t* bytes) const { std::free(bytes); }

void CPersistedArrayBase::SetWindow(uint32_t elementSize) {
  elementSize_ = elementSize;
  // At least one element, however large, so that the ring arithmetic never divides by 0.
  windowCount_ = std::max<uint32_t>(1, cacheBytes_ / elementSize_);
  windowStep_ = std::max<uint32_t>(1, windowCount_ / 8);
  buffer_.reset();
  ringStart_ = 0;
}

uint8_t* CPersistedArrayBase::MakeWindow() {
  buffer_.reset(static_cast<uint8_t*>(std::calloc(windowCount_, elementSize_)));
  if (!buffer_) throw std::bad_alloc();
  return buffer_.get();
}

// Cuts the file to the count. Only a persistent file's length is part of what it holds:
// a scratch file that cannot be cut keeps bytes beyond the count that nothing reads.
bool CPersistedArrayBase::Resize(bool grow) {
  if (failed_) return false;
  if (!trimFile_ || !file_) return true;
  const int64_t wanted = static_cast<int64_t>(count_) * elementSize_;
  const int64_t size = Work()->GetSize();
  if (wanted == size || (wanted > size && !grow)) return true;
  if (!Prepare()) return false;
  if (!Work()->SetSize(wanted) && Persistent()) return Fail("cannot set the length of");
  return true;
}

bool CPersistedArrayBase::WriteBack() { return WriteRange(first_, last_); }

// Elements from..to (inclusive, all inside the window) to or from the file; a range that
// wraps around the end of the ring goes in two pieces. Writes stop at the count: elements
// beyond it were never given a value and would only grow the file. False when a write
// falls short (a read short of the end reads zeros there; one that fails within the file
// fails the array).
bool CPersistedArrayBase::Transfer(uint64_t from, uint64_t to, bool write) {
  if (write && failed_) return false;
  if (!file_ || from > to) return !write;
  if (write) {
    if (count_ == 0 || from >= count_) return true;
    to = std::min<uint64_t>(to, count_ - 1);
  }
  uint64_t index = from;
  while (index <= to) {
    const uint64_t position = (index - first_ + ringStart_) % windowCount_;
    const uint64_t run = std::min<uint64_t>(to - index + 1, windowCount_ - position);
    const uint64_t length = run * elementSize_;  // at most the window's bytes
    const auto at = static_cast<int64_t>(index * elementSize_);
    index += run;
    if (!write) {
      IFile* in = Work();
      // A window not made yet reads as zeros, as what lies past the file's end does.
      if (!buffer_ && in->GetSize() <= at) continue;
      uint8_t* bytes = Window() + position * elementSize_;
      if (!ReadElementBytesOrZeros(in, at, bytes, static_cast<uint32_t>(length))) Fail("cannot read from");
      continue;
    }
    uint8_t* bytes = Window() + position * elementSize_;
    if (Persistent() && !update_ && Holds(at, bytes, length)) continue;
    if (!Prepare()) return false;
    IFile* out = Work();
    if (out->Seek(at, IFile::kBegin) != at || out->Write(bytes, static_cast<uint32_t>(length)) != length)
      return Fail("cannot write back to");
  }
  return !write || Resize(false);
}

void CPersistedArrayBase::ReadRange(uint64_t from, uint64_t to) { Transfer(from, to, false); }
bool CPersistedArrayBase::WriteRange(uint64_t from, uint64_t to) { return Transfer(from, to, true); }

bool CPersistedArrayBase::Flush() { return WriteBack() && Commit(); }

void CPersistedArrayBase::MoveTo(uint64_t index) {
  const uint64_t half = windowCount_ / 2;
  WriteBack();
  ringStart_ = 0;
  first_ = index < half ? 0 : index - half;
  last_ = first_ + windowCount_ - 1;
  ReadRange(first_, last_);
}

uint8_t* CPersistedArrayBase::AtMoving(uint32_t index) {
  if (index >= count_) count_ = index == UINT32_MAX ? UINT32_MAX : index + 1;
  const uint64_t i = index;
  if (i >= first_ && i <= last_) return Slot(i);
  const uint64_t w = windowCount_;
  const uint64_t half = w / 2;
  if (i < first_) {
    const uint64_t newFirst = i < half ? 0 : i - half;
    const uint64_t newLast = newFirst + w - 1;
    if (newLast >= first_) {
      // Sliding down: the top of the old window leaves, the ring turns back.
      if (newLast < last_) WriteRange(newLast + 1, last_);
      const uint64_t shift = first_ - newFirst;
      ringStart_ = (ringStart_ + w - shift % w) % w;
      const uint64_t oldFirst = first_;
      first_ = newFirst;
      last_ = newLast;
      ReadRange(newFirst, oldFirst - 1);
    } else {
      MoveTo(i);
    }
  } else {
    const uint64_t newFirst = i <= half ? 0 : i + half - w + 1;
    const uint64_t newLast = newFirst + w - 1;
    if (newFirst >= first_ && newFirst <= last_) {
      // Sliding up: the bottom of the old window leaves, the ring turns forward.
      if (newFirst > first_) WriteRange(first_, newFirst - 1);
      ringStart_ = (ringStart_ + (newFirst - first_)) % w;
      const uint64_t oldLast = last_;
      first_ = newFirst;
      last_ = newLast;
      ReadRange(oldLast + 1, newLast);
    } else {
      MoveTo(i);
    }
  }
  return Slot(i);
}

uint32_t CPersistedArrayBase::SetElementSize(uint32_t size) {
  const uint32_t old = elementSize_;
  if (size == 0 || size > kMaxElementSize) return old;
  // The window takes the new size whatever the file gives: callers index it by that size.
  if (WriteBack() && size != old && count_ > 0 && file_ && Prepare()) {
    IFile* f = Work();
    // Whole blocks of elements at a time: growing runs from the top down and shrinking
    // from the bottom up, so that no write lands on elements not yet read.
    const uint32_t perBlock = std::max<uint32_t>(1, cacheBytes_ / std::max(size, old));
    std::vector<uint8_t> in(static_cast<size_t>(perBlock) * old);
    std::vector<uint8_t> out(static_cast<size_t>(perBlock) * size);
    const uint32_t keep = std::min(size, old);
    const uint64_t blocks = (static_cast<uint64_t>(count_) + perBlock - 1) / perBlock;
    for (uint64_t k = 0; k < blocks; ++k) {
      const uint64_t block = size > old ? blocks - 1 - k : k;
      const uint64_t from = block * perBlock;
      const uint64_t n = std::min<uint64_t>(perBlock, count_ - from);
      std::fill(in.begin(), in.end(), uint8_t{0});
      if (!ReadElementBytesOrZeros(f, static_cast<int64_t>(from * old), in.data(), static_cast<uint32_t>(n * old))) {
        Fail("cannot read the elements of");
        break;
      }
      std::fill(out.begin(), out.end(), uint8_t{0});
      for (uint64_t e = 0; e < n; ++e) std::memcpy(out.data() + e * size, in.data() + e * old, keep);
      const auto at = static_cast<int64_t>(from * size);
      const auto bytes = static_cast<uint32_t>(n * size);
      if (f->Seek(at, IFile::kBegin) != at || f->Write(out.data(), bytes) != bytes) {
        Fail("cannot convert the elements of");
        break;
      }
    }
    const int64_t wanted = static_cast<int64_t>(count_) * size;
    if (!failed_ && size < old && f->GetSize() > wanted && !f->SetSize(wanted) && Persistent())
      Fail("cannot set the length of");
  }
  SetWindow(size);
  last_ = first_ + windowCount_ - 1;
  ReadRange(first_, last_);
  return old;
}

bool CPersistedArrayBase::Remove(uint32_t index) {
  if (failed_) return false;
  if (index >= count_) return true;
  const bool inOrBelow = index <= last_;
  // The window goes back first, so that the file holds every element to move; a
  // persistent file takes the changes before it (the removal is an update of its own).
  if (Persistent() ? !Flush() : inOrBelow && !WriteBack()) return false;
  const bool removed = RemoveFromFile(index);
  if (inOrBelow || !removed) ReloadWindow(index);
  return removed;
}

void CPersistedArrayBase::ReloadWindow(uint32_t index) {
  const uint64_t half = windowCount_ / 2;
  ringStart_ = 0;
  first_ = index < half ? 0 : index - half;
  last_ = first_ + windowCount_ - 1;
  ReadRange(first_, last_);
}

// Removes the element from the file and the count; false, the count as the file now
// gives it, when that fails.
bool CPersistedArrayBase::RemoveFromFile(uint32_t index) {
  const int64_t at = static_cast<int64_t>(index) * elementSize_;
  if (!file_ || !trimFile_ || !Persistent()) {
    // A scratch file shifted in place: one that fails half-way holds neither form.
    if (file_ && !file_->Remove(at, elementSize_)) return Fail("cannot move the elements of");
    --count_;
    return true;
  }
  // A persistent array's file is a side file of a recording: it is changed through a
  // copy renamed over it (CFileUpdate), the form that leaves the old file or the new one
  // whatever fails. The copy costs one pass over the file, as the shift in place did.
  CFileUpdate update;
  if (!update.Begin(fs_, path_, file_.get(), true)) return false;
  const bool changed = update.file()->Remove(at, elementSize_);
  if (!changed) {
    update.Abort();
    logger()->WriteLine(fmt::format("CPersistedArray::Remove: cannot move the elements of \"{}\"", toutf8(path_)));
    return false;
  }
  const bool committed = update.Commit();
  // Whatever the commit gave, the file is the one the path names now, and the count is
  // what it holds (a failed sync of the folder after the rename leaves the new file).
  if (std::unique_ptr<IFile> reopened = update.OpenResult(OpenExisting | Read | Write)) file_ = std::move(reopened);
  const int64_t elements = std::max<int64_t>(0, file_->GetSize()) / elementSize_;
  count_ = static_cast<uint32_t>(std::min<int64_t>(elements, UINT32_MAX));
  return committed;
}

bool CPersistedArrayBase::Append(const void* elements, uint32_t count) {
  if (failed_) return false;
  if (count == 0) return true;
  if (!file_ || count > UINT32_MAX - count_) return false;
  const uint64_t bytes = static_cast<uint64_t>(count) * elementSize_;
  if (bytes > UINT32_MAX) return false;
  // The window's slots at and beyond the count hold nothing written: only the part below
  // the count goes back, and the window reads the new elements in afterwards.
  if (!WriteBack() || !Prepare()) return false;
  IFile* f = Work();
  const int64_t position = static_cast<int64_t>(count_) * elementSize_;
  if (f->Seek(position, IFile::kBegin) != position || f->Write(elements, static_cast<uint32_t>(bytes)) != bytes) {
    // Nothing added: what part of the elements arrived goes again. A persistent file that
    // keeps it would hold elements beyond its count.
    if (f->GetSize() > position && !f->SetSize(position) && Persistent()) return Fail("cannot set the length of");
    return false;
  }
  const uint64_t oldCount = count_;
  count_ += count;
  if (last_ >= oldCount && first_ < count_) ReadRange(std::max(first_, oldCount), std::min<uint64_t>(last_, count_ - 1));
  return true;
}

bool CPersistedArrayBase::SyncFile() {
  if (!trimFile_ || !file_) return !failed_;
  return WriteBack() && Resize(true) && Commit();
}

void CPersistedArrayBase::Clear() {
  SyncFile();
  // A one-element window at 0: the next access inside it costs nothing, and one beyond it
  // slides the window up as over any other.
  count_ = 0;
  first_ = 0;
  last_ = 0;
  ringStart_ = 0;
}

bool CPersistedArrayBase::Open(IFileSystem* fs, const std::wstring& path) {
  SyncFile();
  if (update_) update_->Abort();
  update_.reset();
  if (file_) file_->Close();
  file_.reset();
  // A new binding starts without the old one's failure.
  failed_ = false;
  const bool named = fs != nullptr && !path.empty();
  // A file that is there may keep what killed updates of it left (a file made now cannot).
  if (named) file_ = detail::OpenSavedFile(fs, path, OpenExisting | Read | Write, "CPersistedArray::Open");
  if (named && !file_) file_ = fs->OpenFile(path, OpenAlways | Read | Write);
  const bool opened = !named || file_ != nullptr;
  if (!opened) {
    const bool readOnly = fs->FileExists(path) && (fs->GetInfo(path).attributes & IFileSystem::kReadOnly) != 0;
    logger()->WriteLine(fmt::format("CPersistedArray: Error: cannot open {} \"{}\" for reading and writing; the array is kept in a file of its own.",
                                    readOnly ? "the read-only file" : "the file", toutf8(path)));
  }
  fs_ = named && opened ? fs : nullptr;
  path_ = named && opened ? path : std::wstring();
  // An array without a file would fail at its next access: a file that cannot be opened
  // leaves the array on a scratch file of its own.
  if (!file_) file_ = fileSystem()->CreateTempFile();
  first_ = 0;
  last_ = windowCount_ - 1;
  ringStart_ = 0;
  count_ = 0;
  trimFile_ = false;
  if (!file_) return Fail("cannot create");
  if (opened) {
    const int64_t elements = std::max<int64_t>(0, file_->GetSize()) / elementSize_;
    count_ = static_cast<uint32_t>(std::min<int64_t>(elements, UINT32_MAX));
  }
  ReadRange(first_, last_);
  trimFile_ = opened;
  return opened;
}

}  // namespace tqa
