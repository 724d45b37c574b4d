// Changing the records of a SEQ-QRX recording: the correction tables and the field-of-view
// record of the first container, the saved workspace of the last one, rewritten, added or
// removed.
//
// A change is written in place (CInPlaceUpdate): its bytes gathered over the file, the
// former bytes it overwrites kept in an undo journal beside the file before the file is
// written, so that a failed write, a full disk or a kill leaves the recording as it was
// (put back at once, or by the next open). An entry rewritten at its size, and every
// change of a last container that ends the file, whose bytes behind the change are its
// own frame, cost what they write. A change that resizes an entry of the first
// container moves every frame behind it, and one that resizes a last container that
// bytes follow (containers the frame table passes over, or bytes that are none) moves
// those, where a walk of the table could then meet a container it did not meet before:
// either is made instead in a working copy of the recording (CFileUpdate), renamed over
// it once complete, and so is a change past the room of an in-place one. The working
// copy takes the recording's place only where a walk of it finds every frame where the
// recording had it, and a change made in place is held to the same once on the disk,
// put back byte for byte from its journal where it fails. Either way a second
// updater waits for the first, and one whose open file was replaced since fails rather
// than undo that change. Whatever the change's result, the frame table and the header
// cache then follow the file, so that no frame is looked for where it was before: after a
// change made in place, which leaves every container where it was, only the container
// changed is read again (the whole table where it turns out otherwise); after any other
// outcome the whole table.
//
// A change whose container header does not load, whose record cannot be serialised or
// whose index would have to grow past its limit is refused with the file untouched; one
// with nothing to do leaves the file as it is.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "formats/seqqrx/seqqrxwrite.h"
#include "formats/seqqrx/seqqrxtypes.h"
#include "framework/frameio.h"
#include "tqa/beingwritten.h"
#include "tqa/fileupdate.h"
#include "tqa/filesystem.h"
#include "tqa/inplaceupdate.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/seqqrxrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/reduceobjectfactory.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

using namespace seqqrx;
constexpr uint16_t kTableTypes[3] = {kGain, kOffset, kBadPixels};
constexpr uint16_t kAnySubtype = 0xFFFF;
constexpr uint32_t kRecordVersion = 100;
// What a change may write and move in place; beyond it, it takes a working copy.
constexpr uint64_t kInPlaceRoom = uint64_t{16} << 20;
constexpr char kFramesUnfound[] = "would leave frames of the recording unfound; the recording is as it was";

// n = 2, doubled while n <= limit: the slot count an index grows to.
uint32_t GrownSlots(uint32_t limit) {
  uint32_t n = 2;
  while (n <= limit && n <= SRawQRXHeader::kMaxSlots) n *= 2;
  return n;
}

bool WriteAt(IFile& f, int64_t at, const void* data, uint64_t size) {
  return f.Seek(at, IFile::kBegin) == at && detail::WriteFully(f, data, size);
}

// Up to 64 bytes of the field-of-view entry over the record's defaults.
SSeqSourceInfo ReadFieldOfView(IFile& f, const SRawQRXHeader& h, int slot) {
  uint8_t raw[SSeqSourceInfo::kSize] = {};
  const SRawQRXHeader::SSlot& s = h.slots[static_cast<size_t>(slot)];
  const uint32_t n = std::min<uint32_t>(s.dataSize, SSeqSourceInfo::kSize);
  const int64_t at = h.base + s.dataOffset;
  uint32_t got = 0;
  if (f.Seek(at, IFile::kBegin) == at) got = f.Read(raw, n);
  return SSeqSourceInfo::FromBytes({raw, got});
}

// An entry's data rewritten at the size given, the header stored when the size changed.
bool RewriteEntry(IFile& f, SRawQRXHeader& h, int slot, const uint8_t* data, uint32_t size) {
  const SRawQRXHeader::SSlot& s = h.slots[static_cast<size_t>(slot)];
  return (s.dataSize == size || (h.ResizeEntry(&f, slot, size) && h.Store(&f))) &&
         WriteAt(f, h.base + h.slots[static_cast<size_t>(slot)].dataOffset, data, size);
}

// The last container ends the file when it ended it before the change: containers the
// frame table passes over may follow it, and they stay.
bool EndWithContainer(IFile& f, const SRawQRXHeader& h, bool atTail) {
  const int64_t end = h.base + h.end;
  return !atTail || f.GetSize() <= end || f.SetSize(end);
}

bool IsRewritable(SGuid type) {
  return type == reduce::CCorrectionReduceObject::typeID || type == reduce::CFOVReduceObject::typeID ||
         type == reduce::CWorkspaceReduceObject::typeID;
}

// A record type's name for the log, as the registry knows it.
std::string RecordName(SGuid type) {
  const std::string name = reduce::reduceObjectFactory()->GetNameFromTypeID(type);
  return name.empty() ? std::string("such") : name;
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
  if (slot >= 0 && WriteAt(*file, base + slots[static_cast<size_t>(slot)].dataOffset, data, size) && Store(file))
    return true;
  // The gap is not left behind the container, where it would shift every later frame.
  file->Remove(gap, size);
  if (slot >= 0) slots[static_cast<size_t>(slot)] = SSlot{};
  Store(file);
  return false;
}

bool CSEQQRXImagerFile::CanUpdateReduceObject(SGuid type) {
  // A recording being written has no frame table yet, and its writer appends behind it.
  if (file_ == nullptr || mode_ == 32 || cutShort_) return false;
  if (!openedByPath_) {
    if (!file_->canWrite()) return false;
  } else if (fileSystem_ != nullptr && (fileSystem_->GetInfo(filename).attributes & IFileSystem::kReadOnly) != 0) {
    return false;
  }
  // Nor while another writer (a process, or another object) writes the file.
  return IsRewritable(type) && !(openedByPath_ && IsBeingWritten(fileSystem_, filename, file_.get()));
}

bool CSEQQRXImagerFile::ChangeRecording(const char* operation, const char* what, bool last,
                                        const std::function<bool(IFile&, bool, bool&)>& edit) {
  QRXClose();
  if (file_ == nullptr) return false;
  const auto fail = [&](const char* why) {
    logger()->WriteLine(
        fmt::format("CSEQQRXImagerFile::{}: Error: {} of {} {}.", operation, what, Named(), why));
    return false;
  };
  const bool byPath = openedByPath_ && fileSystem_ != nullptr;
  const size_t changed = last ? frames_.size() - 1 : 0;
  // In place first. A change that would move the frames (an entry of the first container
  // resized: edit says so before it writes) or more than its room is made in a working
  // copy instead, so that readers of the recording keep finding every container.
  bool committed = false, replaced = false;
  {
    CInPlaceUpdate update;
    if (!(byPath ? update.Begin(fileSystem_, filename, file_.get(), kInPlaceRoom) : update.Begin(file_.get(), kInPlaceRoom)))
      return fail("cannot be changed");
    bool moves = false;
    const int64_t formerSize = update.file()->GetSize();
    const bool edited = edit(*update.file(), true, moves);
    if (edited || !(update.exceeded() || moves)) {
      if (!edited) {
        update.Abort();
        return fail("could not be changed; the recording is as it was");
      }
      const auto touches = [&](int64_t from, int64_t to) { return update.Touches(from, to); };
      committed = update.Commit(
          [&](IFile& written) { return KeepsEveryFrameInPlace(written, changed, formerSize, touches); });
      if (update.refused()) return fail(kFramesUnfound);
      // Where the former bytes could not go back at once (the next open puts them back),
      // the recording is read on as it was.
      if (std::unique_ptr<IFile> former = committed ? nullptr : update.FormerBytes()) {
        file_->Close();
        file_ = std::move(former);
      }
    } else {
      update.Abort();
      replaced = true;
    }
  }
  CFileUpdate copy;
  std::vector<SMulti> copyTable;  // the frames of the working copy, as its check found them
  if (replaced) {
    if (!(byPath ? copy.Begin(fileSystem_, filename, file_.get()) : copy.Begin(file_.get())))
      return fail("cannot be changed");
    bool moves = false;
    const int64_t formerSize = copy.file()->GetSize();
    if (!edit(*copy.file(), false, moves)) {
      copy.Abort();
      return fail("could not be changed; the recording is as it was");
    }
    // Only such a change moves frames: one that a frame table of the changed recording
    // would no longer find whole (a frame behind a damaged container, found by the
    // length of the one in front) does not take the recording's place.
    if (!KeepsEveryFrameInCopy(copy, changed, formerSize, copyTable)) {
      copy.Abort();
      return fail(kFramesUnfound);
    }
    committed = copy.Commit();
  }
  // The file holds the recording as it was or as changed, whatever Commit said: it is
  // read again, through a stream opened anew where the file was replaced.
  bool reopened = true;
  if (byPath && replaced) {
    std::unique_ptr<IFile> changed = copy.OpenResult(EOpenMode::Read | EOpenMode::OpenExisting);
    reopened = changed != nullptr;
    if (reopened) {
      file_->Close();
      file_ = std::move(changed);
    }
  }
  // After a change in place, or a working copy that took the file's place, only the
  // changed container is read again: the others are where the change's check found them
  // (the whole table where the container turns out otherwise).
  if (committed && replaced) frames_ = std::move(copyTable);
  const bool read = committed && reopened ? ReadChangedContainer(changed) : ReadFrameTable();
  if (!committed) return fail("could not be changed");
  if (!reopened || !read) return fail("were changed, but the recording cannot be read again");
  return true;
}

bool CSEQQRXImagerFile::Refuse(const char* operation, const std::string& why) const {
  logger()->WriteLine(fmt::format("CSEQQRXImagerFile::{}: Error: {}; {} is as it was.", operation, why, Named()));
  return false;
}

bool CSEQQRXImagerFile::Changeable(const char* operation, SGuid type, const char* name) {
  if (CanUpdateReduceObject(type) && !frames_.empty()) {
    // Said once and before anything is read for the change: a recording another writer
    // still appends to.
    const std::string who = fmt::format("CSEQQRXImagerFile::{}", operation);
    return !(openedByPath_ && RefuseWhileWritten(fileSystem_, filename, file_.get(), who.c_str()));
  }
  if (file_ == nullptr || (frames_.empty() && mode_ != 32)) return Refuse(operation, "no recording is open");
  if (mode_ == 32) return Refuse(operation, "a recording being written takes no record change");
  // Its records are read without what is cut off; a change would write them over bytes
  // the file does not hold.
  if (cutShort_) return Refuse(operation, "a recording whose last frame's container is cut short takes no change");
  // The calibration, the camera's records and the frames' own stay as written: only the
  // three records below have a place that a change can rewrite.
  if (!IsRewritable(type))
    return Refuse(operation, fmt::format("a written SEQ-QRX recording takes changes of its correction tables, field "
                                         "of view and workspace only, not of its {} record",
                                         name));
  if (openedByPath_ &&
      RefuseWhileWritten(fileSystem_, filename, file_.get(), fmt::format("CSEQQRXImagerFile::{}", operation).c_str()))
    return false;
  return Refuse(operation, "the file may not be written");
}

bool CSEQQRXImagerFile::UpdateReduceObject(std::shared_ptr<reduce::IReduceObject> record) {
  if (record == nullptr) return Refuse("UpdateReduceObject", "no record is given");
  if (!Changeable("UpdateReduceObject", record->GetTypeID(), record->GetName())) return false;
  const SGuid type = record->GetTypeID();
  if (type == reduce::CCorrectionReduceObject::typeID) return UpdateCorrection(record);
  if (type == reduce::CFOVReduceObject::typeID) return UpdateFieldOfView(record, false);
  return UpdateWorkspace(record);
}

// The preset names whose records go, -1 every preset's. The correction tables are preset
// 0's, the only preset a recording has; the field of view and the workspace belong to
// the whole recording, so that any preset removes them.
bool CSEQQRXImagerFile::RemoveReduceObject(uint16_t, SGuid type, int preset) {
  if (!Changeable("RemoveReduceObject", type, RecordName(type).c_str())) return false;
  if (type == reduce::CCorrectionReduceObject::typeID && preset != 0 && preset != -1)
    return Refuse("RemoveReduceObject",
                  fmt::format("there is no correction of preset {} to remove (the recording has preset 0 only)", preset));
  if (type == reduce::CFOVReduceObject::typeID) return UpdateFieldOfView(nullptr, true);
  return RemoveRecords(type);
}

bool CSEQQRXImagerFile::UpdateCorrection(const std::shared_ptr<reduce::IReduceObject>& record) {
  const char* op = "UpdateReduceObject";
  const auto c = std::dynamic_pointer_cast<reduce::CCorrectionReduceObject>(record);
  if (c == nullptr) return Refuse(op, "the correction record is of another class");
  if (c->preset != 0)
    return Refuse(op, fmt::format("a correction of preset {} is not stored (the recording has preset 0 only)",
                                  static_cast<int>(c->preset)));
  SRawQRXHeader current;
  if (!current.Load(file_.get(), 0)) return Refuse(op, "the first container's header cannot be read");
  bool anyTable = false;
  for (const uint16_t t : kTableTypes) anyTable = anyTable || current.FindEntry(t, kAnySubtype) >= 0;
  if ((c->tableFlags & 7) == 0 && !anyTable)
    return Refuse(op, "a correction without tables has nothing to write, and the recording holds none");
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tables;
  if (!seqqrx::SaveCorrectionTables(*c, width_, height_, tables))
    return Refuse(op, fmt::format("the correction's tables cannot be stored (a table missing, or not of the frames' "
                                  "size {} x {})",
                                  width_, height_));
  const std::vector<uint8_t>* bytes[3] = {};
  for (const auto& t : tables) bytes[t.first - kGain] = &t.second;

  return ChangeRecording("UpdateReduceObject", "the correction tables", false, [&](IFile& f, bool inPlace, bool& moves) {
    SRawQRXHeader h;
    if (!h.Load(&f, 0)) return false;
    int slots[3];
    bool existed[3];
    for (int k = 0; k < 3; ++k) {
      slots[k] = h.FindEntry(kTableTypes[k], kAnySubtype);
      existed[k] = slots[k] >= 0;
      // Only tables rewritten at their sizes leave the frames where they are.
      const bool kept = bytes[k] == nullptr ? !existed[k]
                                            : existed[k] && h.slots[static_cast<size_t>(slots[k])].dataSize == bytes[k]->size();
      moves = moves || !kept;
    }
    if (inPlace && moves) return false;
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
    bool ok = true;
    for (int k = 0; ok && k < 3; ++k) {
      if (bytes[k] == nullptr && existed[k]) ok = h.RemoveEntry(&f, slots[k]);
    }
    if (ok && grow > 0) ok = h.GrowIndex(&f, grow);
    if (ok && total > 0) ok = h.InsertAtEnd(&f, static_cast<uint32_t>(total));
    for (int k = 0; ok && k < 3; ++k) {
      if (bytes[k] == nullptr || existed[k]) continue;
      slots[k] = h.AddEntry(kTableTypes[k], 0, kRecordVersion, static_cast<uint32_t>(bytes[k]->size()));
      ok = slots[k] >= 0;
    }
    for (int k = 0; ok && k < 3; ++k) {
      if (bytes[k] != nullptr && existed[k] && h.slots[static_cast<size_t>(slots[k])].dataSize != bytes[k]->size())
        ok = h.ResizeEntry(&f, slots[k], static_cast<uint32_t>(bytes[k]->size()));
    }
    ok = ok && h.Store(&f);
    for (int k = 0; ok && k < 3; ++k) {
      if (bytes[k] != nullptr)
        ok = WriteAt(f, h.base + h.slots[static_cast<size_t>(slots[k])].dataOffset, bytes[k]->data(),
                     bytes[k]->size());
    }
    return ok;
  });
}

bool CSEQQRXImagerFile::UpdateFieldOfView(const std::shared_ptr<reduce::IReduceObject>& record, bool remove) {
  const char* op = remove ? "RemoveReduceObject" : "UpdateReduceObject";
  const auto fov = std::dynamic_pointer_cast<reduce::CFOVReduceObject>(record);
  if (!remove && fov == nullptr) return Refuse(op, "the field-of-view record is of another class");
  SRawQRXHeader current;
  if (!current.Load(file_.get(), 0)) return Refuse(op, "the first container's header cannot be read");
  // Removing keeps the camera's values: only the values in use stop being valid.
  if (remove && current.FindEntry(kFieldOfView, kAnySubtype) < 0) return true;

  return ChangeRecording(remove ? "RemoveReduceObject" : "UpdateReduceObject", "the field of view", false,
                         [&](IFile& f, bool inPlace, bool& moves) {
    SRawQRXHeader h;
    if (!h.Load(&f, 0)) return false;
    const int slot = h.FindEntry(kFieldOfView, kAnySubtype);
    SSeqSourceInfo info = slot >= 0 ? ReadFieldOfView(f, h, slot) : SSeqSourceInfo{};
    if (remove)
      info.fovFirstValid = 0;
    else
      FOVToSourceInfo(*fov, info);
    const auto out = info.ToBytes();
    const auto size = static_cast<uint32_t>(out.size());
    // An entry added or resized in the first container moves every frame behind it.
    moves = slot < 0 || h.slots[static_cast<size_t>(slot)].dataSize != size;
    if (inPlace && moves) return false;
    if (slot >= 0) return RewriteEntry(f, h, slot, out.data(), size);
    return h.AppendEntry(&f, kFieldOfView, out.data(), size);
  });
}

bool CSEQQRXImagerFile::UpdateWorkspace(const std::shared_ptr<reduce::IReduceObject>& record) {
  const char* op = "UpdateReduceObject";
  const auto ws = std::dynamic_pointer_cast<reduce::CWorkspaceReduceObject>(record);
  if (ws == nullptr) return Refuse(op, "the workspace record is of another class");
  if (!ws->valid) return Refuse(op, "the workspace record is not valid");
  CMemFile saved;
  if (!ws->Save(&saved, 0) || saved.size() == 0 || saved.size() >= 0x7FFFFFFF)
    return Refuse(op, "the workspace cannot be saved, or is 2 GiB or more");
  const auto size = static_cast<uint32_t>(saved.size());
  const SMulti last = frames_.back();

  // The last container's own bytes are all a change of it moves where it ends the file:
  // in place.
  return ChangeRecording("UpdateReduceObject", "the workspace", true, [&](IFile& f, bool inPlace, bool& moves) {
    SRawQRXHeader h;
    if (!h.Load(&f, last.offset)) return false;
    const bool atTail = last.offset + last.size >= f.GetSize();
    const int slot = h.FindEntry(kWorkspace, kAnySubtype);
    moves = !atTail && !(slot >= 0 && h.slots[static_cast<size_t>(slot)].dataSize == size);
    if (inPlace && moves) return false;
    const bool ok =
        slot >= 0 ? RewriteEntry(f, h, slot, saved.data(), size) : h.AppendEntry(&f, kWorkspace, saved.data(), size);
    return ok && EndWithContainer(f, h, atTail);
  });
}

bool CSEQQRXImagerFile::RemoveRecords(SGuid type) {
  const bool workspace = type == reduce::CWorkspaceReduceObject::typeID;
  const SMulti m = workspace ? frames_.back() : frames_.front();
  const std::vector<uint16_t> types = workspace ? std::vector<uint16_t>{kWorkspace}
                                                : std::vector<uint16_t>(std::begin(kTableTypes), std::end(kTableTypes));
  SRawQRXHeader current;
  if (!current.Load(file_.get(), m.offset))
    return Refuse("RemoveReduceObject", workspace ? "the last container's header cannot be read"
                                                  : "the first container's header cannot be read");
  if (std::none_of(types.begin(), types.end(), [&](uint16_t t) { return current.FindEntry(t, kAnySubtype) >= 0; }))
    return true;

  return ChangeRecording("RemoveReduceObject", workspace ? "the workspace" : "the correction tables", workspace,
                         [&](IFile& f, bool inPlace, bool& moves) {
    // Tables removed from the first container move every frame behind them; the
    // workspace's removal moves the last container's own bytes, and whatever follows it.
    SRawQRXHeader h;
    if (!h.Load(&f, m.offset)) return false;
    const bool atTail = m.offset + m.size >= f.GetSize();
    moves = !workspace || !atTail;
    if (inPlace && moves) return false;
    bool ok = true;
    for (const uint16_t t : types) {
      const int slot = h.FindEntry(t, kAnySubtype);
      if (ok && slot >= 0) ok = h.RemoveEntry(&f, slot);
    }
    return ok && h.Store(&f) && (!workspace || EndWithContainer(f, h, atTail));
  });
}

}  // namespace tqa::file
