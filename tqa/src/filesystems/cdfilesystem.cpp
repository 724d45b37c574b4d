/*
 * Keeps a file system inside one container file, which may start behind other data. From base_ on
 * come a six-byte header, the root record, the entry count and the entry records, then the data
 * regions and a footer naming base_. Index -1 stands for the table area at the front, so the table
 * grows through the same SetEntrySize as file data. Changes to entries stay in memory until Flush
 * saves them. Streams hold an index into entries_, which RemoveFile renumbers, and the mutex is
 * recursive because locked methods call one another.
 */
#include "tqa/cdfilesystem.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "tqa/ascii.h"
#include "tqa/datetime.h"
#include "tqa/file.h"
#include "tqa/memfile.h"
#include "tqa/path.h"
#include "tqa/strings.h"

namespace tqa {

namespace {

constexpr char kMagic[4] = {'C', 'D', 'F', 'S'};
constexpr char kFooter[8] = {'C', 'D', 'F', 'S', 'F', 'O', 'O', 'T'};
// The magic and two zero bytes; the root record starts right behind them, so the table is read and
// written from this position.
constexpr int64_t kHeader = 6;
constexpr int64_t kSearch = 8192;
// Regions never reach beyond this container offset (16 TiB): no size, insertion or
// footer position can overflow, and a wild seek cannot make a write move the world.
constexpr int64_t kMaxOffset = int64_t{1} << 44;
// The fixed part of a record: two empty strings, attributes, size, time, property count.
constexpr int64_t kMinRecord = 4 + 4 + 4 + 8 + 8 + 4;

// Takes the whole text or fails: "12x" gives false, though value already holds 12 by then.
bool ParseInt(const std::string& text, int64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

bool GetInt(const CPropertyArray& properties, const char* key, int64_t& value) {
  if (properties.FindValue(key) < 0) return false;
  return ParseInt(properties.GetValue(key), value);
}

// A missing or malformed number counts as 0; value itself cannot be returned, as a failed GetInt
// may have changed it.
int64_t IntOr0(const CPropertyArray& properties, const char* key) {
  int64_t value = 0;
  return GetInt(properties, key, value) ? value : 0;
}

void SetInt(CPropertyArray& properties, const char* key, int64_t value) {
  properties.SetValue(key, std::to_string(value));
}

int64_t Offset(const IFileSystem::CDirectoryEntry& e) { return IntOr0(e.properties, "Offset"); }
int64_t Capacity(const IFileSystem::CDirectoryEntry& e) { return IntOr0(e.properties, "Capacity"); }

// A short read is a failure, so after true all n bytes are filled.
bool ReadAt(IFile& file, int64_t at, void* data, uint32_t n) {
  return file.Seek(at, IFile::kBegin) == at && file.Read(data, n) == n;
}

// Regions (offset, capacity) of a loaded table: inside the container, not overlapping,
// and no empty region strictly inside another, where growing it would split that one.
bool RegionsSound(std::vector<std::pair<int64_t, int64_t>> regions, int64_t extent, int64_t rootCapacity) {
  std::vector<int64_t> empty;
  std::vector<std::pair<int64_t, int64_t>> full;
  for (const auto& [offset, capacity] : regions) {
    // Compares capacity with the room left below kMaxOffset instead of adding first, so a huge
    // pair read from a file cannot overflow the sum.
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
  // Once sorted by offset, comparing neighbours is enough: (4096, 4096) followed by a region at
  // 8192 passes, followed by one at 8000 it fails.
  for (size_t i = 1; i < full.size(); ++i)
    if (full[i - 1].first + full[i - 1].second > full[i].first) return false;
  for (int64_t offset : empty) {
    // The largest possible second member puts the search behind a region that starts exactly at
    // offset, so the one before the result is the last to start at or below it. With a full region
    // (8192, 4096), an empty one at 10000 fails, while 8192 and 12288 only touch its edges and
    // pass.
    auto it = std::upper_bound(full.begin(), full.end(), std::make_pair(offset, std::numeric_limits<int64_t>::max()));
    if (it != full.begin()) {
      --it;
      if (offset > it->first && offset < it->first + it->second) return false;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CCDFile

CCDFileSystem::CCDFile::CCDFile(CCDFileSystem* owner, int32_t index) : index_(index), owner_(owner) {}

CCDFileSystem::CCDFile::~CCDFile() { Close(); }

// A detached stream writes nothing and answers 0. Otherwise the position moves by what WriteEntry
// took, so a refused write leaves it where it was.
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

// A position past the end is allowed: a read there gives 0 bytes, and a write grows the entry
// first. An unknown origin leaves the position alone, a sum too large for 64 bits becomes the
// largest value, and a negative target becomes 0.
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
  // SetEntrySize answers with the size the entry has afterwards, so a refused change shows as a
  // different number. The stream's position stays as it is.
  return owner_->SetEntrySize(index_, size) == size;
}

void CCDFileSystem::CCDFile::Flush() {
  if (owner_ != nullptr) owner_->Flush();
}

// The local owner is needed because owner_ is cleared while the owner's lock is still held. The
// flush covers the whole file system, so sizes changed through this stream reach the stored table
// here.
void CCDFileSystem::CCDFile::Close() {
  if (owner_ == nullptr) return;
  CCDFileSystem* owner = owner_;
  std::lock_guard<std::recursive_mutex> guard(owner->lock_);
  owner->Flush();
  index_ = kDetached;
  owner->Forget(this);
  owner_ = nullptr;
}

// Answers for the container alone; the mode given to OpenFile is not kept in the stream.
bool CCDFileSystem::CCDFile::canRead() {
  return owner_ != nullptr && owner_->container_ != nullptr && owner_->container_->canRead();
}

bool CCDFileSystem::CCDFile::canWrite() {
  return owner_ != nullptr && owner_->container_ != nullptr && !owner_->readOnly_ && owner_->container_->canWrite();
}

// ---------------------------------------------------------------------------------------
// CCDFileSystem

CCDFileSystem::CCDFileSystem() : created_(CDateTime::Now()) {
  root_.attributes = kDirectory;
  root_.size = 0;
  root_.modified = created_;
  SetInt(root_.properties, "Offset", 0);
}

CCDFileSystem::~CCDFileSystem() { Close(); }

bool CCDFileSystem::Create(const std::wstring& path, bool append) { return Create(fileSystem(), path, append); }
bool CCDFileSystem::Open(const std::wstring& path, bool readOnly) { return Open(fileSystem(), path, readOnly); }

// Starts an empty container in a new file or, with append, behind the bytes of an existing one.
// Appending to a 1000-byte file makes base_ 1000, while the offsets in the table still count from
// the container's start.
bool CCDFileSystem::Create(IFileSystem* fs, const std::wstring& path, bool append) {
  Close();
  base_ = 0;
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> file;
  if (fs->IsFile(path)) {
    if (!append) return false;
    file = fs->OpenFile(path, OpenExisting | Read | Write);
    if (!file) return false;
    const int64_t size = file->GetSize();
    char head[8] = {};
    // A file that already has the header at its start or the footer at its very end is refused, so
    // that it does not get a second container.
    if (size >= 4 && ReadAt(*file, 0, head, 4) && std::memcmp(head, kMagic, 4) == 0) return false;
    if (size >= 8 && ReadAt(*file, size - 8, head, 8) && std::memcmp(head, kFooter, 8) == 0) return false;
    base_ = size;
  } else {
    file = fs->OpenFile(path, CreateNew | Read | Write);
    if (!file) return false;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  container_ = std::move(file);
  readOnly_ = false;
  root_ = CDirectoryEntry{};
  root_.attributes = kDirectory;
  root_.size = 0;
  root_.modified = created_;
  SetInt(root_.properties, "Offset", 0);
  SetInt(root_.properties, "Capacity", kRootCapacity);
  // WriteEntry and SaveFileTable work on container_, readOnly_ and root_, so those are set before
  // this. The root area is zeroed first; the header write then raises the root size from 0 to 6,
  // and the table follows behind it.
  const bool ok = container_->Seek(base_, IFile::kBegin) == base_ && container_->WriteZeros(kRootCapacity) &&
                  WriteEntry(-1, 0, "CDFS\0\0", 6) == 6 && SaveFileTable();
  if (!ok) {
    container_->Close();
    container_.reset();
    base_ = 0;
  }
  return ok;
}

bool CCDFileSystem::Open(IFileSystem* fs, const std::wstring& path, bool readOnly) {
  Close();
  base_ = 0;
  if (fs == nullptr) return false;
  if (!fs->FileExists(path)) return readOnly ? false : Create(fs, path, false);
  std::unique_ptr<IFile> file = fs->OpenFile(path, readOnly ? (OpenExisting | Read) : (OpenExisting | Read | Write));
  if (!file) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  container_ = std::move(file);
  readOnly_ = readOnly;
  if (FindContainer() && LoadFileTable()) return true;
  // Closes the container directly, because Close() would flush a writable one first and so write a
  // table and a footer into a file that was not accepted.
  container_->Close();
  container_.reset();
  entries_.clear();
  base_ = 0;
  readOnly_ = false;
  return false;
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
    // The last 16 bytes are the base as an int64 and then the footer magic, in the order Flush
    // writes them.
    if (ReadAt(f, size - 16, tail, 16) && std::memcmp(tail + 8, kFooter, 8) == 0) {
      int64_t b;
      std::memcpy(&b, tail, 8);
      if (b >= 0 && b < size) base = b;
    }
  }
  if (base < 0 && size >= 16) {
    // For a 20000-byte file the window starts at 11808. A hit whose base lies outside the file
    // does not end the search, which goes on towards the front.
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
  // A footer alone is not enough: the header magic must stand at the base it names.
  if (!ReadAt(f, base, bytes, 4) || std::memcmp(bytes, kMagic, 4) != 0) return false;
  base_ = base;
  return true;
}

// Cuts the open streams loose, so that one which outlives the container answers 0 or false and its
// own Close finds no owner to flush.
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

// The flush needs the container, base_ and the entries, so it comes before they are dropped. With
// nothing open this only resets the state, which lets Create and Open begin with it.
void CCDFileSystem::Close() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (container_) {
    if (!readOnly_) Flush();
    container_->Close();
    container_.reset();
  }
  entries_.clear();
  DetachAll();
  base_ = 0;
  readOnly_ = false;
}

// Checks the header at 0 and a footer in the last 16 bytes, without the wider search of
// FindContainer. A container behind other data is therefore not recognised here once further bytes
// follow its footer.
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

void CCDFileSystem::Flush() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!container_ || readOnly_) return;
  // The table goes first: saving it may grow its area and push the regions back, which moves
  // NextFileOffset and with it the footer's place.
  SaveFileTable();
  const int64_t at = base_ + NextFileOffset();
  if (container_->Seek(at, IFile::kBegin) == at && container_->PutInt64(base_)) container_->WriteBytes(kFooter, 8);
  container_->Flush();
}

// Takes the maximum over all regions, since a loaded table may list its entries in any order of
// offset. The result counts from base_, not from the start of the file.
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
  // Bounds the loop below by the bytes that are there: with 80 left, a count above 10 is refused.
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
  // A record without a Capacity gets its size as capacity, so LoadFileTable, which requires the
  // property, still accepts it.
  if (e.properties.FindValue("Capacity") < 0) SetInt(e.properties, "Capacity", size);
  *entry = std::move(e);
  return true;
}

// The order and width of the fields must match GetDirectoryEntry, which reads the same sequence
// back.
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

// Parses into locals and assigns root_ and entries_ only after the last check, so a refused table
// leaves entries_ empty and root_ unchanged.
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
  // The area must at least cover the record just parsed, and fit its capacity and the container.
  // The 32-bit limit keeps the cast in load from cutting the length short.
  if (root.size < head.GetPosition() || root.size > rootCapacity || rootCapacity > extent ||
      root.size > std::numeric_limits<uint32_t>::max())
    return false;

  CMemFile area;
  if (!load(root.size, area)) return false;
  CDirectoryEntry skip;
  uint32_t count = 0;
  if (!GetDirectoryEntry(&area, &skip) || !area.GetUInt32(count)) return false;
  // Checked before the vector gets this size: 3200 bytes left allow at most 100 records of 32
  // bytes.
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
    // The root size never shrinks here. A shorter table leaves older bytes behind it, which the
    // reader does not parse because the count tells it where to stop.
    if (need > root_.size) {
      // Growing can turn a Capacity or Offset such as 8192 into 12288, one digit longer in the
      // table, hence the new round.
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

// Reads end at the entry's size, not its capacity: with size 100, position 90 and n 50 the count
// is 10.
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
  // With position at most kMaxOffset and a 32-bit n, the sum below cannot overflow.
  if (e == nullptr || position < 0 || position > kMaxOffset) return 0;
  const int64_t end = position + n;
  // The entry is grown to the full end first; if that fails, nothing is written.
  if (end > e->size && SetEntrySize(index, end) != end) return 0;
  e = GetEntry(index);
  const int64_t at = base_ + Offset(*e) + position;
  if (container_->Seek(at, IFile::kBegin) != at) return 0;
  return container_->Write(data, n);
}

// Gives the entry's size after the call, so callers detect failure by comparing it with what they
// asked for. Shrinking keeps the capacity, and later growth within it moves nothing.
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
  // Rounds up to the next 4096 above newSize: 5000 gives 8192, and so does exactly 4096, so some
  // room is always left.
  const int64_t newCapacity = (newSize & ~int64_t{0xFFF}) + 4096;
  const int64_t delta = newCapacity - capacity;
  // The bytes go in at the end of the region, pushing back what lies behind it. The offsets are
  // changed only once this has succeeded, so on failure the table still fits the container.
  if (!container_->Insert(base_ + offset + capacity, static_cast<uint64_t>(delta))) return e->size;
  SetInt(e->properties, "Capacity", newCapacity);
  AdjustOffsets(index, offset + capacity, delta);
  e->size = newSize;
  return newSize;
}

void CCDFileSystem::AdjustOffsets(int grower, int64_t from, int64_t delta) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    // An entry with capacity 0 has its own offset equal to from and must stay, while another empty
    // one at the same offset moves on by delta. For the root, grower is -1 and no entry is
    // skipped.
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
    // Registered by raw pointer so that RemoveFile and DetachAll can reach the stream; its Close
    // takes it out again through Forget.
    openFiles_.push_back(file.get());
    if (mode & CreateAlways) file->SetSize(0);
    if (mode & AtEnd) file->Seek(0, IFile::kEnd);
    return file;
  }
  // Without OpenExisting, a path that is not found gets a new entry, whether or not CreateNew or
  // CreateAlways was given.
  if ((mode & OpenExisting) || readOnly_) return nullptr;
  CDirectoryEntry e;
  e.path = full;
  e.name = path::GetFilename(full);
  e.attributes = kFile;
  e.size = 0;
  e.modified = CDateTime::Now();
  // The new entry takes no space yet: it starts behind the last region with capacity 0, and the
  // first write inserts its bytes there.
  SetInt(e.properties, "Offset", NextFileOffset());
  SetInt(e.properties, "Capacity", 0);
  entries_.push_back(std::move(e));
  auto file = std::make_unique<CCDFile>(this, static_cast<int32_t>(entries_.size() - 1));
  openFiles_.push_back(file.get());
  return file;
}

// True also where no entry has the path. The data region is neither cleared nor cut out of the
// container, and the stored table changes at the next Flush.
bool CCDFileSystem::RemoveFile(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (readOnly_) return false;
  const std::wstring full = GetFullPath(path);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (!ascii_case_equals(entries_[i].path, full)) continue;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    const int32_t removed = static_cast<int32_t>(i);
    // Erasing shifts the later entries down by one, so the indices held by streams must follow:
    // after removing entry 2, a stream on 2 is detached and one on 5 goes to 4.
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
