// Arbitrary bytes through the multi-page reader: open, then every page (up to 64) into a
// view of the file's size and type, in order and once out of order.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tqa/log.h"
#include "tqa/memfile.h"
#include "tqa/tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Refused inputs are logged; without a log file the lines would pile up in memory.
  tqa::logger()->Clear();
  auto f = std::make_unique<tqa::CMemFile>();
  f->Attach(const_cast<uint8_t*>(data), size, false);  // read in place, never written
  tqa::CMultiPageTIFFFile multi;
  if (!multi.Open(std::unique_ptr<tqa::IFile>(std::move(f)))) return 0;
  const uint64_t bytes = uint64_t{multi.width()} * multi.height() *
                         static_cast<uint64_t>(tqa::DataTypeWidth(multi.dataType()));
  if (bytes == 0 || bytes > (uint64_t{16} << 20)) return 0;
  std::vector<uint8_t> page(bytes);
  const tqa::TypedImageView view(page.data(), multi.dataType(), multi.width(), multi.height());
  const uint32_t n = multi.numImages() < 64 ? multi.numImages() : 64;
  for (uint32_t i = 0; i < n; ++i) (void)multi.ReadImage(i, view);
  if (n > 1) (void)multi.ReadImage(0, view);
  return 0;
}
