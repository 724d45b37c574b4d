// The KVMOV class's frames: the stream's view checks, a frame through the superframe map,
// its mask plane, the per-frame records from the point-table row, and the preset queries.

#include <fmt/format.h>

#include <cstring>
#include <optional>
#include <string>

#include "formats/kvmov/kvmovplatformkeys.h"
#include "framework/frameio.h"
#include "tqa/ascii.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/values.h"
#include "tqafile/kvmovfile.h"
#include "tqafile/swapbytes.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/reduceobjectarray.h"

namespace tqa::file {

namespace {

// A cell of preset's point table by column name; none for a missing column or row.
std::optional<std::string> NamedCell(CPODFile& table, const char* name, uint32_t row) {
  unsigned column = 0;
  if (!table.IsOpen() || !table.FindColumn(name, column)) return std::nullopt;
  const char* cell = table.GetValue(column, row);
  // A std::string must not be built from a null pointer, so a missing cell leaves here.
  if (cell == nullptr) return std::nullopt;
  return std::string(cell);
}

// Reverses each element's bytes in chunks, so that a frame of any pixel count is swapped.
void SwapElements(void* data, uint64_t count, int size) {
  auto* p = static_cast<uint8_t*>(data);
  // SwapBytes takes its count as an int, which a chunk of 268435456 elements fits. A frame of
  // 300000000 elements goes as one full chunk and one of 31564544.
  constexpr uint64_t kChunk = 1u << 28;
  while (count > 0) {
    const uint64_t n = count < kChunk ? count : kChunk;
    SwapBytes(p, static_cast<int>(n), size);
    p += n * static_cast<uint64_t>(size);
    count -= n;
  }
}

}  // namespace

// GetFrame reads the pixels as one run straight into the view's memory, so the size and type must
// agree exactly and rows may have no gaps between them.
bool CKVMOVImagerFile::MatchesStream(const TypedImageView& image) {
  return image.width == width_ && image.height == height_ && image.type == dataType_ && image.planes <= 1 &&
         detail::IsContiguous(image);
}

// Turns a frame number of the whole set into a preset and the frame's place in that preset's own
// file. Both outputs may be set even when the answer is false because the preset has no open file,
// so use them only after true.
bool CKVMOVImagerFile::MapFrame(uint32_t frame, uint8_t& preset, uint32_t& index) {
  SF_INFO entry{};
  if (!MappedFrame(frame, entry)) return false;
  preset = entry.preset;
  index = entry.index;
  return entry.preset < kPresets && dataFiles_[entry.preset] != nullptr;
}

// Spreads row i of the preset's point table over the records. With kParametersOnly no frame info
// is touched and only the field of view and the object parameters can change.
void CKVMOVImagerFile::UpdateFrameRecords(uint32_t p, uint32_t i, reduce::CReduceObjectArray& records,
                                          ERowUse use) {
  std::shared_ptr<reduce::CFrameInfoReduceObject> info;
  if (use != ERowUse::kParametersOnly) {
    info = records.GetFrameInfoForStream(streamOffset_, static_cast<uint8_t>(p), true);
    if (info == nullptr) return;
    // Reset before the row is read, so that a column missing here does not keep the previous
    // frame's value. The preset follows, since the reset comes first.
    info->Default();
    info->preset = static_cast<uint8_t>(p);
  }
  const bool describe = use == ERowUse::kDescribedFrame;
  // Gathered first and applied after the loop: the columns come in any order, and a record is
  // requested only once there is something to put in it.
  std::optional<double> hfov, vfov, range, transmission;
  for (uint32_t c = 0; c < columns_.size(); ++c) {
    char *name = nullptr, *classification = nullptr, *unit = nullptr, *type = nullptr;
    if (!GetPODColumnInfo(c, &name, &classification, &unit, &type, -1) || name == nullptr) continue;
    const std::string column = name;
    const std::string cls = classification != nullptr ? classification : "";
    const std::string units = unit != nullptr ? unit : "";
    const std::string types = type != nullptr ? type : "";
    const char* cell = GetPODValue(c, i, static_cast<int32_t>(p));
    if (cell == nullptr) continue;
    const std::string value = cell;
    // Time and frame number have fields of their own and do not become extra entries; every other
    // column with a cell does.
    if (ascii_case_equals(column, "time")) {
      if (info != nullptr) info->frameTime = CDateTime::ParseIrig(value);
    } else if (ascii_case_equals(column, "dptnum")) {
      if (info != nullptr) info->frame = CUInt64::Parse(value.c_str());
    } else {
      // A cell that holds no number leaves the field of view and the object parameters
      // as they are; the text still becomes the entry.
      const std::optional<double> number = kvmov::ReadDecimal(value);
      if (ascii_case_equals(column, "ihfov")) hfov = number;
      if (ascii_case_equals(column, "ivfov")) vfov = number;
      if (ascii_case_equals(column, "sltrng")) range = number;
      if (ascii_case_equals(column, "tpfact")) transmission = number;
      // This must stay below the four assignments above: without frame info they are all the loop
      // is run for.
      if (info == nullptr) continue;
      reduce::CFrameInfoExtra::CEntry entry = info->frameExtra[column];
      entry = value;
      // Class, unit and type are filled in for GetReduceObjectsForFrame; GetFrame asks for the
      // values alone.
      if (describe) {
        entry.setClass(cls);
        entry.setUnit(units);
        entry.setType(types);
      }
    }
  }
  // The angles are taken only as a pair, so one readable cell does not mix with an older value of
  // the other.
  if (hfov && vfov) {
    if (const auto fov = records.GetFOV(true)) {
      fov->valid = true;
      fov->iHFov = *hfov;
      fov->iVFov = *vfov;
    }
  }
  if (range || transmission) {
    if (const auto parameters = records.GetObjectParameters(true)) {
      parameters->valid = true;
      parameters->source = 1;
      if (range) parameters->distance = static_cast<float>(*range);
      // The column holds the reciprocal, as TransmissionFactorText writes it: a cell of 1.25 gives
      // a transmission of 0.8.
      if (transmission) parameters->estAtmosphericTransmission = static_cast<float>(1.0 / *transmission);
    }
  }
}

// Lays the readings of row i over the platform records of the preset. A platform takes part only
// if its calibration is valid for this preset, and the two are handled independently.
void CKVMOVImagerFile::UpdatePlatformRecords(uint32_t p, uint32_t i, reduce::CReduceObjectArray& records) {
  CPODFile& table = pointTables_[p];
  // Each field changes only with a cell that reads as a number; a row the table lacks
  // (a point table shorter than its data file) leaves the record as it is.
  if (tolvaneCal_[p].valid) {
    const auto uv =
        records.GetObjectOfTypeForStream<reduce::CTolvaneFactoryCalReduceObject>(streamOffset_, static_cast<int>(p), true);
    if (uv != nullptr) {
      if (const auto cell = NamedCell(table, "IntegrationTime", i)) {
        kvmov::ReadPlatformField(kvmov::EPlatformField::Float, *cell, &uv->IntTime);
      }
      if (const auto cell = NamedCell(table, "DetectorTemp", i)) {
        kvmov::ReadPlatformField(kvmov::EPlatformField::Float, *cell, &uv->CameraTemp);
      }
    }
  }
  if (osprenCal_[p].valid) {
    const auto ofc =
        records.GetObjectOfTypeForStream<reduce::COsprenFactoryCalReduceObject>(streamOffset_, static_cast<int>(p), true);
    if (ofc != nullptr) {
      const std::pair<const char*, float*> sensors[] = {{"TB_FrontPannelTemp", &ofc->frontPanelTemp},
                                                        {"TB_AirGapTemp", &ofc->airGapTemp},
                                                        {"TB_DewarTemp", &ofc->dewarTemp}};
      for (const auto& [name, field] : sensors) {
        const auto cell = NamedCell(table, name, i);
        const std::optional<double> value = cell ? kvmov::ReadDecimal(*cell) : std::nullopt;
        // These cells are in degrees Celsius and the fields in kelvin: 20 becomes 293.15. The
        // Tolvane cells above are stored without such a shift.
        if (value) *field = static_cast<float>(*value + 273.15);
      }
    }
  }
}

bool CKVMOVImagerFile::GetFrame(TypedImageView image, uint32_t frame, uint8_t& preset,
                                reduce::CReduceObjectArray& records) {
  if (!MatchesStream(image)) return false;
  uint32_t index = 0;
  if (!MapFrame(frame, preset, index)) return false;
  const uint32_t p = preset;
  // The frame records change before the pixels are read, so they are already updated if the read
  // fails. The platform records wait until the pixels are in.
  UpdateFrameRecords(p, index, records, ERowUse::kFrame);
  const uint64_t element = static_cast<uint64_t>(DataTypeWidth(dataType_));
  const uint64_t pixels = uint64_t{width_} * height_;
  // The index counts frames within this preset's file, not within the set. With a 4096-byte
  // header, 640 x 480 pixels of 2 bytes and index 10, the frame starts at byte 6148096. The 64-bit
  // factors keep long recordings from wrapping.
  const uint64_t offset = uint64_t{headerSizes_[p]} + uint64_t{index} * element * pixels;
  IFile& file = *dataFiles_[p];
  // The map stops at each preset's frame count, so a read falls short only when the file
  // shrank since it was opened; stale pixels are no frame.
  if (offset > static_cast<uint64_t>(INT64_MAX) ||
      file.Seek(static_cast<int64_t>(offset), IFile::kBegin) != static_cast<int64_t>(offset) ||
      !detail::ReadFully(file, image.data, element * pixels)) {
    logger()->WriteLine(fmt::format("CKVMOVImagerFile::GetFrame: Error: frame {} ({} bytes from byte {}) cannot be "
                                    "read whole from \"{}\".",
                                    frame, element * pixels, offset, toutf8(dataFileNames_[p])));
    return false;
  }
  if (byteSwap_[p]) SwapElements(image.data, pixels, static_cast<int>(element));
  UpdatePlatformRecords(p, index, records);
  return true;
}

// Reads the frame and then its mask plane, which ends up holding a subframe number per pixel. Both
// views are checked before anything is read; a failure on the mask leaves the image already
// filled.
bool CKVMOVImagerFile::GetAbatedFrame(TypedImageView image, uint32_t frame, TypedImageView abated,
                                      reduce::CReduceObjectArray& records) {
  if (!MatchesStream(image) || abated.width != width_ || abated.height != height_ ||
      abated.type != EDataType::UInt8 || abated.planes > 1 || !detail::IsContiguous(abated) || !abated_ ||
      maskData_ == nullptr) {
    return false;
  }
  uint8_t preset = 0;
  if (!GetFrame(image, frame, preset, records)) return false;
  // One plane per frame number of the whole set, in frame-number order.
  const uint64_t pixels = uint64_t{width_} * height_;
  const uint64_t offset = uint64_t{maskHeaderSize_} + uint64_t{frame} * pixels;
  if (offset > static_cast<uint64_t>(INT64_MAX) ||
      maskData_->Seek(static_cast<int64_t>(offset), IFile::kBegin) != static_cast<int64_t>(offset) ||
      !detail::ReadFully(*maskData_, abated.data, pixels)) {
    return false;
  }
  auto* codes = static_cast<uint8_t*>(abated.data);
  // Three marks above the base stand for subframes. With base 3, code 4 is the first subframe, 5
  // the last and 6 a repeat of the pixel before; with first subframe 0, the codes 2 6 6 4 become 2
  // 2 2 0. Comparing as 32-bit numbers means a mark above 255 matches no byte.
  const int32_t first = maskBase_ + 1, last = maskBase_ + 2, same = maskBase_ + 3;
  uint8_t previous = 0;
  for (uint64_t k = 0; k < pixels; ++k) {
    const int32_t code = codes[k];
    if (code == first) {
      codes[k] = static_cast<uint8_t>(firstSubframe_);
    } else if (code == last) {
      codes[k] = static_cast<uint8_t>(lastSubframe_);
    } else if (code == same) {
      codes[k] = previous;
    }
    // Keeps the decoded number, not the mark, so a run of repeats carries one subframe on. The run
    // also continues over row ends, and a repeat at the very first pixel gives 0.
    previous = codes[k];
  }
  return true;
}

// The caller's span needs at least 4 entries; those beyond kPresets are set to false. A preset
// counts as available while its data file is open.
bool CKVMOVImagerFile::GetAvailablePresets(Span<bool> presets) {
  if (presets.size() < 4) return false;
  for (uint64_t p = 0; p < presets.size(); ++p) presets[p] = p < kPresets && dataFiles_[p] != nullptr;
  return true;
}

bool CKVMOVImagerFile::GetAbatedPresets(Span<bool> presets) {
  if (presets.size() < 4) return false;
  for (uint64_t p = 0; p < presets.size(); ++p) presets[p] = p < kPresets && presetAbated_[p];
  // The flags are filled in either way, so false means a span that is too short or a set that is
  // not abated.
  return abated_;
}

// Asks the map alone: unlike MapFrame it does not require the preset's data file to be open.
int CKVMOVImagerFile::GetPreset(uint32_t frame) {
  SF_INFO entry{};
  return MappedFrame(frame, entry) ? entry.preset : -1;
}

// Gives a frame's records without reading its pixels, so it needs no image buffer and does not
// move the data file's position.
bool CKVMOVImagerFile::GetReduceObjectsForFrame(uint32_t frame, uint8_t& preset,
                                                reduce::CReduceObjectArray& records) {
  uint32_t index = 0;
  if (!MapFrame(frame, preset, index)) return false;
  UpdateFrameRecords(preset, index, records, ERowUse::kDescribedFrame);
  UpdatePlatformRecords(preset, index, records);
  return true;
}

}  // namespace tqa::file
