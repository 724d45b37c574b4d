// Arbitrary bytes through the bitmap probe and reader: a loaded image never holds more
// pixel bytes than the input.
#include <cstdint>
#include <cstdlib>

#include "tqa/bmp.h"
#include "tqa/log.h"
#include "tqa/memfile.h"

// The readers log every refusal; the log would otherwise keep millions of lines in memory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tqa::logger()->SetFile(L"/dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tqa::CMemFile f;
  f.Attach(const_cast<uint8_t*>(data), size, false);
  if (!tqa::IsBMP(&f)) return 0;
  tqa::TypedImage image;
  if (tqa::LoadBMP(&f, image) && image.blockSize() > size) std::abort();
  return 0;
}
