#pragma once
// Whole-file saves for savers whose stream form logs why it failed.

#include <functional>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa::detail {

// SaveWholeFile for a body that logs its own failures: who's line names the file only
// for the failures that are not the body's (the file cannot be made, synced or put in
// place), so that each failure gives one line.
bool SaveWholeFileOwnLines(IFileSystem* fs, const std::wstring& path, const char* who,
                           const std::function<bool(IFile&)>& body);

}  // namespace tqa::detail
