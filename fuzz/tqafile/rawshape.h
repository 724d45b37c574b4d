#pragma once
// A raw recording's info file made from the first 14 bytes of a fuzz input (sizes,
// packets, pixel type), since few inputs make a loadable info file themselves: small
// shapes most of the time, any shape when bit 15 of the seventh field is set.
#include <array>
#include <cstdint>
#include <memory>

#include "tqa/memfile.h"
#include "tqa/pixeltypes.h"
#include "tqareduce/infofile.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace rawshape {

constexpr size_t kShapeBytes = 14;

inline uint16_t Field(const uint8_t* data, size_t size, size_t i) {
  return 2 * i + 1 < size ? static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8) : 0;
}

// The info file, or null when it cannot be written.
inline std::unique_ptr<tqa::CMemFile> InfoFile(const uint8_t* data, size_t size) {
  static constexpr std::array<tqa::SGuid, 3> kTypes{tqa::kPixelTypeGrayscaleUInt16, tqa::kPixelTypeUInt8,
                                                    tqa::kPixelTypeInt16};
  auto info = std::make_shared<tqa::reduce::CSourceInfoReduceObject>();
  const bool wide = Field(data, size, 6) & 0x8000;
  auto shape = [&](size_t i) { return static_cast<uint16_t>(wide ? Field(data, size, i) : Field(data, size, i) & 31); };
  info->imageWidth = info->frameWidth = shape(0);
  info->imageHeight = info->frameHeight = shape(1);
  info->packetWidth = shape(2);
  info->packetHeight = shape(3);
  info->numFramesPerPacket = shape(4);
  info->pixelType = kTypes[Field(data, size, 5) % kTypes.size()];
  info->dataType = tqa::EDataType::UInt16;
  tqa::reduce::CReduceObjectArray records;
  records.push_back(info);
  auto file = std::make_unique<tqa::CMemFile>();
  if (!tqa::reduce::SaveInfoFile(file.get(), records, 0)) return nullptr;
  file->SeekToBegin();
  return file;
}

}  // namespace rawshape
