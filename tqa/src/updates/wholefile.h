#pragma once
// Whole-file saves for savers whose stream form logs why it failed, and the opens of the
// files such saves make.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
#include "tqa/ifile.h"

namespace tqa::detail {

// SaveWholeFile for a body that logs its own failures: who's line names the file only
// for the failures that are not the body's (the file cannot be made, synced or put in
// place), so that each failure gives one line.
bool SaveWholeFileOwnLines(IFileSystem* fs, const std::wstring& path, const char* who,
                           const std::function<bool(IFile&)>& body);

// The file path names opened for a load (fs->OpenFile(path, mode)), of a kind the kit
// saves whole through a working copy beside it (SaveWholeFile, CFileUpdate). Before it is
// opened, what a change of it made in place and cut short left is put right
// (RecoverInPlaceUpdate, tqa/inplaceupdate.h; null where that cannot be and the file is
// not to be read). Once it is open, what killed saves of it left beside it under hidden names goes, by the rule and
// with the line of RemoveStaleCopies (tqa/fileupdate.h) that begins with who; nothing
// where who is null (a load within a save, which removes them itself). A file that does
// not open costs nothing more: a save of a file still to be made makes no look either.
std::unique_ptr<IFile> OpenSavedFile(IFileSystem* fs, const std::wstring& path, uint32_t mode, const char* who);
// The same with body run on the file, which is closed after it: body's answer, false
// where the file does not open.
bool LoadSavedFile(IFileSystem* fs, const std::wstring& path, uint32_t mode, const char* who,
                   const std::function<bool(IFile*)>& body);

// SaveWholeFile for a saver whose stream form takes the file by pointer: the former file
// stays until the new one is complete.
template <class F>
bool SaveToPath(IFileSystem* fs, const std::wstring& path, const char* who, F&& save) {
  return SaveWholeFile(fs, path, who, [&](IFile& file) { return save(&file); });
}

}  // namespace tqa::detail
