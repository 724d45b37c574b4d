// Arbitrary bytes through the JPEG readers: the probe, the stream decoder with its
// radiometric collector, and the memory decoder into a destination of the decoded size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tqa/jpeg.h"
#include "tqa/log.h"
#include "tqa/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  tqa::CMemFile f;
  f.Attach(const_cast<uint8_t*>(data), size, false);  // read in place, never written
  (void)tqa::IsJPEG(&f);
  tqa::CMemFile collected;
  tqa::TypedImage image;
  f.SeekToBegin();
  if (tqa::LoadJPEG(&f, image, &collected)) {
    if (image.data == nullptr || collected.size() > size) std::abort();
    std::vector<uint8_t> out(image.width * image.height * 3);
    if (!tqa::JpegDecode(out.data(), out.size(), data, size)) std::abort();
  }
  uint8_t small[48];
  (void)tqa::JpegDecode(small, sizeof small, data, size);
  return 0;
}
