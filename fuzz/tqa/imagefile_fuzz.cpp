// Arbitrary bytes through the image-file probe and the dispatching loader: whatever
// loads is an RGB24 image.
#include <cstdint>
#include <cstdlib>

#include "tqa/imagefile.h"
#include "tqa/log.h"
#include "tqa/memfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  tqa::CMemFile f;
  f.Attach(const_cast<uint8_t*>(data), size, false);
  const bool probed = tqa::IsImageFile(&f);
  tqa::TypedImage image;
  const bool loaded = tqa::LoadBitmapFile(&f, image);
  if (loaded && (!probed || image.type != tqa::EDataType::RGB24)) std::abort();
  return 0;
}
