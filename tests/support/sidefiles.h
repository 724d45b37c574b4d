#pragma once
// Fuzz inputs for readers that follow names of side files: one input cut into the files
// of a memory file system, and the check that every path the reader opened stays in the
// folder of the file that named it (below the folder, without a ".." segment, a drive or
// a scheme).

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "memfilesystem.h"

namespace tqatest {

// The input cut at every "--next--\n": put(name, piece) for the named files in order, as
// far as there are pieces.
template <class Put>
void ForEachCutPiece(std::string_view input, std::initializer_list<const wchar_t*> names, Put put) {
  constexpr std::string_view kCut = "--next--\n";
  size_t at = 0;
  for (const wchar_t* name : names) {
    const size_t end = std::min(input.find(kCut, at), input.size());
    put(name, input.substr(at, end - at));
    if (end == input.size()) break;
    at = end + kCut.size();
  }
}

// The input cut into the named files of the file system in memory.
inline void PutCutInput(MemFileSystem& fs, std::string_view input, std::initializer_list<const wchar_t*> names) {
  ForEachCutPiece(input, names, [&](const wchar_t* name, std::string_view piece) { fs.Put(name, std::string(piece)); });
}

inline bool InsideTheFolder(const std::wstring& path, const std::wstring& folder) {
  if (path.rfind(folder, 0) != 0 || path.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'/' && path[i] != L'\\') continue;
    if (path.compare(start, i - start, L"..") == 0) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace tqatest
