// Side-file names joined to their folder only when they stay inside it.

#include "tqa/sidefile.h"

#include "tqa/path.h"

namespace tqa::path {

namespace {

template <class S>
bool StaysInside(const S& name) {
  using C = typename S::value_type;
  // Refuses an empty name and one that starts at a root.
  if (name.empty() || name.front() == C('/') || name.front() == C('\\')) return false;
  size_t segment = 0;
  // Runs one step past the end so that the last segment is checked like the others: in "a/.." it
  // is tested at i = 4.
  for (size_t i = 0; i <= name.size(); ++i) {
    // A colon can name a drive, as in "C:x", and a zero character would end the name early in C
    // string calls.
    if (i < name.size() && (name[i] == C(':') || name[i] == C('\0'))) return false;
    if (i == name.size() || name[i] == C('/') || name[i] == C('\\')) {
      // Only an exact ".." is refused, so "..a" passes, but "a/../b" fails although it leads back
      // inside.
      if (i - segment == 2 && name[segment] == C('.') && name[segment + 1] == C('.')) return false;
      segment = i + 1;
    }
  }
  return true;
}

template <class S>
std::optional<S> Resolve(const S& directory, const S& name, char sep) {
  if (!StaysInside(name)) return std::nullopt;
  return MakePath(directory, name, sep);
}

template <class S>
S Folder(const S& path) {
  using C = typename S::value_type;
  S folder = GetDirectory(path);
  // GetDirectory gives an empty string for "/file", which would otherwise read as no folder at
  // all.
  if (folder.empty() && !path.empty() && (path.front() == C('/') || path.front() == C('\\'))) folder = S(1, path.front());
  return folder;
}

}  // namespace

std::string SideFileFolder(const std::string& path) { return Folder(path); }
std::wstring SideFileFolder(const std::wstring& path) { return Folder(path); }

std::optional<std::string> ResolveSideFile(const std::string& directory, const std::string& name, char sep) {
  return Resolve(directory, name, sep);
}
std::optional<std::wstring> ResolveSideFile(const std::wstring& directory, const std::wstring& name, char sep) {
  return Resolve(directory, name, sep);
}

}  // namespace tqa::path
