#pragma once
// Whether two (file system, path) pairs name one file, for writers that must not empty
// the file they are about to read from.

#include <string>

#include "tqa/filesystem.h"

namespace tqa::filesystems {

// On native file systems by file identity (device and inode, so also through links and
// other spellings); on any other file system, the same object and the same full path
// ignoring ASCII case. False when either file system is null or a native file is missing.
bool SameFile(IFileSystem* fsA, const std::wstring& a, IFileSystem* fsB, const std::wstring& b);

}  // namespace tqa::filesystems
