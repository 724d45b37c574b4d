// Changing a SEQ-QRX recording in place: the correction tables and the field-of-view
// record of the first container, the saved workspace of the last one, rewritten, added or
// removed without rewriting the file.
//
// Every change is planned before the first byte is written: a container header that does
// not load, a record that cannot be serialised or an index that would have to grow past
// its limit refuse the change with the file untouched. A file opened read-only is opened
// again for writing for the change and read-only after it; a reopen that fails keeps the
// file that was open. The frame table follows the bytes the change inserted or removed.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/seqqrx/seqqrxwrite.h"
#include "tqafile/seqqrxrecords.h"
#include "framework/frameio.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

constexpr uint16_t kGain = 3840, kOffset = 3841, kBadPixels = 3842, kFieldOfView = 3845, kWorkspace = 3846;
constexpr uint16_t kTableTypes[3] = {kGain, kOffset, kBadPixels};
constexpr uint16_t kAnySubtype = 0xFFFF;
constexpr uint32_t kRecordVersion = 100;

// n = 2, doubled while n <= limit: the slot count an index grows to.
uint32_t GrownSlots(uint32_t limit) {
  uint32_t n = 2;
  while (n <= limit && n <= SRawQRXHeader::kMaxSlots) n *= 2;
  return n;
}

bool WriteAt(IFile* f, int64_t at, const void* data, uint64_t size) {
  return f->Seek(at, IFile::kBegin) == at && detail::WriteFully(*f, data, size);
}

// Up to 64 bytes of the field-of-view entry over the record's defaults.
SSeqSourceInfo ReadFieldOfView(IFile* f, const SRawQRXHeader& h, int slot) {
  uint8_t raw[SSeqSourceInfo::kSize] = {};
  const SRawQRXHeader::SSlot& s = h.slots[static_cast<size_t>(slot)];
  const uint32_t n = std::min<uint32_t>(s.dataSize, SSeqSourceInfo::kSize);
  const int64_t at = h.base + s.dataOffset;
  uint32_t got = 0;
  if (f->Seek(at, IFile::kBegin) == at) got = f->Read(raw, n);
  return SSeqSourceInfo::FromBytes({raw, got});
}

// The last container's length is its end, and the file ends with it. Only for a
// container at the file's tail: containers the frame table passes over may follow it.
bool EndWithContainer(IFile* f, CSEQQRXImagerFile::SMulti& last, const SRawQRXHeader& h) {
  last.size = h.end;
  return f->GetSize() <= last.offset + h.end || f->SetSize(last.offset + h.end);
}

bool IsRewritable(SGuid type) {
  return type == reduce::CCorrectionReduceObject::typeID || type == reduce::CFOVReduceObject::typeID ||
         type == reduce::CWorkspaceReduceObject::typeID;
}

}  // namespace

bool SRawQRXHeader::InsertAtEnd(IFile* file, uint32_t size) {
  if (file == nullptr || uint64_t{end} + size >= (uint64_t{1} << 32)) return false;
  if (!file->Insert(base + end, size)) return false;
  AdjustEnd(size);
  return Store(file);
}

bool SRawQRXHeader::AppendEntry(IFile* file, uint16_t type, const uint8_t* data, uint32_t size) {
  if (CountFreeSlots() == 0 && !GrowIndex(file, GrownSlots(indexSlots))) return false;
  const int64_t gap = base + end;
  if (!InsertAtEnd(file, size)) return false;
  const int slot = AddEntry(type, 0, kRecordVersion, size);
  if (slot >= 0 && WriteAt(file, base + slots[static_cast<size_t>(slot)].dataOffset, data, size) && Store(file))
    return true;
  // The gap is not left behind the container, where it would shift every later frame.
  file->Remove(gap, size);
  if (slot >= 0) slots[static_cast<size_t>(slot)] = SSlot{};
  Store(file);
  return false;
}

bool CSEQQRXImagerFile::CanUpdateReduceObject(SGuid type) {
  // A recording being written has no frame table yet, and its writer appends behind it.
  if (file_ == nullptr || mode_ == 32) return false;
  if (!openedByPath_) {
    if (!file_->canWrite()) return false;
  } else if (fileSystem_ != nullptr && (fileSystem_->GetInfo(filename).attributes & IFileSystem::kReadOnly) != 0) {
    return false;
  }
  return IsRewritable(type);
}

bool CSEQQRXImagerFile::BeginUpdate(bool& reopened) {
  reopened = false;
  QRXClose();
  if (file_ == nullptr) return false;
  if (file_->canWrite()) return true;
  if (!openedByPath_ || fileSystem_ == nullptr) return false;
  std::unique_ptr<IFile> writable =
      fileSystem_->OpenFile(filename, EOpenMode::Read | EOpenMode::Write | EOpenMode::OpenExisting);
  if (writable == nullptr) {
    logger()->WriteLine("CSEQQRXImagerFile: Error: the recording cannot be opened for writing.");
    return false;
  }
  file_->Close();
  file_ = std::move(writable);
  reopened = true;
  return true;
}

void CSEQQRXImagerFile::EndUpdate(bool reopened) {
  QRXClose();
  if (!reopened || file_ == nullptr) return;
  file_->Flush();
  std::unique_ptr<IFile> readOnly = fileSystem_->OpenFile(filename, EOpenMode::Read | EOpenMode::OpenExisting);
  if (readOnly == nullptr) return;  // the writable one stays: the recording is still open
  file_->Close();
  file_ = std::move(readOnly);
}

void CSEQQRXImagerFile::ShiftFrames(size_t frame, int64_t delta) {
  if (frame >= frames_.size() || delta == 0) return;
  frames_[frame].size += delta;
  for (size_t k = frame + 1; k < frames_.size(); ++k) frames_[k].offset += delta;
}

bool CSEQQRXImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  if (record == nullptr || frames_.empty() || !CanUpdateReduceObject(record->GetTypeID())) return false;
  const SGuid type = record->GetTypeID();
  if (type == reduce::CCorrectionReduceObject::typeID) return UpdateCorrection(record);
  if (type == reduce::CFOVReduceObject::typeID) return UpdateFieldOfView(record, false);
  return UpdateWorkspace(record);
}

bool CSEQQRXImagerFile::RemoveReduceObject(uint16_t, SGuid type, int preset) {
  if (frames_.empty() || !CanUpdateReduceObject(type)) return false;
  if (type == reduce::CCorrectionReduceObject::typeID && preset != 0) return false;
  if (type == reduce::CFOVReduceObject::typeID) return UpdateFieldOfView(nullptr, true);
  return RemoveRecords(type);
}

bool CSEQQRXImagerFile::UpdateCorrection(const std::shared_ptr<reduce::IReduceObject>& record) {
  const auto c = std::dynamic_pointer_cast<reduce::CCorrectionReduceObject>(record);
  if (c == nullptr || c->preset != 0) return false;
  SRawQRXHeader h;
  if (!h.Load(file_.get(), 0)) return false;
  int slots[3];
  bool existed[3];
  for (int k = 0; k < 3; ++k) {
    slots[k] = h.FindEntry(kTableTypes[k], kAnySubtype);
    existed[k] = slots[k] >= 0;
  }
  if ((c->tableFlags & 7) == 0 && !existed[0] && !existed[1] && !existed[2]) return false;
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tables;
  if (!seqqrx::SaveCorrectionTables(*c, width_, height_, tables)) return false;
  const std::vector<uint8_t>* bytes[3] = {};
  for (const auto& t : tables) bytes[t.first - kGain] = &t.second;
  // The slots the new tables need, counted after the tables dropped have freed theirs.
  uint32_t needed = 0, free = h.CountFreeSlots();
  uint64_t total = 0;
  for (int k = 0; k < 3; ++k) {
    if (bytes[k] == nullptr && existed[k]) ++free;
    if (bytes[k] != nullptr && !existed[k]) {
      ++needed;
      total += bytes[k]->size();
    }
  }
  const uint32_t grow = free < needed ? GrownSlots(h.indexSlots + needed) : 0;
  if (grow > SRawQRXHeader::kMaxSlots || uint64_t{h.end} + total + 32 * grow >= (uint64_t{1} << 32)) return false;

  bool reopened = false;
  if (!BeginUpdate(reopened)) return false;
  IFile* f = file_.get();
  const int64_t before = f->GetSize();
  bool ok = true;
  for (int k = 0; ok && k < 3; ++k) {
    if (bytes[k] == nullptr && existed[k]) ok = h.RemoveEntry(f, slots[k]);
  }
  if (ok && grow > 0) ok = h.GrowIndex(f, grow);
  if (ok && total > 0) ok = h.InsertAtEnd(f, static_cast<uint32_t>(total));
  for (int k = 0; ok && k < 3; ++k) {
    if (bytes[k] == nullptr || existed[k]) continue;
    slots[k] = h.AddEntry(kTableTypes[k], 0, kRecordVersion, static_cast<uint32_t>(bytes[k]->size()));
    ok = slots[k] >= 0;
  }
  for (int k = 0; ok && k < 3; ++k) {
    if (bytes[k] != nullptr && existed[k] && h.slots[static_cast<size_t>(slots[k])].dataSize != bytes[k]->size())
      ok = h.ResizeEntry(f, slots[k], static_cast<uint32_t>(bytes[k]->size()));
  }
  ok = ok && h.Store(f);
  for (int k = 0; ok && k < 3; ++k) {
    if (bytes[k] != nullptr)
      ok = WriteAt(f, h.base + h.slots[static_cast<size_t>(slots[k])].dataOffset, bytes[k]->data(), bytes[k]->size());
  }
  ShiftFrames(0, f->GetSize() - before);
  EndUpdate(reopened);
  return ok;
}

bool CSEQQRXImagerFile::UpdateFieldOfView(const std::shared_ptr<reduce::IReduceObject>& record, bool remove) {
  const auto fov = std::dynamic_pointer_cast<reduce::CFOVReduceObject>(record);
  if (!remove && fov == nullptr) return false;
  SRawQRXHeader h;
  if (!h.Load(file_.get(), 0)) return false;
  const int slot = h.FindEntry(kFieldOfView, kAnySubtype);
  // Removing keeps the camera's values: only the values in use stop being valid.
  if (remove && slot < 0) return true;
  SSeqSourceInfo info = slot >= 0 ? ReadFieldOfView(file_.get(), h, slot) : SSeqSourceInfo{};
  if (remove)
    info.fovFirstValid = 0;
  else
    FOVToSourceInfo(*fov, info);
  const auto out = info.ToBytes();
  if (slot < 0 && h.CountFreeSlots() == 0 && GrownSlots(h.indexSlots) > SRawQRXHeader::kMaxSlots) return false;

  bool reopened = false;
  if (!BeginUpdate(reopened)) return false;
  IFile* f = file_.get();
  const int64_t before = f->GetSize();
  bool ok = false;
  if (slot >= 0) {
    const SRawQRXHeader::SSlot& s = h.slots[static_cast<size_t>(slot)];
    ok = (s.dataSize == out.size() || (h.ResizeEntry(f, slot, static_cast<uint32_t>(out.size())) && h.Store(f))) &&
         WriteAt(f, h.base + h.slots[static_cast<size_t>(slot)].dataOffset, out.data(), out.size());
  } else {
    ok = h.AppendEntry(f, kFieldOfView, out.data(), static_cast<uint32_t>(out.size()));
  }
  ShiftFrames(0, f->GetSize() - before);
  EndUpdate(reopened);
  return ok;
}

bool CSEQQRXImagerFile::UpdateWorkspace(const std::shared_ptr<reduce::IReduceObject>& record) {
  const auto ws = std::dynamic_pointer_cast<reduce::CWorkspaceReduceObject>(record);
  if (ws == nullptr || !ws->valid) return false;
  CMemFile saved;
  if (!ws->Save(&saved, 0) || saved.size() == 0 || saved.size() >= 0x7FFFFFFF) return false;
  const auto size = static_cast<uint32_t>(saved.size());
  SMulti& last = frames_.back();
  SRawQRXHeader h;
  if (!h.Load(file_.get(), last.offset)) return false;
  const int slot = h.FindEntry(kWorkspace, kAnySubtype);
  if (slot < 0 && h.CountFreeSlots() == 0 && GrownSlots(h.indexSlots) > SRawQRXHeader::kMaxSlots) return false;

  bool reopened = false;
  if (!BeginUpdate(reopened)) return false;
  IFile* f = file_.get();
  const int64_t before = f->GetSize();
  const bool atTail = last.offset + last.size >= before;
  bool ok = false;
  if (slot >= 0) {
    ok = (h.slots[static_cast<size_t>(slot)].dataSize == size || (h.ResizeEntry(f, slot, size) && h.Store(f))) &&
         WriteAt(f, h.base + h.slots[static_cast<size_t>(slot)].dataOffset, saved.data(), size);
  } else {
    ok = h.AppendEntry(f, kWorkspace, saved.data(), size);
  }
  last.size += f->GetSize() - before;
  if (ok && atTail) ok = EndWithContainer(f, last, h);
  EndUpdate(reopened);
  return ok;
}

bool CSEQQRXImagerFile::RemoveRecords(SGuid type) {
  const bool workspace = type == reduce::CWorkspaceReduceObject::typeID;
  const size_t frame = workspace ? frames_.size() - 1 : 0;
  SMulti& m = frames_[frame];
  SRawQRXHeader h;
  if (!h.Load(file_.get(), m.offset)) return false;
  bool reopened = false;
  if (!BeginUpdate(reopened)) return false;
  IFile* f = file_.get();
  const int64_t before = f->GetSize();
  const bool atTail = m.offset + m.size >= before;
  bool ok = true;
  if (workspace) {
    const int slot = h.FindEntry(kWorkspace, kAnySubtype);
    if (slot >= 0) ok = h.RemoveEntry(f, slot);
  } else {
    for (const uint16_t t : kTableTypes) {
      const int slot = h.FindEntry(t, kAnySubtype);
      if (ok && slot >= 0) ok = h.RemoveEntry(f, slot);
    }
  }
  ok = ok && h.Store(f);
  ShiftFrames(frame, f->GetSize() - before);
  if (ok && workspace && atTail) ok = EndWithContainer(f, m, h);
  EndUpdate(reopened);
  return ok;
}

}  // namespace tqa::file
