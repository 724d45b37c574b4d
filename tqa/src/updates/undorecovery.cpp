// Recovery of what a change written in place left beside its file.

#include "updates/undorecovery.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "filesystems/nativepath.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "tqa/file.h"
#include "tqa/fileupdate.h"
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

namespace {

// A native file as a stream, for the journal's reader; with readBack, read as a reader
// that opens the file now is given it (NativeFile::ReadBack).
class CNativeStream final : public IFile {
 public:
  explicit CNativeStream(platform::NativeFile& file, bool readBack = false) : file_(file), readBack_(readBack) {}
  uint32_t Write(const void* data, uint32_t count) override { return file_.Write(data, count); }
  uint32_t Read(void* data, uint32_t count) override {
    if (!readBack_) return file_.Read(data, count);
    const int64_t at = file_.Seek(0, kCurrent);
    const auto n = static_cast<uint32_t>(std::clamp<int64_t>(file_.Size() - at, 0, count));
    if (n == 0 || !file_.ReadBack(at, data, n)) return 0;
    file_.Seek(at + n, kBegin);
    return n;
  }
  int64_t GetSize() override { return file_.Size(); }
  int64_t GetPosition() override { return file_.Seek(0, kCurrent); }
  int64_t Seek(int64_t offset, uint32_t origin) override { return file_.Seek(offset, origin); }
  bool SetSize(int64_t size) override { return file_.Truncate(size); }
  void Flush() override {}
  bool Sync() override { return file_.Sync(); }
  void Close() override { file_.Close(); }
  bool canRead() override { return true; }
  bool canWrite() override { return true; }

 private:
  platform::NativeFile& file_;
  bool readBack_;
};

// Whether the journal could have been written only by someone who may write the file: its
// owner is the file's (or the superuser), or a member of the file's group where the group
// may write it, or anyone where everyone may.
bool OwnerCouldWrite(const platform::FileStatus& journal, const platform::FileStatus& file) {
  return journal.owner == 0 || journal.owner == file.owner || (file.permissions & 0002) != 0 ||
         ((file.permissions & 0020) != 0 && journal.group == file.group);
}

// Whether no one may write the journal who may not write the file: its group only where
// that group may write the file, everyone only where everyone may. The kit writes its
// journals for their owner alone; a file system that keeps no owners or modes (exFAT,
// FAT) shows every file with the owner and mode of the mount, the journal as the file,
// and whoever may write the one may write the other.
bool NoOtherWriters(const platform::FileStatus& journal, const platform::FileStatus& file) {
  const bool everyone = (file.permissions & 0002) != 0;
  if ((journal.permissions & 0002) != 0 && !everyone) return false;
  return (journal.permissions & 0020) == 0 || everyone || ((file.permissions & 0020) != 0 && journal.group == file.group);
}

const char* KindOf(platform::FileStatus::EKind kind) {
  switch (kind) {
    case platform::FileStatus::EKind::Link: return "a link";
    case platform::FileStatus::EKind::Folder: return "a folder";
    case platform::FileStatus::EKind::Fifo: return "a FIFO";
    default: return "not a regular file";
  }
}

// Moves the journal to a name of its own that says whose it is, never over another one
// set aside before; the name, or empty where it cannot be moved.
std::string SetAside(const std::string& journalPath, uint64_t inode) {
  const std::string base = fmt::format("{}.of-inode-{}", journalPath, inode);
  for (int n = 1; n <= 100; ++n) {
    const std::string aside = n == 1 ? base : fmt::format("{}-{}", base, n);
    if (platform::Exists(aside)) continue;
    if (!platform::Move(journalPath, aside)) return {};
    platform::SyncFolderOf(aside);
    return aside;
  }
  return {};
}

}  // namespace

std::string ErrorText(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

std::string SystemReason() {
  const int error = errno;
  if (error == 0) return "no reason given";
  std::string text = ErrorText(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

bool MarkJournalRefused(const std::string& journalPath, std::string& why) {
  platform::NativeFile marked;
  errno = 0;
  if (!marked.Open(journalPath, EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write)) {
    why = SystemReason();
    return false;
  }
  CNativeStream stream(marked);
  errno = 0;
  if (!MarkRefused(stream)) {
    why = SystemReason();
    return false;
  }
  return true;
}

bool HoldsFormer(IFile& journal, const SUndoJournal& checked, platform::NativeFile& file) {
  CNativeStream back(file, true);
  std::string why;
  return FitOfFile(journal, checked, back, why) == EUndoFit::Former;
}

ERecovery RecoverLocked(const std::string& target) {
  const std::string journalPath = JournalOf(target);
  platform::FileStatus js, fs;
  if (!platform::StatusOf(journalPath, false, js)) return ERecovery::None;
  platform::NativeFile journalFile, targetFile;
  // Left as it is, one line naming the file: it is applied by no one, and changes of the
  // file are refused while it is there.
  auto leave = [&](const std::string& why, ERecovery r = ERecovery::Left) {
    LogFailure(fmt::format("the undo journal beside the file {}; it is not applied, it and the file are left as "
                           "they are, and changes of the file are refused while it is there:",
                           why),
               target);
    return r;
  };
  auto remove = [&](const std::string& why, ERecovery r = ERecovery::Done) {
    // Closed first: a FUSE daemon that keeps a removed file while it is open (fusefat)
    // would rename the journal to a hidden name of its own and remove that only once the
    // last close reaches it, later than this call, in a folder it keeps badly.
    journalFile.Close();
    targetFile.Close();
    if (!platform::RemoveFile(journalPath) || !platform::SyncFolderOf(journalPath)) {
      LogFailure("cannot remove the undo journal", journalPath);
      return ERecovery::Left;
    }
    if (!why.empty()) LogFailure(fmt::format("the undo journal beside the file {}; it is removed:", why), target);
    return r;
  };
  if (js.kind != platform::FileStatus::EKind::Regular)
    return leave(fmt::format("is {}, not a file of its own", KindOf(js.kind)));
  if (!platform::StatusOf(target, true, fs)) return leave("cannot be checked against it, the file cannot be found");
  if (!OwnerCouldWrite(js, fs)) return leave("belongs to a user who may not write the file");
  if (!NoOtherWriters(js, fs)) return leave("may be written by someone who may not write the file");
  platform::FileStatus opened;
  if (!journalFile.Open(journalPath, EOpenMode::OpenExisting | EOpenMode::Read) || !journalFile.Status(opened) ||
      opened.device != js.device || opened.inode != js.inode)
    return leave("cannot be read");
  CNativeStream journal(journalFile);
  detail::SUndoJournal checked;
  std::string why;
  if (!detail::ReadUndoJournal(journal, checked, why)) return leave("cannot be read");
  if (!checked.header) {
    // The file is written only once its journal is whole and on the disk: one without its
    // header holds nothing to put back, for this file or any other.
    if (js.size < kUndoHeaderBytes) return remove(why + ", nothing the file was changed by", ERecovery::Cleared);
    return leave(why);
  }
  if (!targetFile.Open(target, EOpenMode::OpenExisting | EOpenMode::Read) || !targetFile.Status(opened) ||
      opened.device != fs.device || opened.inode != fs.inode)
    return leave("cannot be checked against it, the file cannot be read");
  CNativeStream file(targetFile);
  std::string where;
  detail::EUndoFit fit = detail::FitOfFile(journal, checked, file, where);
  // A change that said false and could not take itself back: whatever it left of itself
  // goes, the whole of it too, where every byte is the former one or the change's.
  if (checked.refused && checked.whole && fit != detail::EUndoFit::Former)
    fit = detail::HoldsOnlyEither(journal, checked, file, where) ? detail::EUndoFit::Part : detail::EUndoFit::Neither;
  if (checked.refused && !checked.whole)
    return leave(why + ", the journal of a change that said false, which is to be put back");
  // The device and inode it names tell the file it was written for, but not alone: a
  // remount, a reboot or another card reader gives the same file other numbers (FAT has
  // no inodes, the kernel makes them up), and a copy of the file taken with its journal
  // mid-change (cp -a, a backup restored) is another inode that needs its journal as much.
  // Nor do they prove the moment: a journal brought back from a backup, or left beside
  // one of the file's names while a change went in through another, names the file's own
  // inode. Its bytes prove it belongs: the file's length must be one the change passes
  // through and every piece must hold the former bytes, the change's, or (in the one
  // piece a write stopped in) the one's up to a point and the other's after it.
  const bool foreign = checked.head.device != fs.device || checked.head.inode != fs.inode;
  const char* const named =
      foreign ? " (it names another device or inode: the file remounted or read in another reader, or a copy taken "
                "with its journal; its bytes prove it the file's)"
              : "";
  if (fit == detail::EUndoFit::Neither || (fit == detail::EUndoFit::Unproven && (foreign || !checked.whole))) {
    // Set aside under a name that says whose it is, so that it stands neither against
    // this file nor against the next one of its name, and the file stays as every reader
    // of it saw it; the file it belongs to (renamed away) finds it there
    // (docs/foundation.md).
    const std::string unfit = fmt::format(
        "the undo journal \"{}\" beside the file {}does not fit it{}: {}", journalPath,
        checked.whole ? "" : why + ", and ", foreign ? " (it belongs to another file: the file it belonged to renamed away, or another's copied beside it)"
                : " (the file has changed since it was written: a journal brought back, or one left beside another "
                  "of the file's names)",
        where);
    const std::string aside = SetAside(journalPath, checked.head.inode);
    if (aside.empty()) return leave(fmt::format("does not fit the file{}: {}", foreign ? ", another file's" : "", where));
    LogFailure(fmt::format("{}; it is not applied, the file is left as it is, and the journal is set aside as \"{}\":",
                           unfit, aside),
               target);
    return ERecovery::Cleared;
  }
  if (fit == detail::EUndoFit::Unproven) {
    // A whole journal of the kit's earlier form that names this very file, which holds
    // neither its former bytes nor the change: a change of that form cut short, most
    // likely, which its bytes cannot prove (nor disprove). Nothing is written; the file
    // is not read, nor changed (the journal stays), until a user has looked at it.
    LogFailure(fmt::format("an interrupted change left the file part-changed, and its undo journal \"{}\", of an "
                           "earlier form, cannot prove what to put back: {}; the journal and the file are left as "
                           "they are, and the file is neither read nor changed while the journal is there:",
                           journalPath, where),
               target);
    return ERecovery::Failed;
  }
  if (!checked.whole) {
    // It was being written when the process stopped (or was damaged since): the file was
    // not written under it; where the file checks as its former or its changed self, the
    // journal is of no more use.
    if (fit == detail::EUndoFit::Former) return remove(why + "; the file holds its former bytes", ERecovery::Cleared);
    if (fit == detail::EUndoFit::Changed) return remove(why + "; the file holds the whole change, which stays");
    return leave(why + ", and the file holds part of its change");
  }
  if (foreign && fit != detail::EUndoFit::Part)
    LogFailure("the undo journal beside the file names another device or inode (the file remounted or read in another "
               "reader, or a copy taken with its journal); its bytes prove it the file's, and it is resolved as its "
               "own:",
               target);
  switch (fit) {
    case detail::EUndoFit::Neither:
    case detail::EUndoFit::Unproven:
    case detail::EUndoFit::Former:
      return remove("", ERecovery::Cleared);
    case detail::EUndoFit::Changed:
      // A change written whole (killed before its journal went, or the journal's removal
      // undone by a crash) stays, on the disk before its journal goes.
      if (!targetFile.Reopen(EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write)) {
        // What the file holds stays: it may be read as it is.
        LogFailure("the change an interrupted update made stays; its undo journal is removed by the next process "
                   "that may write",
                   target);
        return ERecovery::Left;
      }
      if (!targetFile.SyncData()) {
        LogFailure("cannot write through the change an interrupted update made in", target);
        return ERecovery::Failed;
      }
      return remove("");
    case detail::EUndoFit::Part:
      break;
  }
  if (!targetFile.Reopen(EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write)) {
    LogFailure("cannot put back what an interrupted change left, the file cannot be written; it is not read until a "
               "process that may write it has done so:",
               target);
    return ERecovery::Failed;
  }
  targetFile.SetFreshWrites(true);
  if (!detail::PutBackFormer(journal, checked, file)) {
    LogFailure("cannot put back what an interrupted change left in", target);
    return ERecovery::Failed;
  }
  // The journal goes only once the file gives its former bytes back.
  if (!HoldsFormer(journal, checked, targetFile)) {
    LogFailure("the file system did not keep what was put back of an interrupted change; the undo journal stays, and "
               "the file is not read until it is put back, in",
               target);
    return ERecovery::Failed;
  }
  LogFailure(fmt::format("{}: the undo journal \"{}\"{} is applied, the former bytes put back in",
                         checked.refused ? "a change that said false, and could not be taken back when it was made, is "
                                           "undone"
                                         : "an interrupted change is undone",
                         journalPath, named),
             target);
  return remove("");
}

}  // namespace detail

using detail::ERecovery;
using detail::JournalOf;
using detail::LogFailure;
using detail::RecoverLocked;

namespace detail {

bool ResolveBeforeChange(const std::string& target, bool withCaller) {
  // What a killed change left under a hidden name (where the file system has no nameless
  // files, its journal is written under one before it is named) goes first.
  platform::RemoveStaleCopies(target);
  const ERecovery r = RecoverLocked(target);
  if (r == ERecovery::Left || r == ERecovery::Failed) return false;
  if (r != ERecovery::Done) return true;
  MarkRecovered(target);
  if (!withCaller) return true;
  LogFailure("another process's interrupted change was put right since the open file was read; it is to be opened again:",
             target);
  return false;
}

bool ResolveJournals(IFileSystem* fs, const std::vector<std::wstring>& paths, bool* putRight) {
  if (putRight != nullptr) *putRight = false;
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr) return true;
  bool readable = true;
  for (const std::wstring& path : paths) {
    if (path.empty()) continue;
    const std::string target = platform::RegularFileTarget(native::ToNative(native->GetFullPath(path)));
    // One look for the journal: the rest only where a change left one.
    if (target.empty() || !platform::Exists(JournalOf(target))) continue;
    platform::UpdateLock lock;
    // An updater holding the lock is making its change now: its journal is no leftover.
    if (!lock.Acquire(target, 0) || !lock.Current()) continue;
    // What a change killed before its journal had its name left (file systems without
    // nameless files write it under a hidden name first).
    platform::RemoveStaleCopies(target);
    const ERecovery r = RecoverLocked(target);
    if (r == ERecovery::Done) {
      detail::MarkRecovered(target);
      if (putRight != nullptr) *putRight = true;
    }
    readable = readable && r != ERecovery::Failed;
  }
  return readable;
}

}  // namespace detail

bool RecoverInPlaceUpdates(IFileSystem* fs, const std::vector<std::wstring>& paths, const char* who, bool* putRight) {
  const bool readable = detail::ResolveJournals(fs, paths, putRight);
  // What a change killed while its working copy had a name left (on exFAT and FAT all its
  // writing long; elsewhere between the copy's link and its rename) goes at this open, not
  // only at the next change: one look at each folder.
  RemoveStaleCopies(fs, paths, who != nullptr ? who : detail::kWho);
  return readable;
}

bool RecoverInPlaceUpdate(IFileSystem* fs, const std::wstring& path) {
  return RecoverInPlaceUpdates(fs, {path}, detail::kWho);
}

bool RemoveFileAndUndoJournal(IFileSystem* fs, const std::wstring& path) {
  if (fs == nullptr) return false;
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr) return fs->RemoveFile(path) || !fs->FileExists(path);
  const std::string full = native::ToNative(native->GetFullPath(path));
  const std::string regular = platform::RegularFileTarget(full);
  const std::string target = regular.empty() ? full : regular;
  const std::string journal = JournalOf(target);
  // A removal says true once it lasts: a crash brings back no file the caller was told is gone.
  if (!platform::Exists(journal)) return (fs->RemoveFile(path) || !fs->FileExists(path)) && platform::SyncFolderOf(full);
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
  return platform::SyncFolderOf(journal) && platform::SyncFolderOf(full);
}

}  // namespace tqa
