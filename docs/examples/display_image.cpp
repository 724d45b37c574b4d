// Colours one frame of a recording for display: temperatures in Celsius, spread linearly
// over a fixed range of 20 to 80 degrees, through the built-in palette "Ember", saved as
// a PNG picture; prints the colour of the hottest pixel and of the corner pixel.
//
//   display_image <recording> <frame> <picture.png>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tqa/filesystem.h"
#include "tqa/imagefile.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/typedbuffer.h"
#include "tqa/typeddata.h"
#include "tqafile/imagerfileobject.h"
#include "tqareduce/palette.h"
#include "tqareduce/roi.h"
#include "tqareduce/roilist.h"
#include "tqareduce/scaler.h"

int main(int argc, char** argv) {
  // A frame number is digits alone: "abc" or "8x" is no frame (strtoul would read 0 or 8).
  uint32_t frame = 0;
  const std::string_view number = argc == 4 ? argv[2] : "";
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), frame);
  if (argc != 4 || number.empty() || error != std::errc() || end != number.data() + number.size()) {
    std::fprintf(stderr, "usage: %s <recording> <frame> <picture.png>\n", argv[0]);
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
  if (!tqa::reduce::LoadBuiltinPalette(file.palette(), "Ember")) {
    std::fprintf(stderr, "%s: no palette Ember\n", argv[0]);
    return 1;
  }
  // The scaler maps the frame to 256 display levels: here linearly, between limits the
  // host sets in the display unit (the unit just set), rather than the image's extremes.
  tqa::reduce::CScaler& scaler = file.scaler();
  scaler.setScaleMode(tqa::reduce::ScaleMode::Linear);
  scaler.setLevelAndSpanMode(tqa::reduce::LevelAndSpanMode::Manual);
  scaler.setLevelAndSpanMin(20.0f);
  scaler.setLevelAndSpanMax(80.0f);
  // The display image the object makes after each frame load: RGB24, three bytes a pixel
  // in red, green, blue order (UInt8 would give palette indices, RGBA32 four bytes).
  file.setScaledFormat(tqa::EDataType::RGB24);
  if (!file.GetFrame(frame, true)) {
    std::fprintf(stderr, "%s: cannot read frame %s of %s\n", argv[0], argv[2], argv[1]);
    return 1;
  }

  const auto picture = file.scaled();
  const uint16_t width = file.width(), height = file.height();
  if (!tqa::SaveBitmapFile(picture->typedImage(width, height), tqa::fileSystem(), tqa::towide(argv[3]))) {
    // The kit's line says what failed; where the folder takes no new file, the system's
    // reason (no such folder, a read-only file system, no permission) stands beside it.
    const std::string why = tqa::fileSystem()->WhyNoNewFile(tqa::towide(argv[3]));
    std::fprintf(stderr, "%s: cannot save %s%s%s\n", argv[0], argv[3], why.empty() ? "" : ": ", why.c_str());
    return 1;
  }
  const tqa::reduce::CStats& image = file.rois().at(0)->stats;
  const uint8_t* rgb = picture->uint8();
  const auto colour = [&](uint32_t index) {
    std::printf(" (%u, %u) rgb %u %u %u\n", unsigned(index % width), unsigned(index / width),
                unsigned(rgb[3 * index]), unsigned(rgb[3 * index + 1]), unsigned(rgb[3 * index + 2]));
  };
  std::printf("hottest %.2f C at", image.maxValue);
  colour(image.maxIndex);
  std::printf("corner %.2f C at", double(file.final()->getAt(0)));
  colour(0);
  return 0;
}
