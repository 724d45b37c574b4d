#pragma once
// A recording that a writer is still appending to is changed by no one else: from the
// writer's creation of the file until it finishes or closes it, or its process dies,
// every update of the file (another process's, or another object's of the same process)
// is refused at once, with one log line that says the file is being written, and the
// file is not touched. Readers are never refused: they read the frames written so far.
//
// The writer marks the file it writes through (MarkBeingWritten); every updater asks
// (RefuseWhileWritten) without waiting. The native update ways (tqa/fileupdate.h,
// tqa/inplaceupdate.h) ask of the file they change; a format whose records live in side
// files asks of the recording's own files before it changes any. How the mark is kept,
// also on file systems without locks: tqa/src/platform/writerlock.h.

#include <string>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa {

// Marks the native file that stream is open on (for writing) as being written through
// stream, until EndBeingWritten or the stream's close. True, marking nothing, for any
// other stream (memory, containers, a caller's own). False, with one log line beginning
// with who, when another writer is writing the file already or the mark cannot be made.
TQA_API bool MarkBeingWritten(IFile* stream, const char* who);
// The writer is done with the file (finished): updates may go in, also while the stream
// stays open.
TQA_API void EndBeingWritten(IFile* stream);

// Whether an update of the file path names on fs (null: the native file system) must be
// refused because a writer other than the one writing through own (the caller's stream,
// or null) is writing it: then true, with one log line beginning with who that names
// the file. False for every other file system, and for a file nobody writes.
TQA_API bool RefuseWhileWritten(IFileSystem* fs, const std::wstring& path, IFile* own, const char* who);

}  // namespace tqa
