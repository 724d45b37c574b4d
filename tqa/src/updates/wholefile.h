#pragma once
// Saving a whole file so that its path holds either what it held before or the complete
// new bytes, never a part of them and never nothing, whatever call fails or wherever the
// process is killed.

#include <functional>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa::updates {

// The file at path on fs written anew by body, which gets an empty stream positioned at
// 0 that it may read back and seek in. On the native file system the stream is a file
// beside the target (the file the path names, its links followed) that no name leads to
// until it is complete; it is synced and renamed over the target under the target's
// update lock, keeping its permission bits (or linked under the name where there was no
// file). A device is written as it is. Elsewhere the new bytes are made in memory and
// written over an existing file, whose former bytes go back should that fall short; a
// missing one is created and removed again on failure. current is the stream the caller
// has open on the file, if any: the save is then refused (CFileUpdate) when another
// process has replaced the file since. False on any failure, with one log line that
// begins with who and names the file (none when who is null: the caller logs); false at
// once for a null fs or an empty path.
bool SaveWholeFile(IFileSystem* fs, const std::wstring& path, const char* who,
                   const std::function<bool(IFile&)>& body, IFile* current = nullptr);

}  // namespace tqa::updates
