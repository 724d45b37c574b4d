// The journal of a change of several files of one recording.
//
// The journal is UTF-8 text, one line a file, each name written with the bytes below
// '!', '%' and DEL as %XX:
//   tqa-journal 1
//   keep <file, from the recording's folder> <name of its former content>
//   new <file>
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

// The words of a line between single blanks.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (size_t at = 0; at <= line.size();) {
    const size_t blank = std::min(line.find(' ', at), line.size());
    words.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  return words;
}


}  // namespace

CRecordingJournal::CRecordingJournal(IFileSystem* fs, const std::wstring& recording) : fs_(fs) {
  auto* native = dynamic_cast<CFileSystem*>(fs);
  if (native == nullptr || recording.empty()) return;
  recording_ = native->GetFullPath(recording);
  if (recording_.empty() || !native->IsFile(recording_)) return;
  folder_ = path::SideFileFolder(recording_);
  journalName_ = L"." + path::GetFilename(recording_) + L".tqa-journal";
  journal_ = path::MakePath(folder_, journalName_, '/');
  keptPrefix_ = journalName_ + L"-";
  native_ = native;
}

CRecordingJournal::~CRecordingJournal() {
  // A change neither ended nor undone is left to the next Recover, as after a kill.
  lock_.Release();
}

std::wstring CRecordingJournal::Kept(size_t k) const {
  return path::MakePath(folder_, keptPrefix_ + towide(std::to_string(k)), '/');
}

bool CRecordingJournal::Leftovers() { return native_->HasExactName(journal_) || native_->HasExactName(Kept(1)); }

bool CRecordingJournal::Refuse(const std::string& why) {
  logger()->WriteLine(
      fmt::format("CRecordingJournal: Error: the journal \"{}\" is refused and left in place: {}.", toutf8(journal_), why));
  return false;
}

bool CRecordingJournal::Recover() {
  if (!usable() || !Leftovers()) return true;
  if (locked_) return RecoverLocked();
  if (!lock_.Acquire(fs_, recording_)) return false;
  const bool ok = RecoverLocked();
  lock_.Release();
  return ok;
}

bool CRecordingJournal::RecoverLocked() {
  if (native_->HasExactName(journal_)) {
    std::vector<SEntry> entries;
    std::string why;
    if (!Read(entries, why)) return Refuse(why);
    if (!PutBack(entries)) {
      logger()->WriteLine(fmt::format("CRecordingJournal: Error: cannot put back the files that the journal \"{}\" names.",
                                      toutf8(journal_)));
      return false;
    }
  }
  // Without a journal, kept contents are of a change that had not begun or had ended.
  RemoveKept();
  return true;
}

bool CRecordingJournal::Admissible(SEntry& entry, std::string& why) {
  const std::optional<std::wstring> joined = path::ResolveSideFile(folder_, entry.relative, '/');
  if (!joined) {
    why = "it names a file outside the recording's folder";
    return false;
  }
  entry.target = native_->GetFullPath(*joined);
  if (!path::IsChildOfDirectory(folder_, entry.target)) {
    why = "it names a file outside the recording's folder";
    return false;
  }
  if (path::IsSamePath(entry.target, recording_) || path::GetFilename(entry.target).rfind(journalName_, 0) == 0) {
    why = "it names the recording or the journal itself";
    return false;
  }
  // Through links too: the file itself where it is there (a dangling link leads nowhere
  // safe), else the folder it would be made in.
  const std::wstring realFolder = native_->GetRealPath(folder_);
  bool inside = false;
  if (native_->HasExactName(entry.target)) {
    inside = path::IsChildOfDirectory(realFolder, native_->GetRealPath(entry.target));
  } else {
    const std::wstring realParent = native_->GetRealPath(path::SideFileFolder(entry.target));
    inside = path::IsSamePath(realFolder, realParent) || path::IsChildOfDirectory(realFolder, realParent);
  }
  if (realFolder.empty() || !inside) {
    why = "it names a file outside the recording's folder, through a link";
    return false;
  }
  return true;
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
  // The last line closes the journal with the checksum of the lines before it.
  if (text.size() < 2 || text.back() != '\n') return false;
  const std::string_view body = std::string_view(text).substr(0, text.size() - 1);
  const size_t last = body.rfind('\n');
  if (last == std::string_view::npos) return false;
  const std::vector<std::string_view> end = Words(body.substr(last + 1));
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
    const std::vector<std::string_view> words = Words(line);
    SEntry entry;
    std::optional<std::wstring> relative;
    if (words.size() == 3 && words[0] == "keep") {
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
    if (!Admissible(entry, why)) return false;
    entries.push_back(std::move(entry));
  }
  return !first;
}

bool CRecordingJournal::PutBack(const std::vector<SEntry>& entries) {
  bool ok = true;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (e->kept.empty()) {
      if (native_->HasExactName(e->target) && !fs_->RemoveFile(e->target)) ok = false;
    } else if (native_->HasExactName(e->kept)) {
      // A rename over a name of the same file (one not yet replaced) changes nothing and
      // leaves the kept name, which then goes.
      if (native_->Replace(e->kept, e->target)) {
        if (native_->HasExactName(e->kept) && !fs_->RemoveFile(e->kept)) ok = false;
      } else {
        // A file on another device than its kept content: the bytes written back whole.
        std::unique_ptr<IFile> in = fs_->OpenFile(e->kept, EOpenMode::OpenExisting | EOpenMode::Read);
        std::string bytes;
        const int64_t size = in != nullptr ? in->GetSize() : -1;
        if (size < 0 || !in->ReadInto(bytes, static_cast<size_t>(size)) ||
            !SaveWholeFile(fs_, e->target, nullptr, bytes.data(), bytes.size()) || !fs_->RemoveFile(e->kept))
          ok = false;
      }
    }
    // A kill between the rename and its working copy's own leaves that copy.
    RemoveStaleCopies(fs_, e->target);
  }
  if (!ok) return false;
  // The files are back on the disk before the journal goes, and its going is too.
  std::vector<std::wstring> synced;
  for (const SEntry& e : entries) {
    const std::wstring folder = path::SideFileFolder(e.target);
    if (std::any_of(synced.begin(), synced.end(), [&](const std::wstring& f) { return path::IsSamePath(f, folder); }))
      continue;
    synced.push_back(folder);
    if (!native_->SyncFolderOf(e.target)) return false;
  }
  return fs_->RemoveFile(journal_) && native_->SyncFolderOf(journal_);
}

void CRecordingJournal::RemoveKept() {
  std::vector<uint64_t> numbers;
  for (const IFileSystem::CDirectoryEntry& e : fs_->GetDirectoryListing(folder_, L"").entries) {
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

bool CRecordingJournal::Begin(const std::vector<std::wstring>& files) {
  if (!usable() || begun_) return false;
  if (!lock_.Acquire(fs_, recording_)) return false;
  locked_ = true;
  const auto fail = [&] {
    RemoveKept();
    lock_.Release();
    locked_ = false;
    return false;
  };
  if (Leftovers() && !RecoverLocked()) {
    lock_.Release();
    locked_ = false;
    return false;
  }
  entries_.clear();
  std::string text = std::string(kFirstLine) + "\n";
  size_t kept = 0;
  for (const std::wstring& file : files) {
    SEntry entry;
    entry.target = native_->GetFullPath(file);
    entry.relative = path::RelativePath(folder_, entry.target, '/');
    std::string why;
    if (!Admissible(entry, why)) return fail();
    if (native_->IsFile(entry.target)) {
      entry.kept = Kept(++kept);
      if (!native_->Link(entry.target, entry.kept)) return fail();
      text += "keep " + Escape(entry.relative) + " " + Escape(path::GetFilename(entry.kept)) + "\n";
    } else {
      text += "new " + Escape(entry.relative) + "\n";
    }
    entries_.push_back(std::move(entry));
  }
  text += fmt::format("end {:04X}\n", Checksum(text));
  // Written whole and synced with its folder, which also holds every kept content: from
  // here a restart puts the files back.
  if (!SaveWholeFile(fs_, journal_, nullptr, text.data(), text.size())) {
    // Linked in place before a failed sync of its folder: it goes first, then what it names.
    if (native_->HasExactName(journal_)) fs_->RemoveFile(journal_);
    return fail();
  }
  begun_ = true;
  return true;
}

bool CRecordingJournal::End() {
  if (!begun_) return false;
  if (!fs_->RemoveFile(journal_)) {
    // A journal that stays would undo the change at the next open: undone now instead.
    Undo();
    return false;
  }
  begun_ = false;
  const bool synced = native_->SyncFolderOf(journal_);
  for (size_t k = entries_.size(); k > 0; --k)
    if (!entries_[k - 1].kept.empty()) fs_->RemoveFile(entries_[k - 1].kept);
  lock_.Release();
  locked_ = false;
  return synced;
}

bool CRecordingJournal::Undo() {
  if (!begun_) return false;
  begun_ = false;
  const bool ok = PutBack(entries_);
  lock_.Release();
  locked_ = false;
  return ok;
}

}  // namespace tqa::file::detail
