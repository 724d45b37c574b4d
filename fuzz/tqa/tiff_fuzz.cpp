// Arbitrary bytes through the single-page TIFF readers: probe, information, the RGB
// picture and the raw samples into a buffer of the size the header gives.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  tqa::CMemFile f;
  f.Attach(const_cast<uint8_t*>(data), size, false);  // read in place, never written
  (void)tqa::IsTIFF(&f);
  uint32_t width = 0, height = 0, pages = 0;
  tqa::EDataType type = tqa::EDataType::None;
  const bool info = tqa::GetTIFFInfo(&f, width, height, type, pages);
  tqa::TypedImage image;
  (void)tqa::LoadTIFF(&f, image);
  const uint64_t bytes = uint64_t{width} * height * static_cast<uint64_t>(tqa::DataTypeWidth(type));
  if (info && bytes > 0 && bytes <= (uint64_t{16} << 20)) {
    std::vector<uint8_t> raw(bytes);
    (void)tqa::LoadTIFFRaw(&f, raw.data(), static_cast<uint32_t>(bytes));
  }
  if (f.GetPosition() != 0) std::abort();
  return 0;
}
