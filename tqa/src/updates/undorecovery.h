#pragma once
// Recovery of what a change written in place left beside its file: finding its undo
// journal, proving it is the file's, and keeping the change or putting the former bytes
// back.

#include <cstdint>
#include <string>
#include <vector>

namespace tqa {
class IFile;
class IFileSystem;
namespace platform {
class NativeFile;
}
}  // namespace tqa

namespace tqa::detail {

struct SUndoJournal;

// One log line of the in-place update, naming the file.
void LogFailure(const std::string& what, const std::string& file);

// The undo journal's name beside target: ".<name>.tqa-undo".
std::string JournalOf(const std::string& target);

enum class ERecovery {
  None,    // no journal
  Done,    // a journal that was the file's resolved: the change kept, or its former bytes put back
  Cleared, // a journal removed or set aside without a byte of the file written: the file
           // holds what every reader of it saw (its former bytes, or another file's journal)
  Left,    // a journal that is not the file's, or cannot be resolved: left, logged; the file
           // may be read as it is, and is not changed while it is there
  Failed,  // a journal of the file that needs putting back and could not be: the file is
           // not to be read as it is
};

// The system's reason of the call that failed last (errno), in words; "no reason given"
// where it left none.
std::string SystemReason();

// The system's words for errno `error`, as it has them ("No space left on device").
std::string ErrorText(int error);

// Marks the undo journal at journalPath as that of a change that said false and could
// not put its former bytes back (tqa/src/updates/undojournal.h): the next open puts them
// back whatever the file holds. False, with why, when the mark cannot be written.
bool MarkJournalRefused(const std::string& journalPath, std::string& why);

// Resolves the journal a killed change left beside target (its real path), under the
// update lock the caller holds: applied only where it proves to be the file's (its
// identity, owner and mode, and its pieces against the file's bytes).
ERecovery RecoverLocked(const std::string& target);

// Whether file holds the journal's former bytes and length as the file system gives them
// back to a reader that opens it now: putting them back may be lost as the change was.
bool HoldsFormer(IFile& journal, const SUndoJournal& checked, platform::NativeFile& file);

// The start of a change of target under its lock: what a killed change left put right
// first. False (logged) where a journal is left or cannot be put back, and, with
// withCaller, where one was put back (the caller's stream read what is no longer the
// file: neither as it was nor as it is now).
bool ResolveBeforeChange(const std::string& target, bool withCaller);

// RecoverLocked for each of paths (on fs, names of no file passed over) that has a journal
// beside it and whose lock no updater holds; putRight, where given, tells whether any
// file's bytes were put back or written through. False when any file is not to be read
// (Failed).
bool ResolveJournals(IFileSystem* fs, const std::vector<std::wstring>& paths, bool* putRight = nullptr);

// After a recovery that found a journal (Done): the file's modification time moved on as
// after a change made in place, so that every object that read the file before is
// refused as stale (tqa/inplaceupdate.h). Logged when it cannot be.
void MarkRecovered(const std::string& target);

}  // namespace tqa::detail
