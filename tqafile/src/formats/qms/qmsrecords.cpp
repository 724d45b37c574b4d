// The record objects of a QMS file: handed to callers whole and per frame, and rewritten
// or removed in the container of an existing file.
//
// A change is written in place under an undo journal (RewriteContainer), so a failure at
// any point leaves the file as it was. Nothing is rewritten while the file is
// still being written (its writer appends behind the open pixel block).

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>

#include "formats/qms/qmslayout.h"
#include "tqa/beingwritten.h"
#include "tqa/crc.h"
#include "tqa/filesystem.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
#include "tqareduce/correction.h"
#include "tqareduce/filter.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameheader.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectfactory.h"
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

// A record block at the end of the file.
bool Append(IFile* file, const std::shared_ptr<reduce::IReduceObject>& record) {
  return file->SeekToEnd() >= 0 && reduce::WriteInfoFileBlock(file, record);
}

using qms::SeekTo;

// After a change that went in: the records held are those the file now holds, read from
// it again and numbered by the stream offset as opening numbers them, so that a host that
// reads them back builds its next change on this one. Should they not read back, patch
// makes the same change to the records held.
void FollowChange(IFile* file, uint16_t streamOffset, reduce::CReduceObjectArray& held,
                  const std::function<void(reduce::CReduceObjectArray&)>& patch) {
  reduce::CReduceObjectArray read;
  if (file != nullptr && file->SeekToBegin() == 0 && reduce::LoadInfoFile(file, read, 0)) {
    for (const auto& record : read)
      if (record) record->stream = static_cast<uint16_t>(record->stream + streamOffset);
    held.records().swap(read.records());
    return;
  }
  patch(held);
}

// Whether two blocks of a scan are the same block: at the same place, of the same header.
bool SameBlock(const reduce::SInfoFileBlock& a, const reduce::SInfoFileBlock& b) {
  return std::memcmp(a.name, b.name, sizeof a.name) == 0 && a.type == b.type && a.version == b.version &&
         a.preset == b.preset && a.frame == b.frame && a.flags == b.flags && a.stream == b.stream && a.size == b.size &&
         a.crc == b.crc && a.headerPosition == b.headerPosition && a.payloadPosition == b.payloadPosition;
}

}  // namespace

namespace qms {

bool KeepsFramesOf(IFile* file, std::vector<reduce::SInfoFileBlock> former, int64_t formerSize,
                   const std::function<bool(int64_t, int64_t)>& touches, bool streamsHaveFrames) {
  const int64_t size = file != nullptr ? file->GetSize() : -1;
  // What an open lets a stream's frames claim grows with the file: one grown under a
  // stream that found none might give it some.
  if (formerSize < 0 || size < formerSize || (size > formerSize && !streamsHaveFrames)) return false;
  const std::vector<bool> cut = BoundBlocksByFile(former, static_cast<uint64_t>(formerSize));
  // What an open reads frames from or by: every block but the records a change rewrites
  // and the free ones.
  const auto framing = [](const reduce::SInfoFileBlock& b) { return !b.type.isNull() && !Rewritable(b.type); };
  std::vector<reduce::SInfoFileBlock> kept;
  for (size_t i = 0; i < former.size(); ++i) {
    const reduce::SInfoFileBlock& b = former[i];
    if (!framing(b)) continue;
    // Every open reads a last block cut by the end as running to it: so does the one a
    // change closed there, of a pixel block (the size field written alone). An index cut
    // so is not read at all, and closed it would be.
    const bool pixels = b.type == reduce::kPixelsBlockType || b.type == reduce::kVarPixelsBlockType;
    if (cut[i] && (!pixels || i + 1 != former.size())) return false;
    const auto from = static_cast<int64_t>(cut[i] ? b.payloadPosition : b.headerPosition);
    if (touches(from, static_cast<int64_t>(b.payloadPosition + b.size))) return false;
    kept.push_back(b);
  }
  // The changed file walks to the same blocks, and its records load.
  reduce::CReduceObjectArray records;
  std::vector<reduce::SInfoFileBlock> blocks;
  if (file->SeekToBegin() != 0 || !reduce::LoadInfoFile(file, records, blocks, 0)) return false;
  BoundBlocksByFile(blocks, static_cast<uint64_t>(size));
  size_t k = 0;
  for (const reduce::SInfoFileBlock& b : blocks) {
    if (!framing(b)) continue;
    if (k == kept.size() || !SameBlock(b, kept[k])) return false;
    ++k;
  }
  return k == kept.size();
}

}  // namespace qms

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
    // A stream without frames has no frame 0 to take the frame records from.
    if (!source || streams[s].numFrames_ == 0) continue;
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
  // Nor while another writer (a process, or another object) writes the file.
  return writable && Rewritable(type) && !(fileSystem_ != nullptr && IsBeingWritten(fileSystem_, filename, file_.get()));
}

// Every change of the container is written in place (CInPlaceUpdate): a record rewritten
// within its block, a free block over what it no longer covers, or a block appended at
// the end; no change moves a frame, so a change costs the bytes of its record, not the
// recording's. The former bytes it overwrites go to an undo journal beside the file
// first, so a failed write, a full disk or a kill at any moment leaves the file as it was
// (put back at once, or by the next open or update after a kill), or, once the journal is
// gone, as changed. A second process changing the same file waits for the update lock
// and then fails, and one whose open file was replaced since fails rather than undo that
// change; the blocks are walked again under the lock, so a change another process made
// meanwhile is kept. On a caller's stream, the change is written over it, its former
// bytes put back should that fall short.
bool CQMSImagerFile::RewriteContainer(const char* operation,
                                      const std::function<bool(IFile*, std::vector<reduce::SInfoFileBlock>&)>& change) {
  if (!file_ || writing) return false;
  auto failed = [&](std::string_view why) {
    LogError(operation, why);
    return false;
  };
  // A file system of another kind writes through a stream that takes writes; the native
  // one opens the file for writing itself.
  const bool viaPath = fileSystem_ != nullptr && !filename.empty();
  const bool native = viaPath && dynamic_cast<CFileSystem*>(fileSystem_) != nullptr;
  const bool wasWritable = file_->canWrite();
  const bool reopenWritable = viaPath && !wasWritable && !native;
  if (reopenWritable && !MakeWritable()) return failed("cannot open for writing");
  // A record's bytes are in memory already: the change may take what it needs.
  constexpr uint64_t kAnyRoom = std::numeric_limits<uint64_t>::max();
  CInPlaceUpdate update;
  const bool begun =
      viaPath ? update.Begin(fileSystem_, filename, file_.get(), kAnyRoom) : update.Begin(file_.get(), kAnyRoom);
  if (!begun) {
    if (reopenWritable) MakeReadOnly();
    return false;
  }
  IFile* work = update.file();
  std::vector<reduce::SInfoFileBlock> blocks;
  bool ok = work->SeekToBegin() == 0 && reduce::ScanInfoFile(work, blocks, 0);
  if (!ok) failed("the blocks cannot be walked in");
  const std::vector<reduce::SInfoFileBlock> former = blocks;
  const int64_t formerSize = work->GetSize();
  ok = ok && (qms::PatchOpenLastBlock(work, blocks) || failed("the open last block cannot be closed in"));
  ok = ok && (change(work, blocks) || failed("the change cannot be written into"));
  if (!ok) {
    update.Abort();
    if (reopenWritable) MakeReadOnly();
    return false;
  }
  // The changed file opens with the frames the recording gave, or the change goes back
  // (held to it as gathered, nothing written, and once more as written): a block that
  // claims more than the file holds would take in what is appended behind it. A change
  // that touched records alone is told so from what it touched, at the cost of the
  // records, whether or not the recording stores its index; any other is opened anew and
  // its frames counted.
  std::vector<uint32_t> had;
  for (CQMSImagerFileStream& s : streams) had.push_back(s.numFrames());
  const bool streamsHaveFrames = std::find(had.begin(), had.end(), 0u) == had.end();
  const auto touches = [&](int64_t from, int64_t to) { return update.Touches(from, to); };
  std::string lost;
  const auto keepsFrames = [&](IFile& changed) {
    std::vector<uint32_t> frames;
    std::string why;
    if (qms::KeepsFramesOf(&changed, former, formerSize, touches, streamsHaveFrames)) return true;
    if (!qms::FramesOnOpen(&changed, 0, frames, why)) {
      lost = fmt::format("a recording that does not open{}", why);
    } else if (frames != had) {
      lost = "a recording of other frames";
    } else {
      return true;
    }
    return false;
  };
  // The streams keep their places in the file, which no record change moves; what they
  // hold of it is read again.
  const bool committed = update.Commit(keepsFrames);
  if (update.refused()) failed(fmt::format("the change would leave {}; nothing is changed in", lost));
  for (CQMSImagerFileStream& s : streams) {
    s.cachedFrame = CQMSImagerFileStream::kNoFrame;
    s.cachedPacket = -1;
  }
  if (reopenWritable) MakeReadOnly();
  return committed;
}

bool CQMSImagerFile::Changeable(const char* operation, SGuid type, const std::string& name) {
  if (CanUpdateReduceObject(type)) return true;
  if (!file_) {
    LogError(operation, "no recording is open; nothing is changed in");
  } else if (writing) {
    LogError(operation, "a recording being written takes no record change:");
  } else if (!Rewritable(type)) {
    LogError(operation, fmt::format("QMS recordings keep no {} record to change in", name));
  } else if (fileSystem_ != nullptr &&
             RefuseWhileWritten(fileSystem_, filename, file_.get(), fmt::format("CQMSImagerFile::{}", operation).c_str())) {
    // said
  } else {
    LogError(operation, "the file may not be written; nothing is changed in");
  }
  return false;
}

bool CQMSImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  if (!record) {
    LogError("UpdateReduceObject", "no record is given; nothing is changed in");
    return false;
  }
  if (!Changeable("UpdateReduceObject", record->GetTypeID(), record->GetName())) return false;
  std::lock_guard<std::mutex> lock(mutex);
  CMemFile saved;
  if (!record->Save(&saved, 0)) {
    logger()->WriteLine(fmt::format("CQMSImagerFile::UpdateReduceObject: Error: the {} record cannot be saved.",
                                    record->GetName()));
    return false;
  }
  const uint64_t m = saved.size();
  // Blocks hold stream numbers without the offset the file's records carry.
  const auto stream = static_cast<uint16_t>(record->stream - streamOffset_);
  const bool changed = RewriteContainer("UpdateReduceObject", [&](IFile* file, std::vector<reduce::SInfoFileBlock>& blocks) {
    const auto it = std::find_if(blocks.begin(), blocks.end(), [&](const reduce::SInfoFileBlock& b) {
      return b.type == record->GetTypeID() && static_cast<uint8_t>(b.preset) == record->preset && b.stream == stream;
    });
    if (it == blocks.end()) return Append(file, record);
    reduce::SInfoFileBlock block = *it;
    const uint64_t old = block.size;
    if (old != m && old < m + reduce::kInfoFileBlockHeaderSize) {
      // The old block freed where it stands, the record appended at the end.
      return SeekTo(file, block.headerPosition) && reduce::WriteFreeInfoFileBlock(file, old) && Append(file, record);
    }
    // In place: the header with the new checksum, size and version, the payload, and a
    // free block over what the payload no longer covers.
    uint32_t crc = 0;
    saved.SeekToBegin();
    CalcCRC32(crc, &saved);
    block.crc = crc;
    block.flags |= 3;
    block.size = m;
    // The payload is the record's current form: its header names that form's version.
    block.version = record->version;
    return SeekTo(file, block.headerPosition) && reduce::WriteInfoFileBlock(file, block) &&
           (m == 0 || file->WriteBytes(saved.data(), static_cast<uint32_t>(m))) &&
           (old == m || reduce::WriteFreeInfoFileBlock(file, old - m - reduce::kInfoFileBlockHeaderSize));
  });
  if (changed)
    FollowChange(file_.get(), streamOffset_, reduceObjects_, [&](reduce::CReduceObjectArray& held) {
      held.RemoveObjectOfTypeForStream(record->GetTypeID(), record->stream, static_cast<int8_t>(record->preset));
      if (auto copy = record->Duplicate()) held.push_back(std::move(copy));
    });
  return changed;
}

// The preset names whose records go, -1 every preset's; a record stored without a preset
// (the field of view, the calibration and the workspace, as the kit writes them) belongs
// to every preset, so that any preset removes it.
bool CQMSImagerFile::RemoveReduceObject(uint16_t stream, SGuid type, int preset) {
  const std::string name = reduce::reduceObjectFactory()->GetNameFromTypeID(type);
  if (!Changeable("RemoveReduceObject", type, name)) return false;
  std::lock_guard<std::mutex> lock(mutex);
  // Stream numbers as blocks hold them, without the offset.
  auto selects = [&](SGuid t, uint16_t s, int p) {
    return t == type && s == stream && (preset == -1 || p == -1 || p == preset);
  };
  auto matches = [&](const reduce::SInfoFileBlock& b) { return selects(b.type, b.stream, b.preset); };
  // Nothing to remove is no removal: found before any copy is made.
  std::vector<reduce::SInfoFileBlock> present;
  if (!file_ || file_->SeekToBegin() != 0 || !reduce::ScanInfoFile(file_.get(), present, 0)) {
    LogError("RemoveReduceObject", "the blocks cannot be walked in");
    return false;
  }
  if (std::none_of(present.begin(), present.end(), matches)) {
    LogError("RemoveReduceObject",
             fmt::format("there is no {} record of stream {}{} to remove in", name, stream,
                         preset == -1 ? std::string() : fmt::format(", preset {},", preset)));
    return false;
  }
  bool removed = false;
  const bool ok = RewriteContainer("RemoveReduceObject", [&](IFile* file, std::vector<reduce::SInfoFileBlock>& blocks) {
    for (const reduce::SInfoFileBlock& block : blocks) {
      if (!matches(block)) continue;
      if (!SeekTo(file, block.headerPosition) || !reduce::WriteFreeInfoFileBlock(file, block.size)) return false;
      removed = true;
    }
    return removed;
  });
  if (ok && removed)
    FollowChange(file_.get(), streamOffset_, reduceObjects_, [&](reduce::CReduceObjectArray& held) {
      auto& records = held.records();
      records.erase(std::remove_if(records.begin(), records.end(),
                                   [&](const std::shared_ptr<reduce::IReduceObject>& r) {
                                     return r && selects(r->GetTypeID(), static_cast<uint16_t>(r->stream - streamOffset_),
                                                         static_cast<int8_t>(r->preset));
                                   }),
                    records.end());
    });
  return ok && removed;
}

}  // namespace tqa::file
