// Arbitrary bytes through the PNG probe, the 8-bit RGB reader and the 16-bit reader at
// both sizes it accepts.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  tqa::CMemFile f;
  f.Attach(const_cast<uint8_t*>(data), size, false);
  if (!tqa::IsPNG(&f)) return 0;
  tqa::TypedImage image;
  if (tqa::LoadPNG(&f, tqa::CPropertyArray(), image) && image.type != tqa::EDataType::RGB24) std::abort();
  uint32_t width = 0, height = 0;
  if (!tqa::GetPNG16Info(&f, width, height)) return 0;
  const uint64_t pixels = uint64_t{width} * height;
  if (pixels > (uint64_t{1} << 20)) return 0;  // the caller's buffer, not the reader, is bounded here
  for (uint64_t count : {pixels, 4 * pixels}) {
    std::vector<uint16_t> buffer(count ? count : 1);
    f.SeekToBegin();
    tqa::LoadPNG16(&f, buffer.data(), static_cast<uint32_t>(count));
  }
  return 0;
}
