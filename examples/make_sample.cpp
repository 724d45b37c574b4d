// Writes the example's recording: 64 x 48 UInt16 frames, 16 of them, over a background
// of 1000 to 1006 a warm spot of radius 4 moving from the upper left to the lower right.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tqa/filesystem.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/fitsfile.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.fts>\n", argv[0]);
    return 2;
  }
  constexpr int kWidth = 64, kHeight = 48, kFrames = 16;
  tqa::file::CFITSFile fits;
  if (!fits.Create(tqa::fileSystem(), tqa::towide(argv[1]), kWidth, kHeight, tqa::EDataType::UInt16)) {
    std::fprintf(stderr, "%s: cannot create %s\n", argv[0], argv[1]);
    return 1;
  }
  std::vector<uint16_t> frame(kWidth * kHeight);
  for (int f = 0; f < kFrames; ++f) {
    const int cx = 8 + 3 * f, cy = 10 + 2 * f;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        const int spot = d2 < 16 ? 2000 + 100 * (16 - d2) : 0;
        frame[size_t(y * kWidth + x)] = static_cast<uint16_t>(1000 + (x + y) % 7 + spot);
      }
    }
    if (!fits.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kWidth, kHeight))) {
      std::fprintf(stderr, "%s: cannot write frame %d\n", argv[0], f);
      return 1;
    }
  }
  fits.Close();
  return 0;
}
