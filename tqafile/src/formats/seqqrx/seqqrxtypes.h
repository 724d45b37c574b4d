#pragma once
// The entry types of a SEQ-QRX container that reading, changing in place and creating a
// recording all name, so that the three agree on each number.

#include <cstdint>

#include "tqafile/qrxfile.h"

namespace tqa::file::seqqrx {

inline constexpr uint16_t kPixels = 1, kVisual = 14, kBasic = 32, kMeasurement = 33, kFusion = 42, kGps = 43,
                          kGain = 3840, kOffset = 3841, kBadPixels = 3842, kCalibration = 3843, kFieldOfView = 3845,
                          kWorkspace = 3846;
// The bytes ahead of the pixels in a pixel entry.
inline constexpr uint32_t kPixelHeader = 32;

// The container's first entry of type, of any subtype.
inline CQRXFile::CIndex* Find(const CQRXFile& c, uint16_t type) {
  return c.GetIndex(type, CQRXFile::kAnySubtype, 0, 0xFFFFFFFF, 0);
}

}  // namespace tqa::file::seqqrx
