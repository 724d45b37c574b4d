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
// instead (".<name>.tqa-writing": the host, its boot, the process, when that process
// started and its process namespace, and the file's device and inode), removed when the
// writer closes the file. A marker of another file (another inode) counts for nothing. One
// of this host whose process is gone (ended, its number another process's now, or the
// machine started since) is stale: the next writer or update removes it. One of another
// host, or of another process namespace of this one, counts as a writer, since nothing
// here can tell whether it still writes: the refusal names the marker, for a user to
// remove where no writer is still writing. Markers without the start time or the
// namespace (of earlier versions) are judged by what they hold.

#include <cstdint>
#include <string>

namespace tqa::platform {

class NativeFile;

inline constexpr int64_t kNoFloor = INT64_MIN;  // no time to pass at the release

// Marks file, open for writing, as being written through it, until ReleaseWriterMark
// (which its Close calls). False (nothing marked) when another open file of it holds
// the mark already or neither the lock nor the marker could be made. floorNs, where
// given, is the file's modification time before the writer emptied it: at the release
// the file's time is moved past it, so that an object that read the former file is
// refused by every update even where the new recording was written within one tick of
// the clock and came to the same length.
bool MarkBeingWritten(NativeFile& file, int64_t floorNs = kNoFloor);
// Drops the mark file holds, if any: its marker beside, when it is still this one's.
void ReleaseWriterMark(NativeFile& file);
// Whether file holds a mark; floorNs, where asked, is the one it was marked with.
bool HoldsWriterMark(const NativeFile& file, int64_t* floorNs = nullptr);

// What a look for a writer of a file found.
struct SWriterSeen {
  std::string who;      // the writer, as far as it is known ("process 123 on host h")
  std::string marker;   // the marker beside the file that tells of it; empty where the lock does
  std::string removed;  // a stale marker this look removed: why it was stale
};

// Whether the regular file path names is being written by a writer other than the one
// that writes it through own (null: none of this caller's). A true answer says who the
// writer is as far as it is known. With removeStale, a stale marker beside the file
// (above) is removed, and seen.removed says why.
bool BeingWritten(const std::string& path, const NativeFile* own, SWriterSeen& seen, bool removeStale);
bool BeingWritten(const std::string& path, const NativeFile* own, std::string& who);

// The marker a writer leaves beside path where locks are not kept.
std::string WriterMarkerOf(const std::string& path);

namespace detail {
// Makes the lock unavailable, as on a file system without locks, so that the marker can
// be tried where every file system has them.
void SetWriterLocksUnavailable(bool unavailable);
}  // namespace detail

}  // namespace tqa::platform
