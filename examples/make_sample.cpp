// Writes the example's recordings into a folder: 64 x 48 UInt16 frames, 16 of them, a warm
// spot of radius 4 moving from the upper left to the lower right.
//   sample.fts  counts of 1000 to 1006 behind the spot, through the FITS writer;
//   sample.qms  the same picture at twice the contrast over 8000 counts, through the
//               imager-file writer, with a user calibration that puts 8000 to 16000
//               counts at about 20 to 80 degrees Celsius (samplerecording.h).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "samplerecording.h"
#include "tqa/filesystem.h"
#include "tqa/log.h"
#include "tqa/strings.h"
#include "tqa/typedimage.h"
#include "tqafile/fitsfile.h"

namespace {

constexpr sample::SSize kSize;

bool WriteFits(const std::string& path) {
  tqa::file::CFITSFile fits;
  if (!fits.Create(tqa::fileSystem(), tqa::towide(path), kSize.width, kSize.height, tqa::EDataType::UInt16))
    return false;
  for (int f = 0; f < kSize.frames; ++f) {
    std::vector<uint16_t> frame = sample::Picture(kSize, f);
    if (!fits.PutFrame(tqa::TypedImageView(frame.data(), tqa::EDataType::UInt16, kSize.width, kSize.height)))
      return false;
  }
  fits.Close();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // The kit's reasons for a failure go to its log, here standard error.
  if (!tqa::logger()->SetFile(L"/dev/stderr")) std::perror("the kit's log");
  const std::string folder = argv[1];
  if (!WriteFits(folder + "/sample.fts")) {
    std::fprintf(stderr, "%s: cannot write %s/sample.fts\n", argv[0], folder.c_str());
    return 1;
  }
  if (!sample::WriteQms(folder + "/sample", kSize)) {
    std::fprintf(stderr, "%s: cannot write %s/sample.qms\n", argv[0], folder.c_str());
    return 1;
  }
  return 0;
}
