#include "tqafile/qrxfile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "containers/qrxtable.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"

namespace tqa {

namespace {

constexpr CQRXFile::SFlavour kQRX = {{'Q', 'R', 'X', 0}, false, false, false, false, false, false, false, true};
constexpr int64_t kMax32 = 0xFFFFFFFF;
constexpr uint32_t kGrowSlots = 4;
constexpr uint32_t kReadExisting = EOpenMode::Read | EOpenMode::OpenExisting;
constexpr uint32_t kWriteExisting = EOpenMode::Read | EOpenMode::Write | EOpenMode::OpenExisting;
constexpr uint32_t kCreate = EOpenMode::Read | EOpenMode::Write | EOpenMode::CreateAlways;

// The first entry of the table's data: after the header, or after the table when the
// table starts later.
int64_t TableEnd(uint32_t indexOffset, uint32_t slots) {
  return std::max<int64_t>(indexOffset, CQRXFile::kHeaderSize) + int64_t{CQRXFile::kSlotSize} * slots;
}

// An offset once delta bytes are inserted (delta > 0) or cut at position: at or behind
// it, it moves; inside bytes that were cut, it starts where they were (never in front of
// them, where the table may stand).
int64_t Shifted(int64_t offset, int64_t position, int64_t delta) {
  if (offset < position) return offset;
  return delta < 0 && offset < position - delta ? position : offset + delta;
}

}  // namespace

CQRXFile::CIndexDataFile::~CIndexDataFile() = default;

uint32_t CQRXFile::CIndexDataFile::Write(const void* data, uint32_t count) {
  const uint32_t n = index->owner->WriteIndex(*index, position, data, count);
  position += n;
  return n;
}

uint32_t CQRXFile::CIndexDataFile::Read(void* data, uint32_t count) {
  const uint32_t n = index->owner->ReadIndex(*index, position, data, count);
  position += n;
  return n;
}

int64_t CQRXFile::CIndexDataFile::GetSize() { return index->size; }

int64_t CQRXFile::CIndexDataFile::Seek(int64_t offset, uint32_t origin) {
  int64_t to = position;
  if (origin == kBegin) {
    to = offset;
  } else if (origin == kCurrent) {
    to = position + offset;
  } else if (origin == kEnd) {
    to = index->size + offset;
  }
  position = std::max<int64_t>(to, 0);
  return position;
}

bool CQRXFile::CIndexDataFile::SetSize(int64_t size) { return index->owner->SetIndexSize(*index, size) == size; }

bool CQRXFile::CIndexDataFile::canRead() {
  return index->owner->file != nullptr && index->owner->file->canRead();
}

bool CQRXFile::CIndexDataFile::canWrite() {
  return index->owner->file != nullptr && index->owner->file->canWrite();
}

CQRXFile::CIndex::CIndex(const CIndex& other) : dataFile(this) { *this = other; }

CQRXFile::CIndex& CQRXFile::CIndex::operator=(const CIndex& other) {
  if (this == &other) return *this;
  type = other.type;
  subtype = other.subtype;
  version = other.version;
  id = other.id;
  aux = other.aux;
  elementCount = other.elementCount;
  dataSize = other.dataSize;
  dataFile = other.dataFile;
  dataFile.index = this;
  dataOffset = other.dataOffset;
  size = other.size;
  owner = other.owner;
  return *this;
}

CQRXFile::CQRXFile() : CQRXFile(kQRX) {}

CQRXFile::CQRXFile(const SFlavour& flavour) : flavour_(flavour) { std::memcpy(&magic, flavour.magic, 4); }

CQRXFile::~CQRXFile() { Close(); }

bool CQRXFile::ReadHeader(IFile* f) {
  const auto refuse = [&](const char* why) {
    if (why != nullptr) logger()->WriteLine(fmt::format("CQRXFile::ReadHeader: Error: {}.", why));
    if (f != nullptr) f->swapBytes = false;
    Close();
    return false;
  };
  if (f == nullptr) return refuse(nullptr);
  uint8_t bytes[4] = {};
  if (!f->ReadBytes(bytes, 4) || std::memcmp(bytes, &magic, 4) != 0) return refuse(nullptr);
  if (flavour_.fixedBigEndian) {
    f->swapBytes = true;
  } else {
    uint16_t byteOrder = 0;
    f->SetPosition(36);
    if (!f->GetUInt16(byteOrder)) return refuse("the header is cut short");
    f->swapBytes = byteOrder != 1;
    f->SetPosition(4);
  }
  uint32_t words[4] = {};
  if (!f->ReadBytes(creator, sizeof creator) || !f->GetUInt32(words[0]) || !f->GetUInt32(words[1]) ||
      !f->GetUInt32(words[2]) || !f->GetUInt32(words[3])) {
    return refuse("the header is cut short");
  }
  version = words[0];
  indexOffset = words[1];
  indexSlots = words[2];
  nextId = words[3];
  f->Seek(16, IFile::kCurrent);
  uint32_t endWord = 0;
  if ((flavour_.keepWord52 || version >= 101) && !f->GetUInt32(endWord)) return refuse("the header is cut short");
  if (flavour_.keepWord52) {
    word52_ = endWord;
    endWord = 0;
    f->Seek(8, IFile::kCurrent);
  }
  if (indexSlots > kMaxSlots) {
    return refuse(fmt::format("{} index slots, more than {}", indexSlots, kMaxSlots).c_str());
  }
  // Saving would write such a table over the header.
  if (indexSlots > 0 && indexOffset < kHeaderSize) return refuse("the index table overlaps the header");
  f->SetPosition(indexOffset);
  entries.clear();
  cutOff.clear();
  for (uint32_t slot = 0; slot < indexSlots; ++slot) {
    uint16_t type = 0;
    if (!f->GetUInt16(type)) return refuse("the index is cut short");
    if (type == 0) {
      f->Seek(30, IFile::kCurrent);
      continue;
    }
    auto entry = std::make_unique<CIndex>(this);
    entry->type = type;
    if (!f->GetUInt16(entry->subtype) || !f->GetUInt32(entry->version) || !f->GetUInt32(entry->id) ||
        !f->GetUInt32(entry->dataOffset) || !f->GetUInt32(entry->dataSize) || !f->GetUInt32(entry->aux) ||
        !f->GetUInt32(entry->elementCount) || f->Seek(4, IFile::kCurrent) < 0) {
      return refuse("the index is cut short");
    }
    entry->size = entry->dataSize;
    if (flavour_.elementSizes) {
      // Two 32-bit words multiplied: the product may need 64 bits, and no region of a
      // container this code writes passes 32.
      // Unsigned: two full words make a product beyond the signed 64-bit range.
      const uint64_t bytes = uint64_t{entry->dataSize} * std::max<uint32_t>(entry->elementCount, 1);
      if (bytes > uint64_t{kMax32}) {
        return refuse(fmt::format("entry {} holds {} bytes, more than 4 GiB", entry->id, bytes).c_str());
      }
      entry->size = static_cast<int64_t>(bytes);
    }
    if (const char* why = detail::QRXTableConflict(entry->dataOffset, static_cast<uint64_t>(entry->size),
                                                   indexOffset, indexSlots))
      return refuse(fmt::format("entry {} {}", entry->id, why).c_str());
    entries.push_back(std::move(entry));
  }
  if (flavour_.strictRegions) {
    // Resizing an entry moves what lies behind it and cuts or inserts bytes at its end: a
    // region of another entry inside it, or bytes the file does not hold, would be moved
    // or cut while the index keeps their offsets, and the saved index would no longer
    // open.
    const int64_t fileSize = f->GetSize();
    std::vector<detail::SQRXSpan> spans;
    std::vector<bool> cut;
    for (const auto& entry : entries) {
      const bool past = fileSize >= 0 && int64_t{entry->dataOffset} + entry->size > fileSize;
      if (past && (mayBeCut_ == nullptr || !(*mayBeCut_)(entry->type)))
        return refuse(fmt::format("entry {} passes the end of the file", entry->id).c_str());
      cut.push_back(past);
      spans.push_back({entry->dataOffset, static_cast<uint64_t>(entry->size), entry->id});
    }
    uint32_t inner = 0, outer = 0;
    if (detail::FindEntryInsideAnother(spans, inner, outer))
      return refuse(fmt::format("entry {} starts inside entry {}", inner, outer).c_str());
    // Left out once the data end is known: it still covers them, so that a walk of
    // containers steps over the whole of this one.
    dataEnd = DataEnd();
    for (size_t k = cut.size(); k-- > 0;) {
      if (!cut[k]) continue;
      cutOff.insert(cutOff.begin(), entries[k]->type);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k));
    }
  } else {
    dataEnd = DataEnd();
  }
  if (version >= 101 && endWord != 0) dataEnd = endWord;
  f->swapBytes = false;
  return true;
}

int64_t CQRXFile::DataEnd() const {
  int64_t end = TableEnd(indexOffset, indexSlots);
  for (const auto& entry : entries) end = std::max<int64_t>(end, int64_t{entry->dataOffset} + entry->size);
  return end;
}

bool CQRXFile::Open(std::unique_ptr<IFile> f, bool readOnly_) { return OpenFile(std::move(f), readOnly_, nullptr); }

bool CQRXFile::OpenCut(std::unique_ptr<IFile> f, const std::function<bool(uint16_t)>& mayBeCut) {
  return OpenFile(std::move(f), true, &mayBeCut);
}

bool CQRXFile::OpenFile(std::unique_ptr<IFile> f, bool readOnly_, const std::function<bool(uint16_t)>* mayBeCut) {
  Close();
  if (f == nullptr) return false;
  readOnly = readOnly_;
  file = std::move(f);
  file->swapBytes = false;
  openedByPath = false;
  mayBeCut_ = mayBeCut;
  const bool read = ReadHeader(file.get());
  mayBeCut_ = nullptr;
  if (!read) return false;  // closed, the file destroyed
  isOpen = true;
  fileSystem = nullptr;
  path.clear();
  return true;
}

bool CQRXFile::Open(const std::wstring& p, bool readOnly_) { return Open(tqa::fileSystem(), p, readOnly_); }

bool CQRXFile::Open(IFileSystem* fs, const std::wstring& p, bool readOnly_) {
  if (flavour_.closeBeforePath) Close();
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> f = fs->OpenFile(p, readOnly_ ? kReadExisting : kWriteExisting);
  if (f == nullptr) return false;
  if (!Open(std::move(f), readOnly_)) return false;
  openedByPath = true;
  fileSystem = fs;
  path = p;
  return true;
}

bool CQRXFile::Create(std::unique_ptr<IFile> f) {
  Close();
  if (f == nullptr) return false;
  file = std::move(f);
  file->swapBytes = false;
  isOpen = true;
  openedByPath = false;
  readOnly = false;
  version = 100;
  indexOffset = kHeaderSize;
  indexSlots = 4;
  nextId = 1;
  word52_ = 0;
  fileSystem = nullptr;
  path.clear();
  dataEnd = TableEnd(indexOffset, indexSlots);
  if (!Save()) {
    readOnly = true;  // nothing more is written into it
    Close();
    return false;
  }
  return true;
}

bool CQRXFile::Create(const std::wstring& p) { return Create(tqa::fileSystem(), p); }

bool CQRXFile::Create(IFileSystem* fs, const std::wstring& p) {
  if (flavour_.closeBeforePath) Close();
  if (fs == nullptr) return false;
  std::unique_ptr<IFile> f = fs->OpenFile(p, kCreate);
  if (f == nullptr) return false;
  if (!Create(std::move(f))) return false;
  openedByPath = true;
  fileSystem = fs;
  path = p;
  return true;
}

bool CQRXFile::Save() {
  if (!isOpen || readOnly || file == nullptr) return true;
  // Header and table are put together in memory and written in one transfer each (one in
  // all where the table follows the header).
  CMemFile header, table;
  header.swapBytes = table.swapBytes = true;
  header.WriteBytes(&magic, 4);
  header.WriteBytes(creator, sizeof creator);
  header.PutUInt32(version);
  header.PutUInt32(indexOffset);
  header.PutUInt32(indexSlots);
  header.PutUInt32(nextId);
  header.WriteZeros(16);
  header.PutUInt32(word52_);
  header.WriteZeros(8);
  for (const auto& entry : entries) {
    if (flavour_.elementSizes) {
      StoreElements(*entry);
    } else {
      entry->dataSize = static_cast<uint32_t>(entry->size);
    }
    table.PutUInt16(entry->type);
    table.PutUInt16(entry->subtype);
    table.PutUInt32(entry->version);
    table.PutUInt32(entry->id);
    table.PutUInt32(entry->dataOffset);
    table.PutUInt32(entry->dataSize);
    table.PutUInt32(entry->aux);
    table.PutUInt32(entry->elementCount);
    table.PutUInt32(0);
  }
  if (indexSlots > entries.size()) table.WriteZeros(uint64_t{kSlotSize} * (indexSlots - entries.size()));
  IFile& f = *file;
  const auto put = [&](int64_t at, const CMemFile& bytes) {
    return bytes.size() == 0 ||
           (f.SetPosition(at) == at && f.WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
  };
  bool ok = false;
  if (indexOffset == kHeaderSize) {
    header.WriteBytes(table.data(), static_cast<uint32_t>(table.size()));
    ok = put(0, header);
  } else {
    ok = put(0, header) && put(indexOffset, table);
  }
  f.swapBytes = false;
  if (!ok) {
    logger()->WriteLine(fmt::format("{}::Save: Error: the header and index of {} could not be written.",
                                    flavour_.fixedBigEndian ? "CKQEFile" : "CQRXFile",
                                    path.empty() ? std::string("a caller's file") : "\"" + toutf8(path) + "\""));
  }
  return ok;
}

void CQRXFile::Close() {
  if (file != nullptr) {
    Save();
    if (openedByPath) file->Close();
    file.reset();
  }
  entries.clear();
  cutOff.clear();
  isOpen = false;
  readOnly = true;
  if (flavour_.closeBeforePath) {
    fileSystem = nullptr;
    path.clear();
  }
}

bool CQRXFile::TableMoves(int64_t position, bool tableAtPosition) const {
  return int64_t{indexOffset} > position || (tableAtPosition && int64_t{indexOffset} == position);
}

bool CQRXFile::CanShift(int64_t position, int64_t delta, const CIndex* growing, int64_t newSize,
                        bool tableAtPosition) const {
  if (delta <= 0) return true;
  if (dataEnd + delta > kMax32) return false;
  if (TableMoves(position, tableAtPosition) && TableEnd(indexOffset, indexSlots) + delta > kMax32) return false;
  for (const auto& entry : entries) {
    const int64_t size = entry.get() == growing ? newSize : entry->size;
    const int64_t offset = entry.get() != growing && entry->dataOffset >= position ? entry->dataOffset + delta
                                                                                    : int64_t{entry->dataOffset};
    if (offset + size > kMax32) return false;
  }
  return true;
}

uint32_t CQRXFile::CreateIndex(uint16_t type, uint16_t subtype, uint32_t version_, uint32_t id) {
  if (!isOpen || readOnly || file == nullptr || indexOffset < kHeaderSize) return kNone;
  // The data of the new entry go behind the last region.
  int64_t offset = TableEnd(indexOffset, indexSlots);
  const CIndex* last = nullptr;
  for (const auto& entry : entries) {
    if (last == nullptr || entry->dataOffset > last->dataOffset) last = entry.get();
  }
  if (last != nullptr) offset = int64_t{last->dataOffset} + static_cast<uint32_t>(last->size);
  // Bytes behind the last region (a sibling's trailing data) are never overwritten.
  if (flavour_.appendAtFileEnd) offset = file->GetSize();
  // Behind a region that ends where the table starts, the table comes first: data that
  // started inside it would make the file one that no open takes.
  // (A size that could not be read stays negative, and is refused below.)
  if (offset >= 0 && detail::QRXTableConflict(static_cast<uint64_t>(offset), 0, indexOffset, indexSlots))
    offset = TableEnd(indexOffset, indexSlots);
  const bool grow = entries.size() + 1 > indexSlots;
  const uint32_t addSlots = grow ? std::min(kGrowSlots, kMaxSlots - std::min(indexSlots, kMaxSlots)) : 0;
  if (grow && addSlots == 0) return kNone;
  const int64_t tableGrowth = int64_t{kSlotSize} * addSlots;
  const int64_t tableEnd = int64_t{indexOffset} + int64_t{kSlotSize} * indexSlots;
  if (grow && !CanShift(tableEnd, tableGrowth, nullptr, 0, false)) return kNone;
  // A table read with no slots may claim to start anywhere; one past the end of the file
  // cannot grow there.
  if (grow && tableEnd > file->GetSize()) return kNone;
  if (offset < 0 || offset + (grow && offset >= tableEnd ? tableGrowth : 0) > kMax32) return kNone;
  if (grow && !file->Insert(tableEnd, static_cast<uint64_t>(tableGrowth))) return kNone;

  if (id == kNone) {
    id = nextId;
    nextId = id + 1;
  } else {
    nextId = std::max(nextId, id + 1);
  }
  auto entry = std::make_unique<CIndex>(this);
  entry->type = type;
  entry->subtype = subtype;
  entry->version = version_;
  entry->id = id;
  entry->dataOffset = static_cast<uint32_t>(offset);
  entries.push_back(std::move(entry));
  if (grow) {
    AdjustOffsets(tableEnd, tableGrowth, false);
    indexSlots += addSlots;
    if (!flavour_.appendAtFileEnd) Save();
  }
  if (flavour_.appendAtFileEnd) dataEnd = std::max<int64_t>(dataEnd, offset);
  return static_cast<uint32_t>(entries.size() - 1);
}

uint32_t CQRXFile::FindIndex(uint16_t type, uint16_t subtype, uint32_t minVersion, uint32_t maxVersion,
                             uint32_t start) const {
  for (size_t i = start; i < entries.size(); ++i) {
    const CIndex& e = *entries[i];
    if (e.type == type && ((subtype == kAnySubtype && !flavour_.exactSubtype) || e.subtype == subtype) && e.version >= minVersion &&
        e.version <= maxVersion) {
      return static_cast<uint32_t>(i);
    }
  }
  return kNone;
}

CQRXFile::CIndex* CQRXFile::GetIndex(uint16_t type, uint16_t subtype, uint32_t minVersion, uint32_t maxVersion,
                                     uint32_t start) const {
  const uint32_t i = FindIndex(type, subtype, minVersion, maxVersion, start);
  return i == kNone ? nullptr : entries[i].get();
}

void CQRXFile::AdjustOffsets(int64_t position, int64_t delta, bool tableAtPosition) {
  if (TableMoves(position, tableAtPosition)) indexOffset = static_cast<uint32_t>(indexOffset + delta);
  for (const auto& entry : entries)
    entry->dataOffset = static_cast<uint32_t>(Shifted(entry->dataOffset, position, delta));
  dataEnd += delta;
}

uint32_t CQRXFile::ReadIndex(CIndex& entry, int64_t position, void* buffer, uint32_t count) {
  if (file == nullptr || position < 0 || position >= entry.size) return 0;
  const auto n = static_cast<uint32_t>(std::min<int64_t>(count, entry.size - position));
  file->SetPosition(int64_t{entry.dataOffset} + position);
  return file->Read(buffer, n);
}

uint32_t CQRXFile::WriteIndex(CIndex& entry, int64_t position, const void* buffer, uint32_t count) {
  if (file == nullptr || position < 0) return 0;
  const int64_t end = position + count;
  if (end > entry.size && SetIndexSize(entry, end) != end) return 0;
  file->SetPosition(int64_t{entry.dataOffset} + position);
  return file->Write(buffer, count);
}

int64_t CQRXFile::SetIndexSize(CIndex& entry, int64_t newSize) {
  if (newSize < 0 || file == nullptr) return entry.size;
  const int64_t delta = newSize - entry.size;
  if (delta == 0) return newSize;
  // Every offset and size is stored in 32 bits.
  if (delta > kMax32 || newSize > kMax32 ||
      !CanShift(int64_t{entry.dataOffset} + entry.size, delta, &entry, newSize, true)) {
    return entry.size;
  }
  // A region read from a file may claim bytes the file does not hold, or lie in the
  // header or the index table: moving the rest of the file around it would misplace or
  // lose data, or move the table under bytes that a save then overwrites.
  const int64_t fileSize = file->GetSize();
  const int64_t start = entry.dataOffset;
  const int64_t end = start + entry.size;
  const char* why = end > fileSize ? "passes the end of the file"
                                   : detail::QRXTableConflict(entry.dataOffset, static_cast<uint64_t>(entry.size),
                                                              indexOffset, indexSlots);
  if (why != nullptr) {
    logger()->WriteLine(fmt::format("CQRXFile::SetIndexSize({}): Error: the entry {}.", entry.id, why));
    return entry.size;
  }
  // Bytes are inserted at the region's end or cut from it: a region that ends where the
  // table starts grows and shrinks in front of it, and the table moves.
  const int64_t at = delta > 0 ? end : start + newSize;
  const int64_t table = TableMoves(at, true) ? int64_t{indexOffset} + delta : int64_t{indexOffset};
  const int64_t tableEnd = table + int64_t{kSlotSize} * indexSlots;
  // Where every region stands afterwards, held to the rule the open holds them to.
  std::vector<int64_t> offsets;
  offsets.reserve(entries.size());
  for (const auto& other : entries) {
    const bool own = other.get() == &entry;
    const int64_t size = own ? newSize : other->size;
    int64_t offset = own ? start : Shifted(other->dataOffset, at, delta);
    // A region emptied in front of the table leaves the table at its offset: with no byte
    // to keep there, it stands behind the table, where its data will grow.
    if (size == 0 && indexSlots > 0 && offset >= table && offset < tableEnd) offset = tableEnd;
    const char* conflict = offset + size > kMax32
                               ? "passes 4 GiB"
                               : detail::QRXTableConflict(static_cast<uint64_t>(offset), static_cast<uint64_t>(size),
                                                          static_cast<uint32_t>(table), indexSlots);
    if (conflict != nullptr) {
      logger()->WriteLine(fmt::format("CQRXFile::SetIndexSize({}): Error: entry {} would then be one that {}.",
                                      entry.id, other->id, conflict));
      return entry.size;
    }
    offsets.push_back(offset);
  }
  if (delta > 0) {
    // At the end of the file nothing moves: the file itself grows, so that it holds
    // every region.
    const bool ok = at >= fileSize ? file->SetSize(at + delta) : file->Insert(at, static_cast<uint64_t>(delta));
    if (!ok) return entry.size;
  } else if (!file->Remove(at, static_cast<uint64_t>(-delta))) {
    return entry.size;
  }
  entry.size = newSize;
  indexOffset = static_cast<uint32_t>(table);
  for (size_t k = 0; k < entries.size(); ++k) entries[k]->dataOffset = static_cast<uint32_t>(offsets[k]);
  dataEnd += delta;
  return newSize;
}

void CQRXFile::StoreElements(CIndex& entry) {
  const auto size = static_cast<uint32_t>(entry.size);
  if (int64_t{entry.dataSize} * std::max<uint32_t>(entry.elementCount, 1) == entry.size) return;
  // A region that changed size: its element size is kept when it still divides the size,
  // so that the pair describes the data again.
  if (size == 0) {
    entry.dataSize = 0;
    entry.elementCount = 0;
  } else if (entry.dataSize != 0 && size % entry.dataSize == 0) {
    entry.elementCount = size / entry.dataSize;
  } else {
    entry.dataSize = size;
    entry.elementCount = 1;
  }
}

bool CQRXFile::Reopen(uint32_t mode) {
  if (file != nullptr) file->Close();
  file.reset();
  if (fileSystem != nullptr) file = fileSystem->OpenFile(path, mode);
  return file != nullptr;
}

bool CQRXFile::ReOpenForRead() {
  if (readOnly) return true;
  if (file == nullptr) return false;
  if (!openedByPath) {
    if (flavour_.reopenNeedsPath) return false;
    readOnly = true;
    return true;
  }
  if (!Reopen(kReadExisting)) return false;
  readOnly = true;
  return true;
}

bool CQRXFile::ReOpenForWrite() {
  if (!readOnly) return true;
  if (file == nullptr) return false;
  if (!openedByPath) {
    if (flavour_.reopenNeedsPath) return false;
    readOnly = false;
    return true;
  }
  if (!Reopen(kWriteExisting)) {
    Reopen(kReadExisting);
    return false;
  }
  readOnly = false;
  return true;
}

}  // namespace tqa
