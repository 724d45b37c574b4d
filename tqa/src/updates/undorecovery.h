#pragma once
// Recovery of what a change written in place left beside its file: finding its undo
// journal, proving it is the file's, and keeping the change or putting the former bytes
// back.

#include <cstdint>
#include <string>

namespace tqa::detail {

constexpr char kUndoMagic[8] = {'T', 'Q', 'A', 'U', 'N', 'D', 'O', '2'};

// One log line of the in-place update, naming the file.
void LogFailure(const std::string& what, const std::string& file);

// The undo journal's name beside target: ".<name>.tqa-undo".
std::string JournalOf(const std::string& target);

// What binds a journal to its file: the file's name, which a journal copied or renamed
// beside another file does not carry.
int64_t TagOf(const std::string& target);

enum class ERecovery { None, Done, Refused, Failed };

// Puts back the journal a killed change left beside target (its real path), under the
// update lock the caller holds.
ERecovery RecoverLocked(const std::string& target);

// After a recovery that found a journal (Done): the file's modification time moved on as
// after a change made in place, so that every object that read the file before is
// refused as stale (tqa/inplaceupdate.h). Logged when it cannot be.
void MarkRecovered(const std::string& target);

}  // namespace tqa::detail
