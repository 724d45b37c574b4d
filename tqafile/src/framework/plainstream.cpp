/*
 * Overwrites the caller's record in place from a size and data type, leaving fields it doesn't
 * name untouched.
 */
#include "framework/plainstream.h"

#include "tqareduce/sourceinfo.h"

namespace tqa::file {

void DescribePlainStream(reduce::CSourceInfoReduceObject& info, EDataType type, uint32_t width, uint32_t height) {
  info.camera = "Unknown Camera";
  info.offset = SRect{};
  info.interlaced = false;
  info.dataType = type;
  // The casts keep the low 16 bits, so sizes must not exceed 65535.
  info.imageWidth = info.frameWidth = info.packetWidth = static_cast<uint16_t>(width);
  info.imageHeight = info.frameHeight = info.packetHeight = static_cast<uint16_t>(height);
  info.numFramesPerPacket = 0;
  info.presetSequencing = false;
  info.superframing = false;
  // Writes all four flags, so a reused record keeps no earlier preset: 0 gets true, 1 to 3 false.
  for (uint32_t p = 0; p < 4; ++p) info.presets[p].available = p == 0;
}

}  // namespace tqa::file
