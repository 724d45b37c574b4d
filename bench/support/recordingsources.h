#pragma once
// The records a host hands each writable format to start a recording of 16-bit counts,
// and frames that carry their number: what the benchmarks of long recordings write.
//
//   for (const tqabench::SRecordingFormat& f : tqabench::kRecordingFormats) ...
//   f.source(records, 640, 512);

#include <cstdint>
#include <memory>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/pixeltypes.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tiberneframeinfo.h"
#include "tqareduce/tolvanerecords.h"

namespace tqabench {

using tqa::reduce::CReduceObjectArray;

// The source of each recording: 16-bit counts of one preset, frames of width x height.
inline void PlainSource(CReduceObjectArray& records, uint32_t width, uint32_t height) {
  auto source = records.GetSourceInfo(true);
  source->valid = true;
  source->imageWidth = source->frameWidth = source->packetWidth = width;
  source->imageHeight = source->frameHeight = source->packetHeight = height;
  source->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  source->dataType = tqa::EDataType::UInt16;
  source->baseUnit = tqa::EUnit::Counts;
  for (auto& preset : source->presets) preset.available = false;
  source->presets[0].available = true;
  source->presets[0].frameRate = 30.0f;
  records.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::ParseIrig("001:00:00:00.000000");
}

inline void BrevixSource(CReduceObjectArray& records, uint32_t width, uint32_t height) {
  PlainSource(records, width, height);
  records.GetObjectOfType<tqa::reduce::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CBrevixCameraInfoReduceObject>(-1, true)->basicData.Set<uint16_t>(0, 2);
  records.GetFrameInfo(0, true)->valid = true;
}

// Preset 1 as well, the frames alternating between the two.
inline void SecondPreset(CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(false);
  source->presetSequencing = true;
  source->numPresets = 2;
  source->presets[1] = source->presets[0];
  records.GetFrameInfo(1, true)->frameTime = records.GetFrameInfo(0, false)->frameTime;
}

inline void OsprenPreset(CReduceObjectArray& records, int preset) {
  auto cal = records.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, preset, true);
  cal->valid = true;
  cal->R = 400000.0f;
  cal->B = 1450.0f;
  cal->F = 1.0f;
  records.GetObjectOfTypeForStream<tqa::reduce::CTiberneFrameInfoReduceObject>(0, preset, true)->headerWords = 4;
}

inline void OsprenSource(CReduceObjectArray& records, uint32_t width, uint32_t height) {
  PlainSource(records, width, height);
  OsprenPreset(records, 0);
}

inline void OsprenTwoPresetsSource(CReduceObjectArray& records, uint32_t width, uint32_t height) {
  PlainSource(records, width, height);
  SecondPreset(records);
  for (const int p : {0, 1}) OsprenPreset(records, p);
}

inline void PlainTwoPresetsSource(CReduceObjectArray& records, uint32_t width, uint32_t height) {
  PlainSource(records, width, height);
  SecondPreset(records);
}

inline void TolvaneSource(CReduceObjectArray& records, uint32_t width, uint32_t height) {
  PlainSource(records, width, height);
  records.GetObjectOfType<tqa::reduce::CTolvaneCameraInfoReduceObject>(-1, true)->valid = true;
  records.GetObjectOfType<tqa::reduce::CTolvaneFrameInfoReduceObject>(0, true)->valid = true;
}

// A FITS recording made as its class makes it: the registry gives 16-bit counts to the
// formats that keep them whole (FITS scores lower), so a host that wants FITS asks the
// class itself.
inline std::shared_ptr<tqa::file::IImagerFile> MakeFits() { return std::make_shared<tqa::file::CFITSImagerFile>(); }

struct SRecordingFormat {
  const char* name;   // the format's
  const char* label;  // the benchmark's
  uint32_t createFlags;
  void (*source)(CReduceObjectArray&, uint32_t width, uint32_t height);
  // Frames alternate between this many presets.
  uint32_t presets = 1;
  // The format's own object and the extension it is created with, where the registry
  // would choose another format for these records; null: through the registry.
  std::shared_ptr<tqa::file::IImagerFile> (*make)() = nullptr;
  const wchar_t* extension = nullptr;
};

// Every writable format; SEQ-OSP and KVMOV also of two presets (files merged by frame)
// beside their one-file form.
inline constexpr SRecordingFormat kRecordingFormats[] = {
    {"QMS", "QMS", 0x80, PlainSource},
    {"SEQ-QRX", "SEQ-QRX", 0, BrevixSource},
    {"SEQ-OSP", "SEQ-OSP", 0, OsprenSource},
    {"SEQ-OSP", "SEQ-OSP-2presets", 0, OsprenTwoPresetsSource, 2},
    {"ZRK", "ZRK", 0, TolvaneSource},
    {"KVMOV", "KVMOV", 0, PlainSource},
    {"KVMOV", "KVMOV-2presets", 0, PlainTwoPresetsSource, 2},
    {"FITS", "FITS", 0, PlainSource, 1, MakeFits, L".fts"},
    {"TIFF", "TIFF", 0, PlainSource},
};

// Frame f carries its number in its first two pixels, 14 bits each (what every format
// keeps).
inline void Number(std::vector<uint16_t>& pixels, uint32_t f) {
  pixels[0] = static_cast<uint16_t>(f & 0x3FFF);
  pixels[1] = static_cast<uint16_t>(f >> 14);
}

inline bool Numbered(const std::vector<uint16_t>& pixels, uint32_t f) {
  return pixels[0] == (f & 0x3FFF) && pixels[1] == (f >> 14);
}

}  // namespace tqabench
