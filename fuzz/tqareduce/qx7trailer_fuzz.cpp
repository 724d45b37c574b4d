// Arbitrary bytes as a frame of the platform's infrared streams: the first four give the
// width and height (16 bits each, little-endian), the rest is the frame. The trailer is
// looked for as behind pixels and as behind compressed data, the record extracted and
// converted; no read outside the frame, and converting twice gives the record back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platforms/brevix/records/qx7trailer.h"
#include "tqareduce/brevixbasicdata.h"
#include "tqareduce/brevixrecords.h"
#include "tqareduce/objectparameters.h"

namespace {

void Record(const uint8_t* frame, size_t size, uint64_t trailer, const uint8_t* prefix) {
  tqa::SBasicData record;
  if (!tqa::reduce::qx7::ExtractRecord(frame, size, trailer, record)) return;
  (void)tqa::reduce::qx7::PixelByteOrder(frame, trailer);
  const tqa::SBasicData before = record;
  record.ByteSwap();
  record.ByteSwap();
  if (!(record == before)) std::abort();
  tqa::reduce::CBrevixFactoryCalReduceObject calibration;
  tqa::reduce::CopyBasicDataToFactoryCal(record, calibration);
  tqa::reduce::CObjectParametersReduceObject parameters;
  tqa::reduce::CopyBasicDataToObjectParameters(record, parameters);
  (void)tqa::reduce::BasicDataFrameTime(record);
  if (prefix) tqa::reduce::SetTriggerFlagsFromPrefix(record, prefix);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t width = data[0] | data[1] << 8, height = data[2] | data[3] << 8;
  // A copy of exactly the frame's bytes, so that the sanitizer sees any read past it.
  const std::vector<uint8_t> frame(data + 4, data + size);
  const uint8_t* f = frame.data();
  const size_t n = frame.size();
  tqa::reduce::qx7::STrailerSpot spot;
  if (tqa::reduce::qx7::FindPixelsTrailer(f, n, width, height, spot)) {
    if (spot.trailer + tqa::reduce::qx7::kTrailerReadSize > n) std::abort();
    Record(f, n, spot.trailer, spot.hasPrefix ? f + spot.prefix : nullptr);
  }
  if (tqa::reduce::qx7::FindCompressedTrailer(f, n, spot)) Record(f, n, spot.trailer, nullptr);
  return 0;
}
