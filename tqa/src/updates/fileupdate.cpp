// Changing an existing file so that the change completes or leaves the file as it was.

#include "tqa/fileupdate.h"

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <vector>

#include "filesystems/besidefile.h"
#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "tqa/beingwritten.h"
#include "tqa/file.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "updates/splicedcopy.h"
#include "updates/undorecovery.h"

namespace tqa {
namespace {

std::atomic<int> lockTimeoutMs{10000};

constexpr uint32_t kUpdateChunk = 1u << 24;

void LogUpdateFailure(const std::string& what, const std::string& file, const char* who = "CFileUpdate") {
  logger()->WriteLine(fmt::format("{}: Error: {} \"{}\".", who, what, file));
}

// Every byte of stream from its start into bytes; false when the stream cannot tell its
// size or gives fewer.
bool ReadWhole(IFile& stream, std::string& bytes) {
  const int64_t size = stream.GetSize();
  if (size < 0 || stream.Seek(0, IFile::kBegin) != 0) return false;
  bytes.clear();
  return stream.ReadInto(bytes, static_cast<size_t>(size));
}

bool WriteWhole(IFile& stream, const uint8_t* data, uint64_t size) {
  if (stream.Seek(0, IFile::kBegin) != 0) return false;
  for (uint64_t done = 0; done < size;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size - done, kUpdateChunk));
    if (stream.Write(data + done, n) != n) return false;
    done += n;
  }
  return stream.SetSize(static_cast<int64_t>(size)) && stream.Sync();
}

// Locks the file nativePath names; should another update replace it meanwhile, the file
// that has the name then.
bool LockCurrent(platform::UpdateLock& lock, const std::string& nativePath,
                 int timeoutMs = CFileUpdate::GetLockTimeout()) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (!lock.Acquire(nativePath, timeoutMs)) return false;
    if (lock.Current()) return true;
  }
  lock.Release();
  return false;
}

}  // namespace

struct CFileUpdate::SState {
  // Native: the update lock, the file's name for the platform and the working copy.
  platform::UpdateLock lock;
  std::string nativePath;
  // The handle of the caller's stream on the held file, whose stamp a change in place
  // renews; null when there is none.
  platform::NativeFile* current = nullptr;
  std::unique_ptr<CFile> copy;
  // A copy that starts with the file's bytes: the change gathered over them, written
  // into copy once at Commit; the file's stamp when it began.
  std::unique_ptr<detail::CSplicedCopy> spliced;
  platform::ChangeStamp stamp;
  uint32_t permissions = 0;
  // The working copy could not be given the file's owner and group: it goes in over the
  // file in place at Commit, so that the file keeps them.
  bool overInPlace = false;
  // Elsewhere: the stream written back, and its former bytes.
  IFileSystem* fs = nullptr;
  std::wstring path;
  IFile* stream = nullptr;
  std::unique_ptr<IFile> ownedStream;
  std::string former;
  std::unique_ptr<CMemFile> memory;
  bool native = false;
  bool done = false;
};

CFileUpdate::CFileUpdate() = default;

CFileUpdate::~CFileUpdate() { Abort(); }

void CFileUpdate::SetLockTimeout(int milliseconds) { lockTimeoutMs.store(milliseconds < 0 ? 0 : milliseconds); }

int CFileUpdate::GetLockTimeout() { return lockTimeoutMs.load(); }

bool CFileUpdate::Begin(IFileSystem* fs, const std::wstring& path, IFile* current, bool copy) {
  Abort();
  if (fs == nullptr) fs = fileSystem();
  auto* nativeFs = dynamic_cast<CFileSystem*>(fs);
  if (nativeFs == nullptr) {
    if (current != nullptr && current->canWrite()) return Begin(current, copy);
    std::unique_ptr<IFile> stream = fs->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write);
    if (stream == nullptr) {
      LogUpdateFailure("cannot open for a change", toutf8(path));
      return false;
    }
    IFile* raw = stream.get();
    if (!Begin(raw, copy)) return false;
    state_->ownedStream = std::move(stream);
    state_->fs = fs;
    state_->path = path;
    return true;
  }

  std::unique_ptr<SState> s = LockNative(*nativeFs, path, current);
  if (s == nullptr) return false;
  // The working copy renamed into place would take only this name: the file's other
  // names would keep the old bytes, two files where the user made one.
  if (platform::LinkCount(s->nativePath) > 1) {
    LogUpdateFailure("cannot change through a working copy a file of several names (hard links), whose other names would keep the old bytes:",
                     s->nativePath);
    return false;
  }
  // The working copies a killed update left go before this one makes its own, and what a
  // change made in place and cut short left is put right: a copy of a part-changed file
  // would make the part for good. A journal that is left, or cannot be put back, refuses
  // the change, as it refuses one made in place.
  if (!detail::ResolveBeforeChange(s->nativePath, current != nullptr)) return false;
  auto handle = std::make_unique<platform::NativeFile>();
  if (!handle->OpenAnonymousBeside(s->nativePath, s->permissions)) {
    LogUpdateFailure("cannot create a working copy beside", s->nativePath);
    return false;
  }
  // An edit writes here and there in the copy: each run goes where it is asked to.
  handle->SetFreshWrites(true);
  // An update never takes a file from its owner or group: the copy renamed into place is
  // given them, where the process may (the superuser; a member for the group alone), and
  // otherwise its bytes are written over the file itself at Commit.
  platform::FileStatus file, made;
  if (!platform::StatusOf(s->nativePath, true, file) || !handle->Status(made)) {
    LogUpdateFailure("cannot tell the owner of", s->nativePath);
    return false;
  }
  if (made.owner != file.owner || made.group != file.group) {
    handle->SetOwner(file.owner, file.group, s->permissions);
    s->overInPlace = !handle->Status(made) || made.owner != file.owner || made.group != file.group;
  }
  s->copy = std::make_unique<CFile>();
  s->copy->handle_ = std::move(handle);
  s->copy->path_ = s->path;
  s->copy->canRead_ = s->copy->canWrite_ = true;
  // The copy is the file's bytes with the change over them until Commit writes it once,
  // in order: a change that opens a gap near the start moves no byte behind it.
  if (copy) {
    auto source = std::make_unique<platform::NativeFile>();
    s->stamp = file.stamp;
    if (source->Open(s->nativePath, EOpenMode::OpenExisting | EOpenMode::Read))
      s->spliced = std::make_unique<detail::CSplicedCopy>(std::move(source), *s->copy);
    if (s->spliced == nullptr || !s->spliced->valid()) {
      LogUpdateFailure("cannot copy for a change", s->nativePath);
      return false;
    }
  }
  state_ = std::move(s);
  return true;
}

bool CFileUpdate::Hold(IFileSystem* fs, const std::wstring& path, IFile* current) {
  Abort();
  auto* nativeFs = dynamic_cast<CFileSystem*>(fs != nullptr ? fs : fileSystem());
  if (nativeFs == nullptr) return false;
  state_ = LockNative(*nativeFs, path, current);
  return state_ != nullptr;
}

std::unique_ptr<CFileUpdate::SState> CFileUpdate::LockNative(CFileSystem& fs, const std::wstring& path, IFile* current) {
  auto s = std::make_unique<SState>();
  s->native = true;
  s->fs = &fs;
  s->path = fs.GetFullPath(path);
  const std::string name = native::ToNative(s->path);
  // The file itself, not a link to it (a link replaced would leave its target unchanged),
  // and never a device or a folder, whose place a regular file must not take.
  s->nativePath = platform::RegularFileTarget(name);
  if (s->nativePath.empty() || !platform::FilePermissions(s->nativePath, s->permissions)) {
    LogUpdateFailure("cannot change a missing file, or one that holds no data,", name);
    return nullptr;
  }
  // A file its owner made read-only is left alone, also by a process that could write
  // it anyway (root): the rename would replace it.
  if (platform::IsReadOnly(s->permissions)) {
    LogUpdateFailure("cannot change the read-only file", s->nativePath);
    return nullptr;
  }
  // A file its writer is still appending to is no one else's to change; said at once,
  // without waiting for the update lock.
  if (RefuseWhileWritten(&fs, path, current, "CFileUpdate")) return nullptr;
  // The file may be replaced between our open and our lock: lock the one the name leads to.
  if (!LockCurrent(s->lock, s->nativePath)) {
    LogUpdateFailure("another process is changing, or the update lock cannot be taken of,", s->nativePath);
    return nullptr;
  }
  // Nor one whose writer began while this update waited for the lock.
  if (RefuseWhileWritten(&fs, path, current, "CFileUpdate")) return nullptr;
  auto* open = dynamic_cast<CFile*>(current);
  platform::NativeFile* handle = open != nullptr && open->handle_ != nullptr && open->handle_->inode() != 0
                                     ? open->handle_.get()
                                     : nullptr;
  if (handle != nullptr && (handle->device() != s->lock.device() || handle->inode() != s->lock.inode())) {
    LogUpdateFailure("another process has replaced the open file", s->nativePath);
    return nullptr;
  }
  // Changed in place since the caller's stream read it: the caller's object holds what
  // the file no longer does, and its change would undo the other. Every change the kit
  // makes in place leaves the file a time that differs from the one at its lock (see
  // AdvanceChangeTime), so an equal stamp means none came between, even two within one
  // tick of the clock, whoever made them. A stream that
  // wrote the file itself knows no stamp (its own writes moved the time): for it only the
  // file's identity is checked.
  if (handle != nullptr && handle->stamped() && handle->stamp() != s->lock.stamp()) {
    LogUpdateFailure("another process has changed the open file since it was read", s->nativePath);
    return nullptr;
  }
  s->current = handle;
  return s;
}

bool CFileUpdate::Begin(IFile* stream, bool copy) {
  Abort();
  if (stream == nullptr || !stream->canWrite()) {
    LogUpdateFailure("cannot change a stream that takes no writes", "");
    return false;
  }
  auto s = std::make_unique<SState>();
  s->stream = stream;
  if (!ReadWhole(*stream, s->former)) {
    LogUpdateFailure("cannot read the stream for a change", "");
    return false;
  }
  s->memory = std::make_unique<CMemFile>();
  if (copy && !s->former.empty() &&
      !WriteWhole(*s->memory, reinterpret_cast<const uint8_t*>(s->former.data()), s->former.size())) {
    LogUpdateFailure("cannot copy the stream for a change", "");
    return false;
  }
  s->memory->Seek(0, IFile::kBegin);
  state_ = std::move(s);
  return true;
}

IFile* CFileUpdate::file() {
  if (state_ == nullptr || state_->done) return nullptr;
  if (state_->spliced != nullptr) return state_->spliced.get();
  if (state_->native) return state_->copy.get();
  return state_->memory.get();
}

bool CFileUpdate::Keeps(int64_t at, int64_t from) const {
  return state_ != nullptr && !state_->done && state_->spliced != nullptr && state_->spliced->KeepsSource(at, from);
}

bool CFileUpdate::Commit() {
  if (state_ == nullptr || state_->done) return false;
  SState& s = *state_;
  s.done = true;
  if (s.native && s.overInPlace && s.copy != nullptr) {
    // The change in place takes the update's state (its lock, its checks) and ends it; the
    // file stays known, for the caller to open again what it now holds (OpenResult).
    IFileSystem* fs = s.fs;
    const std::wstring path = s.path;
    const bool ok = CInPlaceUpdate::CommitOver(*this, s.spliced != nullptr ? static_cast<IFile&>(*s.spliced) : *s.copy);
    state_ = std::make_unique<SState>();
    state_->fs = fs;
    state_->path = path;
    state_->done = true;
    return ok;
  }
  if (s.native && s.spliced != nullptr) {
    // The copy's bytes are read from the file where the change did not write them: a file
    // another process changed meanwhile (a writer that takes no update lock) would give a
    // mix of the two.
    platform::FileStatus now;
    const bool same = platform::StatusOf(s.nativePath, true, now) && now.stamp == s.stamp;
    if (!same || !s.spliced->WriteOut()) {
      LogUpdateFailure(same ? "cannot write the working copy of a change of"
                            : "another process has changed the file while a change of it was made; nothing is changed in",
                       s.nativePath);
      s.spliced.reset();
      s.copy->handle_->Discard();
      s.copy.reset();
      s.lock.Release();
      return false;
    }
  }
  if (s.native) {
    // A copy that has a name (a file system without nameless files) may not hold what
    // was written to it, though every write and the sync said so: it is read back from
    // the file system before it replaces the file, which otherwise stays as it was.
    if (s.copy != nullptr && !s.copy->handle_->Checkable()) {
      LogUpdateFailure("the working copy cannot be checked against what it should hold, which could not be kept; "
                       "nothing is changed in",
                       s.nativePath);
      s.copy.reset();
      s.lock.Release();
      return false;
    }
    if (s.copy != nullptr && !s.copy->handle_->KeptWhole()) {
      LogUpdateFailure("the file system did not keep the change written over", s.nativePath);
      s.copy.reset();
      s.lock.Release();
      return false;
    }
    const bool ok = s.copy != nullptr && s.copy->handle_->LinkOver(s.nativePath);
    if (!ok)
      LogUpdateFailure(filesystems::ReplaceFailure(s.copy != nullptr && filesystems::NameLeadsTo(s.nativePath, *s.copy->handle_)),
                       s.nativePath);
    s.copy.reset();
    s.lock.Release();
    return ok;
  }
  if (WriteWhole(*s.stream, s.memory->data(), s.memory->size())) {
    s.memory.reset();
    return true;
  }
  LogUpdateFailure("cannot write the change back over", toutf8(s.path));
  WriteWhole(*s.stream, reinterpret_cast<const uint8_t*>(s.former.data()), s.former.size());
  s.memory.reset();
  return false;
}

bool CFileUpdate::MarkChanged(CFile& written, bool restampCaller) {
  if (state_ == nullptr || !state_->native || written.handle_ == nullptr) return false;
  platform::ChangeStamp now;
  const bool moved = written.handle_->AdvanceChangeTime(state_->lock.stamp().mtimeNs, now);
  // The caller's object made the change, whatever became of the time: it knows the stamp
  // the file has now, or its own next change would be taken for another's.
  if (restampCaller && state_->current != nullptr && now.size >= 0) state_->current->Restamp(now);
  if (!moved)
    LogUpdateFailure("the change is made, but the file's time cannot be moved on (another process's stale copy may then go unseen) for",
                     state_->nativePath);
  return moved;
}

const std::string& CFileUpdate::heldPath() const {
  static const std::string none;
  return state_ != nullptr && state_->native ? state_->nativePath : none;
}

void CFileUpdate::Abort() {
  if (state_ == nullptr) return;
  state_->spliced.reset();
  if (state_->copy != nullptr) state_->copy->handle_->Discard();
  state_->copy.reset();
  state_->lock.Release();
  state_->memory.reset();
  state_->done = true;
}

std::unique_ptr<IFile> CFileUpdate::OpenResult(uint32_t mode) {
  if (state_ == nullptr || state_->fs == nullptr || state_->path.empty()) return nullptr;
  return state_->fs->OpenFile(state_->path, mode);
}

struct CUpdateLock::SState {
  platform::UpdateLock lock;
};

CUpdateLock::CUpdateLock() = default;

CUpdateLock::~CUpdateLock() = default;

bool CUpdateLock::Acquire(IFileSystem* fs, const std::wstring& path) {
  return Acquire(fs, path, CFileUpdate::GetLockTimeout(), "CUpdateLock");
}

bool CUpdateLock::Acquire(IFileSystem* fs, const std::wstring& path, int timeoutMs, const char* who) {
  Release();
  auto* native = dynamic_cast<CFileSystem*>(fs);
  const std::string name = native != nullptr ? native::ToNative(native->GetFullPath(path)) : toutf8(path);
  // The file itself, as CFileUpdate locks it, also when the name is a link to it; or the
  // folder itself.
  std::string target;
  if (native != nullptr) {
    target = platform::RegularFileTarget(name);
    if (const std::string folder = platform::RealPath(platform::ResolveExisting(name));
        target.empty() && platform::IsRealDirectory(folder))
      target = folder;
  }
  auto s = std::make_unique<SState>();
  if (target.empty() || !LockCurrent(s->lock, target, timeoutMs)) {
    if (who != nullptr) LogUpdateFailure("another process is changing, or the update lock cannot be taken of,", name, who);
    return false;
  }
  state_ = std::move(s);
  return true;
}

void CUpdateLock::Release() { state_.reset(); }

namespace {

// The native file a clean-up of hidden names looks for, path's target: a regular file
// locked (no other updater holds it, nothing waited for), or a name where nothing is
// yet (no lock to take: what its killed maker left is the kit's only where that maker is
// gone, which the removal checks). False for anything else, and while another holds it.
bool CleanUpTarget(CFileSystem& native, const std::wstring& path, std::vector<std::unique_ptr<platform::UpdateLock>>& locks,
                   std::string& target) {
  const std::string name = native::ToNative(native.GetFullPath(path));
  target = platform::RegularFileTarget(name);
  if (target.empty()) {
    target = name;
    return !platform::Exists(name);
  }
  auto lock = std::make_unique<platform::UpdateLock>();
  if (!lock->Acquire(target, 0) || !lock->Current()) return false;
  locks.push_back(std::move(lock));
  return true;
}

}  // namespace

void RemoveStaleCopies(IFileSystem* fs, const std::wstring& path) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  std::vector<std::unique_ptr<platform::UpdateLock>> locks;
  std::string target;
  if (native != nullptr && CleanUpTarget(*native, path, locks, target)) platform::RemoveStaleCopies(target);
}

void RemoveStaleCopies(IFileSystem* fs, const std::vector<std::wstring>& paths, const char* who) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr) return;
  std::vector<std::unique_ptr<platform::UpdateLock>> locks;
  std::vector<std::string> targets;
  for (const std::wstring& path : paths) {
    std::string target;
    if (!path.empty() && CleanUpTarget(*native, path, locks, target))
      targets.push_back(target);
  }
  for (const std::string& removed : platform::RemoveStaleCopies(targets))
    logger()->WriteLine(fmt::format("{}: removed \"{}\", what a save killed part-way left.", who, removed));
}

}  // namespace tqa
