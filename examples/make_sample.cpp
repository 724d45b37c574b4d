// Writes the example's recordings into a folder: 64 x 48 UInt16 frames, 16 of them, a warm
// spot of radius 4 moving from the upper left to the lower right.
//   sample.fts  counts of 1000 to 1006 behind the spot, through the FITS writer;
//   sample.qms  the same picture at twice the contrast over 8000 counts, through the
//               imager-file writer, with a user calibration that puts 8000 to 16000
//               counts at about 20 to 80 degrees Celsius.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tqa/datetime.h"
#include "tqa/filesystem.h"
#include "tqa/pixeltypes.h"
#include "tqa/rcalfile.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/fitsfile.h"
#include "tqafile/imagerfilewriter.h"
#include "tqareduce/frameinfo.h"
#include "tqareduce/objectparameters.h"
#include "tqareduce/rcalobject.h"
#include "tqareduce/reduceobjectarray.h"
#include "tqareduce/sourceinfo.h"

namespace {

constexpr int kWidth = 64, kHeight = 48, kFrames = 16;

// Frame f of the FITS recording.
std::vector<uint16_t> Picture(int f) {
  std::vector<uint16_t> frame(kWidth * kHeight);
  const int cx = 8 + 3 * f, cy = 10 + 2 * f;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      const int spot = d2 < 16 ? 2000 + 100 * (16 - d2) : 0;
      frame[size_t(y * kWidth + x)] = static_cast<uint16_t>(1000 + (x + y) % 7 + spot);
    }
  }
  return frame;
}

bool WriteFits(const std::string& path) {
  tqa::file::CFITSFile fits;
  if (!fits.Create(tqa::fileSystem(), tqa::towide(path), kWidth, kHeight, tqa::EDataType::UInt16)) return false;
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint16_t> frame = Picture(f);
    if (!fits.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight))) return false;
  }
  fits.Close();
  return true;
}

// The calibration: one page whose radiance is an order-1 polynomial of the counts; with
// neither a temperature polynomial nor a lookup table, temperatures come from Planck's law
// at the centre of the 8 to 14 micrometre band. The coefficients already allow for the
// recording's emissivity and transmission, so that the counts span about 20 to 80 degrees.
void Describe(tqa::reduce::CReduceObjectArray& records) {
  const auto info = records.GetSourceInfo(true);
  info->camera = "Example";
  info->pixelType = tqa::kPixelTypeGrayscaleUInt16;
  info->dataType = tqa::EDataType::UInt16;
  info->baseUnit = tqa::EUnit::Counts;
  info->imageWidth = info->frameWidth = info->packetWidth = kWidth;
  info->imageHeight = info->frameHeight = info->packetHeight = kHeight;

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

bool WriteQms(const std::string& base) {
  tqa::reduce::CReduceObjectArray records;
  Describe(records);
  tqa::file::CImagerFileWriter writer;
  // Decoded-only (0x80): the frames go in as images with their own frame records.
  if (!writer.Create(tqa::fileSystem(), tqa::towide(base), records, 0x80, "QMS")) return false;
  tqa::file::CImagerFileWriterStream* stream = writer.stream(0);
  bool ok = stream != nullptr;
  for (int f = 0; ok && f < kFrames; ++f) {
    std::vector<uint16_t> frame = Picture(f);
    for (uint16_t& v : frame) v = static_cast<uint16_t>(8000 + 2 * (v - 1000));
    tqa::reduce::CReduceObjectArray frameRecords;
    // A fixed start and 30 frames a second, so that every build writes the same bytes.
    frameRecords.GetFrameInfo(0, true)->frameTime = tqa::CDateTime::FromTimestampFiletime(
        133500000000000000 + int64_t{f} * 333333, tqa::CDateTime::Utc, std::nullopt);
    ok = stream->PutFrameNormalized(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight), 0,
                                    frameRecords);
  }
  writer.Close();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  if (!WriteFits(folder + "/sample.fts")) {
    std::fprintf(stderr, "%s: cannot write %s/sample.fts\n", argv[0], folder.c_str());
    return 1;
  }
  if (!WriteQms(folder + "/sample")) {
    std::fprintf(stderr, "%s: cannot write %s/sample.qms\n", argv[0], folder.c_str());
    return 1;
  }
  return 0;
}
