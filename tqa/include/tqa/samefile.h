#pragma once
// Whether two (file system, path) pairs name one file, for writers that must not empty
// the file they are about to read from (an extraction whose target is its own source).

#include <string>

#include "tqa/export.h"
#include "tqa/filesystem.h"

namespace tqa::filesystems {

// On native file systems by file identity (device and inode, so also through hard and
// symbolic links and other spellings, a missing exact name matched ignoring ASCII case
// as the native file system opens it); on any other file system, the same object and the
// same full path ignoring ASCII case. False when either file system is null or a native
// file is missing.
TQA_API bool SameFile(IFileSystem* fsA, const std::wstring& a, IFileSystem* fsB, const std::wstring& b);

}  // namespace tqa::filesystems
