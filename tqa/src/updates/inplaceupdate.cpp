// A change of an existing file written in place under an undo journal of the bytes it
// overwrites.

#include "tqa/inplaceupdate.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "filesystems/filehandle.h"
#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "tqa/file.h"
#include "tqa/fileupdate.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "updates/undojournal.h"
#include "updates/undorecovery.h"

namespace tqa {
namespace {

using detail::ERecovery;
using detail::LogFailure;
using detail::MarkRecovered;
using detail::RecoverLocked;
using detail::JournalOf;

constexpr uint32_t kInPlaceChunk = 1u << 20;
// A change reads the same few headers of the file again and again (to find its records,
// to keep their former bytes, to check the new ones): small reads of the file go through
// pages kept in memory while the change is gathered, the file being the caller's alone.
constexpr int64_t kPage = 4096;
constexpr size_t kPagesKept = 64;
constexpr uint64_t kLargestKeptRead = 4 * kPage;

bool ReadInChunks(IFile& file, int64_t at, uint8_t* data, uint64_t n) {
  if (file.Seek(at, IFile::kBegin) != at) return false;
  for (uint64_t done = 0; done < n;) {
    const auto part = static_cast<uint32_t>(std::min<uint64_t>(n - done, kInPlaceChunk));
    if (file.Read(data + done, part) != part) return false;
    done += part;
  }
  return true;
}

bool WriteAt(IFile& file, int64_t at, const uint8_t* data, uint64_t n) {
  if (file.Seek(at, IFile::kBegin) != at) return false;
  for (uint64_t done = 0; done < n;) {
    const auto part = static_cast<uint32_t>(std::min<uint64_t>(n - done, kInPlaceChunk));
    if (file.Write(data + done, part) != part) return false;
    done += part;
  }
  return true;
}

// The file with the change so far: the changed ranges in memory over the file's bytes.
class COverlay final : public IFile {
 public:
  COverlay(IFile& base, uint64_t room) : base_(base), room_(room) {
    baseSize_ = base.GetSize();
    size_ = cut_ = baseSize_;
  }

  bool valid() const { return baseSize_ >= 0; }
  bool exceeded() const { return exceeded_; }
  uint64_t used() const { return used_; }
  bool changed() const { return !extents_.empty() || size_ != baseSize_; }
  int64_t baseSize() const { return baseSize_; }

  uint32_t Write(const void* data, uint32_t count) override {
    if (count == 0) return 0;
    if (exceeded_ || used_ + count > room_ || pos_ > std::numeric_limits<int64_t>::max() - count) {
      exceeded_ = true;
      return 0;
    }
    used_ += count;
    Put(pos_, static_cast<const uint8_t*>(data), count);
    pos_ += count;
    size_ = std::max(size_, pos_);
    return count;
  }

  uint32_t Read(void* data, uint32_t count) override {
    if (pos_ >= size_ || count == 0) return 0;
    const auto n = static_cast<uint32_t>(std::min<int64_t>(count, size_ - pos_));
    auto* out = static_cast<uint8_t*>(data);
    std::memset(out, 0, n);
    // Bytes the change cut off read as zeros should it grow the file again.
    const int64_t fromBase = std::min<int64_t>(std::min(baseSize_, cut_) - pos_, n);
    if (fromBase > 0 && !ReadBase(pos_, out, static_cast<uint64_t>(fromBase))) return 0;
    const int64_t end = pos_ + n;
    auto it = extents_.upper_bound(pos_);
    if (it != extents_.begin()) --it;
    for (; it != extents_.end() && it->first < end; ++it) {
      const int64_t from = std::max(pos_, it->first);
      const int64_t to = std::min(end, it->first + static_cast<int64_t>(it->second.size()));
      if (from < to) std::memcpy(out + (from - pos_), it->second.data() + (from - it->first), static_cast<size_t>(to - from));
    }
    pos_ = end;
    return n;
  }

  int64_t GetSize() override { return size_; }
  int64_t GetPosition() override { return pos_; }

  int64_t Seek(int64_t offset, uint32_t origin) override {
    int64_t from;
    switch (origin) {
      case kBegin: from = 0; break;
      case kCurrent: from = pos_; break;
      case kEnd: from = size_; break;
      default: return pos_;
    }
    int64_t target;
    if (__builtin_add_overflow(from, offset, &target)) target = offset < 0 ? 0 : std::numeric_limits<int64_t>::max();
    pos_ = std::max<int64_t>(target, 0);
    return pos_;
  }

  bool SetSize(int64_t size) override {
    if (size < 0) return false;
    // Bytes of the file cut off are kept in the journal: they count as written.
    const int64_t kept = std::min(cut_, baseSize_);
    if (size < kept) {
      const auto lost = static_cast<uint64_t>(kept - size);
      if (exceeded_ || used_ + lost > room_) {
        exceeded_ = true;
        return false;
      }
      used_ += lost;
    }
    if (size < size_) {
      for (auto it = extents_.lower_bound(size); it != extents_.end();) it = extents_.erase(it);
      if (auto it = extents_.lower_bound(size); it != extents_.begin()) {
        --it;
        if (it->first + static_cast<int64_t>(it->second.size()) > size) it->second.resize(static_cast<size_t>(size - it->first));
      }
      cut_ = std::min(cut_, size);
    }
    size_ = size;
    return true;
  }

  void Flush() override {}
  bool Sync() override { return true; }
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return !exceeded_; }

  // The file's own bytes at at, which lie within its former length.
  bool ReadBase(int64_t at, uint8_t* out, uint64_t n) {
    if (n > kLargestKeptRead) return ReadInChunks(base_, at, out, n);
    while (n > 0) {
      const int64_t page = at / kPage;
      auto it = pages_.find(page);
      if (it == pages_.end()) {
        if (pages_.size() >= kPagesKept) pages_.clear();
        const int64_t from = page * kPage;
        std::string bytes(static_cast<size_t>(std::clamp<int64_t>(baseSize_ - from, 0, kPage)), '\0');
        if (!ReadInChunks(base_, from, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size())) return false;
        it = pages_.emplace(page, std::move(bytes)).first;
      }
      const auto offset = static_cast<size_t>(at - page * kPage);
      if (offset >= it->second.size()) return false;
      const size_t part = static_cast<size_t>(std::min<uint64_t>(n, it->second.size() - offset));
      std::memcpy(out, it->second.data() + offset, part);
      out += part;
      at += static_cast<int64_t>(part);
      n -= part;
    }
    return true;
  }

  // The lowest length the change cuts the file to on the way (its former length where it
  // cuts nothing).
  int64_t lowest() const { return std::min(cut_, baseSize_); }

  // Whether the change writes or cuts off a byte in [from, to).
  bool Touches(int64_t from, int64_t to) const {
    if (from >= to) return false;
    if (lowest() < to && from < baseSize_) return true;
    auto it = extents_.upper_bound(from);
    if (it != extents_.begin() && std::prev(it)->first + static_cast<int64_t>(std::prev(it)->second.size()) > from) return true;
    return it != extents_.end() && it->first < to;
  }

  // Where each range the change writes starts and ends: a write cut short stops at one.
  std::vector<int64_t> Edges() const {
    std::vector<int64_t> edges;
    for (const auto& [at, bytes] : extents_) {
      edges.push_back(at);
      edges.push_back(at + static_cast<int64_t>(bytes.size()));
    }
    return edges;
  }

  // The ranges of the file the change overwrites or cuts off, merged and in order.
  std::vector<std::pair<int64_t, int64_t>> Overwritten() const {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const auto& [at, bytes] : extents_) {
      const int64_t to = std::min(baseSize_, at + static_cast<int64_t>(bytes.size()));
      if (at < to) ranges.emplace_back(at, to);
    }
    if (cut_ < baseSize_) ranges.emplace_back(cut_, baseSize_);
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& r : ranges) {
      if (!merged.empty() && r.first <= merged.back().second)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    return merged;
  }

  // The change written over file, which holds the former bytes: cut where the change cut,
  // then two passes: every byte past the former end (and the new length), then those
  // within it. So on a stream without a journal a change cut short that appends a record
  // and then frees the one it replaces still leaves one of the two whole; and the file is
  // synced between the passes, so that after a crash too no byte of the second is there
  // without every byte of the first (the undo journal tells by that a change cut short
  // from another change that frees the same record, tqa/src/updates/undojournal.h).
  bool WriteOver(IFile& file) {
    pages_.clear();  // the file's bytes change
    if (cut_ < baseSize_ && !file.SetSize(cut_)) return false;
    int64_t reached = std::min(cut_, baseSize_);  // the file's length
    bool within = false;
    for (const auto& [at, bytes] : extents_) {
      const int64_t end = at + static_cast<int64_t>(bytes.size());
      within = within || at < baseSize_;
      const int64_t from = std::max(at, baseSize_);
      if (from >= end) continue;
      if (!WriteAt(file, from, reinterpret_cast<const uint8_t*>(bytes.data()) + (from - at), static_cast<uint64_t>(end - from)))
        return false;
      reached = std::max(reached, end);
    }
    if (size_ > baseSize_ && reached != size_) {
      if (!file.SetSize(size_)) return false;
      reached = size_;
    }
    if (!within) return reached == size_ || file.SetSize(size_);
    if (reached > baseSize_ && !file.Sync()) return false;
    for (const auto& [at, bytes] : extents_) {
      if (at >= baseSize_) break;
      const int64_t end = std::min(baseSize_, at + static_cast<int64_t>(bytes.size()));
      if (!WriteAt(file, at, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint64_t>(end - at))) return false;
      reached = std::max(reached, end);
    }
    return reached == size_ || file.SetSize(size_);
  }

  // Whether file, as a reader that opens it now is given it, holds every range WriteOver
  // wrote and has the new length: a file system may take a write, sync it and still not
  // keep it, the pages this process wrote would hide that, and a descriptor that wrote
  // may be given its bytes from elsewhere.
  bool ReadsBack(CFile& file) const {
    platform::NativeFile* handle = CFileHandleAccess::Native(&file);
    if (handle == nullptr || file.GetSize() != size_) return false;
    std::vector<uint8_t> back;
    for (const auto& [at, bytes] : extents_) {
      back.resize(std::min<size_t>(bytes.size(), kInPlaceChunk));
      for (size_t done = 0; done < bytes.size();) {
        const size_t part = std::min(bytes.size() - done, back.size());
        if (!handle->ReadBack(at + static_cast<int64_t>(done), back.data(), part) ||
            std::memcmp(back.data(), bytes.data() + done, part) != 0)
          return false;
        done += part;
      }
    }
    return true;
  }

 private:
  // The bytes at position at into the ranges held, which stay apart and in order.
  void Put(int64_t at, const uint8_t* data, uint32_t n) {
    const int64_t stop = at + n;
    auto first = extents_.upper_bound(at);
    if (first != extents_.begin() && std::prev(first)->first + static_cast<int64_t>(std::prev(first)->second.size()) >= at)
      --first;
    auto last = first;
    while (last != extents_.end() && last->first <= stop) ++last;
    // The common case, a write inside or at the end of one range: in place.
    if (first != extents_.end() && first->first <= at && std::next(first) == last) {
      std::string& bytes = first->second;
      const auto offset = static_cast<size_t>(at - first->first);
      if (offset + n > bytes.size()) bytes.resize(offset + n);
      std::memcpy(bytes.data() + offset, data, n);
      return;
    }
    int64_t start = at, end = stop;
    for (auto it = first; it != last; ++it) {
      start = std::min(start, it->first);
      end = std::max(end, it->first + static_cast<int64_t>(it->second.size()));
    }
    std::string merged(static_cast<size_t>(end - start), '\0');
    for (auto it = first; it != last; ++it) std::memcpy(merged.data() + (it->first - start), it->second.data(), it->second.size());
    std::memcpy(merged.data() + (at - start), data, n);
    extents_.erase(first, last);
    extents_.emplace(start, std::move(merged));
  }

  IFile& base_;
  uint64_t room_;
  uint64_t used_ = 0;
  bool exceeded_ = false;
  int64_t baseSize_ = 0;
  int64_t size_ = 0;
  int64_t cut_ = 0;  // the lowest length the change has cut the file to
  int64_t pos_ = 0;
  std::map<int64_t, std::string> extents_;
  std::map<int64_t, std::string> pages_;  // pages of the file read, by number
};

// Puts the former bytes of a journal held in memory back over file.
bool PutBackFromMemory(const std::string& journal, IFile& file) {
  CMemFile kept;
  detail::SUndoJournal checked;
  std::string why;
  return kept.Write(journal.data(), static_cast<uint32_t>(journal.size())) == journal.size() &&
         detail::ReadUndoJournal(kept, checked, why) && checked.whole && detail::PutBackFormer(kept, checked, file);
}

// Puts the former bytes of a journal held in memory back over the native file, and
// whether the file then gives them back: a file system that did not keep the change may
// not keep them either.
bool PutBackKept(const std::string& journal, CFile& file) {
  platform::NativeFile* handle = CFileHandleAccess::Native(&file);
  CMemFile kept;
  detail::SUndoJournal checked;
  std::string why;
  return handle != nullptr && kept.Write(journal.data(), static_cast<uint32_t>(journal.size())) == journal.size() &&
         detail::ReadUndoJournal(kept, checked, why) && checked.whole && detail::PutBackFormer(kept, checked, file) &&
         detail::HoldsFormer(kept, checked, *handle);
}

// The file's former bytes as a read-only stream over the file as it now is: the journal's
// kept ranges over it, cut to its former length.
class CFormerView final : public IFile {
 public:
  CFormerView(std::unique_ptr<CFile> file, const std::string& journal)
      : file_(std::move(file)), view_(*file_, std::numeric_limits<uint64_t>::max()) {
    valid_ = view_.valid() && PutBackFromMemory(journal, view_);
    view_.Seek(0, kBegin);
  }
  bool valid() const { return valid_; }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  uint32_t Read(void* data, uint32_t count) override { return view_.Read(data, count); }
  int64_t GetSize() override { return view_.GetSize(); }
  int64_t GetPosition() override { return view_.GetPosition(); }
  int64_t Seek(int64_t offset, uint32_t origin) override { return view_.Seek(offset, origin); }
  bool SetSize(int64_t) override { return false; }
  void Flush() override {}
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return false; }

 private:
  std::unique_ptr<CFile> file_;
  COverlay view_;
  bool valid_ = false;
};

// The journal of the change: the file's identity, the former bytes of what it overwrites,
// and the bytes it puts there.
bool MakeJournal(COverlay& change, uint64_t device, uint64_t inode, std::string& journal) {
  detail::SUndoHeader header;
  header.device = device;
  header.inode = inode;
  header.former = change.baseSize();
  header.length = change.GetSize();
  header.cut = std::min({change.lowest(), header.former, header.length});
  std::vector<std::pair<int64_t, int64_t>> ranges = change.Overwritten();
  if (header.length > header.former) ranges.emplace_back(header.former, header.length);
  const auto former = [&](int64_t at, uint8_t* out, uint32_t n) { return change.ReadBase(at, out, n); };
  const auto changed = [&](int64_t at, uint8_t* out, uint32_t n) {
    return change.Seek(at, IFile::kBegin) == at && change.Read(out, n) == n;
  };
  return detail::BuildUndoJournal(header, ranges, change.Edges(), former, changed, journal);
}

}  // namespace

namespace detail {

// A file that a recovery changed (or kept changed) has changed for every object that read
// it before: its time moves on as after a change made in place, so that they are refused.
void MarkRecovered(const std::string& target) {
  platform::NativeFile file;
  platform::ChangeStamp now;
  if (!file.Open(target, EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write) ||
      !file.AdvanceChangeTime(file.stamp().mtimeNs, now))
    LogFailure("what an interrupted change left is put right, but the file's time cannot be moved on, in", target);
}

}  // namespace detail

namespace {

// The part of a change's start that follows the lock: what a killed change left put right
// first (a caller that read the file before is then refused: what it read may be neither
// the file as it was nor as it is now), the file opened for writing and the change's
// overlay over it. False, logged, on failure.
bool OpenForChange(const std::string& target, bool withCaller, uint64_t room, std::unique_ptr<CFile>& native,
                   std::unique_ptr<COverlay>& change) {
  if (!detail::ResolveBeforeChange(target, withCaller)) return false;
  native = std::make_unique<CFile>();
  if (!native->Open(towide(target), EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write)) {
    LogFailure("cannot open for writing", target);
    return false;
  }
  // The change's reads come first: its writes and what puts them back go where they are
  // asked to, each run on a descriptor that has moved nothing else.
  if (platform::NativeFile* handle = CFileHandleAccess::Native(native.get())) handle->SetFreshWrites(true);
  change = std::make_unique<COverlay>(*native, room);
  if (!change->valid()) {
    LogFailure("cannot read for a change", target);
    return false;
  }
  return true;
}

}  // namespace

struct CInPlaceUpdate::SState {
  // Native: a file update held without a working copy, which holds the file's update
  // lock and has made its checks (the file is one that may be changed, and not replaced
  // since the caller's stream was opened); the file's real path, and the file open for
  // reading and writing.
  CFileUpdate guard;
  std::string target;
  std::unique_ptr<CFile> native;
  IFile* stream = nullptr;  // elsewhere: the stream written over
  std::unique_ptr<IFile> ownedStream;
  std::unique_ptr<COverlay> change;
  // The journal of a change whose former bytes could not be put back at once.
  std::string left;
  bool done = false;
  bool refused = false;  // by the caller's check of the written file, put back
};

CInPlaceUpdate::CInPlaceUpdate() = default;

CInPlaceUpdate::~CInPlaceUpdate() { Abort(); }

bool CInPlaceUpdate::Begin(IFileSystem* fs, const std::wstring& path, IFile* current, uint64_t room) {
  Abort();
  if (fs == nullptr) fs = fileSystem();
  auto* nativeFs = dynamic_cast<CFileSystem*>(fs);
  if (nativeFs == nullptr) {
    if (current != nullptr && current->canWrite()) return Begin(current, room);
    std::unique_ptr<IFile> stream = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write);
    if (stream == nullptr) {
      LogFailure("cannot open for a change", toutf8(path));
      return false;
    }
    if (!Begin(stream.get(), room)) return false;
    state_->ownedStream = std::move(stream);
    return true;
  }
  auto s = std::make_unique<SState>();
  if (!s->guard.Hold(fs, path, current)) return false;
  // The file itself, not a link to it (which Hold has found): the journal lies beside the
  // file it keeps.
  s->target = s->guard.heldPath();
  if (s->target.empty()) {
    LogFailure("cannot change a missing file, or one that holds no data,", toutf8(path));
    return false;
  }
  if (!OpenForChange(s->target, current != nullptr, room, s->native, s->change)) return false;
  state_ = std::move(s);
  return true;
}

bool CInPlaceUpdate::Begin(IFile* stream, uint64_t room) {
  Abort();
  if (stream == nullptr || !stream->canWrite()) {
    LogFailure("cannot change a stream that takes no writes", "");
    return false;
  }
  auto s = std::make_unique<SState>();
  s->stream = stream;
  s->change = std::make_unique<COverlay>(*stream, room);
  if (!s->change->valid()) {
    LogFailure("cannot read the stream for a change", "");
    return false;
  }
  state_ = std::move(s);
  return true;
}

IFile* CInPlaceUpdate::file() {
  if (state_ == nullptr || state_->done) return nullptr;
  return state_->change.get();
}

bool CInPlaceUpdate::exceeded() const { return state_ != nullptr && state_->change != nullptr && state_->change->exceeded(); }

bool CInPlaceUpdate::Touches(int64_t from, int64_t to) const {
  return state_ != nullptr && state_->change != nullptr && state_->change->Touches(from, to);
}

uint64_t CInPlaceUpdate::changedBytes() const {
  return state_ != nullptr && state_->change != nullptr ? state_->change->used() : 0;
}

bool CInPlaceUpdate::refused() const { return state_ != nullptr && state_->refused; }

bool CInPlaceUpdate::Commit(const std::function<bool(IFile& written)>& holds) {
  if (state_ == nullptr || state_->done) return false;
  SState& s = *state_;
  s.done = true;
  COverlay& change = *s.change;
  const bool native = s.native != nullptr;
  IFile& file = native ? static_cast<IFile&>(*s.native) : *s.stream;
  const std::string named = native ? s.target : std::string();
  auto finish = [&](bool ok) {
    s.native.reset();
    s.guard.Abort();
    return ok;
  };
  if (change.exceeded()) return finish(false);
  if (!change.changed()) return finish(true);
  // The caller's check from the file's start: of the change as gathered first, so that a
  // change it refuses is never written (nor left to a journal that a kill would leave),
  // and once more of the file as written, whose bytes the change did not write included.
  const auto checked = [&](IFile& written) { return !holds || (written.Seek(0, IFile::kBegin) == 0 && holds(written)); };
  if (!checked(change)) {
    s.refused = true;
    return finish(false);
  }
  std::string journal;
  platform::FileStatus identity;
  if (native && !platform::StatusOf(s.target, true, identity)) {
    LogFailure("cannot tell the identity of", named);
    return finish(false);
  }
  if (!MakeJournal(change, identity.device, identity.inode, journal)) {
    LogFailure("cannot read the bytes a change overwrites in", named);
    return finish(false);
  }
  if (!native) {
    const bool written = change.WriteOver(file) && file.Sync();
    if (written && checked(file)) return finish(true);
    if (!written) LogFailure("cannot write the change over", named);
    s.refused = PutBackFromMemory(journal, file) && file.Sync() && written;
    if (written && !s.refused) LogFailure("a change its check refused cannot be taken back in full over", named);
    return finish(false);
  }

  // The journal first, whole and on the disk with its name, before any byte of the file.
  // It is written without a name and named once whole, so that a journal found under its
  // name was whole when the process stopped; only its owner may write it, and it is
  // given the file's group where the process may, which tells that its owner could have
  // written the file. That group may then read it as well, where it may read and write
  // the file: another member's next open puts back what a kill of this change left.
  const std::string journalPath = JournalOf(s.target);
  {
    platform::NativeFile out;
    // Each line about the journal carries the system's reason (a full disk, say).
    errno = 0;
    if (!out.OpenAnonymousBeside(journalPath, 0600)) {
      LogFailure(fmt::format("cannot create the undo journal ({})", detail::SystemReason()), journalPath);
      return finish(false);
    }
    if ((identity.permissions & 0020) != 0 && out.SetGroup(identity.group) && (identity.permissions & 0040) != 0)
      (void)out.SetOwner(static_cast<uint32_t>(-1), identity.group, 0640);  // else its owner's alone, as made
    bool kept = true;
    for (size_t done = 0; kept && done < journal.size();) {
      const auto part = static_cast<uint32_t>(std::min<size_t>(journal.size() - done, kInPlaceChunk));
      kept = out.Write(journal.data() + done, part) == part;
      done += part;
    }
    if (!kept || !out.LinkNewName(journalPath)) {
      LogFailure(fmt::format("cannot write the undo journal ({}) of a change of", detail::SystemReason()), s.target);
      return finish(false);
    }
    // Its name too, which the sync of a new file writes on some file systems; on the
    // others the folder is synced.
    errno = 0;
    kept = out.Sync() && (platform::SyncKeepsNewNames(journalPath) || platform::SyncFolderOf(journalPath));
    const std::string reason = kept ? std::string() : detail::SystemReason();
    out.Close();
    if (!kept) {
      platform::RemoveFile(journalPath);
      LogFailure(fmt::format("cannot write the undo journal ({}) of a change of", reason), s.target);
      return finish(false);
    }
  }
  // The file's bytes and length to the disk; its times may follow later. What the file
  // system then gives back is what it kept: a change it did not keep whole is undone as
  // one that failed to be written, and so is one the caller's check, made last on the
  // file as the disk holds it, refuses.
  errno = 0;
  const bool written = change.WriteOver(file) && s.native->SyncData();
  // The system's reason (a full disk, say) before the put-back's calls replace it.
  const std::string writeReason = written ? std::string() : detail::SystemReason();
  const bool kept = written && change.ReadsBack(*s.native);
  if (!kept || !checked(*s.native)) {
    // One line of what failed (of a change its check refused, the caller says what the
    // check found), which says too where the former bytes could not go back at once.
    const std::string failure = !written ? fmt::format("cannot write the change ({}) over", writeReason)
                                : !kept  ? std::string("the file system did not keep the change written over")
                                         : std::string();
    const char* what = failure.empty() ? nullptr : failure.c_str();
    // The former bytes back now; where that fails too, the journal stays for the next
    // open or update.
    if (PutBackKept(journal, *s.native)) {
      if (what != nullptr) LogFailure(what, s.target);
      s.refused = kept;
      platform::RemoveFile(journalPath);
      platform::SyncFolderOf(journalPath);
      // The file holds what the caller read again; its time moves on all the same, for
      // an object that read it meanwhile.
      s.guard.MarkChanged(*s.native, true);
    } else {
      // The call says false: the journal is marked so, for the next open to put the former
      // bytes back whatever the file holds of the change (all of it too, which an unmarked
      // journal would keep).
      const std::string change = what != nullptr ? std::string(what) + " the file, and the change"
                                                 : std::string("a change its check refused");
      if (std::string why; !detail::MarkJournalRefused(journalPath, why))
        LogFailure(fmt::format("{} cannot be taken back at once, nor its undo journal marked to be ({}): the next open "
                               "puts back what it finds of the change but the whole of it, in",
                               change, why),
                   s.target);
      else
        LogFailure(change + " cannot be taken back at once (its undo journal stays, and the next open puts it back), in",
                   s.target);
      s.guard.MarkChanged(*s.native, false);
      s.left = std::move(journal);
      s.native->Seek(0, IFile::kBegin);
      return false;  // the file stays open for FormerBytes
    }
    return finish(false);
  }
  // The change is made: the file holds it on the disk. Its time moves on to one no
  // object that read the file before holds, so that each is refused as stale; the
  // caller's own stream is told the new stamp. The time needs no sync: a crash takes
  // every stale object with it.
  s.guard.MarkChanged(*s.native, true);
  // The journal's removal need not
  // reach the disk now: a journal a crash brings back finds the file holding the change
  // it checks, and is dropped. The next change of the file syncs the folder (its own
  // journal's name, or the working copy's rename) before it writes, which makes the
  // removal lasting before a journal could meet other bytes.
  if (!platform::RemoveFile(journalPath)) {
    LogFailure("the change is made, but its undo journal cannot be removed (the next open does), for", s.target);
    return finish(false);
  }
  return finish(true);
}

bool CInPlaceUpdate::CommitOver(CFileUpdate& held, IFile& copy) {
  CInPlaceUpdate update;
  auto s = std::make_unique<SState>();
  s->guard.state_.swap(held.state_);
  s->target = s->guard.heldPath();
  if (s->target.empty()) return false;
  // The working copy was made from what was read: a change put right since refuses it.
  if (!OpenForChange(s->target, true, kDefaultRoom, s->native, s->change)) return false;
  COverlay& change = *s->change;
  const int64_t size = copy.GetSize();
  if (size < 0) {
    LogFailure("cannot read for a change", s->target);
    return false;
  }
  // Only what differs: a header saved again at its size writes that header.
  constexpr uint32_t kPiece = 1u << 16;
  std::vector<uint8_t> mine(kPiece), theirs(kPiece);
  for (int64_t at = 0; at < size; at += kPiece) {
    const auto n = static_cast<uint32_t>(std::min<int64_t>(kPiece, size - at));
    const auto old = static_cast<uint32_t>(std::clamp<int64_t>(change.baseSize() - at, 0, n));
    if (!ReadInChunks(copy, at, mine.data(), n) || (old > 0 && !ReadInChunks(*s->native, at, theirs.data(), old))) {
      LogFailure("cannot read for a change", s->target);
      return false;
    }
    if (old == n && std::memcmp(mine.data(), theirs.data(), n) == 0) continue;
    if (!WriteAt(change, at, mine.data(), n)) break;
  }
  if (change.exceeded() || !change.SetSize(size)) {
    LogFailure(fmt::format("cannot change a file of another owner but through its bytes in place (a copy would take it from "
                           "its owner), which allows a change of {} MiB at most:",
                           kDefaultRoom >> 20),
               s->target);
    return false;
  }
  update.state_ = std::move(s);
  return update.Commit();
}

std::unique_ptr<IFile> CInPlaceUpdate::FormerBytes() {
  if (state_ == nullptr || state_->left.empty() || state_->native == nullptr) return nullptr;
  auto view = std::make_unique<CFormerView>(std::move(state_->native), state_->left);
  state_->left.clear();
  if (!view->valid()) return nullptr;
  return view;
}

void CInPlaceUpdate::Abort() {
  if (state_ == nullptr) return;
  state_->done = true;
  state_->native.reset();
  state_->guard.Abort();
}

}  // namespace tqa
