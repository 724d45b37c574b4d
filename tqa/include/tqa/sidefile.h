#pragma once
// Names of side files that one file names inside itself (a bad-pixel table, an included
// header, a calibration file): they are joined to that file's folder only when they
// stay inside it, so that a crafted file cannot make a reader open what lies elsewhere.

#include <optional>
#include <string>

#include "tqa/export.h"

namespace tqa::path {

// directory + sep + name (MakePath), or nothing when the name is refused: empty, absolute
// (a leading slash or backslash, a drive letter or any other colon, which would also name
// a URI scheme), holding a NUL, or with a ".." segment. Sub-folders are kept.
TQA_API std::optional<std::string> ResolveSideFile(const std::string& directory, const std::string& name, char sep);
TQA_API std::optional<std::wstring> ResolveSideFile(const std::wstring& directory, const std::wstring& name, char sep);

// The folder the side files of the file at path are joined to: GetDirectory(path), except
// that a file right under the root ("/r.kvmov") gives the root's separator where
// GetDirectory gives the empty text, which a join would read against the working folder.
TQA_API std::string SideFileFolder(const std::string& path);
TQA_API std::wstring SideFileFolder(const std::wstring& path);

}  // namespace tqa::path
