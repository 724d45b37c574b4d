#pragma once
// A change of an existing file that costs what it changes: the bytes it writes (and any it
// moves), not the size of the file.
//
// The change is gathered in memory over the file (file() reads the file with the change
// applied) and goes in at Commit. On the native file system the former bytes of every
// range the change overwrites or cuts off go first to an undo journal beside the file
// (".<name>.tqa-undo", tqa/src/updates/undojournal.h): the file's device and inode, its
// former and new lengths, and per piece of 512 bytes of what the change writes the former
// bytes and the new ones (of bytes it appends, the new ones alone), closed by a check over
// the whole journal. It is written without a name, given its name once whole, readable and
// writable by its owner alone, and synced with its name (the sync of a new file writes its name on ext3, ext4
// and XFS; elsewhere the folder is synced too) before the file is written. The file is
// then written (only the ranges changed; what goes past its former end first, synced
// before any byte within it) and its bytes synced (fdatasync): that is the
// moment the change is made; the journal is then removed, the removal left to reach the
// disk with the next sync of the folder. A failed write puts the former bytes back at
// once; after a kill or a crash the next Begin or Recover (which the formats' open calls)
// finds the journal and checks it against the file before it writes a byte: where the
// file holds the whole change (killed before the journal went, or a removal the crash
// undid) the change stays, synced, and the journal goes; where it holds, piece by piece,
// its former bytes or the change's, compared byte for byte (or, in the one piece a failed
// write stopped in, the one up to a point and the other after it or the file's end), the
// former bytes go back, with one log line naming the journal and the file. So the file
// holds its former bytes or the whole change, never a part.
//
// A journal is applied only to the file it was written for, as that file was then. One
// whose bytes the file does not fit so (a copy beside another file; a file renamed away
// and another made under its name; a journal brought back from a backup after a later
// change, or left beside one of the file's names while a change went in through another,
// which name the file's own inode) is set aside as ".<name>.tqa-undo.of-inode-<inode>",
// with one log line naming the journal and the file, and the file is not touched. One
// that is not a regular file of its own (a link, a folder, a FIFO), or whose owner could
// not have written the file or that others than its owner may write (a forged one), is
// left as it is with the file, with one log line naming the file, and changes of that
// file are refused while it is there. A
// journal that is not whole (cut short, or damaged) is never applied: the file is written
// only once its journal is whole on the disk. It is removed where its header proves it the
// file's and the file checks as its former or its changed self, set aside where the file
// fits it neither way, and left as above where the file holds part of its change. Readers are not stopped by a journal that is not applied; a reader that cannot
// write the file is refused it while a journal of the file waits to be put back.
//
// An update holds the file's update lock (tqa/fileupdate.h) from Begin to the end, and
// refuses a file another process has replaced since the caller's stream was opened
// ("another process has replaced the open file"), as CFileUpdate does, or changed since
// ("another process has changed the open file since it was read"): every change made in
// place sets the file's modification time, after its bytes are on the disk, to one that
// differs from the time it had at the lock (later, wherever the clock and the process's
// rights allow; on every granularity of file time, for the owner and for any other
// writer: see docs/foundation.md), so that the time counts changes even where two fall
// within one tick of the kernel's clock; the caller's stream remembers the time and
// length it saw at its open and, after each of its own changes, the stamp the file then
// has, and Begin compares them under the lock. Readers that have the file open meet the change as it is
// written (the bytes they have read stay theirs).
//
// Elsewhere (a caller's stream, memory or container file systems) the change is written
// over the stream at Commit, its former bytes kept in memory and written back should that
// fall short, as far as the stream takes them.
//
// The change may write (and move, with IFile::Insert or Remove) at most the room given
// to Begin: beyond it file() takes no more writes and exceeded() says so, so that the
// caller can make the change another way (CFileUpdate's working copy), nothing written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tqa/export.h"
#include "tqa/filesystem.h"
#include "tqa/ifile.h"

namespace tqa {

class CFileUpdate;

class TQA_API CInPlaceUpdate {
 public:
  // The room a change has unless Begin is told otherwise.
  static constexpr uint64_t kDefaultRoom = uint64_t{64} << 20;

  CInPlaceUpdate();
  ~CInPlaceUpdate();  // an update not committed is abandoned: the file as it was
  CInPlaceUpdate(const CInPlaceUpdate&) = delete;
  CInPlaceUpdate& operator=(const CInPlaceUpdate&) = delete;

  // Starts a change of the file path names on fs (null: the native file system); current
  // is the stream the caller has open on it, or null. What a killed change left is put
  // back first. False (and a log line naming the file) when the file cannot be locked,
  // opened for writing, or was replaced since current was opened, or a journal beside it
  // is refused.
  bool Begin(IFileSystem* fs, const std::wstring& path, IFile* current, uint64_t room = kDefaultRoom);
  // Starts a change of a caller's stream that has no path.
  bool Begin(IFile* stream, uint64_t room = kDefaultRoom);

  // The file with the change so far, its position at 0 after Begin; null before Begin and
  // after the end. Its Sync says true: the change reaches the disk at Commit.
  IFile* file();
  // Whether the change outgrew its room: file() refused a write for it.
  bool exceeded() const;
  // The bytes the change has written so far (and moved).
  uint64_t changedBytes() const;
  // Whether the change so far writes or cuts off any byte of the file's former bytes
  // from `from` up to `to`, so that a caller may check only what it touched.
  bool Touches(int64_t from, int64_t to) const;

  // Makes the change (as above). False, with a log line, when any step fails: the file
  // then holds its former bytes, or, should the journal's removal fail after the change
  // went in, the change (the next open keeps it and removes the journal). False at once
  // after exceeded().
  bool Commit();
  // Abandons the change: nothing was written, the lock released.
  void Abort();

  // After a Commit that failed and could not put the former bytes back either (the disk
  // took no more writes; the journal stays for the next open or update): the file's
  // former bytes as a read-only stream, for a caller that goes on reading the file as it
  // was. Null in every other case.
  std::unique_ptr<IFile> FormerBytes();

 private:
  friend class CFileUpdate;
  // The working copy of held, an update on the native file system whose copy could not be
  // given the file's owner, written over the file in place under the journal instead: only
  // the bytes that differ, at most kDefaultRoom of them. Ends held, whatever it returns.
  static bool CommitOver(CFileUpdate& held, IFile& copy);
  struct SState;
  std::unique_ptr<SState> state_;
};

// Resolves what a change killed part-way left beside the file path names on fs (its
// links followed), when no updater holds the file's lock (nothing is waited for), as
// above. False (with one log line) only when a journal of the file waits to be put back
// and this process cannot do it: the file's bytes are then not the ones the next process
// that can leaves, and are not to be read. True otherwise, also when a journal was left as
// not the file's (logged). Nothing happens on other file systems than the native one.
TQA_API bool RecoverInPlaceUpdate(IFileSystem* fs, const std::wstring& path);
// The same for each of paths (a recording's files and side files, or a data file; names of
// no file are passed over), then what killed saves and changes of them left under hidden
// names removed (RemoveStaleCopies, tqa/fileupdate.h), one line beginning with who for
// each name removed. putRight, where given, tells whether the bytes of any file were put
// back or written through, so that a caller that read some of them before reads them
// again. False when any file's journal waits to be put back and cannot be.
TQA_API bool RecoverInPlaceUpdates(IFileSystem* fs, const std::vector<std::wstring>& paths, const char* who,
                                   bool* putRight = nullptr);

// Removes a file the caller made and gives up (a copy that could not be finished) with
// the undo journal that a change of it whose former bytes could not be put back left
// beside it: without its file the journal would only stand against the next file of
// that name. True when neither is left; false when either stays (the journal with one log
// line; the file the caller reports), also while another updater holds the file's lock
// (nothing is waited for).
TQA_API bool RemoveFileAndUndoJournal(IFileSystem* fs, const std::wstring& path);

}  // namespace tqa
