// The record objects of a QMS file: handed to callers whole and per frame, and rewritten
// or removed in the container of an existing file.
//
// A rewrite never leaves the file without the record: a record that no longer fits is
// appended before its old block is freed. Nothing is rewritten while the file is still
// being written (its writer appends behind the open pixel block).

#include <algorithm>
#include <mutex>

#include "formats/qms/qmslayout.h"
#include "tqa/crc.h"
#include "tqa/filesystem.h"
#include "tqa/memfile.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/filter.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace qms {

bool PatchOpenLastBlock(IFile* file, std::vector<reduce::SInfoFileBlock>& blocks) {
  if (blocks.empty()) return true;
  reduce::SInfoFileBlock& last = blocks.back();
  const int64_t size = file->GetSize();
  if (size < 0 || static_cast<uint64_t>(size) < last.payloadPosition) return false;
  const uint64_t room = static_cast<uint64_t>(size) - last.payloadPosition;
  if (last.size <= room) return true;
  last.size = room;
  return file->Seek(static_cast<int64_t>(last.headerPosition), IFile::kBegin) ==
             static_cast<int64_t>(last.headerPosition) &&
         reduce::WriteInfoFileBlock(file, last);
}

}  // namespace qms

namespace {

constexpr uint32_t kFrameRecordPresets = 8;

bool Rewritable(SGuid type) {
  return type == reduce::CWorkspaceReduceObject::typeID || type == reduce::CFOVReduceObject::typeID ||
         type == reduce::CCorrectionReduceObject::typeID || type == reduce::CRCalReduceObject::typeID;
}

// A record block at the end of the file, or nothing: a block that cannot be written whole
// is cut off again, since a torn block at the end would keep the file from opening.
bool Append(IFile* file, const std::shared_ptr<reduce::IReduceObject>& record) {
  const int64_t end = file->SeekToEnd();
  if (reduce::WriteInfoFileBlock(file, record)) return true;
  file->SetSize(end);
  return false;
}

bool SeekTo(IFile* file, uint64_t position) {
  return file->Seek(static_cast<int64_t>(position), IFile::kBegin) == static_cast<int64_t>(position);
}

}  // namespace

// ---- handing records out ----

bool CQMSImagerFile::GetReduceObjects(reduce::CReduceObjectArray& out) {
  for (const auto& record : reduceObjects_) {
    if (!record) continue;
    out.RemoveObjectOfTypeForStream(record->GetTypeID(), record->stream, static_cast<int8_t>(record->preset));
    out.push_back(record);
  }
  for (uint16_t s = 0; s < streams.size(); ++s) {
    const auto id = static_cast<uint16_t>(s + streamOffset_);
    const auto source = out.GetSourceInfoForStream(id, false);
    if (!source) continue;
    reduce::CReduceObjectArray frame0;
    uint8_t p0 = 0;
    if (!streams[s].GetReduceObjectsForFrame(0, p0, frame0)) return false;
    if (const auto info = frame0.GetFrameInfoForStream(id, p0, false)) {
      for (uint8_t p = 0; p < kFrameRecordPresets; ++p) {
        if (!source->presets[p].available) continue;
        const auto target = out.GetFrameInfoForStream(id, p, true);
        if (!target) continue;
        for (int i = 0; i < info->frameExtra.nValues(); ++i)
          if (const auto* entry = info->frameExtra.EntryAt(i))
            target->frameExtra.AddPlaceholder(entry->name, entry->unit, entry->type);
      }
    }
    if (auto header = frame0.GetObjectOfTypeForStream(reduce::CFrameHeaderReduceObject::typeID, id, p0, false))
      out.push_back(header);
  }
  return true;
}

bool CQMSImagerFileStream::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                                    reduce::CReduceObjectArray& records) {
  std::lock_guard<std::mutex> lock(owner->mutex);
  uint8_t found = 0;
  if (!GetFrameImpl(frame) || !DecodeLoadedFrame(TypedImageView(), frame, found, records, true)) return false;
  reduce::SIndexBlockEntry entry;
  if (indexFile) GetAndUpdateFrameIndexBlockEntryImpl(frame, entry);
  preset = found;
  return true;
}

// ---- rewriting records ----

bool CQMSImagerFile::CanUpdateReduceObject(SGuid type) {
  // The writer appends behind its open pixel block: a rewrite now would corrupt the file.
  if (writing) return false;
  bool writable = false;
  if (fileSystem_ != nullptr) writable = (fileSystem_->GetInfo(filename).attributes & IFileSystem::kReadOnly) == 0;
  if (!writable) writable = file_ && file_->canWrite();
  return writable && Rewritable(type);
}

bool CQMSImagerFile::BeginRewrite(std::vector<reduce::SInfoFileBlock>& blocks, bool& wasWritable) {
  if (!file_ || writing) return false;
  wasWritable = file_->canWrite();
  if (!wasWritable && !MakeWritable()) return false;
  file_->SeekToBegin();
  if (!reduce::ScanInfoFile(file_.get(), blocks, 0) || !qms::PatchOpenLastBlock(file_.get(), blocks)) {
    EndRewrite(wasWritable);
    return false;
  }
  return true;
}

void CQMSImagerFile::EndRewrite(bool wasWritable) {
  if (!wasWritable && fileSystem_ != nullptr) MakeReadOnly();
}

bool CQMSImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  if (!record || !CanUpdateReduceObject(record->GetTypeID())) return false;
  // The switch to writable access is made under the lock, so that no reader of this
  // object meets the container while it is being reopened.
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<reduce::SInfoFileBlock> blocks;
  bool wasWritable = false;
  if (!BeginRewrite(blocks, wasWritable)) return false;
  IFile* file = file_.get();
  CMemFile saved;
  record->Save(&saved, 0);
  const uint64_t m = saved.size();
  // Blocks hold stream numbers without the offset the file's records carry.
  const auto stream = static_cast<uint16_t>(record->stream - streamOffset_);
  const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const reduce::SInfoFileBlock& b) {
    return b.type == record->GetTypeID() && static_cast<uint8_t>(b.preset) == record->preset && b.stream == stream;
  });
  bool append = it == blocks.end();
  if (!append) {
    reduce::SInfoFileBlock block = *it;
    const uint64_t old = block.size;
    if (old == m || old >= m + reduce::kInfoFileBlockHeaderSize) {
      uint32_t crc = 0;
      saved.SeekToBegin();
      CalcCRC32(crc, &saved);
      block.crc = crc;
      block.flags |= 3;
      block.size = m;
      // The payload is the record's current form: its header names that form's version.
      block.version = record->version;
      SeekTo(file, block.headerPosition);
      reduce::WriteInfoFileBlock(file, block);
      if (m > 0) file->WriteBytes(saved.data(), static_cast<uint32_t>(m));
      if (old != m) reduce::WriteFreeInfoFileBlock(file, old - m - reduce::kInfoFileBlockHeaderSize);
    } else {
      // Appended first, freed second: a crash in between leaves both forms, never none.
      if (!Append(file, record)) {
        EndRewrite(wasWritable);
        return false;
      }
      file->Flush();
      SeekTo(file, block.headerPosition);
      reduce::WriteFreeInfoFileBlock(file, old);
    }
  } else if (!Append(file, record)) {
    EndRewrite(wasWritable);
    return false;
  }
  file->Flush();
  EndRewrite(wasWritable);
  return true;
}

bool CQMSImagerFile::RemoveReduceObject(uint16_t stream, SGuid type, int preset) {
  if (!CanUpdateReduceObject(type)) return false;
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<reduce::SInfoFileBlock> blocks;
  bool wasWritable = false;
  if (!BeginRewrite(blocks, wasWritable)) return false;
  IFile* file = file_.get();
  for (const reduce::SInfoFileBlock& block : blocks) {
    if (block.type != type || block.preset != preset || block.stream != stream) continue;
    SeekTo(file, block.headerPosition);
    reduce::WriteFreeInfoFileBlock(file, block.size);
  }
  file->Flush();
  EndRewrite(wasWritable);
  return true;
}

}  // namespace tqa::file
