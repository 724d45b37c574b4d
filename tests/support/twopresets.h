#pragma once
// A recording of two presets of 16-bit counts as a camera of the Tolvane platform gives
// them: the records the ZRK writer needs (camera and platform frame records), and a set
// of two data files for KVMOV. Frames of both presets carry a frame info of one time.

#include <cstdint>

#include "tqa/datetime.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"
#include "tqareduce/tolvanerecords.h"

namespace tqatest {

inline void TwoPresetRecording(tqa::reduce::CReduceObjectArray& records, uint16_t width, uint16_t height) {
  auto info = records.GetSourceInfo(true);
  info->valid = true;
  info->dataType = tqa::EDataType::UInt16;
  info->imageWidth = width;
  info->imageHeight = height;
  info->presetSequencing = true;
  info->superframing = true;
  info->numPresets = 2;
  for (auto& p : info->presets) p.available = false;
  for (int p : {0, 1}) {
    info->presets[p].available = true;
    info->presets[p].frameRate = 50.0f;
    info->presets[p].frameRateValid = true;
  }
  records.GetObjectOfType<tqa::reduce::CTolvaneCameraInfoReduceObject>(-1, true)->valid = true;
  for (uint8_t p : {0, 1}) {
    records.GetFrameInfo(p, true)->frameTime = tqa::CDateTime::ParseIrig("001:00:00:00.000000");
    records.GetObjectOfType<tqa::reduce::CTolvaneFrameInfoReduceObject>(p, true)->valid = true;
  }
}

}  // namespace tqatest
