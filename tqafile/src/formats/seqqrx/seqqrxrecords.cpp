// The SEQ-QRX records of a whole recording as record objects: source info, the per-frame
// fill of the first frame, the fusion record, correction tables, field of view and
// calibration of the first container, and the workspace settings of the last one (saved,
// or made of its measurement block). Also the field-of-view record's conversions.

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/seqqrx/seqqrxtypes.h"
#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/normfile.h"
#include "tqa/pixeltypes.h"
#include "tqafile/seqqrxbasicdata.h"
#include "tqafile/seqqrxfile.h"
#include "tqafile/seqqrxmeasure.h"
#include "tqafile/seqqrxrecords.h"
#include "tqareduce/brevixbasicdata.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/correction.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/fusion.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/roilist.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/workspace.h"

namespace tqa::file {

void FOVToSourceInfo(const reduce::CFOVReduceObject& fov, SSeqSourceInfo& r) noexcept {
  r.fovFirst[0] = fov.iHFov;
  r.fovFirst[1] = fov.iVFov;
  r.fovFirstValid = fov.valid ? 1 : 0;
  r.fovSecond[0] = fov.cameraIHFov;
  r.fovSecond[1] = fov.cameraIVFov;
  r.fovSecondValid = fov.cameraIFovValid ? 1 : 0;
}

void SourceInfoToFOV(const SSeqSourceInfo& r, reduce::CFOVReduceObject& fov) noexcept {
  fov.valid = r.fovFirstValid != 0;
  fov.iHFov = r.fovFirst[0];
  fov.iVFov = r.fovFirst[1];
  fov.cameraIFovValid = r.fovSecondValid != 0;
  fov.cameraIHFov = r.fovSecond[0];
  fov.cameraIVFov = r.fovSecond[1];
}

namespace {

using namespace seqqrx;

// The bytes of an entry that lie in the container: its region is not trusted to.
int64_t Present(const CQRXFile& c, const CQRXFile::CIndex* e) {
  if (e == nullptr || c.file == nullptr) return 0;
  const int64_t room = c.file->GetSize() - int64_t{e->dataOffset};
  return std::max<int64_t>(0, std::min(e->size, room));
}

// Up to max bytes of an entry from its start, as far as the container holds them.
std::vector<uint8_t> ReadPresent(const CQRXFile& c, CQRXFile::CIndex* e, int64_t max) {
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min(Present(c, e), max)));
  if (bytes.empty()) return bytes;
  e->dataFile.Seek(0, IFile::kBegin);
  bytes.resize(e->dataFile.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
  return bytes;
}

// Reachable bytes of a measurement block: 16-bit record offsets, header sizes, data
// lengths and point offsets, and 8 bytes for each of up to 65,535 points.
constexpr int64_t kMaxMeasurementBlock = 3 * 65536 + 8 * 65536;

}  // namespace

void CSEQQRXImagerFile::FillSourceInfo(const SBasicData& r, reduce::CSourceInfoReduceObject& info) const {
  using namespace basicdata;
  info.adBits = 16;
  info.camera = CameraModel(r);
  info.presetSequencing = false;
  auto& first = info.presets[0];
  first.available = true;
  first.intTime = 0.0;
  first.frameRate = static_cast<float>(presentInfo.frameRate(r));
  first.numFrames = numFrames_;
  first.calibrated = true;
  first.minTemp = cameraInfo.rangeMinTemp(r);
  first.maxTemp = cameraInfo.rangeMaxTemp(r);
  for (uint32_t p = 1; p < 4; ++p) info.presets[p].Default();
  info.dataType = EDataType::UInt16;
  info.pixelType = kPixelTypeGrayscaleUInt16;
  info.adBitShift = 0;
  info.interlaced = false;
  info.offset = SRect{};
  // The record keeps 16-bit sizes, as its stored form does; frames are at most 2048 wide.
  info.imageWidth = info.frameWidth = info.packetWidth = static_cast<uint16_t>(width_);
  info.imageHeight = info.frameHeight = info.packetHeight = static_cast<uint16_t>(height_);
  info.numFramesPerPacket = 0;
  info.cameraModel = cameraInfo.cameraModel(r);
  info.cameraPartNumber = cameraInfo.cameraPartNumber(r);
  info.cameraSerial = cameraInfo.cameraSerial(r);
  info.lens = lensInfo.name(r);
  info.lensPartNumber = lensInfo.partNumber(r);
  info.lensSerial = lensInfo.serial(r);
  info.filter = filterInfo.name(r);
  info.filterPartNumber = filterInfo.partNumber(r);
  info.filterSerial = filterInfo.serial(r);
  info.lensFilter.clear();
  info.lensFilterPartNumber.clear();
  info.lensFilterSerial.clear();
  info.time = reduce::BasicDataFrameTime(r);
  info.timeValid = true;
  info.gps = gps_;
}

bool CSEQQRXImagerFile::GetReduceObjects(reduce::CReduceObjectArray& records) {
  using namespace reduce;
  const auto info = records.GetSourceInfoForStream(stream_, true);
  records.GetObjectOfTypeForStream<CBrevixFactoryCalReduceObject>(stream_, 0, true);
  records.GetObjectParametersForStream(stream_, true);
  records.GetObjectOfTypeForStream<CBrevixCameraInfoReduceObject>(stream_, -1, true);
  records.GetFrameInfoForStream(stream_, 0, true);
  auto fusionObject = records.GetObjectOfTypeForStream<CFusionReduceObject>(stream_, 0, false);

  SBasicData r;
  bool swapped = false;
  if (!GetHeader(r, 0, swapped)) return false;
  if (info != nullptr) FillSourceInfo(r, *info);
  FillFrameRecords(&r, records);

  if (!QRXOpen(0)) return false;
  if (fusion_ != nullptr && fusion_->size > 0) {
    if (fusionObject == nullptr) fusionObject = records.GetObjectOfType<CFusionReduceObject>(0, true);
    if (fusionObject != nullptr) {
      const auto bytes = ReadPresent(container_, fusion_, CFusionReduceObject::kDataSize);
      std::copy(bytes.begin(), bytes.end(), fusionObject->fusionData.begin());
      fusionObject->valid = true;
    }
  }
  ReadCorrectionTables(records);
  if (CQRXFile::CIndex* e = Find(container_, kFieldOfView)) {
    const auto bytes = ReadPresent(container_, e, SSeqSourceInfo::kSize);
    const SSeqSourceInfo fov = SSeqSourceInfo::FromBytes(bytes);
    if (HasFieldOfView(fov)) {
      if (const auto object = records.GetFOVForStream(stream_, true)) SourceInfoToFOV(fov, *object);
    }
  }
  // A page calibrates by its points or by coefficients given without them (as the user
  // converter takes them): either is the recording's user calibration.
  if (calibration_.pageCount() > 0 && calibration_.pages[0] != nullptr &&
      (calibration_.pages[0]->pointCount() > 0 || calibration_.HasCoefficients())) {
    if (const auto cal = records.GetObjectOfTypeForStream<CRCalReduceObject>(stream_, -1, true)) {
      cal->calFile = calibration_;
      cal->valid = true;
    }
  }
  QRXClose();

  if (!QRXOpen(numFrames_ - 1)) return false;
  if (!ReadSavedWorkspace(records)) {
    CRoiList list;
    list.SetImageSize(static_cast<uint16_t>(width_), static_cast<uint16_t>(height_));
    if (CQRXFile::CIndex* e = Find(container_, kMeasurement)) {
      const auto block = ReadPresent(container_, e, kMaxMeasurementBlock);
      measure::AddMeasurementRois(block, width_, height_, list);
    }
    // The fusion options go with a fusion record in the last container, the values from
    // the first one's, read above.
    const bool withFusion = fusion_ != nullptr && fusion_->size > 0 && fusionObject != nullptr;
    if (const auto workspace = records.GetObjectOfType<CWorkspaceReduceObject>(-1, true)) {
      workspace->valid = true;
      workspace->workspaceText = measure::WorkspaceSettingsText(list, withFusion ? fusionObject.get() : nullptr);
    }
  }
  QRXClose();
  return true;
}

void CSEQQRXImagerFile::ReadCorrectionTables(reduce::CReduceObjectArray& records) {
  using reduce::CCorrectionReduceObject;
  CQRXFile::CIndex* const tables[] = {Find(container_, kGain), Find(container_, kOffset),
                                      Find(container_, kBadPixels)};
  const uint8_t mask = (tables[0] != nullptr ? CCorrectionReduceObject::kGains : 0) |
                       (tables[1] != nullptr ? CCorrectionReduceObject::kOffsets : 0) |
                       (tables[2] != nullptr ? CCorrectionReduceObject::kBadPixels : 0);
  if (mask == 0) return;
  const auto correction = records.GetCorrectionForStream(stream_, 0, true);
  if (correction == nullptr) return;
  correction->Create(width_, height_, 0, mask);
  correction->valid = true;
  const auto w = static_cast<uint16_t>(width_), h = static_cast<uint16_t>(height_);
  for (CQRXFile::CIndex* e : tables) {
    if (e != nullptr) e->dataFile.Seek(0, IFile::kBegin);
  }
  bool ok = true;
  if (tables[0] != nullptr)
    ok = correction->gains != nullptr && CNormFile::LoadGainTable(&tables[0]->dataFile, w, h, correction->gains);
  if (ok && tables[1] != nullptr)
    ok = correction->offsets != nullptr && CNormFile::LoadOffsetTable(&tables[1]->dataFile, w, h, correction->offsets);
  if (ok && tables[2] != nullptr) {
    ok = correction->badPixelFlags != nullptr && correction->badPixelMap != nullptr &&
         CNormFile::LoadBadPixelTable(&tables[2]->dataFile, w, h, correction->badPixelFlags, correction->badPixelMap);
  }
  if (!ok) {
    // The object was made for this stream; a half-loaded correction must not stay.
    logger()->WriteLine("CSEQQRXImagerFile::GetReduceObjects: Error: a correction table of the first frame does not load.");
    records.RemoveObjectOfTypeForStream(CCorrectionReduceObject::classTypeID(), stream_, 0);
  }
}

bool CSEQQRXImagerFile::ReadSavedWorkspace(reduce::CReduceObjectArray& records) {
  CQRXFile::CIndex* e = Find(container_, kWorkspace);
  if (e == nullptr) return false;
  // Read whole into memory: only when the container holds all of it, and not beyond
  // what a workspace can sensibly be.
  const int64_t present = Present(container_, e);
  if (e->size > present || e->size > kMaxSavedWorkspace) {
    logger()->WriteLine("CSEQQRXImagerFile::GetReduceObjects: Error: the saved workspace is cut short or too large.");
    return false;
  }
  const auto bytes = ReadPresent(container_, e, e->size);
  CMemFile memory;
  if (!bytes.empty()) memory.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  memory.Seek(0, IFile::kBegin);
  if (const auto workspace = records.GetObjectOfType<reduce::CWorkspaceReduceObject>(-1, true)) {
    if (!workspace->Load(&memory, workspace->version, 0)) {
      // A half-loaded workspace must not stay: the caller builds one from the measurements.
      logger()->WriteLine("CSEQQRXImagerFile::GetReduceObjects: Error: the saved workspace does not load.");
      records.RemoveObjectOfType(reduce::CWorkspaceReduceObject::classTypeID(), -1);
      return false;
    }
  }
  return true;
}

}  // namespace tqa::file
