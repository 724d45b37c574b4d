#pragma once
// Side files that hold one text or one block (workspace settings, include files, tables)
// are replaced whole, never left half written: what the path held stays until the new
// bytes are complete, under a failed write, a full disk, a kill or a second writer.

#include <string>
#include <string_view>

#include "tqa/filesystem.h"
#include "tqa/saffile.h"

namespace tqa::file::detail {

// The bytes over what the path holds, saved whole (SaveWholeFile, tqa/fileupdate.h): a
// complete new file renamed over it, or linked under its name where there was none, on
// the native file system; a write-back that restores the former bytes elsewhere. False
// on any failure; the caller logs.
bool ReplaceFileBytes(IFileSystem* fs, const std::wstring& path, std::string_view bytes);

// A header file (include and field-of-view files) replaced whole by the bytes that saving
// the header without its reserve writes.
bool ReplaceHeaderFile(IFileSystem* fs, const std::wstring& path, CSAFFile& header);

}  // namespace tqa::file::detail
