// Whole-file saves: a complete new file or the old one.

#include "tqa/fileupdate.h"

#include <fmt/format.h>

#include "updates/wholefile.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "filesystems/besidefile.h"
#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "updates/undorecovery.h"

namespace tqa {
namespace {

bool Fail(const char* who, const std::wstring& path, const char* what) {
  if (who != nullptr) logger()->WriteLine(fmt::format("{}: {} \"{}\"", who, what, toutf8(path)));
  return false;
}

// A body that failed: its own line, or who's.
bool BodyFailed(const char* who, const std::wstring& path, bool bodyLogs) {
  return bodyLogs ? false : Fail(who, path, "a write fell short on");
}

bool WriteInPlace(IFileSystem* fs, const std::wstring& path, const char* who, const std::function<bool(IFile&)>& body,
                  bool bodyLogs) {
  std::unique_ptr<IFile> file = fs->OpenFile(path, CreateAlways | Write);
  if (!file) return Fail(who, path, "cannot open");
  const bool ok = body(*file);
  file->Close();
  return ok || BodyFailed(who, path, bodyLogs);
}

// Elsewhere than on the native file system: the new bytes made in memory, then written
// over the file, whose former bytes go back should that fall short.
bool WriteBack(IFileSystem* fs, const std::wstring& path, const char* who, const std::function<bool(IFile&)>& body,
               bool bodyLogs) {
  CMemFile made, former;
  if (!body(made)) return BodyFailed(who, path, bodyLogs);
  std::unique_ptr<IFile> in = fs->OpenFile(path, OpenExisting | Read);
  if (!in || !IFileSystem::Copy(in.get(), &former, nullptr, nullptr)) return Fail(who, path, "cannot read");
  in.reset();
  auto put = [&](CMemFile& bytes) {
    std::unique_ptr<IFile> out = fs->OpenFile(path, CreateAlways | Write);
    return out != nullptr && IFileSystem::Copy(&bytes, out.get(), nullptr, nullptr) && out->Sync();
  };
  if (put(made)) return true;
  put(former);
  return Fail(who, path, "a write fell short on");
}

// belongsTo: the file whose side file path is (empty for a file of its own).
bool Save(IFileSystem* fs, const std::wstring& path, const char* who, const std::function<bool(IFile&)>& body,
          IFile* current, bool bodyLogs, const std::wstring& belongsTo = {}) {
  if (fs == nullptr || path.empty()) return false;
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr) {
    if (fs->IsFile(path)) return WriteBack(fs, path, who, body, bodyLogs);
    std::unique_ptr<IFile> file = fs->OpenFile(path, CreateNew | Read | Write);
    if (!file) return Fail(who, path, "cannot create");
    const bool written = body(*file);
    const bool ok = written && file->Sync();
    file->Close();
    file.reset();
    if (ok) return true;
    fs->RemoveFile(path);
    return written ? Fail(who, path, "a write fell short on") : BodyFailed(who, path, bodyLogs);
  }
  // What is saved takes its name as given: a file whose name differs in case alone is another.
  std::string target = platform::ResolveForCreate(native::ToNative(native->GetFullPath(path)));
  if (platform::Exists(target)) {
    const std::string real = platform::RegularFileTarget(target);
    // A device or a pipe is written as it is: no file may take its place.
    if (real.empty()) return WriteInPlace(fs, path, who, body, bodyLogs);
    target = real;
    // A read-only file is never replaced, also when the process could write it anyway.
    if (uint32_t permissions = 0; platform::FilePermissions(target, permissions) && platform::IsReadOnly(permissions))
      return Fail(who, path, "cannot replace the read-only file");
    // The new file renamed into place would take only this name: the file's other names
    // (hard links) would keep the old bytes, two files where the user made one.
    if (platform::LinkCount(target) > 1)
      return Fail(who, path, "cannot replace a file of several names (hard links), whose other names would keep the old bytes:");
    if (current != nullptr || !platform::NewFileKeepsOwner(target)) {
      // The caller read the file it now replaces: refused when another process has
      // replaced it since (CFileUpdate), so that its change is not undone. A file of
      // another owner or group goes the same way, which keeps them (a new file beside it
      // would be this process's).
      CFileUpdate update;
      if (!update.Begin(fs, native::FromNative(target), current, false)) return false;
      if (!body(*update.file())) {
        update.Abort();
        return BodyFailed(who, path, bodyLogs);
      }
      return update.Commit();
    }
  }
  std::string recording;
  if (!belongsTo.empty()) {
    recording = platform::RegularFileTarget(native::ToNative(native->GetFullPath(belongsTo)));
    // A side file not made yet has no lock to take: what a killed save of it left under a
    // hidden name goes now, where its maker is gone (the save of a file that exists does
    // this under its lock).
    if (!platform::Exists(target)) platform::RemoveStaleCopies(target);
  }
  filesystems::CBesideFile file;
  errno = 0;
  if (!file.Open(target, recording))
    return Fail(who, path, fmt::format("cannot create a file ({}) beside", detail::SystemReason()).c_str());
  if (!body(file)) return BodyFailed(who, path, bodyLogs);
  if (!file.Replace())
    return Fail(who, path, file.placed() ? filesystems::ReplaceFailure(true) : "cannot put the new file in place of");
  return true;
}

}  // namespace

bool SaveWholeFile(IFileSystem* fs, const std::wstring& path, const char* who,
                   const std::function<bool(IFile&)>& body, IFile* current) {
  return Save(fs, path, who, body, current, false);
}

namespace detail {

bool SaveWholeFileOwnLines(IFileSystem* fs, const std::wstring& path, const char* who,
                           const std::function<bool(IFile&)>& body) {
  return Save(fs, path, who, body, nullptr, true);
}

std::unique_ptr<IFile> OpenSavedFile(IFileSystem* fs, const std::wstring& path, uint32_t mode, const char* who) {
  if (fs == nullptr) return nullptr;
  // A change of the file made in place (by a process that could not give a working copy
  // the file's owner) and cut short is put right before a byte is read: the file then
  // holds its former bytes or the whole change. One whose journal waits to be put back
  // and cannot be is not read (logged). A load within a save (who null) holds the lock.
  if (who != nullptr && !ResolveJournals(fs, {path})) return nullptr;
  std::unique_ptr<IFile> file = fs->OpenFile(path, mode);
  // On exFAT and FAT a file being saved has its hidden name from the start: a save killed
  // part-way leaves it, and a data file may be read many times before its next save, which
  // would remove it, if that save ever comes.
  if (file != nullptr && who != nullptr) RemoveStaleCopies(fs, {path}, who);
  return file;
}

bool LoadSavedFile(IFileSystem* fs, const std::wstring& path, uint32_t mode, const char* who,
                   const std::function<bool(IFile*)>& body) {
  std::unique_ptr<IFile> file = OpenSavedFile(fs, path, mode, who);
  if (file == nullptr) return false;
  const bool ok = body(file.get());
  file->Close();
  return ok;
}

}  // namespace detail

namespace {

// A body that writes the bytes given, in pieces a 32-bit count carries, however many.
std::function<bool(IFile&)> Writes(const void* data, uint64_t size) {
  return [=](IFile& file) {
    for (uint64_t done = 0; done < size;) {
      const auto piece = static_cast<uint32_t>(std::min<uint64_t>(size - done, uint64_t{1} << 30));
      if (file.Write(static_cast<const char*>(data) + done, piece) != piece) return false;
      done += piece;
    }
    return true;
  };
}

}  // namespace

bool SaveWholeFile(IFileSystem* fs, const std::wstring& path, const char* who, const void* data, uint64_t size) {
  return SaveWholeFile(fs, path, who, Writes(data, size));
}

bool SaveSideFile(IFileSystem* fs, const std::wstring& path, const std::wstring& belongsTo, const char* who,
                  const void* data, uint64_t size) {
  return Save(fs, path, who, Writes(data, size), nullptr, false, belongsTo);
}

}  // namespace tqa
