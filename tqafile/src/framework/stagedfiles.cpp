// Side files held in memory until they are put in place whole.

#include "framework/stagedfiles.h"

#include "framework/replacefile.h"
#include "tqa/ascii.h"

namespace tqa::file::detail {

namespace {

// A stream on a staged file's bytes, which outlive it.
class CStagedStream : public IFile {
 public:
  // Collects writes to side files in memory, one entry per path, and puts them on the base file
  // system together. Opening for writing makes the entry and keeps the base file's former bytes;
  // the streams handed out then change the entry's shared CMemFile. Commit replaces the files in
  // the order they were staged, and PutBack uses the former bytes to undo that. The read position
  // belongs to the shared bytes and not to the stream, hence the rewind whenever a stream is made.
  CStagedStream(std::shared_ptr<CMemFile> bytes, bool write) : bytes_(std::move(bytes)), write_(write) {
    bytes_->Seek(0, kBegin);
  }
  uint32_t Write(const void* data, uint32_t count) override { return write_ ? bytes_->Write(data, count) : 0; }
  uint32_t Read(void* data, uint32_t count) override { return bytes_->Read(data, count); }
  int64_t GetSize() override { return bytes_->GetSize(); }
  int64_t GetPosition() override { return bytes_->GetPosition(); }
  int64_t Seek(int64_t offset, uint32_t origin) override { return bytes_->Seek(offset, origin); }
  bool SetSize(int64_t size) override { return write_ && bytes_->SetSize(size); }
  void Flush() override {}
  // Closing puts nothing in place: the bytes stay with the staged entry until Commit.
  void Close() override {}
  bool canRead() override { return true; }
  bool canWrite() override { return write_; }

 private:
  std::shared_ptr<CMemFile> bytes_;
  bool write_;
};

}  // namespace

// Paths are compared in full and without regard to ASCII case, so "A.txt" and "a.txt" share one
// entry. The pointer points into files_ and holds only until another file is staged.
CStagedFiles::SStaged* CStagedFiles::Find(const std::wstring& path) {
  const std::wstring full = base_->GetFullPath(path);
  for (SStaged& s : files_)
    if (ascii_case_equals(s.path, full)) return &s;
  return nullptr;
}

std::unique_ptr<IFile> CStagedFiles::OpenFile(const std::wstring& path, uint32_t mode) {
  SStaged* staged = Find(path);
  if ((mode & EOpenMode::Write) == 0) {
    if (staged == nullptr) return base_->OpenFile(path, mode);
    // A reader gets the bytes as they are now.
    auto copy = std::make_shared<CMemFile>(*staged->bytes);
    // The copy has its own position and does not follow later writes, so reading cannot disturb a
    // writer still open on the same file.
    return std::make_unique<CStagedStream>(std::move(copy), false);
  }
  const bool empty = (mode & EOpenMode::CreateAlways) != 0;
  if (staged == nullptr) {
    SStaged made;
    made.path = base_->GetFullPath(path);
    made.bytes = std::make_shared<CMemFile>();
    // The base file is read even when the mode empties it, because PutBack needs its former bytes.
    if (std::unique_ptr<IFile> existing = base_->OpenFile(path, EOpenMode::OpenExisting | EOpenMode::Read)) {
      made.existed = true;
      CMemFile former;
      if (!IFileSystem::Copy(existing.get(), &former, nullptr, nullptr)) return nullptr;
      made.former.assign(reinterpret_cast<const char*>(former.data()), static_cast<size_t>(former.size()));
      if (!empty && !made.bytes->WriteBytes(made.former.data(), static_cast<uint32_t>(made.former.size())))
        return nullptr;
    } else if (!empty && (mode & (EOpenMode::OpenAlways | EOpenMode::CreateNew)) == 0) {
      // The file is missing and the mode does not ask to make it, so the open fails and nothing is
      // staged.
      return nullptr;
    }
    // Added only once every step above has succeeded, so a failed open leaves no half-filled entry
    // for Commit to write.
    files_.push_back(std::move(made));
    staged = &files_.back();
  } else if (empty) {
    // Streams already open on this file share these bytes and see them emptied too.
    staged->bytes->SetSize(0);
  } else if ((mode & EOpenMode::CreateNew) != 0) {
    return nullptr;
  }
  auto stream = std::make_unique<CStagedStream>(staged->bytes, true);
  // Has to follow the construction of the stream, which rewinds to the start.
  if ((mode & EOpenMode::AtEnd) != 0) stream->Seek(0, IFile::kEnd);
  return stream;
}

IFileSystem::CDirectoryEntry CStagedFiles::GetInfo(const std::wstring& path) {
  const SStaged* staged = Find(path);
  if (staged == nullptr) return base_->GetInfo(path);
  // The base entry supplies the remaining fields; path, attributes and size are then overwritten,
  // so a file so far only staged also shows up as a file.
  CDirectoryEntry entry = base_->GetInfo(path);
  entry.path = staged->path;
  entry.attributes = kFile;
  entry.size = static_cast<int64_t>(staged->bytes->size());
  return entry;
}

std::vector<std::wstring> CStagedFiles::paths() const {
  std::vector<std::wstring> out;
  for (const SStaged& s : files_) out.push_back(s.path);
  return out;
}

void CStagedFiles::PutBack(size_t count) {
  // Goes backwards from the last replaced file, with count 3 visiting 2, 1, 0. A failure does not
  // stop the loop, so the remaining files still get their turn.
  for (size_t j = count; j-- > 0;) {
    if (files_[j].existed)
      ReplaceFileBytes(base_, files_[j].path, files_[j].former);
    else
      base_->RemoveFile(files_[j].path);
  }
}

void CStagedFiles::PutBack() { PutBack(files_.size()); }

bool CStagedFiles::Commit(bool putBack) {
  // The outcome of an earlier Commit is cleared, while files_ is kept afterwards so that PutBack
  // can still undo a successful one.
  failed_.clear();
  notLasting_ = false;
  for (size_t k = 0; k < files_.size(); ++k) {
    const SStaged& s = files_[k];
    const auto* data = reinterpret_cast<const char*>(s.bytes->data());
    const ESideChange made =
        ReplaceSideBytes(base_, s.path, std::string_view(data, static_cast<size_t>(s.bytes->size())), recording_);
    if (made == ESideChange::Made) continue;
    failed_ = s.path;
    // The files of one change go together: those already replaced get their bytes back,
    // and one that went in without its folder's sync does too, unless it stands alone.
    notLasting_ = made == ESideChange::NotLasting && (k == 0 || !putBack);
    // When the third file (k = 2) fails with putBack set, two files are put back if it was Failed
    // and three if it was NotLasting, as its new bytes are in place too. When the first file is
    // NotLasting the count is 0 and its replacement stands.
    if (putBack) PutBack(notLasting_ ? k : k + (made == ESideChange::NotLasting ? 1 : 0));
    return false;
  }
  return true;
}

}  // namespace tqa::file::detail
