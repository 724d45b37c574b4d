#pragma once
// Text operations on file paths: splitting and joining, directory, name and extension,
// relative and absolute forms, comparison and wildcard matching of file names.
//
// Pure text: nothing here touches a file system. Every function exists for UTF-8
// std::string and for UTF-16 std::wstring with the same rules. Slash and backslash are
// both separators on input; functions that insert one take it as a parameter. Path
// components are the maximal runs of non-separator characters (plus "/" first for a
// path that starts with a single separator); they are compared ignoring the case of
// ASCII letters only.

#include <string>
#include <vector>

#include "tqa/export.h"

namespace tqa::path {

// Components of the path (see above); runs of separators produce nothing, and the two
// leading separators of a UNC path produce nothing either.
TQA_API void SplitPath(std::vector<std::string>& components, std::string path);
TQA_API void SplitPath(std::vector<std::wstring>& components, std::wstring path);

// MakePath applied from the empty text over each component in order.
TQA_API std::string JoinPath(const std::vector<std::string>& components, char sep);
TQA_API std::wstring JoinPath(const std::vector<std::wstring>& components, char sep);

// directory + sep + name; no sep when the directory is empty or already ends in one.
TQA_API std::string MakePath(std::string directory, std::string name, char sep);
TQA_API std::wstring MakePath(std::wstring directory, std::wstring name, char sep);

// name + extension, nothing between.
TQA_API std::string MakeFilename(std::string name, std::string extension);
TQA_API std::wstring MakeFilename(std::wstring name, std::wstring extension);

// The part before the last separator, every run of separators reduced to its first
// character; a leading pair of separators (UNC) is kept.
TQA_API std::string GetDirectory(std::string path);
TQA_API std::wstring GetDirectory(std::wstring path);

// The text after the last separator (the whole path when it has none).
TQA_API std::string GetFilename(std::string path);
TQA_API std::wstring GetFilename(std::wstring path);

// From the last '.' after the last separator to the end, '.' included; else empty.
TQA_API std::string GetExtension(std::string path);
TQA_API std::wstring GetExtension(std::wstring path);

TQA_API std::string RemoveExtension(std::string path);
TQA_API std::wstring RemoveExtension(std::wstring path);

// RemoveExtension(path) + extension (the caller includes the '.').
TQA_API std::string ChangeExtension(std::string path, std::string extension);
TQA_API std::wstring ChangeExtension(std::wstring path, std::wstring extension);

// The first component ("/" for a Unix path), or empty.
TQA_API std::string GetFirstPathItem(std::string path);
TQA_API std::wstring GetFirstPathItem(std::wstring path);

// The longest common run of directory components, joined with '/'.
TQA_API std::string CommonParent(const std::vector<std::string>& paths);
TQA_API std::wstring CommonParent(const std::vector<std::wstring>& paths);

// base + relative with "." (start again from base) and ".." (drop one) resolved.
TQA_API std::string ExpandRelativePath(std::string base, std::string relative, char sep);
TQA_API std::wstring ExpandRelativePath(std::wstring base, std::wstring relative, char sep);

// The path leading from the directory `from` to `to`; `to` unchanged when nothing is
// shared across drives, servers or schemes.
TQA_API std::string RelativePath(std::string from, std::string to, char sep);
TQA_API std::wstring RelativePath(std::wstring from, std::wstring to, char sep);

// Same components, ASCII case ignored.
TQA_API bool IsSamePath(std::string a, std::string b);
TQA_API bool IsSamePath(std::wstring a, std::wstring b);

// The path names an entry directly inside the directory.
TQA_API bool InDirectory(std::string directory, std::string path);
TQA_API bool InDirectory(std::wstring directory, std::wstring path);

// The path names an entry at any depth below the directory (not the directory itself).
TQA_API bool IsChildOfDirectory(std::string directory, std::string path);
TQA_API bool IsChildOfDirectory(std::wstring directory, std::wstring path);

// Path kinds, tested on the leading characters only.
TQA_API bool IsUNCPath(std::string path);
TQA_API bool IsUNCPath(std::wstring path);
TQA_API bool IsUnixPath(std::string path);
TQA_API bool IsUnixPath(std::wstring path);
TQA_API bool IsWindowsPath(std::string path);
TQA_API bool IsWindowsPath(std::wstring path);
TQA_API bool IsURL(std::string path);
TQA_API bool IsURL(std::wstring path);

// Every slash and backslash replaced by sep.
TQA_API std::string ConvertSlashes(std::string path, char sep);
TQA_API std::wstring ConvertSlashes(std::wstring path, char sep);

TQA_API std::string AppendLeadingSlash(std::string path, char sep);
TQA_API std::wstring AppendLeadingSlash(std::wstring path, char sep);
TQA_API std::string AppendTrailingSlash(std::string path, char sep);
TQA_API std::wstring AppendTrailingSlash(std::wstring path, char sep);
TQA_API std::string RemoveLeadingSlash(std::string path);
TQA_API std::wstring RemoveLeadingSlash(std::wstring path);
TQA_API std::string RemoveTrailingSlash(std::string path);
TQA_API std::wstring RemoveTrailingSlash(std::wstring path);

// Every character of "*./:<>?\| replaced by '_'.
TQA_API std::string MakeSafeFilename(std::string name);
TQA_API std::wstring MakeSafeFilename(std::wstring name);

// True when any '|'-separated alternative of the patterns matches the whole name; '*'
// matches any run (separators included), '?' one character, ASCII case ignored. Runs
// in time proportional to the name's length times the pattern's length.
TQA_API bool WildcardMatch(std::string patterns, std::string name);
TQA_API bool WildcardMatch(std::wstring patterns, std::wstring name);

}  // namespace tqa::path
