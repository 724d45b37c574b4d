#pragma once
// The one way the kit changes an existing file that holds data: either the change
// completes or the file stays as it was, under a failed write, a full disk, a kill or a
// second process changing the same file.
//
// On the native file system the change is made to a working copy beside the file (same
// folder, same permission bits, no name until it is complete, so a killed process leaves
// nothing behind), which is synced and then renamed over the file; the folder is synced
// after it. Readers that have the file open go on reading the old bytes; a later open
// sees the new ones. Updaters hold the file's update lock (an advisory lock of the
// operating system) from Begin to the end: a second updater waits up to the lock timeout
// and then fails, and an updater whose open file was replaced by another's update in the
// meantime fails rather than undo that update.
//
// Elsewhere (a caller's stream, memory or container file systems) the working copy is a
// memory copy, written back over the stream at Commit; a write-back that falls short puts
// the former bytes back as far as the stream takes them.
//
// After Commit, whatever it returned, callers read their state again from the file (its
// new stream: OpenResult), because a failed update may have changed what they hold in
// memory.

#include <cstdint>
#include <memory>
#include <string>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa {

class TQA_API CFileUpdate {
 public:
  CFileUpdate();
  ~CFileUpdate();  // an update not committed is abandoned: the file as it was
  CFileUpdate(const CFileUpdate&) = delete;
  CFileUpdate& operator=(const CFileUpdate&) = delete;

  // How long Begin waits for another updater of the same file (default 10 seconds).
  static void SetLockTimeout(int milliseconds);
  static int GetLockTimeout();

  // Starts an update of the file path names on fs (null: the native file system).
  // current is the stream the caller has open on it, or null: on the native file system
  // an update is refused when the file was replaced since current was opened. With copy
  // the working copy starts with the file's bytes and its position at 0; without, empty.
  // False (and a log line naming the file) when the file cannot be locked, copied or
  // written beside.
  bool Begin(IFileSystem* fs, const std::wstring& path, IFile* current, bool copy = true);
  // Starts an update of a caller's stream that has no path: a memory copy of its bytes.
  bool Begin(IFile* stream, bool copy = true);

  // The working copy; null before Begin and after the end.
  IFile* file();

  // Makes the working copy the file: synced and renamed into place (native), or written
  // back over the stream. False, with a log line, when any step fails; the file then
  // holds its former bytes, except that a rename done before a failed sync of the folder
  // stands (the file holds the new bytes, which a crash may yet undo).
  bool Commit();
  // Abandons the update: the working copy removed, the lock released.
  void Abort();

  // The file opened again after the end of the update, with the open-mode bits; null on
  // failure or for a caller's stream (which the caller keeps).
  std::unique_ptr<IFile> OpenResult(uint32_t mode);

 private:
  struct SState;
  std::unique_ptr<SState> state_;
};

}  // namespace tqa
