// The writer's mark on a file it is writing, the refusal every updater makes while the
// mark is there, and a writer's start over an existing file under its update lock.

#include "tqa/beingwritten.h"

#include <fmt/format.h>

#include "filesystems/filehandle.h"
#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/writerlock.h"
#include "tqa/file.h"
#include "tqa/fileupdate.h"
#include "tqa/log.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"
#include "updates/undorecovery.h"

namespace tqa {
namespace {

const char* Who(const char* who, const char* fallback) { return who != nullptr ? who : fallback; }

// Whether a writer other than own writes target, said in one line beginning with who
// (and a stale marker found beside it removed, in one line of its own).
bool Refused(const std::string& target, const platform::NativeFile* own, const char* who) {
  platform::SWriterSeen seen;
  const bool writing = platform::BeingWritten(target, own, seen, true);
  if (!seen.removed.empty())
    logger()->WriteLine(fmt::format("{}: Warning: the writer's marker \"{}\" beside \"{}\" was left behind ({}); it "
                                    "is removed.",
                                    who, platform::WriterMarkerOf(target), target, seen.removed));
  if (!writing) return false;
  const std::string marker =
      seen.marker.empty()
          ? std::string()
          : fmt::format(", as its marker \"{}\" says: remove the marker if no writer is still writing it", seen.marker);
  logger()->WriteLine(fmt::format("{}: Error: the recording \"{}\" is being written (by {}{}); nothing is changed.",
                                  who, target, seen.who, marker));
  return true;
}

std::string NativeTarget(IFileSystem* fs, const std::wstring& path) {
  auto* native = dynamic_cast<CFileSystem*>(fs != nullptr ? fs : fileSystem());
  if (native == nullptr || path.empty()) return {};
  return platform::RegularFileTarget(native::ToNative(native->GetFullPath(path)));
}

}  // namespace

bool MarkBeingWritten(IFile* stream, const char* who) {
  platform::NativeFile* native = CFileHandleAccess::Native(stream);
  if (native == nullptr || platform::HoldsWriterMark(*native)) return true;
  const std::string path = platform::RegularFileTarget(native->fullPath());
  const char* name = Who(who, "MarkBeingWritten");
  if (!path.empty() && Refused(path, native, name)) return false;
  if (platform::MarkBeingWritten(*native)) return true;
  logger()->WriteLine(fmt::format("{}: Error: \"{}\" cannot be marked as being written.", name, native->fullPath()));
  return false;
}

void EndBeingWritten(IFile* stream) {
  if (platform::NativeFile* native = CFileHandleAccess::Native(stream)) platform::ReleaseWriterMark(*native);
}

std::unique_ptr<IFile> CreateBeingWritten(IFileSystem* fs, const std::wstring& path, uint32_t mode, const char* who) {
  if (fs == nullptr) return nullptr;
  const char* name = Who(who, "CreateBeingWritten");
  if (dynamic_cast<CFileSystem*>(fs) == nullptr) {
    std::unique_ptr<IFile> stream = fs->OpenFile(path, mode);
    if (stream != nullptr && !MarkBeingWritten(stream.get(), name)) return nullptr;
    return stream;
  }
  // Opened without emptying: the former recording's bytes stay until the lock is held.
  const bool empties = (mode & (EOpenMode::OpenAlways | EOpenMode::OpenExisting)) == 0 &&
                       (mode & EOpenMode::CreateAlways) != 0;
  const uint32_t opening = empties ? (mode & ~uint32_t{EOpenMode::CreateAlways}) | EOpenMode::OpenAlways : mode;
  // A rename over the name between the open and the lock leaves the lock on another
  // file: the open is made again.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::unique_ptr<IFile> stream = fs->OpenFile(path, opening);
    if (stream == nullptr) {
      logger()->WriteLine(fmt::format("{}: Error: \"{}\" cannot be created.", name, toutf8(path)));
      return nullptr;
    }
    platform::NativeFile* handle = CFileHandleAccess::Native(stream.get());
    if (handle == nullptr) {
      if (!MarkBeingWritten(stream.get(), name)) return nullptr;
      return stream;
    }
    const std::string target = platform::RegularFileTarget(handle->fullPath());
    if (target.empty()) return nullptr;
    // Another writer is said at once, without waiting for the lock.
    if (Refused(target, handle, name)) return nullptr;
    platform::UpdateLock lock;
    const bool waited = !lock.Acquire(target, 0);
    if (waited && !lock.Acquire(target, CFileUpdate::GetLockTimeout())) {
      logger()->WriteLine(fmt::format("{}: Error: another process is changing \"{}\" (its update lock stayed taken "
                                      "for {} ms); the new recording is not started, and the file is as it was.",
                                      name, target, CFileUpdate::GetLockTimeout()));
      return nullptr;
    }
    if (lock.device() != handle->device() || lock.inode() != handle->inode()) continue;
    // Nor one that began while this one waited.
    if (Refused(target, handle, name)) return nullptr;
    // What a killed change left is resolved first: a journal left beside the file would
    // stand against the new recording.
    platform::RemoveStaleCopies(target);
    if (const detail::ERecovery r = detail::RecoverLocked(target);
        r == detail::ERecovery::Left || r == detail::ERecovery::Failed)
      return nullptr;
    const int64_t size = stream->GetSize();
    const bool had = size != 0;
    const int64_t floorNs = had ? lock.stamp().mtimeNs : platform::kNoFloor;
    const auto failed = [&](const char* what) {
      logger()->WriteLine(fmt::format("{}: Error: \"{}\" {}; the new recording is not started.", name, target, what));
      return nullptr;
    };
    if (size < 0) return failed("cannot be read");
    // Marked before it is emptied: a mark that cannot be made leaves the former recording.
    // Where the update lock and the writer's lock are one kind (NFS keeps a flock as a
    // lock of the whole file), the mark is refused while this process holds the former:
    // it is taken once the lock is let go.
    bool marked = platform::MarkBeingWritten(*handle, floorNs);
    if (!marked) {
      lock.Release();
      if (Refused(target, handle, name)) return nullptr;
      marked = platform::MarkBeingWritten(*handle, floorNs);
    }
    if (!marked) return failed("cannot be marked as being written");
    if (empties && had && !stream->SetSize(0)) {
      platform::ReleaseWriterMark(*handle);
      return failed("cannot be emptied");
    }
    // The former recording's readers hold its stamp: the file's time moves past it now
    // (and again when the writer lets go, its own writes having set the clock's).
    platform::ChangeStamp now;
    if (had && !handle->AdvanceChangeTime(floorNs, now))
      logger()->WriteLine(fmt::format("{}: Warning: the time of \"{}\" cannot be moved on; an object that read the "
                                      "former recording is refused by updates only where the length differs.",
                                      name, target));
    else if (waited)
      logger()->WriteLine(fmt::format("{}: Warning: the new recording waited for another process's change of \"{}\" "
                                      "to end, and takes the place of the changed file.",
                                      name, target));
    return stream;
  }
  logger()->WriteLine(fmt::format("{}: Error: \"{}\" is replaced by other processes again and again; the new "
                                  "recording is not started.",
                                  name, toutf8(path)));
  return nullptr;
}

bool LockSideFilesForWriter(IFileSystem* fs, const std::wstring& path, CUpdateLock& lock, const char* who) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr) return true;
  const char* name = Who(who, "LockSideFilesForWriter");
  const std::wstring folder = path::SideFileFolder(native->GetFullPath(path));
  if (lock.Acquire(fs, folder, 0, nullptr)) return true;
  if (lock.Acquire(fs, folder, CFileUpdate::GetLockTimeout(), nullptr)) {
    logger()->WriteLine(fmt::format("{}: Warning: the new recording \"{}\" waited for another process's change in "
                                    "its folder to end.",
                                    name, toutf8(path)));
    return true;
  }
  logger()->WriteLine(fmt::format("{}: Error: another process is changing the files beside \"{}\" (the update lock "
                                  "of their folder stayed taken for {} ms, or cannot be taken); the new recording is "
                                  "not started, and the files are as they were.",
                                  name, toutf8(path), CFileUpdate::GetLockTimeout()));
  return false;
}

bool RefuseWhileWritten(IFileSystem* fs, const std::wstring& path, IFile* own, const char* who) {
  const std::string target = NativeTarget(fs, path);
  return !target.empty() && Refused(target, CFileHandleAccess::Native(own), Who(who, "RefuseWhileWritten"));
}

bool RefuseUnlessAsRead(IFileSystem* fs, const std::wstring& path, IFile* read, const char* who) {
  auto* native = dynamic_cast<CFileSystem*>(fs != nullptr ? fs : fileSystem());
  if (native == nullptr || path.empty()) return false;
  const char* name = Who(who, "RefuseUnlessAsRead");
  const std::string full = native::ToNative(native->GetFullPath(path));
  const std::string target = platform::RegularFileTarget(full);
  platform::NativeFile* handle = CFileHandleAccess::Native(read);
  if (!target.empty() && Refused(target, handle, name)) return true;
  // Nothing read through a file of its own: nothing to hold against.
  if (handle == nullptr) return false;
  platform::FileStatus now;
  const bool same = !target.empty() && platform::StatusOf(target, true, now) && now.device == handle->device() &&
                    now.inode == handle->inode();
  // A stream that wrote the file knows no stamp: its own writes moved the time.
  if (same && (!handle->stamped() || now.stamp == handle->stamp())) return false;
  logger()->WriteLine(fmt::format("{}: Error: the recording \"{}\" has been {} since it was read (a writer may have "
                                  "made a new recording there); its side files are not the ones read, and nothing "
                                  "is changed.",
                                  name, full, same ? "changed" : "replaced or removed"));
  return true;
}

bool IsBeingWritten(IFileSystem* fs, const std::wstring& path, IFile* own) {
  const std::string target = NativeTarget(fs, path);
  std::string writer;
  return !target.empty() && platform::BeingWritten(target, CFileHandleAccess::Native(own), writer);
}

}  // namespace tqa
