#pragma once
// The calibrated recording of the example, in any size: UInt16 frames of a warm spot of
// radius 4 moving from the upper left to the lower right over 8000 counts, with a user
// calibration that puts 8000 to 16000 counts at about 20 to 80 degrees Celsius, written
// through the imager-file writer in the QMS format. make_sample writes it at 64 x 48 x 16;
// the benchmarks of the frame road at 640 x 512 x 500.

#include <cstdint>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/rcalfile.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/imagerfilewriter.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace sample {

struct SSize {
  int width = 64;
  int height = 48;
  int frames = 16;
};

// Counts of 1000 to 1006 behind the spot of frame f; the spot's centre crosses the frame
// once over the recording (three columns and two rows a frame at the example's size).
inline std::vector<uint16_t> Picture(const SSize& size, int f) {
  std::vector<uint16_t> frame(size_t(size.width) * size_t(size.height));
  const int cx = 8 + f * (size.width - 16) / size.frames, cy = 10 + f * (size.height - 16) / size.frames;
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const int spot = d2 < 16 ? 2000 + 100 * (16 - d2) : 0;
      frame[size_t(y) * size_t(size.width) + size_t(x)] = static_cast<uint16_t>(1000 + (x + y) % 7 + spot);
    }
  }
  return frame;
}

// The calibration: one page whose radiance is an order-1 polynomial of the counts; with
// neither a temperature polynomial nor a lookup table, temperatures come from Planck's law
// at the centre of the 8 to 14 micrometre band. The coefficients already allow for the
// recording's emissivity and transmission, so that the counts span about 20 to 80 degrees.
inline void Describe(tqa::reduce::CReduceObjectArray& records, const SSize& size) {
  const auto info = records.GetSourceInfo(true);
  info->camera = "Example";
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = tqa::EDataType::UInt16;
  info->baseUnit = tqa::EUnit::Counts;
  info->imageWidth = info->frameWidth = info->packetWidth = static_cast<uint16_t>(size.width);
  info->imageHeight = info->frameHeight = info->packetHeight = static_cast<uint16_t>(size.height);

  const auto params = records.GetObjectParameters(true);
  params->valid = true;
  params->emissivity = 0.95f;
  params->estAtmosphericTransmission = 0.9f;

  auto rcal = std::make_shared<tqa::reduce::CRCalReduceObject>();
  rcal->valid = true;
  tqa::CRCalFile& doc = rcal->calFile;
  doc.SetSpectralResponseTophat(8, 14, 0.05);
  doc.SetOverrideBandpass(8, 14, true);
  doc.AddPage();
  const double radiance[2] = {-7.2e-4, 6.44e-7};
  doc.SetOverrideCoefficients(0, 1, radiance, true);
  records.push_back(rcal);
}

// base + ".qms"; the picture at twice the contrast over 8000 counts.
inline bool WriteQms(const std::string& base, const SSize& size) {
  tqa::reduce::CReduceObjectArray records;
  Describe(records, size);
  tqa::file::CImagerFileWriter writer;
  // Decoded-only (0x80): the frames go in as images with their own frame records.
  if (!writer.Create(tqa::fileSystem(), tqa::towide(base), records, 0x80, "QMS")) return false;
  tqa::file::CImagerFileWriterStream* stream = writer.stream(0);
  bool ok = stream != nullptr;
  for (int f = 0; ok && f < size.frames; ++f) {
    std::vector<uint16_t> frame = Picture(size, f);
    for (uint16_t& v : frame) v = static_cast<uint16_t>(8000 + 2 * (v - 1000));
    tqa::reduce::CReduceObjectArray frameRecords;
    // A fixed start and 30 frames a second, so that every build writes the same bytes.
    frameRecords.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::FromTimestampFiletime(
        133500000000000000 + int64_t{f} * 333333, tqa::CDateTime::Utc, std::nullopt);
    ok = stream->PutFrameNormalized(
        tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, uint32_t(size.width), uint32_t(size.height)), 0,
        frameRecords);
  }
  writer.Close();
  return ok;
}

}  // namespace sample
