// The native file system over the platform layer.

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "filesystems/besidefile.h"
#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "tqa/file.h"
#include "tqa/filesystem.h"
#include "tqa/path.h"
#include "tqa/strings.h"

namespace tqa {
namespace {

// The path comes from the caller because info carries only a name: listings join folder and name,
// while GetInfo passes a full path.
IFileSystem::CDirectoryEntry MakeEntry(const platform::EntryInfo& info, std::wstring path) {
  IFileSystem::CDirectoryEntry entry;
  entry.name = native::FromNative(info.name);
  entry.path = std::move(path);
  entry.attributes = info.attributes;
  entry.size = info.size;
  // SFileTime takes the count as low and high 32-bit halves. Going through an unsigned type keeps
  // the right shift from copying a sign bit: 0x0000000200000005 ticks give 5 and 2.
  const auto ticks = static_cast<uint64_t>(info.modifiedTicks);
  entry.modified = CDateTime(SFileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)});
  return entry;
}

IFileSystem::CDirectoryListing ListMatching(IFileSystem* fs, const std::wstring& directory,
                                            const std::wstring& pattern) {
  IFileSystem::CDirectoryListing listing;
  listing.fileSystem = fs;
  listing.directory = directory;
  std::vector<platform::EntryInfo> infos;
  // A folder that cannot be listed gives a listing without entries, so callers cannot tell it from
  // an empty folder.
  if (!platform::List(native::ToNative(directory), infos)) return listing;
  for (const auto& info : infos) {
    std::wstring name = native::FromNative(info.name);
    // An empty pattern lets every name through. The match is made on the bare name, before the
    // folder is joined to it.
    if (!pattern.empty() && !path::WildcardMatch(pattern, name)) continue;
    listing.entries.push_back(MakeEntry(info, path::MakePath(directory, name, '/')));
  }
  return listing;
}

}  // namespace

CFileSystem::~CFileSystem() = default;

std::unique_ptr<IFile> CFileSystem::OpenFile(const std::wstring& path, uint32_t mode) {
  return CFile::Create(path, mode);
}

IFileSystem::CDirectoryListing CFileSystem::GetDirectoryListing(const std::wstring& directory,
                                                                const std::wstring& pattern) {
  // An empty directory stands for the current one. Its name is filled in here, so the entries
  // carry paths below that folder, unlike those of Find, which cuts them back to bare names.
  return ListMatching(this, directory.empty() ? GetCurrentWorkingDirectory() : directory, pattern);
}

IFileSystem::CDirectoryEntry CFileSystem::GetInfo(const std::wstring& path) {
  // A path that is only a slash comes out empty here. The test below tells it from one that was
  // empty to begin with, which goes on to the ordinary lookup instead of naming the root.
  const std::wstring p = path::RemoveTrailingSlash(path);
  platform::EntryInfo info;
  if (p.empty() && !path.empty()) {
    // The root itself.
    if (!platform::Stat("/", info)) return {};
    return MakeEntry(info, L"/");
  }
  if (!platform::Stat(native::ToNative(p), info)) return {};
  return MakeEntry(info, GetFullPath(p));
}

bool CFileSystem::RemoveFile(const std::wstring& path) { return platform::RemoveFile(native::ToNative(path)); }

bool CFileSystem::MakeDir(const std::wstring& path, bool recursive) {
  if (!recursive) return platform::MakeDirectory(native::ToNative(path));
  std::vector<std::wstring> parts;
  path::SplitPath(parts, path);
  // A path without parts makes nothing and counts as a failure.
  bool ok = !parts.empty();
  std::wstring prefix;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The prefix grows by one part a round, so a parent is made before what lies in it: "a/b/c"
    // gives "a", "a/b" and "a/b/c".
    prefix = i == 0 ? parts[0] : path::MakePath(prefix, parts[i], '/');
    const std::string p = native::ToNative(prefix);
    // The folders on the way are found ignoring case; the one asked for is made under
    // its name as given, also beside one whose name differs in case alone.
    const bool there = i + 1 == parts.size() ? platform::Exists(platform::ResolveForCreate(p))
                                             : !platform::ResolveExisting(p).empty();
    // A failure is remembered but does not end the loop, so the deeper parts are still tried. A
    // part already there counts as success.
    if (!there && !platform::MakeDirectory(p)) ok = false;
  }
  return ok;
}

bool CFileSystem::RemoveDir(const std::wstring& path, bool recursive) {
  const std::string p = native::ToNative(path);
  if (!recursive) return platform::RemoveDirectory(p);
  const std::string found = platform::ResolveExisting(p);
  // A folder that is not there counts as removed, so repeating a recursive removal succeeds.
  if (found.empty()) return true;
  // A link is removed as a link: the tree it points into is not ours to empty.
  if (!platform::IsRealDirectory(found)) {
    platform::EntryInfo info;
    // Only a link that leads to a folder is unlinked. A plain file, or a link to one, stays in
    // place and the answer is false.
    if (platform::Stat(found, info) && info.symlink && (info.attributes & kDirectory))
      return platform::RemoveFile(found);
    return false;
  }
  std::vector<platform::EntryInfo> children;
  platform::List(found, children);
  for (const auto& child : children) {
    // Children are addressed below the folder as it was found, whose spelling may differ in case
    // from the path asked for.
    const std::wstring childPath = path::MakePath(native::FromNative(found), native::FromNative(child.name), '/');
    if ((child.attributes & kDirectory) && !child.symlink) {
      // The outcome for a child is not looked at, here or in the other branch: the answer to the
      // caller is that of the final RemoveDirectory alone.
      RemoveDir(childPath, true);
    } else {
      platform::RemoveFile(native::ToNative(childPath));
    }
  }
  return platform::RemoveDirectory(found);
}

bool CFileSystem::SetCurrentWorkingDirectory(const std::wstring& path) {
  return platform::ChangeDirectory(native::ToNative(path));
}

std::wstring CFileSystem::GetCurrentWorkingDirectory() { return native::FromNative(platform::CurrentDirectory()); }

std::wstring CFileSystem::GetFullPath(const std::wstring& path) {
  return native::FromNative(platform::FullPath(native::ToNative(path)));
}

std::wstring CFileSystem::GetTempFilename() { return native::FromNative(platform::MakeTempFile("tqa")); }

std::unique_ptr<IFile> CFileSystem::CreateTempFile() {
  // Without a name where the folder's file system has nameless files, so that a process
  // killed while it holds one leaves nothing in the folder; elsewhere under a hidden name
  // that closing removes.
  auto file = std::make_unique<filesystems::CBesideFile>();
  // The caller gets either an open file or null, never an object that failed to open.
  if (!file->Open(platform::TempFolder() + "/tqa.tmp")) return nullptr;
  return file;
}

std::wstring CFileSystem::CreateTempDirectory() {
  const std::wstring name = GetTempFilename();
  if (name.empty()) return {};
  // GetTempFilename leaves a file under the name it returns, so that file has to go before a
  // folder can take the name. If either step fails the result is empty.
  if (!RemoveFile(name) || !MakeDir(name, true)) return {};
  return name;
}

IFileSystem::CDirectoryListing CFileSystem::Find(const std::wstring& pattern) {
  std::wstring directory = path::GetDirectory(pattern);
  std::wstring names = path::GetFilename(pattern);
  // "*.*" is every name, with or without a dot.
  if (names == L"*.*") names = L"*";
  // A pattern that ends in a slash has no name part and lists the whole folder.
  CDirectoryListing listing = ListMatching(this, directory.empty() ? GetCurrentWorkingDirectory() : directory,
                                           names.empty() ? std::wstring(L"*") : names);
  listing.directory = directory;
  if (directory.empty()) {
    for (auto& entry : listing.entries) entry.path = entry.name;
  }
  return listing;
}

bool CFileSystem::Move(const std::wstring& from, const std::wstring& to) {
  return platform::Move(native::ToNative(from), native::ToNative(to));
}

bool CFileSystem::Replace(const std::wstring& from, const std::wstring& to) {
  return platform::Replace(native::ToNative(from), native::ToNative(to));
}

bool CFileSystem::Link(const std::wstring& from, const std::wstring& to) {
  return platform::LinkOrCopy(native::ToNative(from), native::ToNative(to));
}

bool CFileSystem::CopyToNew(const std::wstring& from, const std::wstring& to) {
  const std::string source = platform::ResolveExisting(native::ToNative(from));
  // A source that cannot be found ends the call before the target is resolved or touched.
  return !source.empty() && platform::CopyToNew(source, platform::ResolveForCreate(native::ToNative(to)));
}

bool CFileSystem::NewFileKeepsOwner(const std::wstring& path) {
  const std::string target = platform::RegularFileTarget(native::ToNative(path));
  // Without a regular file behind the path there is no owner to keep, and the answer is false.
  return !target.empty() && platform::NewFileKeepsOwner(target);
}

bool CFileSystem::SyncFolderOf(const std::wstring& path) { return platform::SyncFolderOf(native::ToNative(path)); }

std::wstring CFileSystem::GetRealPath(const std::wstring& path) {
  return native::FromNative(platform::RealPath(platform::ResolveExisting(native::ToNative(path))));
}

// Exists is asked without ResolveExisting before it, so no other spelling of the name is searched
// for, as CopyToNew and GetRealPath do.
bool CFileSystem::HasExactName(const std::wstring& path) { return platform::Exists(native::ToNative(path)); }

std::string CFileSystem::WhyNotReadable(const std::wstring& path) {
  return platform::WhyNotReadable(native::ToNative(path));
}

std::string CFileSystem::WhyNoNewFile(const std::wstring& path) {
  return platform::WhyNoNewFile(native::ToNative(GetFullPath(path)));
}

CFileSystem* fileSystem() {
  // Built on the first call, so static initialisers elsewhere can use it whatever order they run
  // in. The caller must not delete the pointer.
  static CFileSystem instance;
  return &instance;
}

// Holds the current folder for the length of a scope. The folder belongs to the whole process, so
// other threads see each change made in between, and the return too.
CCWDFixer::CCWDFixer() : saved_(fileSystem()->GetCurrentWorkingDirectory()) {}

CCWDFixer::~CCWDFixer() {
  // An exception that left a destructor would end the program, so it is swallowed. A refused
  // change back goes unreported as well.
  try {
    fileSystem()->SetCurrentWorkingDirectory(saved_);
  } catch (...) {
  }
}

}  // namespace tqa
