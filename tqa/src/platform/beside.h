#pragma once
// Names and copies beside a file: the hidden names of files made to take a file's place
// and those a killed process left, the folder's syncs, and what a file written beside its
// target needs to know of that target. NativeFile's own calls for such files
// (OpenAnonymousBeside, CopyFrom, LinkOver, LinkNew, Discard) live here too (beside.cpp).

#include <cstdint>
#include <string>
#include <vector>

namespace tqa::platform {

// Flushes a folder's entries (names created, renamed or removed in it) to the disk; the
// second form the folder that holds path. True where the file system cannot do so.
bool SyncFolder(const std::string& folder);
bool SyncFolderOf(const std::string& path);

// A file that is to take target's place is linked under a hidden name beside it just
// before the rename that puts it there (on file systems without nameless files it has
// that name from the start); one that a killed process left is removed by the next holder
// of target's update lock, which calls this. So are the hidden names of files being made
// to stand beside target (its undo journal's, "..<name>.tqa-undo.tqa-..."). Only the
// kit's own are removed: names of the form HiddenNameBeside gives, regular files, whose
// process is gone (or that nothing has written for an hour).
void RemoveStaleCopies(const std::string& target);
// The same for several targets, with one look at each of their folders; the paths of the
// names removed.
std::vector<std::string> RemoveStaleCopies(const std::vector<std::string>& targets);

// Whether a file this process creates beside the existing file path names (links
// followed) would have its owner and group, so that one may take its place without taking
// it from them: false for a file of another user, or of a group that the folder does not
// give its new files and that is not the process's own.
bool NewFileKeepsOwner(const std::string& path);

// The permission bits a file created now receives: 0666 narrowed by the process's umask.
uint32_t NewFilePermissions();
// The permission bits of the regular file path names (links followed); false when none.
bool FilePermissions(const std::string& path, uint32_t& permissions);
// The names (hard links) the regular file path names has, its links followed, that are
// not the kit's own (the second name a set's journal gives a file beside it to keep its
// former bytes); 0 when none. A file put in another's place by rename takes only the one
// name: the others keep the old file.
uint64_t LinkCount(const std::string& path);
// The file an existing path names, its links followed, when it is a regular file (a file
// that holds data, which may be replaced by another); empty otherwise.
std::string RegularFileTarget(const std::string& path);

namespace detail {
// The folder of a path ("." for a bare name, "/" for one in the root) and its last name.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
}  // namespace detail

}  // namespace tqa::platform
