// Creating a SEQ-QRX recording over a stream: the format's score for a set of records,
// the first container with the recording's records, and the header every later frame's
// container starts with. Frames follow through PutFrame; Finish adds the workspace.
//
// Every record is serialised into memory before anything is written, so that its size is
// the bytes its writer produced (not a guess from the stream's length, which a stream that
// already held bytes would get wrong) and the index can reserve a slot for each of them.

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/seqqrx/seqqrxwrite.h"
#include "formats/seqqrx/seqqrxtypes.h"
#include "tqafile/seqqrxrecords.h"
#include "framework/frameio.h"
#include "tqa/beingwritten.h"
#include "tqa/jpeg.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/numcast.h"
#include "tqafile/imagerfilefactory.h"
#include "tqafile/seqqrxfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/fusion.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/visualpixeldata.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

namespace {

using namespace seqqrx;
constexpr uint32_t kHeader = CQRXFile::kHeaderSize, kSlot = CQRXFile::kSlotSize;
// The first container keeps room for this many slots at least, as every writer of the
// layout does; its records start behind them.
constexpr uint32_t kReservedSlots = 8;
constexpr uint32_t kTemplateSlots = 16;
constexpr char kCreator[] = "Ombrisk";

struct SRecord {
  uint16_t type;
  uint16_t subtype;
  uint32_t version;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> BytesOf(const CMemFile& f) { return {f.data(), f.data() + f.size()}; }

// One slot of the header template: type, subtype, version, id, offset, size, zeros.
void PutSlot(std::vector<uint8_t>& t, uint32_t k, uint16_t type, uint16_t subtype, uint32_t version, uint32_t id,
             uint32_t offset, uint32_t size) {
  uint8_t* p = t.data() + kHeader + size_t{k} * kSlot;
  std::memset(p, 0, kSlot);
  num::store<uint16_t>(p, type);
  num::store<uint16_t>(p + 2, subtype);
  num::store<uint32_t>(p + 4, version);
  num::store<uint32_t>(p + 8, id);
  num::store<uint32_t>(p + 12, offset);
  num::store<uint32_t>(p + 16, size);
}

void PutCounts(std::vector<uint8_t>& t, uint32_t slots, uint32_t nextId) {
  num::store<uint32_t>(t.data() + 28, slots);
  num::store<uint32_t>(t.data() + 32, nextId);
}

// The correction tables of the mask as the table files store them. A record of another
// size than the frames would be read back with the frames' size: it is left out.
bool SaveTables(const reduce::CCorrectionReduceObject& c, uint32_t width, uint32_t height, uint8_t mask,
                std::vector<SRecord>& out) {
  if (mask == 0) return true;
  if (c.width != width || c.height != height) {
    logger()->WriteLine("CSEQQRXImagerFile: Error: a correction of another size than the frames is not stored.");
    return false;
  }
  const auto w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height);
  if ((mask & reduce::CCorrectionReduceObject::kGains) != 0) {
    CMemFile f;
    if (c.gains == nullptr || !CNormFile::SaveGainTable(&f, w, h, 0, c.gains)) return false;
    out.push_back({kGain, 0, 100, BytesOf(f)});
  }
  if ((mask & reduce::CCorrectionReduceObject::kOffsets) != 0) {
    CMemFile f;
    if (c.offsets == nullptr || !CNormFile::SaveOffsetTable(&f, w, h, 0, c.offsets)) return false;
    out.push_back({kOffset, 0, 100, BytesOf(f)});
  }
  if ((mask & reduce::CCorrectionReduceObject::kBadPixels) != 0) {
    CMemFile f;
    if (c.badPixelFlags == nullptr || c.badPixelMap == nullptr ||
        !CNormFile::SaveBadPixelTable(&f, w, h, 0, c.badPixelFlags, c.badPixelMap))
      return false;
    out.push_back({kBadPixels, 0, 100, BytesOf(f)});
  }
  return true;
}

}  // namespace

namespace seqqrx {

// The table files of a correction record's mask; false when one cannot be made or the
// record's size is not the frames'.
bool SaveCorrectionTables(const reduce::CCorrectionReduceObject& c, uint32_t width, uint32_t height,
                          std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& out) {
  std::vector<SRecord> records;
  if (!SaveTables(c, width, height, c.tableFlags & 7, records)) return false;
  for (SRecord& r : records) out.emplace_back(r.type, std::move(r.bytes));
  return true;
}

}  // namespace seqqrx

namespace seqqrx {

bool Creatable(reduce::CReduceObjectArray& records, const std::string& target) {
  const auto source = records.GetSourceInfo(false);
  const auto refuse = [&](const std::string& why) {
    logger()->WriteLine(
        fmt::format("CSEQQRXImagerFile::Create: Error: {}; nothing is written for {}.", why, target));
    return false;
  };
  if (source == nullptr) return refuse("the records describe no source, which a recording needs");
  if (!records.HasObjectOfType(reduce::CBrevixFactoryCalReduceObject::classTypeID(), true))
    return refuse("the records are not of a camera whose recordings SEQ-QRX keeps (they hold no factory calibration "
                  "of one)");
  if (source->dataType != EDataType::UInt16) return refuse("SEQ-QRX holds frames of 16-bit counts alone");
  if (source->presetSequencing) return refuse("SEQ-QRX holds no recording of sequenced presets");
  if (source->imageWidth == 0 || source->imageHeight == 0) return refuse("the records give the frames no size");
  // The reader takes no first frame larger than this: a recording of larger frames would
  // not open again.
  if (source->imageWidth > CSEQQRXImagerFile::kMaxWidth || source->imageHeight > CSEQQRXImagerFile::kMaxHeight)
    return refuse(fmt::format("frames of {} x {} are refused: SEQ-QRX holds frames of at most {} x {} pixels",
                              source->imageWidth, source->imageHeight, CSEQQRXImagerFile::kMaxWidth,
                              CSEQQRXImagerFile::kMaxHeight));
  return true;
}

}  // namespace seqqrx

IImagerFile::ECanCreateResult CSEQQRXImagerFile::CanCreate(reduce::CReduceObjectArray& records, uint32_t flags) {
  const auto source = records.GetSourceInfo(false);
  if (source == nullptr || (flags & kFlagQVMOV) != 0) return ECanCreateResult::None;
  if (records.numStreams() >= 2 && (flags & kFlagSeveralStreams) == 0) return ECanCreateResult::None;
  if (source->dataType != EDataType::UInt16 || source->baseUnit != EUnit::Counts || source->presetSequencing ||
      source->superframing)
    return ECanCreateResult::None;
  if (!records.HasObjectOfType(reduce::CBrevixFactoryCalReduceObject::classTypeID(), true))
    return ECanCreateResult::None;
  return ECanCreateResult::Full;
}

bool CSEQQRXImagerFile::Create(std::unique_ptr<IFile>&& target, reduce::CReduceObjectArray& records,
                               uint32_t flags) {
  using namespace reduce;
  const auto source = records.GetSourceInfo(false);
  const auto rcal = records.GetObjectOfType<CRCalReduceObject>(-1, false);
  const auto correction = records.GetCorrection(0, false);
  const auto fov = records.GetFOV(false);
  if (target == nullptr || !seqqrx::Creatable(records, "a caller's stream")) return false;
  Close();
  mode_ = 32;
  failed_ = false;
  limitSaid_ = false;
  writePosition_ = 0;
  lastFrameStart_ = 0;
  workspace_ = records.GetObjectOfType<CWorkspaceReduceObject>(-1, false);
  width_ = source->imageWidth;
  height_ = source->imageHeight;
  numFrames_ = 0;
  // Any failure below leaves the object closed and the stream with the caller.
  const auto fail = [&] {
    mode_ = 0;
    workspace_.reset();
    width_ = height_ = 0;
    EndBeingWritten(target.get());
    return false;
  };
  if (!MarkBeingWritten(target.get(), "CSEQQRXImagerFile::Create")) return fail();

  // The header template: the first 192 bytes serve every later frame.
  std::fill(headerTemplate_.begin(), headerTemplate_.end(), 0);
  std::memcpy(headerTemplate_.data(), "QRX\0", 4);
  std::memcpy(headerTemplate_.data() + 4, kCreator, sizeof kCreator - 1);
  num::store<uint32_t>(headerTemplate_.data() + 20, 100);
  num::store<uint32_t>(headerTemplate_.data() + 24, kHeader);
  PutCounts(headerTemplate_, 0, 1);
  num::store<uint16_t>(headerTemplate_.data() + 36, 1);

  // The default frame header, the pixel header in front of every frame's pixels.
  std::memset(pixelHeader_, 0, sizeof pixelHeader_);
  num::store<uint16_t>(pixelHeader_, 2);
  num::store<uint16_t>(pixelHeader_ + 2, static_cast<uint16_t>(width_));
  num::store<uint16_t>(pixelHeader_ + 4, static_cast<uint16_t>(height_));
  num::store<uint16_t>(pixelHeader_ + 12, static_cast<uint16_t>(width_ - 1));
  num::store<uint16_t>(pixelHeader_ + 16, static_cast<uint16_t>(height_ - 1));
  num::store<uint16_t>(pixelHeader_ + 18, 16);
  num::store<uint16_t>(pixelHeader_ + 26, 1);
  header_ = SBasicData{};
  std::memcpy(header_.bytes, pixelHeader_, sizeof pixelHeader_);
  header_.Set<float>(32, 1.0f);
  header_.Set<float>(36, 2.0f);
  header_.Set<float>(40, 293.15f);
  header_.Set<float>(44, 293.15f);
  header_.Set<float>(48, 293.15f);
  header_.Set<float>(52, 1.0f);
  header_.Set<float>(56, 1.0f);
  header_.Set<float>(60, 0.0f);
  headerFrame_ = kNone;
  fileSystem_ = nullptr;
  filename.clear();
  newName_.clear();
  renamePending_ = false;

  // The records of the first container, in the order they are stored.
  std::vector<SRecord> stored;
  if (rcal != nullptr) {
    if (!rcal->calFile.Extract(calibration_, 0)) return fail();
    CMemFile f;
    if (!calibration_.Save(&f, 0)) return fail();
    stored.push_back({kCalibration, 0, 100, BytesOf(f)});
  }
  if (correction != nullptr && (correction->tableFlags & 7) != 0) {
    std::vector<SRecord> tables;
    // A table that cannot be made leaves all three out; the recording is still written.
    if (SaveTables(*correction, width_, height_, correction->tableFlags & 7, tables))
      for (SRecord& t : tables) stored.push_back(std::move(t));
  }
  if (fov != nullptr && (fov->valid || fov->cameraIFovValid)) {
    SSeqSourceInfo info;
    FOVToSourceInfo(*fov, info);
    const auto bytes = info.ToBytes();
    stored.push_back({kFieldOfView, 0, 100, {bytes.begin(), bytes.end()}});
  }
  if ((flags & kFlagSeveralStreams) != 0) {
    const auto fusion = records.GetObjectOfType<CFusionReduceObject>(0, false);
    const auto visual = records.GetObjectOfType<CVisualPixelDataReduceObject>(0, false);
    if (fusion != nullptr && visual != nullptr) {
      CMemFile picture;
      picture.Write(visual->visualHeader, sizeof visual->visualHeader);
      if (SaveJPEG(visual->visualImage.view(), &picture, CPropertyArray())) {
        stored.push_back({kFusion, 1, 101, {fusion->fusionData.begin(), fusion->fusionData.end()}});
        stored.push_back({kVisual, 5, 101, BytesOf(picture)});
      } else {
        logger()->WriteLine("CSEQQRXImagerFile::Create: Error: the visual image cannot be stored as JPEG.");
      }
    }
  }

  // The index reserves a slot for each record and for the basic data and the pixels.
  const auto n = static_cast<uint32_t>(stored.size() + 2);
  const uint32_t region = kHeader + kSlot * std::max(kReservedSlots, n);
  uint64_t p = region;
  uint32_t id = 1;
  for (uint32_t k = 0; k < stored.size(); ++k) {
    const uint64_t size = stored[k].bytes.size();
    if (p + size >= (uint64_t{1} << 32)) return fail();
    PutSlot(headerTemplate_, k, stored[k].type, stored[k].subtype, stored[k].version, id++,
            static_cast<uint32_t>(p), static_cast<uint32_t>(size));
    p += size;
  }
  const uint64_t pixelBytes = kPixelHeader + uint64_t{width_} * height_ * 2;
  if (p + SBasicData::kSize + pixelBytes >= (uint64_t{1} << 32)) return fail();
  const auto basicAt = static_cast<uint32_t>(p);
  PutSlot(headerTemplate_, n - 2, kBasic, 0, 105, id++, basicAt, SBasicData::kSize);
  PutSlot(headerTemplate_, n - 1, kPixels, 2, 100, id++, basicAt + SBasicData::kSize,
          static_cast<uint32_t>(pixelBytes));
  PutCounts(headerTemplate_, n, id);

  // The magic stays cleared until the first frame is whole (PutFrame): a recording
  // without a frame is not taken for one.
  IFile& f = *target;
  std::vector<uint8_t> start(headerTemplate_.begin(), headerTemplate_.begin() + region);
  std::memset(start.data(), 0, 4);
  bool ok = f.Seek(0, IFile::kBegin) == 0 && detail::WriteFully(f, start.data(), region);
  for (size_t k = 0; ok && k < stored.size(); ++k)
    ok = detail::WriteFully(f, stored[k].bytes.data(), stored[k].bytes.size());
  if (!ok || f.GetPosition() != basicAt) {
    logger()->WriteLine("CSEQQRXImagerFile::Create: Error: the first container could not be written.");
    return fail();
  }
  writePosition_ = basicAt;

  // Every later container: basic data and pixels right behind four slots.
  std::fill(headerTemplate_.begin() + kHeader, headerTemplate_.end(), 0);
  PutSlot(headerTemplate_, 0, kBasic, 0, 105, 1, 192, SBasicData::kSize);
  PutSlot(headerTemplate_, 1, kPixels, 2, 100, 2, 192 + SBasicData::kSize, static_cast<uint32_t>(pixelBytes));
  PutCounts(headerTemplate_, 2, 3);
  static_assert(kHeader + kSlot * kTemplateSlots == 576);

  file_ = std::move(target);
  openedByPath_ = true;
  return true;
}

}  // namespace tqa::file
