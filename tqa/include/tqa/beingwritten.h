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
// also on file systems without locks: tqa/src/platform/writerlock.h. Where a marker beside
// the file is what says so, the line names it and what to do; a marker its writer left
// behind (its process gone, or of an earlier boot of this machine) is removed by the next
// writer or update, with one line.
//
// A writer that makes a new recording over an existing file (CreateBeingWritten) and an
// update of that file never meet: the writer empties the file only under its update lock,
// once no update holds it, and marks it before letting the lock go; an update that read
// the file before finds it changed under its lock and is refused as stale.
//
// A recording's side files (the files beside it that a format keeps its records in) are
// the same: their folder's update lock is held by the writer from before it takes the
// recording until its side files are written, and by every update of them, which asks
// under it whether the recording is still the one its object read (RefuseUnlessAsRead;
// the writer's side: LockSideFilesForWriter).
// Whichever of the two comes first has the set; the other waits for it or is refused.

#include <memory>
#include <string>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/fileupdate.h"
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

// Opens the file path names on fs with mode (a disposition that creates, and write
// access) for a writer that makes a new recording there, marked as being written through
// the stream it returns. On the native file system an existing file is emptied (where the
// mode empties) only once no other writer writes it and under its update lock: an update
// that holds the lock is waited for (up to CFileUpdate's lock timeout), what a killed
// change left beside it is resolved first, and its time moves past the one it had, so
// that an object that read the former file is refused by every update. Null, with one
// log line beginning with who, when another writer writes the file, an update holds it
// past the timeout, a journal beside it is left, or the file cannot be created, emptied
// or marked: the file is then as it was. Elsewhere fs's own open.
TQA_API std::unique_ptr<IFile> CreateBeingWritten(IFileSystem* fs, const std::wstring& path, uint32_t mode,
                                                  const char* who);

// The update lock of the folder that holds the side files of the recording path names on
// fs, taken by a writer before it takes the recording (CreateBeingWritten) and held until
// its side files are written: an update of them that holds it is waited for (up to
// CFileUpdate's lock timeout), the wait said in one warning line beginning with who.
// False, with one line beginning with who, when the wait runs out or the lock cannot be
// taken: nothing is then changed. True, nothing locked, on other file systems.
TQA_API bool LockSideFilesForWriter(IFileSystem* fs, const std::wstring& path, CUpdateLock& lock, const char* who);

// Whether an update of the file path names on fs (null: the native file system) must be
// refused because a writer other than the one writing through own (the caller's stream,
// or null) is writing it: then true, with one log line beginning with who that names
// the file. False for every other file system, and for a file nobody writes.
TQA_API bool RefuseWhileWritten(IFileSystem* fs, const std::wstring& path, IFile* own, const char* who);

// Whether an update of the side files of the recording whose file path names on fs must
// be refused, asked under the update lock of their folder: true, with one log line
// beginning with who that names the file, when a writer other than the one writing
// through read (the caller's stream on the file, or null) writes it, or when it is no
// longer the file read was opened on as it was then (a writer has made a new recording
// there since, or it was replaced, changed or removed): the side files then belong to
// another recording than the one the caller's object holds. False for a file as read (a
// stream that wrote the file itself is asked only whether it is still that file), and
// on every file system but the native one.
TQA_API bool RefuseUnlessAsRead(IFileSystem* fs, const std::wstring& path, IFile* read, const char* who);

// The same question without a line and without removing anything: for a caller that
// only asks whether a change could go in.
TQA_API bool IsBeingWritten(IFileSystem* fs, const std::wstring& path, IFile* own);

}  // namespace tqa
