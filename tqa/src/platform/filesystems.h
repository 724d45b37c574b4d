#pragma once
// What the file room knows of each file system: its type as the mount table names it,
// which of them make nameless files and sync a new file's name with it, and how a file
// system in user space (FUSE) places a transfer (platform/fuseguard.h says why that
// matters).

#include <cstdint>
#include <string>

namespace tqa::platform {

// Whether the sync of a file just created beside path (in the same folder) also makes
// its name lasting, so that no sync of the folder need follow: true on the file systems
// whose sync of a new file writes the entry that names it, and every change of the folder
// made before it (ext3 and ext4, with or without their journal, XFS), false on every
// other and where the file system cannot be told.
bool SyncKeepsNewNames(const std::string& path);

// Whether the file system of path's folder makes files without a name (O_TMPFILE), so
// that a file being written to take a place has no name until it is complete: ext2, ext3,
// ext4, XFS, Btrfs, F2FS and tmpfs, by the mount table; false on every other (exFAT, FAT)
// and where it cannot be told.
bool HasNamelessFiles(const std::string& path);

// Where an open file lies: on a local file system, or on one in user space (FUSE) whose
// daemon places every transfer at its offset, or on one whose daemon may place a
// transfer by what the descriptor it came through did before rather than by its offset
// (NativeFile guards the transfers of such files). FAT32 through FUSE (fusefat, mounted
// as fuse.fusefat) does so, for reads as for writes; so may any daemon not known to do
// otherwise. A FUSE file system over a block device (fuseblk, as exfat-fuse mounts)
// places every transfer at its offset, whatever descriptor it comes through and whatever
// that did before: reads and writes that jump, writes past the end, truncations either
// way and several descriptors at once land where asked there, so its files are not
// guarded and a jump costs no open.
enum class EPlacing : uint32_t { Local, AtOffset, ByDescriptor };

// The placing of the open file fd.
EPlacing PlacingOf(int fd);

}  // namespace tqa::platform
