#pragma once
// The journal that keeps a change of several files of one recording whole: each file is
// replaced whole on its own (a complete new file renamed over it), but a process killed
// between two of them would leave some new and some old, a recording that is neither.
//
// Beside the recording's file, under hidden names derived from its own:
//   .<recording>.tqa-journal      the journal: the files of the change, each with the name
//                                 that keeps its former content, or marked as new
//   .<recording>.tqa-journal-<k>  the former content of the kth file that was there: a
//                                 hard link (a copy where the file system has no links),
//                                 or a copy of its own for a file the change writes over
//                                 in place (another owner's), never a second name of it
// A change keeps the former content of every file first, then writes the journal whole
// and synced. From the moment the journal is there until it is removed, a restart puts
// every file back as it was (its kept content renamed over it; a file that was not there
// removed, unless it is older than the journal, which no file the change made can be:
// such a file was there before, and stays): that is Recover, which the recording's open calls and every change calls
// first. Putting back can be cut short too: the journal stays until it is done, and
// what is already back is left as it is by the next Recover, which does the rest. After
// the last file is replaced the journal is removed (the folder synced), then the kept
// contents: the change stands.
//
// A change, and a recovery, holds the update lock of the recording's folder from its
// start to its end (tqa/fileupdate.h), so that no open puts files back while a change is
// still being made and no two changes of the folder's recordings interleave. It is the
// folder's and not the recording file's because the files of a change, the recording's
// own among them, are replaced meanwhile: a lock on a replaced file no longer keeps
// anyone out.
//
// Files are named by their real paths below the folder (links followed). A journal that
// is damaged, that names a file outside the folder or reached through a link, or that
// marks the recording's file as new, is refused with a log line and left as it is, with
// every file it names; changes are refused while it is there. Only the native file
// system keeps a journal; elsewhere nothing is journalled and nothing is locked.

#include <string>
#include <vector>

#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"

namespace tqa::file::detail {

class CRecordingJournal {
 public:
  // The journal of the recording whose file path names on fs.
  CRecordingJournal(IFileSystem* fs, const std::wstring& recording);
  // A change neither ended nor undone is left to the next Recover, as after a kill.
  ~CRecordingJournal();
  CRecordingJournal(const CRecordingJournal&) = delete;
  CRecordingJournal& operator=(const CRecordingJournal&) = delete;

  // The native file system and a recording file that is there: a journal can be kept.
  bool usable() const { return native_ != nullptr; }
  const std::wstring& path() const { return journal_; }

  // What a change cut short left, put back (or, without a journal, removed) under the
  // folder's lock, taken for it unless held; two look-ups and no lock when nothing was
  // left. False, with one log line, when a journal is refused or cannot be carried out:
  // it stays for a later try. True at once when the journal is not usable.
  bool Recover();
  // Takes the folder's lock for a change, held until the end of this object, and
  // recovers. False (logged) when the lock cannot be taken or Recover fails. True at once
  // when the journal is not usable.
  bool Lock();
  // The folder's lock is held by the caller (a writer's, taken with the side files'
  // folder lock, tqa/beingwritten.h) for as long as this object is used: Lock then only
  // recovers.
  void UnderCallersLock() { locked_ = true; }

  // Starts a change of the files named (under Lock, taken here if it is not held): the
  // former content of each file that is there kept and the journal written. False, with
  // one log line, when any of that fails or a file lies outside the folder (also through
  // a link), with nothing changed. The caller then replaces the files and ends with End,
  // or with Undo when one of them could not be replaced.
  bool Begin(const std::vector<std::wstring>& files);
  // The change stands: the journal removed, the folder synced, the kept contents removed.
  // False (logged) when the journal could not go (the files are put back: undone) or the
  // folder's sync failed (the change stands, as after a rename whose folder sync failed).
  bool End();
  // After an End that said false: whether the change stands (the journal went, the
  // folder's sync after it failed) rather than undone.
  bool stood() const { return stood_; }
  // Every file put back as it was before Begin, the journal removed; false (logged) when
  // that could not be done: the journal stays and the next Recover completes it.
  bool Undo();

 private:
  struct SEntry {
    std::wstring target;    // real full path
    std::wstring relative;  // as the journal names it, from the folder
    std::wstring kept;      // full path of the former content; empty: a new file
    bool copied = false;    // the former content is a copy of the bytes, not a second name
  };
  bool Leftovers();
  bool RecoverLocked();
  bool Read(std::vector<SEntry>& entries, std::string& why);
  bool Admissible(SEntry& entry, bool isNew, std::string& why);
  bool Place(const std::wstring& file, SEntry& entry);
  bool PutBack(const std::vector<SEntry>& entries);
  bool PutBackCopy(const SEntry& entry);
  void RemoveKept();
  std::wstring Kept(size_t k) const;
  bool IsOwnName(const std::wstring& target) const;
  bool Refuse(const std::string& why);
  bool Fail(const std::string& what, const std::wstring& file);

  IFileSystem* fs_;
  // When the journal was written: a file marked new but older was not made by the change.
  CDateTime written_;
  CFileSystem* native_ = nullptr;
  // The real paths of the recording's file and folder; the journal's names in the folder.
  std::wstring realRecording_, realFolder_, journalName_, journal_, keptPrefix_;
  std::vector<SEntry> entries_;
  CUpdateLock lock_;
  bool locked_ = false;
  bool begun_ = false;
  bool stood_ = false;
};

}  // namespace tqa::file::detail
