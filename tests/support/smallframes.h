#pragma once
// Small frames of 4 x 3 counts numbered by their pixels, and the recordings the writer
// tests put them into: each frame n holds 1000 * (n + 1) + i at pixel i, so that a frame
// read back tells which one it is.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/pixeltypes.h"
#include "tqa/typedimage.h"
#include "tqafile/imagerfile.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/fov.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/osprencal.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tiberneframeinfo.h"
#include "twopresets.h"

namespace tqatest::small {

constexpr uint32_t kW = 4;
constexpr uint32_t kH = 3;
using Frame = std::vector<uint16_t>;
using Frames = std::vector<Frame>;

inline Frame Pixels(uint32_t n) {
  Frame v(kW * kH);
  for (uint32_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(1000 * (n + 1) + i);
  return v;
}

inline tqa::TypedImageView View(Frame& v) { return tqa::TypedImageView(v.data(), tqa::EDataType::UInt16, kW, kH); }

// Every frame of the stream in order; none when one does not read.
inline std::optional<Frames> ReadStream(tqa::file::IImagerFileStream& s) {
  Frames frames;
  tqa::reduce::CReduceObjectArray records;
  for (uint32_t n = 0; n < s.numFrames(); ++n) {
    Frame v(kW * kH);
    uint8_t preset = 0;
    if (!s.GetFrame(View(v), n, preset, records)) return std::nullopt;
    frames.push_back(v);
  }
  return frames;
}

// Counts of an Ospren camera with the given presets, each with its calibration; preset
// files when there are several.
inline void OsprenRecording(tqa::reduce::CReduceObjectArray& records, std::initializer_list<int> presets = {0}) {
  auto source = records.GetSourceInfo(true);
  source->valid = true;
  source->imageWidth = kW;
  source->imageHeight = kH;
  source->dataType = tqa::EDataType::UInt16;
  source->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  source->baseUnit = tqa::EUnit::Counts;
  source->presetSequencing = presets.size() > 1;
  for (auto& preset : source->presets) preset.available = false;
  for (const int p : presets) {
    source->presets[p].available = true;
    source->presets[p].frameRate = 30.0f;
    auto cal = records.GetObjectOfTypeForStream<tqa::reduce::COsprenFactoryCalReduceObject>(0, p, true);
    cal->valid = true;
    cal->R = 400000.0f;
    cal->B = 1450.0f;
    cal->F = 1.0f;
    records.GetFrameInfo(static_cast<uint8_t>(p), true)->frameTime = tqa::CDateTime::ParseIrig("001:00:00:00.000000");
    records.GetObjectOfTypeForStream<tqa::reduce::CTiberneFrameInfoReduceObject>(0, p, true)->headerWords = 4;
  }
}

// Two presets of 4 x 3 counts with the field of view; frames alternate the presets.
inline void TwoPresetCounts(tqa::reduce::CReduceObjectArray& records) {
  tqatest::TwoPresetRecording(records, kW, kH);
  auto fov = records.GetFOV(true);
  fov->valid = true;
  fov->iHFov = 24.5;
  fov->iVFov = 18.0;
}

// One preset of 4 x 3 counts as a camera of the Brevix platform gives them.
inline void BrevixCounts(tqa::reduce::CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(true);
  source->valid = true;
  source->dataType = tqa::EDataType::UInt16;
  source->imageWidth = kW;
  source->imageHeight = kH;
  records.GetObjectOfType<tqa::reduce::CBrevixFactoryCalReduceObject>(0, true)->valid = true;
  auto camera = records.GetObjectOfType<tqa::reduce::CBrevixCameraInfoReduceObject>(-1, true);
  camera->basicData.Set<uint16_t>(0, 2);
  records.GetFrameInfo(0, true)->valid = true;
}

// One plain stream of 4 x 3 16-bit frames.
inline void PlainCounts(tqa::reduce::CReduceObjectArray& records) {
  auto source = records.GetSourceInfo(true);
  source->valid = true;
  source->imageWidth = source->frameWidth = source->packetWidth = kW;
  source->imageHeight = source->frameHeight = source->packetHeight = kH;
  source->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  source->dataType = tqa::EDataType::UInt16;
}

}  // namespace tqatest::small
