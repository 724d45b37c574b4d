// Recovery of what a change written in place left beside its file.

#include "updates/undorecovery.h"

#include <fmt/format.h>

#include <algorithm>

#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "tqa/file.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "updates/undojournal.h"

namespace tqa {
namespace detail {

constexpr char kWho[] = "CInPlaceUpdate";

void LogFailure(const std::string& what, const std::string& file) {
  logger()->WriteLine(fmt::format("{}: Error: {} \"{}\".", kWho, what, file));
}

std::string JournalOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return folder + "." + name + ".tqa-undo";
}

int64_t TagOf(const std::string& target) {
  const size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return detail::UndoCrc(0, name.data(), name.size());
}

ERecovery RecoverLocked(const std::string& target) {
  const std::string journalPath = JournalOf(target);
  if (!platform::Exists(journalPath)) return ERecovery::None;
  auto refuse = [&](const std::string& why) {
    LogFailure(fmt::format("the undo journal {}; it and the file are left as they are:", why), journalPath);
    return ERecovery::Refused;
  };
  // Never through a link: the journal must be a file of its own in the file's folder.
  if (platform::RegularFileTarget(journalPath) != journalPath) return refuse("is not a file of its own");
  CFile journal, file;
  if (!journal.Open(towide(journalPath), EOpenMode::OpenExisting | EOpenMode::Read)) return refuse("cannot be read");
  if (!file.Open(towide(target), EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write)) {
    LogFailure("cannot put back what an interrupted change left, the file cannot be written", target);
    return ERecovery::Failed;
  }
  detail::SUndoJournal checked;
  std::string why;
  const detail::EUndoCheck check = detail::CheckUndoJournal(journal, kUndoMagic, checked, why);
  if (check == detail::EUndoCheck::Damaged) return refuse(why);
  if (check == detail::EUndoCheck::Whole) {
    if (checked.tag != TagOf(target)) return refuse("belongs to another file");
    // A change that shortened the file kept every byte it cut off.
    if (checked.former > std::max(file.GetSize(), checked.highest)) return refuse("names a length the file never had");
    // A change that was written whole (killed before its journal went, or the journal's
    // removal undone by a crash) stays, on the disk before its journal goes; any other is
    // put back.
    if (detail::HoldsChange(file, checked)) {
      if (!file.SyncData()) {
        LogFailure("cannot write through the change an interrupted update made in", target);
        return ERecovery::Failed;
      }
    } else if (!detail::ApplyUndoJournal(journal, checked, file)) {
      LogFailure("cannot put back what an interrupted change left in", target);
      return ERecovery::Failed;
    }
  }
  journal.Close();
  file.Close();
  if (!platform::RemoveFile(journalPath) || !platform::SyncFolderOf(journalPath)) {
    LogFailure("cannot remove the undo journal", journalPath);
    return ERecovery::Failed;
  }
  return ERecovery::Done;
}

}  // namespace detail

using detail::ERecovery;
using detail::JournalOf;
using detail::LogFailure;
using detail::RecoverLocked;

bool RecoverInPlaceUpdate(IFileSystem* fs, const std::wstring& path) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr) return true;
  const std::string target = platform::RegularFileTarget(native::ToNative(native->GetFullPath(path)));
  if (target.empty() || !platform::Exists(JournalOf(target))) return true;
  platform::UpdateLock lock;
  // An updater holding the lock is making its change now: its journal is no leftover.
  if (!lock.Acquire(target, 0) || !lock.Current()) return true;
  const ERecovery r = RecoverLocked(target);
  if (r == ERecovery::Done) detail::MarkRecovered(target);
  return r == ERecovery::None || r == ERecovery::Done;
}

bool RemoveFileAndUndoJournal(IFileSystem* fs, const std::wstring& path) {
  if (fs == nullptr) return false;
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr) return fs->RemoveFile(path) || !fs->FileExists(path);
  const std::string full = native::ToNative(native->GetFullPath(path));
  const std::string regular = platform::RegularFileTarget(full);
  const std::string target = regular.empty() ? full : regular;
  const std::string journal = JournalOf(target);
  if (!platform::Exists(journal)) return fs->RemoveFile(path) || !fs->FileExists(path);
  platform::UpdateLock lock;
  // A journal whose updater still holds the lock belongs to a change being made.
  if (!regular.empty() && (!lock.Acquire(target, 0) || !lock.Current())) {
    LogFailure("another updater holds the file; its undo journal stays beside", target);
    return false;
  }
  if (!fs->RemoveFile(path) && fs->FileExists(path)) return false;
  if (!platform::RemoveFile(journal)) {
    LogFailure("cannot remove the undo journal", journal);
    return false;
  }
  platform::SyncFolderOf(journal);
  return true;
}

}  // namespace tqa
