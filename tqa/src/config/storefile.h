#pragma once
// Opening the file behind a store's load or save by path.

#include <memory>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa::config {

// Runs body on the file opened with mode on fs; false when fs is null or the file
// cannot be opened.
template <class Body>
bool WithFile(IFileSystem* fs, const std::wstring& path, uint32_t mode, Body body) {
  if (!fs) return false;
  std::unique_ptr<IFile> file = fs->OpenFile(path, mode);
  if (!file) return false;
  return body(file.get());
}

}  // namespace tqa::config
