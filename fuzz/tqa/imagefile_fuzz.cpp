// Arbitrary bytes through the image-file probe and the dispatching loader: whatever
// loads is an RGB24 image.
#include <cstdint>
#include <cstdlib>

#include "tqa/imagefile.h"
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
  const bool probed = tqa::IsImageFile(&f);
  tqa::TypedImage image;
  const bool loaded = tqa::LoadBitmapFile(&f, image);
  if (loaded && (!probed || image.type != tqa::EDataType::RGB24)) std::abort();
  return 0;
}
