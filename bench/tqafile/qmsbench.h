#pragma once
// What the QMS benchmarks share: the scratch folder, and the one-stream recording of
// 16-bit grey frames they write.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/strings.h"
#include "tqafile/qmsfile.h"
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

// A finished recording of the records at the path: frames frames of frameBytes, through
// the QMS writer.
inline bool WriteRecording(const std::string& path, tqa::reduce::CReduceObjectArray& records, size_t frameBytes,
                           uint32_t frames) {
  tqa::file::CQMSImagerFile qms;
  if (!qms.Create(tqa::fileSystem(), tqa::towide(path), records, 0)) return false;
  std::vector<uint8_t> frame(frameBytes);
  const tqa::CDateTime time = tqa::CDateTime::Now();
  for (uint32_t i = 0; i < frames; ++i) {
    for (size_t j = 0; j < frame.size(); j += 64) frame[j] = static_cast<uint8_t>(i + j);
    if (!qms.stream(0)->PutFrame(tqa::Span<const uint8_t>(frame.data(), frame.size()), 0, time)) return false;
  }
  return true;
}

}  // namespace qmsbench
