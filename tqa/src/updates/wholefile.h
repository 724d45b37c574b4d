#pragma once
// Saving a whole file so that its path holds either what it held before or the complete
// new bytes, never a part of them and never nothing, whatever call fails or wherever the
// process is killed.

#include <functional>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa::updates {

// The file at path on fs written anew by body, which gets
// an empty stream positioned at 0 that it may read back and seek in. On the native file
// system the stream is a file beside the target that no name leads to until it is
// complete; it is synced and renamed over the target (an existing file through
// CFileUpdate, under its update lock and keeping its permission bits). Elsewhere an
// existing file is rewritten through CFileUpdate's memory copy, its former bytes put back
// when that falls short, and a missing one is created and removed again on failure.
// current is the stream the caller has open on the file, if any: an update is refused
// when another process has replaced the file since. False on any failure, with one log
// line beginning with who and naming the file (or CFileUpdate's own); false at once for
// a null fs or an empty path.
bool SaveWholeFile(IFileSystem* fs, const std::wstring& path, const char* who,
                   const std::function<bool(IFile&)>& body, IFile* current = nullptr);

}  // namespace tqa::updates
