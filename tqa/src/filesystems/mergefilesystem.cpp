/*
 * Joins several file systems into one tree by mounting each at a point, optionally from a subpath
 * of its own. A path is split into components and compared with the mount points in the order they
 * were mounted, so an earlier mount hides equal names in later ones. Lookups tag an entry with its
 * file system and its path there, and opening or removing reads these tags back to pass the call
 * on. Mounted systems are held as plain pointers and not deleted here, so each must outlive its
 * mount.
 */
#include "tqa/mergefilesystem.h"

#include <charconv>

#include "tqa/ascii.h"
#include "filesystems/flatentry.h"
#include "tqa/datetime.h"
#include "tqa/path.h"
#include "tqa/strings.h"

namespace tqa {

using filesystems::MadeDirectory;

namespace {

const std::wstring kPathSeparators = L"/\\";

enum class EMatch : uint32_t { Unrelated, Below, Equal, Above };

std::vector<std::wstring> Tokens(const std::wstring& text) {
  std::vector<std::wstring> tokens;
  Tokenize(tokens, text, kPathSeparators);
  return tokens;
}

// Tells where the path p lies relative to the mount point m, with j set to the number of leading
// components they share. For the mount "/a/b", "/a/b/c" is Below with j 2, "/a" is Above with j 1,
// and "/a/x" is Unrelated. A mount at "/" has no components, so every longer path is Below it with
// j 0.
EMatch MatchMount(const std::vector<std::wstring>& p, const std::vector<std::wstring>& m, size_t& j) {
  j = 0;
  while (j < p.size() && j < m.size() && ascii_case_equals(p[j], m[j])) ++j;
  if (j == m.size() && p.size() > m.size()) return EMatch::Below;
  if (j == m.size() && j == p.size()) return EMatch::Equal;
  if (j == p.size() && m.size() > p.size()) return EMatch::Above;
  return EMatch::Unrelated;
}

// Maps a path into the mounted system by adding the components after the mount point to subPath:
// "/data" with {m, x, y} from 1 gives "/data/x/y".
std::wstring Place(const std::wstring& subPath, const std::vector<std::wstring>& p, size_t from) {
  std::wstring place = subPath;
  for (size_t i = from; i < p.size(); ++i) place = path::MakePath(place, p[i], '/');
  return place;
}


// Records what Owner and the forwarding methods need later. The path is kept as UTF-8, which they
// turn back with towide.
void Tag(IFileSystem::CDirectoryEntry& e, IFileSystem* fs, const std::wstring& resolved) {
  e.properties["FileSystem"] = static_cast<void*>(fs);
  e.properties.SetValue("ResolvedPath", toutf8(resolved));
}

bool HasName(const IFileSystem::CDirectoryListing& listing, const std::wstring& name) {
  for (const auto& e : listing.entries)
    if (ascii_case_equals(e.name, name)) return true;
  return false;
}

}  // namespace

// Runs of delimiters, and those at either end, give no empty tokens: "/a//b/" becomes "a" and "b".
// Whatever the vector held before is dropped.
void Tokenize(std::vector<std::wstring>& tokens, const std::wstring& text, const std::wstring& delimiters) {
  tokens.clear();
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(delimiters, at);
    if (start == std::wstring::npos) break;
    const size_t end = text.find_first_of(delimiters, start);
    tokens.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    at = end;
  }
}

CMergeFileSystem::CMergeFileSystem() : workingDirectory_(L"/") {}
CMergeFileSystem::CMergeFileSystem(const CMergeFileSystem& other) = default;
CMergeFileSystem& CMergeFileSystem::operator=(const CMergeFileSystem& other) = default;
CMergeFileSystem::~CMergeFileSystem() = default;

// Takes anything, a null system included, which lookups skip or show as a bare directory. The new
// mount goes last and so has the lowest priority.
bool CMergeFileSystem::Mount(const std::wstring& mountPoint, IFileSystem* mountedSystem, const std::wstring& subPath) {
  mounts_.push_back(SMount{mountedSystem, subPath, mountPoint});
  return true;
}

bool CMergeFileSystem::Unmount(const std::wstring& mountPoint, IFileSystem* mountedSystem) {
  for (auto it = mounts_.begin(); it != mounts_.end(); ++it) {
    // Removes one mount per call, the earliest that fits. The mount point is compared as text, so
    // "/a" does not remove a mount made as "/a/", although both match the same paths.
    if (it->mountedSystem == mountedSystem && ascii_case_equals(it->mountPoint, mountPoint)) {
      mounts_.erase(it);
      return true;
    }
  }
  return false;
}

std::wstring CMergeFileSystem::GetFullPath(const std::wstring& path) {
  // An absolute path is returned as it is, with any backslashes in it; Tokens splits at those too.
  if (!path.empty() && path[0] == L'/') return path;
  return path::ConvertSlashes(path::ExpandRelativePath(workingDirectory_, path, '/'), '/');
}

std::wstring CMergeFileSystem::GetCurrentWorkingDirectory() { return workingDirectory_; }

bool CMergeFileSystem::SetCurrentWorkingDirectory(const std::wstring& path) {
  if (!IsDirectory(path)) return false;
  workingDirectory_ = path::AppendTrailingSlash(GetFullPath(path), '/');
  return true;
}

IFileSystem* CMergeFileSystem::Owner(const CDirectoryEntry& entry) const {
  // Made-up directories carry no owner; a text that is not one of our mounted systems
  // (entries pass through other systems' hands) names none either.
  if (entry.properties.FindValue("FileSystem") < 0) return nullptr;
  const std::string text = entry.properties.GetValue("FileSystem");
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The text must be a hexadecimal number from end to end; anything after the digits makes it no
  // owner.
  if (ec != std::errc() || end != text.data() + text.size()) return nullptr;
  // The number is only compared with the mounted pointers and never turned into one, so a tag left
  // from a system since unmounted names no owner.
  for (const SMount& m : mounts_)
    if (reinterpret_cast<uintptr_t>(m.mountedSystem) == value && m.mountedSystem != nullptr) return m.mountedSystem;
  return nullptr;
}

// Finds the first mount that has the path. When none has it, found is false and the answer may
// still be a candidate: the place in the first mount asked, marked as a file, where OpenFile could
// create it.
IFileSystem::CDirectoryEntry CMergeFileSystem::intGetFileInfo(const std::wstring& path, bool& found) {
  const std::wstring full = GetFullPath(path);
  const std::vector<std::wstring> p = Tokens(full);
  CDirectoryEntry answer;
  CDirectoryEntry candidate;
  bool haveCandidate = false;
  for (const SMount& m : mounts_) {
    size_t j = 0;
    const EMatch match = MatchMount(p, Tokens(m.mountPoint), j);
    if (match == EMatch::Unrelated) continue;
    // At a mount point or above one the path is a directory whatever the system holds, so it is
    // made up without asking, and without tags.
    if (match != EMatch::Below) {
      answer = MadeDirectory(full, path::GetFilename(path::RemoveTrailingSlash(full)));
      break;
    }
    if (m.mountedSystem == nullptr) continue;
    const std::wstring place = Place(m.subPath, p, j);
    answer = m.mountedSystem->GetInfo(place);
    Tag(answer, m.mountedSystem, place);
    if ((answer.attributes & kNothing) == 0) break;
    if (!haveCandidate) {
      candidate = answer;
      // Dropping kNothing and setting kFile lets the candidate pass the check in OpenFile. With
      // two systems mounted at "/", a new "/n.txt" that neither has goes to the first.
      candidate.attributes = (candidate.attributes & ~(kNothing | kFile)) | kFile;
      haveCandidate = true;
    }
  }
  found = (answer.attributes & kNothing) == 0;
  if (found) return answer;
  return haveCandidate ? candidate : answer;
}

IFileSystem::CDirectoryEntry CMergeFileSystem::GetInfo(const std::wstring& path) {
  bool found = false;
  CDirectoryEntry e = intGetFileInfo(path, found);
  // Hides the candidate's file mark, so that a path no mount has is not reported as a file.
  if (!found) e.attributes = kNothing;
  return e;
}

std::unique_ptr<IFile> CMergeFileSystem::OpenFile(const std::wstring& path, uint32_t mode) {
  bool found = false;
  // Leaves found unchecked on purpose of the candidate: a missing file is passed on too, and the
  // owner decides by the mode whether to create it.
  const CDirectoryEntry e = intGetFileInfo(GetFullPath(path), found);
  if (e.attributes != kFile) return nullptr;
  IFileSystem* owner = Owner(e);
  if (owner == nullptr) return nullptr;
  return owner->OpenFile(towide(e.properties.GetValue("ResolvedPath")), mode);
}

bool CMergeFileSystem::RemoveFile(const std::wstring& path) {
  bool found = false;
  const CDirectoryEntry e = intGetFileInfo(GetFullPath(path), found);
  // Here found matters, because a candidate also says kFile though nothing is there to remove.
  if (e.attributes != kFile || !found) return false;
  IFileSystem* owner = Owner(e);
  return owner != nullptr && owner->RemoveFile(towide(e.properties.GetValue("ResolvedPath")));
}

bool CMergeFileSystem::RemoveDir(const std::wstring& path, bool recursive) {
  bool found = false;
  const CDirectoryEntry e = intGetFileInfo(GetFullPath(path), found);
  // A candidate carries kFile, so this test alone turns away a path that was not found.
  if (e.attributes != kDirectory) return false;
  // A directory that exists only as a mount point (or above one) belongs to no system.
  IFileSystem* owner = Owner(e);
  return owner != nullptr && owner->RemoveDir(towide(e.properties.GetValue("ResolvedPath")), recursive);
}

bool CMergeFileSystem::MakeDir(const std::wstring& path, bool recursive) {
  // Works only with a single mount that has a system; otherwise nothing is tried.
  if (mounts_.size() != 1 || mounts_[0].mountedSystem == nullptr) return false;
  return mounts_[0].mountedSystem->MakeDir(path::MakePath(mounts_[0].subPath, GetFullPath(path), '/'), recursive);
}

IFileSystem::CDirectoryListing CMergeFileSystem::GetDirectoryListing(const std::wstring& directory,
                                                                     const std::wstring& pattern) {
  CDirectoryListing listing;
  listing.fileSystem = this;
  const std::wstring match = pattern.empty() ? std::wstring(L"*") : pattern;
  // Slashes are converted first because GetFullPath knows an absolute path only by a leading '/'.
  const std::wstring d = GetFullPath(directory.empty() ? workingDirectory_ : path::ConvertSlashes(directory, '/'));
  listing.directory = d;
  const std::vector<std::wstring> p = Tokens(d);
  auto merge = [&](IFileSystem* fs, const std::wstring& where) {
    if (fs == nullptr) return;
    CDirectoryListing inner = fs->GetDirectoryListing(where, match);
    for (CDirectoryEntry& e : inner.entries) {
      // The first mount to list a name keeps it, in the same order as lookups.
      if (HasName(listing, e.name)) continue;
      // The tag must come before the path is rewritten: e.path still holds the path inside fs
      // here, and the next line replaces it with the one in the merged tree.
      Tag(e, fs, e.path);
      e.path = path::MakePath(d, e.name, '/');
      listing.entries.push_back(std::move(e));
    }
  };
  for (const SMount& m : mounts_) {
    size_t j = 0;
    const std::vector<std::wstring> tokens = Tokens(m.mountPoint);
    switch (MatchMount(p, tokens, j)) {
      case EMatch::Unrelated: break;
      case EMatch::Equal: merge(m.mountedSystem, m.subPath); break;
      // The mount point uses up j components and the rest is looked up inside: with "/m" mounted
      // over "/data", listing "/m/x" asks for "/data/x".
      case EMatch::Below: merge(m.mountedSystem, Place(m.subPath, p, j)); break;
      case EMatch::Above: {
        std::wstring rest;
        for (size_t i = j; i < tokens.size(); ++i) rest = path::MakePath(rest, tokens[i], '/');
        const std::wstring where = path::MakePath(d, rest, '/');
        const std::wstring name = path::GetFilename(where);
        if (!HasName(listing, name)) listing.entries.push_back(MadeDirectory(where, name));
        break;
      }
    }
  }
  return listing;
}

}  // namespace tqa
