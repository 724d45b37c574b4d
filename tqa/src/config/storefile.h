#pragma once
// The file behind a store's load or save by path.

#include <functional>
#include <memory>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa::detail {

// The file a store was last loaded from or saved to, kept open: a save over it hands
// that stream to SaveWholeFile, which refuses the save when another process has replaced
// the file since (its change would be lost).
struct SStoreOrigin {
  IFileSystem* fs = nullptr;
  std::wstring path;
  std::unique_ptr<IFile> stream;
};

}  // namespace tqa::detail

namespace tqa::config {

using Origin = std::shared_ptr<const detail::SStoreOrigin>;

// Loads the store from the file path names on fs through load, remembering the file in
// origin; false when fs is null or the file cannot be opened (origin then unchanged).
// What killed saves of the file left beside it goes, with who's line (OpenSavedFile).
bool LoadStoreFile(IFileSystem* fs, const std::wstring& path, const char* who, Origin& origin,
                   const std::function<bool(IFile*)>& load);

// Saves the store whole at path through save: refused (false, one log line) when path
// names the file origin holds and another process has replaced that file since; origin
// then names the saved file.
bool SaveStoreFile(IFileSystem* fs, const std::wstring& path, const char* who, Origin& origin,
                   const std::function<bool(IFile*)>& save);

}  // namespace tqa::config
