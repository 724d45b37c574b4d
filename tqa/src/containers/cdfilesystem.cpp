// The container file system: the table, the regions, and the undo journal that makes
// every change of the container complete or leave it as it was.

#include "tqa/cdfilesystem.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>

#include "filesystems/besidefile.h"
#include "filesystems/nativepath.h"
#include "platform/files.h"
#include "tqa/ascii.h"
#include "tqa/datetime.h"
#include "tqa/file.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/strings.h"

namespace tqa {

namespace {

constexpr char kMagic[4] = {'C', 'D', 'F', 'S'};
constexpr char kFooter[8] = {'C', 'D', 'F', 'S', 'F', 'O', 'O', 'T'};
constexpr int64_t kHeader = 6;
constexpr int64_t kSearch = 8192;
// Regions never reach beyond this container offset (16 TiB): no size, insertion or
// footer position can overflow, and a wild seek cannot make a write move the world.
constexpr int64_t kMaxOffset = int64_t{1} << 44;
// The fixed part of a record: two empty strings, attributes, size, time, property count.
constexpr int64_t kMinRecord = 4 + 4 + 4 + 8 + 8 + 4;

bool ParseInt(const std::string& text, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool GetInt(const CPropertyArray& properties, const char* key, int64_t& value) {
  if (properties.FindValue(key) < 0) return false;
  return ParseInt(properties.GetValue(key), value);
}

int64_t IntOr0(const CPropertyArray& properties, const char* key) {
  int64_t value = 0;
  return GetInt(properties, key, value) ? value : 0;
}

void SetInt(CPropertyArray& properties, const char* key, int64_t value) {
  properties.SetValue(key, std::to_string(value));
}

int64_t Offset(const IFileSystem::CDirectoryEntry& e) { return IntOr0(e.properties, "Offset"); }
int64_t Capacity(const IFileSystem::CDirectoryEntry& e) { return IntOr0(e.properties, "Capacity"); }

bool ReadAt(IFile& file, int64_t at, void* data, uint32_t n) {
  return file.Seek(at, IFile::kBegin) == at && file.Read(data, n) == n;
}

// Regions (offset, capacity) of a loaded table: inside the container, not overlapping,
// and no empty region strictly inside another, where growing it would split that one.
bool RegionsSound(std::vector<std::pair<int64_t, int64_t>> regions, int64_t extent, int64_t rootCapacity) {
  std::vector<int64_t> empty;
  std::vector<std::pair<int64_t, int64_t>> full;
  for (const auto& [offset, capacity] : regions) {
    if (offset < 0 || capacity < 0 || offset > kMaxOffset || capacity > kMaxOffset - offset) return false;
    if (offset + capacity > extent) return false;
    if (capacity == 0) {
      if (offset < rootCapacity) return false;
      empty.push_back(offset);
    } else {
      full.emplace_back(offset, capacity);
    }
  }
  std::sort(full.begin(), full.end());
  for (size_t i = 1; i < full.size(); ++i)
    if (full[i - 1].first + full[i - 1].second > full[i].first) return false;
  for (int64_t offset : empty) {
    auto it = std::upper_bound(full.begin(), full.end(), std::make_pair(offset, std::numeric_limits<int64_t>::max()));
    if (it != full.begin()) {
      --it;
      if (offset > it->first && offset < it->first + it->second) return false;
    }
  }
  return true;
}

// ---- the undo journal ------------------------------------------------------------------
//
// A change of the container overwrites bytes in place (a stored file rewritten, the
// regions behind a growing one moved up, the table and the footer rewritten) and appends
// others. Before any byte the last Flush left is overwritten, its old value goes to the
// journal, which is synced first; appended bytes need no copy, the container's former
// length being in the journal's header. Flush syncs the container and then empties the
// journal: that is the moment the change is made. Putting the journal back (after a
// failure, or at the next Open after a kill) writes the kept bytes over the container and
// cuts it to its former length.
//
// Journal layout (little-endian): "CDFSUNDO", int64 former length of the container file,
// int64 base, uint32 CRC-32 of the 24 bytes before it; then records: int64 offset (in the
// container file), uint32 length (at most kRecordBytes), the bytes, uint32 CRC-32 of the
// offset, length and bytes. A record cut short or failing its check ends the journal: it
// was being written when the process stopped, and the bytes it was to keep had not been
// overwritten yet.

constexpr char kJournalMagic[8] = {'C', 'D', 'F', 'S', 'U', 'N', 'D', 'O'};
constexpr uint32_t kRecordBytes = 1u << 20;
constexpr int kLockTimeoutMs = 10000;

uint32_t Crc(uint32_t crc, const void* data, size_t n) {
  return static_cast<uint32_t>(::crc32(crc, static_cast<const Bytef*>(data), static_cast<uInt>(n)));
}

std::wstring JournalPath(IFileSystem& fs, const std::wstring& path) {
  const std::wstring full = fs.GetFullPath(path);
  const std::wstring folder = path::GetDirectory(full);
  const std::wstring name = L"." + path::GetFilename(full) + L".cdfs-journal";
  return folder.empty() ? name : path::MakePath(folder, name, '/');
}

// Puts a journal back into the container file: the kept bytes over it, cut to its former
// length, synced. True also for an empty journal or one whose header never became whole
// (nothing had been overwritten then).
bool Replay(IFile& journal, IFile& container) {
  if (journal.GetSize() < 28) return true;
  uint8_t head[28];
  if (!ReadAt(journal, 0, head, 28) || std::memcmp(head, kJournalMagic, 8) != 0) return true;
  uint32_t check;
  std::memcpy(&check, head + 24, 4);
  if (Crc(0, head, 24) != check) return true;
  int64_t former;
  std::memcpy(&former, head + 8, 8);
  if (former < 0) return false;
  std::vector<uint8_t> bytes;
  for (int64_t at = 28;;) {
    uint8_t lead[12];
    if (!ReadAt(journal, at, lead, 12)) break;
    int64_t offset;
    uint32_t length;
    std::memcpy(&offset, lead, 8);
    std::memcpy(&length, lead + 8, 4);
    if (offset < 0 || length == 0 || length > kRecordBytes || offset > former - static_cast<int64_t>(length)) break;
    bytes.resize(length + 4);
    if (journal.Read(bytes.data(), length + 4) != length + 4) break;
    std::memcpy(&check, bytes.data() + length, 4);
    if (Crc(Crc(0, lead, 12), bytes.data(), length) != check) break;
    if (container.Seek(offset, IFile::kBegin) != offset || container.Write(bytes.data(), length) != length) return false;
    at += 12 + length + 4;
  }
  // A length the container has already is not set again: that changes nothing, and some
  // file systems refuse even it (FAT through a user-space driver answers it with EPERM),
  // which would leave a container whose bytes are all back refused at every open.
  return (container.GetSize() == former || container.SetSize(former)) && container.Sync();
}

}  // namespace

// The change under way, and what it needs: the journal beside the container file, the
// update lock of that file while it is open for writing, and the ranges of the container
// whose former bytes the journal already holds.
struct CCDFileSystem::SJournal {
  IFileSystem* fs = nullptr;
  std::wstring path;         // the container file
  std::wstring journalPath;
  std::string nativePath;    // for the lock and the folder sync; empty elsewhere
  platform::UpdateLock lock;
  std::unique_ptr<IFile> file;  // the journal, open while the container is open for writing
  bool active = false;          // a change is under way: the journal holds its header
  bool undone = false;          // a change was undone since the caller last asked
  bool unsynced = false;        // a change stood but its journal's emptying did not reach the disk
  int64_t committed = 0;        // the container file's length at the last Flush
  std::map<int64_t, int64_t> kept;  // start -> end of the ranges the journal holds
  int64_t end = 28;                 // where the next record goes

  bool Native() const { return !nativePath.empty(); }
  bool SyncFolder() const { return !Native() || platform::SyncFolderOf(nativePath); }
  // One line of a refusal, naming the container: the caller learns no reason from a false.
  void Refuse(const char* who, const std::string& what) const {
    logger()->WriteLine(fmt::format("CCDFileSystem::{}: Error: {} \"{}\".", who, what, Native() ? nativePath : toutf8(path)));
  }
};

// ---------------------------------------------------------------------------------------
// CCDFile

CCDFileSystem::CCDFile::CCDFile(CCDFileSystem* owner, int32_t index) : index_(index), owner_(owner) {}

CCDFileSystem::CCDFile::~CCDFile() { Close(); }

uint32_t CCDFileSystem::CCDFile::Write(const void* data, uint32_t count) {
  if (owner_ == nullptr || index_ == kDetached) return 0;
  const uint32_t n = owner_->WriteEntry(index_, position_, data, count);
  position_ += n;
  return n;
}

uint32_t CCDFileSystem::CCDFile::Read(void* data, uint32_t count) {
  if (owner_ == nullptr || index_ == kDetached) return 0;
  const uint32_t n = owner_->ReadEntry(index_, position_, data, count);
  position_ += n;
  return n;
}

int64_t CCDFileSystem::CCDFile::GetSize() {
  if (owner_ == nullptr || index_ == kDetached) return 0;
  std::lock_guard<std::recursive_mutex> guard(owner_->lock_);
  const CDirectoryEntry* e = owner_->GetEntry(index_);
  return e != nullptr ? e->size : 0;
}

int64_t CCDFileSystem::CCDFile::Seek(int64_t offset, uint32_t origin) {
  int64_t from;
  switch (origin) {
    case kBegin: from = 0; break;
    case kCurrent: from = position_; break;
    case kEnd: from = GetSize(); break;
    default: return position_;
  }
  int64_t target;
  if (__builtin_add_overflow(from, offset, &target)) target = offset < 0 ? 0 : std::numeric_limits<int64_t>::max();
  position_ = std::max<int64_t>(target, 0);
  return position_;
}

bool CCDFileSystem::CCDFile::SetSize(int64_t size) {
  if (owner_ == nullptr || index_ == kDetached) return false;
  return owner_->SetEntrySize(index_, size) == size;
}

void CCDFileSystem::CCDFile::Flush() {
  if (owner_ != nullptr) owner_->FlushChanges();
}

bool CCDFileSystem::CCDFile::Sync() { return owner_ != nullptr && index_ != kDetached && owner_->Flush(); }

void CCDFileSystem::CCDFile::Close() {
  if (owner_ == nullptr) return;
  CCDFileSystem* owner = owner_;
  std::lock_guard<std::recursive_mutex> guard(owner->lock_);
  owner->FlushChanges();
  index_ = kDetached;
  owner->Forget(this);
  owner_ = nullptr;
}

bool CCDFileSystem::CCDFile::canRead() {
  return owner_ != nullptr && owner_->container_ != nullptr && owner_->container_->canRead();
}

bool CCDFileSystem::CCDFile::canWrite() {
  return owner_ != nullptr && owner_->container_ != nullptr && !owner_->readOnly_ && owner_->container_->canWrite();
}

// ---------------------------------------------------------------------------------------
// CCDFileSystem

CCDFileSystem::CCDFileSystem() : journal_(std::make_unique<SJournal>()), created_(CDateTime::Now()) {
  root_.attributes = kDirectory;
  root_.size = 0;
  root_.modified = created_;
  SetInt(root_.properties, "Offset", 0);
}

CCDFileSystem::~CCDFileSystem() { Close(); }

bool CCDFileSystem::Create(const std::wstring& path, bool append) { return Create(fileSystem(), path, append); }
bool CCDFileSystem::Open(const std::wstring& path, bool readOnly) { return Open(fileSystem(), path, readOnly); }

// The bytes of a new container, as Create writes them and Close finishes them, in the
// container file; the table and the footer through the journalled writes.
bool CCDFileSystem::WriteInitial() {
  root_ = CDirectoryEntry{};
  root_.attributes = kDirectory;
  root_.size = 0;
  root_.modified = created_;
  SetInt(root_.properties, "Offset", 0);
  SetInt(root_.properties, "Capacity", kRootCapacity);
  static const uint8_t zeros[kRootCapacity] = {};
  return PutAt(base_, zeros, kRootCapacity) == kRootCapacity && WriteEntry(-1, 0, "CDFS\0\0", 6) == 6 && Flush();
}

bool CCDFileSystem::Create(IFileSystem* fs, const std::wstring& path, bool append) {
  Close();
  base_ = 0;
  if (fs == nullptr) return false;
  if (!fs->IsFile(path)) return MakeContainerFile(fs, path);
  if (!append) return false;
  // Appended to an existing file: a change of that file like any other, complete (the
  // footer written) or undone.
  if (!OpenContainer(fs, path, false)) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int64_t size = container_->GetSize();
  char head[8] = {};
  const bool holds = (size >= 4 && ReadAt(*container_, 0, head, 4) && std::memcmp(head, kMagic, 4) == 0) ||
                     (size >= 8 && ReadAt(*container_, size - 8, head, 8) && std::memcmp(head, kFooter, 8) == 0);
  base_ = size;
  if (holds || size < 0) {
    CloseContainer(false);
    return false;
  }
  if (!WriteInitial()) {
    CloseContainer(false);
    return false;
  }
  return true;
}

// A container of its own: its bytes made in memory and written to a file beside the
// path, which takes the name only once complete (and never replaces a file that took it
// meanwhile); then opened like any other.
bool CCDFileSystem::MakeContainerFile(IFileSystem* fs, const std::wstring& path) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    container_ = std::make_unique<CMemFile>();
    readOnly_ = false;
    journal_->committed = 0;
    const bool made = WriteInitial();
    std::unique_ptr<IFile> image = std::move(container_);
    root_ = CDirectoryEntry{};
    entries_.clear();
    if (!made) return false;
    const auto& bytes = *static_cast<CMemFile*>(image.get());
    bool written = false;
    if (auto* native = dynamic_cast<CFileSystem*>(fs)) {
      filesystems::CBesideFile file;
      written = file.Open(native::ToNative(native->GetFullPath(path))) &&
                file.Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size() && file.Create();
    } else if (std::unique_ptr<IFile> file = fs->OpenFile(path, CreateNew | Read | Write)) {
      written = file->Write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size() && file->Sync();
      file->Close();
      file.reset();
      if (!written) fs->RemoveFile(path);
    }
    if (!written) {
      logger()->WriteLine(fmt::format("CCDFileSystem::Create: Error: cannot create the container (a read-only or full disk?) \"{}\".",
                                      toutf8(path)));
      return false;
    }
  }
  if (OpenContainer(fs, path, false) && FindContainer() && LoadFileTable()) return true;
  CloseContainer(false);
  return false;
}

bool CCDFileSystem::Open(IFileSystem* fs, const std::wstring& path, bool readOnly) {
  Close();
  base_ = 0;
  if (fs == nullptr) return false;
  if (!fs->FileExists(path)) return readOnly ? false : Create(fs, path, false);
  if (!OpenContainer(fs, path, readOnly)) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (FindContainer() && LoadFileTable()) return true;
  CloseContainer(false);
  return false;
}

// Opens the container file: for writing under its update lock (waiting for another
// holder), after putting back the journal of a change a killed process left; for reading
// too, where no process holds the lock (one that does is changing the container now).
bool CCDFileSystem::OpenContainer(IFileSystem* fs, const std::wstring& path, bool readOnly) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  journal_ = std::make_unique<SJournal>();
  SJournal& j = *journal_;
  j.fs = fs;
  j.path = path;
  j.journalPath = JournalPath(*fs, path);
  if (auto* native = dynamic_cast<CFileSystem*>(fs)) j.nativePath = native::ToNative(native->GetFullPath(path));
  bool locked = false;
  // A container its owner made read-only is not changed, also by a process that could
  // write it anyway (root); the one refusal this file system says in the log, since the
  // caller learns no reason from a false Open.
  if (uint32_t permissions = 0; !readOnly && j.Native() && platform::FilePermissions(platform::RegularFileTarget(j.nativePath), permissions) &&
                                platform::IsReadOnly(permissions)) {
    logger()->WriteLine(fmt::format("CCDFileSystem::Open: Error: cannot change the read-only container \"{}\".", j.nativePath));
    return false;
  }
  if (j.Native()) {
    locked = j.lock.Acquire(j.nativePath, readOnly ? 0 : kLockTimeoutMs);
    if (!locked && !readOnly) {
      j.Refuse("Open", "another process is changing, or the update lock cannot be taken of, the container");
      return false;
    }
  }
  if ((locked || !j.Native()) && fs->FileExists(j.journalPath)) {
    std::unique_ptr<IFile> journal = fs->OpenFile(j.journalPath, OpenExisting | Read);
    std::unique_ptr<IFile> file = fs->OpenFile(path, OpenExisting | Read | Write);
    if (!journal || !file || !Replay(*journal, *file)) {
      j.Refuse("Open", "cannot put back what an interrupted change left (its journal stays) in the container");
      j.lock.Release();
      return false;
    }
    journal.reset();
    file.reset();
    fs->RemoveFile(j.journalPath);
    j.SyncFolder();
  }
  if (readOnly) j.lock.Release();
  container_ = fs->OpenFile(path, readOnly ? (OpenExisting | Read) : (OpenExisting | Read | Write));
  if (!container_) {
    j.Refuse("Open", readOnly ? "cannot open" : "cannot open for writing (a read-only disk, or no right to write it)");
    j.lock.Release();
    return false;
  }
  readOnly_ = readOnly;
  j.committed = container_->GetSize();
  return true;
}

// Finds the container's first byte: a header at 0, else the footer at the very end, else
// the last footer within the final 8 KiB. The base a footer names must lie in the file.
bool CCDFileSystem::FindContainer() {
  IFile& f = *container_;
  const int64_t size = f.GetSize();
  char bytes[8];
  if (size >= 4 && ReadAt(f, 0, bytes, 4) && std::memcmp(bytes, kMagic, 4) == 0) {
    base_ = 0;
    return true;
  }
  int64_t base = -1;
  if (size >= 16) {
    uint8_t tail[16];
    if (ReadAt(f, size - 16, tail, 16) && std::memcmp(tail + 8, kFooter, 8) == 0) {
      int64_t b;
      std::memcpy(&b, tail, 8);
      if (b >= 0 && b < size) base = b;
    }
  }
  if (base < 0 && size >= 16) {
    const int64_t n = std::min(size, kSearch);
    std::vector<uint8_t> buffer(static_cast<size_t>(n));
    if (!ReadAt(f, size - n, buffer.data(), static_cast<uint32_t>(n))) return false;
    // The base sits in the 8 bytes before a hit, so a hit needs 8 bytes in front of it.
    for (int64_t i = n - 8; i >= 8 && base < 0; --i) {
      if (std::memcmp(buffer.data() + i, kFooter, 8) != 0) continue;
      int64_t b;
      std::memcpy(&b, buffer.data() + i - 8, 8);
      if (b >= 0 && b < size) base = b;
    }
  }
  if (base < 0 || size - base < 4) return false;
  if (!ReadAt(f, base, bytes, 4) || std::memcmp(bytes, kMagic, 4) != 0) return false;
  base_ = base;
  return true;
}

void CCDFileSystem::DetachAll() {
  for (CCDFile* file : openFiles_) {
    file->index_ = CCDFile::kDetached;
    file->owner_ = nullptr;
  }
  openFiles_.clear();
}

void CCDFileSystem::Forget(CCDFile* file) {
  openFiles_.erase(std::remove(openFiles_.begin(), openFiles_.end(), file), openFiles_.end());
}

bool CCDFileSystem::Close() { return CloseContainer(true); }

// Closes, with the last changes made (flush) or, for a container that did not open,
// without writing anything.
bool CCDFileSystem::CloseContainer(bool flush) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Flush also reports a change that was undone (or could not be) since it last did.
  bool ok = !flush || Flush();
  if (container_) {
    container_->Close();
    container_.reset();
  }
  // The journal goes once the container is closed (a failed undo leaves it for the next
  // Open), and with it the update lock.
  SJournal& j = *journal_;
  if (j.file) {
    j.file->Close();
    j.file.reset();
    // The journal's removal not made lasting is reported like any failed sync: the change
    // stands (the journal was emptied on the disk at its flush; one a crash brings back
    // puts nothing back).
    if (!j.active && j.fs != nullptr) {
      if (!j.fs->RemoveFile(j.journalPath)) {
        j.Refuse("Close", "the change is made, but its emptied journal cannot be removed from beside the container");
        ok = false;
      } else if (!j.SyncFolder()) {
        j.Refuse("Close", "the change is made, but the removal of its emptied journal cannot reach the disk (the "
                          "folder cannot be synced), beside the container");
        ok = false;
      }
    }
  }
  journal_ = std::make_unique<SJournal>();
  entries_.clear();
  DetachAll();
  base_ = 0;
  readOnly_ = false;
  return ok;
}

bool CCDFileSystem::IsCDFile(const std::wstring& path) {
  CFile file;
  if (!file.Open(path, OpenExisting | Read)) return false;
  const int64_t size = file.GetSize();
  char bytes[8];
  if (size >= 4 && ReadAt(file, 0, bytes, 4) && std::memcmp(bytes, kMagic, 4) == 0) return true;
  if (size < 16) return false;
  uint8_t tail[16];
  if (!ReadAt(file, size - 16, tail, 16) || std::memcmp(tail + 8, kFooter, 8) != 0) return false;
  int64_t base;
  std::memcpy(&base, tail, 8);
  return base >= 0 && base <= size - 4 && ReadAt(file, base, bytes, 4) && std::memcmp(bytes, kMagic, 4) == 0;
}

// The caller's Flush also reports a change undone since the caller last asked: one whose
// end came with the Close of a stored file, which cannot say so itself.
bool CCDFileSystem::Flush() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const bool ok = FlushChanges() && !journal_->undone && !journal_->unsynced;
  journal_->undone = journal_->unsynced = false;
  return ok;
}

bool CCDFileSystem::FlushChanges() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!container_ || readOnly_) return true;
  return Commit();
}

// ---- journalled writes -----------------------------------------------------------------

// Keeps in the journal the former bytes of [at, at + n) that the last Flush left and that
// it does not hold yet, starting the change (the journal's header) first, then syncs the
// journal: after this the range may be overwritten. False, nothing overwritten, on
// failure. A container being made in memory (Create) keeps nothing.
bool CCDFileSystem::Protect(int64_t at, int64_t n) {
  SJournal& j = *journal_;
  if (j.fs == nullptr) return true;
  if (!j.active) {
    if (!j.file) {
      // Created once per opening for writing, its name made lasting before it is used.
      j.file = j.fs->OpenFile(j.journalPath, CreateAlways | Read | Write);
      if (!j.file) return false;
      if (!j.SyncFolder()) {
        j.file.reset();
        j.fs->RemoveFile(j.journalPath);
        return false;
      }
    }
    uint8_t head[28];
    std::memcpy(head, kJournalMagic, 8);
    std::memcpy(head + 8, &j.committed, 8);
    std::memcpy(head + 16, &base_, 8);
    const uint32_t check = Crc(0, head, 24);
    std::memcpy(head + 24, &check, 4);
    if (j.file->Seek(0, IFile::kBegin) != 0 || j.file->Write(head, 28) != 28) return false;
    j.active = true;
    j.end = 28;
    j.kept.clear();
    if (!j.file->Sync()) return false;
  }
  // The parts of the range below the former end that no record holds yet.
  const int64_t last = std::min(at + n, j.committed);
  std::vector<std::pair<int64_t, int64_t>> gaps;
  for (int64_t from = at; from < last;) {
    auto it = j.kept.upper_bound(from);
    if (it != j.kept.begin() && std::prev(it)->second > from) {
      from = std::prev(it)->second;
      continue;
    }
    const int64_t to = it == j.kept.end() ? last : std::min(last, it->first);
    gaps.emplace_back(from, to);
    from = to;
  }
  if (gaps.empty()) return true;
  std::vector<uint8_t> bytes;
  for (const auto& [from, to] : gaps) {
    for (int64_t piece = from; piece < to;) {
      const uint32_t length = static_cast<uint32_t>(std::min<int64_t>(to - piece, kRecordBytes));
      bytes.resize(12 + length + 4);
      std::memcpy(bytes.data(), &piece, 8);
      std::memcpy(bytes.data() + 8, &length, 4);
      if (!ReadAt(*container_, piece, bytes.data() + 12, length)) return false;
      const uint32_t check = Crc(0, bytes.data(), 12 + length);
      std::memcpy(bytes.data() + 12 + length, &check, 4);
      if (j.file->Seek(j.end, IFile::kBegin) != j.end ||
          j.file->Write(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size())
        return false;
      j.end += static_cast<int64_t>(bytes.size());
      piece += length;
    }
    // Adjacent ranges merge, so that the look-up stays short.
    int64_t start = from, stop = to;
    auto next = j.kept.lower_bound(start);
    if (next != j.kept.begin() && std::prev(next)->second == start) start = (--next)->first;
    while (next != j.kept.end() && next->first <= stop) {
      stop = std::max(stop, next->second);
      next = j.kept.erase(next);
    }
    j.kept[start] = stop;
  }
  return j.file->Sync();
}

uint32_t CCDFileSystem::PutAt(int64_t at, const void* data, uint32_t n) {
  if (n == 0) return 0;
  // A write that changes nothing (a table written again as it stands) starts no change.
  if (!journal_->active && journal_->fs != nullptr && at + n <= journal_->committed) {
    std::vector<uint8_t> now(n);
    if (ReadAt(*container_, at, now.data(), n) && std::memcmp(now.data(), data, n) == 0) return n;
  }
  if (!Protect(at, n) || container_->Seek(at, IFile::kBegin) != at || container_->Write(data, n) != n) {
    Rollback();
    return 0;
  }
  return n;
}

bool CCDFileSystem::ShiftAt(int64_t at, uint64_t count) {
  // Insert moves every byte from at up by count: the journal keeps them all first.
  if (!Protect(at, journal_->committed - at) || !container_->Insert(at, count)) {
    Rollback();
    return false;
  }
  return true;
}

// Makes the change part of the container: table and footer written, the container synced,
// then the journal emptied and synced. Any failure before that last step undoes the
// change; a failure of that step itself leaves the change made, and false.
bool CCDFileSystem::Commit() {
  SJournal& j = *journal_;
  if (!SaveFileTable()) return false;
  uint8_t footer[16];
  std::memcpy(footer, &base_, 8);
  std::memcpy(footer + 8, kFooter, 8);
  if (PutAt(base_ + NextFileOffset(), footer, 16) != 16) return false;
  if (!j.active) return true;
  if (!container_->Sync() || !j.file->SetSize(0)) {
    Rollback();
    return false;
  }
  j.active = false;
  j.kept.clear();
  j.committed = container_->GetSize();
  if (j.file->Sync()) return true;
  j.Refuse("Flush", "the change is made, but its journal's emptying cannot reach the disk, in the container");
  // The change stands, but a crash may yet bring its journal back: reported, also by the
  // next Flush when this came from the close of a stored file, which cannot say so.
  j.unsynced = true;
  return false;
}

// Puts the container back as the last Flush left it and reads the table again; every open
// stored file is detached (the files it names may be gone). Where even that fails, the
// container is closed and the journal left for the next Open.
void CCDFileSystem::Rollback() {
  SJournal& j = *journal_;
  if (j.fs == nullptr || !container_) return;
  j.undone = true;
  bool undone = true;
  if (j.active) {
    undone = j.file && j.file->Sync() && Replay(*j.file, *container_) && j.file->SetSize(0) && j.file->Sync();
    if (undone) {
      j.active = false;
      j.kept.clear();
    }
  }
  DetachAll();
  if (undone && FindContainer() && LoadFileTable()) {
    j.Refuse("Flush", "a change cannot be written (the disk may be full or read-only) and is undone in the container");
    return;
  }
  j.Refuse("Flush", "a change cannot be written nor undone (the next open puts it back from its journal) in the container");
  container_->Close();
  container_.reset();
  if (j.file) j.file->Close();
  j.file.reset();
  j.lock.Release();
  entries_.clear();
  base_ = 0;
}

int64_t CCDFileSystem::NextFileOffset() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int64_t next = Offset(root_) + Capacity(root_);
  for (const CDirectoryEntry& e : entries_) next = std::max(next, Offset(e) + Capacity(e));
  return next;
}

bool CCDFileSystem::GetDirectoryEntry(IFile* file, CDirectoryEntry* entry) {
  if (file == nullptr || entry == nullptr) return false;
  std::string name, path;
  uint32_t attributes = 0, count = 0;
  int64_t size = 0, modified = 0;
  if (!file->GetString(name) || !file->GetString(path) || !file->GetUInt32(attributes) || !file->GetInt64(size) ||
      !file->GetInt64(modified) || !file->GetUInt32(count))
    return false;
  // Each property takes at least its two length fields.
  const int64_t remaining = file->GetSize() - file->GetPosition();
  if (remaining < 0 || count > static_cast<uint64_t>(remaining) / 8) return false;
  CDirectoryEntry e;
  e.name = towide(name);
  e.path = towide(path);
  e.attributes = attributes;
  e.size = size;
  e.modified = CDateTime::FromTimestampFiletime(modified, CDateTime::Unknown, std::nullopt);
  for (uint32_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!file->GetString(key) || !file->GetString(value)) return false;
    e.properties.SetValue(key, value);
  }
  if (e.properties.FindValue("Capacity") < 0) SetInt(e.properties, "Capacity", size);
  *entry = std::move(e);
  return true;
}

bool CCDFileSystem::PutDirectoryEntry(IFile* file, CDirectoryEntry* entry) {
  if (file == nullptr || entry == nullptr) return false;
  bool ok = file->PutString(toutf8(entry->name)) && file->PutString(toutf8(entry->path)) &&
            file->PutUInt32(entry->attributes) && file->PutInt64(entry->size) && file->PutInt64(entry->modified.asTimestampFiletime());
  const int count = entry->properties.nValues();
  ok = ok && file->PutUInt32(static_cast<uint32_t>(count));
  for (int i = 0; ok && i < count; ++i) {
    const CPropertyArray::CEntry p = entry->properties[i];
    ok = file->PutString(p.name()) && file->PutString(p.value());
  }
  return ok;
}

bool CCDFileSystem::LoadFileTable() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  entries_.clear();
  if (!container_) return false;
  const int64_t fileSize = container_->GetSize();
  if (base_ < 0 || base_ >= fileSize) return false;
  const int64_t extent = fileSize - base_;  // bytes from the container's start

  // The root record first, from at most the initial root area, then the whole root area
  // it describes. Every read is bounded by bytes that are there.
  auto load = [&](int64_t length, CMemFile& out) {
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!ReadAt(*container_, base_, bytes.data(), static_cast<uint32_t>(length))) return false;
    out.Write(bytes.data(), static_cast<uint32_t>(length));
    out.Seek(kHeader, IFile::kBegin);
    return true;
  };
  CMemFile head;
  CDirectoryEntry root;
  if (!load(std::min<int64_t>(extent, kRootCapacity), head) || !GetDirectoryEntry(&head, &root)) return false;
  int64_t rootOffset = -1, rootCapacity = -1;
  if (!GetInt(root.properties, "Offset", rootOffset) || rootOffset != 0) return false;
  if (!GetInt(root.properties, "Capacity", rootCapacity)) return false;
  if (root.size < head.GetPosition() || root.size > rootCapacity || rootCapacity > extent ||
      root.size > std::numeric_limits<uint32_t>::max())
    return false;

  CMemFile area;
  if (!load(root.size, area)) return false;
  CDirectoryEntry skip;
  uint32_t count = 0;
  if (!GetDirectoryEntry(&area, &skip) || !area.GetUInt32(count)) return false;
  if (count > static_cast<uint64_t>(area.GetSize() - area.GetPosition()) / kMinRecord) return false;
  std::vector<CDirectoryEntry> table(count);
  std::vector<std::pair<int64_t, int64_t>> regions;
  regions.reserve(count + 1);
  regions.emplace_back(0, rootCapacity);
  for (CDirectoryEntry& e : table) {
    int64_t offset = -1, capacity = -1;
    if (!GetDirectoryEntry(&area, &e) || !GetInt(e.properties, "Offset", offset) ||
        !GetInt(e.properties, "Capacity", capacity) || e.size < 0 || e.size > capacity)
      return false;
    regions.emplace_back(offset, capacity);
  }
  if (!RegionsSound(std::move(regions), extent, rootCapacity)) return false;
  root_ = std::move(root);
  entries_ = std::move(table);
  return true;
}

bool CCDFileSystem::SaveFileTable() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!container_ || readOnly_) return false;
  // The root record holds the size and capacity of the area the table is written into,
  // and growing that area moves (and renumbers) the regions behind it: serialise, grow,
  // and repeat until a serialised table fits the area it describes.
  for (int round = 0; round < 64; ++round) {
    CMemFile table;
    bool ok = PutDirectoryEntry(&table, &root_) && table.PutUInt32(static_cast<uint32_t>(entries_.size()));
    for (CDirectoryEntry& e : entries_) ok = ok && PutDirectoryEntry(&table, &e);
    if (!ok || table.size() > std::numeric_limits<uint32_t>::max() - kHeader) return false;
    const int64_t need = kHeader + static_cast<int64_t>(table.size());
    if (need > root_.size) {
      if (SetEntrySize(-1, need) != need) return false;
      continue;
    }
    const uint32_t n = static_cast<uint32_t>(table.size());
    return WriteEntry(-1, kHeader, table.data(), n) == n;
  }
  return false;
}

IFileSystem::CDirectoryEntry* CCDFileSystem::GetEntry(int index) {
  if (index == -1) return &root_;
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

uint32_t CCDFileSystem::ReadEntry(int index, int64_t position, void* buffer, uint32_t n) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!container_) return 0;
  const CDirectoryEntry* e = GetEntry(index);
  if (e == nullptr || position < 0 || position >= e->size) return 0;
  const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(n, e->size - position));
  const int64_t at = base_ + Offset(*e) + position;
  if (container_->Seek(at, IFile::kBegin) != at) return 0;
  return container_->Read(buffer, count);
}

uint32_t CCDFileSystem::WriteEntry(int index, int64_t position, const void* data, uint32_t n) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!container_ || readOnly_) return 0;
  CDirectoryEntry* e = GetEntry(index);
  if (e == nullptr || position < 0 || position > kMaxOffset) return 0;
  const int64_t end = position + n;
  if (end > e->size && SetEntrySize(index, end) != end) return 0;
  e = GetEntry(index);
  if (e == nullptr) return 0;
  // A write that fails undoes the whole change, the table read again.
  return PutAt(base_ + Offset(*e) + position, data, n);
}

int64_t CCDFileSystem::SetEntrySize(int index, int64_t newSize) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!container_) return 0;
  CDirectoryEntry* e = GetEntry(index);
  if (e == nullptr) return 0;
  if (newSize < 0 || readOnly_) return e->size;
  const int64_t capacity = Capacity(*e);
  if (newSize <= capacity) {
    e->size = newSize;
    return newSize;
  }
  const int64_t offset = Offset(*e);
  if (newSize > kMaxOffset - offset) return e->size;
  const int64_t newCapacity = (newSize & ~int64_t{0xFFF}) + 4096;
  const int64_t delta = newCapacity - capacity;
  const int64_t size = e->size;
  if (!ShiftAt(base_ + offset + capacity, static_cast<uint64_t>(delta))) {
    e = GetEntry(index);
    return e != nullptr ? e->size : size;
  }
  SetInt(e->properties, "Capacity", newCapacity);
  AdjustOffsets(index, offset + capacity, delta);
  e->size = newSize;
  return newSize;
}

void CCDFileSystem::AdjustOffsets(int grower, int64_t from, int64_t delta) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (static_cast<int>(i) == grower) continue;
    const int64_t offset = Offset(entries_[i]);
    if (offset >= from) SetInt(entries_[i].properties, "Offset", offset + delta);
  }
}

std::unique_ptr<IFile> CCDFileSystem::OpenFile(const std::wstring& path, uint32_t mode) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!container_) return nullptr;
  const std::wstring full = GetFullPath(path);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!ascii_case_equals(entries_[i].path, full)) continue;
    if (mode & CreateNew) return nullptr;
    if ((mode & CreateAlways) && readOnly_) return nullptr;
    auto file = std::make_unique<CCDFile>(this, static_cast<int32_t>(i));
    openFiles_.push_back(file.get());
    if (mode & CreateAlways) file->SetSize(0);
    if (mode & AtEnd) file->Seek(0, IFile::kEnd);
    return file;
  }
  if ((mode & OpenExisting) || readOnly_) return nullptr;
  CDirectoryEntry e;
  e.path = full;
  e.name = path::GetFilename(full);
  e.attributes = kFile;
  e.size = 0;
  e.modified = CDateTime::Now();
  SetInt(e.properties, "Offset", NextFileOffset());
  SetInt(e.properties, "Capacity", 0);
  entries_.push_back(std::move(e));
  auto file = std::make_unique<CCDFile>(this, static_cast<int32_t>(entries_.size() - 1));
  openFiles_.push_back(file.get());
  return file;
}

bool CCDFileSystem::RemoveFile(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (readOnly_) return false;
  const std::wstring full = GetFullPath(path);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!ascii_case_equals(entries_[i].path, full)) continue;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    const int32_t removed = static_cast<int32_t>(i);
    for (CCDFile* file : openFiles_) {
      if (file->index_ == removed)
        file->index_ = CCDFile::kDetached;
      else if (file->index_ > removed)
        --file->index_;
    }
    break;
  }
  return true;
}

}  // namespace tqa
