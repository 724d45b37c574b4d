#pragma once
// What the QMS benchmarks share: the scratch folder, and the one-stream recording of
// 16-bit grey frames they write.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tqa/pixeltypes.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace qmsbench {

inline std::string Folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

inline void Grey16Recording(tqa::reduce::CReduceObjectArray& records, uint16_t width, uint16_t height) {
  auto info = records.GetSourceInfoForStream(0, true);
  info->imageWidth = info->frameWidth = info->packetWidth = width;
  info->imageHeight = info->frameHeight = info->packetHeight = height;
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = tqa::EDataType::UInt16;
}

}  // namespace qmsbench
