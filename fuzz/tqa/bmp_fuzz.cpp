// Arbitrary bytes through the bitmap probe and reader: a loaded image never holds more
// pixel bytes than the input.
#include <cstdint>
#include <cstdlib>

#include "tqa/bmp.h"
#include "tqa/log.h"
#include "tqa/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  tqa::CMemFile f;
  f.Attach(const_cast<uint8_t*>(data), size, false);
  if (!tqa::IsBMP(&f)) return 0;
  tqa::TypedImage image;
  if (tqa::LoadBMP(&f, image) && image.blockSize() > size) std::abort();
  return 0;
}
