// Whole-file saves: a complete new file or the old one.

#include "updates/wholefile.h"

#include <fmt/format.h>

#include <memory>

#include "filesystems/besidefile.h"
#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "tqa/fileupdate.h"
#include "tqa/log.h"
#include "tqa/strings.h"

namespace tqa::updates {
namespace {

bool Fail(const char* who, const std::wstring& path, const char* what) {
  logger()->WriteLine(fmt::format("{}: {} \"{}\"", who, what, toutf8(path)));
  return false;
}

bool WriteInPlace(IFileSystem* fs, const std::wstring& path, const char* who, const std::function<bool(IFile&)>& body) {
  std::unique_ptr<IFile> file = fs->OpenFile(path, CreateAlways | Write);
  if (!file) return Fail(who, path, "cannot open");
  const bool ok = body(*file);
  file->Close();
  return ok || Fail(who, path, "a write fell short on");
}

}  // namespace

bool SaveWholeFile(IFileSystem* fs, const std::wstring& path, const char* who,
                   const std::function<bool(IFile&)>& body, IFile* current) {
  if (fs == nullptr || path.empty()) return false;
  auto* native = dynamic_cast<CFileSystem*>(fs);
  std::wstring target = path;
  if (native != nullptr) {
    const std::string name = native::ToNative(native->GetFullPath(path));
    if (!platform::ResolveExisting(name).empty()) {
      const std::string real = platform::RegularFileTarget(name);
      // A device or a pipe is written as it is: no file may take its place.
      if (real.empty()) return WriteInPlace(fs, path, who, body);
      target = native::FromNative(real);
    }
  }
  if (fs->IsFile(target)) {
    CFileUpdate update;
    if (!update.Begin(fs, target, current, false)) return false;
    if (!body(*update.file())) {
      update.Abort();
      return Fail(who, path, "a write fell short on");
    }
    return update.Commit();
  }
  if (native != nullptr) {
    filesystems::CBesideFile file;
    if (!file.Open(native::ToNative(native->GetFullPath(path)))) return Fail(who, path, "cannot create a file beside");
    if (!body(file)) return Fail(who, path, "a write fell short on");
    if (!file.Replace()) return Fail(who, path, "cannot put the new file in place of");
    return true;
  }
  std::unique_ptr<IFile> file = fs->OpenFile(path, CreateNew | Read | Write);
  if (!file) return Fail(who, path, "cannot create");
  const bool ok = body(*file) && file->Sync();
  file->Close();
  file.reset();
  if (ok) return true;
  fs->RemoveFile(path);
  return Fail(who, path, "a write fell short on");
}

}  // namespace tqa::updates
