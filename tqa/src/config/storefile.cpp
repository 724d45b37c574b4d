// Loading and saving a store's file, with the file it came from kept for the save.

#include "config/storefile.h"

#include "filesystems/samefile.h"
#include "tqa/fileupdate.h"
#include "updates/wholefile.h"

namespace tqa::config {

namespace {

Origin Opened(IFileSystem* fs, const std::wstring& path, std::unique_ptr<IFile> stream) {
  auto origin = std::make_shared<detail::SStoreOrigin>();
  origin->fs = fs;
  origin->path = fs->GetFullPath(path);
  origin->stream = std::move(stream);
  return origin;
}

}  // namespace

bool LoadStoreFile(IFileSystem* fs, const std::wstring& path, const char* who, Origin& origin,
                   const std::function<bool(IFile*)>& load) {
  std::unique_ptr<IFile> file = detail::OpenSavedFile(fs, path, OpenExisting | Read, who);
  if (!file) return false;
  const bool ok = load(file.get());
  // The tree now comes from this file, whatever the load made of it.
  origin = Opened(fs, path, std::move(file));
  return ok;
}

bool SaveStoreFile(IFileSystem* fs, const std::wstring& path, const char* who, Origin& origin,
                   const std::function<bool(IFile*)>& save) {
  IFile* current = nullptr;
  if (origin != nullptr && filesystems::SameFile(origin->fs, origin->path, fs, path)) current = origin->stream.get();
  if (!SaveWholeFile(fs, path, who, [&](IFile& f) { return save(&f); }, current)) return false;
  // A later save over the file is checked against the file saved now.
  std::unique_ptr<IFile> saved = fs->OpenFile(path, OpenExisting | Read);
  origin = saved != nullptr ? Opened(fs, path, std::move(saved)) : nullptr;
  return true;
}

}  // namespace tqa::config
