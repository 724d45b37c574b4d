#pragma once
// The journal that keeps a change of several files of one recording whole: each file is
// replaced whole on its own (a complete new file renamed over it), but a process killed
// between two of them would leave some new and some old, a record that is neither.
//
// Beside the recording's file, under hidden names derived from its own:
//   .<recording>.tqa-journal      the journal: the files of the change, each with the name
//                                 that keeps its former content, or marked as new
//   .<recording>.tqa-journal-<k>  the former content of the kth file that was there: a
//                                 hard link (a copy where the file system has no links)
// A change keeps the former content of every file first, then writes the journal whole
// and synced. From the moment the journal is there until it is removed, a restart puts
// back every file as it was (rename of its kept content over it; files that were not
// there removed): that is what Recover does, called by the recording's open and before
// the next change. After the last file is replaced the journal is removed (the folder
// synced) and then the kept contents: the change stands.
//
// Everything happens under the update lock of the recording's file (tqa/fileupdate.h),
// so that no open puts back files while a change is still being made. A journal that is
// damaged, or that names a file outside the recording's folder (also through a link), is
// refused with a log line and left where it is. Only the native file system keeps one;
// elsewhere nothing is journalled.

#include <string>
#include <vector>

#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"

namespace tqa::file::detail {

class CRecordingJournal {
 public:
  // The journal of the recording whose file path names on fs.
  CRecordingJournal(IFileSystem* fs, const std::wstring& recording);
  ~CRecordingJournal();
  CRecordingJournal(const CRecordingJournal&) = delete;
  CRecordingJournal& operator=(const CRecordingJournal&) = delete;

  // The native file system and a recording file that is there: a journal can be kept.
  bool usable() const { return native_ != nullptr; }
  const std::wstring& path() const { return journal_; }

  // What a change cut short left, put back (or, without a journal, removed) under the
  // recording's lock; two look-ups and no lock when nothing was left. False, with one log
  // line, when a journal is refused or cannot be carried out: it stays for a later try.
  bool Recover();

  // Starts a change of the files named: the lock taken, what an earlier change left put
  // back, the former content of each file that is there kept and the journal written.
  // False when any of that fails, with nothing changed. The caller then replaces the
  // files and ends with End, or with Undo when one of them could not be replaced.
  bool Begin(const std::vector<std::wstring>& files);
  // The change stands: the journal removed, the folder synced, the kept contents removed.
  // False when the journal could not go (the files are put back) or the folder's sync
  // failed (the change stands, as after a rename whose folder sync failed).
  bool End();
  // Every file put back as it was before Begin, the journal removed; false when that
  // could not be done: the journal stays and the next Recover completes it.
  bool Undo();

 private:
  struct SEntry {
    std::wstring target;    // full path
    std::wstring relative;  // as the journal names it, from the recording's folder
    std::wstring kept;      // full path of the former content; empty: a new file
  };
  bool Leftovers();
  bool RecoverLocked();
  bool Read(std::vector<SEntry>& entries, std::string& why);
  bool Admissible(SEntry& entry, std::string& why);
  bool PutBack(const std::vector<SEntry>& entries);
  void RemoveKept();
  std::wstring Kept(size_t k) const;
  bool Refuse(const std::string& why);

  IFileSystem* fs_;
  CFileSystem* native_ = nullptr;
  std::wstring recording_, folder_, journalName_, journal_, keptPrefix_;
  std::vector<SEntry> entries_;
  CUpdateLock lock_;
  bool locked_ = false;
  bool begun_ = false;
};

}  // namespace tqa::file::detail
