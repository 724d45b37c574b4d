#pragma once
// The directory entry the table file systems make up for a directory that has none of
// its own: attributes 1, size 0, modified now, no properties.

#include "tqa/datetime.h"
#include "tqa/filesystem.h"

namespace tqa::filesystems {

inline IFileSystem::CDirectoryEntry MadeDirectory(const std::wstring& path, const std::wstring& name) {
  IFileSystem::CDirectoryEntry e;
  e.path = path;
  e.name = name;
  e.attributes = IFileSystem::kDirectory;
  e.size = 0;
  e.modified = CDateTime::Now();
  return e;
}

}  // namespace tqa::filesystems
