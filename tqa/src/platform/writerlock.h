#pragma once
// The mark a writer keeps on the recording it is writing, from its creation until it
// closes the file or its process dies, so that every updater (another process, or another
// object of this one) refuses the file at once rather than change what the writer is
// still appending to. Readers never look at it.
//
// The mark is a lock of the writer's open file description (F_OFD_SETLK, exclusive) on
// one byte far past any end a file can have: it belongs to that open file alone, so a
// second object of the same process meets it as another process does; it is independent
// of the update lock (flock) on local file systems; and the kernel drops it with the
// writer's last descriptor of it, a killed process's too. An updater asks for it without
// waiting and without taking it (F_OFD_GETLK).
//
// Where the file system keeps no such locks, the writer leaves a marker beside the file
// instead (".<name>.tqa-writing": the host, its boot, the process and the file's device
// and inode), removed when the writer closes the file. A marker of another file (another
// inode) counts for nothing, nor one whose process is gone (killed, or the machine
// started since); one of another host counts as a writer, since nothing here can tell
// whether it still writes.

#include <cstdint>
#include <string>

namespace tqa::platform {

class NativeFile;

// Marks file, open for writing, as being written through it, until ReleaseWriterMark
// (which its Close calls). False (nothing marked) when another open file of it holds
// the mark already or neither the lock nor the marker could be made.
bool MarkBeingWritten(NativeFile& file);
// Drops the mark file holds, if any: its marker beside, when it is still this one's.
void ReleaseWriterMark(NativeFile& file);
// Whether file holds a mark.
bool HoldsWriterMark(const NativeFile& file);

// Whether the regular file path names is being written by a writer other than the one
// that writes it through own (null: none of this caller's). A true answer sets who to
// the writer as far as it is known ("another process or object", "process 123 on host
// h").
bool BeingWritten(const std::string& path, const NativeFile* own, std::string& who);

namespace detail {
// Makes the lock unavailable, as on a file system without locks, so that the marker can
// be tried where every file system has them.
void SetWriterLocksUnavailable(bool unavailable);
}  // namespace detail

}  // namespace tqa::platform
