// The journal of a change of several files of one recording.
//
// The journal is UTF-8 text, one line a file, each name written with the bytes below
// '!', '%' and DEL as %XX:
//   tqa-journal 1
//   keep <file, from the recording's folder> <name of its former content>
//   copy <file> <name of its former content>
//   new <file>
// "keep" names a second name of the file (a hard link), which a change that replaces the
// file by a rename leaves as it was; "copy" a copy of its bytes, for a file the change
// writes over in place (one of another owner, which a renamed file would take from its
// owner), whose second name would change with it. A reader of the form before refuses a
// journal with a "copy" line as damaged, with its line, and leaves it and its files.
//   end <CRC-16 of every byte before this line, 4 hex digits>

#include "framework/recordingjournal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tqa/crc.h"
#include "tqa/log.h"
#include "tqa/path.h"
#include "tqa/sidefile.h"
#include "tqa/strings.h"

namespace tqa::file::detail {

namespace {

constexpr std::string_view kFirstLine = "tqa-journal 1";
// A change of a recording names a handful of files: anything far larger is no journal
// of ours.
constexpr int64_t kMostBytes = 1 << 20;
constexpr size_t kMostFiles = 4096;
constexpr char kWho[] = "CRecordingJournal";

std::string Escape(const std::wstring& name) {
  std::string out;
  for (const char c : toutf8(name)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == '%' || byte == 0x7F)
      out += fmt::format("%{:02X}", byte);
    else
      out += c;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::wstring> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  if (out.empty() || out.find('\0') != std::string::npos) return std::nullopt;
  return towide(out);
}

uint16_t Checksum(std::string_view text) {
  return CalcBlockCRC16(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

// Whether path names an entry below folder, spelled exactly so (real paths compared).
bool Below(const std::wstring& folder, const std::wstring& path) {
  const size_t prefix = folder == L"/" ? 0 : folder.size();
  return path.size() > prefix + 1 && path.compare(0, prefix, folder, 0, prefix) == 0 && path[prefix] == L'/';
}

}  // namespace

CRecordingJournal::CRecordingJournal(IFileSystem* fs, const std::wstring& recording) : fs_(fs) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr || recording.empty() || !native->IsFile(recording)) return;
  // Real paths, so that every spelling of the recording's name finds one journal.
  realRecording_ = native->GetRealPath(recording);
  realFolder_ = native->GetRealPath(path::SideFileFolder(native->GetFullPath(recording)));
  if (realRecording_.empty() || realFolder_.empty()) return;
  journalName_ = L"." + path::GetFilename(realRecording_) + L".tqa-journal";
  journal_ = path::MakePath(realFolder_, journalName_, '/');
  keptPrefix_ = journalName_ + L"-";
  native_ = native;
}

CRecordingJournal::~CRecordingJournal() = default;

std::wstring CRecordingJournal::Kept(size_t k) const {
  return path::MakePath(realFolder_, keptPrefix_ + towide(std::to_string(k)), '/');
}

bool CRecordingJournal::IsOwnName(const std::wstring& target) const {
  return path::IsSamePath(path::SideFileFolder(target), realFolder_) &&
         path::GetFilename(target).compare(0, journalName_.size(), journalName_) == 0;
}

bool CRecordingJournal::Leftovers() { return native_->HasExactName(journal_) || native_->HasExactName(Kept(1)); }

bool CRecordingJournal::Refuse(const std::string& why) {
  logger()->WriteLine(
      fmt::format("{}: Error: the journal \"{}\" is refused and left in place: {}.", kWho, toutf8(journal_), why));
  return false;
}

bool CRecordingJournal::Fail(const std::string& what, const std::wstring& file) {
  logger()->WriteLine(fmt::format("{}: Error: {} \"{}\".", kWho, what, toutf8(file)));
  return false;
}

bool CRecordingJournal::Recover() {
  if (!usable()) return true;
  // The journal is saved whole under a hidden name first where the file system has no
  // nameless files (exFAT, FAT): what a change killed then left goes, with the data file's
  // own working copies, at the next open or change.
  RemoveStaleCopies(fs_, realRecording_);
  if (!Leftovers()) return true;
  if (locked_) return RecoverLocked();
  CUpdateLock lock;
  return lock.Acquire(fs_, realFolder_) && RecoverLocked();
}

bool CRecordingJournal::Lock() {
  if (!usable()) return true;
  if (!locked_) {
    if (!lock_.Acquire(fs_, realFolder_)) return false;
    locked_ = true;
  }
  return Recover();
}

bool CRecordingJournal::RecoverLocked() {
  if (native_->HasExactName(journal_)) {
    std::vector<SEntry> entries;
    std::string why;
    if (!Read(entries, why)) return Refuse(why);
    if (!PutBack(entries)) return Fail("cannot put back the files that a journal names", journal_);
  }
  // Without a journal, kept contents are of a change that had not begun or had ended.
  RemoveKept();
  return true;
}

bool CRecordingJournal::Admissible(SEntry& entry, bool isNew, std::string& why) {
  why = "it names a file outside the recording's folder";
  const std::optional<std::wstring> joined = path::ResolveSideFile(realFolder_, entry.relative, '/');
  if (!joined) return false;
  entry.target = native_->GetFullPath(*joined);
  if (!Below(realFolder_, entry.target)) return false;
  if (IsOwnName(entry.target)) {
    why = "it names the journal or a content it keeps";
    return false;
  }
  if (isNew && path::IsSamePath(entry.target, realRecording_)) {
    why = "it has the recording's own file removed";
    return false;
  }
  // Nothing on the way is a link (which could lead anywhere), nor the file itself.
  why = "it names a file reached through a link";
  const std::wstring parent = path::SideFileFolder(entry.target);
  if (native_->GetRealPath(parent) != parent) return false;
  return !native_->HasExactName(entry.target) || native_->GetRealPath(entry.target) == entry.target;
}

bool CRecordingJournal::Read(std::vector<SEntry>& entries, std::string& why) {
  why = "it is damaged";
  std::unique_ptr<IFile> file = fs_->OpenFile(journal_, EOpenMode::OpenExisting | EOpenMode::Read);
  const int64_t size = file != nullptr ? file->GetSize() : -1;
  std::string text;
  if (size < 0 || size > kMostBytes || !file->ReadInto(text, static_cast<size_t>(size))) {
    why = "it cannot be read, or is far too large";
    return false;
  }
  file.reset();
  written_ = fs_->GetInfo(journal_).modified;
  // The last line closes the journal with the checksum of the lines before it.
  if (text.size() < 2 || text.back() != '\n') return false;
  const std::string_view body = std::string_view(text).substr(0, text.size() - 1);
  const size_t last = body.rfind('\n');
  if (last == std::string_view::npos) return false;
  const std::vector<std::string_view> end = SplitView(body.substr(last + 1), " ");
  std::string_view rest = body.substr(0, last + 1);
  if (end.size() != 2 || end[0] != "end" || end[1] != fmt::format("{:04X}", Checksum(rest))) return false;
  bool first = true;
  size_t kept = 0;
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline + 1);
    if (first) {
      if (line != kFirstLine) return false;
      first = false;
      continue;
    }
    const std::vector<std::string_view> words = SplitView(line, " ");
    SEntry entry;
    std::optional<std::wstring> relative;
    if (words.size() == 3 && (words[0] == "keep" || words[0] == "copy")) {
      entry.copied = words[0] == "copy";
      relative = Unescape(words[1]);
      // The former contents have the names Begin gives them, in order: nothing else in
      // the folder is ever put in a file's place.
      const std::optional<std::wstring> keptName = Unescape(words[2]);
      if (!keptName || *keptName != keptPrefix_ + towide(std::to_string(++kept))) return false;
      entry.kept = Kept(kept);
    } else if (words.size() == 2 && words[0] == "new") {
      relative = Unescape(words[1]);
    } else {
      return false;
    }
    if (!relative || entries.size() >= kMostFiles) return false;
    entry.relative = *relative;
    if (!Admissible(entry, entry.kept.empty(), why)) return false;
    entries.push_back(std::move(entry));
  }
  return !first;
}

bool CRecordingJournal::PutBackCopy(const SEntry& entry) {
  std::unique_ptr<IFile> in = fs_->OpenFile(entry.kept, EOpenMode::OpenExisting | EOpenMode::Read);
  if (in == nullptr) return false;
  const bool copied = SaveWholeFile(fs_, entry.target, nullptr,
                                    [&](IFile& out) { return IFileSystem::Copy(in.get(), &out, nullptr, nullptr); });
  in.reset();
  return copied && fs_->RemoveFile(entry.kept);
}

bool CRecordingJournal::PutBack(const std::vector<SEntry>& entries) {
  // Each step leaves what the journal says of the file true: a file already back has no
  // kept content any more, a new one already gone is not there; so a second run after a
  // kill does only what is left.
  bool ok = true;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (e->kept.empty()) {
      if (!native_->HasExactName(e->target)) {
        // Not made yet: where the file system has no nameless files, its hidden name may be.
      } else if (fs_->GetInfo(e->target).modified < written_)
        Fail("leaves in place a file older than the journal, which names it as new,", e->target);
      else if (!fs_->RemoveFile(e->target))
        ok = false;
    } else if (e->copied) {
      // The bytes written back over the file, which keeps its owner (a rename of the copy
      // would give it the copier's); the copy goes after.
      if (native_->HasExactName(e->kept) && !PutBackCopy(*e)) ok = false;
    } else if (native_->HasExactName(e->kept)) {
      // A rename over another name of the same file (one not yet replaced) changes
      // nothing and leaves the kept name, which then goes. Where the file lies on another
      // device than its kept content, the bytes are copied back whole.
      if (native_->Replace(e->kept, e->target)) {
        if (native_->HasExactName(e->kept) && !fs_->RemoveFile(e->kept)) ok = false;
      } else if (!PutBackCopy(*e)) {
        ok = false;
      }
    }
    // A kill between a working copy's link under its hidden name and its rename leaves it
    // (on exFAT and FAT, which have no nameless files, a kill at any point of its writing).
    RemoveStaleCopies(fs_, e->target);
  }
  if (!ok) return false;
  // The files are back on the disk before the journal goes, and its going is too.
  std::vector<std::wstring> synced;
  for (const SEntry& e : entries) {
    const std::wstring folder = path::SideFileFolder(e.target);
    if (std::find(synced.begin(), synced.end(), folder) != synced.end()) continue;
    synced.push_back(folder);
    if (!native_->SyncFolderOf(e.target)) return false;
  }
  return fs_->RemoveFile(journal_) && native_->SyncFolderOf(journal_);
}

void CRecordingJournal::RemoveKept() {
  std::vector<uint64_t> numbers;
  for (const IFileSystem::CDirectoryEntry& e : fs_->GetDirectoryListing(realFolder_, L"").entries) {
    if (e.name.size() <= keptPrefix_.size() || e.name.size() > keptPrefix_.size() + 9 ||
        e.name.compare(0, keptPrefix_.size(), keptPrefix_) != 0)
      continue;
    uint64_t k = 0;
    for (size_t i = keptPrefix_.size(); i < e.name.size() && k != UINT64_MAX; ++i)
      k = e.name[i] >= L'0' && e.name[i] <= L'9' ? k * 10 + static_cast<uint64_t>(e.name[i] - L'0') : UINT64_MAX;
    if (k != UINT64_MAX && e.name == keptPrefix_ + towide(std::to_string(k))) numbers.push_back(k);
  }
  // Last first, as End removes them: the first is the one a later open looks for.
  std::sort(numbers.rbegin(), numbers.rend());
  for (const uint64_t k : numbers) fs_->RemoveFile(Kept(k));
}

bool CRecordingJournal::Place(const std::wstring& file, SEntry& entry) {
  // The file a replacement of the name changes: the one it leads to (links followed),
  // or a new one in the real folder it names.
  const std::wstring full = native_->GetFullPath(file);
  std::wstring real;
  const bool exists = native_->IsFile(full);
  if (exists) {
    real = native_->GetRealPath(full);
  } else if (const std::wstring parent = native_->GetRealPath(path::SideFileFolder(full)); !parent.empty()) {
    real = path::MakePath(parent, path::GetFilename(full), '/');
  }
  std::string why = "it lies outside the recording's folder";
  if (!real.empty() && Below(realFolder_, real)) {
    entry.relative = real.substr(realFolder_ == L"/" ? 1 : realFolder_.size() + 1);
    // Only what a recovery would take: the journal is never one it refuses.
    if (Admissible(entry, !exists, why) && entry.target == real) return true;
  }
  return Fail(fmt::format("cannot journal a change of the file ({})", why), full);
}

bool CRecordingJournal::Begin(const std::vector<std::wstring>& files) {
  if (!usable() || begun_ || !Lock()) return false;
  entries_.clear();
  const auto fail = [&] {
    RemoveKept();
    entries_.clear();
    return false;
  };
  std::string text = std::string(kFirstLine) + "\n";
  size_t kept = 0;
  for (const std::wstring& file : files) {
    SEntry entry;
    if (!Place(file, entry)) return fail();
    if (native_->HasExactName(entry.target)) {
      // A file this process may not write (another's, whom the group may only read) is
      // not changed either: nor is it given a second name, which the system refuses it
      // and which its copy would stand in for, then to take the file's place, and its
      // owner's, when the change is undone.
      if (native_->OpenFile(entry.target, EOpenMode::OpenExisting | EOpenMode::Read | EOpenMode::Write) == nullptr) {
        Fail("cannot change a file of the recording that this process may not write,", entry.target);
        return fail();
      }
      entry.kept = Kept(++kept);
      // A file the change writes over in place (one whose owner a new file would not
      // have) keeps its former bytes in a copy of their own: a second name would be the
      // very file the change rewrites, and put nothing back.
      entry.copied = !native_->NewFileKeepsOwner(entry.target);
      if (!(entry.copied ? native_->CopyToNew(entry.target, entry.kept) : native_->Link(entry.target, entry.kept))) {
        Fail("cannot keep the former content of", entry.target);
        return fail();
      }
      text += (entry.copied ? "copy " : "keep ") + Escape(entry.relative) + " " +
              Escape(path::GetFilename(entry.kept)) + "\n";
    } else {
      text += "new " + Escape(entry.relative) + "\n";
    }
    entries_.push_back(std::move(entry));
  }
  text += fmt::format("end {:04X}\n", Checksum(text));
  // The kept contents are on the disk before the journal that names them, which is
  // written whole and synced with its folder: from then on a restart puts files back.
  if ((kept > 0 && !native_->SyncFolderOf(Kept(1))) || !SaveWholeFile(fs_, journal_, nullptr, text.data(), text.size())) {
    // Linked in place before a failed sync of its folder: it goes first, then what it names.
    if (native_->HasExactName(journal_)) fs_->RemoveFile(journal_);
    Fail("cannot write the journal", journal_);
    return fail();
  }
  written_ = fs_->GetInfo(journal_).modified;
  begun_ = true;
  return true;
}

bool CRecordingJournal::End() {
  if (!begun_) return false;
  if (!fs_->RemoveFile(journal_)) {
    // A journal that stays would undo the change at the next open: undone now instead.
    Undo();
    return Fail("cannot remove, and so undid the change of, the journal", journal_);
  }
  begun_ = false;
  stood_ = true;
  const bool synced = native_->SyncFolderOf(journal_);
  for (size_t k = entries_.size(); k > 0; --k)
    if (!entries_[k - 1].kept.empty()) fs_->RemoveFile(entries_[k - 1].kept);
  entries_.clear();
  return synced || Fail("the change is made, but the folder cannot be synced after its journal went (a crash may yet "
                        "undo it), for the journal",
                        journal_);
}

bool CRecordingJournal::Undo() {
  if (!begun_) return false;
  begun_ = false;
  const bool ok = PutBack(entries_);
  entries_.clear();
  return ok || Fail("cannot put back every file of a failed change (the next open does) from the journal", journal_);
}

}  // namespace tqa::file::detail
