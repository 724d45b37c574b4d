// Measures one frame of a recording in degrees Celsius: the whole image, a rectangle, an
// ellipse and an isotherm of the pixels above 50 degrees, then the rectangle again after
// the host has marked part of it to be left out.
//
//   regions <recording> <frame>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/typedbuffer.h"
#include "tqafile/imagerfileobject.h"
#include "tqareduce/isotherm.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"
#include "tqareduce/stats.h"

namespace {

void Print(const tqa::reduce::SRoi& roi) {
  const tqa::reduce::CStats& s = roi.stats;
  std::printf("%-10s %4u pixels  min %6.2f  max %6.2f  mean %6.2f\n", roi.name.c_str(), unsigned(s.numPixels),
              s.minValue, s.maxValue, s.mean);
}

}  // namespace

int main(int argc, char** argv) {
  // A frame number is digits alone: "abc" or "8x" is no frame (strtoul would read 0 or 8).
  uint32_t frame = 0;
  const std::string_view number = argc == 3 ? argv[2] : "";
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
  if (argc != 3 || number.empty() || error != std::errc() || end != number.data() + number.size()) {
    std::fprintf(stderr, "usage: %s <recording> <frame>\n", argv[0]);
    return 2;
  }
  // The kit says why a call fails in its log: named as standard error, each reason
  // stands beside the program's own line about the failure.
  if (!tqa::logger()->SetFile(L"/dev/stderr")) std::perror("the kit's log");
  tqa::file::CImagerFile file;
  // Open flags 0: a single file, packets split into frames (docs/flags.md).
  if (!file.Open(tqa::fileSystem(), tqa::towide(argv[1]), 0) ||
      !file.SetUnit(tqa::EUnit::TemperatureUser, tqa::ETempType::Celsius)) {
    std::fprintf(stderr, "%s: cannot open %s in Celsius\n", argv[0], argv[1]);
    return 1;
  }
  // Regions are in pixel coordinates: the constructor SRectF(left, top, right, bottom)
  // (the fields are stored top, left, bottom, right, as in the flat tqareduceSRectF).
  // Element 0 of the list is always the whole-image region "Image".
  tqa::reduce::CRoiList& rois = file.rois();
  const auto rect = tqa::reduce::CreateRectRoi("Centre", tqa::reduce::SRectF(16, 12, 48, 36));
  rois.add(rect);
  rois.add(tqa::reduce::CreateEllipseRoi("Spot", tqa::reduce::SPointF{32, 26}, tqa::reduce::SSizeF{5, 5}));
  // An isotherm picks pixels by value, in the unit its limits are given in.
  rois.add(tqa::reduce::CreateAboveIsothermRoi("Above 50", tqa::EUnit::TemperatureUser, tqa::ETempType::Celsius, 50));

  // Loading a frame converts it and measures every region on it.
  if (!file.GetFrame(frame, true)) {
    std::fprintf(stderr, "%s: cannot read frame %s of %s\n", argv[0], argv[2], argv[1]);
    return 1;
  }
  for (const auto& roi : rois) Print(*roi);

  // Statistics leave out pixels whose status byte has bit 3 or 4 set (tqa::reduce::
  // kStatsExcluded, 0x18); the kit's converters never set them, so they are the host's
  // to mark pixels it does not trust. Bits 0, 1, 2 and 5 (clipped, below range, above
  // range, invalid) do not exclude a pixel. Here the left half of the rectangle goes.
  const auto status = file.status();
  uint8_t* bytes = status->uint8();
  for (uint32_t y = 12; y < 36; ++y)
    for (uint32_t x = 16; x < 32; ++x) bytes[y * file.width() + x] |= 0x08;
  file.UpdateRois();
  std::printf("with the left half of \"Centre\" marked:\n");
  Print(*rect);
  return 0;
}
