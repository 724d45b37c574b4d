/*
 * Keeps a directory tree as one flat list of entries and answers queries by comparing their full
 * paths without regard to ASCII case. A directory needs no entry of its own: lookups and listings
 * make one up when a stored path lies below it. Creating and removing only change the list, and
 * each search walks it from the front, so the first matching entry wins.
 */
#include "tqa/flatfilesystem.h"

#include "tqa/ascii.h"
#include "filesystems/flatentry.h"
#include "tqa/datetime.h"
#include "tqa/path.h"

namespace tqa {

using filesystems::MadeDirectory;

namespace {


}  // namespace

CFlatFileSystem::CFlatFileSystem() : workingDirectory_(L"/") {}
CFlatFileSystem::CFlatFileSystem(const CFlatFileSystem& other) = default;
CFlatFileSystem& CFlatFileSystem::operator=(const CFlatFileSystem& other) = default;
CFlatFileSystem::~CFlatFileSystem() = default;

// Leaves the entry as it is. GetInfo hands over the stored entry by reference and ignores the
// result, so a change made here would stay in the list.
bool CFlatFileSystem::UpdateDirectoryEntry(CDirectoryEntry&) { return true; }

std::wstring CFlatFileSystem::GetFullPath(const std::wstring& path) {
  if (!path.empty() && path[0] == L'/') return path::ConvertSlashes(path, '/');
  return path::ConvertSlashes(path::ExpandRelativePath(workingDirectory_, path, '/'), '/');
}

std::wstring CFlatFileSystem::GetCurrentWorkingDirectory() { return workingDirectory_; }

IFileSystem::CDirectoryEntry CFlatFileSystem::GetInfo(const std::wstring& path) {
  const std::wstring full = GetFullPath(path);
  for (CDirectoryEntry& e : entries_) {
    if (ascii_case_equals(e.path, full)) {
      UpdateDirectoryEntry(e);
      return e;
    }
  }
  // The added slash keeps siblings apart: for "/a/b" the prefix is "/a/b/", which "/a/b/x" starts
  // with and "/a/bc" does not.
  const std::wstring prefix = path::AppendTrailingSlash(full, '/');
  for (const CDirectoryEntry& e : entries_) {
    if (ascii_case_starts_with(e.path, prefix)) {
      const std::wstring dir = path::RemoveTrailingSlash(full);
      return MadeDirectory(dir, path::GetFilename(dir));
    }
  }
  return CDirectoryEntry{};
}

IFileSystem::CDirectoryListing CFlatFileSystem::GetDirectoryListing(const std::wstring& directory,
                                                                    const std::wstring& pattern) {
  CDirectoryListing listing;
  listing.fileSystem = this;
  listing.directory =
      path::AppendTrailingSlash(directory.empty() ? workingDirectory_ : path::ConvertSlashes(directory, '/'), '/');
  const std::wstring match = pattern.empty() ? std::wstring(L"*") : pattern;
  for (const CDirectoryEntry& e : entries_) {
    if (!ascii_case_starts_with(e.path, listing.directory)) continue;
    // With the directory "/a/", the path "/a/b/c.txt" leaves "b/c.txt" and the child "b", which is
    // listed as a made-up directory. "/a/f.txt" leaves no slash, so the child is the whole rest
    // and the stored entry itself is listed.
    const std::wstring rest = e.path.substr(listing.directory.size());
    const size_t slash = rest.find(L'/');
    const std::wstring child = rest.substr(0, slash);
    // An entry at the directory itself (or below an empty component) is no child; listing
    // it would make a recursive removal walk the same directory forever.
    if (child.empty()) continue;
    if (!path::WildcardMatch(match, child)) continue;
    // Many entries can lie below one subdirectory; only the first of them adds the child.
    bool seen = false;
    for (const CDirectoryEntry& l : listing.entries) {
      if (ascii_case_equals(l.name, child)) {
        seen = true;
        break;
      }
    }
    if (seen) continue;
    if (slash == std::wstring::npos)
      listing.entries.push_back(e);
    else
      listing.entries.push_back(MadeDirectory(path::MakePath(listing.directory, child, '/'), child));
  }
  return listing;
}

bool CFlatFileSystem::SetCurrentWorkingDirectory(const std::wstring& path) {
  if (!IsDirectory(path)) return false;
  workingDirectory_ = path::AppendTrailingSlash(GetFullPath(path), '/');
  return true;
}

bool CFlatFileSystem::CreateDirectoryImpl(const std::wstring& path, bool recursive) {
  const std::wstring full = GetFullPath(path);
  if (recursive) {
    std::vector<std::wstring> parts;
    path::SplitPath(parts, full);
    std::wstring soFar;
    for (const std::wstring& part : parts) {
      soFar = path::MakePath(soFar, part, '/');
      // Goes from the top down, as each level needs its parent. A level that fails ends the walk,
      // and the levels made before it stay.
      if (!CreateDirectoryImpl(soFar, false)) return false;
    }
    return true;
  }
  const CDirectoryEntry e = GetInfo(full);
  // A directory that is already there, made-up ones included, counts as success; a file of that
  // name is a failure.
  if ((e.attributes & kNothing) == 0) return (e.attributes & kFile) == 0;
  if (!IsDirectory(path::GetDirectory(full))) return false;
  entries_.push_back(MadeDirectory(full, path::GetFilename(full)));
  return true;
}

// Compares the path as given, without GetFullPath, so callers pass a full one. A path with no
// entry counts as deleted, while a directory is refused.
bool CFlatFileSystem::DeleteFileImpl(const std::wstring& path) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!ascii_case_equals(it->path, path)) continue;
    if ((it->attributes & kFile) == 0) return false;
    entries_.erase(it);
    return true;
  }
  return true;
}

bool CFlatFileSystem::RemoveDirectoryImpl(const std::wstring& path, bool recursive) {
  const std::wstring full = GetFullPath(path);
  if (recursive) {
    // The listing holds copies, so erasing from entries_ in the loop does not disturb it. Results
    // of the children are not checked here: the last, non-recursive call fails if anything is
    // left.
    const CDirectoryListing listing = GetDirectoryListing(full, L"*");
    for (const CDirectoryEntry& e : listing.entries) {
      if (e.attributes & kFile)
        DeleteFileImpl(e.path);
      else
        RemoveDirectoryImpl(e.path, true);
    }
    return RemoveDirectoryImpl(full, false);
  }
  if (!GetDirectoryListing(full, L"*").entries.empty()) return false;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (!ascii_case_equals(it->path, full)) continue;
    if ((it->attributes & kDirectory) == 0) return false;
    entries_.erase(it);
    return true;
  }
  // A made-up directory has no entry to erase, so finding none is success.
  return true;
}

}  // namespace tqa
