#pragma once
// The one way the kit changes an existing file that holds data: either the change
// completes or the file stays as it was, under a failed write, a full disk, a kill or a
// second process changing the same file.
//
// On the native file system the change is made to a working copy beside the file (same
// folder, same permission bits, no name until it is complete, so a killed process leaves
// nothing behind), which is synced and then renamed over the file; the folder is synced
// after it. A copy that starts with the file's bytes is the file with the change laid
// over it in memory (what is written, the gaps Insert opens and Remove closes) until
// Commit writes every byte of it once, in order, so that a change that inserts bytes near
// the start costs about a copy of the file; a change past what it may keep in memory is
// written out then and goes on in the copy. Readers that have the file open go on
// reading the old bytes; a later open sees the new ones. Updaters hold the file's update lock (an advisory lock of the
// operating system) from Begin to the end: a second updater waits up to the lock timeout
// and then fails, and an updater whose open file was replaced or changed in place by
// another's update in the meantime fails rather than undo that update. A file of several
// names (hard links) is refused: the copy renamed into place would take one name only.
//
// Elsewhere (a caller's stream, memory or container file systems) the working copy is a
// memory copy, written back over the stream at Commit; a write-back that falls short puts
// the former bytes back as far as the stream takes them.
//
// After Commit, whatever it returned, callers read their state again from the file (its
// new stream: OpenResult), because a failed update may have changed what they hold in
// memory.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa {

class CFile;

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
  // written beside, is read-only (no write permission for anyone: its owner's mark, kept
  // also against a process that could write it anyway), has several names (hard links),
  // or was changed since current was opened (its modification time or length differ from
  // what current saw; see tqa/inplaceupdate.h).
  bool Begin(IFileSystem* fs, const std::wstring& path, IFile* current, bool copy = true);
  // Starts an update of a caller's stream that has no path: a memory copy of its bytes.
  bool Begin(IFile* stream, bool copy = true);
  // Only the lock and the checks of Begin on the native file system, with no working
  // copy, for a change made another way (in place): false as Begin is, and on other file
  // systems. file() is null and Commit refused; the end of the update releases the lock.
  bool Hold(IFileSystem* fs, const std::wstring& path, IFile* current);

  // The working copy; null before Begin and after the end.
  IFile* file();
  // Whether the working copy from at to its end provably holds the file's bytes from
  // `from` to its end, untouched by the change (known of a native copy that started with
  // the file's bytes and keeps the change in memory; false where it is not known), so
  // that a check of the copy need not read them.
  bool Keeps(int64_t at, int64_t from) const;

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
  friend class CInPlaceUpdate;
  struct SState;
  // The real path of the file a native update holds (empty otherwise), which Hold has
  // found already.
  const std::string& heldPath() const;
  // After a change made in place through written, a handle of the held file open for
  // writing: the file's modification time set to one that differs from (and where it
  // can, is later than) what it was when the lock was taken (the change counter the stale
  // check reads) and, with restampCaller, the caller's stream told the stamp the file
  // then has, its object being the one that made the change, also when the time could
  // not be set (false, logged).
  bool MarkChanged(CFile& written, bool restampCaller);
  // The native part of Begin up to the working copy: the file's real path locked and
  // checked; null (logged) on failure.
  static std::unique_ptr<SState> LockNative(CFileSystem& fs, const std::wstring& path, IFile* current);
  std::unique_ptr<SState> state_;
};

// The update lock of a file or a folder held for a change that spans several files (kept
// whole by the caller, e.g. with a journal), from Acquire to Release or the end of the
// object: the lock CFileUpdate takes of a file, and of a folder the same kind of lock on
// the folder itself, which no file update replaces. Only the native file system has such
// locks.
class TQA_API CUpdateLock {
 public:
  CUpdateLock();
  ~CUpdateLock();
  CUpdateLock(const CUpdateLock&) = delete;
  CUpdateLock& operator=(const CUpdateLock&) = delete;

  // Locks the regular file or the folder path names (its links followed) on the native
  // file system fs, waiting up to the lock timeout for another holder; false (and a log
  // line naming it) when it cannot be taken or fs is another file system.
  bool Acquire(IFileSystem* fs, const std::wstring& path);
  // The same waiting up to timeoutMs (0: not at all), the line beginning with who (none
  // when who is null: the caller logs).
  bool Acquire(IFileSystem* fs, const std::wstring& path, int timeoutMs, const char* who);
  void Release();

 private:
  struct SState;
  std::unique_ptr<SState> state_;
};

// Removes the working copies that a killed save or update of the file path names left
// beside it under their hidden names, when no other updater holds its lock (nothing is
// waited for); where path names no file yet, those of a killed save that was to make it.
// Only names whose maker is gone go. Nothing happens on other file systems than the
// native one.
TQA_API void RemoveStaleCopies(IFileSystem* fs, const std::wstring& path);
// The clean-up an open of a recording, or a load of a data file, makes of what killed saves
// of its files left: the same for each of paths (a recording's own files and its side
// files, made or still to be made), with one look at each of their folders (on exFAT and
// FAT a file being saved has its hidden name from the start; elsewhere a kill leaves one
// between its link and its rename: a full-size copy that would otherwise wait for the
// next save of the file, if that ever comes). One log line beginning with who for each
// name removed.
TQA_API void RemoveStaleCopies(IFileSystem* fs, const std::vector<std::wstring>& paths, const char* who);

// A whole file written anew, so that its path holds either what it held before or the
// complete new bytes, never a part of them and never nothing, whatever call fails or
// wherever the process is killed. body gets an empty stream positioned at 0 that it may
// read back and seek in. On the native file system the stream is a file beside the
// target (the file the path names, its links followed) that no name leads to until it is
// complete; it is synced and renamed over the target, keeping its permission bits (or
// linked under the name where there was no file). A device is written as it is.
// Elsewhere the new bytes are made in memory and written over an existing file, whose
// former bytes go back should that fall short; a missing one is created and removed
// again on failure. current is the stream the caller has open on the file, if any: the
// save is then refused (as by CFileUpdate) when another process has replaced the file
// since. A read-only file (no write permission for anyone) is never replaced, nor a file of
// several names (hard links), whose other names would keep the old bytes. False on
// any failure, with one log line that begins with who and names the file
// (none when who is null: the caller logs); false at once for a null fs or an empty path.
TQA_API bool SaveWholeFile(IFileSystem* fs, const std::wstring& path, const char* who,
                           const std::function<bool(IFile&)>& body, IFile* current = nullptr);
// The same with the file's new bytes given.
TQA_API bool SaveWholeFile(IFileSystem* fs, const std::wstring& path, const char* who, const void* data,
                           uint64_t size);
// The same for a side file of the file belongsTo names (a recording's header, table or
// settings beside it): where path names no file yet on the native file system, the new
// file gets belongsTo's group and permission bits, and its owner where the process may
// give it (the superuser), so that whoever may change belongsTo may change its side file
// too; where the group cannot be given (the process is not of it), no more bits than a
// new file of the process has. What a killed save of such a file left under a hidden name
// goes first, where its maker is gone. With an empty belongsTo this is SaveWholeFile; one
// that names no regular file gives a new file the bits SaveWholeFile gives it.
TQA_API bool SaveSideFile(IFileSystem* fs, const std::wstring& path, const std::wstring& belongsTo, const char* who,
                          const void* data, uint64_t size);

}  // namespace tqa
