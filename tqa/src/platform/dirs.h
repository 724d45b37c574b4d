#pragma once
// Directories and file metadata over POSIX. Paths are UTF-8 with '/' separators.
//
// Names of existing entries are looked up by their exact spelling and, where that is
// missing, by the single entry of the folder whose name matches ignoring ASCII case. An
// entry being made (a created file, a new folder, the target of a rename) takes its name
// as given: only the folders it is made in are found ignoring case, so that it never
// lands on another entry whose name differs in case alone.

#include <cstdint>
#include <string>
#include <vector>

namespace tqa::platform {

struct EntryInfo {
  std::string name;          // the name as the folder holds it
  uint32_t attributes = 0;   // 1 directory, 2 anything else, +4 read-only
  int64_t size = 0;
  int64_t modifiedTicks = 0; // 100-ns ticks since 1601-01-01 UTC
  bool symlink = false;      // the entry itself is a symbolic link
};

// The path itself when it exists, else the same path with every missing component
// replaced by the one entry of its folder that matches ignoring ASCII case; empty when
// nothing (or more than one candidate) is found.
std::string ResolveExisting(const std::string& path);

// The path for an entry to be made: its folder resolved as ResolveExisting does (the
// path as given where that finds nothing), its last component exactly as given.
std::string ResolveForCreate(const std::string& path);

// Attributes from stat (a link reports its target; a dangling link reports a file).
bool Stat(const std::string& path, EntryInfo& info);

// The children of a folder except "." and "..", sorted by name ignoring ASCII case
// (ties by bytes); false when the folder cannot be read.
bool List(const std::string& directory, std::vector<EntryInfo>& entries);
// Their names alone, sorted the same way: no call for each child (on FUSE each costs a
// round trip).
bool ListNames(const std::string& directory, std::vector<std::string>& names);

// Why the path is no regular file that this process can open for reading, in words for a
// log line ("no such file or folder", "a folder", "not a regular file but a FIFO",
// "cannot be read: Permission denied", ...); empty when it is one. Looks the path up as
// the native open does (ignoring case where the exact name is missing) and reads nothing.
std::string WhyNotReadable(const std::string& path);

// Why no new file can be made at the path, for a log line: what its folder is not ("no
// such folder \"/a/b\"", "\"/a/b\" is no folder") or why this process may not add to it
// ("\"/a/b\" is on a read-only file system", "no permission to add files to \"/a/b\"");
// empty where the folder takes one. The folder is found as a creation finds it; nothing
// is made.
std::string WhyNoNewFile(const std::string& path);

bool Exists(const std::string& path);         // lstat finds something
bool IsRealDirectory(const std::string& path);  // a directory, not a link to one
bool RemoveFile(const std::string& path);     // unlink; never a directory
bool MakeDirectory(const std::string& path);  // mkdir of ResolveForCreate(path)
bool RemoveDirectory(const std::string& path);  // rmdir (empty folders only)

std::string CurrentDirectory();               // empty on failure
bool ChangeDirectory(const std::string& path);

// Lexical full path: relative paths joined to the working directory, "." and ".."
// resolved, runs of '/' collapsed, no trailing '/'; links are not followed.
std::string FullPath(const std::string& path);

// The path joined to the working directory when relative, nothing else changed (where
// links are involved ".." is not lexical, so nothing is resolved); empty on failure.
std::string AbsolutePath(const std::string& path);

// A new empty file "<prefix>XXXXXX.tmp" in $TMPDIR (or /tmp); its path, or empty.
std::string MakeTempFile(const std::string& prefix);
// The folder temporary files go to: $TMPDIR, or /tmp where it is not set.
std::string TempFolder();

// Renames without ever replacing an existing target (ResolveForCreate(to)); a file
// crosses devices by copy and unlink.
bool Move(const std::string& from, const std::string& to);

// Renames a file over the target in one step (rename(2)): readers see the old file or
// the new one, never neither. The target is ResolveForCreate(to), taken through its
// links when it exists, so that the file it names is the one replaced; a name that
// differs from an existing one in case alone is a new file. Both must lie on one device;
// false otherwise, with nothing changed.
bool Replace(const std::string& from, const std::string& to);

// Copies a regular file to a new path (never replacing one), with its permission bits.
// The copy has no name until it is complete and synced, when it is linked under the new
// one (link never replaces) and its folder synced: a failure or a kill leaves no part of
// it behind. Where the folder's file system has no nameless files, the copy is made
// under the new name (the folder not synced) and removed again on failure.
bool CopyToNew(const std::string& from, const std::string& to);

// A second name for the regular file from names (its links followed), never replacing an
// existing entry: a hard link, or where the file system keeps none (another device, no
// links at all, too many), a complete copy synced to the disk before it takes the name.
// The folder of to is not synced.
bool LinkOrCopy(const std::string& from, const std::string& to);

// The absolute path with every link followed (realpath(3)); empty when nothing is there.
std::string RealPath(const std::string& path);

}  // namespace tqa::platform
